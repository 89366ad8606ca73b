/*
 * Keeps the paper size and margins of score pages, picks the format for a given page, and stores
 * both in streams. CPageFormat does the arithmetic on one page; CPageTemplates holds a set of
 * template formats and a list of per-page formats, and its mode decides which of them
 * GetPageFormat returns. The preferences supply the starting paper, from which the templates are
 * filled through SetStandard. Changes to lengths are computed in 64 bits and narrowed by
 * ClampToInt32. The Read methods must take fields in the order the Write methods put them, apart
 * from those that older streams lack or store shorter.
 */
#include "score/PageFormat.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "platform/Saturate.h"
#include "platform/StringTable.h"
#include "score/stream/EnfStream.h"
#include "settings/PropertiesOwner.h"

namespace {

constexpr uint32_t kPrefDisplayUnits = 48;
constexpr uint32_t kPrefPaperKind = 50;
constexpr uint32_t kPrefOrientation = 51;
constexpr uint32_t kPortraitTextId = 46005;
constexpr uint32_t kLandscapeTextId = 46006;
// First of four consecutive text ids; SetStandard adds the place of the row in its group, 0 to 3.
constexpr uint32_t kHeaderPageNameId = 46028;

// The smallest page-format record a stream can hold (16-bit margins, an
// empty string without encoding byte).
constexpr int kMinimumStoredPageFormat = 4 + 4 + 4 * 2 + 1 + 1 + 2 + 1;
constexpr int kOldPageRecordWords = 11;

constexpr int32_t kWideMargin = 22860;   // 2.5 in
constexpr int32_t kNarrowMargin = 6858;  // 0.75 in
constexpr int32_t kBindingMargin = 13716; // 1.5 in

// Page units, upright; callers swap the two for landscape.
struct PaperSize {
    int32_t width;
    int32_t height;
};

// A4 is 210 x 297 mm at 360 units per millimetre; Letter is 8.5 x 11 in and Legal 8.5 x 14 in at
// 9144 units per inch. Any other kind, custom paper included, gets the Letter size.
PaperSize PortraitSize(int32_t kind)
{
    switch (kind) {
    case kPaperA4:
        return {75600, 106920};
    case kPaperLegal:
        return {77724, 128016};
    default:
        return {77724, 100584};
    }
}


// The division cuts toward zero: 6858 at 33 percent is 2263.14 and becomes 2263. Repeated scaling
// adds up these losses, so scaling down and back up need not restore a length.
int32_t ScaleLength(int32_t length, int percent)
{
    return ClampToInt32(int64_t{length} * percent / 100);
}

// Rows of the standard table come in groups of four per paper and
// orientation: A4, Letter, Legal portrait, then the same in landscape.
constexpr int32_t kGroupPaper[] = {kPaperA4, kPaperLetter, kPaperLegal};

// The index is also the row group: portrait rows of group g start at 4 * g, landscape rows at 4 *
// (g + 3). Paper outside the table, such as custom, gives -1.
int StandardGroupOf(int32_t kind)
{
    for (int g = 0; g < 3; ++g)
        if (kGroupPaper[g] == kind)
            return g;
    return -1;
}

// Without preferences, sizes are shown in inches.
bool IsMetric(const IPropertiesOwner* preferences)
{
    return preferences && preferences->GetPrefInt(kPrefDisplayUnits) != 0;
}

// The format must take exactly two doubles; text beyond 95 characters is cut.
std::string FormatText(const char* format, double a, double b)
{
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

} // namespace

// ---------------------------------------------------------------- page format

void CPageFormat::ResetToLetter()
{
    // Copies the values of a default-constructed format one by one, so that the name and the four
    // offsets stay as they are.
    const CPageFormat letter;
    paperWidth = letter.paperWidth;
    paperHeight = letter.paperHeight;
    topMargin = letter.topMargin;
    bottomMargin = letter.bottomMargin;
    leftMargin = letter.leftMargin;
    rightMargin = letter.rightMargin;
    paperKind = letter.paperKind;
    orientation = letter.orientation;
    templateSlot = letter.templateSlot;
}

void CPageFormat::SetStandard(int row)
{
    // A row outside the table leaves the format untouched.
    if (row < 0 || row >= kStandardRowCount)
        return;
    // Row 14 gives group 3 and place 2: A4 landscape, 106920 wide and 75600 high, with the binding
    // margin on the right. The same place in a Legal group has it on the left.
    const int group = row / 4;
    const int place = row % 4;
    const int32_t kind = kGroupPaper[group % 3];
    const bool landscape = group >= 3;
    const PaperSize size = PortraitSize(kind);
    paperWidth = landscape ? size.height : size.width;
    paperHeight = landscape ? size.width : size.height;
    paperKind = kind;
    orientation = landscape ? kLandscape : kPortrait;

    // Header page, centred, left and right; Legal has its binding margin on
    // the other side.
    topMargin = place == 0 ? kWideMargin : kNarrowMargin;
    bottomMargin = kNarrowMargin;
    const bool legal = kind == kPaperLegal;
    const bool wideLeft = (place == 2 && legal) || (place == 3 && !legal);
    const bool wideRight = (place == 2 && !legal) || (place == 3 && legal);
    leftMargin = wideLeft ? kBindingMargin : kNarrowMargin;
    rightMargin = wideRight ? kBindingMargin : kNarrowMargin;
    name = LoadResString(kHeaderPageNameId + static_cast<uint32_t>(place));
}

void CPageFormat::SetSizeFromPixels(int widthPixels, int heightPixels, int dotsPerInch)
{
    // The resolution is the divisor; without a usable one the old size stays.
    if (dotsPerInch <= 0)
        return;
    // 2550 pixels at 300 dots per inch give 2550 * 9144 / 300 = 77724, the width of Letter.
    // Margins and paper kind are not adjusted.
    paperWidth = ClampToInt32(int64_t{widthPixels} * kPageUnitsPerInch / dotsPerInch);
    paperHeight = ClampToInt32(int64_t{heightPixels} * kPageUnitsPerInch / dotsPerInch);
}

void CPageFormat::SetWidth(int32_t width)
{
    // Shares the change in width so that the content keeps its width and ends up centred, even if
    // the margins differed. Going from 75600 with margins 6858 and 13716 to 77724 gives (77724 +
    // 20574 - 75600) / 2 = 11349 on each side, and the content stays 55026 wide. The old
    // paperWidth is needed here, so it is overwritten only afterwards. Paper narrower than the
    // content makes the margins negative.
    leftMargin = rightMargin =
        ClampToInt32((int64_t{width} + leftMargin + rightMargin - paperWidth) / 2);
    paperWidth = width;
}

void CPageFormat::SetHeight(int32_t height)
{
    // Same rule as SetWidth, for top and bottom: the content keeps its height, give or take a unit
    // lost in halving, and both margins become equal.
    topMargin = bottomMargin =
        ClampToInt32((int64_t{height} + topMargin + bottomMargin - paperHeight) / 2);
    paperHeight = height;
}

void CPageFormat::SetPaper(int32_t kind, int32_t newOrientation)
{
    paperKind = kind;
    orientation = newOrientation;
    // Unlike SetWidth and SetHeight, this leaves the margins alone, so the content box changes
    // with the paper. An orientation that is neither portrait nor landscape is recorded but leaves
    // the size as it was.
    const PaperSize size = PortraitSize(kind);
    if (newOrientation == kPortrait) {
        paperWidth = size.width;
        paperHeight = size.height;
    } else if (newOrientation == kLandscape) {
        paperWidth = size.height;
        paperHeight = size.width;
    }
}

void CPageFormat::ApplyOffsets()
{
    // The offsets themselves are not cleared, so a second call would add them again. GetPageFormat
    // calls this on a copy, which leaves the stored page unchanged.
    topMargin = ClampToInt32(int64_t{topMargin} + topOffset);
    bottomMargin = ClampToInt32(int64_t{bottomMargin} + bottomOffset);
    leftMargin = ClampToInt32(int64_t{leftMargin} + leftOffset);
    rightMargin = ClampToInt32(int64_t{rightMargin} + rightOffset);
}

void CPageFormat::Scale(int percent)
{
    for (int32_t* length : {&paperWidth, &paperHeight, &topMargin, &bottomMargin, &leftMargin,
                            &rightMargin, &topOffset, &bottomOffset, &leftOffset, &rightOffset})
        *length = ScaleLength(*length, percent);
    // A scaled size no longer matches a named paper, so the kind becomes custom, even at 100
    // percent; GetDescription then prints the dimensions instead of a paper name.
    paperKind = kPaperCustom;
}

bool CPageFormat::Equals(const CPageFormat& other) const
{
    // Giving the copy this format's slot takes the slot out of the comparison: the same layout
    // held in slots 0 and 2 counts as equal.
    CPageFormat same = other;
    same.templateSlot = templateSlot;
    return *this == same;
}

void CPageFormat::Write(CEnfWriteStream& stream) const
{
    stream.WriteI32(paperWidth);
    stream.WriteI32(paperHeight);
    for (int32_t margin : {topMargin, bottomMargin, leftMargin, rightMargin})
        stream.WriteI32(margin);
    // Kind, orientation and slot are stored as one byte each, so their values must fit in 0 to
    // 255.
    stream.WriteU8(static_cast<uint32_t>(paperKind));
    stream.WriteU8(static_cast<uint32_t>(orientation));
    stream.WriteString(name);
    stream.WriteU8(static_cast<uint32_t>(templateSlot));
    for (int32_t offset : {topOffset, bottomOffset, leftOffset, rightOffset})
        stream.WriteI32(offset);
}

void CPageFormat::Read(CEnfReadStream& stream, bool partOfTemplateSet)
{
    // Template sets in streams before this version have 16-bit margins and end after the slot;
    // records outside a set are always read in the long form.
    const bool shortForm =
        partOfTemplateSet && stream.Version() < kFirstVersionWithFullPageFormat;
    paperWidth = stream.ReadI32();
    paperHeight = stream.ReadI32();
    for (int32_t* margin : {&topMargin, &bottomMargin, &leftMargin, &rightMargin})
        *margin = shortForm ? int32_t{stream.ReadU16()} : stream.ReadI32();
    paperKind = stream.ReadU8();
    orientation = stream.ReadU8();
    name = stream.ReadString();
    templateSlot = stream.ReadU8();
    if (shortForm)
        return;
    topOffset = stream.ReadI32();
    bottomOffset = stream.ReadI32();
    // Streams between the two versions hold only the top and bottom offsets; the side offsets then
    // keep the values they had before the read.
    if (stream.Version() >= kFirstVersionWithSideOffsets) {
        leftOffset = stream.ReadI32();
        rightOffset = stream.ReadI32();
    }
}

void CPageFormat::ReadOld(CEnfReadStream& stream, int& resolution)
{
    uint16_t words[kOldPageRecordWords];
    // The whole record is consumed, including words that are not used, so the stream ends up just
    // behind it.
    for (uint16_t& word : words)
        word = stream.ReadU16();
    // Every length is divided by the resolution.
    if (words[3] == 0)
        throw CCorruptFileError("page record with a resolution of 0");
    // Must come before the lambda, which copies the value when it is created. The caller receives
    // the resolution through the reference.
    resolution = words[3];
    const auto toUnits = [resolution](uint16_t dots) {
        return ClampToInt32(int64_t{dots} * kPageUnitsPerInch / resolution);
    };
    // Paper kind, name and offsets are not set from this record and keep their former values.
    orientation = words[1];
    paperWidth = toUnits(words[5]);
    paperHeight = toUnits(words[6]);
    topMargin = toUnits(words[7]);
    bottomMargin = toUnits(words[8]);
    leftMargin = toUnits(words[9]);
    rightMargin = toUnits(words[10]);
}

std::string CPageFormat::GetDescription(const IPropertiesOwner* preferences) const
{
    // "name (paper, orientation)"; a part that is not known is left out, and
    // with neither part the name stands alone.
    std::string inside;
    switch (paperKind) {
    case kPaperA4:
        inside = "A4";
        break;
    case kPaperLetter:
        inside = "Letter";
        break;
    case kPaperLegal:
        inside = "Legal";
        break;
    case kPaperCustom:
        // Only custom paper shows its dimensions here, because no paper name would tell them;
        // GetSizeText prints them for every kind.
        if (IsMetric(preferences))
            inside = std::to_string(paperWidth / kPageUnitsPerMillimetre) + " x " +
                     std::to_string(paperHeight / kPageUnitsPerMillimetre) + " mm";
        else
            inside = FormatText("%.1lf x %.1lf in.", paperWidth / double{kPageUnitsPerInch},
                                paperHeight / double{kPageUnitsPerInch});
        break;
    default:
        break;
    }
    // Zero stands for an orientation that is not known, and no text is loaded for it.
    const uint32_t orientationText =
        orientation == kLandscape ? kLandscapeTextId : orientation == kPortrait ? kPortraitTextId : 0;
    if (orientationText)
        inside += (inside.empty() ? "" : ", ") + LoadResString(orientationText);
    return inside.empty() ? name : name + " (" + inside + ")";
}

std::string CPageFormat::GetSizeText(const IPropertiesOwner* preferences) const
{
    std::string text =
        IsMetric(preferences)
            ? FormatText("%.1lf x %.1lf mm", paperWidth / double{kPageUnitsPerMillimetre},
                         paperHeight / double{kPageUnitsPerMillimetre})
            : FormatText("%.1lf x %.1lf in.", paperWidth / double{kPageUnitsPerInch},
                         paperHeight / double{kPageUnitsPerInch});
    std::string suffix = paperKind == kPaperA4       ? " (A4, "
                         : paperKind == kPaperLegal  ? " (Legal, "
                         : paperKind == kPaperLetter ? " (Letter, "
                                                     : " (";
    if (orientation == kLandscape)
        suffix += LoadResString(kLandscapeTextId) + ")";
    else if (orientation == kPortrait)
        suffix += LoadResString(kPortraitTextId) + ")";
    else
        suffix += ")";
    // Custom paper with an unknown orientation leaves only empty brackets, which are dropped.
    if (suffix != " ()")
        text += suffix;
    return text;
}

// ---------------------------------------------------------------- templates

CPageTemplates::CPageTemplates(const IPropertiesOwner* preferences)
{
    InitFromPreferences(preferences);
}

void CPageTemplates::InitFromPreferences(const IPropertiesOwner* preferences)
{
    m_mode = 1;
    m_paperKind = preferences ? preferences->GetPrefInt(kPrefPaperKind) : 0;
    m_orientation = preferences ? preferences->GetPrefInt(kPrefOrientation) : 0;
    const int group = StandardGroupOf(m_paperKind);
    // Mode, paper and orientation are already set at this point; when no standard rows fit them,
    // the templates keep the formats they had.
    if (group < 0 || (m_orientation != kPortrait && m_orientation != kLandscape))
        return;
    // Legal landscape is group 2, so its rows start at (2 + 3) * 4 = 20; slot 0 then takes row 21,
    // slot 1 row 20, slot 2 row 22 and slot 3 row 23.
    const int firstRow = (group + (m_orientation == kLandscape ? 3 : 0)) * 4;
    // Slot 0 all pages: centred; slot 1 first page: header page; 2 left; 3 right.
    constexpr int kRowOfSlot[kTemplateCount] = {1, 0, 2, 3};
    for (int slot = 0; slot < kTemplateCount; ++slot)
        m_templates[static_cast<std::size_t>(slot)].SetStandard(firstRow + kRowOfSlot[slot]);
}

void CPageTemplates::SetFormat(int slot, const CPageFormat& format)
{
    CPageFormat& target = FormatAt(slot);
    target = format;
    // The copied format may carry the slot it came from, so the new one is written over it.
    target.templateSlot = slot;
}

const CPageFormat& CPageTemplates::FormatAt(int slot) const
{
    // A slot out of range throws std::out_of_range; a negative one becomes a huge index in the
    // cast and throws too.
    return m_templates.at(static_cast<std::size_t>(slot));
}

CPageFormat& CPageTemplates::FormatAt(int slot)
{
    return m_templates.at(static_cast<std::size_t>(slot));
}

CPageFormat CPageTemplates::GetPageFormat(int pageIndex) const
{
    // The index counts from 0, so an even index is an odd page number. Mode 3 alternates slots 2
    // and 3 from index 0. Mode 4 gives index 0 the first-page slot, then index 1 slot 2 and index
    // 2 slot 3. The result is a copy, so changing it does not affect the set.
    const bool firstPage = pageIndex == 0;
    const bool even = pageIndex % 2 == 0;
    switch (m_mode) {
    case 1:
        return m_templates[0];
    case 2:
        return m_templates[firstPage ? 1 : 0];
    case 3:
        return m_templates[even ? 2 : 3];
    case 4:
        return m_templates[firstPage ? 1 : even ? 3 : 2];
    case 0:
    case 5:
        break;
    default:
        return CPageFormat();
    }
    // Per-page modes; a part without per-page formats gets the default.
    if (m_pages.empty())
        return CPageFormat();
    // Pages past the end of the list reuse its last format, and a negative index uses the first.
    CPageFormat format = m_pages[static_cast<std::size_t>(
        std::clamp<int64_t>(pageIndex, 0, static_cast<int64_t>(m_pages.size()) - 1))];
    if (m_mode == 0)
        return format;

    // Mode 5 fits the page to the document's paper, keeping its content box.
    const PaperSize size = PortraitSize(m_paperKind);
    // The size must change through SetWidth and SetHeight before SetPaper is called: they work out
    // the margins from the old size, and SetPaper overwrites that size without touching the
    // margins.
    if (m_orientation == kLandscape) {
        format.SetHeight(size.width);
        format.SetWidth(size.height);
    } else {
        format.SetWidth(size.width);
        format.SetHeight(size.height);
    }
    format.SetPaper(m_paperKind, m_orientation);
    // The offsets come last because SetWidth and SetHeight make opposite margins equal; a shift
    // added earlier would be averaged away.
    format.ApplyOffsets();
    return format;
}

CPageFormat CPageTemplates::NextPageFormat()
{
    // The counter moves on with each call, so callers must ask for pages in order; GetPageFormat
    // itself leaves it alone.
    return GetPageFormat(m_pageCounter++);
}

void CPageTemplates::AddRecognizedPage(const CPageFormat& format)
{
    CPageFormat page = format;
    // Numbered before the page is added, hence the + 1: the first page in an empty list is page 1.
    // The name of the format passed in is replaced in the copy only.
    page.name = "Recognized page " + std::to_string(m_pages.size() + 1);
    m_pages.push_back(std::move(page));
}

void CPageTemplates::EnsurePageCount(int pageIndex)
{
    // An empty list stays empty, as there is no last page to copy.
    if (m_pages.empty() || pageIndex < 0)
        return;
    // Fills up to and including the index: with 3 pages and index 5 the list grows to 6. The new
    // pages repeat the last one, offsets included.
    while (m_pages.size() <= static_cast<std::size_t>(pageIndex))
        m_pages.push_back(m_pages.back());
}

// Shared by the four Add...Offset methods, which pass the member to change. Deltas add up on the
// one page, after the list has been extended to reach it. Returns the page count afterwards, or 0
// when nothing was changed.
int CPageTemplates::AddOffset(int pageIndex, int32_t delta, int32_t CPageFormat::*offset)
{
    if (m_pages.empty() || pageIndex < 0)
        return 0;
    EnsurePageCount(pageIndex);
    int32_t& value = m_pages[static_cast<std::size_t>(pageIndex)].*offset;
    value = ClampToInt32(int64_t{value} + delta);
    return static_cast<int>(m_pages.size());
}

int CPageTemplates::AddTopOffset(int pageIndex, int32_t delta)
{
    return AddOffset(pageIndex, delta, &CPageFormat::topOffset);
}

int CPageTemplates::AddBottomOffset(int pageIndex, int32_t delta)
{
    return AddOffset(pageIndex, delta, &CPageFormat::bottomOffset);
}

int CPageTemplates::AddLeftOffset(int pageIndex, int32_t delta)
{
    return AddOffset(pageIndex, delta, &CPageFormat::leftOffset);
}

int CPageTemplates::AddRightOffset(int pageIndex, int32_t delta)
{
    return AddOffset(pageIndex, delta, &CPageFormat::rightOffset);
}

void CPageTemplates::AppendFormats(const std::vector<CPageFormat>& formats)
{
    // A copy first: the list may be this set's own.
    const std::vector<CPageFormat> copies = formats;
    m_pages.insert(m_pages.end(), copies.begin(), copies.end());
}

void CPageTemplates::ScaleAll(int percent)
{
    // Every page and template becomes custom paper, but the set's own paper kind stays, so mode 5
    // still fits pages to the same paper size as before.
    for (CPageFormat& page : m_pages)
        page.Scale(percent);
    for (CPageFormat& format : m_templates)
        format.Scale(percent);
}

void CPageTemplates::SetPaper(int kind, int orientation)
{
    // Changes only the paper that mode 5 fits pages to; the templates are not rebuilt and keep
    // their sizes.
    m_paperKind = kind;
    m_orientation = orientation;
}

void CPageTemplates::Write(CEnfWriteStream& stream) const
{
    // The counter behind NextPageFormat is not stored.
    stream.WriteU16(static_cast<uint32_t>(m_mode));
    stream.WriteU16(static_cast<uint32_t>(m_paperKind));
    stream.WriteU16(static_cast<uint32_t>(m_orientation));
    for (const CPageFormat& format : m_templates)
        format.Write(stream);
    stream.WriteU32(static_cast<uint32_t>(m_pages.size()));
    for (const CPageFormat& page : m_pages)
        page.Write(stream);
}

void CPageTemplates::Read(CEnfReadStream& stream)
{
    m_mode = stream.ReadU16();
    m_paperKind = stream.ReadU16();
    m_orientation = stream.ReadU16();
    for (CPageFormat& format : m_templates)
        format.Read(stream, true);
    // The smallest record takes 4 + 4 + 8 + 1 + 1 + 2 + 1 = 21 bytes, so 210 remaining bytes allow
    // a count of 10 at most. The check has to precede the resize, which would otherwise allocate
    // whatever the count asks for.
    const uint32_t count = stream.ReadU32();
    // The count comes from the file: no more pages than the bytes can hold.
    if (count > static_cast<uint32_t>(stream.Remaining() / kMinimumStoredPageFormat))
        throw CCorruptFileError("page count larger than the data");
    m_pages.resize(count);
    for (CPageFormat& page : m_pages)
        page.Read(stream, true);
}

bool CPageTemplates::operator==(const CPageTemplates& other) const
{
    // The page counter is left out, so two sets that have handed out different numbers of pages
    // can still be equal.
    return m_pages == other.m_pages && m_templates == other.m_templates && m_mode == other.m_mode
           && m_paperKind == other.m_paperKind && m_orientation == other.m_orientation;
}

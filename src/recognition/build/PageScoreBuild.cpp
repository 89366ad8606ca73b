// The page score builder's life cycle: the part, the page's staves, systems
// and measures from the stave table, barline splits and the page format.

#include <algorithm>
#include <limits>

#include "platform/Saturate.h"
#include "platform/StringTable.h"
#include "recognition/build/PageScoreBuilder.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/page/StaveTable.h"
#include "score/Measure.h"
#include "score/PageFormat.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/edit/EditTransaction.h"
#include "score/records/ChordLibrary.h"
#include "score/symbols/Barline.h"
#include "score/symbols/KeySignature.h"

namespace {

// Our own text: a part holds at most 100 staves.
constexpr uint32_t kTooManyStavesId = 91400;

// Saturates instead of wrapping, so a page position of 40000 is stored as 32767 and does not turn
// negative.
int16_t Clamp16(int32_t v)
{
    return int16_t(std::clamp<int32_t>(v, -32768, 32767));
}

} // namespace

CPageScoreBuilder::CPageScoreBuilder() : CPageScoreBuilder(Options{}) {}

CPageScoreBuilder::CPageScoreBuilder(Options options) : options(options), pageFormat(std::make_unique<CPageFormat>())
{
    pageScore = std::make_unique<CScore>(NewId(), nullptr, options.instruments);
    // No undo history: building a page leaves nothing to undo; ids from the page's own counter.
    transaction = std::make_unique<CEditTransaction>(nullptr, nullptr, &idCounter);
}

// Defined here, where the headers of the types held by unique_ptr are included, because deleting
// them needs complete types.
CPageScoreBuilder::~CPageScoreBuilder() = default;

// Moves the score out to the caller. The part pointer, the stave items and the key tables refer to
// objects inside that score, so they are dropped first. Afterwards pageScore is null and
// CreatePart returns null.
std::unique_ptr<CScore> CPageScoreBuilder::TakePageScore()
{
    part = nullptr;
    items.clear();
    pageSystems.clear();
    contentStarts.clear();
    lineKeys.clear();
    barKeys.clear();
    courtesyKeys.clear();
    clefsAfterSigns.clear();
    pageTuplets.clear();
    state = kReleased;
    return std::move(pageScore);
}

void CPageScoreBuilder::Report(const std::string& text)
{
    if (report)
        report->Add(text);
}

// Converts page pixels to score units at the current resolution: at 300 dpi, 300 pixels give
// exactly kUnitsPerInch. The product is taken in 64 bits and clamped, the divisor is held at 1 or
// more, and the division truncates towards zero.
int32_t CPageScoreBuilder::ToUnits(int32_t pixels) const
{
    return ClampToInt32(int64_t{pixels} * kUnitsPerInch / std::max(1, resolution));
}

// Adds a part with a first staff, system and measure to the page score, which owns it; the member
// part is a plain pointer to it. Returns null once the score has been taken.
CPart* CPageScoreBuilder::CreatePart()
{
    if (!pageScore)
        return nullptr;
    auto made = std::make_unique<CPart>(NewId());
    CPart* created = made.get();
    const int32_t staff = NewId(), system = NewId(), measure = NewId(), start = NewId(), end = NewId();
    created->CreateSystemManager(pageScore.get(), staff, system, measure, start, end);
    created->GetSystemManager().SetIdCounter(&idCounter);
    pageScore->AddPart(std::move(made));
    part = created;
    state = kPartMade;
    // Start increments this before use, so the first page gets number 0.
    pageNumber = -1;
    // The system made along with the part is still unused; AddStaveGroup fills it with the first
    // stave group instead of inserting another.
    initialSystemFree = true;
    return part;
}

// Forgets the part without deleting it, since the score owns it. TakeStaveTable and AddBarline
// then refuse to work.
void CPageScoreBuilder::ReleasePart()
{
    part = nullptr;
    state = kReleased;
}

// Resets what belongs to one page, while the part and the systems of earlier pages stay, so
// successive pages add up in the same part. It must run before TakeStaveTable, which checks the
// state and converts pixels with the resolution set here.
void CPageScoreBuilder::Start(const std::string& pageImage, int pageIndex, const CPageFormat& format, int dpi,
                              int pageHeight)
{
    state = kStarted;
    pageSystems.clear();
    ++startCounter;
    ++pageNumber;
    items.clear();
    IndexItems();
    contentStarts.clear();
    lineKeys.clear();
    barKeys.clear();
    courtesyKeys.clear();
    clefsAfterSigns.clear();
    pageTuplets.clear();
    pageNotes.clear();
    pendingOssias.clear();
    if (part && !pageImage.empty())
        part->SetPageImage(pageNumber, pageImage, pageIndex + 1);
    *pageFormat = format;
    resolution = dpi > 0 ? dpi : 300;
    pageHeightPixels = pageHeight;
}

// Cuts the table into runs of staves joined by LINK_NEXT and makes one system of each. With four
// staves where records 0 and 2 link onwards, the groups are 0-1 and 2-3. Returns false without a
// part or before Start.
bool CPageScoreBuilder::TakeStaveTable(const CStaveTable& table)
{
    if (!part || state < kStarted)
        return false;
    const int count = std::clamp(int(table.count), 0, kMaxStaves);
    for (int first = 0; first < count;) {
        int last = first;
        // The bound on count is tested first, so a link on the last stave cannot lead past the
        // table.
        while (last + 1 < count && (table.records[size_t(last)].systemLinks & LINK_NEXT))
            ++last;
        AddStaveGroup(table, first, last);
        first = last + 1;
    }
    IndexItems();
    state = kStavesTaken;
    return true;
}

// Turns staves first to last into one system as wide as the printed line; AddBarline later splits
// it into bars. The part gains staves if it has too few, and staves this line lacks are hidden. If
// the part cannot grow enough, the group is reported and gets neither a system nor an item.
void CPageScoreBuilder::AddStaveGroup(const CStaveTable& table, int first, int last)
{
    CSystemManager& manager = part->GetSystemManager();
    const int staves = last - first + 1;
    const CStaveRecord& lastRecord = table.records[size_t(last)];
    // The right end comes from the last stave alone, while the left end below is the smallest over
    // the whole group.
    const int rightEnd = lastRecord.sampleCount > 0 ? lastRecord.Last().x : lastRecord.endX;
    int leftEnd = std::numeric_limits<int>::max();
    for (int k = first; k <= last; ++k) {
        const CStaveRecord& r = table.records[size_t(k)];
        leftEnd = std::min(leftEnd, r.sampleCount > 0 ? std::min<int>(r.startX, r.First().x) : r.startX);
    }
    const int32_t width = std::max<int32_t>(1, ToUnits(rightEnd - leftEnd));

    // Staves the part lacks: at the end with part linking, else at the top.
    while (manager.GetNonOssiaStaffCount() < staves && manager.CanAddStaff()) {
        const int position = options.partLinking ? manager.GetStaffCount() : 0;
        manager.InsertStaff(NewId(), 0, position);
        manager.CreateStaffMeasuresUndoable(position, transaction.get());
        // A staff at the top moves the earlier systems' staves down one.
        if (position == 0)
            for (BuilderSystemItem& earlier : items)
                for (BuilderStaveItem& st : earlier.staves)
                    if (st.staveId >= 0)
                        ++st.staveId;
    }
    if (manager.GetNonOssiaStaffCount() < staves) {
        Report(LoadResString(kTooManyStavesId));
        return;
    }

    CSystem* system = nullptr;
    // Both tests are needed: the part's own first system may be reused once, and only while it is
    // still the sole one.
    if (initialSystemFree && manager.GetSystemCount() == 1)
        system = manager.GetSystem(0);
    else
        system = manager.InsertSystemAt(manager.GetSystemCount(), width);
    initialSystemFree = false;
    if (!system)
        return;
    system->SetWidth(width);
    pageSystems.push_back(system);

    // Recognised measures: from the top with part linking, else from the bottom.
    const int normal = manager.GetNonOssiaStaffCount();
    // With four staves in the part and two in this group, slots 0 and 1 are used with part
    // linking, slots 2 and 3 without.
    const int firstSlot = options.partLinking ? 0 : normal - staves;
    BuilderSystemItem item;
    item.first = system;
    item.left = Clamp16(leftEnd);
    item.right = Clamp16(rightEnd);
    // Top and bottom start at opposite extremes so that the first stave replaces both.
    item.top = 32767;
    item.bottom = -32768;
    for (int k = 0; k < normal; ++k)
        if (CMeasure* m = system->GetNonOssiaMeasure(k))
            m->SetShown(k >= firstSlot && k < firstSlot + staves);

    // Ossia staves of earlier pages stay hidden where this page has none.
    for (int k = 0; k < manager.GetStaffCount(); ++k)
        if (CMeasure* m = system->GetMeasure(k); m && m->IsOssia())
            m->SetShown(false);

    for (int k = first; k <= last; ++k) {
        BuilderStaveItem st = MakeStaveItem(table.records[size_t(k)], IsPairSecond(table, first, last, k));
        CMeasure* measure = system->GetNonOssiaMeasure(firstSlot + (k - first));
        // The slot counts normal staves, but staveId is the index among all staves, ossias
        // included, which is what GetMeasure expects. With -1, LocateMeasure refuses the stave.
        st.staveId = measure ? measure->GetStaffIndex() : -1;
        item.top = std::min(item.top, st.top);
        item.bottom = std::max(item.bottom, st.bottom);
        item.staves.push_back(st);
        if (measure)
            SetMeasureLines(*measure, table.records[size_t(k)], st);
    }

    ++systemsFound;
    // A new largest size restarts its count at 1 and an equal one adds to it; the smallest size
    // below works the same way. Finish increments pagesFinished afterwards, so the page being
    // built is pagesFinished + 1.
    if (staves > largestSystem) {
        largestSystem = staves;
        largestCount = 1;
        largestPage = pagesFinished + 1;
    } else if (staves == largestSystem) {
        ++largestCount;
    }
    if (staves < smallestSystem) {
        smallestSystem = staves;
        smallestCount = 1;
        smallestPage = pagesFinished + 1;
    } else if (staves == smallestSystem) {
        ++smallestCount;
    }

    const int32_t indent = ToUnits(leftEnd);
    // Parameters 1 and 2 hold the space left and right of the line, measured from the paper edges
    // for now. Finish takes out the share common to the page as margins.
    system->SetParam(1, indent);
    system->SetParam(2, pageFormat->paperWidth - indent - width - 1);
    items.push_back(std::move(item));
}

// Takes the stave's box from its first cut. Fewer than four lines are widened to about the height
// of a five-line stave: one line at y 500 with spacing 20 gives (5 - 1) * 20 / 2 = 40 each way, so
// 460 to 540. With no lines, top and bottom are 0.
BuilderStaveItem CPageScoreBuilder::MakeStaveItem(const CStaveRecord& r, bool second)
{
    const CStaveCut& cut = r.First();
    const int lines = std::clamp(int(cut.lineCount), 0, kMaxCutLines);
    BuilderStaveItem st;
    int top = lines > 0 ? cut.lineY[0] : 0;
    int bottom = lines > 0 ? cut.lineY[lines - 1] : 0;
    if (lines > 0 && lines < 4) {
        top -= (5 - lines) * r.spacing / 2;
        bottom += (5 - lines) * r.spacing / 2;
    }
    st.left = Clamp16(r.sampleCount > 0 ? std::min<int>(r.startX, cut.x) : r.startX);
    st.right = Clamp16(r.sampleCount > 0 ? r.Last().x : r.endX);
    st.top = Clamp16(top);
    st.bottom = Clamp16(bottom);
    st.lineCount = lines;
    st.spacing = r.spacing;
    st.secondStave = second;
    return st;
}

// True for the lower stave of exactly two joined staves. If stave 1 is joined to 0 and stave 2 is
// not joined to 1, stave 1 qualifies; if 2 is joined as well, neither does. A link on the group's
// first stave is ignored.
bool CPageScoreBuilder::IsPairSecond(const CStaveTable& table, int first, int last, int k)
{
    const auto joinedAbove = [&](int s) {
        return s > first && s <= last && (table.records[size_t(s)].endLinks & LINK_PREVIOUS) != 0;
    };
    return joinedAbove(k) && !joinedAbove(k - 1) && !joinedAbove(k + 1);
}

void CPageScoreBuilder::SetMeasureLines(CMeasure& measure, const CStaveRecord& r, const BuilderStaveItem& st)
{
    const CStaveCut& cut = r.First();
    const int lines = st.lineCount;
    int32_t spacing = r.spacing > 0 ? ToUnits(r.spacing) : CMeasure::kDefaultLineSpacing;
    // Averaging over the outer lines keeps fractions of a pixel: five lines spanning 82 pixels are
    // 20.5 apart. The cut's own lines are used because st.top and st.bottom are widened for staves
    // of few lines.
    if (lines > 1)
        spacing = ClampToInt32(int64_t{cut.lineY[lines - 1] - cut.lineY[0]} * kUnitsPerInch
                               / (int64_t{lines - 1} * resolution));
    measure.SetParam(CMeasure::kLineSpacing, std::max<int32_t>(1, spacing));
    int lineCount = lines;
    if (lineCount == 0) {
        // With no lines found, the count is borrowed from the measure above. AddStaveGroup works
        // downwards, so a stave above in the same group already has its count.
        const CMeasure* above = measure.GetMeasureAbove(false);
        lineCount = above ? above->GetLineCount() : CMeasure::kDefaultLineCount;
    }
    measure.SetLineCount(lineCount);
    measure.SetRecogRect(CPageRect().Set(pageNumber, {st.left, st.top, st.right, st.bottom}));
}

// Finds the bar of the cursor's line that holds offset, and makes offset relative to that bar.
// With bars 3000 and 2000 wide, 3500 becomes 500 in the second. An offset past the end stays with
// the line's last bar and may exceed its width; a negative one stays in the first.
CSystem* CPageScoreBuilder::LocateSystem(int n, int32_t& offset) const
{
    if (!Valid(n))
        return nullptr;
    const int s = cursors.outer[size_t(n)];
    if (s < 0 || s >= GetSystemCount())
        return nullptr;
    CSystem* system = items[size_t(s)].first;
    // The items keep just the first system of each line, so a line's chain of bars ends where the
    // next item's first system begins. That is why AddBarline can split bars without touching
    // items.
    CSystem* stop = size_t(s) + 1 < items.size() ? items[size_t(s) + 1].first : nullptr;
    while (system && offset >= system->GetWidth()) {
        CSystem* next = system->GetNext();
        if (!next || next == stop)
            break;
        offset -= system->GetWidth();
        system = next;
    }
    return system;
}

// Maps a page x in pixels to a bar, the offset in it and the cursor stave's measure. On false,
// place may already be partly filled, so callers must test the result.
bool CPageScoreBuilder::LocateMeasure(int n, int x, BuilderPlace& place) const
{
    const BuilderSystemItem* item = GetCursorSystem(n);
    const BuilderStaveItem* stave = GetCursorItem(n);
    if (!item || !stave || stave->staveId < 0)
        return false;
    place.offset = ToUnits(x - item->left);
    place.system = LocateSystem(n, place.offset);
    place.measure = place.system ? place.system->GetMeasure(stave->staveId) : nullptr;
    return place.measure != nullptr;
}

int32_t CPageScoreBuilder::ContentStart(const CMeasure* measure) const
{
    auto it = contentStarts.find(measure);
    return it == contentStarts.end() ? 0 : it->second;
}

// The start can move right but not back. A new entry begins at 0, so a negative offset leaves it
// there.
void CPageScoreBuilder::RaiseContentStart(CMeasure* measure, int32_t offset)
{
    int32_t& start = contentStarts[measure];
    start = std::max(start, offset);
}

// Scales the offset so that the content start is 0 and the bar's end 32768. With width 4000, start
// 1000 and offset 2500 the result is 1500 * 32768 / 3000 = 16384. Offsets outside that span give
// values outside the range. place.system must not be null.
int32_t CPageScoreBuilder::PositionInMeasure(const BuilderPlace& place) const
{
    const int32_t start = ContentStart(place.measure);
    const int64_t span = int64_t{place.system->GetWidth()} - start;
    if (span <= 0)
        return 0;
    return ClampToInt32((int64_t{place.offset} - start) * 32768 / span);
}

// Gives a height as kMiddleCode at the stave's middle, growing upwards. On a five-line stave 80
// pixels high, a point 20 above the middle adds 2048 * 20 / 80 = 512, one line spacing. A single
// line has no height between lines, so the spacing is used. On false, code is left unchanged.
bool CPageScoreBuilder::VerticalCode(const BuilderStaveItem& item, int y, int32_t& code)
{
    const int height = item.bottom - item.top;
    const int middle = (item.top + item.bottom) / 2;
    if (item.lineCount >= 2) {
        if (height <= 0)
            return false;
        code = ClampToInt32(kMiddleCode + (int64_t{item.lineCount} * 512 - 512) * (middle - y) / height);
        return true;
    }
    if (item.spacing <= 0)
        return false;
    code = ClampToInt32(kMiddleCode + int64_t{middle - y} * 512 / item.spacing);
    return true;
}

// Returns the barline for a position given in pixels from the stave's left edge. Near either end
// of the bar it is the existing start or end barline; elsewhere the bar is split in two. Null
// means no line, no part or a failed insertion.
CBarlineChunk* CPageScoreBuilder::AddBarline(int n, int x, int minWidth)
{
    const BuilderSystemItem* item = GetCursorSystem(n);
    if (!item || item->staves.empty() || !part)
        return nullptr;
    const BuilderStaveItem* stave = GetCursorItem(n);
    const int pageX = x + (stave ? stave->left : item->left);
    int32_t offset = ToUnits(pageX - item->left);
    CSystem* system = LocateSystem(n, offset);
    if (!system)
        return nullptr;
    const BuilderStaveItem& head = item->staves.front();
    // Half the height of the line's top stave is the distance within which a barline counts as the
    // bar's existing boundary.
    const int32_t d = ToUnits(head.bottom - head.top) / 2;
    if (offset < d)
        return system->GetStartBarline();
    const int32_t remaining = system->GetWidth() - offset;
    CSystem* next = system->GetNext();
    const size_t s = size_t(cursors.outer[size_t(n)]);
    // The minWidth test applies just to the last bar of the line, where it keeps a narrow
    // remainder from becoming a bar. A negative minWidth turns it off.
    const bool lastOfChain = !next || (s + 1 < items.size() && next == items[s + 1].first);
    if (remaining < d || (minWidth >= 0 && lastOfChain && remaining < ToUnits(minWidth)))
        return system->GetEndBarline();

    // Split: the new bar follows and keeps the old end barline; the barline between is new.
    CSystemManager& manager = part->GetSystemManager();
    const int index = system->GetIndex();
    CSystem* created = manager.InsertSystem(NewId(), 0, index + 1, true);
    if (!created)
        return nullptr;
    // The old width is the base for every stave's cut, so both systems are resized after the loop.
    // Splitting 6000 at 2000 cuts a rectangle from 100 to 700 at 100 + 600 * 2000 / 6000 = 300.
    const int32_t width = system->GetWidth();
    for (int slot = 0; slot < manager.GetStaffCount(); ++slot) {
        CMeasure* old = system->GetMeasure(slot);
        CMeasure* made = created->GetMeasure(slot);
        if (!made)
            made = manager.CreateMeasureUndoable(index + 1, slot, transaction.get());
        if (!old || !made)
            continue;
        made->SetParam(CMeasure::kLineSpacing, old->GetLineSpacing());
        made->SetParam(CMeasure::kLineCount, old->GetLineCount());
        made->SetParam(CMeasure::kHiddenLineMask, int32_t(old->GetHiddenLineMask()));
        made->SetShown(old->IsShown());
        const CPageRect& r = old->GetRecogRect();
        if (r.HasPage() && width > 0) {
            const int32_t cut = r.left + ClampToInt32(int64_t{r.right - r.left} * offset / width);
            made->SetRecogRect(CPageRect().Set(r.pageIndex, {cut, r.top, r.right, r.bottom}));
            old->SetRecogRect(CPageRect().Set(r.pageIndex, {r.left, r.top, cut, r.bottom}));
        }
    }
    // The two widths add up to the old one, so LocateSystem still finds later positions on the
    // line.
    created->SetWidth(width - offset);
    system->SetWidth(offset);
    return created->GetStartBarline();
}

void CPageScoreBuilder::SettleLineKeys()
{
    // Keys are read right to left and line by line: one set later further left or above runs over a later
    // bar that held the same key only by inheritance. Set each again in bar order.
    const auto settle = [&](CMeasure* measure, int count, int kind) {
        const CKeySignatureChunk* key = measure->GetKeySignature();
        const int held = key ? key->GetCount() : 0;
        // The kind matters only when there are signs; two empty keys count as equal and are left
        // alone.
        if (held == count && (count == 0 || key->GetKind() == kind))
            return;
        measure->SetKeySignatureUndoable(transaction.get(), count, count ? kind : 0, false);
    };
    for (size_t s = 0; s < items.size(); ++s) {
        if (!items[s].first)
            continue;
        const auto measureOf = [&](const CSystem* system, const BuilderStaveItem& stave) {
            return stave.staveId >= 0 ? system->GetMeasure(stave.staveId) : nullptr;
        };
        // Where other staves of the line print a key, a stave without one missed it.
        bool printed = false;
        for (const BuilderStaveItem& stave : items[s].staves)
            printed = printed || lineKeys.count(measureOf(items[s].first, stave));
        for (const BuilderStaveItem& stave : items[s].staves) {
            CMeasure* measure = measureOf(items[s].first, stave);
            // The page's first line is passed over here, but its later bars are still settled
            // below.
            if (s == 0 || !measure || measure->IsOssia())
                continue;
            auto own = lineKeys.find(measure);
            auto announced = courtesyKeys.find(measure);
            // Skipping leaves the stave with the key it already holds instead of clearing it to
            // none.
            if (own == lineKeys.end() && announced == courtesyKeys.end() && printed)
                continue;
            // A key printed at the line start wins over one announced by a courtesy key. With
            // neither, and no key printed on the whole line, the count is 0, which ends a key
            // inherited from the line before.
            const auto [count, kind] = own != lineKeys.end()             ? own->second
                                       : announced != courtesyKeys.end() ? announced->second
                                                                         : std::pair<int, int>{0, 0};
            settle(measure, count, kind);
        }
        const CSystem* end = s + 1 < items.size() ? items[s + 1].first : nullptr;
        for (const CSystem* system = items[s].first->GetNext(); system && system != end; system = system->GetNext())
            for (const BuilderStaveItem& stave : items[s].staves) {
                CMeasure* measure = measureOf(system, stave);
                // Bars without a key of their own in barKeys are not set and so keep what they
                // inherit.
                auto read = measure ? barKeys.find(measure) : barKeys.end();
                if (read != barKeys.end() && !measure->IsOssia())
                    settle(measure, read->second.first, read->second.second);
            }
    }
}

// Closes the page: settles keys and ossias, derives the margins from the placed systems and adds
// the page format to the part. The keys come first because they need the items, which are cleared
// further down. The state returns to kPartMade, so another Start must come before the next stave
// table.
void CPageScoreBuilder::Finish()
{
    SettleLineKeys();
    PlaceOssias();
    state = kPartMade;
    if (!pageSystems.empty()) {
        int32_t left = std::numeric_limits<int32_t>::max(), right = std::numeric_limits<int32_t>::max();
        for (CSystem* s : pageSystems) {
            left = std::min(left, s->GetParam(1));
            right = std::min(right, s->GetParam(2));
        }
        left = std::max(0, left);
        right = std::max(0, right);
        pageFormat->leftMargin = left;
        pageFormat->rightMargin = right;
        for (CSystem* s : pageSystems) {
            // What remains is each line's distance from the common margin: left spaces of 900 and
            // 1200 give a margin of 900 and leave 0 and 300.
            s->SetParam(1, s->GetParam(1) - left);
            s->SetParam(3, 2286 - left);
            s->SetParam(2, s->GetParam(2) - right);
        }
        // Top and bottom margins from the space above the first and below the last system.
        if (!items.empty() && !items.front().staves.empty()) {
            const int32_t space = std::max(0, ToUnits(items.front().staves.front().top));
            // Space beyond kMaxMargin is not lost: the rest goes above the first shown measure, so
            // the stave keeps its height on the page.
            const int32_t margin = std::min(space, kMaxMargin);
            pageFormat->topMargin = margin;
            if (CMeasure* top = pageSystems.front()->GetFirstShownMeasure())
                top->SetParam(CMeasure::kSpaceAbove, space - margin);
        }
        if (!items.empty() && !items.back().staves.empty()) {
            const BuilderStaveItem& st = items.back().staves.back();
            CMeasure* bottom = pageSystems.back()->GetLastShownMeasure();
            const int32_t spacing = bottom ? bottom->GetLineSpacing() : ToUnits(st.spacing);
            const int32_t space = std::max(0, ToUnits(pageHeightPixels - st.bottom));
            // Four line spacings are kept below the last stave before the margin begins. A space
            // of 3000 with spacing 200 gives 2200, if kMaxMargin allows it, and the other 800 go
            // to the measure. Less than four spacings leaves a margin of 0.
            const int32_t margin = std::clamp(space - 4 * spacing, 0, kMaxMargin);
            pageFormat->bottomMargin = margin;
            if (bottom)
                bottom->SetParam(CMeasure::kSpaceBelow, space - margin);
        }
    }
    items.clear();
    IndexItems();
    if (part) {
        // The part is laid out on the pages as recognised, not on the templates.
        part->GetPageTemplates().AddRecognizedPage(*pageFormat);
        part->GetPageTemplates().SetMode(0);
    }
    ++pagesFinished;
}

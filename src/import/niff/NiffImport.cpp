// The NIFF import driver: limits, instruments and fonts, page formats,
// bars and staves of the new part, and the barline pass that cuts each
// NIFF system into bars.

#include "import/niff/NiffImport.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "import/niff/NiffPartBuilder.h"
#include "platform/CodePage.h"
#include "platform/MessageService.h"
#include "platform/Saturate.h"
#include "score/LegacyEnfReader.h"
#include "score/Measure.h"
#include "score/PageFormat.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/edit/EditTransaction.h"
#include "score/records/InstrumentTable.h"
#include "score/records/TextStyles.h"
#include "score/symbols/Barline.h"

namespace {

// "Not supported number of pages/systems/staves/staff lines."
constexpr uint32_t kLimitsMessage = 57368;
// Our own: the file could not be opened or read.
constexpr uint32_t kCannotReadMessage = 93200;
constexpr int kMaxSystems = 100;
constexpr int kMaxStaves = 100;
constexpr int32_t kUnitsPerInch = 9144;

std::string Utf8(const std::string& cp1252)
{
    return DecodeToUtf8(cp1252, kEncodingCp1252);
}

} // namespace

// ---------------------------------------------------------------- scales

int32_t NiffScale::Point(int64_t v) const
{
    const int64_t d = denominator > 0 ? denominator : 1;
    return ClampToInt32((v * numerator + d / 2) / d);
}

NiffRect NiffScale::Rect(const NiffRect& r) const
{
    NiffRect s;
    s.left = Point(r.left);
    s.top = Point(r.top);
    s.right = ClampToInt32(int64_t{s.left} + Point(int64_t{r.right} - r.left));
    s.bottom = ClampToInt32(int64_t{s.top} + Point(int64_t{r.bottom} - r.top));
    return s;
}

int32_t NiffStaffRatio::MapX(int64_t x) const
{
    return ScaleByRatio(ClampToInt32(x), ClampToInt32(niffWidth), ClampToInt32(scoreWidth));
}

int32_t NiffStaffRatio::MapY(int64_t y) const
{
    return ScaleByRatio(ClampToInt32(y), ClampToInt32(niffHeight), ClampToInt32(scoreHeight));
}

// ---------------------------------------------------------------- import

CNiffImport::CNiffImport(CScore& score) : m_score(score) {}

CNiffImport::~CNiffImport()
{
    m_builder.reset();
}

int CNiffImport::Import(CEditTransaction* transaction, const std::string& path)
{
    m_fileName = path;
    try {
        if (!m_read.Load(path))
            return 0;
    } catch (const std::exception&) {
        ShowMessage(kCannotReadMessage, MB_OK | MB_ICONWARNING, {path});
        return 0;
    }
    return Run(transaction);
}

int CNiffImport::ImportBytes(CEditTransaction* transaction, std::vector<uint8_t> bytes, const std::string& path)
{
    m_fileName = path;
    if (!m_read.LoadBytes(std::move(bytes), path))
        return 0;
    return Run(transaction);
}

int CNiffImport::Run(CEditTransaction* transaction)
{
    if (!CheckLimits()) {
        ShowMessage(kLimitsMessage, MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    ImportPartsAndInfo();
    auto part = std::make_unique<CPart>(transaction->NewObjectId());
    const int32_t staff = transaction->NewObjectId(), system = transaction->NewObjectId(),
                  measure = transaction->NewObjectId(), start = transaction->NewObjectId(),
                  end = transaction->NewObjectId();
    part->CreateSystemManager(&m_score, staff, system, measure, start, end);
    m_part = m_score.AddPart(std::move(part));
    m_builder = std::make_unique<CNiffPartBuilder>(transaction, m_score, *m_part);
    ImportFonts();
    Convert();
    return 1;
}

bool CNiffImport::CheckLimits() const
{
    const int pages = m_read.GetPageCount();
    if (pages < 1)
        return false;
    for (int p = 0; p < pages; ++p) {
        const int systems = m_read.GetSystemCount(p);
        if (systems < 1 || systems > kMaxSystems)
            return false;
        for (int s = 0; s < systems; ++s) {
            const int staves = m_read.GetStaffCount(p, s);
            if (staves < 1 || staves > kMaxStaves)
                return false;
            for (int t = 0; t < staves; ++t) {
                const NiffStaffRec* staff = m_read.StaffRec(p, s, t);
                if (staff->lineCount != 5)
                    return false;
                // A staff ID names a part staff: it must stay inside the part's limit.
                if (staff->staffId >= kMaxStaves)
                    return false;
            }
        }
    }
    return true;
}

void CNiffImport::ImportPartsAndInfo()
{
    CInstrumentTable& table = m_score.GetInstrumentTable();
    const bool wide = m_read.IsWide();
    for (int n = 0; n < m_read.GetPartCount(); ++n) {
        const int entry = table.AddDefaultEntry();
        if (entry < 0)
            break;
        const NiffChunk part = m_read.GetPart(n);
        int64_t name = -1, abbreviation = -1;
        int transposition = 0;
        m_read.GetStringOffset(part, 10, name);
        m_read.GetStringOffset(part, wide ? 14 : 12, abbreviation);
        m_read.FieldS8(part, wide ? 21 : 17, transposition);
        table.SetInstrumentTableEntryName(entry, Utf8(m_read.GetString(name)));
        table.SetInstrumentShortName(entry, Utf8(m_read.GetString(abbreviation)));
        table.Entry(entry).transposition = int16_t(transposition);
    }
    const NiffChunk info = m_read.GetInfo();
    for (NiffChunk c = m_read.NextChild(info, {}); c; c = m_read.NextChild(info, c)) {
        if (m_read.IsId(c, "INAM"))
            m_score.SetTitle(Utf8(m_read.ChunkText(c, 8)));
        else if (m_read.IsId(c, "IART"))
            m_score.SetComposer(Utf8(m_read.ChunkText(c, 8)));
    }
}

void CNiffImport::ImportFonts()
{
    const bool wide = m_read.IsWide();
    CETextStyleMgr& styles = m_score.GetTextStyles();
    m_fontStyles.assign(size_t(m_read.GetFontCount()), 0);
    for (int i = 0; i < m_read.GetFontCount(); ++i) {
        const NiffChunk font = m_read.GetFont(i);
        int64_t nameOffset = -1;
        int size = 0, style = 0;
        m_read.GetStringOffset(font, 8, nameOffset);
        m_read.FieldS16(font, wide ? 12 : 10, size);
        m_read.FieldU8(font, wide ? 18 : 16, style);
        const std::string name = Utf8(m_read.GetString(nameOffset));
        const int32_t height = -int32_t(size * 0.05);
        const bool bold = style & 1, italic = style & 2, underline = style & 4;
        int found = -1;
        for (int s = 0; s < styles.GetSize() && found < 0; ++s) {
            const LOGFONT& f = styles.GetAt(s).font;
            if (f.lfHeight == height && (f.lfWeight == 700) == bold && (f.lfItalic != 0) == italic
                && (f.lfUnderline != 0) == underline && f.lfFaceName == name)
                found = s;
        }
        if (found < 0) {
            tagETextStyle made;
            made.font = LOGFONT{};
            made.name = FitToCapacity(name, tagETextStyle::kNameCapacity);
            made.font.lfHeight = height;
            made.font.lfWeight = bold ? 700 : 0;
            made.font.lfItalic = italic;
            made.font.lfUnderline = underline;
            made.font.lfCharSet = 1;
            made.font.lfFaceName = FitToCapacity(name, kLogFontFaceCapacity);
            found = styles.AddStyle(made);
        }
        m_fontStyles[size_t(i)] = found;
    }
}

// ---------------------------------------------------------------- convert

bool CNiffImport::Convert()
{
    const int c = m_read.OpenCursor();
    if (c < 0)
        return false;
    while (m_read.SeekPage(c, CNiffRead::kNext) >= 0) {
        SetPageFormat(c);
        m_read.SeekSystem(c, CNiffRead::kClear);
        while (m_read.SeekSystem(c, CNiffRead::kNext) >= 0) {
            AddSystem(c);
            m_read.SeekStaff(c, CNiffRead::kClear);
            while (m_read.SeekStaff(c, CNiffRead::kNext) >= 0)
                AddStaff(c);
        }
    }
    m_builder->ResetSystems();
    m_read.SeekPage(c, CNiffRead::kClear);
    while (m_read.SeekPage(c, CNiffRead::kNext) >= 0) {
        m_read.SeekSystem(c, CNiffRead::kClear);
        while (m_read.SeekSystem(c, CNiffRead::kNext) >= 0) {
            if (!m_builder->NextSystem() || !ConvertSystem(c)) {
                m_read.CloseCursor(c);
                return false;
            }
        }
    }
    ApplyTies();
    m_read.CloseCursor(c);
    return true;
}

void CNiffImport::SetPageFormat(int c)
{
    int units = 0;
    const int count = m_read.GetUnitsCount();
    switch (m_read.GetUnitsCode()) {
    case 1: units = count; break;
    case 2: units = int(count * 2.54); break;
    default: units = count * 72; break;
    }
    const int16_t perInch = int16_t(uint16_t(units));
    // The reader refuses unit settings whose value per inch is 0.
    m_scale.numerator = perInch != 0 ? std::max(1, kUnitsPerInch / perInch) : 1;
    m_scale.denominator = 1;
    int32_t width = 0, height = 0;
    m_read.GetPageSize(c, width, height);
    CPageFormat format;
    format.paperWidth = m_scale.Point(width);
    format.paperHeight = m_scale.Point(height);
    format.topMargin = 0;
    format.bottomMargin = 0;
    ComputeMargins(c, format.leftMargin, format.rightMargin);
    m_part->GetPageTemplates().AddRecognizedPage(format);
}

void CNiffImport::ComputeMargins(int c, int32_t& left, int32_t& right)
{
    const int k = m_read.CloneCursor(c);
    left = right = 0;
    if (k < 0)
        return;
    int32_t width = 0, height = 0;
    m_read.GetPageSize(k, width, height);
    const int64_t pageWidth = m_scale.Point(width);
    int64_t l = std::numeric_limits<int32_t>::max(), r = std::numeric_limits<int32_t>::max();
    m_read.SeekSystem(k, CNiffRead::kClear);
    while (m_read.SeekSystem(k, CNiffRead::kNext) >= 0) {
        const NiffRect rect = m_scale.Rect(m_read.GetSystemRect(k));
        l = std::min<int64_t>(l, rect.left);
        r = std::min<int64_t>(r, pageWidth - rect.right);
    }
    m_read.CloseCursor(k);
    left = ClampToInt32(std::min(l, r));
    right = ClampToInt32(r);
}

void CNiffImport::AddSystem(int c)
{
    CSystem* bar = m_builder->NewSystem();
    if (!bar)
        return;
    const NiffRect r = m_scale.Rect(m_read.GetSystemRect(c));
    const CPageFormat& format = m_part->GetPageTemplates().PageFormats().back();
    bar->SetParam(1, ClampToInt32(int64_t{r.left} - format.leftMargin));
    bar->SetParam(2, ClampToInt32(int64_t{format.paperWidth} - format.rightMargin - r.right));
}

void CNiffImport::AddStaff(int c)
{
    const NiffRect r = m_scale.Rect(m_read.GetStaffRect(c));
    const int id = m_read.GetStaffId(c);
    const int number = id >= 0 ? id : m_read.GetStaffIndex(c);
    CMeasure* measure = m_builder->AddStaffMeasure(number, r);
    if (!measure)
        return;
    const int page = m_read.GetPageIndex(c), system = m_read.GetSystemIndex(c), staff = m_read.GetStaffIndex(c);
    int64_t below = 0, above = 0;
    if (const NiffStaffRec* next = m_read.StaffRec(page, system, staff + 1))
        below = (int64_t{m_scale.Rect(next->rect).top} - r.bottom) / 2;
    else if (const NiffSystemRec* nextSystem = m_read.SystemRec(page, system + 1))
        below = (int64_t{m_scale.Rect(nextSystem->rect).top} - r.bottom) / 2;
    else {
        int32_t width = 0, height = 0;
        m_read.GetPageSize(c, width, height);
        below = int64_t{m_scale.Point(height)} - r.bottom - 1;
    }
    if (const NiffStaffRec* previous = m_read.StaffRec(page, system, staff - 1))
        above = (int64_t{r.top} - m_scale.Rect(previous->rect).bottom) / 2;
    else if (const NiffSystemRec* previousSystem = m_read.SystemRec(page, system - 1))
        above = (int64_t{r.top} - m_scale.Rect(previousSystem->rect).bottom) / 2;
    else
        above = r.top;
    measure->SetParam(CMeasure::kSpaceAbove, ClampToInt32(above));
    measure->SetParam(CMeasure::kSpaceBelow, ClampToInt32(below));
}

NiffStaffRatio CNiffImport::StaffRatio(int c) const
{
    const NiffRect n = m_read.GetStaffRect(c);
    const NiffRect s = m_scale.Rect(n);
    return NiffStaffRatio{int64_t{n.right} - n.left, int64_t{n.bottom} - n.top, int64_t{s.right} - s.left,
                          int64_t{s.bottom} - s.top};
}

bool CNiffImport::ConvertSystem(int c)
{
    m_read.SeekStaff(c, 0);
    if (!ConvertBarlines(c))
        return false;
    m_builder->ResetStaff();
    m_read.SeekStaff(c, CNiffRead::kClear);
    while (m_builder->NextStaff()) {
        if (m_read.SeekStaff(c, CNiffRead::kNext) < 0)
            break;
        ConvertSigns(c);
        bool grace = false;
        ConvertEvents(c, false, grace);
        if (grace)
            ConvertEvents(c, true, grace);
        ConvertMarks(c);
        CreateSlurs();
        CreateTrills();
    }
    return true;
}

// ---------------------------------------------------------------- barlines

namespace {

struct BarlineRecord {
    int64_t x = 0;
    int kind = 0;
    int endingFlags = 0;
    int endingCount = 0;
};

// The first and last digit 1-9 of an ending's text.
int EndingCount(const std::string& text)
{
    int first = 0, last = 0;
    for (char ch : text)
        if (ch >= '1' && ch <= '9') {
            if (!first)
                first = ch - '0';
            last = ch - '0';
        }
    if (!first)
        return 1;
    if (last < first)
        last = first;
    return last - first + 1;
}

} // namespace

bool CNiffImport::ConvertBarlines(int c)
{
    std::vector<BarlineRecord> records;
    int64_t measureStart = 0, current = 0;
    int atX = 0;
    bool pendingRepeat = false, fixFlag = false, afterMeasureStart = false;
    int pendingFlags = 0, pendingCount = 0;
    m_read.NextChunk(c, CNiffRead::kClear);
    for (NiffChunk chunk = m_read.NextChunk(c, CNiffRead::kNext); chunk;
         chunk = m_read.NextChunk(c, CNiffRead::kNext)) {
        if (m_read.IsId(chunk, "tmsl")) {
            int32_t x = 0, y = 0;
            if (!m_read.GetPlacement(c, x, y)) {
                ShowMessage(57364, MB_OK | MB_ICONINFORMATION, {m_fileName});
                return false;
            }
            int type = 0;
            m_read.FieldU8(chunk, 8, type);
            if (type == 1) {
                measureStart += x;
                current = measureStart;
                afterMeasureStart = true;
                continue;
            }
            current = measureStart + x;
            atX = 0;
            pendingRepeat = false;
            pendingFlags = pendingCount = 0;
            if (afterMeasureStart && x == 0)
                fixFlag = true;
            afterMeasureStart = false;
            continue;
        }
        afterMeasureStart = false;
        if (m_read.IsId(chunk, "barl")) {
            if (atX == 0)
                records.push_back({current, pendingRepeat ? 1 : 0, pendingFlags, pendingCount});
            int line = 0;
            m_read.FieldU8(chunk, 8, line);
            static constexpr int kBits[3][2] = {{2, 4}, {8, 16}, {32, 64}};
            if (atX < 3)
                records.back().kind += kBits[atX][line == 2 ? 1 : 0];
            ++atX;
        } else if (m_read.IsId(chunk, "rept")) {
            int code = 0;
            if (!m_read.FieldS16(chunk, 8, code) || code != 10)
                continue;
            if (atX > 0)
                records.back().kind += 128;
            else
                pendingRepeat = true;
        } else if (m_read.IsId(chunk, "altg")) {
            int kind = 0;
            int64_t text = -1;
            m_read.FieldU8(chunk, 8, kind);
            m_read.GetStringOffset(chunk, 9, text);
            const int flags = kind == 1 ? 0x01 : kind == 2 ? 0x10 : kind == 3 ? 0x11 : 0;
            const int count = EndingCount(m_read.GetString(text));
            if (atX > 0) {
                records.back().endingFlags |= flags;
                records.back().endingCount = count;
            } else {
                pendingFlags |= flags;
                pendingCount = count;
            }
        }
    }
    if (records.size() >= 2 && fixFlag) {
        // One (low, high) pair per record, narrowed by every staff of the system.
        std::vector<std::pair<int64_t, int64_t>> pairs(records.size(), {0, std::numeric_limits<int32_t>::max()});
        std::vector<bool> touched(records.size(), false);
        const int k = m_read.CloneCursor(c);
        if (k >= 0) {
            m_read.SeekStaff(k, CNiffRead::kClear);
            while (m_read.SeekStaff(k, CNiffRead::kNext) >= 0) {
                int64_t start = 0, slice = 0, lastEvent = 0;
                size_t pair = 0;
                bool first = true;
                m_read.NextChunk(k, CNiffRead::kClear);
                for (NiffChunk chunk = m_read.NextChunk(k, CNiffRead::kNext); chunk;
                     chunk = m_read.NextChunk(k, CNiffRead::kNext)) {
                    if (m_read.IsId(chunk, "tmsl")) {
                        int32_t x = 0, y = 0;
                        m_read.GetPlacement(k, x, y);
                        int type = 0;
                        m_read.FieldU8(chunk, 8, type);
                        if (type != 1) {
                            slice = start + x;
                            continue;
                        }
                        start += x;
                        slice = start;
                        if (first) {
                            first = false;
                            continue;
                        }
                        // A staff with more measure starts than records: the extra ones are ignored.
                        if (pair >= pairs.size())
                            continue;
                        pairs[pair].first = std::max(pairs[pair].first, lastEvent);
                        pairs[pair].second = std::min(pairs[pair].second, start);
                        touched[pair] = true;
                        ++pair;
                    } else if (m_read.IsId(chunk, "stem") || m_read.IsId(chunk, "rest")) {
                        lastEvent = slice;
                    }
                }
            }
            m_read.CloseCursor(k);
        }
        for (size_t i = 0; i + 1 < records.size(); ++i)
            if (touched[i])
                records[i].x = (pairs[i].first + pairs[i].second) / 2;
    }
    const NiffStaffRatio ratio = StaffRatio(c);
    for (const BarlineRecord& record : records) {
        if (CBarlineChunk* barline = m_builder->GetBarlineAt(ratio.MapX(record.x)))
            barline->SetParam(0, NiffBarlineKind(record.kind));
    }
    return true;
}

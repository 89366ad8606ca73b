// Marks and syllables on drawn pages: lyric syllables apart from each other
// and below the notes, clear of the next row; dynamics, hairpins and chord
// names clear of the notes under them.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "EnfRender.h"
#include "import/musicxml/MusicXmlTestSupport.h"
#include "layout/LineStaff.h"
#include "layout/PageLine.h"
#include "layout/RecordingDeviceContext.h"
#include "layout/ScorePage.h"
#include "layout/ScorePainter.h"
#include "score/PageFormat.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/SpanLines.h"
#include "score/symbols/NoteStemFixture.h"

namespace {

// A view whose device is a recording one: texts measure the same on every machine.
class CRecordingView final : public IFirstViewDevice {
public:
    IDeviceContext* AcquireDeviceContext() override { return &dc; }
    void ReleaseDeviceContext(IDeviceContext*) override {}
    CRecordingDeviceContext dc;
};

// Imported with the final layout, texts measured through the view, every
// page drawn into the recording device.
struct DrawnImport {
    CRecordingView view;
    std::unique_ptr<ImportedScore> imported;
    CRecordingDeviceContext dc;

    explicit DrawnImport(const std::string& xml) : imported(ImportText(xml, true, &view))
    {
        if (!imported->ok)
            return;
        CScore& score = imported->Score();
        score.RefreshParts(nullptr);
        CScorePainter painter(&score.GetTextStyles());
        painter.SetDocumentModel(score.GetDocument());
        for (int page = 0; page < imported->part->GetPageCount(); ++page)
            DrawPage(*imported->part->GetPage(page), 100, dc, painter);
    }
};

// A drawn text's box in device pixels: the recording device gives each
// character half the font's height; texts stand on their point.
struct TextBox {
    std::string text;
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

std::vector<TextBox> DrawnTexts(const CRecordingDeviceContext& dc, const std::set<std::string>& texts)
{
    std::vector<TextBox> boxes;
    for (const RecordedPrimitive& p : dc.OfKind(RecordedPrimitive::Text)) {
        if (!texts.count(p.text))
            continue;
        const int width = static_cast<int>(p.text.size()) * (p.font.height / 2);
        const bool centred = (p.align & kAlignCentre) == kAlignCentre;
        const int left = centred ? p.At().x - width / 2 : p.At().x;
        boxes.push_back({p.text, left, left + width, p.At().y - p.font.height, p.At().y});
    }
    std::sort(boxes.begin(), boxes.end(), [](const TextBox& a, const TextBox& b) { return a.left < b.left; });
    return boxes;
}

std::string Syllable(const std::string& text, const std::string& syllabic)
{
    return "<lyric number=\"1\"><syllabic>" + syllabic + "</syllabic><text>" + text + "</text></lyric>";
}

} // namespace

TEST(EngravedLyrics, NeighbouringSyllablesOfBarsOfEighthsStandApart)
{
    // Bars of eight eighths under long syllables, enough of them to fill
    // lines at about their own width: the notes alone would stand closer
    // than the syllables are wide.
    const std::vector<std::pair<std::string, std::string>> words = {
        {"Glorious", "begin"}, {"lyrical", "middle"}, {"measures", "end"}, {"sounding", "single"},
        {"wonderful", "begin"}, {"melodies", "end"}, {"everywhere", "single"}, {"tonight", "single"}};
    constexpr int kBars = 6;
    std::string bars;
    std::set<std::string> texts = {"-"};
    for (int bar = 0; bar < kBars; ++bar) {
        std::string notes = bar == 0 ? Attributes(2) : std::string();
        for (const auto& [text, syllabic] : words) {
            notes += Note("G", 4, 1, "eighth", "", Syllable(text, syllabic));
            texts.insert(text);
        }
        bars += Measure(notes, bar + 1);
    }
    DrawnImport drawn(OnePart(bars));
    ASSERT_TRUE(drawn.imported->ok) << drawn.imported->error;
    std::vector<TextBox> boxes = DrawnTexts(drawn.dc, texts);
    // Every syllable and the hyphens of the two hyphenated words of each bar.
    ASSERT_EQ(boxes.size(), kBars * (words.size() + 3));
    std::stable_sort(boxes.begin(), boxes.end(), [](const TextBox& a, const TextBox& b) { return a.bottom < b.bottom; });
    for (std::size_t i = 1; i < boxes.size(); ++i) {
        if (boxes[i - 1].bottom == boxes[i].bottom) {
            EXPECT_LT(boxes[i - 1].right, boxes[i].left) << boxes[i - 1].text << " | " << boxes[i].text;
        }
    }
}

namespace {

class EngravedRows : public ::testing::Test {
protected:
    void Draw(CNoteStemFixture& f)
    {
        CScore& score = *f.doc.GetScore();
        score.RefreshParts(nullptr);
        CScorePainter painter(&score.GetTextStyles());
        painter.SetDocumentModel(score.GetDocument());
        DrawPage(*f.part->GetPage(0), 100, dc, painter);
    }

    // The tops of the staff lines (long one-pixel rules), in order.
    std::vector<int> StaffLineTops() const
    {
        std::vector<int> tops;
        for (const RecordedPrimitive& p : dc.Primitives()) {
            DeviceRect r = p.rect;
            if (p.kind == RecordedPrimitive::Polyline && p.points.size() == 2)
                r = {std::min(p.points[0].x, p.points[1].x), std::min(p.points[0].y, p.points[1].y),
                     std::max(p.points[0].x, p.points[1].x), std::max(p.points[0].y, p.points[1].y) + 1};
            else if (p.kind != RecordedPrimitive::FillRect)
                continue;
            if (r.right - r.left > 200 && r.bottom - r.top <= 3)
                tops.push_back(r.top);
        }
        std::sort(tops.begin(), tops.end());
        tops.erase(std::unique(tops.begin(), tops.end()), tops.end());
        return tops;
    }

    CRecordingDeviceContext dc;
};

// One staff, one bar per line, tight room above and below each staff.
void TightBars(CNoteStemFixture& f)
{
    CPageTemplates& templates = f.part->GetPageTemplates();
    templates.SetFormat(0, CPageFormat{});
    templates.SetMode(1);
    for (int bar = 0; bar < f.part->GetSystemManager().GetSystemCount(); ++bar) {
        f.System(bar)->SetWidth(200000);
        f.System(bar)->SetParam(0, 100);
        CMeasure* measure = f.Measure(bar, 0);
        measure->SetParam(CMeasure::kSpaceAbove, 400);
        measure->SetParam(CMeasure::kSpaceBelow, 400);
        measure->SetParam(CMeasure::kLineSpacing, 200);
    }
}

CLyricRecord Verse(const std::string& text, int line)
{
    CLyricRecord record;
    record.Set(text, ' ', line);
    return record;
}

} // namespace

TEST_F(EngravedRows, LyricsPassBelowLowNotesAndClearTheNextLine)
{
    // Bar 0 on the first line: a head five ledger lines below the staff and
    // two verses; bar 1 on the next line: a head five ledger lines above.
    CNoteStemFixture f(1, 2);
    TightBars(f);
    CStemChunk* low = f.AddStem(f.AddColumn(f.Measure(0, 0), 8000), 0, 4, {{Own(0x7FF5), 0}});
    CVerticalEventChunk* sung = low->GetVerticalEvent();
    sung->SetLyric(Verse("la", 0), 0);
    sung->SetLyric(Verse("lo", 1), 1);
    f.AddStem(f.AddColumn(f.Measure(1, 0), 8000), 0, 4, {{Own(0x8013), 0}})->SetHeight(-1792);
    f.Measure(0, 0)->RecomputeDurations(false);
    f.Measure(1, 0)->RecomputeDurations(false);
    Draw(f);
    ASSERT_EQ(f.part->GetPage(0)->GetLineCount(), 2);

    const std::vector<int> lines = StaffLineTops();
    ASSERT_EQ(lines.size(), 10u);
    const double space = (lines[4] - lines[0]) / 4.0;
    // The low head's bottom, and the high head's top on the next line.
    const double lowHead = lines[4] + 11 * space / 2 + space / 2;
    const double highHead = lines[5] - 11 * space / 2 - space / 2;
    const std::vector<TextBox> verses = DrawnTexts(dc, {"la", "lo"});
    ASSERT_EQ(verses.size(), 2u);
    for (const TextBox& verse : verses) {
        EXPECT_GT(verse.top, lowHead) << verse.text;
        EXPECT_LT(verse.bottom, highHead) << verse.text;
    }
}

namespace {

// The rect items of the first staff row of every line of the import's pages.
std::vector<const CChunkRect*> RowItems(const ImportedScore& imported, int staff = 0)
{
    std::vector<const CChunkRect*> items;
    for (int page = 0; page < imported.part->GetPageCount(); ++page) {
        CScorePage& each = *imported.part->GetPage(page);
        for (int line = 0; line < each.GetLineCount(); ++line) {
            const CLineStaff* row = each.GetLine(line)->GetLineStaff(staff);
            if (!row)
                continue;
            for (const int32_t index : row->GetRectItems())
                items.push_back(&(*row->GetRectPool())[index]);
        }
    }
    return items;
}

bool IsNoteItem(const CChunkRect& item)
{
    const Tag tag = item.GetChunk() ? item.GetChunk()->GetTag() : 0;
    return tag == CVerticalEventChunk::kTag || tag == CStemChunk::kTag || tag == CNoteChunk::kTag
           || tag == MakeTag("beam");
}

bool MeetsInX(const CChunkRect& a, const CChunkRect& b)
{
    return a.Left() < b.Right() && b.Left() < a.Right();
}

bool MeetsInY(const CChunkRect& a, const CChunkRect& b)
{
    return a.BottomWord() < b.TopWord() && b.BottomWord() < a.TopWord();
}

std::string Direction(const std::string& type)
{
    return "<direction placement=\"above\"><direction-type>" + type + "</direction-type></direction>";
}

std::string Beamed(const std::string& step, int octave, const std::string& beam, const std::string& extra = "")
{
    return Note(step, octave, 1, "eighth", "", "<stem>up</stem><beam number=\"1\">" + beam + "</beam>" + extra);
}

} // namespace

TEST(EngravedMarks, DynamicsAndHairpinsStandClearOfTheNotesOfTheirSpan)
{
    // "mf" over a dotted half high on the staff, "ff" over a beam of high
    // eighths, a hairpin over another such beam; the file's stems point up.
    const std::string bar1 = Attributes(2, 4) + Direction("<dynamics><mf/></dynamics>") +
                             Note("F", 5, 6, "half", "", "<dot/><stem>up</stem>") +
                             Note("E", 5, 2, "quarter", "", "<stem>up</stem>");
    const std::string bar2 = Direction("<dynamics><ff/></dynamics>") + Beamed("A", 5, "begin") +
                             Beamed("B", 5, "continue") + Beamed("C", 6, "continue") + Beamed("A", 5, "end") +
                             Direction("<wedge type=\"crescendo\"/>") + Beamed("B", 5, "begin") +
                             Beamed("C", 6, "continue") + Beamed("D", 6, "continue") + Beamed("B", 5, "end") +
                             Direction("<wedge type=\"stop\"/>");
    DrawnImport drawn(OnePart(Measure(bar1, 1) + Measure(bar2, 2)));
    ASSERT_TRUE(drawn.imported->ok) << drawn.imported->error;
    const std::vector<const CChunkRect*> items = RowItems(*drawn.imported);
    int marks = 0;
    for (const CChunkRect* mark : items) {
        const Tag tag = mark->GetChunk() ? mark->GetChunk()->GetTag() : 0;
        if (tag != CDynaSymbolChunk::kTag && tag != SpanTag(CHairpinChunkData::kTag, span::kPieceMark))
            continue;
        ++marks;
        int under = 0;
        for (const CChunkRect* note : items) {
            if (IsNoteItem(*note) && MeetsInX(*mark, *note)) {
                ++under;
                EXPECT_FALSE(MeetsInY(*mark, *note)) << tag;
            }
        }
        EXPECT_GT(under, 0) << tag;
        // The chunk keeps its stored place.
        EXPECT_NE(mark->GetLift(), 0) << tag;
    }
    EXPECT_EQ(marks, 3);
}

TEST(EngravedMarks, AHairpinStaysBelowTheLyricsOfTheStaffAbove)
{
    // Two staves of one part: sung notes low on the upper staff, a hairpin
    // at its stored height on the lower one.
    const std::string attributes =
        "<attributes><divisions>1</divisions><key><fifths>0</fifths></key><time><beats>4</beats>"
        "<beat-type>4</beat-type></time><staves>2</staves><clef number=\"1\"><sign>G</sign><line>2</line></clef>"
        "<clef number=\"2\"><sign>F</sign><line>4</line></clef></attributes>";
    std::string bar = attributes;
    for (const char* text : {"Sing", "we", "all", "now"})
        bar += Note("C", 4, 1, "quarter", "", "<staff>1</staff>" + Syllable(text, "single"));
    bar += "<backup><duration>4</duration></backup>";
    bar += "<direction><direction-type><wedge type=\"crescendo\"/></direction-type><staff>2</staff></direction>";
    for (int i = 0; i < 4; ++i)
        bar += Note("C", 3, 1, "quarter", "", "<staff>2</staff>");
    bar += "<direction><direction-type><wedge type=\"stop\"/></direction-type><staff>2</staff></direction>";
    DrawnImport drawn(OnePart(Measure(bar)));
    ASSERT_TRUE(drawn.imported->ok) << drawn.imported->error;
    CScorePage& page = *drawn.imported->part->GetPage(0);
    const CPageLine& line = *page.GetLine(0);
    const CLineStaff& upper = *line.GetLineStaff(0);
    const CLineStaff& lower = *line.GetLineStaff(1);
    // Layout units down from the page top of a fine position on a row's staff.
    const auto y = [&](const CLineStaff& row, int64_t fine) {
        return int64_t{line.GetStaffTop(&row)} + ((int64_t{row.GetTopStep()} << 8) - fine) * row.GetStaffSpace() / 512;
    };
    const CLineStaff::LyricBand band = upper.GetLyricBand();
    ASSERT_EQ(band.verses, 1);
    int hairpins = 0;
    for (const CChunkRect* item : RowItems(*drawn.imported, 1)) {
        if (!item->GetChunk() || item->GetChunk()->GetTag() != SpanTag(CHairpinChunkData::kTag, span::kPieceMark))
            continue;
        ++hairpins;
        const int64_t top = int64_t{item->TopWord()} - (int64_t{kOwnStaffCode} << 8);
        EXPECT_GT(y(lower, top), y(upper, band.bottom));
        // Above its own staff still.
        EXPECT_GT(top, int64_t{lower.GetTopStep()} << 8);
    }
    EXPECT_EQ(hairpins, 1);
}

TEST(EngravedMarks, ChordNamesStandAboveTheirNotesAndApartFromEachOther)
{
    const std::string name = "<root><root-step>C</root-step></root><kind>major</kind></harmony>";
    const std::string chord = "<harmony print-frame=\"no\">" + name;
    // Bar 1: a name over a beam of high eighths and one over a low note;
    // bar 2: two names at its first division.
    const std::string bar1 = Attributes(2, 4) + chord + Beamed("A", 5, "begin") + Beamed("C", 6, "continue") +
                             Beamed("E", 6, "continue") + Beamed("C", 6, "end") + chord + Note("E", 4, 4, "half");
    const std::string bar2 = chord + chord + Note("G", 4, 8, "whole");
    DrawnImport drawn(OnePart(Measure(bar1, 1) + Measure(bar2, 2)));
    ASSERT_TRUE(drawn.imported->ok) << drawn.imported->error;
    const std::vector<const CChunkRect*> items = RowItems(*drawn.imported);
    std::vector<const CChunkRect*> names;
    for (const CChunkRect* item : items)
        if (item->GetChunk() && item->GetChunk()->GetTag() == CGuitarChordChunk::kTag)
            names.push_back(item);
    ASSERT_EQ(names.size(), 4u);
    for (const CChunkRect* item : names) {
        // One height for the row's names.
        EXPECT_EQ(item->BottomWord(), names.front()->BottomWord());
        for (const CChunkRect* note : items) {
            if (IsNoteItem(*note) && MeetsInX(*item, *note)) {
                EXPECT_GT(item->BottomWord(), note->TopWord());
            }
        }
        for (const CChunkRect* other : names) {
            if (other != item) {
                EXPECT_FALSE(MeetsInX(*item, *other) && MeetsInY(*item, *other));
            }
        }
    }
}

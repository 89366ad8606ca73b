// The text measuring pass, the painters of texts, chords, lyrics and staff
// lines, and the frame of a missing page image.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "layout/GuitarChordDrawer.h"
#include "layout/PainterFixture.h"
#include "layout/TextDataDrawer.h"
#include "layout/TextMeasure.h"
#include "layout/paint/ChunkPaint.h"
#include "layout/paint/PageImagePaint.h"
#include "layout/paint/RowPaint.h"
#include "score/LayoutServices.h"
#include "score/PageImages.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/SymbolFixture.h"
#include "score/symbols/TextChunk.h"

namespace {

// Given to PaintStaffLines, this flag suppresses both the selection highlight and the duration
// warning.
constexpr uint32_t kNoHighlight = 0x80;
// The document preference that must be on for a measure to show its duration warning.
constexpr uint32_t kDurationWarningSetting = 8252;

// The separator says what follows the syllable: '-' a hyphen, '_' an extender line, a space
// nothing. The line is the verse, counted from 0.
CLyricRecord Syllable(const std::string& text, char separator, int line)
{
    CLyricRecord record;
    record.Set(text, static_cast<uint8_t>(separator), line);
    return record;
}

// The measure takes ownership of the new chunk. The returned pointer is only for looking at it and
// is good as long as the grid keeps the chunk.
CTextChunk* AddText(CSymbolFixture& grid, CMeasure* measure, const std::vector<std::string>& lines)
{
    auto text = std::make_unique<CTextChunk>(grid.doc.NewObjectId());
    text->SetContent(CTextLines(lines, 0));
    return static_cast<CTextChunk*>(measure->InsertChunk(std::move(text)));
}

// A view that hands out its recording device, or none.
class CTestViewDevice final : public IFirstViewDevice {
public:
    // A null result stands for a view that has no device to measure with; callers must then give
    // up without releasing anything.
    IDeviceContext* AcquireDeviceContext() override { return available ? &dc : nullptr; }
    // Only the return of this view's own device counts, so handing back another pointer leaves the
    // counter unchanged.
    void ReleaseDeviceContext(IDeviceContext* given) override { released += given == &dc ? 1 : 0; }

    CRecordingDeviceContext dc;
    bool available = true;
    int released = 0;
};

// The painting tests draw twice, once through the function under test and once through direct
// painter calls, and compare the two records. A change inside the painter therefore affects both
// sides alike; what is checked is which calls are made and with which values.
class TextPaint : public PainterTest {
protected:
    void SetUp() override
    {
        OneStaff();
        Begin();
    }

    // Kind, place, rectangle, brush and text of each primitive; font and colour of texts.
    static void ExpectSamePrimitives(const std::vector<RecordedPrimitive>& drawn,
                                     const std::vector<RecordedPrimitive>& expected, const std::string& name)
    {
        // Unequal sizes end the comparison here, so the loop can't index past the shorter list.
        // ASSERT needs a function returning void and leaves only this helper, not the calling
        // test.
        ASSERT_EQ(drawn.size(), expected.size()) << name;
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i].kind, expected[i].kind) << name << " #" << i;
            EXPECT_EQ(drawn[i].At(), expected[i].At()) << name << " #" << i;
            EXPECT_EQ(drawn[i].rect, expected[i].rect) << name << " #" << i;
            EXPECT_EQ(drawn[i].brush, expected[i].brush) << name << " #" << i;
            EXPECT_EQ(drawn[i].text, expected[i].text) << name << " #" << i;
            // The selected font and text colour are the device's state: they count for texts.
            if (drawn[i].kind == RecordedPrimitive::Text) {
                EXPECT_EQ(drawn[i].font, expected[i].font) << name << " #" << i;
                EXPECT_EQ(drawn[i].textColour, expected[i].textColour) << name << " #" << i;
            }
        }
    }

    // Measures a syllable directly with the text drawer in style 1 at scale 100, as a second way
    // to the width that MeasureTexts should store.
    int LyricWidth(const std::string& text)
    {
        const CTextLines lines({text}, 1);
        CTextDataDrawer drawer(&dc, &lines, &styles, 100.0, true);
        return drawer.GetLineWidth(0);
    }
};

} // namespace

TEST_F(TextPaint, MeasuringAMeasureStoresTextSizesAndLyricWidths)
{
    CSymbolFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    // The longest line is the third, "ccc". The one-line chunk below holds the same text, so both
    // must get equal widths, while this one must be four times as high.
    CTextChunk* text = AddText(grid, measure, {"a", "bb", "ccc", "d"});
    CTextChunk* one = AddText(grid, measure, {"ccc"});
    CVerticalEventChunk* column = grid.AddColumn(measure, 1000);
    column->SetLyric(Syllable("la", ' ', 0), 0);
    // Verse 1 is left empty between verses 0 and 2, to show that a gap does not end the measuring.
    column->SetLyric(Syllable("gloria", ' ', 2), 2);
    column->SetLyricWidth(1, 77); // an empty record keeps no stale width
    // -1 marks a text that has not been measured yet.
    EXPECT_EQ(text->GetMeasuredWidth(), -1);

    MeasureTexts(*measure, painter);

    // Without this check the comparisons below would also hold if every size were zero.
    ASSERT_GT(one->GetMeasuredHeight(), 0);
    EXPECT_EQ(text->GetMeasuredWidth(), one->GetMeasuredWidth());
    EXPECT_EQ(text->GetMeasuredHeight(), 4 * one->GetMeasuredHeight());
    ASSERT_GT(LyricWidth("la"), 0);
    EXPECT_EQ(column->GetLyricWidth(0), LyricWidth("la"));
    EXPECT_EQ(column->GetLyricWidth(1), 0);
    EXPECT_EQ(column->GetLyricWidth(2), LyricWidth("gloria"));
    // On the recorder all characters of a font are equally wide, so six letters take three times
    // the width of two.
    EXPECT_EQ(column->GetLyricWidth(2), 3 * column->GetLyricWidth(0));
}

TEST_F(TextPaint, MeasuringTheScoreReachesEveryStaffAndSystem)
{
    // Two staves and three systems give six measures, each with the same word, so a measure that
    // was passed over shows up as a width that is not positive.
    CSymbolFixture grid(2, 3);
    std::vector<CTextChunk*> texts;
    for (int system = 0; system < 3; ++system)
        for (int staff = 0; staff < 2; ++staff)
            texts.push_back(AddText(grid, grid.Measure(system, staff), {"Coda"}));
    MeasureTexts(*grid.doc.GetScore(), painter);
    for (const CTextChunk* text : texts) {
        EXPECT_GT(text->GetMeasuredWidth(), 0);
        EXPECT_EQ(text->GetMeasuredWidth(), texts.front()->GetMeasuredWidth());
    }
}

TEST_F(TextPaint, MeasuringWithTheFirstViewNeedsItsDevice)
{
    // Measuring needs both a view and a device from it. The model reaches the same work through
    // LayoutServices, so both ways are tried with and without a view.
    struct Case {
        const char* name;
        bool view;
        bool device;
        bool throughServices;
        bool measured;
    } cases[] = {
        {"no view", false, false, false, false},
        {"a view without a device", true, false, false, false},
        {"a view with a device", true, true, false, true},
        {"the model's call, no view", false, false, true, false},
        {"the model's call, with a device", true, true, true, true},
    };
    for (const Case& c : cases) {
        // A fresh document for each case, so no width is left from the case before.
        CSymbolFixture grid;
        CTextChunk* text = AddText(grid, grid.Measure(0, 0), {"Fine"});
        CTestViewDevice view;
        view.available = c.device;
        if (c.view)
            grid.doc.SetFirstViewDevice(&view);
        CScore& score = *grid.doc.GetScore();
        const bool done =
            c.throughServices ? LayoutServices().MeasureTextsWithFirstView(score) : MeasureTextsWithFirstView(score);
        EXPECT_EQ(done, c.measured) << c.name;
        // A failed call must leave the text unmeasured, not store a zero or partial size as if it
        // had succeeded.
        EXPECT_EQ(text->GetMeasuredWidth() > 0, c.measured) << c.name;
        // A device that was acquired goes back exactly once; if none was given, nothing is
        // released.
        EXPECT_EQ(view.released, c.measured ? 1 : 0) << c.name;
        // The view is declared after the grid and so destroyed before it. Detaching it keeps the
        // document from holding a pointer to a dead object.
        grid.doc.SetFirstViewDevice(nullptr);
    }
}

TEST_F(TextPaint, StaffLinesShowSelectionAndDurationWarning)
{
    // The first five values set up the measure and the call; the last two are the highlight and
    // warning that DrawStaffLines must receive. Selecting and highlighting lead to the same
    // highlight, and highlight and warning can appear together.
    struct Case {
        const char* name;
        bool selected;
        bool highlighted;
        bool wrongDuration;
        bool warningSetting;
        uint32_t flags;
        bool highlight;
        bool warn;
    } cases[] = {
        {"plain", false, false, false, true, 0, false, false},
        {"selected", true, false, false, true, 0, true, false},
        {"highlighted", false, true, false, true, 0, true, false},
        {"selected, no highlight", true, false, false, true, kNoHighlight, false, false},
        {"wrong duration", false, false, true, true, 0, false, true},
        {"wrong duration, warning off", false, false, true, false, 0, false, false},
        {"wrong duration, no highlight", false, false, true, true, kNoHighlight, false, false},
        {"selected with wrong duration", true, false, true, true, 0, true, true},
    };
    for (const Case& c : cases) {
        CSymbolFixture grid;
        CMeasure& measure = *grid.Measure(0, 0);
        if (c.selected)
            measure.Select();
        if (c.highlighted)
            measure.Highlight();
        measure.SetWrongDuration(c.wrongDuration);
        grid.doc.SetPrefBool(kDurationWarningSetting, c.warningSetting);
        // The measure's own answer depends on the duration and the preference alone. The
        // kNoHighlight flag is applied later, in PaintStaffLines.
        ASSERT_EQ(measure.ShowsDurationWarning(), c.wrongDuration && c.warningSetting) << c.name;
        const auto drawn = Drawn([&] { PaintStaffLines(painter, measure, c.flags); });
        const auto expected = Drawn([&] {
            // The line base occupies the low 16 bits. The mask keeps its higher bits from
            // disturbing the kPosOwnStaff part of the position word.
            painter.DrawStaffLines(5, kPosOwnStaff | (measure.GetLineBase() & 0xFFFF), 0,
                                   measure.GetScaledSystemWidth(), false, c.highlight, c.warn, false);
        });
        ExpectSamePrimitives(drawn, expected, c.name);
    }
    // A measure outside a document warns of a wrong duration.
    CMeasure lone(1);
    EXPECT_FALSE(lone.ShowsDurationWarning());
    lone.SetWrongDuration(true);
    EXPECT_TRUE(lone.ShowsDurationWarning());
}

TEST_F(TextPaint, StaffLinesUpTo32AndTheMultiRestCountAtTheBarsCentre)
{
    CSymbolFixture grid;
    CMeasure& measure = *grid.Measure(0, 0);
    // The count is held between 0 and 32: 33 draws 32 lines, and -4 draws none.
    const struct {
        int32_t lines;
        std::size_t drawn;
    } counts[] = {{0, 0}, {1, 1}, {32, 32}, {33, 32}, {-4, 0}};
    for (const auto& count : counts) {
        measure.SetParam(CMeasure::kLineCount, count.lines);
        const auto drawn = Drawn([&] { PaintStaffLines(painter, measure, 0); });
        // A staff line is recorded as one filled rectangle, so counting these counts the lines.
        std::size_t rects = 0;
        for (const RecordedPrimitive& primitive : drawn)
            rects += primitive.kind == RecordedPrimitive::FillRect ? 1 : 0;
        EXPECT_EQ(rects, count.drawn) << count.lines << " lines";
    }
    // The loop ended with -4 lines; the comparisons below need a normal staff again.
    measure.SetParam(CMeasure::kLineCount, 5);
    const auto single = Drawn([&] { PaintStaffLines(painter, measure, 0); });
    // A multi-rest of one bar adds nothing to the staff lines; the count of 12 below does.
    grid.System(0)->SetMultiRest(1);
    EXPECT_EQ(Drawn([&] { PaintStaffLines(painter, measure, 0); }).size(), single.size());
    grid.System(0)->SetMultiRest(12);
    const auto multi = Drawn([&] { PaintStaffLines(painter, measure, 0); });
    const auto expected = Drawn([&] {
        painter.DrawStaffLines(5, kPosOwnStaff | (measure.GetLineBase() & 0xFFFF), 0, measure.GetScaledSystemWidth(),
                               false, false, false, false);
        // The count goes to the middle of the content area, its left edge plus half its width, and
        // not to the middle of the whole system width.
        painter.DrawMultiRest(measure.GetContentLeft() + measure.GetContentWidth() / 2, 12);
    });
    ASSERT_GT(multi.size(), single.size());
    ExpectSamePrimitives(multi, expected, "twelve bars' rest");
}

TEST_F(TextPaint, ATextDrawsItsLinesInItsStylesColour)
{
    CTextChunk text(1);
    text.SetContent(CTextLines({"Coda"}, 2));
    // A COLORREF holds red in its lowest byte, so this is a dark red.
    styles.GetAt(2).colour = 0x0000C0;
    CChunkRect item;
    // The last value, 1000, is the x at which the text is drawn; 950 and 1050 are the sides of its
    // rectangle.
    item.Set(&text, 950, 0, 1050, 0, 1000);
    const auto drawn = Drawn([&] { PaintChunkItem(painter, text, item, 0, 1); });
    const auto expected = Drawn([&] {
        // The style's colour is pushed for the block and popped afterwards, so it does not carry
        // over to what is drawn next.
        painter.PushStateColour(kStateGivenColour, -1, 0x0000C0);
        painter.DrawTextBlock(1000, text.GetPositionWord(), text.GetContent());
        painter.PopColour(1);
    });
    ExpectSamePrimitives(drawn, expected, "style 2");
    // Another style's colour draws otherwise.
    text.SetContent(CTextLines({"Coda"}, 0));
    const auto inZero = Drawn([&] { PaintChunkItem(painter, text, item, 0, 1); });
    // Finds the colour of the first text. If there is none the test fails here, and black is
    // returned only because the lambda must return something.
    const auto firstText = [](const std::vector<RecordedPrimitive>& primitives) {
        for (const RecordedPrimitive& primitive : primitives)
            if (primitive.kind == RecordedPrimitive::Text)
                return primitive.textColour;
        ADD_FAILURE() << "no text drawn";
        return COLORREF{0};
    };
    EXPECT_NE(firstText(inZero), firstText(drawn));
}

TEST_F(TextPaint, AChordTakesTheDocumentsFontColourAndScale)
{
    CSymbolFixture grid;
    CGuitarChordChunk* chord = InsertGuitarChord(*grid.Measure(0, 0), grid.doc.NewObjectId(), 2000);
    ASSERT_NE(chord, nullptr);
    chord->SetChord(5, 0, "m", "7", nullptr);
    grid.doc.SetPrefBool(8200, true);    // bold
    grid.doc.SetPrefBool(8198, true);    // italic
    grid.doc.SetPrefInt(8201, 150);      // name size
    grid.doc.SetPrefInt(8203, 80);       // diagram scale
    grid.doc.SetPrefDword(8193, 0x00FF); // colour
    // The override is one higher than the display mode it selects: 1 gives mode 0, 3 gives mode 2.
    // The name size of 150 yields a height of -15 beside a diagram and -21 when the name stands
    // alone.
    struct Case {
        const char* name;
        int modeOverride;
        int mode;
        int32_t height;
    } cases[] = {
        {"diagram and name", 1, 0, -15},
        {"diagram", 2, 1, -15},
        {"name only", 3, 2, -21},
    };
    for (const Case& c : cases) {
        // Passing the chord's own data back changes only the mode.
        chord->SetData(chord->GetData(), c.modeOverride);
        ASSERT_EQ(chord->GetDisplayMode(), c.mode) << c.name;
        const LOGFONT font = chord->GetNameFont();
        EXPECT_EQ(font.lfHeight, c.height) << c.name;
        EXPECT_EQ(font.lfWeight, 700) << c.name;
        EXPECT_EQ(font.lfItalic, 1) << c.name;
        EXPECT_EQ(chord->GetNameColour(), 0x00FFu) << c.name;
        CChunkRect item;
        item.Set(chord, 1950, 0, 2050, 0, 2000);
        const auto drawn = Drawn([&] { PaintChunkItem(painter, *chord, item, 0, 1); });
        const auto expected = Drawn([&] {
            // The drawer is given a pointer to the data, so this copy has to stay alive until the
            // drawing is done.
            CGuitarChunkData data = chord->GetData();
            CGuitarChordChunkDrawer drawer(&data, chord->BuildChordNameBySetting(), font, 0x00FF);
            painter.PushStateColour(0, -1);
            // 80 is the diagram scale set in the preferences above.
            painter.DrawGuitarChord(drawer, 2000, chord->GetPositionWord(), 80, 0, c.mode);
            painter.PopColour(1);
        });
        ExpectSamePrimitives(drawn, expected, c.name);
    }
    // Without a document: the default face at 10 points, black, scale 100.
    CGuitarChordChunk lone;
    LOGFONT plain = DefaultLogFont();
    plain.lfHeight = -10;
    EXPECT_EQ(lone.GetNameFont(), plain);
    EXPECT_EQ(lone.GetNameColour(), 0u);
    EXPECT_EQ(lone.GetScale(), 100);
    EXPECT_EQ(lone.GetDisplayMode(), 0);
}

TEST_F(TextPaint, LyricsDrawSyllablesHyphensAndExtendersOnTheirVerse)
{
    CSymbolFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CVerticalEventChunk* first = grid.AddColumn(measure, 1000);
    CVerticalEventChunk* second = grid.AddColumn(measure, 3000);
    first->SetLyric(Syllable("glo", '-', 0), 0);
    first->SetLyric(Syllable("sing", '_', 1), 1);
    second->SetLyric(Syllable("ri", '_', 0), 0);
    // The widths are set by hand in place of a measuring pass, so that the positions below come
    // out as round numbers.
    first->SetLyricWidth(0, 400);
    second->SetLyricWidth(0, 200);
    first->SetLyricWidth(1, 600);
    CChunkRect firstItem;
    firstItem.Set(first, 900, 0, 1100, 0, 1000);
    CChunkRect secondItem;
    secondItem.Set(second, 2900, 0, 3100, 0, 3000);
    constexpr int kOffset = 2;
    const auto drawn =
        Drawn([&] { PaintLyrics(painter, *first, firstItem, nullptr, &secondItem, 9000, kFineBottomLine, kOffset); });
    // The hyphen halfway from the syllable's end (1200) to the next one's
    // start (2900); verse 2 has no neighbour to extend to.
    const auto expected = Drawn([&] {
        painter.DrawLyric(1000, kFineBottomLine, 0, kOffset, "glo");
        // Syllables are centred on their columns: "glo" ends at 1000 + 400 / 2 = 1200 and "ri"
        // starts at 3000 - 200 / 2 = 2900. The middle is (1200 + 2900) / 2 = 2050.
        painter.DrawLyric(2050, kFineBottomLine, 0, kOffset, "-");
        painter.DrawLyric(1000, kFineBottomLine, 1, kOffset, "sing");
    });
    ExpectSamePrimitives(drawn, expected, "verses 1 and 2");
    // The last column of the row extends from its syllable's end (3100) to
    // halfway to the row's end (6000).
    const auto last =
        Drawn([&] { PaintLyrics(painter, *second, secondItem, &firstItem, nullptr, 9000, kFineBottomLine, kOffset); });
    const auto lastExpected = Drawn([&] {
        painter.DrawLyric(3000, kFineBottomLine, 0, kOffset, "ri");
        // The line starts at 3000 + 200 / 2 = 3100. Its end is halfway between the column and the
        // row's end, (3000 + 9000) / 2 = 6000, not halfway from the syllable's end.
        painter.DrawLyricLine(3100, 6000, kFineBottomLine, 0, kOffset, "_", false);
    });
    ExpectSamePrimitives(last, lastExpected, "last syllable");
}

TEST(PageImageDisplay, MissingPageDrawsTheNotFoundText)
{
    // The page index counts from 0, so 2 is shown as page 3 in the text.
    CPageImage image("C:\\Scans\\gone.tif", 2);
    EXPECT_FALSE(image.Load("", ""));

    CScorePainter painter(nullptr);
    CRecordingDeviceContext dc;
    painter.BeginDrawing(&dc, true, false);
    PaintMissingPageImage(painter, image, 300, 400);
    painter.EndDrawing();

    const auto frames = dc.OfKind(RecordedPrimitive::Polygon);
    ASSERT_EQ(frames.size(), 1u);
    // The frame lies inside the 300 x 400 area, so its far corners are at 299 and 399.
    EXPECT_EQ(frames[0].points, (std::vector<DevicePoint>{{0, 0}, {299, 0}, {299, 399}, {0, 399}}));
    EXPECT_EQ(frames[0].pen.colour, 0x000000u);
    EXPECT_EQ(frames[0].brush, 0xFFFFFFu);

    const auto clips = dc.OfKind(RecordedPrimitive::Clip);
    ASSERT_EQ(clips.size(), 1u);
    // The text is clipped two units inside each edge, which keeps a long path from running over
    // the frame.
    EXPECT_EQ(clips[0].clip, (std::vector<DeviceRect>{{2, 2, 298, 398}}));

    // "\n Image not found.\n\n File: %s\n page: %i", one line per line feed.
    const auto texts = dc.OfKind(RecordedPrimitive::Text);
    ASSERT_EQ(texts.size(), 3u);
    const int lineHeight = texts[0].font.height;
    ASSERT_GT(lineHeight, 0);
    const std::pair<std::string, int> expected[] = {
        {" Image not found.", 1}, {" File: C:\\Scans\\gone.tif", 3}, {" page: 3", 4}};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i].text, expected[i].first);
        // These texts are anchored at the top, so line n starts at 2 + n line heights, without the
        // extra line that bottom-aligned blocks add.
        EXPECT_EQ(texts[i].At(), (DevicePoint{2, 2 + expected[i].second * lineHeight}));
        EXPECT_EQ(texts[i].align, kAlignTopLeft);
        EXPECT_EQ(texts[i].textColour, 0x000000u);
    }
    EXPECT_EQ(painter.StackDepths(), (std::array<size_t, 4>{0, 0, 0, 0}));
}

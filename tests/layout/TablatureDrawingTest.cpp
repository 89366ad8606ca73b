// Tablature notes and stems drawn through their painters: the fret numbers
// with the edit frame of a note waiting for digits, and the rhythm stem that
// draws its notes when asked and itself with the note values.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "PainterFixture.h"
#include "layout/LayoutSettings.h"
#include "layout/paint/ChunkPaint.h"
#include "score/symbols/BeamStems.h"
#include "score/symbols/FinePosition.h"
#include "score/symbols/TablatureFixture.h"
#include "settings/PropertiesOwner.h"

namespace {

// Checks how tablature notes and rhythm stems paint, by comparing PaintChunkItem with the painter
// calls expected of it, colours included. A test adds a chord to a six-string staff, calls Items
// to give the stem and its notes their display items, and then runs a table of cases through
// ExpectSame. The application settings and the drawing target are shared by the cases, so a case
// that depends on them sets them before it paints.
constexpr int kQuarter = 4;
constexpr uint32_t kShowHidden = 0x08;

class TablatureDrawing : public PainterTest {
protected:
    void SetUp() override
    {
        // The painter's own staff and drawing come first, then the score's staff becomes
        // tablature. The preference is defined, with true as its last argument, before the
        // document is given the settings.
        OneStaff();
        Begin();
        score.MakeTablature(0, 6);
        settings.BeginPrefSet(false);
        settings.DefineBool(layout_settings::kPrintNoteValues, false, true);
        score.doc.SetApplicationSettings(&settings);
    }

    // The settings member is declared after the score and so destroyed before it. Detaching it
    // here keeps the document from holding a pointer to an object that is gone.
    void TearDown() override { score.doc.SetApplicationSettings(nullptr); }

    // The stem's hit rectangles and its notes', as the column pass makes them.
    CChunkRect& Items(CTabulatureStemChunk& stem)
    {
        std::vector<int32_t> items;
        // Fills the display items of the stem and of its notes from the pool. This has to happen
        // before painting, because a note without items draws nothing; the list of indices is
        // needed for the call alone.
        stem.AddHitRects(pool, columnItem, -1, 0, items);
        return *stem.GetFirstDisplayItem();
    }

    // Screen or output, as a view or a printer begins drawing.
    void Target(bool output)
    {
        // Ends the drawing begun by SetUp or by the previous case before the next one starts, then
        // selects the staff geometry again for the new drawing.
        painter.EndDrawing();
        painter.BeginDrawing(&dc, false, output);
        painter.SelectStaffGeometry(&staffMarkers[0]);
    }

    // What the painter drew against what the direct calls draw, colours
    // included; the painter's drawing stays in the recorder.
    void ExpectSame(const std::function<void()>& painted, const std::function<void()>& direct)
    {
        // The direct calls run first and are copied, so that the recorder holds the painted result
        // afterwards. Callers rely on this when they look at texts or emptiness after the
        // comparison.
        dc.Clear();
        direct();
        const std::vector<RecordedPrimitive> wanted = dc.Primitives();
        dc.Clear();
        painted();
        const std::vector<RecordedPrimitive>& drawn = dc.Primitives();
        // Stops on a different count, since the loop indexes both lists by the same i.
        ASSERT_EQ(drawn.size(), wanted.size());
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(drawn[i].kind, wanted[i].kind);
            EXPECT_EQ(drawn[i].points, wanted[i].points);
            EXPECT_EQ(drawn[i].rect, wanted[i].rect);
            EXPECT_EQ(drawn[i].glyphs, wanted[i].glyphs);
            EXPECT_EQ(drawn[i].text, wanted[i].text);
            EXPECT_EQ(drawn[i].pen, wanted[i].pen);
            EXPECT_EQ(drawn[i].brush, wanted[i].brush);
            EXPECT_EQ(drawn[i].textColour, wanted[i].textColour);
        }
    }

    // The fret number of the note as its painter stands for it.
    void FretNumber(const CTabulatureNoteChunk& note, const CChunkRect& item, uint32_t flags)
    {
        // The colour combines the caller's flags with the note's own selected and hidden states,
        // in the colour of its voice. One push is matched by one pop, so calls can follow each
        // other for the notes of a chord.
        painter.PushStateColour(WithObjectState(flags, note.IsSelected(), note.IsHidden()), note.GetVoice());
        painter.DrawTabFretNumber(item.ReferenceX(), FinePosition(note.GetStringWord()), note.GetFret());
        painter.PopColour(1);
    }

    // The pool outlives the score: the chunks' items live in it.
    CChunkRect::Pool pool;
    CChunkRect columnItem;
    CTablatureFixture score;
    IPropertiesOwner settings;
};

TEST_F(TablatureDrawing, FretNumberOnItsStringAndTheEditFrameWhileWaitingForDigits)
{
    CTabulatureStemChunk* stem = score.TabChord(score.Measure(0, 0), 6000, 0, kQuarter, {{1, 7}});
    ASSERT_EQ(stem->GetNoteCount(), 1);
    Items(*stem);
    CTabulatureNoteChunk& note = *stem->GetFirstNote();
    CChunkRect& item = *note.GetFirstDisplayItem();
    struct Case {
        const char* name;
        bool fresh;
        bool waiting;
        bool selected;
        bool framed;
    } cases[] = {
        {"settled", false, false, false, false},
        {"waiting for digits", false, true, false, true},
        {"a fresh entry always waits", true, false, false, true},
        {"selected", false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both marks and the selection are set in every pass, as the same note serves all cases
        // and would otherwise carry over the state of the one before.
        note.SetFreshEntry(c.fresh);
        note.SetWaitingForDigits(c.waiting);
        if (c.selected)
            note.Select();
        else
            note.Deselect();
        ExpectSame([&] { PaintChunkItem(painter, note, item, 0, 0); },
                   [&] {
                       // The frame goes before the number because primitives are compared in
                       // order. Its top and bottom are drawn in by 170 from the item's edges,
                       // while left and right stay on them.
                       if (c.framed)
                           painter.DrawTabNoteFrame(item.Left(), item.TopWord() + 170, item.Right(),
                                                    item.BottomWord() - 170);
                       FretNumber(note, item, 0);
                   });
        // The recorder still holds the painted drawing here, so these checks read what
        // PaintChunkItem produced. The chord was made with fret 7, and its number is the last
        // text.
        const std::vector<RecordedPrimitive> texts = dc.OfKind(RecordedPrimitive::Text);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back().text, "7");
        EXPECT_EQ(texts.back().textColour, painter.GetStateColour(0, c.selected ? kStateSelected : 0, 0));
    }
}

TEST_F(TablatureDrawing, ANoteWithoutItemsDrawsNothing)
{
    CTabulatureStemChunk* stem = score.TabChord(score.Measure(0, 0), 6000, 0, kQuarter, {{2, 3}});
    CChunkRect item;
    // The rectangle is a valid one passed in by hand, but Items was not called for this stem, so
    // the note has no display item of its own and must stay undrawn.
    item.Set(stem->GetFirstNote(), 5000, 0, 7000, 0, 6000);
    dc.Clear();
    PaintChunkItem(painter, *stem->GetFirstNote(), item, 0, 1);
    EXPECT_TRUE(dc.Primitives().empty());
}

// The stem draws its notes only when the pass asks (extra not 0), before its
// own check of "Print note values"; the rhythm shows with the values, else
// only on a screen that shows hidden symbols, as hidden.
TEST_F(TablatureDrawing, TheStemDrawsItsNotesWhenAskedAndItsRhythmWithTheNoteValues)
{
    CTabulatureStemChunk* stem = score.TabChord(score.Measure(0, 0), 6000, 0, kEighth, {{0, 3}, {2, 5}});
    ASSERT_EQ(stem->GetNoteCount(), 2);
    // One call serves all cases: Target changes the drawing and not the items, so the reference
    // stays good through the loop.
    CChunkRect& item = Items(*stem);
    struct Case {
        const char* name;
        int32_t extra;
        bool printValues;
        bool output;
        uint32_t flags;
        bool notes;
        bool rhythm;
    } cases[] = {
        {"own pass: the rhythm alone", 0, true, false, 0, false, true},
        {"asked: notes then rhythm", 1, true, false, 0, true, true},
        {"printed with the values", 1, true, true, 0, true, true},
        {"values off: the notes alone", 1, false, false, 0, true, false},
        {"values off, hidden shown on screen", 1, false, false, kShowHidden, true, true},
        {"values off, hidden asked on output", 1, false, true, kShowHidden, true, false},
        {"values off, own pass", 0, false, false, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.SetPrefBool(layout_settings::kPrintNoteValues, c.printValues);
        Target(c.output);
        ExpectSame([&] { PaintChunkItem(painter, *stem, item, c.flags, c.extra); },
                   [&] {
                       // Notes come before the rhythm in the expected order, and they do not
                       // depend on the preference: with values off and extra 1 they are still
                       // drawn.
                       if (c.notes)
                           for (const auto& note : stem->GetNotes())
                               FretNumber(*note, *note->GetFirstDisplayItem(), c.flags);
                       if (!c.rhythm)
                           return;
                       // The | binds tighter than the ?:, so the hidden state is added just when
                       // the values are off. With flags 0x08 and values off the stem is pushed as
                       // 0x08 | kStateHidden; with values on the flags pass unchanged.
                       painter.PushStateColour(c.printValues ? c.flags : c.flags | kStateHidden, 0);
                       painter.DrawTabStem(item.ReferenceX(), kEighth, 0, true);
                       painter.PopColour(1);
                   });
        // The stem itself leaves no text, so texts are present exactly when the notes were drawn.
        EXPECT_EQ(dc.OfKind(RecordedPrimitive::Text).empty(), !c.notes);
        EXPECT_EQ(dc.Primitives().empty(), !c.notes && !c.rhythm);
    }
}

TEST_F(TablatureDrawing, ABeamedStemDrawsAsAQuarterAndTheSecondVoicePointsDown)
{
    CMeasure* measure = score.Measure(0, 0);
    CTabulatureStemChunk* first = score.TabChord(measure, 4000, 0, kEighth, {{1, 2}});
    CTabulatureStemChunk* second = score.TabChord(measure, 9000, 0, kEighth, {{1, 4}});
    CTabulatureStemChunk* lone = score.TabChord(measure, 14000, 0, kEighth, {{1, 5}});
    CTabulatureStemChunk* lower = score.TabChord(measure, 14000, 1, kQuarter, {{4, 0}});
    // Joins the first two eighths, while the third stays alone as the contrast. The fourth stem
    // shares the third one's x of 14000 but belongs to voice 1.
    Beam(score.Staff(0), {first, second});
    struct Case {
        const char* name;
        CTabulatureStemChunk* stem;
        int code;
        bool above;
    } cases[] = {
        {"beamed eighth", first, kQuarter, true},
        {"unbeamed eighth", lone, kEighth, true},
        {"second voice", lower, kQuarter, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CChunkRect& item = Items(*c.stem);
        ExpectSame([&] { PaintChunkItem(painter, *c.stem, item, 0, 0); },
                   [&] {
                       // The extra argument is 0, so the stem alone is expected, in the colour of
                       // its voice slot. A beamed eighth is drawn with code kQuarter, an unbeamed
                       // one with kEighth, and voice 1 passes false for above.
                       painter.PushStateColour(0, c.stem->GetVoiceSlot());
                       painter.DrawTabStem(item.ReferenceX(), c.code, 0, c.above);
                       painter.PopColour(1);
                   });
    }
    // A beam of one stem is no beam.
    second->GetBeam()->RemoveStem(second);
    // With the second stem removed, the expected code for the first goes back from kQuarter to
    // kEighth, although it was beamed in the table above.
    CChunkRect& item = Items(*first);
    ExpectSame([&] { PaintChunkItem(painter, *first, item, 0, 0); },
               [&] {
                   painter.PushStateColour(0, 0);
                   painter.DrawTabStem(item.ReferenceX(), kEighth, 0, true);
                   painter.PopColour(1);
               });
}

} // namespace

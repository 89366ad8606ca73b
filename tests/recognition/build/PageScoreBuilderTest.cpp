// The page score builder: staves, systems and bars from a stave table,
// barline splits, the add operations' placement rules and the page format.

#include <gtest/gtest.h>

#include <atomic>

#include <QByteArray>
#include <QtGlobal>
#include <set>

#include "recognition/StaveRecords.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/build/PageScoreBuilder.h"
#include "recognition/page/StaveTable.h"
#include "score/Measure.h"
#include "score/PageFormat.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreObject.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Rest.h"
#include "score/records/ChordLibrary.h"
#include "score/records/TextStyles.h"
#include "support/TestSupport.h"
#include "score/symbols/Arpeggio.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/TextChunk.h"
#include "score/symbols/VerticalEvent.h"
#include "score/symbols/Jump.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/LongPedal.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/Tablature.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/Tuplet.h"

namespace {

constexpr int kDpi = 300;

// Staves of five lines `spacing` apart from x 100 to 1000 at the given tops;
// `joined` staves per system.
CStaveTable MakeTable(const std::vector<int>& tops, int joined, int spacing = 20) {
    CStaveTable t;
    for (size_t k = 0; k < tops.size(); ++k) {
        CStaveRecord& r = AppendStave(t, tops[k], spacing, 100, 1000);
        if ((k + 1) % size_t(joined) != 0 && k + 1 < tops.size()) r.systemLinks |= LINK_NEXT;
    }
    return t;
}

CPageFormat Letter() {
    CPageFormat f;
    f.SetSizeFromPixels(2550, 3300, kDpi);
    return f;
}

struct Built {
    CPageScoreBuilder b;
    explicit Built(const std::vector<int>& tops, int joined = 1, int spacing = 20,
                   CPageScoreBuilder::Options o = {})
        : b(o) {
        b.CreatePart();
        b.Start("page.tif", 0, Letter(), kDpi, 3300);
        EXPECT_TRUE(b.TakeStaveTable(MakeTable(tops, joined, spacing)));
    }
    CSystemManager& Manager() { return b.GetPart()->GetSystemManager(); }
};

// The builder with cursor 0 on the first stave.
struct Placed : Built {
    using Built::Built;
    Placed(const std::vector<int>& tops, CPageScoreBuilder::Options o) : Built(tops, 1, 20, o) { Seek(); }
    explicit Placed(const std::vector<int>& tops) : Built(tops) { Seek(); }
    void Seek() {
        b.NextSystem(0, 0);
        b.NextStave(0, 0);
    }
};

int Units(int pixels) { return pixels * CPageScoreBuilder::kUnitsPerInch / kDpi; }

TEST(PageScoreBuilder, StaveGroupsBecomeSystemsWithRecognisedMeasures) {
    Built page({100, 300, 900, 1100}, 2);
    CSystemManager& m = page.Manager();
    EXPECT_EQ(page.b.GetState(), CPageScoreBuilder::kStavesTaken);
    ASSERT_EQ(m.GetStaffCount(), 2);
    ASSERT_EQ(m.GetSystemCount(), 2);
    EXPECT_EQ(page.b.GetSystemCount(), 2);
    EXPECT_EQ(page.b.SystemsFound(), 2);
    for (int s = 0; s < 2; ++s) {
        CSystem* system = m.GetSystem(s);
        EXPECT_EQ(system->GetWidth(), Units(900));
        EXPECT_EQ(system->GetParam(1), Units(100));
        for (int k = 0; k < 2; ++k) {
            CMeasure* measure = system->GetMeasure(k);
            EXPECT_TRUE(measure->IsShown());
            EXPECT_EQ(measure->GetLineCount(), 5);
            EXPECT_EQ(measure->GetLineSpacing(), 80 * 9144 / (4 * kDpi));
            EXPECT_EQ(measure->GetRecogRect().pageIndex, 0);
            EXPECT_EQ(measure->GetRecogRect().top, s * 800 + 100 + k * 200);
        }
    }
    EXPECT_EQ(page.b.PageSystems().size(), 2u);
    EXPECT_EQ(page.b.Items()[1].staves[1].staveId, 1);
}

TEST(PageScoreBuilder, AOneStaveSystemUnderTwoCountsFromTheBottomWithoutPartLinking) {
    for (int linking : {0, 1}) {
        Built page({100, 300, 900}, 2, 20, {linking, false});
        CSystem* second = page.Manager().GetSystem(1);
        const int recognised = linking ? 0 : 1;
        EXPECT_TRUE(second->GetMeasure(recognised)->IsShown()) << linking;
        EXPECT_FALSE(second->GetMeasure(1 - recognised)->IsShown()) << linking;
        EXPECT_EQ(page.b.Items()[1].staves[0].staveId, recognised);
    }
}

TEST(PageScoreBuilder, AStaffAddedAtTheTopKeepsTheEarlierSystemsOnTheirStaves) {
    // One stave, then two: without part linking the new staff goes on top.
    CPageScoreBuilder b;
    b.CreatePart();
    b.Start("", 0, Letter(), kDpi, 3300);
    CStaveTable t = MakeTable({100, 900, 1100}, 1);
    t.records[1].systemLinks |= LINK_NEXT;
    ASSERT_TRUE(b.TakeStaveTable(t));
    CSystemManager& m = b.GetPart()->GetSystemManager();
    ASSERT_EQ(m.GetStaffCount(), 2);
    EXPECT_EQ(b.Items()[0].staves[0].staveId, 1);
    EXPECT_TRUE(m.GetSystem(0)->GetMeasure(1)->IsShown());
    EXPECT_FALSE(m.GetSystem(0)->GetMeasure(0)->IsShown());
    b.NextSystem(0, 0);
    b.NextStave(0, 0);
    BuilderPlace place;
    ASSERT_TRUE(b.LocateMeasure(0, 300, place));
    EXPECT_EQ(place.measure, m.GetSystem(0)->GetMeasure(1));
}

TEST(PageScoreBuilder, EveryObjectTakesItsIdFromThePagesOwnCounter) {
    Built one({100, 900}), two({100, 900});
    for (Built* page : {&one, &two}) {
        page->b.NextSystem(0, 0);
        page->b.NextStave(0, 0);
        page->b.AddBarline(0, 300, -1);
        ScoreObjectList objects;
        page->b.PageScore().CollectObjects(objects);
        std::set<int32_t> ids;
        for (CScoreObject* o : objects) {
            EXPECT_GT(o->GetId(), 0);
            EXPECT_LE(o->GetId(), page->b.LastId());
            EXPECT_TRUE(ids.insert(o->GetId()).second) << o->GetId();
        }
    }
    EXPECT_EQ(one.b.LastId(), two.b.LastId());  // two pages, two counters, the same numbers
}

TEST(PageScoreBuilder, ABarlineWithinHalfAStaveHeightOfAnEndSplitsNothing) {
    // Stave height 80 px: d = 40 px (1219 units). x is relative to the stave's left edge.
    struct Case {
        int x;
        int systems;
        bool start;
        bool end;
    };
    const Case cases[] = {{39, 1, true, false}, {41, 2, false, false}, {860, 2, false, false}, {861, 1, false, true}};
    for (const Case& c : cases) {
        Built page({100});
        page.b.NextSystem(0, 0);
        page.b.NextStave(0, 0);
        CSystem* system = page.Manager().GetSystem(0);
        CBarlineChunk* start = system->GetStartBarline();
        CBarlineChunk* end = system->GetEndBarline();
        CBarlineChunk* got = page.b.AddBarline(0, c.x, -1);
        ASSERT_NE(got, nullptr) << c.x;
        EXPECT_EQ(page.Manager().GetSystemCount(), c.systems) << c.x;
        EXPECT_EQ(got == start, c.start) << c.x;
        EXPECT_EQ(got == end, c.end) << c.x;
    }
}

TEST(PageScoreBuilder, SplitsFromTheRightKeepEachBarlinesKindInPlace) {
    Built page({100});
    page.b.NextSystem(0, 0);
    page.b.NextStave(0, 0);
    const int xs[] = {600, 300};
    const int kinds[] = {CBarlineChunk::kDouble, CBarlineChunk::kLeftRepeat};
    for (int k = 0; k < 2; ++k) page.b.AddBarline(0, xs[k], -1)->SetParam(CBarlineChunk::kParamKind, kinds[k]);
    CSystemManager& m = page.Manager();
    ASSERT_EQ(m.GetSystemCount(), 3);
    EXPECT_EQ(m.GetSystem(0)->GetWidth(), Units(300));
    EXPECT_EQ(m.GetSystem(0)->GetWidth() + m.GetSystem(1)->GetWidth() + m.GetSystem(2)->GetWidth(), Units(900));
    EXPECT_EQ(m.GetSystem(0)->GetEndBarline()->GetKind(), CBarlineChunk::kLeftRepeat);
    EXPECT_EQ(m.GetSystem(1)->GetEndBarline()->GetKind(), CBarlineChunk::kDouble);
    EXPECT_EQ(m.GetSystem(2)->GetEndBarline()->GetKind(), CBarlineChunk::kSingle);
    EXPECT_TRUE(m.GetSystem(1)->GetMeasure(0)->IsShown());
    EXPECT_EQ(m.GetSystem(1)->GetMeasure(0)->GetLineSpacing(), m.GetSystem(0)->GetMeasure(0)->GetLineSpacing());
    // A later symbol lands in the bar at its x.
    BuilderPlace place;
    ASSERT_TRUE(page.b.LocateMeasure(0, 100 + 450, place));
    EXPECT_EQ(place.system, m.GetSystem(1));
    EXPECT_EQ(place.offset, Units(450) - Units(300));
}

TEST(PageScoreBuilder, TimeSignatureWithoutUpperNumberStoresTheNumberFirst) {
    Built page({100});
    page.b.NextSystem(0, 0);
    page.b.NextStave(0, 0);
    CTimeSignatureChunk* time = page.b.AddTimeSignature(0, 200, 100, 220, 180, 0, 2);
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->GetNumerator(), 2);
    EXPECT_EQ(time->GetDenominator(), 0);
    // Less than a quarter of the stave height (20 px) before the system's end: none.
    EXPECT_EQ(page.b.AddTimeSignature(0, 970, 100, 981, 180, 3, 4), nullptr);
    EXPECT_NE(page.b.AddTimeSignature(0, 960, 100, 980, 180, 3, 4), nullptr);
}

TEST(PageScoreBuilder, RestsNearTheMiddleTakeTheMiddleStep) {
    // A stave 2048 px tall makes one code unit per pixel.
    Built page({100}, 1, 512);
    page.b.NextSystem(0, 0);
    page.b.NextStave(0, 0);
    const int middle = (100 + 100 + 2048) / 2;
    struct Case {
        int offset;  // code - middle code
        int32_t step;
    };
    const Case cases[] = {{-375, 32772}, {-376, 32770}, {392, 32772}, {393, 32774}, {0, 32772}};
    for (const Case& c : cases) {
        CRestChunk* rest = page.b.AddRest(0, 500, 1, 0, 490, middle - c.offset - 10, 510, middle - c.offset);
        ASSERT_NE(rest, nullptr) << c.offset;
        EXPECT_EQ(rest->GetPositionWord(), c.step | 0x80000) << c.offset;
    }
}

TEST(PageScoreBuilder, RestsMoreThanTwentyStepsOffTheStaveAreLeftOut) {
    // Stave rows 100..180 (middle 140): the bottom line is step 32768, 20 steps below is 32748.
    Placed page({100});
    CRestChunk* reach = page.b.AddRest(0, 500, 1, 0, 490, 370, 510, 380);  // step 32748
    ASSERT_NE(reach, nullptr);
    EXPECT_EQ(reach->GetPositionWord(), 32748 | 0x80000);
    EXPECT_EQ(page.b.AddRest(0, 600, 1, 0, 590, 390, 610, 400), nullptr);  // step 32746
    // Types from 4 on are placed by their centre and pushed one step further out.
    CRestChunk* low = page.b.AddRest(0, 700, 4, 0, 690, 170, 710, 190);   // centre on the bottom line: 32768
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(low->GetPositionWord(), 32767 | 0x80000);
    CRestChunk* near = page.b.AddRest(0, 800, 4, 0, 790, 150, 810, 170);  // one line below the middle: 32770 stays
    ASSERT_NE(near, nullptr);
    EXPECT_EQ(near->GetPositionWord(), 32770 | 0x80000);
}

TEST(PageScoreBuilder, DegenerateStaveItemsPlaceNothing) {
    BuilderStaveItem flat;
    flat.top = flat.bottom = 50;
    int32_t code = 0;
    EXPECT_FALSE(CPageScoreBuilder::VerticalCode(flat, 40, code));
    flat.lineCount = 1;
    flat.spacing = 0;
    EXPECT_FALSE(CPageScoreBuilder::VerticalCode(flat, 40, code));
    flat.spacing = 20;
    ASSERT_TRUE(CPageScoreBuilder::VerticalCode(flat, 40, code));
    EXPECT_EQ(code, CPageScoreBuilder::kMiddleCode + 10 * 512 / 20);
    // No cursor, no measure: nothing is made.
    Built page({100});
    EXPECT_EQ(page.b.AddRest(0, 500, 1, 0, 490, 100, 510, 120), nullptr);
    EXPECT_EQ(page.b.AddBarline(0, 300, -1), nullptr);
}

TEST(PageScoreBuilder, FinishAddsTheRecognisedPageWithMarginsOfAtMostThreeQuarterInch) {
    struct Case {
        int top;
        int32_t margin;
    };
    for (const Case& c : {Case{100, Units(100)}, Case{225, 6858}, Case{400, 6858}}) {
        Built page({c.top});
        page.b.Finish();
        const CPageTemplates& templates = page.b.GetPart()->GetPageTemplates();
        ASSERT_EQ(templates.PageFormats().size(), 1u);
        const CPageFormat& format = templates.PageFormats()[0];
        EXPECT_EQ(format.name, "Recognized page 1");
        EXPECT_EQ(format.topMargin, c.margin) << c.top;
        EXPECT_EQ(format.leftMargin, Units(100));
        CMeasure* top = page.Manager().GetSystem(0)->GetMeasure(0);
        EXPECT_EQ(top->GetSpaceAbove(), Units(c.top) - c.margin);
        EXPECT_EQ(page.Manager().GetSystem(0)->GetParam(1), 0);
        EXPECT_EQ(page.b.GetState(), CPageScoreBuilder::kPartMade);
        EXPECT_LE(format.bottomMargin, 6858);
        EXPECT_GE(format.bottomMargin, 0);
    }
}


TEST(PageScoreBuilder, TupletsOtherThanThreeAreDroppedOnlyWithOption533) {
    for (bool tripletsOnly : {false, true}) {
        Placed page({100}, CPageScoreBuilder::Options{0, tripletsOnly});
        page.b.AddStem(0, 300, 1, 2, 0, 300, 60, 302, 130);
        page.b.AddStem(0, 400, 1, 2, 0, 400, 60, 402, 130);
        EXPECT_EQ(page.b.AddTuplet(0, 280, 40, 420, 55, 5) != nullptr, !tripletsOnly);
        CTupletChunkData* three = page.b.AddTuplet(0, 280, 55, 420, 40, 3);
        ASSERT_NE(three, nullptr);
        EXPECT_EQ(three->GetActualCount(), 3);
        // Bottom above top: the bracket goes two line spacings below the middle.
        EXPECT_EQ(three->GetBracketHeight(0), 0x800000 | CPageScoreBuilder::kCodeFlag);
    }
}

TEST(PageScoreBuilder, ANumberReadTwiceOverOneGroupMakesOneTuplet) {
    struct Case {
        int left, top, right, bottom, number;
        bool same;
    };
    const Case cases[] = {
        {285, 190, 415, 175, 5, true},   // below the stave, over the same two columns
        {280, 40, 520, 55, 5, false},    // one column more
        {280, 40, 420, 55, 3, false},    // another count
    };
    for (const Case& c : cases) {
        Placed page({100}, CPageScoreBuilder::Options{0, false});
        for (int x : {300, 400, 500}) page.b.AddStem(0, x, 1, 6, 0, x, 60, x + 2, 130);
        CTupletChunkData* first = page.b.AddTuplet(0, 280, 40, 420, 55, 5);
        ASSERT_NE(first, nullptr);
        CTupletChunkData* second = page.b.AddTuplet(0, c.left, c.top, c.right, c.bottom, c.number);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second == first, c.same) << c.right << " " << c.number;
        EXPECT_EQ(page.Manager().GetStaff(0)->GetLongChunkDataOfTag(CTupletChunkData::kTag).size(),
                  c.same ? 1u : 2u);
        EXPECT_EQ(first->GetBracketHeight(0), CTupletChunkData::kDefaultHeight);
    }
}

TEST(PageScoreBuilder, JumpsGoToTheNearerBarlineOnceAndCodaReplacesSegno) {
    Placed page({100});
    CSystem* system = page.Manager().GetSystem(0);
    ASSERT_NE(page.b.AddJump(0, 200, 40, 220, 60, 6), nullptr);  // left half: start barline
    EXPECT_EQ(page.b.AddJump(0, 200, 40, 220, 60, 6), nullptr);  // already there
    EXPECT_TRUE(system->GetStartBarline()->HasJump(6));
    ASSERT_NE(page.b.AddJump(0, 800, 40, 820, 60, 8), nullptr);
    ASSERT_NE(page.b.AddJump(0, 800, 40, 820, 60, 9), nullptr);
    CBarlineChunk* end = system->GetEndBarline();
    EXPECT_FALSE(end->HasJump(8));
    EXPECT_TRUE(end->HasJump(9));
    EXPECT_EQ(page.b.AddJump(0, 800, 40, 820, 60, 8), nullptr);
    EXPECT_EQ(end->GetJumpCount(), 1);
}

TEST(PageScoreBuilder, LongPedalsAreNotchedBracketsWithAStepAtEachChange) {
    Placed page({100});
    // Steps outside the bracket are dropped; the rest are sorted by x.
    CLongPedalChunkData* pedal = page.b.AddLongPedal(0, 300, 200, 700, 230, {600, 250, 400, 700});
    ASSERT_NE(pedal, nullptr);
    EXPECT_EQ(pedal->GetKind(), CLongPedalChunkData::kNotched);
    ASSERT_EQ(pedal->GetSteps().size(), 4u);
    for (size_t k = 1; k < pedal->GetSteps().size(); ++k)
        EXPECT_LT(pedal->GetSteps()[k - 1]->GetXPosition(), pedal->GetSteps()[k]->GetXPosition());
    // Lower line at the rectangle's bottom (90 px, nine steps below the middle line at a
    // 20 px spacing), hooks up to its top, 30 px or three steps higher.
    EXPECT_EQ(pedal->GetPositionWord(), (CPageScoreBuilder::kMiddleCode - 9 * 256) | CPageScoreBuilder::kCodeFlag);
    EXPECT_EQ(pedal->GetHeight(), 3 * 256);
    EXPECT_EQ(page.Manager().GetStaff(0)->GetLongChunkData().back().get(), pedal);

    EXPECT_EQ(page.b.AddLongPedal(0, 500, 200, 500, 230, {}), nullptr);  // no length
    page.b.ResetCursor(0);
    EXPECT_EQ(page.b.AddLongPedal(0, 300, 200, 700, 230, {}), nullptr);  // no stave under the cursor
}

TEST(PageScoreBuilder, WithoutAChordLibraryDiagramsAreClearedAndReportedOncePerRun) {
    // Neither the user's library nor a program copy.
    CTempFolder nowhere;
    const QByteArray userData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(nowhere.Path().string()));
    const auto programData = CGuchLibrary::SetProgramDataFolder(nowhere.Path());
    std::atomic<bool> reported{false};
    PageReport report;
    for (int page = 0; page < 2; ++page) {
        Placed built({100}, CPageScoreBuilder::Options{0, false, &reported});
        built.b.SetReport(&report);
        CGuitarChunkData chord;
        chord.root = 1;
        chord.stringsAndFrets = 0x65;
        chord.strings[0] = 0x13;
        for (int k = 0; k < 2; ++k) {
            CGuitarChordChunk* placed = built.b.AddGuitarChord(0, 300, 20, 340, 40, chord, 0);
            ASSERT_NE(placed, nullptr);
            EXPECT_EQ(placed->GetData().root, 1);
            EXPECT_EQ(placed->GetData().strings[0], 0);
        }
    }
    EXPECT_EQ(report.Count("Can't load resource"), 1);
    CGuchLibrary::SetProgramDataFolder(programData);
    qputenv("XDG_DATA_HOME", userData);
}

TEST(PageScoreBuilder, NotesJoinTheStemMadeLast) {
    Placed page({100});
    EXPECT_EQ(page.b.AddNote(4, 0, 0, 0, 0, 10, 10), nullptr);  // no stem yet
    CStemChunk* stem = page.b.AddStem(0, 300, 0, 2, 0, 300, 60, 302, 130);
    ASSERT_NE(stem, nullptr);
    CNoteChunk* low = page.b.AddNote(4, 0x120, 0, 290, 120, 300, 130);
    CNoteChunk* high = page.b.AddNote(8, 7, -1, 290, 100, 300, 110);
    ASSERT_NE(low, nullptr);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(stem->GetHeadCount(), 2);
    EXPECT_EQ(low->GetPitchWord(), (4 + 32640) | 0x80000);
    EXPECT_EQ(high->GetPitchWord(), (8 + 32640) | 0x200000);
    EXPECT_EQ(low->GetAccidental(), 32);
    EXPECT_EQ(high->GetAccidental(), 0);
    EXPECT_EQ(low->GetHeadKind(), 0);
    EXPECT_EQ(page.b.CurrentStem(), stem);
}

TEST(PageScoreBuilder, TablatureStemsTakeOneFretAString) {
    Placed page({100});
    EXPECT_EQ(page.b.AddTabNote(nullptr, 3, 0, 0, 0, 10, 10), nullptr);
    CTabulatureStemChunk* stem = page.b.AddTabStem(0, 300, 0, 4, 0, 300, 60, 302, 130);
    ASSERT_NE(stem, nullptr);
    EXPECT_EQ(stem->GetTag(), CTabulatureStemChunk::kTag);
    EXPECT_EQ(page.b.CurrentStem(), stem);
    ASSERT_NE(stem->GetVerticalEvent(), nullptr);
    CTabulatureNoteChunk* low = page.b.AddTabNote(stem, 3, 0, 295, 170, 305, 180);
    CTabulatureNoteChunk* high = page.b.AddTabNote(stem, 12, 4, 295, 90, 305, 100);
    ASSERT_TRUE(low && high);
    EXPECT_EQ(low->GetFret(), 3);
    EXPECT_EQ(high->GetString(), 4);
    EXPECT_EQ(stem->GetNoteCount(), 2);
    EXPECT_EQ(page.b.AddTabNote(stem, 5, 4, 295, 90, 305, 100), nullptr);  // string taken
    EXPECT_EQ(low->GetPageRect().left, 295);
}

TEST(PageScoreBuilder, TextsReadPercentAsFlatAndShareTheirRecognitionStyle) {
    Placed page({100});
    const int before = page.b.PageScore().GetTextStyles().GetSize();
    CTextChunk* a = page.b.AddText(0, 300, 40, 360, 70, "B%\nAndante", 50, 0);
    CTextChunk* b = page.b.AddText(0, 500, 40, 560, 70, "Fine", 50, 0);
    CTextChunk* c = page.b.AddText(0, 600, 40, 660, 70, "dolce", 50, 1);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->GetContent().GetLines(), (std::vector<std::string>{"Bb", "Andante"}));
    EXPECT_EQ(a->GetContent().GetStyle(), b->GetContent().GetStyle());
    EXPECT_NE(a->GetContent().GetStyle(), c->GetContent().GetStyle());
    EXPECT_EQ(page.b.PageScore().GetTextStyles().GetSize(), before + 2);
    EXPECT_EQ(a->GetPositionWord(), (CPageScoreBuilder::kMiddleCode + 2048 * (140 - 40) / 80) | CPageScoreBuilder::kCodeFlag);
}

TEST(PageScoreBuilder, BeamsTiesSlursAndGraceNotes) {
    Placed page({100});
    CStemChunk* first = page.b.AddStem(0, 300, 1, 3, 0, 300, 60, 302, 130);
    CNoteChunk* a = page.b.AddNote(4, 0, 0, 290, 120, 300, 130);
    CStemChunk* second = page.b.AddStem(0, 400, 1, 3, 0, 400, 60, 402, 130);
    CNoteChunk* b = page.b.AddNote(4, 0, 0, 390, 120, 400, 130);
    CStemChunk* third = page.b.AddStem(0, 500, 1, 3, 0, 500, 60, 502, 130);
    CNoteChunk* c = page.b.AddNote(6, 0, 0, 490, 110, 500, 120);
    ASSERT_TRUE(first && second && third && a && b && c);
    CBeamChunkData* beam = page.b.AddBeam(0, 60, 80, {first, second});
    ASSERT_NE(beam, nullptr);
    EXPECT_EQ(beam->GetStemCount(), 2);
    EXPECT_EQ(beam->GetStartHeight(), (CPageScoreBuilder::kMiddleCode + 2048 * 80 / 80) | CPageScoreBuilder::kCodeFlag);
    EXPECT_EQ(page.b.AddBeam(0, 60, 80, {}), nullptr);
    // Equal heads take a tie; different ones a slur when allowed.
    EXPECT_EQ(page.b.AddSlurOrTie(0, a, b, 140, 140, true, false), 16414);
    EXPECT_EQ(page.b.AddSlurOrTie(0, b, c, 140, 140, false, false), 0);
    EXPECT_EQ(page.b.AddSlurOrTie(0, b, c, 140, 140, true, false), 16436);
    // The tie lies on the side it was found: above, though the middle-line rule puts it below.
    ASSERT_TRUE(a->GetStep() <= kMiddleLineStep);
    bool below = true;
    for (const auto& data : first->GetMeasure()->GetStaff()->GetLongChunkData())
        if (const auto* tie = dynamic_cast<const CTieChunkData*>(&*data))
            below = tie->IsBelow();
    EXPECT_FALSE(below);
    CNoteChunk* grace = page.b.AddGraceNote(0, 250, 110, 258, 118, 6);
    ASSERT_NE(grace, nullptr);
    EXPECT_TRUE(grace->GetStem()->GetVerticalEvent()->IsGrace());
    EXPECT_EQ(grace->GetStem()->GetHeight(), CStemChunk::kDefaultHeight / 2);
    EXPECT_EQ(grace->GetPitchWord(), (6 + 32640) | 0x80000);
}

TEST(PageScoreBuilder, LeadingClefsAndKeysMoveTheContentStartChangesDoNot) {
    Placed page({100});
    CMeasure* measure = page.Manager().GetSystem(0)->GetMeasure(0);
    // x 100 is the system's left edge; the clef ends at 160, the key at 220.
    CClefChunk* clef = page.b.AddClef(0, 110, 90, 160, 190, 2);
    ASSERT_NE(clef, nullptr);
    EXPECT_EQ(measure->GetStartClef(), clef);
    EXPECT_EQ(page.b.ContentStart(measure), Units(60));
    CKeySignatureChunk* key = page.b.AddKeySignature(0, 170, 100, 220, 180, 2, 128);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetCount(), 2);
    EXPECT_EQ(page.b.ContentStart(measure), Units(120));
    // A change (bit 0x80) stands where it was found and moves nothing.
    CClefChunk* change = page.b.AddClef(0, 500, 90, 530, 190, 0x80 | 3);
    ASSERT_NE(change, nullptr);
    EXPECT_NE(change, measure->GetStartClef());
    EXPECT_EQ(change->GetKind(), 3);
    EXPECT_EQ(change->GetXPosition(), (Units(400) - Units(120)) * 32768 / (Units(900) - Units(120)));
    EXPECT_EQ(page.b.ContentStart(measure), Units(120));
    // A rest left of the content start stands at position 0.
    CRestChunk* rest = page.b.AddRest(0, 150, 4, 0, 150, 130, 160, 150);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->GetVerticalEvent()->GetXPosition(), 0);
}

TEST(PageScoreBuilder, ArpeggiosJoinTheirColumnAndChain) {
    Built page({100, 300}, 2);
    page.b.NextSystem(0, 0);
    page.b.NextStave(0, 0);
    CStemChunk* stem = page.b.AddStem(0, 400, 0, 2, 0, 400, 100, 402, 180);
    ASSERT_NE(stem, nullptr);
    CArpeggioChunk* upper = page.b.AddArpeggio(0, 400, 100, 180, 0, nullptr);
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(upper->GetVerticalEvent(), stem->GetVerticalEvent());
    EXPECT_EQ(upper->GetTop(), (CPageScoreBuilder::kMiddleCode + 1024) / 256 | 0x80000);
    page.b.NextStave(0, kNextItem);
    CArpeggioChunk* lower = page.b.AddArpeggio(0, 400, 300, 380, 0, upper);
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(lower->GetAbove(), upper);
    EXPECT_EQ(upper->GetBelow(), lower);
    EXPECT_NE(lower->GetVerticalEvent(), upper->GetVerticalEvent());
}

TEST(PageScoreBuilder, MultiRestCountsAndMeasureRepeatsMarkTheirBar) {
    Placed page({100});
    EXPECT_TRUE(page.b.SetSystemValue(0, 500, 12));
    CSystem* system = page.Manager().GetSystem(0);
    EXPECT_EQ(system->GetMultiRest(), 12);
    CMeasure* measure = system->GetMeasure(0);
    page.b.AddRest(0, 300, 4, 0, 300, 130, 310, 150);
    EXPECT_FALSE(page.b.AddMeasureRepeat(0, 500, true));  // the bar holds a rest
    EXPECT_FALSE(measure->IsRepeatLast());
    EXPECT_TRUE(page.b.AddMeasureRepeat(0, 500, false));
    EXPECT_TRUE(measure->IsRepeatLast());
}

TEST(PageScoreBuilder, SpanningMarksAreMadeWhenTheirClassIsInTheProgram) {
    Placed page({100});
    CStaff* staff = page.Manager().GetStaff(0);
    size_t expected = staff->GetLongChunkData().size();
    struct Case {
        const char* tag;
        CLongChunkData* made;
    };
    const Case cases[] = {{"dyn-", page.b.AddHairpin(0, 300, 200, 500, 230, true)},
                          {"cre-", page.b.AddCrescendo(0, 300, 200, 500, 230)},
                          {"acc-", page.b.AddAccelerando(0, 300, 20, 500, 40)},
                          {"tri-", page.b.AddTrill(0, 300, 20, 500, 40)},
                          {"al8-", page.b.AddOctaveLine(0, 300, 20, 500, 40)}};
    for (const Case& c : cases) {
        const bool known = FindLongChunkDataMaker(MakeTag(c.tag)) != nullptr;
        EXPECT_EQ(c.made != nullptr, known) << c.tag;
        if (c.made) {
            ++expected;
            EXPECT_EQ(c.made->GetTag(), MakeTag(c.tag));
        }
    }
    EXPECT_EQ(staff->GetLongChunkData().size(), expected);
}

}  // namespace

#include "score/symbols/SpanLines.h"

namespace {

// An ossia record as the ossia search inserts it above stave `at`: small
// lines 12 apart from x0 to x1, skip-marked, joined to the stave below.
void InsertOssia(CStaveTable& t, int at, int top, int x0, int x1) {
    for (int k = t.count; k > at; --k) t.records[size_t(k)] = t.records[size_t(k - 1)];
    CStaveRecord r{};
    r.spacing = 12;
    r.startX = x0;
    r.endX = x1;
    r.sampleCount = 2;
    for (int s = 0; s < 2; ++s) {
        r.samples[s].x = s ? x1 : x0;
        r.samples[s].lineCount = 5;
        for (int l = 0; l < 5; ++l) r.samples[s].lineY[l] = top + 12 * l;
    }
    r.skipMark = 1;
    r.systemLinks = LINK_NEXT;
    t.records[size_t(at)] = r;
    ++t.count;
    t.records[size_t(at + 1)].systemLinks |= LINK_PREVIOUS;
}

TEST(PageScoreBuilder, OssiasGetAnOssiaStaffAboveTheirStaveShownOnlyWhereTheyStand) {
    // Two one-stave systems; the first is split into bars at 400 and 700 later.
    CPageScoreBuilder b;
    b.CreatePart();
    b.Start("page.tif", 0, Letter(), kDpi, 3300);
    CStaveTable table = MakeTable({300, 900}, 1);
    ASSERT_TRUE(b.TakeStaveTable(table));
    // An ossia over the second bar of the first system, one over the start of the second.
    InsertOssia(table, 1, 800, 120, 380);
    InsertOssia(table, 0, 220, 398, 704);  // over the barlines, as its own closing lines stand
    // A table whose groups do not match the items is left alone.
    CStaveTable other = table;
    other.records[1].systemLinks = 0;
    other.records[0].systemLinks = 0;
    EXPECT_EQ(b.AddOssias(other), 0);
    CSystemManager& m = b.GetPart()->GetSystemManager();
    EXPECT_EQ(m.GetStaffCount(), 1);

    EXPECT_EQ(b.AddOssias(table), 2);
    ASSERT_EQ(m.GetStaffCount(), 2);  // one ossia staff serves both
    EXPECT_EQ(m.GetStaff(0)->GetOssiaKind(), CStaff::kOssiaAbove);
    EXPECT_EQ(m.GetNonOssiaStaffCount(), 1);
    // The item table follows the stave table: the ossia first, the stave below it second.
    ASSERT_EQ(b.Items().size(), 2u);
    for (const BuilderSystemItem& item : b.Items()) {
        ASSERT_EQ(item.staves.size(), 2u);
        EXPECT_EQ(item.staves[0].staveId, 0);
        EXPECT_EQ(item.staves[1].staveId, 1);
        // No grand staff's lower stave: text under it is its own.
        EXPECT_FALSE(item.staves[1].secondStave);
    }
    EXPECT_EQ(b.Items()[0].staves[0].top, 220);
    // An ossia chunk on a normal stave is refused.
    ASSERT_TRUE(b.SeekCursor(0, 1));
    EXPECT_EQ(b.AddOssia(0, 120, 380), nullptr);
    // The barlines split the bars afterwards; the finish places the ossias in them.
    b.AddBarline(0, 300, -1);
    b.AddBarline(0, 600, -1);
    ASSERT_NE(b.AddRest(0, 500, 1, 0, 490, 330, 510, 340), nullptr);  // on the stave below: its own measure
    EXPECT_EQ(m.GetSystem(1)->GetMeasure(1)->CountVerticalEvents(), 1);
    EXPECT_EQ(m.GetSystem(1)->GetMeasure(0)->CountVerticalEvents(), 0);
    EXPECT_EQ(m.GetSystem(1)->GetMeasure(0)->FindFirstChunk(COssiaChunkData::kBeginTag), nullptr);
    b.Finish();
    ASSERT_EQ(m.GetSystemCount(), 4);
    const bool shown[] = {false, true, false, true};
    for (int s = 0; s < 4; ++s) {
        CMeasure* ossia = m.GetSystem(s)->GetMeasure(0);
        ASSERT_NE(ossia, nullptr);
        EXPECT_TRUE(ossia->IsOssia());
        EXPECT_EQ(ossia->IsShown(), shown[s]) << s;
        EXPECT_EQ(ossia->FindFirstChunk(COssiaChunkData::kBeginTag) != nullptr, shown[s]) << s;
        EXPECT_TRUE(m.GetSystem(s)->GetMeasure(1)->IsShown());
    }
    EXPECT_EQ(m.GetSystem(1)->GetMeasure(0)->GetLineSpacing(), 48 * 9144 / (4 * kDpi));
}

}  // namespace
TEST(PageScoreBuilder, AnEndingMarksTheBarlinesOfItsHooks) {
    // The one bar runs from x 100 to 1000: a hook in its right half marks its end barline.
    Placed rightOnly({100});
    CSystem* system = rightOnly.Manager().GetSystem(0);
    ASSERT_TRUE(system->GetStartBarline() && system->GetEndBarline());
    EXPECT_TRUE(rightOnly.b.AddEnding(0, 300, 60, 950, 90, false, true, 0));
    EXPECT_TRUE(system->GetEndBarline()->GetAltEndingEnd());
    EXPECT_EQ(system->GetEndBarline()->GetAltEndingStart(), 0);
    EXPECT_EQ(system->GetStartBarline()->GetAltEndingStart(), 0);
    EXPECT_FALSE(system->GetStartBarline()->GetAltEndingEnd());
    // A left hook starts the ending with its numbers (255 when none were read).
    for (auto [numbers, mark] : {std::pair{0b101, 0b101}, std::pair{0, 255}}) {
        Placed both({100});
        CSystem* s = both.Manager().GetSystem(0);
        ASSERT_TRUE(s->GetStartBarline() && s->GetEndBarline());
        EXPECT_TRUE(both.b.AddEnding(0, 120, 60, 950, 90, true, true, numbers));
        EXPECT_EQ(s->GetStartBarline()->GetAltEndingStart(), mark);
        EXPECT_TRUE(s->GetEndBarline()->GetAltEndingEnd());
    }
    // No hook: nothing marked.
    Placed none({100});
    EXPECT_FALSE(none.b.AddEnding(0, 300, 60, 950, 90, false, false, 1));
}

namespace {

// The key in effect in a bar's first measure: + sharps, - flats, 0 none.
int KeyInEffect(CSystemManager& grid, int system) {
    const CMeasure* measure = grid.GetSystem(system)->GetMeasure(0);
    const CKeySignatureChunk* key = measure ? measure->GetKeySignature() : nullptr;
    if (!key) return 0;
    return key->GetKind() == 32 ? -key->GetCount() : key->GetCount();
}

}  // namespace

TEST(PageScoreBuilder, LinesWithoutAKeyTakeTheCourtesyKeyAboveOrC) {
    // Three one-stave lines; the first prints a key, the end of the first may
    // announce the next key, the second and third may print their own.
    constexpr int kNone = 99;
    struct Case {
        int firstKey;   // + sharps, - flats
        int courtesy;   // announced after the first line's last barline
        int secondKey;  // printed at the second line's start
        int thirdKey;   // printed at the third line's start
        int expectedSecond, expectedThird;
    };
    const Case cases[] = {
        {-1, kNone, kNone, kNone, 0, 0},  // no key printed: C
        {-1, 0, kNone, kNone, 0, 0},      // cancelled at the line end
        {-1, 2, kNone, kNone, 2, 0},      // a new key announced holds on the next line only
        {-1, 0, -1, kNone, -1, 0},        // the line's own key wins over the courtesy
        {3, kNone, 3, kNone, 3, 0},
        {-1, kNone, kNone, -1, 0, -1},    // printed again after a line in C
        {0, kNone, kNone, kNone, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstKey << " " << c.courtesy << " " << c.secondKey << " " << c.thirdKey);
        Placed page({100, 300, 500});
        const int printed[3] = {c.firstKey, c.secondKey, c.thirdKey};
        for (int line = 0; line < 3; ++line) {
            ASSERT_TRUE(page.b.NextSystem(0, line));
            ASSERT_TRUE(page.b.NextStave(0, 0));
            if (printed[line] != kNone && printed[line] != 0)
                page.b.AddKeySignature(0, 170, 100, 220, 180, std::abs(printed[line]), printed[line] < 0 ? 32 : 128);
            if (line == 0 && c.courtesy != kNone)
                page.b.AddCourtesyKey(0, std::abs(c.courtesy), c.courtesy < 0 ? 32 : 128);
        }
        page.b.Finish();
        CSystemManager& grid = page.Manager();
        ASSERT_EQ(grid.GetSystemCount(), 3);
        EXPECT_EQ(KeyInEffect(grid, 0), c.firstKey);
        EXPECT_EQ(KeyInEffect(grid, 1), c.expectedSecond);
        EXPECT_EQ(KeyInEffect(grid, 2), c.expectedThird);
        // A page in C throughout gets no key chunks.
        if (c.firstKey == 0) {
            EXPECT_EQ(grid.GetSystem(1)->GetMeasure(0)->GetKeySignature(), nullptr);
        }
    }
}

TEST(PageScoreBuilder, AStaveWithoutAKeyBesideOnesWithAKeyKeepsItsKey) {
    // Two lines of two staves; the second line's lower stave shows no key
    // where the upper one does: its key was missed, not cancelled.
    Built page({100, 300, 600, 800}, 2);
    for (int system = 0; system < 2; ++system)
        for (int stave = 0; stave < 2 - system; ++stave) {
            ASSERT_TRUE(page.b.NextSystem(0, system));
            ASSERT_TRUE(page.b.NextStave(0, stave));
            ASSERT_NE(page.b.AddKeySignature(0, 170, 100, 220, 180, 2, 32), nullptr);
        }
    page.b.Finish();
    CSystemManager& grid = page.Manager();
    ASSERT_EQ(grid.GetSystemCount(), 2);
    const CKeySignatureChunk* key = grid.GetSystem(1)->GetMeasure(1)->GetKeySignature();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetCount(), 2);
    EXPECT_EQ(key->GetKind(), 32);
}

// The score clipboard: copying a part's selection into a fragment, and
// pasting it at barlines, at positions in measures and into staves. Every
// paste is checked by its records and undone to the saved bytes.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/EditorDialogs.h"
#include "editing/paste/ScorePaster.h"
#include "platform/StringTable.h"
#include "score/EnfWriter.h"
#include "score/GridFixture.h"
#include "score/GridSeams.h"
#include "score/PasteContext.h"
#include "score/SelectionCollector.h"
#include "score/records/InstrumentTable.h"
#include "score/records/TextStyles.h"
#include "score/symbols/Arpeggio.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/Note.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/Stem.h"
#include "score/symbols/Tablature.h"
#include "score/symbols/TextChunk.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/VerticalEvent.h"
#include "settings/PropertiesOwner.h"
#include "support/TestPaths.h"

namespace {

constexpr int kQuarter = 4;
// The pitch step of the bottom staff line. In the treble clef the fixture writes it is E4, so
// kLine + 1 is F4.
constexpr int32_t kLine = 0x8000;

// A part of `staves` staves (instrument `instrument` unless told) and `bars`
// bars, a quarter note at x 4000 and 20000 of every measure, 4/4, treble
// clef and two sharps at the start of every staff.
struct CScoreFixture : CGridFixture {
    CScoreFixture(int staves, int bars, std::vector<int32_t> instruments = {}) : CGridFixture(staves, bars)
    {
        // Edits through this transaction have no history behind them, so building the score leaves
        // no undo step. Tests rely on that when they count the history after a paste.
        CEditTransaction direct(&doc, nullptr, doc.GetIdCounter());
        System(0)->SetTimeSignatureUndoable(&direct, 4, 4);
        for (int staff = 0; staff < staves; ++staff) {
            // The list may be shorter than the staves. Staves past its end keep the instrument
            // they were made with.
            if (staff < static_cast<int>(instruments.size()))
                Staff(staff)->ApplyTemplateUndoable(&direct, instruments[static_cast<std::size_t>(staff)]);
            CMeasure* first = Measure(0, staff);
            InsertClefUndoable(&direct, first, 0, direct.NewObjectId())->ChangeKindUndoable(&direct, kClefTreble);
            InsertKeySignatureUndoable(&direct, direct.NewObjectId(), first)->ChangeUndoable(&direct, 2, kSharpKind, true);
            for (int bar = 0; bar < bars; ++bar) {
                // Steps 0 and 2 are E4 and G4, which the two sharps on F and C leave alone. The
                // MIDI pitches are therefore those of the plain letters.
                AddNote(&direct, Measure(bar, staff), 4000, 0);
                AddNote(&direct, Measure(bar, staff), 20000, 2);
            }
        }
        // The signatures were put into the first bar after the later bars existed, so the links of
        // the later bars to them have to be set up again here.
        Manager().RechainSignatures();
    }

    // Looks for a column at x first and makes one only if there is none, then does the same for
    // the stem of the voice slot. Two calls with the same x and slot thus build a chord on one
    // stem, and a call at a new x adds a column.
    static CStemChunk* AddNote(CEditTransaction* t, CMeasure* measure, int32_t x, int step, int slot = 0)
    {
        CVerticalEventChunk* column = measure->FindVerticalEventAtX(x, false, false);
        if (!column)
            column = InsertVerticalEventUndoable(t, measure, x);
        CStemChunk* stem = GetOrInsertVoiceStem(t, column, slot, kQuarter);
        InsertNoteUndoable(t, stem, kOwnStaffCode | (kLine + step));
        return stem;
    }

    // Everything a paste may change: the grid's records, instruments and styles.
    struct Saved {
        // These are copies, not references, so a paste that changes the score afterwards can't
        // change what it is compared with.
        std::vector<uint8_t> bytes;
        CInstrumentTable instruments;
        CETextStyleMgr styles;
    };
    Saved Save()
    {
        return {Bytes(), doc.GetScore()->GetInstrumentTable(), doc.GetScore()->GetTextStyles()};
    }
    ::testing::AssertionResult Restored(const Saved& saved)
    {
        // The parts are compared one by one so that a failure names the one that differs. The
        // grid's own invariants come last, since equal records don't show that the links between
        // the objects in memory are right.
        if (Bytes() != saved.bytes)
            return ::testing::AssertionFailure() << "grid records differ";
        if (!(doc.GetScore()->GetInstrumentTable() == saved.instruments))
            return ::testing::AssertionFailure() << "instrument table differs";
        if (!(doc.GetScore()->GetTextStyles() == saved.styles))
            return ::testing::AssertionFailure() << "text styles differ";
        return GridHolds();
    }
    // Undo to `before`, redo to `after`, undo again; the grid holds throughout.
    void ExpectUndoRedo(const Saved& before)
    {
        // Expects exactly one undo step since `before` was saved, because it undoes once and
        // compares. The second undo after the redo shows that redoing left a step that can be
        // taken back again. On return the score is in its `before` state, so checks of the pasted
        // material have to come earlier.
        ASSERT_TRUE(GridHolds());
        const Saved after = Save();
        ASSERT_EQ(History().Undo(), 1);
        EXPECT_TRUE(Restored(before));
        ASSERT_EQ(History().Redo(), 1);
        EXPECT_TRUE(Restored(after));
        ASSERT_EQ(History().Undo(), 1);
        EXPECT_TRUE(Restored(before));
    }

    int Columns(int bar, int staff) { return Measure(bar, staff)->CountVerticalEvents(); }
};

void SelectBars(CScoreFixture& score, int firstBar, int lastBar, int staff)
{
    // Bars are added to the selection and earlier ones stay selected. Tests use this to select
    // several staves, or to widen a copy, by calling it again.
    for (int bar = firstBar; bar <= lastBar; ++bar)
        score.Measure(bar, staff)->SelectMeasure();
}

// Keeps what it is handed in the order it arrives, so a test can check both the content and which
// object came first. The pointers belong to the score, which has to outlive the collector.
struct CRecordingCollector : CSelectionCollector {
    void AddChunk(CScoreObject* chunk) override { chunks.push_back(chunk); }
    void AddWholeMeasure(CMeasure* measure) override { measures.push_back(measure); }
    std::vector<CScoreObject*> chunks;
    std::vector<CMeasure*> measures;
};

struct CScriptedDialogs : IEditorDialogs {
    bool RunPasteDialog(CPasteDialogValues& values) override
    {
        // The call is counted and the script run before the answer is given. A test can therefore
        // change the values and still cancel, as a user would who alters the dialog and then
        // dismisses it.
        ++runs;
        if (script)
            script(values);
        return answer;
    }
    int runs = 0;
    bool answer = true;
    std::function<void(CPasteDialogValues&)> script;
};

// A fragment of bars first..last of one staff of a source score.
struct CCopied {
    CCopied(int staves, int bars, int firstBar, int lastBar, int staff, std::vector<int32_t> instruments = {})
        : source(staves, bars, std::move(instruments))
    {
        // Selecting and copying happen in the constructor, where a failed assertion could not end
        // the test. The result is kept in `copied` for the test to check.
        SelectBars(source, firstBar, lastBar, staff);
        paster.SetShowDialog(false);
        copied = paster.CopyPart(*source.part, true, true);
    }
    // Declared before the paster, so the source is destroyed after it.
    CScoreFixture source;
    CScorePaster paster;
    bool copied = false;
};

// With MELVORA_CLIPBOARD_SEEDS naming a folder, the fragment's records are
// written there: seeds for the clipboard reader's fuzzer.
void WriteSeed(const CScorePaster& paster, const char* name)
{
    const char* seeds = std::getenv("MELVORA_CLIPBOARD_SEEDS");
    // Without the variable or without a fragment nothing is written, so ordinary test runs leave
    // no files behind.
    if (!seeds || !paster.GetFragmentPart())
        return;
    CEnfWriteStream fragment;
    // This is the same record stream that BuildFragmentFromRecords reads.
    paster.GetFragmentPart()->Write(fragment, 0);
    if (FILE* file = std::fopen((std::string(seeds) + "/fragment-" + name + ".bin").c_str(), "wb")) {
        std::fwrite(fragment.Bytes().data(), 1, fragment.Bytes().size(), file);
        std::fclose(file);
    }
}

} // namespace

// ------------------------------------------------------------ copying

TEST(ScoreClipboardCopy, BarsThreeAndFourOfOneStaffGiveTwoBarsOfOneStaff)
{
    // Bars count from 0, so 2 to 3 are the third and fourth of six, taken from the middle one of
    // three staves.
    CCopied copy(3, 6, 2, 3, 1);
    ASSERT_TRUE(copy.copied);
    const CSystemManager& fragment = copy.paster.GetFragmentPart()->GetSystemManager();
    EXPECT_EQ(fragment.GetSystemCount(), 2);
    EXPECT_EQ(fragment.GetStaffCount(), 1);
    EXPECT_TRUE(CheckGridInvariants(fragment));
    for (int bar = 0; bar < 2; ++bar)
        EXPECT_EQ(fragment.GetSystem(bar)->GetMeasure(0)->CountVerticalEvents(), 2);
    // The key of bar 1 runs into the first copied bar: the fragment has it.
    const CMeasure* first = fragment.GetSystem(0)->GetMeasure(0);
    // The signature itself stands in a bar that is not copied. The fragment needs one of its own,
    // or its notes would lose their two sharps.
    ASSERT_NE(first->GetKeySignature(), nullptr);
    EXPECT_EQ(first->GetKeySignature()->GetCount(), 2);
    EXPECT_EQ(first->GetKeySignature()->GetKind(), kSharpKind);
}

// A band over whole bars takes their time and key signatures; the later bars
// that run on with them are not copied for that.
TEST(ScoreClipboardCopy, TheBarsAfterTheCopyAreNotTakenForTheSignaturesTheyInherit)
{
    for (const bool key : {false, true}) {
        CScoreFixture source(1, 4);
        CSystemManager& grid = source.part->GetSystemManager();
        // From here bars 2 and 3 hold pointers to the signatures in the first bar. A selected
        // signature is therefore reachable from bars nobody selected, which is the situation under
        // test.
        grid.RechainSignatures(); // later bars point at the first bar's signatures, as after loading
        ASSERT_TRUE(grid.GetSystem(0)->OwnsTimeSignature());
        ASSERT_FALSE(grid.GetSystem(2)->OwnsTimeSignature());
        ASSERT_TRUE(source.Measure(0, 0)->OwnsKeySignature());
        // The pointers are equal, not just the key values, so marking the first bar's signature
        // also marks what bar 2 sees.
        ASSERT_EQ(source.Measure(2, 0)->GetKeySignature(), source.Measure(0, 0)->GetKeySignature());
        SelectBars(source, 0, 1, 0);
        // One round selects the key signature, the other the time signature. They hang on
        // different objects, the measure and the system, so both ways of reaching a later bar are
        // covered.
        if (key)
            source.Measure(0, 0)->GetKeySignature()->Select();
        else
            TimeSignatureObject(grid.GetSystem(0)->GetTimeSignature())->Select();
        CScorePaster paster;
        paster.SetShowDialog(false);
        ASSERT_TRUE(paster.CopyPart(*source.part, true, true)) << key;
        // The source is checked as well as the fragment, since a wrong mark on a later bar would
        // make the copy take it along.
        EXPECT_FALSE(grid.GetSystem(2)->IsMarked()) << key;
        EXPECT_EQ(paster.GetFragmentPart()->GetSystemManager().GetSystemCount(), 2) << key;
    }
}

TEST(ScoreClipboardCopy, FragmentIdsAreConsecutive)
{
    CCopied copy(2, 4, 1, 2, 0);
    ASSERT_TRUE(copy.copied);
    ScoreObjectList objects;
    copy.paster.GetFragmentPart()->CollectObjects(objects);
    std::set<int32_t> ids;
    for (CScoreObject* object : objects)
        ids.insert(object->GetId());
    // If two objects shared an id the set would be smaller than the list. This has to hold before
    // the next check means anything.
    ASSERT_EQ(ids.size(), objects.size());
    // Ids without gaps span exactly their number: 5, 6, 7 gives 7 - 5 + 1 = 3, while 5, 6, 8 would
    // give 4 for three objects.
    EXPECT_EQ(*ids.rbegin() - *ids.begin() + 1, static_cast<int32_t>(ids.size()));
}

TEST(ScoreClipboardCopy, OnlySelectedSymbolsAndAlwaysClefs)
{
    CScoreFixture source(1, 3);
    CEditTransaction direct(&source.doc, nullptr, source.doc.GetIdCounter());
    // Bar 2: a mid-bar clef, a text; only the first column's stem is selected.
    CClefChunk* clef = InsertClefUndoable(&direct, source.Measure(1, 0), 12000, direct.NewObjectId());
    clef->ChangeKindUndoable(&direct, kClefBass);
    InsertTextUndoable(&direct, source.Measure(1, 0), 8000);
    std::vector<CVerticalEventChunk*> columns = source.Measure(1, 0)->GetVerticalEvents();
    ASSERT_EQ(columns.size(), 2u);
    columns[0]->GetVoiceChunk(0)->Select();
    // The heads are selected along with the stem, so the first column is wholly selected and the
    // second not at all.
    for (const auto& head : static_cast<CStemChunk*>(columns[0]->GetVoiceChunk(0))->GetHeads())
        head->Select();

    CScorePaster paster;
    ASSERT_TRUE(paster.CopyPart(*source.part, true, true));
    const CSystemManager& fragment = paster.GetFragmentPart()->GetSystemManager();
    ASSERT_EQ(fragment.GetSystemCount(), 1);
    const CMeasure* bar = fragment.GetSystem(0)->GetMeasure(0);
    EXPECT_EQ(bar->CountVerticalEvents(), 1);
    // The column keeps its place within the bar. Moving the material to a target position is left
    // to the paste.
    EXPECT_EQ(bar->GetVerticalEvents()[0]->GetXPosition(), 4000);
    EXPECT_EQ(bar->FindFirstChunk(CTextChunk::kTag), nullptr);
    ASSERT_NE(bar->FindFirstChunk(CClefChunk::kTag), nullptr);
    EXPECT_EQ(static_cast<CClefChunk*>(bar->FindFirstChunk(CClefChunk::kTag))->GetKind(), kClefBass);
}

TEST(ScoreClipboardCopy, TieWithUnselectedSecondNoteStaysBehind)
{
    CScoreFixture source(1, 2);
    CEditTransaction direct(&source.doc, nullptr, source.doc.GetIdCounter());
    // Answers the first head of the first voice in a column, which in this fixture is the column's
    // one note.
    const auto head = [&](int bar, int column) {
        auto* stem = static_cast<CStemChunk*>(source.Measure(bar, 0)->GetVerticalEvents()[column]->GetVoiceChunk(0));
        return stem->GetHeads()[0].get();
    };
    // Same pitch: bar 1's second note tied to bar 2's first.
    CNoteChunk* from = head(0, 1);
    CNoteChunk* to = head(1, 0);
    // The fixture writes G4 at the end of a bar and E4 at the start of the next, so the second
    // note is put on the first one's pitch before the tie is made.
    to->ChangePitchUndoable(&direct, from->GetPitchWord(), true);
    ASSERT_NE(from->CreateTieUndoable(&direct, to, false, true), nullptr);
    source.Measure(0, 0)->SelectMeasure();

    CScorePaster paster;
    ASSERT_TRUE(paster.CopyPart(*source.part, true, true));
    const CSystemManager& fragment = paster.GetFragmentPart()->GetSystemManager();
    ASSERT_EQ(fragment.GetSystemCount(), 1);
    // Ties live in the staff's list of long chunk data, not in a bar. An empty list shows that no
    // half of the tie was left in the fragment.
    EXPECT_TRUE(fragment.GetStaff(0)->GetLongChunkData().empty());

    // Both notes selected: the tie goes along.
    source.Measure(1, 0)->SelectMeasure();
    ASSERT_TRUE(paster.CopyPart(*source.part, true, true));
    EXPECT_EQ(paster.GetFragmentPart()->GetSystemManager().GetStaff(0)->GetLongChunkData().size(), 1u);
    WriteSeed(paster, "tie");
}

// The conversion's copy writes and reads only the marked bars; what it makes
// equals the copy of the whole part trimmed to them: keys and metres running
// in from left-out bars, ties and beams across their edges, gaps between them.
TEST(ScoreClipboardCopy, ConversionCopyOfMarkedBarsEqualsTheWholePartTrimmed)
{
    // Two copies number their objects differently even when the content is the same. Renumbering
    // each from 0 in collection order takes that difference away, so what remains in the bytes is
    // content and structure. The fragment's ids really are changed by this.
    const auto fragmentBytes = [](const CScorePaster& paster) {
        ScoreObjectList objects;
        paster.GetFragmentPart()->CollectObjects(objects);
        int32_t counter = 0;
        AssignSequentialIds(counter, objects);
        CEnfWriteStream stream;
        paster.GetFragmentPart()->Write(stream, 0);
        return stream.Bytes();
    };
    struct Case {
        std::vector<int> bars;
    };
    // The sets are chosen against the score built below. Bar 3 alone cuts the tie that comes in
    // from bar 2, while 2, 3, 6 keeps that tie whole but cuts the one over 6|7. The set 1, 4, 5, 9
    // has gaps, a beam and a change of key, and bar 9 alone gets both its key and its metre from
    // bars left out.
    for (const Case& c : {Case{{3}}, Case{{0, 1}}, Case{{2, 3, 6}}, Case{{1, 4, 5, 9}}, Case{{9}}}) {
        CScoreFixture source(1, 10);
        CEditTransaction direct(&source.doc, nullptr, source.doc.GetIdCounter());
        const auto stem = [&](int bar, int column) {
            return static_cast<CStemChunk*>(source.Measure(bar, 0)->GetVerticalEvents()[column]->GetVoiceChunk(0));
        };
        // 3/4 from bar 3 and another key from bar 5; ties over the bar lines 2|3 and 6|7;
        // a beam in bar 4.
        source.System(3)->SetTimeSignatureUndoable(&direct, 3, 4);
        InsertKeySignatureUndoable(&direct, direct.NewObjectId(), source.Measure(5, 0))
            ->ChangeUndoable(&direct, 3, kSharpKind, true);
        for (int bar : {2, 6}) {
            CNoteChunk* from = stem(bar, 1)->GetHeads()[0].get();
            CNoteChunk* to = stem(bar + 1, 0)->GetHeads()[0].get();
            // The notes on the two sides of the bar line differ in this fixture, so the later one
            // takes the earlier one's pitch before they are tied.
            to->ChangePitchUndoable(&direct, from->GetPitchWord(), true);
            ASSERT_NE(from->CreateTieUndoable(&direct, to, false, true), nullptr);
        }
        source.Measure(4, 0)->BeamChunks(&direct, {stem(4, 0), stem(4, 1)});
        // The new metre and key were put into bars in the middle. Bars after them still point at
        // the old signatures until the links are renewed.
        source.Manager().RechainSignatures();
        for (int bar : c.bars)
            source.Measure(bar, 0)->SelectMeasure();

        CScorePaster whole;
        whole.SetShowDialog(false);
        // This copy has to come first: CopyPartForConversion below goes by the marks it leaves on
        // the part.
        ASSERT_TRUE(whole.CopyPart(*source.part, true, false));
        // The copy left the selection's marks on the part: the conversion copies by them.
        CScorePaster window;
        ASSERT_TRUE(window.CopyPartForConversion(*source.part, true, 0));
        const CSystemManager& fragment = window.GetFragmentPart()->GetSystemManager();
        // Gaps close up: bars 1, 4, 5 and 9 become four systems in a row.
        EXPECT_EQ(fragment.GetSystemCount(), static_cast<int>(c.bars.size()));
        EXPECT_TRUE(CheckGridInvariants(fragment));
        EXPECT_EQ(fragmentBytes(window), fragmentBytes(whole)) << c.bars.front() << " .. " << c.bars.back();
    }
}

TEST(ScoreClipboardCopy, EmptySelectionClearsAndCopyReplacesAndPasteKeeps)
{
    CScoreFixture source(1, 4);
    CScorePaster paster;
    paster.SetShowDialog(false);
    SelectBars(source, 0, 0, 0);
    ASSERT_TRUE(paster.CopyPart(*source.part, true, true));
    EXPECT_EQ(paster.GetFragmentPart()->GetSystemManager().GetSystemCount(), 1);

    SelectBars(source, 1, 2, 0);
    ASSERT_TRUE(paster.CopyPart(*source.part, true, true));
    // Bar 0 was still selected, so the new copy has three bars. They replace the one-bar fragment
    // and are not added to it.
    EXPECT_EQ(paster.GetFragmentPart()->GetSystemManager().GetSystemCount(), 3);

    CScoreFixture target(1, 2);
    // Barline 2 is the end of a two-bar score, so three bars are appended and the next end is
    // barline 5. The second paste brings the count to 8, which shows that pasting does not use up
    // the fragment.
    paster.PasteAtBarline(target.Manager(), 2, &target.Transaction(), false);
    paster.PasteAtBarline(target.Manager(), 5, &target.Transaction(), false);
    EXPECT_EQ(target.Manager().GetSystemCount(), 8);
    ASSERT_TRUE(paster.HasFragment());

    source.part->GetSystemManager().DeselectAll();
    for (int bar = 0; bar < 4; ++bar)
        source.Measure(bar, 0)->DeselectMeasure();
    // A copy with nothing selected fails and also drops the old fragment, so a later paste can't
    // bring back material from an earlier copy.
    EXPECT_FALSE(paster.CopyPart(*source.part, true, true));
    EXPECT_FALSE(paster.HasFragment());
    const auto before = target.Save();
    paster.PasteAtBarline(target.Manager(), 0, &target.Transaction(), false);
    EXPECT_TRUE(target.Restored(before));
    // The two steps are those of the earlier pastes. Pasting without a fragment adds no empty step
    // to the history.
    EXPECT_EQ(target.History().Size(), 2u);
}

TEST(ScoreClipboardCopy, DamagedRecordsGiveAMessageAndNoFragment)
{
    CScoreFixture source(1, 2);
    CEnfWriteStream stream;
    source.part->Write(stream, 0);
    std::vector<uint8_t> records = stream.Bytes();
    CScorePaster paster;
    ScoreObjectList objects;
    // The untouched records have to read first. That shows the refusals below come from the cut,
    // and it leaves a fragment that each refusal must then clear away.
    ASSERT_TRUE(paster.BuildFragmentFromRecords(records, source.doc.GetScore(), objects));
    // The cuts are an empty stream, a few bytes, half the records, and everything but the last
    // byte. The last one tests that a nearly complete stream is refused too, and not taken as far
    // as it goes.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{3}, records.size() / 2, records.size() - 1}) {
        std::vector<uint8_t> damaged(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(paster.BuildFragmentFromRecords(damaged, source.doc.GetScore(), objects)) << cut;
        EXPECT_FALSE(paster.HasFragment());
        EXPECT_EQ(paster.GetLastError(), LoadResString(kFragmentUnreadableMessage));
    }
}

// Fragments the fuzzer found: a note no stem holds (once leaked), measures
// whose lists name bars that go (once read freed memory while the refused
// fragment was torn down), and a beam whose pasted stem a later column's
// paste deleted again (the beam once asked the map for the freed stem).
// Each reads cleanly or is refused, and each paste undoes.
TEST(ScoreClipboardCopy, DamagedFragmentsFromTheFuzzerAreHandled)
{
    // The test does not fix which of these files are readable. It asks that a readable one gives a
    // sound grid and an undoable paste, and that a refused one leaves a message and no fragment.
    for (const char* name : {"damaged-measure-lists.bin", "unheld-note.bin", "merged-away-stem.bin"}) {
        const std::string path = TestSourceDir() + "/tests/fixtures/clipboard/" + name;
        FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr) << path;
        std::vector<uint8_t> records;
        for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
            records.push_back(static_cast<uint8_t>(c));
        std::fclose(file);
        CScorePaster paster;
        paster.SetShowDialog(false);
        ScoreObjectList objects;
        if (paster.BuildFragmentFromRecords(records, nullptr, objects)) {
            EXPECT_TRUE(CheckGridInvariants(paster.GetFragmentPart()->GetSystemManager()));
            CScoreFixture target(2, 2);
            const auto before = target.Save();
            // Barline 1 lies between the target's two bars, so the damaged material meets existing
            // columns and has to merge with them.
            paster.PasteAtBarline(target.Manager(), 1, &target.Transaction(), false);
            EXPECT_TRUE(target.GridHolds());
            ASSERT_EQ(target.History().Undo(), 1);
            EXPECT_TRUE(target.Restored(before)) << name;
            // Redo has to work on this material too, since it brings back objects that the paste
            // made and the undo took out.
            ASSERT_EQ(target.History().Redo(), 1);
            EXPECT_TRUE(target.GridHolds());
            ASSERT_EQ(target.History().Undo(), 1);
            EXPECT_TRUE(target.Restored(before)) << name;
        } else {
            EXPECT_FALSE(paster.HasFragment());
            EXPECT_FALSE(paster.GetLastError().empty());
        }
        // The fragment is torn down here, inside the test body, because taking damaged objects
        // apart is one of the things being tested.
        paster.ClearFragment();
    }
}

// ------------------------------------------------------------ paste at a barline

TEST(ScoreClipboardBarline, MergeAtTheLastBarlineAppendsThreeBars)
{
    // Three bars go to barline 4, the end of a four-bar target. There is nothing to merge with
    // there, so 4 + 3 = 7 bars result.
    CCopied copy(1, 6, 1, 3, 0);
    CScoreFixture target(1, 4);
    const auto before = target.Save();
    copy.paster.PasteAtBarline(target.Manager(), 4, &target.Transaction(), false);
    ASSERT_EQ(target.Manager().GetSystemCount(), 7);
    for (int bar = 4; bar < 7; ++bar)
        EXPECT_EQ(target.Columns(bar, 0), 2) << bar;
    EXPECT_EQ(target.History().Size(), 1u);
    target.ExpectUndoRedo(before);
}

TEST(ScoreClipboardBarline, InsertBeforeBarFivePutsBarFiveAfterThePastedBars)
{
    CCopied copy(1, 6, 0, 2, 0);
    CScoreFixture target(1, 6);
    CEditTransaction direct(&target.doc, nullptr, target.doc.GetIdCounter());
    // Mark bar 5 with a third column.
    CScoreFixture::AddNote(&direct, target.Measure(4, 0), 28000, 4);
    const int32_t barFive = target.System(4)->GetId();
    const auto before = target.Save();
    // The choice is set in the paster's context, because PasteAtBarline has no argument for it. It
    // stays there for later pastes.
    copy.paster.GetContext().insertNewBars = true;
    copy.paster.PasteAtBarline(target.Manager(), 4, &target.Transaction(), false);
    ASSERT_EQ(target.Manager().GetSystemCount(), 9);
    // Three new bars push index 4 to 7. The id shows that it is the same bar moved on, and not a
    // copy of it.
    EXPECT_EQ(target.System(7)->GetId(), barFive);
    EXPECT_EQ(target.Columns(7, 0), 3);
    for (int bar = 4; bar < 7; ++bar)
        EXPECT_EQ(target.Columns(bar, 0), 2);
    target.ExpectUndoRedo(before);
}

TEST(ScoreClipboardBarline, StavesOfOneInstrumentMatchByInstrument)
{
    struct Case {
        int targetStaves;
        int expectedStaves;
    };
    // With one matching staff in the target a second has to be added; with two, both are used and
    // none is added.
    for (const Case& c : {Case{1, 2}, Case{2, 2}}) {
        // Two staves of instrument 3, both selected in bar 1.
        CScoreFixture source(2, 2, {3, 3});
        SelectBars(source, 0, 0, 0);
        SelectBars(source, 0, 0, 1);
        CScorePaster paster;
        paster.SetShowDialog(false);
        ASSERT_TRUE(paster.CopyPart(*source.part, true, true));
        // The target's staves all have instrument 3, so the fragment's first staff finds a partner
        // in either case.
        CScoreFixture target(c.targetStaves, 2, std::vector<int32_t>(static_cast<std::size_t>(c.targetStaves), 3));
        const auto before = target.Save();
        paster.PasteAtBarline(target.Manager(), 2, &target.Transaction(), false);
        EXPECT_EQ(target.Manager().GetStaffCount(), c.expectedStaves) << c.targetStaves;
        EXPECT_EQ(target.Staff(c.expectedStaves - 1)->GetTemplateNumber(), 3);
        // The paste at barline 2 makes the bar with index 2. Looking at the last staff shows that
        // the fragment's second staff did not end up in the first.
        EXPECT_EQ(target.Columns(2, c.expectedStaves - 1), 2);
        target.ExpectUndoRedo(before);
    }
}

TEST(ScoreClipboardBarline, ReplaceEmptiesTheTargetBarsFirst)
{
    CScoreFixture source(1, 2);
    CEditTransaction sourceEdit(&source.doc, nullptr, source.doc.GetIdCounter());
    // One column is left, at x 4000. The target has columns at 4000 and 20000, so the count after
    // the paste tells merging from replacing.
    source.Measure(0, 0)->GetVerticalEvents()[1]->DeleteUndoable(&sourceEdit, 0);
    SelectBars(source, 0, 0, 0);
    CScorePaster paster;
    paster.SetShowDialog(false);
    ASSERT_TRUE(paster.CopyPart(*source.part, true, true));

    for (const bool replace : {false, true}) {
        CScoreFixture target(1, 3);
        const auto before = target.Save();
        paster.PasteAtBarline(target.Manager(), 1, &target.Transaction(), replace);
        // The fragment's bar goes into the existing bar 1 in both modes. Replace empties that bar
        // but does not remove it, so the number of bars stays at 3.
        EXPECT_EQ(target.Manager().GetSystemCount(), 3);
        // Merge keeps the bar's second column; replace keeps only the pasted one.
        EXPECT_EQ(target.Columns(1, 0), replace ? 1 : 2) << replace;
        target.ExpectUndoRedo(before);
    }
    // Forcing replace stays the choice.
    EXPECT_TRUE(paster.GetContext().replace);
}

TEST(ScoreClipboardBarline, ReplacingTheFirstBarKeepsTheStavesClef)
{
    // Replace clears whole bars, but not the clef the staff's later bars are read in.
    CCopied copy(1, 2, 0, 0, 0);
    CScoreFixture target(1, 3);
    CEditTransaction direct(&target.doc, nullptr, target.doc.GetIdCounter());
    // The fragment brings a treble clef. With a bass clef in the target the check below can tell
    // which of the two is left.
    static_cast<CClefChunk*>(target.Measure(0, 0)->FindFirstChunk(CClefChunk::kTag))->ChangeKindUndoable(&direct, kClefBass);
    target.Manager().RechainSignatures();
    const auto before = target.Save();
    copy.paster.PasteAtBarline(target.Manager(), 0, &target.Transaction(), true);
    const auto* clef = static_cast<CClefChunk*>(target.Measure(0, 0)->FindFirstChunk(CClefChunk::kTag));
    ASSERT_NE(clef, nullptr);
    EXPECT_EQ(clef->GetKind(), kClefBass);
    // A later bar still starts in this very object. Had the clef been deleted and made anew
    // without renewing the links, bar 2 would point elsewhere.
    EXPECT_EQ(target.Measure(2, 0)->GetStartClef(), clef);
    EXPECT_EQ(target.Columns(0, 0), 2);
    target.ExpectUndoRedo(before);
}

TEST(ScoreClipboardBarline, HiddenFragmentMeasuresAreLeftOut)
{
    CCopied copy(2, 2, 0, 0, 0);
    // The first copy took staff 0 alone. Selecting the second staff as well and copying again
    // gives a fragment of two staves.
    SelectBars(copy.source, 0, 0, 1);
    ASSERT_TRUE(copy.paster.CopyPart(*copy.source.part, true, false));
    CSystemManager& fragment = copy.paster.GetFragmentPart()->GetSystemManager();
    ASSERT_EQ(fragment.GetStaffCount(), 2);
    fragment.GetSystem(0)->GetMeasure(1)->SetShown(false);
    CScoreFixture target(2, 1);
    CEditTransaction clear(&target.doc, nullptr, target.doc.GetIdCounter());
    // The target's second staff is emptied so that a column found there could only have come from
    // the hidden measure.
    target.Measure(0, 1)->DeleteVerticalEventsUndoable(&clear);
    copy.paster.PasteAtBarline(target.Manager(), 0, &target.Transaction(), true);
    EXPECT_EQ(target.Columns(0, 0), 2);
    EXPECT_EQ(target.Columns(0, 1), 0);
    // Leaving the measure out also means that its hidden state is not carried over to the target's
    // bar.
    EXPECT_TRUE(target.Measure(0, 1)->IsShown());
}

TEST(ScoreClipboardBarline, DialogShowsOnlyWithShowDialogAndPreference80)
{
    CCopied copy(1, 2, 0, 0, 0);
    CScriptedDialogs dialogs;
    copy.paster.SetDialogs(&dialogs);
    CScoreFixture target(1, 2);
    IPropertiesOwner settings;
    settings.BeginPrefSet(false);
    settings.DefineBool(80, false, true);
    target.doc.SetApplicationSettings(&settings);

    struct Case {
        bool show;
        bool preference;
        int runs;
    };
    // The dialog needs both the paster's own switch and preference 80; either one being off is
    // enough to keep it away.
    for (const Case& c : {Case{false, true, 0}, Case{true, false, 0}, Case{true, true, 1}}) {
        dialogs.runs = 0;
        copy.paster.SetShowDialog(c.show);
        settings.SetPrefBool(80, c.preference);
        copy.paster.PasteAtBarline(target.Manager(), 0, &target.Transaction(), false);
        EXPECT_EQ(dialogs.runs, c.runs) << c.show << c.preference;
    }

    // Cancel: no change, no undo step; the choices made stay.
    copy.paster.SetShowDialog(true);
    dialogs.answer = false;
    // The script changes a choice and the answer is then false, which is the case of a user who
    // sets an option and cancels.
    dialogs.script = [](CPasteDialogValues& values) { values.insertNewBars = true; };
    const auto before = target.Save();
    const std::size_t steps = target.History().Size();
    copy.paster.PasteAtBarline(target.Manager(), 0, &target.Transaction(), false);
    EXPECT_TRUE(target.Restored(before));
    EXPECT_EQ(target.History().Size(), steps);
    // Cancelling must not leave the transaction open, or the next edit would fall into a step that
    // was never meant to exist.
    EXPECT_FALSE(target.Transaction().IsOpen());
    EXPECT_TRUE(copy.paster.GetContext().insertNewBars);
}

// ------------------------------------------------------------ instruments and styles

TEST(ScoreClipboardBarline, FragmentInstrumentJoinsOnlyWhenAPastedStaffUsesIt)
{
    CScoreFixture source(1, 2);
    // The table is copied, extended and set back, since the score hands out a table that can't be
    // changed in place.
    CInstrumentTable table = source.doc.GetScore()->GetInstrumentTable();
    const int added = table.AddDefaultEntry();
    ASSERT_GE(added, 0);
    table.SetInstrumentTableEntryName(added, "Clipboard horn");
    source.doc.GetScore()->SetInstrumentTable(table);

    // In the first round the staff plays instrument 0 and the added entry is just carried along.
    // In the second round the staff uses it, and then the target has to get it.
    for (const bool used : {false, true}) {
        CEditTransaction direct(&source.doc, nullptr, source.doc.GetIdCounter());
        source.Staff(0)->ApplyTemplateUndoable(&direct, used ? added : 0);
        SelectBars(source, 0, 0, 0);
        CScorePaster paster;
        paster.SetShowDialog(false);
        ASSERT_TRUE(paster.CopyPart(*source.part, true, true));
        CScoreFixture target(1, 1);
        const auto before = target.Save();
        const int count = target.doc.GetScore()->GetInstrumentTable().GetCount();
        paster.PasteAtBarline(target.Manager(), 1, &target.Transaction(), false);
        const CInstrumentTable& after = target.doc.GetScore()->GetInstrumentTable();
        EXPECT_EQ(after.GetCount(), count + (used ? 1 : 0)) << used;
        if (used) {
            // A new entry goes to the end of the table, so its index is the old count.
            EXPECT_EQ(after.GetInstrumentTableEntryName(count), "Clipboard horn");
            // No staff of the target plays the new instrument, so the fragment's staff is added as
            // a second one.
            EXPECT_EQ(target.Manager().GetStaffCount(), 2);
            // The number was translated: the staff carries the entry's index in the target's
            // table, whatever it was in the source.
            EXPECT_EQ(target.Staff(1)->GetTemplateNumber(), count);
        }
        target.ExpectUndoRedo(before);
    }
}

TEST(ScoreClipboardBarline, InstrumentIndexesOutsideTheTablesCountAsInstrumentZero)
{
    struct Case {
        int32_t index;
        int slot;
    };
    // Indexes from 0 to 255 stand for themselves. Anything below or above, up to the greatest
    // 32-bit value, falls back to slot 0, so the map is never read outside its bounds.
    for (const Case& c : {Case{-1, 0}, Case{0, 0}, Case{255, 255}, Case{256, 0}, Case{INT32_MAX, 0}})
        EXPECT_EQ(CPasteContext::Slot(c.index), c.slot) << c.index;

    // A full target table cannot take the fragment's instrument (the merge answers -1).
    CScoreFixture source(1, 2);
    CInstrumentTable table = source.doc.GetScore()->GetInstrumentTable();
    const int horn = table.AddDefaultEntry();
    table.SetInstrumentTableEntryName(horn, "Clipboard horn");
    source.doc.GetScore()->SetInstrumentTable(table);
    CEditTransaction direct(&source.doc, nullptr, source.doc.GetIdCounter());
    source.Staff(0)->ApplyTemplateUndoable(&direct, horn);
    SelectBars(source, 0, 0, 0);
    CScorePaster paster;
    paster.SetShowDialog(false);
    ASSERT_TRUE(paster.CopyPart(*source.part, true, true));

    CScoreFixture target(1, 1);
    CInstrumentTable full = target.doc.GetScore()->GetInstrumentTable();
    // Adds entries until the table refuses with a negative answer.
    while (full.AddDefaultEntry() >= 0) {
    }
    ASSERT_EQ(full.GetCount(), CInstrumentTable::kMaxEntries);
    target.doc.GetScore()->SetInstrumentTable(full);
    const auto before = target.Save();
    paster.PasteAtBarline(target.Manager(), 1, &target.Transaction(), false);
    // The map may not hold the -1 of the failed merge, as it is later used as an instrument
    // number. The horn is sent to instrument 0 instead.
    EXPECT_EQ(paster.GetContext().instrumentMap[static_cast<std::size_t>(horn)], 0);
    // Mapped to 0, the pasted staff matches the staff the target already has, so the music goes
    // into it and no staff is added.
    EXPECT_EQ(target.Manager().GetStaffCount(), 1);
    EXPECT_EQ(target.Columns(1, 0), 2);
    EXPECT_EQ(target.doc.GetScore()->GetInstrumentTable().GetCount(), CInstrumentTable::kMaxEntries);
    target.ExpectUndoRedo(before);
}

TEST(ScoreClipboardBarline, StylesNoPastedSymbolUsesLeaveTheTargetsStyles)
{
    CScoreFixture source(1, 2);
    CETextStyleMgr styles = source.doc.GetScore()->GetTextStyles();
    // The unused style is added before the used one. The used style therefore has a different
    // index in the source than it gets in the target, and a paste that kept the old number would
    // show. The two font heights tell them apart.
    tagETextStyle unused = styles.GetAt(0);
    unused.font.lfHeight = -91;
    styles.AddStyle(unused);
    tagETextStyle used = styles.GetAt(0);
    used.font.lfHeight = -77;
    const int usedIndex = styles.AddStyle(used);
    source.doc.GetScore()->SetTextStyles(styles);

    for (const bool withText : {false, true}) {
        CEditTransaction direct(&source.doc, nullptr, source.doc.GetIdCounter());
        // The source is shared by both rounds, so the text goes in during the second round and the
        // first one runs without it.
        if (withText) {
            CTextChunk* text = InsertTextUndoable(&direct, source.Measure(0, 0), 9000);
            text->SetStyleUndoable(&direct, usedIndex);
        }
        SelectBars(source, 0, 0, 0);
        CScorePaster paster;
        paster.SetShowDialog(false);
        ASSERT_TRUE(paster.CopyPart(*source.part, true, true));
        CScoreFixture target(1, 1);
        const auto before = target.Save();
        const int count = target.doc.GetScore()->GetTextStyles().GetSize();
        paster.PasteAtBarline(target.Manager(), 1, &target.Transaction(), false);
        const CETextStyleMgr& after = target.doc.GetScore()->GetTextStyles();
        // Even when the text brings its own style along, the unused one stays out: one entry more,
        // not two.
        ASSERT_EQ(after.GetSize(), count + (withText ? 1 : 0)) << withText;
        if (withText) {
            EXPECT_EQ(after.GetAt(count).font.lfHeight, -77);
            auto* pasted = static_cast<CTextChunk*>(target.Measure(1, 0)->FindFirstChunk(CTextChunk::kTag));
            ASSERT_NE(pasted, nullptr);
            // The pasted text must name the style by its place in the target's list, which is the
            // old size because new styles go to the end.
            EXPECT_EQ(pasted->GetContent().GetStyle(), count);
        }
        target.ExpectUndoRedo(before);
    }
}

// ------------------------------------------------------------ paste at a position

TEST(ScoreClipboardPosition, FragmentStartsAtTheTargetPosition)
{
    CCopied copy(1, 2, 0, 0, 0);
    CScoreFixture target(1, 3);
    CEditTransaction direct(&target.doc, nullptr, target.doc.GetIdCounter());
    target.Measure(1, 0)->DeleteVerticalEventsUndoable(&direct);
    const auto before = target.Save();
    CEditTransaction& t = target.Transaction();
    // PasteAtVerticalEvent runs inside a transaction opened here, while PasteAtBarline is handed a
    // closed one and opens and closes it itself. The step's extent is therefore up to this test.
    t.Begin(kPasteLabel);
    copy.paster.PasteAtVerticalEvent(target.Measure(1, 0), 10000, &t, false);
    t.End();
    std::vector<int32_t> xs;
    for (CVerticalEventChunk* column : target.Measure(1, 0)->GetVerticalEvents())
        xs.push_back(column->GetXPosition());
    // The first column moves from 4000 to 10000 and the rest shift by the same 6000, so 20000
    // becomes 26000.
    EXPECT_EQ(xs, (std::vector<int32_t>{10000, 26000}));
    target.ExpectUndoRedo(before);
}

// Inside bars a pasted head keeps the pitch it sounded with: F sharp by the
// source's key comes into a bar without sharps as F with its own sharp. At a
// barline the bar takes the written notes as they stand.
TEST(ScoreClipboardPosition, APasteInsideBarsKeepsTheSoundingPitch)
{
    CScoreFixture source(1, 1);
    CEditTransaction direct(&source.doc, nullptr, source.doc.GetIdCounter());
    source.Measure(0, 0)->DeleteVerticalEventsUndoable(&direct);
    // Step 1 is F4. It has no sign of its own, but the source's key of two sharps makes it sound
    // as F sharp.
    CScoreFixture::AddNote(&direct, source.Measure(0, 0), 4000, 1);
    SelectBars(source, 0, 0, 0);
    CScorePaster paster;
    paster.SetShowDialog(false);
    ASSERT_TRUE(paster.CopyPart(*source.part, true, true));

    for (const bool atBarline : {false, true}) {
        SCOPED_TRACE(atBarline);
        CScoreFixture target(1, 2);
        CEditTransaction clear(&target.doc, nullptr, target.doc.GetIdCounter());
        // Without sharps in the target the same written note would sound a semitone lower, which
        // makes the two ways of pasting differ.
        target.Measure(0, 0)->GetKeySignature()->ChangeUndoable(&clear, 0, kSharpKind, true);
        target.Measure(1, 0)->DeleteVerticalEventsUndoable(&clear);
        // Bar 1 is where the paste goes, and it gets its key from bar 0, so the link has to be
        // renewed before pasting.
        target.Manager().RechainSignatures();
        CEditTransaction& t = target.Transaction();
        if (atBarline) {
            paster.PasteAtBarline(target.Manager(), 1, &t, true);
        } else {
            t.Begin(kPasteLabel);
            paster.PasteAtVerticalEvent(target.Measure(1, 0), 4000, &t, false);
            t.End();
        }
        const std::vector<CVerticalEventChunk*> columns = target.Measure(1, 0)->GetVerticalEvents();
        ASSERT_EQ(columns.size(), 1u);
        auto* stem = static_cast<CStemChunk*>(columns[0]->GetVoiceChunk(0));
        ASSERT_EQ(stem->GetHeadCount(), 1);
        const CNoteChunk& head = *stem->GetHeads()[0];
        EXPECT_EQ(head.GetStep(), kLine + 1);
        // The head stands on the same line in both rounds. At the barline it is read by the
        // target's key as F, 65; inside the bar it gets a sharp and stays 66.
        EXPECT_EQ(head.GetMidiPitch(true), atBarline ? 65 : 66);
    }
}

TEST(ScoreClipboardPosition, EmptyFirstBarStartsInTheNextTargetBar)
{
    CScoreFixture source(1, 3);
    CEditTransaction direct(&source.doc, nullptr, source.doc.GetIdCounter());
    source.Measure(0, 0)->DeleteVerticalEventsUndoable(&direct);
    SelectBars(source, 0, 1, 0);
    CScorePaster paster;
    ASSERT_TRUE(paster.CopyPart(*source.part, false, true));
    CScoreFixture target(1, 4);
    CEditTransaction clear(&target.doc, nullptr, target.doc.GetIdCounter());
    // All the target's bars are emptied, so whatever columns are found later come from the paste.
    for (int bar = 0; bar < 4; ++bar)
        target.Measure(bar, 0)->DeleteVerticalEventsUndoable(&clear);
    CEditTransaction& t = target.Transaction();
    t.Begin(kPasteLabel);
    paster.PasteAtVerticalEvent(target.Measure(1, 0), 0, &t, false);
    t.End();
    EXPECT_EQ(target.Columns(1, 0), 0);
    // The fragment's empty first bar takes up target bar 1, and its second bar goes into bar 2.
    EXPECT_EQ(target.Columns(2, 0), 2);
    // The position given applies to the first column there is, not to the bar it stood in: the
    // source's 4000 becomes 0.
    EXPECT_EQ(target.Measure(2, 0)->GetVerticalEvents()[0]->GetXPosition(), 0);
}

TEST(ScoreClipboardPosition, MaterialPastTheBarContinuesInTheFollowingBars)
{
    CCopied copy(1, 2, 0, 0, 0);
    CScoreFixture target(1, 3);
    CEditTransaction clear(&target.doc, nullptr, target.doc.GetIdCounter());
    // The bars are emptied first so that a pasted column can't merge with one already there and
    // blur the counts.
    for (int bar = 0; bar < 3; ++bar)
        target.Measure(bar, 0)->DeleteVerticalEventsUndoable(&clear);
    const auto before = target.Save();
    CEditTransaction& t = target.Transaction();
    t.Begin(kPasteLabel);
    // 4000 -> 30000 stays; 20000 -> 46000 is 13232 of the next bar.
    copy.paster.PasteAtVerticalEvent(target.Measure(0, 0), 30000, &t, false);
    t.End();
    ASSERT_EQ(target.Columns(0, 0), 1);
    ASSERT_EQ(target.Columns(1, 0), 1);
    // A bar is 32768 units wide, so a column that runs past the end keeps its distance from it in
    // the next bar.
    EXPECT_EQ(target.Measure(1, 0)->GetVerticalEvents()[0]->GetXPosition(), 46000 - kMeasureWidthUnits);
    target.ExpectUndoRedo(before);
}

TEST(ScoreClipboardPosition, ReplaceInMidBarDeletesOnlyFromThePosition)
{
    CCopied copy(1, 2, 0, 0, 0);
    CScoreFixture target(1, 3);
    const auto before = target.Save();
    CEditTransaction& t = target.Transaction();
    t.Begin(kPasteLabel);
    // The fragment's 4000..20000 lands on 12000..28000: the target's 4000 stays, its 20000 goes.
    copy.paster.PasteAtVerticalEvent(target.Measure(1, 0), 12000, &t, true);
    t.End();
    std::vector<int32_t> xs;
    for (CVerticalEventChunk* column : target.Measure(1, 0)->GetVerticalEvents())
        xs.push_back(column->GetXPosition());
    // The old column at 4000 shows that replacing did not clear the whole bar, and the missing
    // 20000 that it did clear the stretch being pasted into.
    EXPECT_EQ(xs, (std::vector<int32_t>{4000, 12000, 28000}));
    target.ExpectUndoRedo(before);
}

TEST(ScoreClipboardPosition, ColumnsMergeWithinTheSymbolWidthUnlessBeamedOrGrace)
{
    enum Kind { kPlain, kBeamed, kGrace };
    for (const Kind kind : {kPlain, kBeamed, kGrace}) {
        CScoreFixture source(1, 1);
        CEditTransaction direct(&source.doc, nullptr, source.doc.GetIdCounter());
        std::vector<CVerticalEventChunk*> columns = source.Measure(0, 0)->GetVerticalEvents();
        // Beaming takes both columns; a grace note needs just the first, as that is the column
        // that comes close to one in the target.
        if (kind == kBeamed)
            source.Measure(0, 0)->BeamChunks(&direct, {columns[0]->GetVoiceChunk(0), columns[1]->GetVoiceChunk(0)});
        if (kind == kGrace)
            columns[0]->SetGraceUndoable(&direct, true);
        SelectBars(source, 0, 0, 0);
        CScorePaster paster;
        ASSERT_TRUE(paster.CopyPart(*source.part, true, true));

        CScoreFixture target(1, 1);
        // Half the symbol width is near enough for columns to merge, yet not the same x. The test
        // thus covers the tolerance and not an exact hit.
        const int32_t near = target.Measure(0, 0)->GetSymbolWidthFraction() / 2;
        ASSERT_GT(near, 0);
        CEditTransaction& t = target.Transaction();
        t.Begin(kPasteLabel);
        // The first pasted column lands `near` right of the target's 4000.
        target.Measure(0, 0)->GetVerticalEvents()[1]->DeleteUndoable(&t, 0);
        paster.PasteAtVerticalEvent(target.Measure(0, 0), 4000 + near, &t, false);
        t.End();
        // A plain column merges with the one at 4000, so one old and two pasted columns make 2. A
        // beamed or grace column stays separate, which makes 3.
        EXPECT_EQ(target.Columns(0, 0), kind == kPlain ? 2 : 3) << kind;
        EXPECT_TRUE(target.GridHolds());
    }
}

TEST(ScoreClipboardPosition, TablatureToNotationAndBackKeepsPitches)
{
    CScoreFixture notation(1, 1);
    std::vector<int> pitches;
    // The pitches are read from the source before any paste and serve as the measure for both
    // directions.
    for (CVerticalEventChunk* column : notation.Measure(0, 0)->GetVerticalEvents())
        pitches.push_back(static_cast<CStemChunk*>(column->GetVoiceChunk(0))->GetHeads()[0]->GetMidiPitch(false));
    SelectBars(notation, 0, 0, 0);
    CScorePaster paster;
    ASSERT_TRUE(paster.CopyPart(*notation.part, true, true));

    CScoreFixture tab(1, 1);
    CEditTransaction direct(&tab.doc, nullptr, tab.doc.GetIdCounter());
    // The bar is emptied before the staff is converted, so the tablature found later is what the
    // paste made out of notation.
    tab.Measure(0, 0)->DeleteVerticalEventsUndoable(&direct);
    ASSERT_TRUE(tab.Staff(0)->ConvertToTablatureUndoable(&direct, 6, nullptr, true, nullptr));
    ASSERT_TRUE(tab.Measure(0, 0)->IsTablature());
    // Staves match by instrument: the tablature staff plays the notation staff's.
    tab.Staff(0)->ApplyTemplateUndoable(&direct, notation.Staff(0)->GetTemplateNumber());
    // Giving the staff another instrument could have changed its kind, so this is checked once
    // more before the paste depends on it.
    ASSERT_TRUE(tab.Measure(0, 0)->IsTablature());
    paster.PasteAtBarline(tab.Manager(), 0, &tab.Transaction(), true);
    ASSERT_EQ(tab.Columns(0, 0), 2);
    std::vector<int> tabPitches;
    for (CVerticalEventChunk* column : tab.Measure(0, 0)->GetVerticalEvents()) {
        // The cast gives null if the paste left an ordinary stem in the tablature staff, and the
        // next check then stops the test.
        auto* stem = dynamic_cast<CTabulatureStemChunk*>(column->GetVoiceChunk(0));
        ASSERT_NE(stem, nullptr);
        std::vector<int> collected;
        stem->CollectMidiPitches(collected);
        ASSERT_EQ(collected.size(), 1u);
        tabPitches.push_back(collected[0]);
    }
    EXPECT_EQ(tabPitches, pitches);

    // And back.
    SelectBars(tab, 0, 0, 0);
    ASSERT_TRUE(paster.CopyPart(*tab.part, true, true));
    WriteSeed(paster, "tablature");
    CScoreFixture back(1, 1);
    CEditTransaction clear(&back.doc, nullptr, back.doc.GetIdCounter());
    back.Measure(0, 0)->DeleteVerticalEventsUndoable(&clear);
    paster.PasteAtBarline(back.Manager(), 0, &back.Transaction(), true);
    std::vector<int> backPitches;
    for (CVerticalEventChunk* column : back.Measure(0, 0)->GetVerticalEvents())
        backPitches.push_back(static_cast<CStemChunk*>(column->GetVoiceChunk(0))->GetHeads()[0]->GetMidiPitch(false));
    // After two conversions the pitches are compared with the very first list, so an error in
    // either direction shows.
    EXPECT_EQ(backPitches, pitches);
}

// ------------------------------------------------------------ associations

TEST(ScoreClipboardAssociations, FindAtPositionAnswersTheGreatestPositionNotAbove)
{
    CPasteAssociationsMap map;
    CGridFixture grid(1, 3);
    // Id 7 has two entries, at 0 and 20000, which split the positions into ranges: 19999 still
    // belongs to the first and 20000 begins the second.
    map.AddPositionAssociation(7, 0, grid.Measure(0, 0));
    map.AddPositionAssociation(7, 20000, grid.Measure(1, 0));
    map.AddPositionAssociation(7, 20000, grid.Measure(2, 0)); // an existing position keeps its measure
    map.AddPositionAssociation(9, 100, grid.Measure(2, 0));
    EXPECT_EQ(map.FindAtPosition(7, 0), grid.Measure(0, 0));
    EXPECT_EQ(map.FindAtPosition(7, 19999), grid.Measure(0, 0));
    EXPECT_EQ(map.FindAtPosition(7, 20000), grid.Measure(1, 0));
    EXPECT_EQ(map.FindAtPosition(7, 20001), grid.Measure(1, 0));
    // Id 9 starts at 100. A position before an id's first entry has no measure, and the entries of
    // other ids are not used in its place.
    EXPECT_EQ(map.FindAtPosition(9, 99), nullptr);
    EXPECT_EQ(map.FindAtPosition(9, 100), grid.Measure(2, 0));
    EXPECT_EQ(map.FindAtPosition(8, 0), nullptr);

    // The first association of an id stays; measures are never associated.
    map.Associate(5, grid.Staff(0));
    map.Associate(5, grid.System(0));
    EXPECT_EQ(map.MapObject(5), grid.Staff(0));
    // Measures are found by position alone, since one source bar may spread over several target
    // bars and a plain one-to-one entry would be wrong for it.
    map.Associate(6, grid.Measure(0, 0));
    EXPECT_EQ(map.MapObject(6), nullptr);
    // Clear has to empty both tables, the object one and the position one; pointers left from one
    // paste would mislead the next.
    map.Clear();
    EXPECT_EQ(map.MapObject(5), nullptr);
    EXPECT_EQ(map.FindAtPosition(7, 0), nullptr);
}

TEST(ScoreClipboardAssociations, PastedSpansPointAtThePastedNotes)
{
    CScoreFixture source(2, 1);
    CEditTransaction direct(&source.doc, nullptr, source.doc.GetIdCounter());
    CMeasure* bar = source.Measure(0, 0);
    std::vector<CVerticalEventChunk*> columns = bar->GetVerticalEvents();
    bar->BeamChunks(&direct, {columns[0]->GetVoiceChunk(0), columns[1]->GetVoiceChunk(0)});
    // The slur begins before the first column at 4000 and ends after the second at 20000, so it
    // spans both notes.
    ASSERT_NE(CSlurChunkData::CreateSlurUndoable(&direct, *bar, 3000, *bar, 21000), nullptr);
    // An arpeggio across both staves at the first column.
    CArpeggioChunk* upper = InsertArpeggioUndoable(&direct, columns[0], 0);
    CArpeggioChunk* lower = InsertArpeggioUndoable(&direct, source.Measure(0, 1)->GetVerticalEvents()[0], 0);
    ASSERT_TRUE(upper && lower);
    // Each staff has its own arpeggio object, and this link joins them into one across the staves.
    upper->ConnectUndoable(&direct, lower);
    // Both staves are selected, as the lower half of the arpeggio stands in the second one.
    SelectBars(source, 0, 0, 0);
    SelectBars(source, 0, 0, 1);
    CScorePaster paster;
    paster.SetShowDialog(false);
    ASSERT_TRUE(paster.CopyPart(*source.part, true, true));

    WriteSeed(paster, "spans");
    CScoreFixture target(2, 1);
    const auto before = target.Save();
    paster.PasteAtBarline(target.Manager(), 1, &target.Transaction(), false);
    ASSERT_EQ(target.Manager().GetSystemCount(), 2);
    std::vector<CVerticalEventChunk*> pasted = target.Measure(1, 0)->GetVerticalEvents();
    ASSERT_EQ(pasted.size(), 2u);
    CBeamChunkData* beam = pasted[0]->GetVoiceChunk(0)->GetBeam();
    ASSERT_NE(beam, nullptr);
    // Both pasted stems must share one beam object. Two beams of equal content would mean that the
    // group was split.
    EXPECT_EQ(pasted[1]->GetVoiceChunk(0)->GetBeam(), beam);
    // The beam has to belong to the target's staff; a pointer left over from the fragment would
    // dangle once the fragment is cleared.
    EXPECT_EQ(beam->GetStaff(), target.Staff(0));
    bool slur = false;
    for (const auto& data : target.Staff(0)->GetLongChunkData())
        slur = slur || data->GetTag() == CSlurChunkData::kTag;
    EXPECT_TRUE(slur);
    CArpeggioChunk* copy = pasted[0]->GetArpeggio();
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->GetBelow(), nullptr);
    // The link leads to the arpeggio in the pasted bar of the second staff, so it was translated
    // and does not point back into the fragment.
    EXPECT_EQ(copy->GetBelow()->GetVerticalEvent()->GetMeasure(), target.Measure(1, 1));
    target.ExpectUndoRedo(before);
}

// ------------------------------------------------------------ collecting

TEST(ScoreClipboardCollect, RangeAndSelectionHandTheCollectorTheirContent)
{
    CScoreFixture score(2, 4);
    CEditTransaction direct(&score.doc, nullptr, score.doc.GetIdCounter());
    // The time signature is put into the first bar of the range, so that the collector has one to
    // receive and its place in the order can be checked.
    score.System(1)->SetTimeSignatureUndoable(&direct, 3, 4);
    CRecordingCollector range;
    score.part->CollectRange(range, 1, 2, 1);
    ASSERT_EQ(range.measures, (std::vector<CMeasure*>{score.Measure(1, 1), score.Measure(2, 1)}));
    ASSERT_FALSE(range.chunks.empty());
    // The signature arrives before the notes it governs.
    EXPECT_EQ(range.chunks.front(), score.System(1)->GetTimeSignature());
    // Time signatures, four stems, nothing of staff 0.
    int stems = 0;
    for (CScoreObject* chunk : range.chunks) {
        stems += chunk->GetTag() == CStemChunk::kTag;
        if (auto* member = dynamic_cast<CChunk*>(chunk); member && member->GetTag() == CStemChunk::kTag) {
            // CollectRange is given staff 1, so a stem from staff 0 here would mean that the staff
            // limit was ignored.
            EXPECT_EQ(static_cast<CDurationChunk*>(member)->GetMeasure()->GetStaff(), score.Staff(1));
        }
    }
    // Two bars with two notes each.
    EXPECT_EQ(stems, 4);

    CRecordingCollector selection;
    // One single stem and one whole bar are selected, in different staves and bars, to cover both
    // kinds of selection in one pass.
    CDurationChunk* chosen = score.Measure(3, 0)->GetVerticalEvents()[1]->GetVoiceChunk(0);
    chosen->Select();
    score.Measure(0, 1)->SelectMeasure();
    score.part->CollectSelection(selection);
    EXPECT_EQ(selection.measures, (std::vector<CMeasure*>{score.Measure(0, 1)}));
    EXPECT_NE(std::find(selection.chunks.begin(), selection.chunks.end(), chosen), selection.chunks.end());
    // The selected stem and the two of the whole bar make 3. A whole measure is thus announced as
    // such and its contents are handed over as well.
    EXPECT_EQ(std::count_if(selection.chunks.begin(), selection.chunks.end(),
                            [](CScoreObject* c) { return c->GetTag() == CStemChunk::kTag; }),
              3);
}

// ------------------------------------------------------------ staves

TEST(ScoreClipboardStaff, PasteStaffIntoAnEmptyStaffAtBarThree)
{
    CCopied copy(1, 3, 0, 1, 0);
    CScoreFixture target(1, 4);
    CEditTransaction direct(&target.doc, nullptr, target.doc.GetIdCounter());
    // The new staff comes in at index 1, below the one with notes, and has no columns.
    CStaff* empty = target.Manager().InsertStaffUndoable(&direct, 0, 1);
    ASSERT_NE(empty, nullptr);
    const auto before = target.Save();
    CEditTransaction& t = target.Transaction();
    t.Begin(kPasteLabel);
    // PasteStaff works with the context it is given and not with the paster's own, so the
    // instrument map has to be set up here before the call.
    CPasteContext context;
    context.ResetInstrumentMap();
    copy.paster.PasteStaff(empty, &t, context, 2);
    t.End();
    // The bar before the start stays empty; the fragment's two bars fill bars 2 and 3.
    EXPECT_EQ(target.Columns(1, 1), 0);
    EXPECT_EQ(target.Columns(2, 1), 2);
    EXPECT_EQ(target.Columns(3, 1), 2);
    target.ExpectUndoRedo(before);
}

TEST(ScoreClipboardStaff, ExpandMultiRestsRunsOnTheFragment)
{
    CCopied copy(1, 3, 0, 1, 0);
    CSystemManager& fragment = copy.paster.GetFragmentPart()->GetSystemManager();
    // The fragment lives in a document of its own. Edits to it must take their ids from that
    // document's counter, not from the source's.
    CEditTransaction direct(copy.paster.GetFragmentDocument(), nullptr,
                            copy.paster.GetFragmentDocument()->GetIdCounter());
    fragment.GetSystem(1)->GetMeasure(0)->DeleteVerticalEventsUndoable(&direct);
    // The bar is emptied first, since a multi-bar rest stands for bars without notes.
    fragment.GetSystem(1)->SetMultiRest(3);
    copy.paster.ExpandMultiRests();
    // The bar with notes counts once and the rest turns into three bars, so 1 + 3 = 4.
    EXPECT_EQ(fragment.GetSystemCount(), 4);
    EXPECT_TRUE(CheckGridInvariants(fragment));
}

TEST(ScoreClipboardCopy, ASelectedArpeggioMarksItsColumn)
{
    CScoreFixture score(1, 1);
    CEditTransaction direct(&score.doc, nullptr, score.doc.GetIdCounter());
    CVerticalEventChunk* column = score.Measure(0, 0)->GetVerticalEvents()[0];
    CArpeggioChunk* arpeggio = InsertArpeggioUndoable(&direct, column, 0);
    ASSERT_NE(arpeggio, nullptr);
    // An arpeggio that is merely present doesn't mark the column; the selection does.
    EXPECT_FALSE(column->UpdateMarked());
    arpeggio->Select();
    // UpdateMarked works the mark out again from the current selection, so it has to be called
    // after Select and before IsMarked can be relied on.
    EXPECT_TRUE(column->UpdateMarked());
    EXPECT_TRUE(column->IsMarked());
}

// The copy keeps a column's arpeggio only when the arpeggio is selected too.
TEST(ScoreClipboardCopy, AnUnselectedArpeggioStaysBehind)
{
    for (const bool arpeggioSelected : {false, true}) {
        SCOPED_TRACE(arpeggioSelected);
        CScoreFixture score(1, 1);
        CEditTransaction direct(&score.doc, nullptr, score.doc.GetIdCounter());
        CVerticalEventChunk* column = score.Measure(0, 0)->GetVerticalEvents()[0];
        CArpeggioChunk* arpeggio = InsertArpeggioUndoable(&direct, column, 0);
        ASSERT_NE(arpeggio, nullptr);
        // The stem is selected in both rounds, so the column is copied either way and the arpeggio
        // is the one thing that can differ.
        column->GetVoiceChunk(0)->Select();
        if (arpeggioSelected)
            arpeggio->Select();
        CScorePaster paster;
        ASSERT_TRUE(paster.CopyPart(*score.part, true, true));
        const CMeasure* copied = paster.GetFragmentPart()->GetSystemManager().GetSystem(0)->GetMeasure(0);
        ASSERT_EQ(copied->CountVerticalEvents(), 1);
        EXPECT_EQ(copied->GetVerticalEvents()[0]->GetArpeggio() != nullptr, arpeggioSelected);
    }
}

// Each barline mode and a paste at a position save and read back; with
// MELVORA_PASTE_SPECIMENS naming a folder the files are written there.
TEST(ScoreClipboardBarline, PastedScoresSaveAndReadBack)
{
    // The helper copies one staff. The second is added to the selection and the copy made again,
    // so that files with two pasted staves are tested.
    CCopied copy(2, 4, 0, 2, 0);
    SelectBars(copy.source, 0, 2, 1);
    ASSERT_TRUE(copy.paster.CopyPart(*copy.source.part, true, true));
    struct Mode {
        const char* name;
        bool insert;
        bool replace;
    };
    const char* folder = std::getenv("MELVORA_PASTE_SPECIMENS");
    WriteSeed(copy.paster, "two-staves");
    // The mode none pastes nothing and gives a file of the bare target to compare the others with.
    // Merge has both flags off.
    for (const Mode mode : {Mode{"none", false, false}, Mode{"insert", true, false}, Mode{"merge", false, false},
                            Mode{"replace", false, true}, Mode{"position", false, false}}) {
        CScoreFixture target(2, 4);
        CEditTransaction clear(&target.doc, nullptr, target.doc.GetIdCounter());
        // Bar 1 loses its second column, so the target bar and the pasted bar differ and merging
        // is not the same as replacing.
        target.Measure(1, 0)->GetVerticalEvents()[1]->DeleteUndoable(&clear, 0);
        // One paster serves all the modes and its context outlasts a paste, so both flags are set
        // anew each time.
        copy.paster.GetContext().insertNewBars = mode.insert;
        copy.paster.GetContext().replace = mode.replace;
        if (std::string(mode.name) == "none") {
        } else if (std::string(mode.name) == "position") {
            target.Transaction().Begin(kPasteLabel);
            copy.paster.PasteAtVerticalEvent(target.Measure(1, 0), 12000, &target.Transaction(), false);
            target.Transaction().End();
        } else {
            // Replacing is asked for through the context here, so the argument is false in every
            // mode.
            copy.paster.PasteAtBarline(target.Manager(), 1, &target.Transaction(), false);
        }
        ASSERT_TRUE(target.GridHolds()) << mode.name;
        for (int staff = 0; staff < 2; ++staff) {
            // None of the modes may lose the key at the start of a staff, although replacing and
            // inserting both work on the bars right after it.
            const CKeySignatureChunk* key = target.Measure(0, staff)->GetKeySignature();
            ASSERT_NE(key, nullptr) << mode.name << staff;
            EXPECT_EQ(key->GetCount(), 2) << mode.name << staff;
        }
        CEnfWriteStream stream;
        WriteEnf(*target.doc.GetScore(), stream);
        CScoreDocModel loaded;
        loaded.SetScore(std::make_unique<CScore>(0, &loaded));
        // The file is read into a new document, so nothing in memory can stand in for something
        // that was not written.
        CEnfReadStream read(stream.Bytes(), 0, &loaded);
        ASSERT_TRUE(loaded.GetScore()->LoadEnf(&loaded, read)) << mode.name;
        EXPECT_EQ(loaded.GetScore()->GetPart(0)->GetSystemManager().GetSystemCount(),
                  target.Manager().GetSystemCount());
        // The read-back above runs in any case; the folder decides just whether the bytes are also
        // kept as files.
        if (folder) {
            const std::string path = std::string(folder) + "/paste-" + mode.name + ".enf";
            if (FILE* file = std::fopen(path.c_str(), "wb")) {
                std::fwrite(stream.Bytes().data(), 1, stream.Bytes().size(), file);
                std::fclose(file);
            }
        }
    }
}

// The undoable setters of the score and its parts: each records its
// operation, undo brings the record back byte for byte, redo repeats the
// change, and without an undo history the model changes directly.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiInstrument.h"
#include "score/edit/ScoreOperations.h"
#include "platform/StringTable.h"
#include "score/EnfWriter.h"
#include "score/GridCheck.h"
#include "score/Part.h"
#include "score/ProgressJob.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/records/DrumData.h"
#include "score/records/InstrumentTable.h"
#include "score/records/TextStyles.h"
#include "score/stream/EnfStream.h"

namespace score_operations_test {

namespace {

// A document whose score has two named parts with header parameters, and
// text styles of its own.
struct ScoreDoc {
    ScoreDoc()
    {
        // The score has to be in the document before anything else here, since Score()
        // dereferences what the document holds.
        doc.SetScore(std::make_unique<CScore>(0, &doc));
        for (int index = 0; index < 2; ++index) {
            // The null transaction keeps this setup out of the undo history. The tests rely on
            // that when they expect exactly one action after their own edit.
            CPart* part = Score().InsertPartUndoable(nullptr, index);
            part->SetName(index == 0 ? "Violine" : "Bratsche");
            part->SetParam(0, 1);
            part->SetParam(3, 4572);
            CSystem* system = part->GetSystemManager().GetFirstSystem();
            system->SetParam(1, 300);
            system->SetParam(4, -75);
        }
        Score().GetTextStyles().AddRecognitionStyle(40, false);
        Score().GetTextStyles().AddRecognitionStyle(25, true);
    }

    CScore& Score() { return *doc.GetScore(); }
    CPart& Part(int index) { return *Score().GetPart(index); }
    CEditTransaction& Transaction() { return *doc.GetEditTransaction(); }
    CUndoHistory& History() { return doc.GetHistory(); }

    std::vector<uint8_t> ScoreBytes()
    {
        CEnfWriteStream stream;
        WriteEnf(Score(), stream);
        return stream.Bytes();
    }
    std::vector<uint8_t> PartBytes(int index)
    {
        CEnfWriteStream stream;
        Part(index).Write(stream, 0);
        return stream.Bytes();
    }
    // Returns the first row of the undo list, or an empty string when there is nothing to undo.
    std::string UndoLabel()
    {
        std::vector<std::string> rows;
        doc.GetHistory().FillActionList(rows, kUndoListCommand);
        return rows.empty() ? std::string() : rows.front();
    }

    CScoreDocModel doc;
};

// One undoable change and the bytes that show it. The edit must accept a null transaction as well
// as a real one, because the same table drives the tests with and without a history. The record
// function picks the narrowest record the change shows in: the whole score or the second part.
struct SetterCase {
    const char* name;
    std::function<void(ScoreDoc&, CEditTransaction*)> edit;
    // The record the setter changes.
    std::function<std::vector<uint8_t>(ScoreDoc&)> record;
};

std::vector<uint8_t> ScoreRecord(ScoreDoc& d)
{
    return d.ScoreBytes();
}

std::vector<uint8_t> SecondPartRecord(ScoreDoc& d)
{
    return d.PartBytes(1);
}

// Records the operation, or carries it out where no transaction is given.
void Apply(CEditTransaction* transaction, std::unique_ptr<CAtomOperation> operation)
{
    // Recording also carries the operation out, so the callers find the model changed as soon as
    // Apply returns, whichever branch was taken.
    if (transaction)
        transaction->Record(std::move(operation));
    else
        operation->Execute();
}

CDrumDataList RockSections()
{
    CDrumDataList sections;
    sections.AppendSection("Rock", 0);
    sections.AppendSection("Waltz", 8);
    return sections;
}

// Scaling format 0 to 150 percent before storing it as format 1 makes these templates differ from
// those a new part has. Without a difference the setter test would see equal bytes before and
// after and fail.
CPageTemplates WidePages()
{
    CPageTemplates templates;
    templates.SetMode(1);
    CPageFormat format = templates.FormatAt(0);
    format.Scale(150);
    templates.SetFormat(1, format);
    return templates;
}

const std::vector<SetterCase>& SetterCases()
{
    // The table is built once and shared by the tests. Its functions keep no state between runs
    // and work on the document passed in, so each run needs a fresh ScoreDoc.
    static const std::vector<SetterCase> cases = {
        {"default tempo", [](ScoreDoc& d, CEditTransaction* t) { d.Score().SetDefaultTempoUndoable(t, 3, 1, 72); },
         ScoreRecord},
        {"score parameter", [](ScoreDoc& d, CEditTransaction* t) { d.Score().SetParamUndoable(t, 0, 1); },
         ScoreRecord},
        {"part name", [](ScoreDoc& d, CEditTransaction* t) { d.Part(1).SetNameUndoable(t, "Viola da gamba"); },
         SecondPartRecord},
        {"part title flag", [](ScoreDoc& d, CEditTransaction* t) { d.Part(1).SetParamUndoable(t, 0, 0); },
         SecondPartRecord},
        {"part composer flag", [](ScoreDoc& d, CEditTransaction* t) { d.Part(1).SetParamUndoable(t, 1, 7); },
         SecondPartRecord},
        {"part title place", [](ScoreDoc& d, CEditTransaction* t) { d.Part(1).SetParamUndoable(t, 2, -900); },
         SecondPartRecord},
        {"part composer place", [](ScoreDoc& d, CEditTransaction* t) { d.Part(1).SetParamUndoable(t, 3, 1200); },
         SecondPartRecord},
        {"drum track",
         [](ScoreDoc& d, CEditTransaction* t) {
             Apply(t, std::make_unique<COpScoreDrumTrack>(d.Score(), RockSections(), &d.Part(1)));
         },
         ScoreRecord},
        {"text styles",
         [](ScoreDoc& d, CEditTransaction* t) {
             // The edit is made on a copy, so the score still has its former styles when the
             // operation is created. Changing the score's own styles here would bypass the
             // operation, and undo would have no old state to return to.
             CETextStyleMgr styles = d.Score().GetTextStyles();
             styles.GetAt(3).name = "Subtitle";
             Apply(t, std::make_unique<COpScoreTextStylesChange>(d.Score(), styles));
         },
         ScoreRecord},
        {"instrument table",
         [](ScoreDoc& d, CEditTransaction* t) {
             // A copy for the same reason as with the text styles: the score's table must change
             // through the operation alone.
             CInstrumentTable table = d.Score().GetInstrumentTable();
             table.SetInstrumentTableEntryName(0, "Hammerklavier");
             Apply(t, std::make_unique<COpScoreVoicesChange>(d.Score(), table));
         },
         ScoreRecord},
        {"merged text styles",
         [](ScoreDoc& d, CEditTransaction* t) {
             // The styles flow from other into the score passed as argument, whose bytes are
             // compared afterwards. The index map is required by the call but not looked at here.
             CScore other;
             other.GetTextStyles().AddRecognitionStyle(33, true);
             std::vector<int> indexMap;
             other.MergeTextStylesUndoable(d.Score(), t, indexMap);
         },
         ScoreRecord},
        {"part page templates",
         [](ScoreDoc& d, CEditTransaction* t) { d.Part(1).ApplyPageTemplatesUndoable(t, WidePages(), false, nullptr); },
         SecondPartRecord},
        {"part page layout scaled",
         [](ScoreDoc& d, CEditTransaction* t) { d.Part(1).ScalePageLayoutUndoable(t, 80); }, SecondPartRecord},
    };
    return cases;
}

} // namespace

// ------------------------------------------------------------ value setters

TEST(ScoreSetters, EachRecordsAndUndoRestoresTheRecordByteForByte)
{
    for (const SetterCase& c : SetterCases()) {
        SCOPED_TRACE(c.name);
        ScoreDoc d;
        const std::vector<uint8_t> before = c.record(d);
        // The first part is watched as well. The cases edit the second part or the score's own
        // data, so a setter that reached the wrong part would show up here.
        const std::vector<uint8_t> firstPart = d.PartBytes(0);
        d.Transaction().Begin(44113);
        c.edit(d, &d.Transaction());
        d.Transaction().End();
        // Begin and End bracket the edit into a single action, however many operations the setter
        // records. The single Undo calls below depend on that.
        ASSERT_EQ(d.History().UndoCount(), 1);
        const std::vector<uint8_t> after = c.record(d);
        EXPECT_NE(after, before);
        EXPECT_EQ(d.PartBytes(0), firstPart);

        d.History().Undo();
        EXPECT_EQ(c.record(d), before);
        d.History().Redo();
        EXPECT_EQ(c.record(d), after);
        // The second undo proves that redo leaves the action ready to be undone again, with its
        // former values intact.
        d.History().Undo();
        EXPECT_EQ(c.record(d), before);
    }
}

TEST(ScoreSetters, WithoutAHistoryTheModelChangesDirectly)
{
    for (const SetterCase& c : SetterCases()) {
        SCOPED_TRACE(c.name);
        ScoreDoc recorded;
        recorded.Transaction().Begin(44113);
        c.edit(recorded, &recorded.Transaction());
        recorded.Transaction().End();

        // The recorded run is the yardstick for two others: one with no transaction at all, and
        // one with a transaction that has no history. All three must end with the same bytes.
        ScoreDoc plain;
        c.edit(plain, nullptr);
        EXPECT_EQ(c.record(plain), c.record(recorded));

        ScoreDoc historyless;
        // The null history is what sets this transaction apart. It still draws ids from the
        // document's counter, so new objects would be numbered as in a recorded run.
        CEditTransaction transaction(&historyless.doc, nullptr, historyless.doc.GetIdCounter());
        transaction.Begin(44113);
        c.edit(historyless, &transaction);
        transaction.End();
        EXPECT_EQ(c.record(historyless), c.record(recorded));
        EXPECT_EQ(historyless.History().Size(), 0U);
    }
}

TEST(ScoreSetters, DefaultTempoIsAnActionOfItsOwn)
{
    ScoreDoc d;
    // No Begin and End are placed around the call: the setter opens and closes an action itself
    // and gives it its own label. A half note (unit 3) at 60 makes 120 quarter notes a minute,
    // against the 100 of a new score.
    d.Score().SetDefaultTempoUndoable(&d.Transaction(), 3, 0, 60);
    ASSERT_EQ(d.History().UndoCount(), 1);
    EXPECT_EQ(d.UndoLabel(), LoadResString(44098));
    EXPECT_EQ(d.Score().GetQuarterTempo(), 120);
    d.History().Undo();
    EXPECT_EQ(d.Score().GetQuarterTempo(), 100);
}

TEST(ScoreSetters, ScoreOperationsKeepTheirOwnScore)
{
    // A page score outside the document: the transaction binds the
    // document's score, the operation still changes the score it was made for.
    ScoreDoc d;
    CScore pageScore;
    const std::vector<uint8_t> documentBefore = d.ScoreBytes();
    d.Transaction().Begin(44113);
    // Both setters fall into the one open action, so the single Undo further down takes back the
    // tempo and the parameter together.
    pageScore.SetDefaultTempoUndoable(&d.Transaction(), 2, 1, 40);
    pageScore.SetParamUndoable(&d.Transaction(), 0, 1);
    d.Transaction().End();
    int unit = 0, dots = 0, tempo = 0;
    pageScore.GetDefaultTempo(unit, dots, tempo);
    EXPECT_EQ((DefaultTempo{unit, dots, tempo}), (DefaultTempo{2, 1, 40}));
    EXPECT_EQ(pageScore.GetParam(0), 1);
    // The document's bytes must stay as they were although its own transaction did the recording.
    EXPECT_EQ(d.ScoreBytes(), documentBefore);

    d.History().Undo();
    pageScore.GetDefaultTempo(unit, dots, tempo);
    EXPECT_EQ((DefaultTempo{unit, dots, tempo}), (DefaultTempo{4, 0, 100}));
    EXPECT_EQ(pageScore.GetParam(0), 0);
}

TEST(ScoreSetters, APartOperationWhosePartIsGoneChangesNothing)
{
    ScoreDoc d;
    // The operation is made and bound while part 1 still exists, then run after it has gone.
    // ResetResolved drops what was resolved earlier, so Execute has to look the part up again. It
    // must then return false and not rename the part that is left.
    COpPartName op(d.Part(1), "Kontrabass");
    op.Bind(&d.doc);
    d.Score().RemovePart(1);
    op.ResetResolved();
    EXPECT_FALSE(op.Execute());
    EXPECT_EQ(d.Part(0).GetName(), "Violine");
}

// ------------------------------------------------------------ the cut-time tempo

TEST(ScoreSetters, CutTimeSetsAHalfNoteBeatAt60)
{
    struct Case {
        const char* name;
        int numerator;
        int denominator; // 0: no signature
        bool halfNoteBeat;
    };
    // Only a numerator of 2 over 2, or over a stored 0, counts as cut time. 3/2 has the half-note
    // denominator but the wrong numerator, and 2/4 the reverse, so both keep the default of a
    // quarter note at 100.
    const Case cases[] = {
        {"2 over stored 0", 2, -1, true},
        {"2/2", 2, 2, true},
        {"2/4", 2, 4, false},
        {"3/2", 3, 2, false},
        {"no signature", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScoreDoc d;
        CSystem* system = d.Part(0).GetSystemManager().GetFirstSystem();
        // In the table a denominator of 0 already means that no signature is set, so -1 stands for
        // the stored 0 and is translated here. A numerator of 0 skips the call and leaves the
        // system as it was made.
        if (c.numerator != 0)
            system->SetTimeSignatureUndoable(nullptr, c.numerator, c.denominator < 0 ? 0 : c.denominator);
        d.Score().SetCutTimeTempoUndoable(&d.Transaction());
        int unit = 0, dots = 0, tempo = 0;
        d.Score().GetDefaultTempo(unit, dots, tempo);
        EXPECT_EQ((DefaultTempo{unit, dots, tempo}), c.halfNoteBeat ? (DefaultTempo{3, 0, 60}) : (DefaultTempo{4, 0, 100}));
        // Where the tempo does not change, no action may appear either, or the user would find an
        // undo step that does nothing.
        EXPECT_EQ(d.History().UndoCount(), c.halfNoteBeat ? 1 : 0);
    }
    // A score without parts has no first system to take a signature from, so the call must leave
    // the tempo alone.
    CScore empty;
    empty.SetCutTimeTempoUndoable(nullptr);
    EXPECT_EQ(empty.GetQuarterTempo(), 100);
}

// ------------------------------------------------------------ inserting and deleting parts

TEST(PartInsertion, UndoRemovesThePartAndRedoRebuildsItWithTheSameIds)
{
    ScoreDoc d;
    const std::vector<uint8_t> before = d.ScoreBytes();
    // The counter holds the last id handed out, so the next object gets one more. It has to be
    // read before the insertion moves it on.
    const int32_t firstId = *d.doc.GetIdCounter() + 1;
    CPart* part = d.Score().InsertPartUndoable(&d.Transaction(), 1);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(d.UndoLabel(), LoadResString(44121));
    EXPECT_EQ(part->GetId(), firstId);
    EXPECT_EQ(d.Score().GetPartIndex(part), 1);
    // Inserting at index 1 pushes the former second part to index 2.
    EXPECT_EQ(d.Part(2).GetName(), "Bratsche");
    // The skeleton takes the next ids: end barline, start barline, measure, system, staff.
    const PartSkeletonIds ids = SkeletonIdsOf(*part);
    EXPECT_EQ(ids.endBarline, firstId + 1);
    EXPECT_EQ(ids.startBarline, firstId + 2);
    EXPECT_EQ(ids.measure, firstId + 3);
    EXPECT_EQ(ids.system, firstId + 4);
    EXPECT_EQ(ids.staff, firstId + 5);
    const std::vector<uint8_t> after = d.ScoreBytes();

    d.History().Undo();
    EXPECT_EQ(d.Score().GetPartCount(), 2);
    EXPECT_EQ(d.ScoreBytes(), before);
    // Redo has to rebuild the part with the ids recorded at the first insertion. Drawing new ones
    // from the counter would break links in later actions that name the part by id.
    d.History().Redo();
    EXPECT_EQ(d.ScoreBytes(), after);
}

TEST(PartInsertion, WithoutAHistoryThePartIsInsertedDirectly)
{
    ScoreDoc d;
    CEditTransaction transaction(&d.doc, nullptr, d.doc.GetIdCounter());
    CPart* part = d.Score().InsertPartUndoable(&transaction, 0);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(d.Score().GetPartIndex(part), 0);
    // The part that was first has moved to 1, and the index it reports itself must follow.
    EXPECT_EQ(d.Part(1).GetPartIndex(), 1);
    EXPECT_EQ(d.History().Size(), 0U);
}

TEST(PartDeletion, UndoBringsThePartBackByteForByte)
{
    ScoreDoc d;
    // The part to delete has its own page settings and a second staff and bar.
    d.Part(0).GetPageTemplates().SetMode(2);
    d.Part(0).SetParam(2, -120);
    // With a second staff and a second bar, the deletion has more to record than the skeleton a
    // new part starts with, and undo has more to put back in the right order.
    d.Part(0).GetSystemManager().InsertStaffUndoable(nullptr, CStaff::kNormalStaff, 1);
    d.Part(0).GetSystemManager().InsertSystemUndoable(nullptr, 1, false);
    const std::vector<uint8_t> before = d.ScoreBytes();

    d.Score().DeletePartUndoable(&d.Part(0), &d.Transaction());
    // DeletePartUndoable opens its own action and must close it again. A level other than 0 would
    // leave later edits inside this action.
    EXPECT_EQ(d.Transaction().GetLevel(), 0);
    ASSERT_EQ(d.History().UndoCount(), 1);
    EXPECT_EQ(d.UndoLabel(), LoadResString(44124));
    ASSERT_EQ(d.Score().GetPartCount(), 1);
    EXPECT_EQ(d.Part(0).GetName(), "Bratsche");
    // The part left over moves from index 1 to 0 and must report its new index.
    EXPECT_EQ(d.Part(0).GetPartIndex(), 0);
    const std::vector<uint8_t> after = d.ScoreBytes();

    d.History().Undo();
    ASSERT_EQ(d.Score().GetPartCount(), 2);
    EXPECT_EQ(d.Part(0).GetName(), "Violine");
    EXPECT_EQ(d.ScoreBytes(), before);
    d.History().Redo();
    EXPECT_EQ(d.ScoreBytes(), after);
}

TEST(PartDeletion, WithoutAHistoryThePartIsDeletedDirectly)
{
    ScoreDoc d;
    d.Score().DeletePartUndoable(&d.Part(1), nullptr);
    ASSERT_EQ(d.Score().GetPartCount(), 1);
    EXPECT_EQ(d.Part(0).GetName(), "Violine");

    CEditTransaction transaction(&d.doc, nullptr, d.doc.GetIdCounter());
    // This removes the last part, so an empty score is a valid result. The level must return to 0
    // even when there is no history to receive the action.
    d.Score().DeletePartUndoable(&d.Part(0), &transaction);
    EXPECT_EQ(d.Score().GetPartCount(), 0);
    EXPECT_EQ(transaction.GetLevel(), 0);
    EXPECT_EQ(d.History().Size(), 0U);
}

TEST(PartDeletion, AStaleIndexDeletesNoOtherPart)
{
    ScoreDoc d;
    COpPartDel op(d.Part(0));
    op.Bind(&d.doc);
    // Another part now stands at the recorded index.
    d.Score().InsertPartUndoable(nullptr, 0);
    // The new part stands at index 0 and "Violine" has moved to 1. Execute must notice that the
    // part at its index is not the recorded one and refuse, which leaves all three parts in place.
    EXPECT_FALSE(op.Execute());
    EXPECT_EQ(d.Score().GetPartCount(), 3);
}

TEST(PartDeletion, UndoKeepsPageImagesStaffSettingsAndSystemParameters)
{
    // What a part reduced to one staff and one bar still holds until the
    // part itself goes: page images, the staff's settings (its name with
    // the track-name event, bracketing, voice instruments) and the bar's
    // parameters.
    ScoreDoc d;
    // Without the MIDI form, whose events take new ids as they are made again.
    d.doc.GetMidi()->SetScore(nullptr);
    d.doc.GetMidi()->Clear();
    CPart& part = d.Part(0);
    part.SetPageImage(0, "/nonexistent/scan.tif", 2);
    // Slot 1 is skipped on purpose, so undo must also restore the gap between two filled slots.
    part.SetPageImage(2, "/nonexistent/scan.tif", 4);
    CStaff& staff = *part.GetSystemManager().GetStaff(0);
    staff.SetNameAndAbbreviationUndoable(nullptr, "Violine I", "Vl. I");
    staff.SetBracketingUndoable(nullptr, 3);
    staff.SetVoiceInstrumentUndoable(nullptr, 1, 41);
    CSystem& system = *part.GetSystemManager().GetSystem(0);
    system.SetParamUndoable(nullptr, 0, 2100);
    system.SetParamUndoable(nullptr, 2, -300);
    system.ResizeUndoable(nullptr, 12000);
    system.SetMultiRestUndoable(nullptr, 2);
    const std::vector<uint8_t> before = d.ScoreBytes();
    // Taken just before the deletion, to measure how many ids the deletion and its undo use up
    // together.
    const int32_t counterBefore = *d.doc.GetIdCounter();

    // The references part, staff and system point into the part deleted here and must not be used
    // from now on. Undo builds new objects, so the code below goes through d.Part(0) again.
    d.Score().DeletePartUndoable(&part, &d.Transaction());
    ASSERT_EQ(d.Score().GetPartCount(), 1);
    const std::vector<uint8_t> after = d.ScoreBytes();
    const int instrumentsAfterDelete = d.doc.GetInstrumentList().GetCount();

    d.History().Undo();
    ASSERT_EQ(d.Score().GetPartCount(), 2);
    EXPECT_EQ(d.ScoreBytes(), before);
    std::string path;
    int32_t page = 0;
    ASSERT_TRUE(d.Part(0).GetPageImageInfo(2, path, page));
    EXPECT_EQ(path, "/nonexistent/scan.tif");
    // The slot was set with page number 4 and reads back as 3: the setter counts pages from 1, the
    // getter from 0.
    EXPECT_EQ(page, 3);
    // Undo re-creates what was there and nothing new but the staves' voice records.
    EXPECT_EQ(*d.doc.GetIdCounter() - counterBefore, d.doc.GetInstrumentList().GetCount() - instrumentsAfterDelete);
    EXPECT_TRUE(CheckGridInvariants(d.Part(0).GetSystemManager()));

    d.History().Redo();
    EXPECT_EQ(d.ScoreBytes(), after);
    d.History().Undo();
    EXPECT_EQ(d.ScoreBytes(), before);
}

// ------------------------------------------------------------ score-wide layout

TEST(ScoreLayout, ScalingHalvesTheOwnStylesEverySystemAndThePageTemplates)
{
    ScoreDoc d;
    // Styles and templates are copied by value before scaling. References would show the scaled
    // state and make the comparisons below meaningless.
    const CETextStyleMgr styles = d.Score().GetTextStyles();
    const CPageTemplates templates = d.Part(1).GetPageTemplates();
    const std::vector<uint8_t> before = d.ScoreBytes();

    d.Transaction().Begin(44113);
    d.Score().ScaleLayoutUndoable(&d.Transaction(), 50);
    d.Transaction().End();

    const CETextStyleMgr& scaled = d.Score().GetTextStyles();
    ASSERT_EQ(scaled.GetSize(), styles.GetSize());
    for (int index = 0; index < scaled.GetSize(); ++index) {
        SCOPED_TRACE(index);
        const int32_t height = styles.GetAt(index).font.lfHeight;
        // The standard styles keep their height, and only those after them are scaled, with the
        // integer division dropping any half.
        EXPECT_EQ(scaled.GetAt(index).font.lfHeight, index < CETextStyleMgr::kStandardStyleCount ? height : height / 2);
    }
    for (int index = 0; index < 2; ++index) {
        const CSystem& system = *d.Part(index).GetSystemManager().GetFirstSystem();
        EXPECT_EQ(system.GetParam(1), 150);
        // Half of -75 is -37.5, which is cut towards zero to -37 and not rounded down to -38.
        EXPECT_EQ(system.GetParam(4), -37);
        EXPECT_EQ(system.GetWidth(), CSystem::kDefaultWidth / 2);
    }
    // The expected templates come from scaling the saved copy with ScaleAll, so the test asks for
    // the same rounding without spelling out each measure.
    CPageTemplates halved = templates;
    halved.ScaleAll(50);
    EXPECT_EQ(d.Part(1).GetPageTemplates(), halved);

    d.History().Undo();
    EXPECT_EQ(d.ScoreBytes(), before);
    EXPECT_EQ(d.Score().GetTextStyles(), styles);
}

TEST(ScoreLayout, WithoutAHistoryTheLayoutIsScaledAsWithOne)
{
    ScoreDoc recorded;
    recorded.Transaction().Begin(44113);
    recorded.Score().ScaleLayoutUndoable(&recorded.Transaction(), 120);
    recorded.Transaction().End();

    // Page templates included: pages and systems keep their proportions.
    ScoreDoc plain;
    plain.Score().ScaleLayoutUndoable(nullptr, 120);
    EXPECT_EQ(plain.ScoreBytes(), recorded.ScoreBytes());
}

TEST(ScoreLayout, PageTemplatesReportThreeProgressSteps)
{
    // Counts the calls a progress display would get: the size of each range opened, the sum of the
    // steps and the ranges closed.
    struct CountingJob : IProgressJob {
        void SetText(const std::string&) override {}
        void BeginSubRange(int steps) override { ranges.push_back(steps); }
        void Step(int steps) override { stepped += steps; }
        void EndSubRange() override { ++ended; }
        std::vector<int> ranges;
        int stepped = 0;
        int ended = 0;
    } job;
    ScoreDoc d;
    d.Part(0).ApplyPageTemplatesUndoable(nullptr, WidePages(), true, &job);
    EXPECT_EQ(d.Part(0).GetPageTemplates(), WidePages());
    EXPECT_EQ(job.ranges, std::vector<int>{3});
    // The sum of the steps must fill the announced range of 3, whether they come singly or
    // together. A shortfall would leave a progress bar unfinished.
    EXPECT_EQ(job.stepped, 3);
    EXPECT_EQ(job.ended, 1);
}

// ------------------------------------------------------------ the drum track

TEST(ScoreDrumTrack, UndoWithoutAFormerDrumPartLeavesNone)
{
    ScoreDoc d;
    d.Transaction().Begin(44156);
    Apply(&d.Transaction(), std::make_unique<COpScoreDrumTrack>(d.Score(), RockSections(), &d.Part(1)));
    d.Transaction().End();
    EXPECT_EQ(d.Score().GetDrumTrackPart(), &d.Part(1));
    EXPECT_TRUE(d.Score().GetDrumDataList().IsActive());

    d.History().Undo();
    // There was no drum part before, so undo must restore a null part and a default drum list, not
    // just silence the sections.
    EXPECT_EQ(d.Score().GetDrumTrackPart(), nullptr);
    EXPECT_EQ(d.Score().GetDrumDataList(), CDrumDataList());
    d.History().Redo();
    EXPECT_EQ(d.Score().GetDrumTrackPart(), &d.Part(1));
}

}  // namespace score_operations_test

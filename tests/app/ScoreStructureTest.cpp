// Building new documents from score-structure descriptions: copies of the
// chosen voices, one source after the other in time, sources untouched.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ProgressJob.h"
#include "app/ScoreStructure.h"
#include "score/records/InstrumentTable.h"
#include "dialogs/layout/ScrStrucModel.h"
#include "dialogs/layout/StructureScores.h"
#include "score/EnfWriter.h"
#include "score/stream/EnfStream.h"
#include "score/StaffVoices.h"
#include "score/symbols/Clef.h"

namespace {

using G = CScrStrucGrid;

// Writes the score to memory, so that two states can be compared byte by byte; the tests use it to
// show that building leaves its sources alone.
std::vector<uint8_t> EnfBytes(const CScore& score)
{
    CEnfWriteStream stream;
    WriteEnf(score, stream);
    return stream.Bytes();
}

// Fixture that takes source documents through the whole chain: Build sets up a model and grid over
// them, applies the test's edit, turns the grid into descriptions and builds one document from
// each. The tests then inspect the result in `built`.
class ScoreStructureBuild : public ::testing::Test {
protected:
    // Makes the builder's work finish before BuildDocument returns, so its result can be read at
    // once. The switch is static and would carry over to other tests, hence the reset in TearDown.
    void SetUp() override { CProgressJob::SetSynchronous(true); }
    void TearDown() override { CProgressJob::SetSynchronous(false); }

    // The model over the documents, its grid edited by `edit`, and one new document per description.
    void Build(std::vector<CStructureDoc*> documents, const std::function<void(G&)>& edit = {})
    {
        std::vector<CScrStrucSource> sources;
        // The sources hold plain pointers to the caller's documents, so those must stay alive
        // throughout Build.
        for (CStructureDoc* document : documents)
            sources.push_back({&document->doc, "doc"});
        G grid;
        // Constructed before the edit runs, as the model fills the grid that the edit then
        // changes.
        CScrStrucModel model(grid, sources);
        if (edit)
            edit(grid);
        // The edited grid must be consistent before any description is made from it. A failure
        // here leaves Build early, with `built` as it was before the call.
        ASSERT_EQ(grid.CheckLinks().code, 0);
        ASSERT_EQ(grid.CheckVoiceOrigins(model.Reference()).code, 0);
        std::vector<CScrStrucDoc> list;
        model.BuildDocList(grid, list);
        built.clear();
        CScoreStructure4 builder;
        for (const CScrStrucDoc& description : list) {
            // The model is stored first because the new score takes its id and its owner from it.
            auto& target = built.emplace_back(std::make_unique<CScoreDocModel>());
            target->SetScore(std::make_unique<CScore>(target->NewObjectId(), target.get()));
            builder.SetDescription(description);
            ASSERT_EQ(builder.BuildDocument(target.get()), 1);
        }
    }

    static void SelectScoreParts(G& grid, std::initializer_list<int> indexes)
    {
        // Drops any earlier selection, so that exactly the listed parts take part in the merge or
        // join that follows.
        grid.DeselectAll();
        for (int index : indexes)
            grid.Column(G::kScoreParts)[static_cast<std::size_t>(index)].SetSelected(true);
    }

    // The pointer belongs to `built`, so the next Build, which clears the list, makes it invalid.
    CPart* Part(int document, int part) { return built[static_cast<std::size_t>(document)]->GetScore()->GetPart(part); }
    static CStaff* Main(CPart* part, int n) { return part->GetSystemManager().GetNonOssiaStaff(n); }
    static int Columns(CStaff* staff, int bar) { return staff->Measures()[static_cast<std::size_t>(bar)]->CountVerticalEvents(); }
    static bool Shown(CStaff* staff, int bar) { return staff->Measures()[static_cast<std::size_t>(bar)]->IsShown(); }

    std::vector<std::unique_ptr<CScoreDocModel>> built;
};

// Without an edit, each source document must come back as one new document. Staves, bars, voice
// masks, staff names and the events in each bar are compared pair by pair.
TEST_F(ScoreStructureBuild, UnchangedGridRebuildsEveryDocumentWithItsPartsStavesVoicesAndNames)
{
    CStructureDoc one, two;
    one.AddPart("", {{"Flute", 0b0101}, {"Oboe", 0b0001}}, 3);
    two.AddPart("Strings", {{"Violin", 0b0011}}, 2);
    two.AddPart("", {{"Cello", 0b0001}}, 2);
    Build({&one, &two});
    ASSERT_EQ(built.size(), 2u);
    ASSERT_EQ(built[0]->GetScore()->GetPartCount(), 1);
    // The part had no name in a document with a single part and comes back as "Super System",
    // while the unnamed part of the two-part document below stays unnamed.
    EXPECT_EQ(Part(0, 0)->GetName(), "Super System");
    ASSERT_EQ(built[1]->GetScore()->GetPartCount(), 2);
    EXPECT_EQ(Part(1, 0)->GetName(), "Strings");
    EXPECT_EQ(Part(1, 1)->GetName(), "");

    // The ASSERT lines leave only this lambda when they fail, which keeps the loops from indexing
    // staves or bars that one side lacks; the remaining pairs are still compared.
    const auto same = [](CPart* source, CPart* copy) {
        const CSystemManager& from = source->GetSystemManager();
        const CSystemManager& to = copy->GetSystemManager();
        ASSERT_EQ(to.GetStaffCount(), from.GetStaffCount());
        ASSERT_EQ(to.GetSystemCount(), from.GetSystemCount());
        std::vector<uint16_t> a, b;
        GetVoiceMasks(*source, a);
        GetVoiceMasks(*copy, b);
        EXPECT_EQ(a, b);
        for (int s = 0; s < from.GetStaffCount(); ++s) {
            EXPECT_EQ(to.GetStaff(s)->GetName(), from.GetStaff(s)->GetName());
            for (int bar = 0; bar < from.GetSystemCount(); ++bar) {
                EXPECT_EQ(Columns(to.GetStaff(s), bar), Columns(from.GetStaff(s), bar)) << s << " " << bar;
                EXPECT_TRUE(Shown(to.GetStaff(s), bar));
            }
            EXPECT_NE(to.GetStaff(s)->Measures()[0]->FindFirstChunk(CClefChunk::kTag), nullptr);
        }
    };
    same(one.Score().GetPart(0), Part(0, 0));
    same(two.Score().GetPart(0), Part(1, 0));
    same(two.Score().GetPart(1), Part(1, 1));
}

// Merging puts parts side by side, so both start at bar 0. The Horn, with 2 bars, has its music in
// bars 0 and 1 while the Flute goes on to bar 2; joined, it would have started at bar 3.
TEST_F(ScoreStructureBuild, MergedScorePartsShareOnePartFromSystemZero)
{
    CStructureDoc one;
    one.AddPart("Wind", {{"Flute", 0b0001}}, 3);
    one.AddPart("Brass", {{"Horn", 0b0010}}, 2);
    Build({&one}, [](G& grid) {
        SelectScoreParts(grid, {0, 1});
        grid.MergeSelected();
    });
    ASSERT_EQ(built[0]->GetScore()->GetPartCount(), 1);
    CPart* part = Part(0, 0);
    ASSERT_EQ(part->GetSystemManager().GetNonOssiaStaffCount(), 2);
    CStaff* horn = Main(part, 1);
    EXPECT_EQ(horn->GetName(), "Horn");
    EXPECT_TRUE(horn->HasVoice(1));
    EXPECT_EQ(Columns(horn, 0), 1);
    EXPECT_EQ(Columns(horn, 1), 1);
    EXPECT_EQ(Columns(Main(part, 0), 2), 1);
}

// Joining puts parts one after the other: 20 bars of A and 15 of B give 35. Staves of the same
// name are continued, and a staff that only one source has is hidden during the other's bars.
TEST_F(ScoreStructureBuild, JoinedScorePartsFollowEachOtherInTime)
{
    CStructureDoc a, b;
    a.AddPart("A", {{"Flute", 0b0001}, {"Oboe", 0b0001}}, 20);
    b.AddPart("B", {{"Oboe", 0b0001}, {"Horn", 0b0001}}, 15);
    // Each score has an instrument of its own at index 69: the Horn's must come from B's table.
    for (auto [document, name] : {std::pair{&a, "Zither"}, {&b, "Alphorn"}}) {
        // Both tables get their new entry at the same index but under different names, so a copy
        // that carried over only the number would turn the Alphorn into the Zither.
        CInstrumentTable& table = document->Score().GetInstrumentTable();
        const int index = table.AddDefaultEntry();
        table.SetInstrumentTableEntryName(index, name);
    }
    const int alphorn = b.Score().GetInstrumentTable().GetCount() - 1;
    CEditTransaction direct(&b.doc, nullptr, b.doc.GetIdCounter());
    b.Score().GetPart(0)->GetSystemManager().GetNonOssiaStaff(1)->ApplyTemplateUndoable(&direct, alphorn);
    // Taken after the instruments have been set up, so the comparison at the end covers only what
    // Build might do to the sources.
    const std::vector<uint8_t> before[] = {EnfBytes(a.Score()), EnfBytes(b.Score())};

    Build({&a, &b}, [](G& grid) {
        SelectScoreParts(grid, {0, 1});
        grid.JoinSelected();
        // B's document is left without score parts.
        EXPECT_EQ(grid.CheckLinks().code, 2);
        // Build insists on code 0, so the document that lost its only part to the join has to
        // leave the grid first.
        grid.RemoveItem({G::kDocuments, 1});
    });
    ASSERT_EQ(built.size(), 1u);
    CPart* part = Part(0, 0);
    EXPECT_EQ(part->GetName(), "A / B");
    ASSERT_EQ(part->GetSystemManager().GetSystemCount(), 35);
    ASSERT_EQ(part->GetSystemManager().GetNonOssiaStaffCount(), 3);
    CStaff* flute = Main(part, 0);
    CStaff* oboe = Main(part, 1);
    CStaff* horn = Main(part, 2);
    for (int bar = 0; bar < 35; ++bar) {
        // Bars 0 to 19 come from A and 20 to 34 from B. At bar 19 the Flute is shown and the Horn
        // hidden, at bar 20 it is the other way round, and the Oboe has music in both.
        const bool first = bar < 20;
        EXPECT_EQ(Shown(flute, bar), first) << bar;
        EXPECT_EQ(Columns(flute, bar), first ? 1 : 0) << bar;
        EXPECT_TRUE(Shown(oboe, bar)) << bar;
        EXPECT_EQ(Columns(oboe, bar), 1) << bar;
        EXPECT_EQ(Shown(horn, bar), !first) << bar;
        EXPECT_EQ(Columns(horn, bar), first ? 0 : 1) << bar;
    }
    EXPECT_EQ(oboe->GetName(), "Oboe");
    // The lookup goes through the new score's own table, as the number there need not be the one
    // used in B.
    const CInstrumentTable& table = built[0]->GetScore()->GetInstrumentTable();
    EXPECT_EQ(table.GetInstrumentTableEntryName(horn->GetTemplateNumber()), "Alphorn");
    EXPECT_EQ(horn->GetName(), "Horn");
    EXPECT_EQ(EnfBytes(a.Score()), before[0]);
    EXPECT_EQ(EnfBytes(b.Score()), before[1]);
}

// Starts with four voices and removes two. The clef belongs to no voice, so it must be copied
// whichever voices are kept.
TEST_F(ScoreStructureBuild, KeptVoicesAndSymbolsOfNoVoiceAreCopied)
{
    CStructureDoc one;
    one.AddPart("", {{"Piano", 0b1111}}, 2);
    Build({&one}, [](G& grid) {
        // Voices 2 and 4 leave the part.
        grid.RemoveItem({G::kVoices, 3});
        // The higher index goes first; removing index 1 before it would move the fourth voice to
        // index 2.
        grid.RemoveItem({G::kVoices, 1});
    });
    CStaff* piano = Main(Part(0, 0), 0);
    EXPECT_TRUE(piano->HasVoice(0));
    EXPECT_FALSE(piano->HasVoice(1));
    EXPECT_TRUE(piano->HasVoice(2));
    EXPECT_FALSE(piano->HasVoice(3));
    // One column for each of the two voices left, out of four in the source.
    EXPECT_EQ(Columns(piano, 1), 2);
    EXPECT_NE(piano->Measures()[0]->FindFirstChunk(CClefChunk::kTag), nullptr);
}

// The grid describes only the Violin staff, yet its ossia staff must be copied with it and keep
// its place directly above.
TEST_F(ScoreStructureBuild, OssiaStavesAboveTheSourceComeAlong)
{
    CStructureDoc one;
    one.AddPart("", {{"Violin", 0b0001, 1}}, 2);
    Build({&one});
    const CSystemManager& grid = Part(0, 0)->GetSystemManager();
    ASSERT_EQ(grid.GetStaffCount(), 2);
    EXPECT_EQ(grid.GetStaff(0)->GetOssiaKind(), CStaff::kOssiaAbove);
    EXPECT_EQ(grid.GetStaff(1)->GetOssiaKind(), CStaff::kNormalStaff);
    EXPECT_EQ(grid.GetStaff(1)->CountOssiaBelow(), 0);
    // The main staff's music; an ossia staff keeps only measures that hold an ossia piece.
    EXPECT_EQ(Columns(grid.GetStaff(1), 1), 1);
}

// Makes one undoable change, builds from the document, and then undoes that change. This shows
// that building reads the current state and neither adds to the source's history nor clears it.
TEST_F(ScoreStructureBuild, SourcesKeepTheirHistory)
{
    CStructureDoc one;
    one.AddPart("", {{"Flute", 0b0001}}, 2);
    CEditTransaction* t = one.doc.GetEditTransaction();
    // Begin and End bracket the rename, so it forms a single undo step.
    t->Begin(0);
    one.Score().GetPart(0)->SetNameUndoable(t, "Renamed");
    t->End();
    const std::vector<uint8_t> before = EnfBytes(one.Score());
    Build({&one});
    EXPECT_EQ(EnfBytes(one.Score()), before);
    EXPECT_EQ(Part(0, 0)->GetName(), "Renamed");
    ASSERT_TRUE(one.doc.GetHistory().CanUndo());
    EXPECT_EQ(one.doc.GetHistory().Undo(), 1);
    EXPECT_EQ(one.Score().GetPart(0)->GetName(), "");
    // One undo empties the history: had Build recorded anything in the source, a second step would
    // still be there.
    EXPECT_FALSE(one.doc.GetHistory().CanUndo());
}

// Both a model that has no score and a null pointer are answered with 0, where a successful build
// returns 1.
TEST_F(ScoreStructureBuild, DocumentWithoutScoreBuildsNothing)
{
    CScoreStructure4 builder;
    CScoreDocModel empty;
    EXPECT_EQ(builder.BuildDocument(&empty), 0);
    EXPECT_EQ(builder.BuildDocument(nullptr), 0);
    // Constructing a builder is enough to register it; no build has succeeded at this point.
    EXPECT_EQ(CScoreStructure4::Registered(), &builder);
}

} // namespace

// The undoable setters of the score and its parts: each records its
// operation, undo brings the record back byte for byte, redo repeats the
// change, and without an undo history the model changes directly.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/EditTransaction.h"
#include "editing/ScoreDocModel.h"
#include "editing/ScoreOperations.h"
#include "platform/StringTable.h"
#include "score/EnfWriter.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/stream/EnfStream.h"

namespace {

// A document whose score has two named parts with header parameters.
struct ScoreDoc {
    ScoreDoc()
    {
        doc.SetScore(std::make_unique<CScore>(0, &doc));
        for (int index = 0; index < 2; ++index) {
            CPart* part = Score().InsertPartUndoable(nullptr, index);
            part->SetName(index == 0 ? "Violine" : "Bratsche");
            part->SetParam(0, 1);
            part->SetParam(3, 4572);
        }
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
    std::string UndoLabel()
    {
        std::vector<std::string> rows;
        doc.GetHistory().FillActionList(rows, kUndoListCommand);
        return rows.empty() ? std::string() : rows.front();
    }

    CScoreDocModel doc;
};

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

const std::vector<SetterCase>& SetterCases()
{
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
        const std::vector<uint8_t> firstPart = d.PartBytes(0);
        d.Transaction().Begin(44113);
        c.edit(d, &d.Transaction());
        d.Transaction().End();
        ASSERT_EQ(d.History().UndoCount(), 1);
        const std::vector<uint8_t> after = c.record(d);
        EXPECT_NE(after, before);
        EXPECT_EQ(d.PartBytes(0), firstPart);

        d.History().Undo();
        EXPECT_EQ(c.record(d), before);
        d.History().Redo();
        EXPECT_EQ(c.record(d), after);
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

        ScoreDoc plain;
        c.edit(plain, nullptr);
        EXPECT_EQ(c.record(plain), c.record(recorded));

        ScoreDoc historyless;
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
    pageScore.SetDefaultTempoUndoable(&d.Transaction(), 2, 1, 40);
    pageScore.SetParamUndoable(&d.Transaction(), 0, 1);
    d.Transaction().End();
    int unit = 0, dots = 0, tempo = 0;
    pageScore.GetDefaultTempo(unit, dots, tempo);
    EXPECT_EQ((DefaultTempo{unit, dots, tempo}), (DefaultTempo{2, 1, 40}));
    EXPECT_EQ(pageScore.GetParam(0), 1);
    EXPECT_EQ(d.ScoreBytes(), documentBefore);

    d.History().Undo();
    pageScore.GetDefaultTempo(unit, dots, tempo);
    EXPECT_EQ((DefaultTempo{unit, dots, tempo}), (DefaultTempo{4, 0, 100}));
    EXPECT_EQ(pageScore.GetParam(0), 0);
}

TEST(ScoreSetters, APartOperationWhosePartIsGoneChangesNothing)
{
    ScoreDoc d;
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
        if (c.numerator != 0)
            system->SetTimeSignatureUndoable(nullptr, c.numerator, c.denominator < 0 ? 0 : c.denominator);
        d.Score().SetCutTimeTempoUndoable(&d.Transaction());
        int unit = 0, dots = 0, tempo = 0;
        d.Score().GetDefaultTempo(unit, dots, tempo);
        EXPECT_EQ((DefaultTempo{unit, dots, tempo}), c.halfNoteBeat ? (DefaultTempo{3, 0, 60}) : (DefaultTempo{4, 0, 100}));
        EXPECT_EQ(d.History().UndoCount(), c.halfNoteBeat ? 1 : 0);
    }
    CScore empty;
    empty.SetCutTimeTempoUndoable(nullptr);
    EXPECT_EQ(empty.GetQuarterTempo(), 100);
}

// ------------------------------------------------------------ inserting and deleting parts

TEST(PartInsertion, UndoRemovesThePartAndRedoRebuildsItWithTheSameIds)
{
    ScoreDoc d;
    const std::vector<uint8_t> before = d.ScoreBytes();
    const int32_t firstId = *d.doc.GetIdCounter() + 1;
    CPart* part = d.Score().InsertPartUndoable(&d.Transaction(), 1);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(d.UndoLabel(), LoadResString(44121));
    EXPECT_EQ(part->GetId(), firstId);
    EXPECT_EQ(d.Score().GetPartIndex(part), 1);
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
    EXPECT_EQ(d.Part(1).GetPartIndex(), 1);
    EXPECT_EQ(d.History().Size(), 0U);
}

TEST(PartDeletion, UndoBringsThePartBackByteForByte)
{
    ScoreDoc d;
    // The part to delete has its own page settings and a second staff and bar.
    d.Part(0).GetPageTemplates().SetMode(2);
    d.Part(0).SetParam(2, -120);
    d.Part(0).GetSystemManager().InsertStaffUndoable(nullptr, CStaff::kNormalStaff, 1);
    d.Part(0).GetSystemManager().InsertSystemUndoable(nullptr, 1, false);
    const std::vector<uint8_t> before = d.ScoreBytes();

    d.Score().DeletePartUndoable(&d.Part(0), &d.Transaction());
    EXPECT_EQ(d.Transaction().GetLevel(), 0);
    ASSERT_EQ(d.History().UndoCount(), 1);
    EXPECT_EQ(d.UndoLabel(), LoadResString(44124));
    ASSERT_EQ(d.Score().GetPartCount(), 1);
    EXPECT_EQ(d.Part(0).GetName(), "Bratsche");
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
    EXPECT_FALSE(op.Execute());
    EXPECT_EQ(d.Score().GetPartCount(), 3);
}

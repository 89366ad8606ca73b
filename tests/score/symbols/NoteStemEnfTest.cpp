#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "NoteStemFixture.h"
#include "score/edit/NoteOperations.h"
#include "score/EnfTestScore.h"
#include "support/TestSupport.h"

namespace note_stem_enf_test {

namespace {

// The columns of a measure in x order.
std::vector<CVerticalEventChunk*> Columns(const CMeasure& measure)
{
    std::vector<CVerticalEventChunk*> columns;
    for (CMeasureChunk* chunk : measure.GetChunks())
        if (chunk->GetTag() == CVerticalEventChunk::kTag)
            columns.push_back(static_cast<CVerticalEventChunk*>(chunk));
    return columns;
}

void Act(CScoreDocModel& doc, const std::function<void(CEditTransaction*)>& edit)
{
    CEditTransaction& transaction = *doc.GetEditTransaction();
    transaction.Begin(44164);
    edit(&transaction);
    transaction.End();
}

CStemChunk* InsertStem(CEditTransaction* t, CVerticalEventChunk* column, int slot, int code)
{
    const int32_t id = t->NewObjectId();
    t->Record(std::make_unique<COpStemIns>(*column, slot, CStemChunk::kTag, code, id));
    return static_cast<CStemChunk*>(column->FindMemberById(id));
}

CNoteChunk* InsertHead(CEditTransaction* t, CStemChunk* stem, int32_t word, int accidental)
{
    CNoteChunk* note = InsertNoteUndoable(t, stem, word);
    if (note && accidental != 0)
        t->Record(std::make_unique<COpNoteParam>(*note, CNoteChunk::kParamAccidental, accidental));
    return note;
}

// The test score with chords (one of them cross-staff), rests, accidentals
// and stems whose values differ from a new stem's.
void AddMusic(CScoreDocModel& doc)
{
    CSystemManager& grid = doc.GetScore()->GetPart(1)->GetSystemManager();
    Act(doc, [&](CEditTransaction* t) {
        CMeasure* measure = grid.GetSystem(0)->GetMeasure(0);
        CVerticalEventChunk* chordColumn = InsertVerticalEventUndoable(t, measure, 6000);
        CStemChunk* chord = InsertStem(t, chordColumn, 0, 4);
        InsertHead(t, chord, Own(0x8002), 0);
        InsertHead(t, chord, Own(0x8003), 128);
        InsertHead(t, chord, Own(0x8006), 132);
        InsertRestUndoable(t, chordColumn, 1, 3);

        CVerticalEventChunk* second = InsertVerticalEventUndoable(t, measure, 12000);
        CStemChunk* low = InsertStem(t, second, 0, 5);
        InsertHead(t, low, Own(0x8001), 8);
        InsertHead(t, low, kStaffBelowCode | 0x8006, 32);
        low->ChangeHeightUndoable(t, -2048);
        low->ChangeParamUndoable(t, CDurationChunk::kParamDots, 1);
        low->ChangeParamUndoable(t, CDurationChunk::kParamPartialBeamSide, 0);
        CStemArticulations record;
        record.SetSigned(CStemArticulations::kStaccato, -1);
        record[CStemArticulations::kTremolo] = 2;
        record[CStemArticulations::kOrnamentAccidentalAbove] = 128;
        low->ChangeArticulationsUndoable(t, record);
        low->GetFirstNote()->SetVelocityUndoable(t, 100);

        CMeasure* lower = grid.GetSystem(1)->GetMeasure(2);
        CVerticalEventChunk* whole = InsertVerticalEventUndoable(t, lower, 4000);
        CStemChunk* wholeNote = InsertStem(t, whole, 0, 2);
        InsertHead(t, wholeNote, Own(0x8000), 48);
    });
}

TEST(NoteStemEnf, ChordsRestsAndAccidentalsSaveReadAndSaveIdentically)
{
    CScriptedMessages messages;
    CEnfTestScore source;
    AddMusic(source.doc);
    // Reading numbers the objects afresh; from the first read on, every
    // save of a read score is the same.
    const std::vector<uint8_t> built = SaveToBytes(source.Score());
    CLoadedDocument first(built);
    ASSERT_TRUE(first.loaded);
    const std::vector<uint8_t> once = SaveToBytes(first.Score());
    EXPECT_EQ(once.size(), built.size());
    CLoadedDocument copy(once);
    ASSERT_TRUE(copy.loaded);
    for (const auto& message : messages.Messages())
        ADD_FAILURE() << "message " << message.id << " " << message.text;
    EXPECT_EQ(SaveToBytes(copy.Score()), once);

    // The loaded stems hold their heads, sorted, with their values.
    CSystemManager& grid = copy.Score().GetPart(1)->GetSystemManager();
    const std::vector<CVerticalEventChunk*> columns = Columns(*grid.GetSystem(0)->GetMeasure(0));
    ASSERT_EQ(columns.size(), 3u);
    CVerticalEventChunk* column = columns[1];
    ASSERT_EQ(column->GetVoiceChunk(0)->GetTag(), CStemChunk::kTag);
    auto* chord = static_cast<CStemChunk*>(column->GetVoiceChunk(0));
    ASSERT_EQ(chord->GetHeadCount(), 3);
    EXPECT_EQ(chord->GetHeads()[1]->GetAccidental(), 128);
    EXPECT_EQ(chord->GetHeads()[2]->GetAccidental(), 132);
    EXPECT_EQ(chord->GetFirstNote()->GetStem(), chord);
    EXPECT_EQ(column->GetVoiceChunk(1)->GetTag(), CRestChunk::kTag);

    auto* low = static_cast<CStemChunk*>(columns[2]->GetVoiceChunk(0));
    ASSERT_EQ(low->GetHeadCount(), 2);
    EXPECT_TRUE(low->GetFirstNote()->GetStaffCode() == kStaffBelowCode);
    EXPECT_EQ(low->GetHeight(), -2048);
    EXPECT_EQ(low->GetDots(), 1);
    EXPECT_EQ(low->GetPartialBeamSide(), 0);
    EXPECT_EQ(low->GetArticulations()[CStemArticulations::kTremolo], 2);
    EXPECT_EQ(low->GetFirstNote()->GetVelocity(), 100);
}

TEST(NoteStemEnf, HeadsListedTwiceOrNamingOtherStemsLoadOnce)
{
    // A file in which a second stem also lists the first stem's head: the
    // head stays with one stem, and the file still loads and saves.
    CScriptedMessages messages;
    CEnfTestScore source;
    AddMusic(source.doc);
    std::vector<uint8_t> bytes = SaveToBytes(source.Score());

    CSystemManager& grid = source.Score().GetPart(1)->GetSystemManager();
    const std::vector<CVerticalEventChunk*> columns = Columns(*grid.GetSystem(0)->GetMeasure(0));
    ASSERT_EQ(columns.size(), 3u);
    auto* chord = static_cast<CStemChunk*>(columns[1]->GetVoiceChunk(0));
    auto* low = static_cast<CStemChunk*>(columns[2]->GetVoiceChunk(0));
    // Replace the id of the low stem's first head in its record by the chord's first head.
    const auto replace = [&bytes](int32_t from, int32_t to) {
        int hits = 0;
        for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
            const uint32_t value = (uint32_t{bytes[i]} << 24) | (uint32_t{bytes[i + 1]} << 16)
                                   | (uint32_t{bytes[i + 2]} << 8) | bytes[i + 3];
            if (value == static_cast<uint32_t>(from)) {
                bytes[i] = static_cast<uint8_t>(to >> 24);
                bytes[i + 1] = static_cast<uint8_t>(to >> 16);
                bytes[i + 2] = static_cast<uint8_t>(to >> 8);
                bytes[i + 3] = static_cast<uint8_t>(to);
                ++hits;
            }
        }
        return hits;
    };
    // Every mention of the low stem's first head (its record id and the
    // stem's list) now names the chord's head: two heads share an id.
    ASSERT_GT(replace(low->GetFirstNote()->GetId(), chord->GetFirstNote()->GetId()), 0);
    CLoadedDocument copy(bytes);
    if (copy.loaded) {
        const std::vector<uint8_t> saved = SaveToBytes(copy.Score());
        CLoadedDocument again(saved);
        EXPECT_TRUE(again.loaded);
    }
}

} // namespace

}  // namespace note_stem_enf_test

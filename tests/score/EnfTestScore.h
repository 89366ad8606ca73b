/*
 * Connects the two directions the file tests need: a score in memory to bytes, and bytes back to a
 * score. Saving goes through a write stream. Loading builds a new document, gives it an empty
 * score and lets that score read the stream. To locate records, the header is first parsed into a
 * throwaway score, because its fields vary in length, and the record headers are scanned from
 * there. The test score makes its contents inside edit transactions, first the grid of staves and
 * systems and then what stands in it.
 */
#pragma once
// A score built through the model's own editing paths, for the file tests:
// two parts (two and three staves), several bars, clefs, keys, time
// signatures, barline kinds and columns with rests; plus helpers to save a
// score to bytes and to read bytes back into a fresh document.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "score/EnfReader.h"
#include "score/GridCheck.h"
#include "score/EnfWriter.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/Rest.h"
#include "score/symbols/VerticalEvent.h"

// For EXPECT_TRUE: equal byte images, else where they first differ.
inline ::testing::AssertionResult SameBytes(const std::vector<uint8_t>& actual,
                                            const std::vector<uint8_t>& expected)
{
    // The search stops at the end of the shorter image, so a file that is only a prefix of the
    // other also fails, with the difference reported at its end.
    const auto [a, b] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    if (a == actual.end() && b == expected.end())
        return ::testing::AssertionSuccess();
    const std::ptrdiff_t at = a - actual.begin();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "sizes " << actual.size() << " and " << expected.size() << ", first difference at " << at << ":";
    const auto byteAt = [](const std::vector<uint8_t>& bytes, std::ptrdiff_t i) {
        // Gives -1, which no byte can be, for a position past the end. For sizes 10 and 12 with an
        // equal start, the difference is at 10 and the listing shows -1 beside the two extra
        // bytes.
        return i < static_cast<std::ptrdiff_t>(bytes.size()) ? int(bytes[static_cast<std::size_t>(i)]) : -1;
    };
    for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(0, at - 12); i < at + 12; ++i)
        failure << " " << byteAt(actual, i) << "/" << byteAt(expected, i);
    return failure;
}

inline std::vector<uint8_t> SaveToBytes(const CScore& score)
{
    CEnfWriteStream stream;
    WriteEnf(score, stream);
    return stream.Bytes();
}

// Where the records of a saved file begin.
inline int32_t RecordsStart(const std::vector<uint8_t>& bytes)
{
    // The header is read by the reader's own functions, so this offset follows the lengths of
    // title, composer and tables. The document and score exist only to receive those fields.
    CScoreDocModel scratch;
    CScore score(0, &scratch);
    CEnfReadStream stream(bytes, 0, &scratch);
    stream.ReadFileHeader();
    std::vector<int32_t> partIds;
    ReadScoreHeader(score, stream, partIds);
    return stream.Position();
}

inline std::vector<EnfRecordInfo> Records(const std::vector<uint8_t>& bytes)
{
    // The version is given directly because the seek jumps over the header that would have
    // supplied it. Offsets in the result count from the start of the file, so tests can use them
    // as indexes into the same bytes.
    CEnfReadStream stream(bytes, kNewestEnfVersion);
    stream.Seek(RecordsStart(bytes));
    std::vector<EnfRecordInfo> records;
    EXPECT_TRUE(ScanRecordHeaders(stream, records));
    return records;
}

// A document whose score is read from bytes (as a file of any version).
struct CLoadedDocument {
    explicit CLoadedDocument(std::vector<uint8_t> bytes)
    {
        // The score has to be in place before the load, which is called on it. The stream lives
        // only as long as this constructor; afterwards the loaded flag and the document hold the
        // result, and a refused file still leaves a score that can be queried.
        doc.SetScore(std::make_unique<CScore>(0, &doc));
        CEnfReadStream stream(std::move(bytes), 0, &doc);
        loaded = doc.GetScore()->LoadEnf(&doc, stream);
    }
    CScore& Score() { return *doc.GetScore(); }

    CScoreDocModel doc;
    bool loaded = false;
};

// Part 0 has 2 staves and 3 systems, part 1 has 3 staves and 2 systems. That makes six measures in
// each part but in different shapes, so tests can tell them apart.
class CEnfTestScore {
public:
    CEnfTestScore()
    {
        doc.SetScore(std::make_unique<CScore>(0, &doc));
        CScore& score = *doc.GetScore();
        score.SetTitle("Sonatine");
        score.SetComposer("A. Composer");
        AddPart(0, 2, 3);
        AddPart(1, 3, 2);
        score.GetPart(0)->SetName("Violin");
        score.GetPart(1)->SetName("Piano");
    }

    CScore& Score() { return *doc.GetScore(); }

    CScoreDocModel doc;

private:
    // Runs one group of edits between Begin and End, so the undoable calls have an open
    // transaction to record into.
    void Act(const std::function<void(CEditTransaction*)>& edit)
    {
        CEditTransaction& transaction = *doc.GetEditTransaction();
        transaction.Begin(44164);
        edit(&transaction);
        transaction.End();
    }

    void AddPart(int index, int staves, int systems)
    {
        CScore& score = Score();
        CPart* part = score.InsertPart(index, doc.NewObjectId(), doc.NewObjectId(), doc.NewObjectId(),
                                       doc.NewObjectId(), doc.NewObjectId(), doc.NewObjectId());
        CSystemManager& grid = part->GetSystemManager();
        Act([&](CEditTransaction* t) {
            // Both loops start at 1 because a new part already has its first staff and its first
            // system.
            for (int staff = 1; staff < staves; ++staff)
                grid.InsertStaffUndoable(t, CStaff::kNormalStaff, staff);
            for (int system = 1; system < systems; ++system)
                grid.InsertSystemUndoable(t, system, false);
        });
        // A second transaction fills the grid once all staves and systems exist, as the code below
        // addresses them by index.
        Act([&](CEditTransaction* t) {
            grid.GetSystem(0)->SetTimeSignatureUndoable(t, 3, 4);
            grid.GetSystem(systems - 1)->SetTimeSignatureUndoable(t, 2, 2);
            grid.GetLastSystem()->GetEndBarline()->ChangeParamUndoable(t, CBarlineChunk::kParamKind,
                                                                      CBarlineChunk::kFinal);
            for (int staff = 0; staff < staves; ++staff) {
                // Naming a staff gives it its track-name event.
                grid.GetStaff(staff)->SetNameAndAbbreviationUndoable(t, "Staff " + std::to_string(staff + 1),
                                                                     "St. " + std::to_string(staff + 1));
                CMeasure* first = grid.GetSystem(0)->GetMeasure(staff);
                // Only the lowest staff gets the bass clef; with three staves, 0 and 1 are treble
                // and 2 is bass.
                InsertClefUndoable(t, first, 0, t->NewObjectId())
                    ->ChangeKindUndoable(t, staff == staves - 1 ? kClefBass : kClefTreble);
                InsertKeySignatureUndoable(t, t->NewObjectId(), first)->ChangeUndoable(t, 2, kSharpKind, true);
                for (int system = 0; system < systems; ++system) {
                    CMeasure* measure = grid.GetSystem(system)->GetMeasure(staff);
                    CVerticalEventChunk* column = InsertVerticalEventUndoable(t, measure, 2000);
                    InsertRestUndoable(t, column, 0, 4);
                }
            }
        });
    }
};

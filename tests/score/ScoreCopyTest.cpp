// Copies of a score or of one part into another document, and the small
// score helpers (drum track, instrument names, page table).

#include <memory>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "score/edit/ScoreDocModel.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/records/DrumData.h"
#include "score/records/InstrumentTable.h"
#include "score/records/TextStyles.h"

namespace {

// A document with parts made by the score's own insertion: part i has i + 1
// staves and i + 2 bars.
struct SourceDoc {
    // Giving every part a different shape lets a mix-up between parts show. With three parts, the
    // last one has three staves and four bars.
    explicit SourceDoc(int parts)
    {
        doc.SetScore(std::make_unique<CScore>(0, &doc));
        for (int i = 0; i < parts; ++i) {
            // The order in which C++ evaluates these arguments isn't fixed, so which object gets
            // which id may vary. The tests may rely on the ids being distinct, not on a particular
            // assignment.
            CPart* part = Score().InsertPart(i, doc.NewObjectId(), doc.NewObjectId(), doc.NewObjectId(),
                                             doc.NewObjectId(), doc.NewObjectId(), doc.NewObjectId());
            // Both loops start at 1 because InsertPart has already made staff 0 and bar 0. For i =
            // 2 this adds staves 1 and 2, and bars 1 to 3.
            for (int s = 1; s <= i; ++s)
                part->GetSystemManager().InsertStaffUndoable(nullptr, CStaff::kNormalStaff, s);
            for (int b = 1; b <= i + 1; ++b)
                part->GetSystemManager().InsertSystemUndoable(nullptr, b, false);
            part->SetName("Part " + std::to_string(i));
            part->SetParam(2, 100 + i);
        }
    }
    CScore& Score() { return *doc.GetScore(); }

    CScoreDocModel doc;
};

// Returns the ids in the order in which the score collects its objects, duplicates included, so a
// caller can detect an id used twice.
std::vector<int32_t> CollectIds(CScore& score)
{
    ScoreObjectList objects;
    score.CollectObjects(objects);
    std::vector<int32_t> ids;
    for (CScoreObject* object : objects)
        ids.push_back(object->GetId());
    return ids;
}

// Compares shape and settings but not ids, which are meant to differ. A failed ASSERT only leaves
// this helper; the calling test carries on.
void ExpectSameStructure(CPart& source, CPart& copy)
{
    EXPECT_EQ(copy.GetName(), source.GetName());
    for (int n = 0; n < CPart::kParamCount; ++n)
        EXPECT_EQ(copy.GetParam(n), source.GetParam(n));
    EXPECT_TRUE(copy.GetPageTemplates() == source.GetPageTemplates());
    EXPECT_EQ(copy.GetPageImages().Count(), source.GetPageImages().Count());
    CSystemManager& from = source.GetSystemManager();
    CSystemManager& to = copy.GetSystemManager();
    // The counts must agree before the loops below, which use the copy's counts to index the
    // source as well.
    ASSERT_EQ(to.GetStaffCount(), from.GetStaffCount());
    ASSERT_EQ(to.GetSystemCount(), from.GetSystemCount());
    for (int i = 0; i < to.GetSystemCount(); ++i) {
        ASSERT_NE(to.GetSystem(i), nullptr);
        EXPECT_EQ(to.GetSystem(i)->GetMeasureCount(), from.GetSystem(i)->GetMeasureCount());
        // Checks that the copied objects point to their new manager. A pointer left on the
        // source's manager would tie the two documents together.
        EXPECT_EQ(to.GetSystem(i)->GetSystemManager(), &to);
    }
    for (int i = 0; i < to.GetStaffCount(); ++i)
        EXPECT_EQ(to.GetStaff(i)->GetSystemManager(), &to);
}

} // namespace

TEST(ScoreCopyTest, WholeScoreCopyKeepsPartsDrumTrackAndScoreFields)
{
    SourceDoc source(3);
    CScore& score = source.Score();
    score.SetDrumTrack(nullptr, score.GetPart(1));
    score.SetTitle("Title");
    score.SetComposer("Composer");
    score.SetTempo(3, 1, 72);
    score.SetParam(0, 1);
    // Any value other than that of a new score will do here, so that the check further down can
    // tell a reset table from a copied one.
    score.SetMidiTableEntry(0, 3, 9);
    tagETextStyle style = score.GetTextStyles().GetAt(0);
    style.name = "Own style";
    score.GetTextStyles().AddStyle(style);
    score.GetInstrumentTable().SetInstrumentShortName(0, "Pno.");

    CScoreDocModel target;
    // Moves the target's counter to 500 first. An id carried over from the small source document
    // would then fall below the range expected of new ones.
    for (int i = 0; i < 500; ++i)
        target.NewObjectId();
    // A null second argument copies all parts; a part given there is copied alone.
    std::unique_ptr<CScore> copy = score.CloneForDocument(&target, nullptr);

    ASSERT_EQ(copy->GetPartCount(), 3);
    EXPECT_EQ(copy->GetDocument(), &target);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ExpectSameStructure(*score.GetPart(i), *copy->GetPart(i));
        EXPECT_EQ(copy->GetPart(i)->GetScore(), copy.get());
        EXPECT_EQ(copy->GetPart(i)->GetPartIndex(), i);
        EXPECT_EQ(copy->GetPart(i)->GetMidiPart(), nullptr);
    }
    // The drum track has to be the copy's own part at the same position, not a pointer to the
    // source's part.
    EXPECT_EQ(copy->GetDrumTrackPart(), copy->GetPart(1));

    EXPECT_EQ(copy->GetTitle(), "Title");
    EXPECT_EQ(copy->GetComposer(), "Composer");
    int unit = 0, dots = 0, tempo = 0;
    copy->GetDefaultTempo(unit, dots, tempo);
    EXPECT_EQ(unit, 3);
    EXPECT_EQ(dots, 1);
    EXPECT_EQ(tempo, 72);
    EXPECT_EQ(copy->GetParam(0), 1);
    EXPECT_TRUE(copy->GetTextStyles() == score.GetTextStyles());
    EXPECT_TRUE(copy->GetInstrumentTable() == score.GetInstrumentTable());
    EXPECT_EQ(copy->GetInstrumentShortName(0), "Pno.");
    EXPECT_TRUE(copy->GetDrumDataList() == score.GetDrumDataList());
    // The MIDI tables keep the values of a new score.
    EXPECT_EQ(copy->GetMidiTableEntry(0, 3), 0xffff);
    EXPECT_EQ(copy->GetChangeCounter(), 2);

    // Ids are unique in the new document and continue its counter.
    const std::vector<int32_t> ids = CollectIds(*copy);
    const std::set<int32_t> distinct(ids.begin(), ids.end());
    // The set drops duplicates, so equal sizes mean that no id was given out twice.
    EXPECT_EQ(distinct.size(), ids.size());
    EXPECT_GT(*distinct.begin(), 500);
    // The set is sorted, so rbegin() is the largest id. The counter holds the last number handed
    // out, which is why equality is allowed.
    EXPECT_LE(*distinct.rbegin(), *target.GetIdCounter());
    // Each part's copy is numbered after the one before it.
    EXPECT_LT(copy->GetPart(0)->GetId(), copy->GetPart(1)->GetId());
    EXPECT_LT(copy->GetPart(1)->GetSystemManager().GetStaff(1)->GetId(),
              copy->GetPart(2)->GetSystemManager().GetStaff(0)->GetId());
    // The source is untouched.
    EXPECT_EQ(score.GetPart(0)->GetScore(), &score);
}

TEST(ScoreCopyTest, OnePartCopyTakesTheDrumTrackOnlyWhenItCarriesIt)
{
    struct Case {
        const char* name;
        int copied;
        bool isDrumTrack;
    };
    // Part 1 is the drum track in both cases; what changes is which part is copied.
    for (const Case& c : {Case{"the drum-track part", 1, true}, Case{"another part", 0, false}}) {
        SCOPED_TRACE(c.name);
        SourceDoc source(2);
        source.Score().SetDrumTrack(nullptr, source.Score().GetPart(1));
        CScoreDocModel target;
        std::unique_ptr<CScore> copy = source.Score().CloneForDocument(&target, source.Score().GetPart(c.copied));
        ASSERT_EQ(copy->GetPartCount(), 1);
        ExpectSameStructure(*source.Score().GetPart(c.copied), *copy->GetPart(0));
        // When part 1 is copied alone it becomes part 0 of the new score, so the drum track has to
        // follow it to that index. When part 0 is copied, the drum track stays behind and the copy
        // has none.
        EXPECT_EQ(copy->GetDrumTrackPart(), c.isDrumTrack ? copy->GetPart(0) : nullptr);
    }
}

TEST(ScoreCopyTest, PartCloneIsDetachedWithFreshIds)
{
    SourceDoc source(2);
    CPart& part = *source.Score().GetPart(1);
    part.SetPageImage(2, "/no/such/scan.tif", 1);
    CScoreDocModel target;
    // Clone is given this score and draws the new ids from its document's counter, so the score
    // has to exist first.
    target.SetScore(std::make_unique<CScore>(0, &target));
    const int32_t before = *target.GetIdCounter();

    std::unique_ptr<CPart> copy = part.Clone(target.GetScore());
    ASSERT_NE(copy, nullptr);
    // Clone uses the target score for numbering but doesn't add the part to it. That is left to
    // AddPart below.
    EXPECT_EQ(copy->GetScore(), nullptr);
    EXPECT_EQ(copy->GetMidiPart(), nullptr);
    EXPECT_GT(copy->GetId(), before);
    EXPECT_NE(copy->GetId(), part.GetId());
    ExpectSameStructure(part, *copy);
    std::string path;
    int32_t page = -1;
    ASSERT_TRUE(copy->GetPageImageInfo(2, path, page));
    EXPECT_EQ(path, "/no/such/scan.tif");
    // The page was set as 1, counting from one, and is reported as 0.
    EXPECT_EQ(page, 0);

    // The score takes ownership and copy is empty from here on, so the rest of the test works
    // through the returned pointer.
    CPart* added = target.GetScore()->AddPart(std::move(copy));
    // Sampled after the copy is numbered. A staff inserted later has to get a higher id, or it
    // could collide with one of the cloned objects.
    const int32_t afterCopy = *target.GetIdCounter();
    EXPECT_EQ(added->GetScore(), target.GetScore());
    // New objects of the copy's manager come from the target document's counter.
    CStaff* staff =
        added->GetSystemManager().InsertStaffUndoable(nullptr, CStaff::kNormalStaff, 0);
    ASSERT_NE(staff, nullptr);
    EXPECT_GT(staff->GetId(), afterCopy);
    EXPECT_LE(staff->GetId(), *target.GetIdCounter());
}

TEST(ScoreCopyTest, PageTableHasOneZeroPerPageImageOfEachPart)
{
    SourceDoc source(2);
    source.Score().SetPageImage(0, 2, "/no/such/scan.tif", 1);
    // Starts with three rows of old values for a score of two parts, so both a leftover row and a
    // leftover 7 would be noticed.
    std::vector<std::vector<uint32_t>> table{{7}, {7}, {7}};
    source.Score().MakePageTable(table);
    ASSERT_EQ(table.size(), 2U);
    // Setting slot 2 makes slots 0 to 2, hence three zeros. The second part has no page images and
    // gets an empty row.
    EXPECT_EQ(table[0], (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_TRUE(table[1].empty());

    CScore empty;
    // A score without parts has to clear the two rows left from the previous call.
    empty.MakePageTable(table);
    EXPECT_TRUE(table.empty());
}

TEST(ScoreCopyTest, DrumTrackSettingsAreCopiedOrReset)
{
    SourceDoc source(1);
    CScore& score = source.Score();
    CDrumDataList settings;
    settings.InsertSection("Rock", 0, 3);
    // The list is passed by pointer and compared by value afterwards. Passing null instead, as
    // below, puts back the default settings, and a null part removes the drum track.
    score.SetDrumTrack(&settings, score.GetPart(0));
    EXPECT_TRUE(score.GetDrumDataList() == settings);
    EXPECT_EQ(score.GetDrumTrackPart(), score.GetPart(0));

    score.SetDrumTrack(nullptr, nullptr);
    EXPECT_TRUE(score.GetDrumDataList() == CDrumDataList());
    EXPECT_EQ(score.GetDrumTrackPart(), nullptr);
}

TEST(ScoreCopyTest, InstrumentShortNamesAnswerEmptyOutsideTheTable)
{
    CScore score;
    score.GetInstrumentTable().SetInstrumentShortName(1, "Vl.");
    EXPECT_EQ(score.GetInstrumentShortName(1), "Vl.");
    // Tests the index just below the table and the one just past its end. Both must give an empty
    // name rather than reach outside the entries.
    EXPECT_EQ(score.GetInstrumentShortName(-1), "");
    EXPECT_EQ(score.GetInstrumentShortName(CInstrumentTable::kMaxEntries), "");
}

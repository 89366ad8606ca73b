// The score: a new score's state, the default tempo, the change counter and
// the part list.

#include <algorithm>
#include <climits>
#include <memory>

#include <gtest/gtest.h>

#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiPart.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/records/DrumData.h"
#include "score/records/InstrumentTable.h"
#include "score/symbols/Barline.h"

namespace {

// A document whose score has `parts` parts made by the score's own insertion.
struct ScoreDoc {
    // Each part is inserted at the end of those already there, so part i of the finished score was
    // the i-th made and has the i-th block of six ids.
    explicit ScoreDoc(int parts)
    {
        doc.SetScore(std::make_unique<CScore>(0, &doc));
        for (int i = 0; i < parts; ++i)
            InsertAt(i);
    }
    CPart* InsertAt(int index)
    {
        // The ids go into locals first because C++ does not fix the order in which arguments are
        // evaluated. They are drawn as part, end barline, start barline, measure, system and
        // staff, which differs from the order InsertPart takes them in.
        const int32_t partId = doc.NewObjectId();
        const int32_t end = doc.NewObjectId();
        const int32_t start = doc.NewObjectId();
        const int32_t measure = doc.NewObjectId();
        const int32_t system = doc.NewObjectId();
        const int32_t staff = doc.NewObjectId();
        return Score().InsertPart(index, partId, staff, system, measure, start, end);
    }
    CScore& Score() { return *doc.GetScore(); }

    CScoreDocModel doc;
};

} // namespace

TEST(ScoreTest, NewScoreHasTheDocumentedDefaults)
{
    CScore score;
    // The starting values differ from the expected defaults, so a getter that left one of them
    // unwritten would be caught. That is why dots begins at -1: its default is 0.
    int unit = 0, dots = -1, tempo = 0;
    score.GetDefaultTempo(unit, dots, tempo);
    EXPECT_EQ(unit, 4);
    EXPECT_EQ(dots, 0);
    EXPECT_EQ(tempo, 100);
    EXPECT_EQ(score.GetViewMode(), 1);
    EXPECT_EQ(score.GetChangeCounter(), 1);
    for (int table = 0; table < 2; ++table)
        for (int i = 0; i < CScore::kMidiTableSize; ++i)
            EXPECT_EQ(score.GetMidiTableEntry(table, i), 0xffff) << table << "/" << i;
    EXPECT_EQ(score.GetPartCount(), 0);
    EXPECT_EQ(score.GetDrumTrackPart(), nullptr);
    EXPECT_EQ(score.GetParam(0), 0);
    EXPECT_EQ(score.GetTag(), MakeTag("scor"));
    EXPECT_EQ(score.GetId(), 0);
    // A score made without a document has no id counter to share.
    EXPECT_EQ(score.GetIdCounter(), nullptr);
}

TEST(ScoreTest, QuarterTempoCountsTheBeatInQuarterNotes)
{
    struct Case {
        const char* name;
        int unit, dots, tempo, quarterTempo;
    };
    // Unit 3 is a half note, 4 a quarter and 5 an eighth. So 60 half notes make 60 * 2 = 120
    // quarters, 60 dotted quarters 60 * 1.5 = 90, and 120 eighths 120 / 2 = 60. A unit outside the
    // known ones gives 0.
    const Case cases[] = {
        {"half note at 60", 3, 0, 60, 120},
        {"quarter note at 100", 4, 0, 100, 100},
        {"dotted quarter at 60", 4, 1, 60, 90},
        {"eighth note at 120", 5, 0, 120, 60},
        {"invalid unit", 0, 0, 100, 0},
    };
    for (const Case& c : cases) {
        CScore score;
        score.SetTempo(c.unit, c.dots, c.tempo);
        EXPECT_EQ(score.GetQuarterTempo(), c.quarterTempo) << c.name;
    }
}

TEST(ScoreTest, ChangeCounterGrowsAndNeverBecomesZero)
{
    struct Case {
        int32_t before, after;
    };
    // Stepping from -1 would give 0, which is skipped, so the counter goes to 1. At the top of the
    // range it wraps to INT32_MIN and goes on counting from there.
    for (const Case c : {Case{1, 2}, Case{-1, 1}, Case{INT32_MAX, INT32_MIN}, Case{-5, -4}}) {
        CScore score;
        score.SetChangeCounter(c.before);
        EXPECT_EQ(score.RefreshParts(nullptr), 1);
        EXPECT_EQ(score.GetChangeCounter(), c.after) << c.before;
    }
    CScore score;
    // Setting the view mode counts as a change too and raises the counter from 1 to 2.
    score.SetViewMode(3);
    EXPECT_EQ(score.GetViewMode(), 3);
    EXPECT_EQ(score.GetChangeCounter(), 2);
}

TEST(ScoreTest, ParametersAndTablesIgnoreNumbersTheyDoNotHave)
{
    CScore score;
    // The parameter is a flag, so 5 is stored as 1. Parameter 1 does not exist: writing it does
    // nothing and reading it gives 0.
    score.SetParam(0, 5);
    score.SetParam(1, 1);
    EXPECT_EQ(score.GetParam(0), 1);
    EXPECT_EQ(score.GetParam(1), 0);
    score.SetMidiTableEntry(1, 31, 7);
    // Table 2 and the indices 32 and -1 lie just outside the two tables of 32 entries. The write
    // must be dropped and not clamped, so entry 31 of table 0 keeps 0xffff, which is also what
    // reading a missing table returns.
    score.SetMidiTableEntry(2, 0, 7);
    score.SetMidiTableEntry(0, 32, 7);
    score.SetMidiTableEntry(0, -1, 7);
    EXPECT_EQ(score.GetMidiTableEntry(1, 31), 7);
    EXPECT_EQ(score.GetMidiTableEntry(0, 31), 0xffff);
    EXPECT_EQ(score.GetMidiTableEntry(2, 0), 0xffff);
}

TEST(ScoreTest, InsertedPartGetsAManagerWithTheGivenIds)
{
    ScoreDoc s(0);
    // Distinct ids in argument order: part 50, staff 51, system 52, measure 53, start barline 54,
    // end barline 55. Two swapped arguments would show in the lookups below.
    CPart* part = s.Score().InsertPart(0, 50, 51, 52, 53, 54, 55);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetId(), 50);
    EXPECT_EQ(part->GetScore(), &s.Score());
    CSystemManager& manager = part->GetSystemManager();
    ASSERT_EQ(manager.GetStaffCount(), 1);
    ASSERT_EQ(manager.GetSystemCount(), 1);
    EXPECT_EQ(manager.GetStaff(0)->GetId(), 51);
    EXPECT_EQ(manager.GetSystem(0)->GetId(), 52);
    EXPECT_EQ(part->FindStaffById(51), manager.GetStaff(0));
    EXPECT_EQ(part->FindSystemById(52), manager.GetSystem(0));
    EXPECT_NE(part->FindBarlineById(54), nullptr);
    EXPECT_NE(part->FindBarlineById(55), nullptr);
    // The lookup goes by kind as well as by id: 52 exists, but it is the system's.
    EXPECT_EQ(part->FindStaffById(52), nullptr);
    EXPECT_EQ(s.Score().GetChangeCounter(), 2);
}

TEST(ScoreTest, PartsAreRenumberedAfterInsertionAndRemoval)
{
    ScoreDoc s(2);
    CPart* first = s.Score().GetPart(0);
    CPart* second = s.Score().GetPart(1);
    CPart* inserted = s.InsertAt(0);
    ASSERT_EQ(s.Score().GetPartCount(), 3);
    EXPECT_EQ(inserted->GetPartIndex(), 0);
    EXPECT_EQ(first->GetPartIndex(), 1);
    EXPECT_EQ(second->GetPartIndex(), 2);
    EXPECT_EQ(s.Score().GetPartIndex(second), 2);
    EXPECT_EQ(s.Score().FindPartById(second->GetId()), second);

    // The first part now stands at index 1. Removing it must also clear the drum track's
    // reference, which would otherwise point to a deleted part. The local pointer first must not
    // be used after that either.
    s.Score().SetDrumTrack(nullptr, first);
    s.Score().RemovePart(1);
    EXPECT_EQ(s.Score().GetDrumTrackPart(), nullptr);
    ASSERT_EQ(s.Score().GetPartCount(), 2);
    EXPECT_EQ(s.Score().GetPart(0), inserted);
    EXPECT_EQ(s.Score().GetPart(1), second);
    EXPECT_EQ(second->GetPartIndex(), 1);

    // Indices beyond either end are ignored, and the lookups below answer a miss with null or -1.
    s.Score().RemovePart(2);
    s.Score().RemovePart(-1);
    EXPECT_EQ(s.Score().GetPartCount(), 2);
    EXPECT_EQ(s.Score().GetPart(2), nullptr);
    EXPECT_EQ(s.Score().GetPartIndex(nullptr), -1);
    EXPECT_EQ(s.Score().FindPartById(-7), nullptr);

    s.Score().ClearParts();
    EXPECT_EQ(s.Score().GetPartCount(), 0);
}

TEST(ScoreTest, PageImageSlotsOfPartsBeyondTheListAreNotSet)
{
    ScoreDoc s(1);
    EXPECT_FALSE(s.Score().HasPageImageSlots());
    s.Score().SetPageImage(1, 0, "/no/such/page.tif", 1);
    EXPECT_FALSE(s.Score().HasPageImageSlots());
    // With no slots at all there is nothing left to load, so the answer is true.
    EXPECT_TRUE(s.Score().AllPageImagesLoaded());

    // Setting slot 1 creates an empty slot 0 before it, for which GetPageImageInfo returns false.
    // The file does not exist, so the slots are there but the images are not loaded.
    s.Score().SetPageImage(0, 1, "/no/such/page.tif", 2);
    EXPECT_TRUE(s.Score().HasPageImageSlots());
    EXPECT_FALSE(s.Score().AllPageImagesLoaded());
    std::string path;
    int32_t page = -1;
    EXPECT_FALSE(s.Score().GetPart(0)->GetPageImageInfo(0, path, page));
    ASSERT_TRUE(s.Score().GetPart(0)->GetPageImageInfo(1, path, page));
    EXPECT_EQ(path, "/no/such/page.tif");
    EXPECT_EQ(page, 1);
    EXPECT_FALSE(s.Score().GetPart(0)->GetPageImageInfo(-1, path, page));
    EXPECT_FALSE(s.Score().GetPart(0)->GetPageImageInfo(2, path, page));
}

TEST(ScoreTest, PageImageEntriesListEverySlotPartByPart)
{
    ScoreDoc s(2);
    s.Score().SetPageImage(0, 1, "/no/such/a.tif", 2);
    s.Score().SetPageImage(1, 0, "/no/such/b.tif", 1);
    std::vector<CImgItem> entries;
    s.Score().FillPageImageEntries(entries);
    // Part 0 has two slots, the first of them empty, and part 1 has one, which makes three
    // entries. Empty slots are listed with an empty path.
    ASSERT_EQ(entries.size(), 3U);
    const int parts[] = {0, 0, 1};
    const int pageSlots[] = {0, 1, 0};
    const char* paths[] = {"", "/no/such/a.tif", "/no/such/b.tif"};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].partIndex, parts[i]);
        EXPECT_EQ(entries[i].pageIndex, pageSlots[i]);
        EXPECT_EQ(entries[i].path, paths[i]);
    }
    // The entry keeps the page number as it was set, counted from 1, whereas GetPageImageInfo
    // gives it counted from 0.
    EXPECT_EQ(entries[1].pageNumber, 2);
}

TEST(ScoreTest, MarksAreCountedOverTheParts)
{
    ScoreDoc s(3);
    EXPECT_EQ(s.Score().CountMarkedParts(), 0);
    EXPECT_EQ(s.Score().GetFirstMarkedPart(), nullptr);
    s.Score().GetPart(1)->SetMarked(true);
    // Marking a part also marks the staves inside it.
    EXPECT_TRUE(s.Score().GetPart(1)->GetSystemManager().GetStaff(0)->IsMarked());
    EXPECT_EQ(s.Score().GetFirstMarkedPart(), s.Score().GetPart(1));
    // Counting refreshes each part's mark from its contents, where nothing is marked.
    EXPECT_EQ(s.Score().CountMarkedParts(), 0);
    EXPECT_EQ(s.Score().GetFirstMarkedPart(), nullptr);
}

TEST(ScoreTest, CollectObjectsGathersEveryPartButNotTheScore)
{
    ScoreDoc s(2);
    ScoreObjectList objects;
    s.Score().CollectObjects(objects);
    int parts = 0;
    for (CScoreObject* object : objects) {
        EXPECT_NE(object, &s.Score());
        parts += object->GetTag() == CPart::kTag ? 1 : 0;
    }
    EXPECT_EQ(parts, 2);
    // A part follows its own contents in the list, so the last object is the last part itself.
    EXPECT_EQ(objects.back(), s.Score().GetPart(1));
    const auto has = [&](CScoreObject* object) {
        return std::find(objects.begin(), objects.end(), object) != objects.end();
    };
    for (int i = 0; i < 2; ++i) {
        CSystemManager& manager = s.Score().GetPart(i)->GetSystemManager();
        EXPECT_TRUE(has(manager.GetStaff(0)));
        EXPECT_TRUE(has(manager.GetSystem(0)));
        EXPECT_TRUE(has(manager.GetSystem(0)->GetStartBarline()));
        EXPECT_TRUE(has(manager.GetSystem(0)->GetEndBarline()));
    }
}

// ------------------------------------------------------------ the MIDI twin

TEST(ScoreTest, TheStoredTablesBecomeThePortVolumes)
{
    ScoreDoc d(0);
    for (int i = 0; i < CScore::kMidiTableSize; ++i) {
        // The two tables get values that never overlap, so swapped tables or a shifted index would
        // show. Table 0 feeds the left port volumes and table 1 the right.
        d.Score().SetMidiTableEntry(0, i, 100 + i);
        d.Score().SetMidiTableEntry(1, i, 200 + i);
    }
    CMidi* midi = d.doc.GetMidi();
    ASSERT_EQ(d.Score().GetMidi(), midi);
    d.Score().CopyTablesToMidi(midi);
    for (int i = 0; i < CScore::kMidiTableSize; ++i) {
        EXPECT_EQ(midi->GetLeftPortVolume(i), 100u + i) << i;
        EXPECT_EQ(midi->GetRightPortVolume(i), 200u + i) << i;
    }
}

TEST(ScoreTest, TheMidiTwinLearnsWhichPartPlaysAnActiveDrumTrack)
{
    ScoreDoc d(2);
    CMidi* midi = d.doc.GetMidi();
    // The score-to-MIDI build comes later; here the parts get their twins by hand.
    for (int index = 0; index < 2; ++index) {
        auto midiPart = std::make_unique<CMidiPart>(d.Score().GetPart(index)->GetId(), midi);
        // The part keeps only a plain pointer, while ownership passes to the MIDI document on the
        // next line. The pointer must be handed over first, because the move leaves midiPart
        // empty.
        d.Score().GetPart(index)->SetMidiPartner(midiPart.get());
        midi->InsertPart(index, std::move(midiPart));
    }
    CDrumDataList active;
    active.AppendSection("Rock", 0);
    ASSERT_TRUE(active.IsActive());

    d.Score().SetDrumTrack(&active, d.Score().GetPart(1));
    EXPECT_EQ(d.Score().GetDrumTrackPart(), d.Score().GetPart(1));
    EXPECT_EQ(midi->GetDrumTrackPart(), d.Score().GetPart(1)->GetMidiPart());

    // Silent settings: the part is kept, nothing plays the drum track.
    d.Score().SetDrumTrack(nullptr, d.Score().GetPart(1));
    EXPECT_EQ(d.Score().GetDrumTrackPart(), d.Score().GetPart(1));
    EXPECT_EQ(midi->GetDrumTrackPart(), nullptr);

    d.Score().SetDrumTrack(&active, d.Score().GetPart(0));
    // Removing the part that plays the drum track must clear the reference on both sides, in the
    // score and in its MIDI twin.
    d.Score().RemovePart(0);
    EXPECT_EQ(d.Score().GetDrumTrackPart(), nullptr);
    EXPECT_EQ(midi->GetDrumTrackPart(), nullptr);
}

TEST(ScoreTest, InstrumentNamesComeFromTheTable)
{
    CScore score;
    CInstrumentTable& table = score.GetInstrumentTable();
    ASSERT_GE(table.GetCount(), 1);
    table.Entry(0).program = 40;
    table.SetInstrumentShortName(0, "Vl.");
    // The first argument picks the set that names the program, and the drum set is passed back
    // unchanged. The same program 40 therefore reads "Echo Bell" under set 1 and "Violin" under
    // set 0. Programs count from 0 here, so 40 is number 41 of General MIDI.
    table.SetNameSets(1, table.GetDrumNameSet());
    EXPECT_EQ(score.GetInstrumentShortName(0), "Vl.");
    EXPECT_EQ(score.GetInstrumentProgramName(0), "Echo Bell");
    table.SetNameSets(0, table.GetDrumNameSet());
    EXPECT_EQ(score.GetInstrumentProgramName(0), "Violin");
    // The first index past the end and -1 both give an empty name.
    EXPECT_EQ(score.GetInstrumentProgramName(table.GetCount()), "");
    EXPECT_EQ(score.GetInstrumentProgramName(-1), "");
}

// The staff record by file version, its voice instruments, names, ossia
// staves and the setters that record operations.

#include <functional>

#include <gtest/gtest.h>

#include "score/edit/GridOperations.h"
#include "score/records/InstrumentTable.h"
#include "midi/MidiInstrument.h"
#include "score/EnfTestScore.h"
#include "score/GridFixture.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/MidiChunks.h"

namespace {

// Builds record bodies by hand, most significant byte first. Each call returns the builder itself,
// so a body can be written as one chain in file order.
class CBytes {
public:
    CBytes& U8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); return *this; }
    // The cut to eight bits happens in U8 alone, so v may still carry higher bits here. With v =
    // 0x300, U32 appends 00 00 03 00.
    CBytes& U16(uint32_t v) { return U8(v >> 8).U8(v); }
    CBytes& U32(uint32_t v) { return U16(v >> 16).U16(v); }
    // A string record of a file older than 583: length, then cp1252 bytes.
    CBytes& OldString(const std::string& text)
    {
        // The length takes two bytes and no terminating zero follows: "Fl." becomes 00 03 46 6C
        // 2E. The characters are copied as they are, so the text must already be ASCII or cp1252.
        U16(static_cast<uint32_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    std::vector<uint8_t> bytes;
};

// What StaffBody writes for each of the four voices. The defaults all differ from one another, so
// a reader that swaps two fields fails the test. The expectations repeat them as plain numbers, so
// a changed default has to be changed there too.
struct VoiceBytes {
    uint32_t port = 1;
    uint8_t channel = 9;
    uint8_t program = 40;
    int32_t transposition = -2;
    uint8_t volume = 90;
    uint8_t pan = 20;
};

// A staff body of the given version with two measure ids.
std::vector<uint8_t> StaffBody(uint16_t version, uint8_t presence = 3, const VoiceBytes& voice = {})
{
    CBytes b;
    // The leading 1 is the part id that the link test near the end relies on. 0x300 and 4 come
    // back as the bracketing and the template number. Because the strings are in the old form, the
    // body only suits versions below 583.
    b.U32(1).U32(0).OldString("Flute").OldString("Fl.").U32(0x300).U32(4).U8(0);
    // A voice starts with 11 bytes: port 4, channel 1, a zero, transposition 4, program 1. In 527
    // to 529 volume, pan and two zero bytes make it 15. From 530 a presence byte comes on top,
    // giving 16 with both values and 15 with one. As 15 occurs in both layouts, reaching the end
    // of the stream does not prove that the right layout was read; the value checks do.
    if (version >= 521) {
        for (int v = 0; v < 4; ++v) {
            // The cast keeps the two's complement bits, so -2 is written as FF FF FF FE and the
            // reader has to restore the sign.
            b.U32(voice.port).U8(voice.channel).U8(0).U32(static_cast<uint32_t>(voice.transposition)).U8(voice.program);
            if (version >= 527) {
                // Bit 1 announces the volume byte and bit 2 the pan byte; a value that is not
                // announced takes no room at all. Below 530 the presence argument has no effect
                // and both bytes are written.
                if (version >= 530)
                    b.U8(presence);
                if (version < 530 || (presence & 1))
                    b.U8(voice.volume);
                if (version < 530 || (presence & 2))
                    b.U8(voice.pan);
                b.U8(0).U8(0);
            }
        }
    }
    // The 125 bytes run from 0 to 49 and start again, so entries 12, 62 and 112 all hold 12.
    if (version >= 576)
        for (int i = 0; i < 125; ++i)
            b.U8(static_cast<uint32_t>(i % 50));
    // The tail is a measure count of 2, the ids 10 and 11, and a two-byte zero, 12 bytes in all.
    // The cut in DamagedBytesLoadSafely is measured against this layout.
    b.U16(2).U32(10).U32(11).U16(0);
    return b.bytes;
}

// Writes the staff, reads the record back as a current file, writes again.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> WriteReadWrite(CStaff& staff)
{
    // The two written forms are compared with each other and not with the bytes first read,
    // because a record from an older version is written in the current layout and so need not
    // match its source.
    CEnfWriteStream first;
    staff.Write(first, false);
    CEnfReadStream reader(first, nullptr);
    // Read expects the stream to stand at the body, so the record header that Write put in front
    // has to be passed over first.
    reader.Skip(kRecordHeaderSize);
    CStaff copy(staff.GetId());
    copy.Read(reader);
    // Bytes left over here mean that Write and Read disagree about the layout, even if the fields
    // that were read look right.
    EXPECT_TRUE(reader.AtEnd());
    CEnfWriteStream second;
    copy.Write(second, false);
    return {first.Bytes(), second.Bytes()};
}

// Gives the fixture's score a table of three templates.
void UseTemplates(CGridFixture& grid)
{
    // Templates are numbered from 0 to 2. Program and transposition differ enough to tell which
    // entry a value came from: only the Clarinet transposes, and the programs are 0, 71 and 42.
    CInstrumentTable table;
    table.SetCount(3);
    const struct {
        const char* name;
        const char* abbreviation;
        int16_t program;
        int16_t transposition;
    } entries[] = {{"Piano", "Pno.", 0, 0}, {"Clarinet", "Cl.", 71, -2}, {"Cello", "Vc.", 42, 0}};
    for (int n = 0; n < 3; ++n) {
        table.Entry(n).name = entries[n].name;
        table.Entry(n).abbreviation = entries[n].abbreviation;
        table.Entry(n).program = entries[n].program;
        table.Entry(n).transposition = entries[n].transposition;
    }
    grid.doc.GetScore()->SetInstrumentTable(table);
}

// The track-name events of every measure of the staff.
std::vector<CMetaEvChunk*> TrackNameEvents(const CStaff& staff)
{
    // The pointers lead into the staff's own measures, so the list has to be collected again after
    // an edit that may add or delete an event. Every slot of the staff must hold a measure, since
    // each one is dereferenced.
    std::vector<CMetaEvChunk*> events;
    for (const CMeasure* measure : staff.Measures())
        for (CMeasureChunk* chunk = measure->FindFirstChunk(CMetaEvChunk::kTag); chunk;
             chunk = measure->FindNextChunk(chunk, CMetaEvChunk::kTag))
            if (static_cast<CMetaEvChunk*>(chunk)->GetSubKind() == CMetaEvChunk::kTrackNameType)
                events.push_back(static_cast<CMetaEvChunk*>(chunk));
    return events;
}

} // namespace

TEST(StaffRecord, ReadsEveryVersionAndWritesItBackTheSame)
{
    struct Case {
        const char* name;
        uint16_t version;
        uint8_t presence;
        bool voices;
        bool volumeSet;
        bool panSet;
    };
    // The versions sit where the layout changes: 520 is the last without voice records, 527 and
    // 529 are the ends of the range without a presence byte, 530 is the first with one, and 575
    // and 576 lie on either side of the staff's own drum maps.
    const Case cases[] = {
        {"520: no voice records", 520, 0, false, false, false},
        {"527: volume and pan, no presence byte", 527, 0, true, true, true},
        {"529: volume and pan, no presence byte", 529, 0, true, true, true},
        {"530: only the volume announced", 530, 1, true, true, false},
        {"575: only the pan announced, score maps", 575, 2, true, false, true},
        {"576: both announced, own drum maps", 576, 3, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEnfReadStream stream(StaffBody(c.version, c.presence), c.version);
        // The stream's maps stand for those of the whole score. The 77 is put in before Read
        // because a staff older than 576 takes its maps from the stream.
        stream.DrumMaps().SetKey(1, CDrumMapSet::kFirstPosition + 12, 77);
        CStaff staff(40);
        staff.Read(stream);
        EXPECT_TRUE(stream.AtEnd());
        EXPECT_EQ(staff.GetOwnName(), "Flute");
        EXPECT_EQ(staff.GetOwnAbbreviation(), "Fl.");
        EXPECT_EQ(staff.GetBracketing(), 0x300);
        EXPECT_EQ(staff.GetTemplateNumber(), 4);
        EXPECT_EQ(staff.GetMeasureCount(), 2);
        EXPECT_TRUE(staff.IsPendingId(1, 11));

        // PeekVoiceRecord does not create a missing record, unlike GetVoiceRecord, so it can show
        // that version 520 brought none.
        const CMidiInstrument* voice = staff.PeekVoiceRecord(2);
        if (c.voices) {
            ASSERT_NE(voice, nullptr);
            EXPECT_EQ(voice->GetChannel(), 9);
            EXPECT_EQ(voice->GetPort(), 1);
            EXPECT_EQ(voice->GetStoredProgram(), 40);
            EXPECT_EQ(voice->GetStoredTransposition(), -2);
            EXPECT_EQ(voice->IsVolumeSet(), c.volumeSet);
            EXPECT_EQ(voice->IsPanSet(), c.panSet);
            if (c.volumeSet) {
                EXPECT_EQ(voice->GetMainVolume(), 90);
            }
            if (c.panSet) {
                EXPECT_EQ(voice->GetPan(), 20);
            }
        } else {
            EXPECT_EQ(voice, nullptr);
        }
        const int key = staff.GetDrumMaps().GetKey(1, CDrumMapSet::kFirstPosition + 12);
        // The 77 set on the stream survives up to 575. In 576 the staff's own bytes win and give
        // 12 for the same position.
        EXPECT_EQ(key, c.version >= 576 ? 12 : 77);

        const auto [first, second] = WriteReadWrite(staff);
        EXPECT_EQ(first, second);
    }
}

TEST(StaffRecord, DamagedBytesLoadSafely)
{
    VoiceBytes odd;
    // All eight bits are set, and 15, the largest value of four bits, is expected back.
    odd.channel = 0xFF; // a channel is four bits
    CEnfReadStream stream(StaffBody(576, 3, odd), 576);
    CStaff staff(1);
    staff.Read(stream);
    EXPECT_EQ(staff.PeekVoiceRecord(0)->GetChannel(), 15);

    std::vector<uint8_t> cut = StaffBody(576);
    // Seven bytes are the closing zero (2), the id 11 (4) and the last byte of the id 10 (1). The
    // count still promises two ids, so the reader runs out in the middle of the first and must
    // throw.
    cut.resize(cut.size() - 7);
    CEnfReadStream truncated(cut, 576);
    CStaff other(2);
    EXPECT_THROW(other.Read(truncated), CCorruptFileError);
}

TEST(StaffRecord, FixUpDropsSlotsBeyondTheSystemsAndFillsTheRest)
{
    CGridFixture grid(1, 2);
    CStaff* staff = grid.Staff(0);
    // The pointers are kept from before the slots are cleared, so the checks below prove that the
    // fix-up finds the existing measures again and does not make new ones.
    CMeasure* first = grid.Measure(0, 0);
    CMeasure* second = grid.Measure(1, 0);
    // As read: four slots, none resolved.
    staff->Measures().assign(4, nullptr);
    staff->FixUpAfterLoad();
    ASSERT_EQ(staff->GetMeasureCount(), 2);
    EXPECT_EQ(staff->GetMeasure(0), first);
    EXPECT_EQ(staff->GetMeasure(1), second);
    EXPECT_TRUE(grid.GridHolds());
}

TEST(Staff, OssiaNamesIgnoreTheOwnName)
{
    CGridFixture grid(1, 1);
    CStaff* staff = grid.Staff(0);
    staff->SetName("Oboe");
    staff->SetAbbreviation("Ob.");
    EXPECT_EQ(staff->GetName(), "Oboe");
    // The fixed ossia texts win over the staff's own name, and the abbreviation becomes empty
    // although "Ob." was set.
    staff->SetOssiaKind(CStaff::kOssiaAbove);
    EXPECT_EQ(staff->GetName(), "Ossia (top)");
    EXPECT_EQ(staff->GetAbbreviation(), "");
    staff->SetOssiaKind(CStaff::kOssiaBelow);
    EXPECT_EQ(staff->GetName(), "Ossia (bottom)");
}

TEST(Staff, OssiaRunsAroundANormalStaff)
{
    CGridFixture grid(1, 1);
    CSystemManager& manager = grid.Manager();
    // The last argument is the position. Two insertions at 0 push the normal staff down to 2, and
    // the one at 3 lands right below it: above, above, normal, below.
    manager.InsertStaff(0, CStaff::kOssiaAbove, 0);
    manager.InsertStaff(0, CStaff::kOssiaAbove, 0);
    manager.InsertStaff(0, CStaff::kOssiaBelow, 3);
    CStaff* normal = grid.Staff(2);
    EXPECT_EQ(normal->CountOssiaAbove(), 2);
    EXPECT_EQ(normal->CountOssiaBelow(), 1);
    // The index counts from the top of the run, so 0 is the staff farthest from the normal one and
    // not its neighbour.
    EXPECT_EQ(normal->GetOssiaAbove(0), grid.Staff(0));
    EXPECT_EQ(normal->GetOssiaAbove(1), grid.Staff(1));
    EXPECT_EQ(normal->GetOssiaAbove(2), nullptr);
    EXPECT_EQ(normal->GetOssiaBelow(0), grid.Staff(3));
    // An ossia staff has no run of its own. It answers -1, which differs from the 0 of a normal
    // staff without ossias.
    EXPECT_EQ(grid.Staff(0)->CountOssiaAbove(), -1);
    EXPECT_EQ(manager.GetNonOssiaStaffCount(), 1);
    EXPECT_EQ(manager.GetNonOssiaStaff(0), normal);
    EXPECT_EQ(normal->GetIndexAmongNonOssia(), 0);
}

TEST(Staff, WithoutMeasuresIsNeitherPercussionNorTablature)
{
    CStaff staff(1);
    EXPECT_FALSE(staff.IsPercussionStaff());
    EXPECT_FALSE(staff.IsTablatureStaff());
}

TEST(Staff, VoiceInstrumentsAreBoundBack)
{
    CGridFixture grid(1, 1);
    CStaff* staff = grid.Staff(0);
    for (int voice = 0; voice < CStaff::kVoiceCount; ++voice) {
        // The record is made on the first request and bound to its staff and voice at once. A
        // number outside 0 to 3 gives null.
        CMidiInstrument* instrument = staff->GetVoiceRecord(voice);
        ASSERT_NE(instrument, nullptr);
        int boundVoice = -1;
        EXPECT_EQ(instrument->GetStaffLink(&boundVoice), staff);
        EXPECT_EQ(boundVoice, voice);
    }
    EXPECT_EQ(staff->GetVoiceRecord(4), nullptr);
    EXPECT_EQ(staff->GetVoiceRecord(-1), nullptr);
    // A record that was just made has no program of its own, so the voice still follows the
    // staff's template.
    EXPECT_TRUE(staff->VoiceFollowsTemplate(1));
}

TEST(Staff, RegisteredInstrumentsOutliveTheStaffInTheirList)
{
    // The list is declared outside the inner block so that it lives longer than the staff; the
    // last check reads an instrument after the staff is destroyed.
    CMidiInstrumentList list;
    {
        CStaff staff(1);
        ASSERT_NE(staff.GetVoiceRecord(0), nullptr);
        ASSERT_NE(staff.GetVoiceRecord(3), nullptr);
        // Only voices 0 and 3 have been asked for. Registering passes on what exists and makes no
        // records for the other two, hence the count of 2.
        staff.RegisterVoiceInstruments(&list);
        EXPECT_EQ(list.GetCount(), 2);
        EXPECT_EQ(list.GetAt(0)->GetStaffLink(), &staff);
    }
    // The staff let go of them as it went.
    EXPECT_EQ(list.GetAt(0)->GetStaffLink(), nullptr);
}

TEST(Staff, VoiceRecordsOfADocumentsStaffAreInItsList)
{
    CGridFixture grid(1, 1);
    // Here nobody calls RegisterVoiceInstruments: a staff that belongs to a document enters the
    // record in the document's list when it makes it.
    CMidiInstrument* voice = grid.Staff(0)->GetVoiceRecord(2);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->GetList(), &grid.doc.GetInstrumentList());
    EXPECT_TRUE(grid.doc.GetInstrumentList().Contains(voice));
    int linkedVoice = -1;
    EXPECT_EQ(voice->GetStaffLink(&linkedVoice), grid.Staff(0));
    EXPECT_EQ(linkedVoice, 2);
}

// ------------------------------------------------------------ undoable setters

TEST(StaffSetters, EachRecordsAndUndoRestoresTheRecord)
{
    struct Case {
        const char* name;
        std::function<void(CStaff&, CEditTransaction&)> edit;
    };
    CDrumMapSet maps;
    maps.SetKey(3, CDrumMapSet::kFirstPosition + 10, 33);
    const Case cases[] = {
        {"bracketing", [](CStaff& s, CEditTransaction& t) { s.SetBracketingUndoable(&t, 0x500); }},
        {"drum maps", [&maps](CStaff& s, CEditTransaction& t) { s.ChangeDrumSetUndoable(&t, maps); }},
        {"name", [](CStaff& s, CEditTransaction& t) { s.SetNameAndAbbreviationUndoable(&t, "Horn", "Hn."); }},
        {"template", [](CStaff& s, CEditTransaction& t) { s.ApplyTemplateUndoable(&t, 12); }},
        {"voice program", [](CStaff& s, CEditTransaction& t) { s.SetVoiceInstrumentUndoable(&t, 1, 56); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGridFixture grid(1, 1);
        CStaff& staff = *grid.Staff(0);
        // The whole written record is compared instead of single getters, so a side effect on
        // another field shows up as well.
        auto record = [&staff] {
            CEnfWriteStream stream;
            staff.Write(stream, false);
            return stream.Bytes();
        };
        const std::vector<uint8_t> before = record();
        grid.Transaction().Begin(44113);
        c.edit(staff, grid.Transaction());
        grid.Transaction().End();
        // Each setter has to leave exactly one step in the history, or the single Undo below would
        // not bring back the old bytes.
        ASSERT_EQ(grid.History().UndoCount(), 1);
        const std::vector<uint8_t> after = record();
        // Without this check a setter that does nothing would pass, since undo and redo would find
        // equal bytes.
        EXPECT_NE(after, before);
        grid.History().Undo();
        EXPECT_EQ(record(), before);
        grid.History().Redo();
        EXPECT_EQ(record(), after);
    }
}

TEST(StaffSetters, UndoingAVoiceProgramRestoresTheTemplate)
{
    CGridFixture grid(1, 1);
    CStaff& staff = *grid.Staff(0);
    grid.Transaction().Begin(44144);
    staff.SetVoiceInstrumentUndoable(&grid.Transaction(), 1, 30);
    grid.Transaction().End();
    EXPECT_FALSE(staff.VoiceFollowsTemplate(1));
    grid.History().Undo();
    EXPECT_TRUE(staff.VoiceFollowsTemplate(1));
    // The record made by the edit may stay after the undo; what counts is its stored program. 255
    // is the value of a voice that follows the template.
    EXPECT_EQ(staff.PeekVoiceRecord(1)->GetStoredProgram(), 255);
}

// ------------------------------------------------------------ templates and track names

TEST(StaffTemplate, NamesProgramAndTranspositionComeFromTheTemplate)
{
    CGridFixture grid(1, 1);
    UseTemplates(grid);
    CStaff& staff = *grid.Staff(0);
    // With a null transaction the setters change the staff directly and nothing is recorded.
    staff.ApplyTemplateUndoable(nullptr, 1);
    EXPECT_EQ(staff.GetName(), "Clarinet");
    EXPECT_EQ(staff.GetAbbreviation(), "Cl.");
    EXPECT_EQ(staff.GetTemplateProgram(), 71);
    EXPECT_EQ(staff.GetTemplateTransposition(), -2);
    EXPECT_EQ(staff.GetVoiceInstrument(2), 71);

    // Texts equal to the template's are stored empty and follow the next template.
    staff.SetNameAndAbbreviationUndoable(nullptr, "Clarinet", "Cl.");
    EXPECT_EQ(staff.GetOwnName(), "");
    EXPECT_EQ(staff.GetOwnAbbreviation(), "");
    staff.SetNameAndAbbreviationUndoable(nullptr, "Clarinet", "Clar.");
    EXPECT_EQ(staff.GetOwnAbbreviation(), "Clar.");
    // The name was stored empty and turns into "Cello", while "Clar." differed from the template's
    // text, was stored as the staff's own and stays.
    staff.ApplyTemplateUndoable(nullptr, 2);
    EXPECT_EQ(staff.GetName(), "Cello");
    EXPECT_EQ(staff.GetAbbreviation(), "Clar.");

    // Only numbers of the table are taken.
    for (int32_t refused : {3, -1, 255})
        staff.SetInstrumentIndex(refused);
    EXPECT_EQ(staff.GetTemplateNumber(), 2);

    // A voice set to the template's program follows the template.
    staff.SetVoiceInstrumentUndoable(nullptr, 0, 42);
    EXPECT_TRUE(staff.VoiceFollowsTemplate(0));
}

TEST(StaffTemplate, WithoutAScoreThereIsNoTemplate)
{
    CStaff staff(1);
    EXPECT_EQ(staff.GetInstrumentTable(), nullptr);
    // With no table there is no range to check against, so 40 is accepted here, whereas a table of
    // three refuses 3.
    staff.SetInstrumentIndex(40);
    EXPECT_EQ(staff.GetTemplateNumber(), 40);
    EXPECT_EQ(staff.GetName(), "");
    EXPECT_EQ(staff.GetAbbreviation(), "");
    EXPECT_EQ(staff.GetTemplateProgram(), 0);
    // No measure and no manager: nothing to name, nothing happens.
    staff.SyncTrackName(nullptr);
    EXPECT_EQ(staff.FindTrackNameEvent(), nullptr);
}

TEST(StaffTrackName, FollowsTheNameWithoutATransaction)
{
    CGridFixture grid(2, 2);
    UseTemplates(grid);
    CStaff& staff = *grid.Staff(1);
    staff.ApplyTemplateUndoable(nullptr, 2);
    // The event belongs in the staff's first bar at time 0, and the other staff must stay without
    // one.
    auto events = TrackNameEvents(staff);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->GetMeasure(), grid.Measure(0, 1));
    EXPECT_EQ(events[0]->GetText(), "Cello");
    EXPECT_EQ(events[0]->GetRecord().time, 0);
    EXPECT_EQ(TrackNameEvents(*grid.Staff(0)).size(), 0u);

    // Renaming changes the event's text; no second event appears.
    staff.SetNameAndAbbreviationUndoable(nullptr, "Violoncello", "");
    events = TrackNameEvents(staff);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->GetText(), "Violoncello");

    // An ossia staff carries none.
    staff.SetOssiaKind(CStaff::kOssiaBelow);
    staff.SyncTrackName(nullptr);
    EXPECT_EQ(TrackNameEvents(staff).size(), 0u);
    EXPECT_TRUE(grid.GridHolds());
}

TEST(StaffTrackName, TheFirstEventInAnyMeasureIsTheOneKept)
{
    CGridFixture grid(1, 3);
    CStaff& staff = *grid.Staff(0);
    // Another meta type in the first bar, the track name only in the third.
    InsertMetaTextUndoable(nullptr, grid.Measure(0, 0), grid.doc.NewObjectId(), 1, 0, "remark");
    CMetaEvChunk* name = InsertMetaTextUndoable(nullptr, grid.Measure(2, 0), grid.doc.NewObjectId(),
                                                CMetaEvChunk::kTrackNameType, 0, "Old");
    // The search has to pass over the meta event of type 1 and go on through the later bars. Were
    // it to stop at the first bar, the rename would add a second track name there.
    ASSERT_EQ(staff.FindTrackNameEvent(), name);
    staff.SetNameAndAbbreviationUndoable(nullptr, "Horn", "");
    EXPECT_EQ(name->GetText(), "Horn");
    EXPECT_EQ(TrackNameEvents(staff).size(), 1u);
    const auto* remark = static_cast<CMetaEvChunk*>(grid.Measure(0, 0)->FindFirstChunk(CMetaEvChunk::kTag));
    EXPECT_EQ(remark->GetText(), "remark");
}

TEST(StaffTrackName, EachChangeIsUndoneWithTheEvent)
{
    struct Case {
        const char* name;
        bool existingEvent;
        bool ossia;
        std::function<void(CStaff&, CEditTransaction&)> edit;
    };
    const Case cases[] = {
        {"rename creates", false, false,
         [](CStaff& s, CEditTransaction& t) { s.SetNameAndAbbreviationUndoable(&t, "Horn", "Hn."); }},
        {"template renames", true, false,
         [](CStaff& s, CEditTransaction& t) { s.ApplyTemplateUndoable(&t, 1); }},
        {"ossia deletes", true, true, [](CStaff& s, CEditTransaction& t) { s.SyncTrackName(&t); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGridFixture grid(1, 2);
        UseTemplates(grid);
        CStaff& staff = *grid.Staff(0);
        // This preparation runs without a transaction and before the first snapshot, so the
        // history holds nothing but the edit under test.
        if (c.existingEvent)
            staff.SyncTrackName(nullptr);
        if (c.ossia)
            staff.SetOssiaKind(CStaff::kOssiaAbove);
        const std::vector<uint8_t> before = grid.Bytes();
        grid.Transaction().Begin(44113);
        c.edit(staff, grid.Transaction());
        grid.Transaction().End();
        const std::vector<uint8_t> after = grid.Bytes();
        EXPECT_NE(after, before);
        // The event is looked up afresh because the edit may have created or deleted it.
        const CMetaEvChunk* event = staff.FindTrackNameEvent();
        if (c.ossia) {
            EXPECT_EQ(event, nullptr);
        } else {
            EXPECT_EQ(event ? event->GetText() : "(none)", staff.GetName());
        }
        grid.History().Undo();
        EXPECT_EQ(grid.Bytes(), before);
        grid.History().Redo();
        EXPECT_EQ(grid.Bytes(), after);
        EXPECT_TRUE(grid.GridHolds());
    }
}

TEST(StaffTrackName, LoadFixUpGivesTheStaffItsTrackName)
{
    CGridFixture grid(1, 2);
    UseTemplates(grid);
    CStaff& staff = *grid.Staff(0);
    staff.SetInstrumentIndex(1);
    staff.FixUpAfterLoad();
    const CMetaEvChunk* event = staff.FindTrackNameEvent();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->GetText(), "Clarinet");
    // A second fix-up finds it in line and adds nothing.
    staff.FixUpAfterLoad();
    EXPECT_EQ(TrackNameEvents(staff).size(), 1u);
}

// ------------------------------------------------------------ linking

TEST(StaffLink, APartThatDoesNotHoldTheStaffCannotTakeIt)
{
    // A crafted file lists the staff in part 2 while its record names part 1.
    CPart named(1);
    CPart holder(2);
    auto created = std::make_unique<CStaff>(7);
    CStaff* staff = created.get();
    CEnfReadStream stream(StaffBody(576), 576);
    // Reading only stores the part number from the record. The staff belongs to no manager until a
    // part holds it.
    staff->Read(stream);
    // Before any part took it, the named part does not claim it either.
    staff->Link(&named);
    EXPECT_EQ(staff->GetSystemManager(), nullptr);
    holder.GetSystemManager().SetStaffAt(0, std::move(created));
    // The holder now owns the staff and the raw pointer stays usable. Linking to the part named in
    // the record must neither change the manager nor enter the staff there.
    staff->Link(&named);
    EXPECT_EQ(staff->GetSystemManager(), &holder.GetSystemManager());
    EXPECT_EQ(named.GetSystemManager().GetStaffIndex(staff), CSystemManager::kNotListed);
}

// Deleting a staff and undoing it gives back the same file: the staff's
// texts, its columns with their rests and the order of chunks at one x.
TEST(StaffDeletion, UndoBringsTheStaffBackByteForByte)
{
    CEnfTestScore s;
    CStaff* staff = s.Score().GetPart(1)->GetSystemManager().GetStaff(1);
    // A voice program other than the template's goes into the first snapshot, so the undo must
    // also restore the voice records. It is set without a transaction to keep it out of the
    // history.
    staff->SetVoiceInstrumentUndoable(nullptr, 2, 40);
    const std::vector<uint8_t> before = SaveToBytes(s.Score());

    CEditTransaction& transaction = *s.doc.GetEditTransaction();
    transaction.Begin(44164);
    staff->DeleteUndoable(&transaction);
    transaction.End();
    const std::vector<uint8_t> deleted = SaveToBytes(s.Score());
    // From here on only saved bytes are compared. The staff pointer is not used again, as the
    // staff has left the score.
    ASSERT_NE(deleted, before);

    s.doc.GetHistory().Undo();
    EXPECT_EQ(SaveToBytes(s.Score()), before);
    s.doc.GetHistory().Redo();
    EXPECT_EQ(SaveToBytes(s.Score()), deleted);
}

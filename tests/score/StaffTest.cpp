// The staff record by file version, its voice instruments, names, ossia
// staves and the setters that record operations.

#include <functional>

#include <gtest/gtest.h>

#include "editing/GridOperations.h"
#include "midi/MidiInstrument.h"
#include "score/GridFixture.h"
#include "score/stream/EnfStream.h"

namespace {

class CBytes {
public:
    CBytes& U8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); return *this; }
    CBytes& U16(uint32_t v) { return U8(v >> 8).U8(v); }
    CBytes& U32(uint32_t v) { return U16(v >> 16).U16(v); }
    // A string record of a file older than 583: length, then cp1252 bytes.
    CBytes& OldString(const std::string& text)
    {
        U16(static_cast<uint32_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    std::vector<uint8_t> bytes;
};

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
    b.U32(1).U32(0).OldString("Flute").OldString("Fl.").U32(0x300).U32(4).U8(0);
    if (version >= 521) {
        for (int v = 0; v < 4; ++v) {
            b.U32(voice.port).U8(voice.channel).U8(0).U32(static_cast<uint32_t>(voice.transposition)).U8(voice.program);
            if (version >= 527) {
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
    if (version >= 576)
        for (int i = 0; i < 125; ++i)
            b.U8(static_cast<uint32_t>(i % 50));
    b.U16(2).U32(10).U32(11).U16(0);
    return b.bytes;
}

// Writes the staff, reads the record back as a current file, writes again.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> WriteReadWrite(CStaff& staff)
{
    CEnfWriteStream first;
    staff.Write(first, false);
    CEnfReadStream reader(first, nullptr);
    reader.Skip(kRecordHeaderSize);
    CStaff copy(staff.GetId());
    copy.Read(reader);
    EXPECT_TRUE(reader.AtEnd());
    CEnfWriteStream second;
    copy.Write(second, false);
    return {first.Bytes(), second.Bytes()};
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

        const CMidiInstrument* voice = staff.PeekVoiceRecord(2);
        if (c.voices) {
            ASSERT_NE(voice, nullptr);
            EXPECT_EQ(voice->GetChannel(), 9);
            EXPECT_EQ(voice->GetPort(), 1);
            EXPECT_EQ(voice->GetStoredProgram(), 40);
            EXPECT_EQ(voice->GetStoredTransposition(), -2);
            EXPECT_EQ(voice->IsVolumeSet(), c.volumeSet);
            EXPECT_EQ(voice->IsPanSet(), c.panSet);
            if (c.volumeSet)
                EXPECT_EQ(voice->GetMainVolume(), 90);
            if (c.panSet)
                EXPECT_EQ(voice->GetPan(), 20);
        } else {
            EXPECT_EQ(voice, nullptr);
        }
        const int key = staff.GetDrumMaps().GetKey(1, CDrumMapSet::kFirstPosition + 12);
        EXPECT_EQ(key, c.version >= 576 ? 12 : 77);

        const auto [first, second] = WriteReadWrite(staff);
        EXPECT_EQ(first, second);
    }
}

TEST(StaffRecord, DamagedBytesLoadSafely)
{
    VoiceBytes odd;
    odd.channel = 0xFF; // a channel is four bits
    CEnfReadStream stream(StaffBody(576, 3, odd), 576);
    CStaff staff(1);
    staff.Read(stream);
    EXPECT_EQ(staff.PeekVoiceRecord(0)->GetChannel(), 15);

    std::vector<uint8_t> cut = StaffBody(576);
    cut.resize(cut.size() - 7);
    CEnfReadStream truncated(cut, 576);
    CStaff other(2);
    EXPECT_THROW(other.Read(truncated), CCorruptFileError);
}

TEST(StaffRecord, FixUpDropsSlotsBeyondTheSystemsAndFillsTheRest)
{
    CGridFixture grid(1, 2);
    CStaff* staff = grid.Staff(0);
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
    manager.InsertStaff(0, CStaff::kOssiaAbove, 0);
    manager.InsertStaff(0, CStaff::kOssiaAbove, 0);
    manager.InsertStaff(0, CStaff::kOssiaBelow, 3);
    CStaff* normal = grid.Staff(2);
    EXPECT_EQ(normal->CountOssiaAbove(), 2);
    EXPECT_EQ(normal->CountOssiaBelow(), 1);
    EXPECT_EQ(normal->GetOssiaAbove(0), grid.Staff(0));
    EXPECT_EQ(normal->GetOssiaAbove(1), grid.Staff(1));
    EXPECT_EQ(normal->GetOssiaAbove(2), nullptr);
    EXPECT_EQ(normal->GetOssiaBelow(0), grid.Staff(3));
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
        CMidiInstrument* instrument = staff->GetVoiceRecord(voice);
        ASSERT_NE(instrument, nullptr);
        int boundVoice = -1;
        EXPECT_EQ(instrument->GetStaffLink(&boundVoice), staff);
        EXPECT_EQ(boundVoice, voice);
    }
    EXPECT_EQ(staff->GetVoiceRecord(4), nullptr);
    EXPECT_EQ(staff->GetVoiceRecord(-1), nullptr);
    EXPECT_TRUE(staff->VoiceFollowsTemplate(1));
}

TEST(Staff, RegisteredInstrumentsOutliveTheStaffInTheirList)
{
    CMidiInstrumentList list;
    {
        CGridFixture grid(1, 1);
        grid.Staff(0)->RegisterVoiceInstruments(&list);
        EXPECT_EQ(list.GetCount(), 4);
        EXPECT_EQ(list.GetAt(0)->GetStaffLink(), grid.Staff(0));
    }
    // The staff let go of them as it went.
    EXPECT_EQ(list.GetAt(0)->GetStaffLink(), nullptr);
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
        auto record = [&staff] {
            CEnfWriteStream stream;
            staff.Write(stream, false);
            return stream.Bytes();
        };
        const std::vector<uint8_t> before = record();
        grid.Transaction().Begin(44113);
        c.edit(staff, grid.Transaction());
        grid.Transaction().End();
        ASSERT_EQ(grid.History().UndoCount(), 1);
        const std::vector<uint8_t> after = record();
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
    EXPECT_EQ(staff.PeekVoiceRecord(1)->GetStoredProgram(), 255);
}

// The part: its parameters, its record and the link pass that places the
// staves and systems it lists.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "score/edit/ScoreDocModel.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Barline.h"
#include "score/symbols/LongChunk.h"

namespace part_test {

namespace {

// The tag, total length and id that open a record. The length counts from the first byte of the
// tag, so it includes the header itself.
struct RecordHeader {
    Tag tag = 0;
    int length = 0;
    int32_t id = 0;
};

// Leaves the stream on the first byte of the body. CPart::Read begins there and doesn't read the
// header itself, so this call has to come first and its id has to be handed to the part's
// constructor.
RecordHeader ReadHeader(CEnfReadStream& stream)
{
    RecordHeader header;
    header.tag = stream.ReadU32();
    header.length = stream.ReadU16();
    header.id = stream.ReadI32();
    return header;
}

// A document with one part of two staves and three bars, named, with
// header parameters, a page template mode and two page-image slots.
struct PartDoc {
    // InsertPart already gives the part one staff and one bar. The staff inserted at 1 and the
    // bars inserted at 1 and 2 therefore bring it to two staves and three bars.
    PartDoc()
    {
        // The score has to be in the document before the next line, which reaches it through
        // GetScore().
        doc.SetScore(std::make_unique<CScore>(0, &doc));
        part = doc.GetScore()->InsertPart(0, 10, 11, 12, 13, 14, 15);
        CSystemManager& manager = part->GetSystemManager();
        manager.InsertStaffUndoable(nullptr, CStaff::kNormalStaff, 1);
        manager.InsertSystemUndoable(nullptr, 1, false);
        manager.InsertSystemUndoable(nullptr, 2, false);
        part->SetName("Flöte");
        part->SetParam(0, 1);
        part->SetParam(2, -120);
        part->SetParam(3, 4572);
        part->GetPageTemplates().SetMode(2);
        // Filling slot 1 also creates an empty slot 0. The page is given counting from one and
        // read back counting from zero, so the 3 here comes back as 2.
        part->SetPageImage(1, "/no/such/scan.tif", 3);
    }

    // The result holds more than the part record: the records of its staves and systems follow. A
    // test that wants the part alone must cut at the length in the first header.
    std::vector<uint8_t> PartBytes() const
    {
        CEnfWriteStream stream;
        part->Write(stream, 0);
        return stream.Bytes();
    }

    CScoreDocModel doc;
    CPart* part = nullptr;
};

// Reads the first record of `bytes` (a part record) into a new part.
std::unique_ptr<CPart> ReadPartRecord(const std::vector<uint8_t>& bytes, uint16_t version,
                                      int* consumed = nullptr)
{
    // The version given here selects the record form that Read expects, so it has to match the way
    // the bytes were written.
    CEnfReadStream stream(bytes, version);
    const RecordHeader header = ReadHeader(stream);
    EXPECT_EQ(header.tag, CPart::kTag);
    auto part = std::make_unique<CPart>(header.id);
    part->Read(stream);
    if (consumed)
        *consumed = stream.Position();
    // The record starts at offset 0, so the stream position after Read can be compared with the
    // header length directly. A reader that skips a field or takes one too many fails here even if
    // every value looks right.
    EXPECT_EQ(stream.Position(), header.length);
    return part;
}

// A string record of a stream older than the encoding byte.
void WriteOldString(CEnfWriteStream& stream, const std::string& text)
{
    // The 16-bit count is in bytes, not characters, and the text follows with nothing in between.
    stream.WriteU16(static_cast<uint32_t>(text.size()));
    stream.WriteBytes(text.data(), text.size());
}

// A page format in the form of versions 518 to 577: no side offsets.
void WriteOldPageFormat(CEnfWriteStream& stream, const CPageFormat& format)
{
    // The sequence of these writes is the layout. Fields carry no names in the stream, so swapping
    // two of them would still read without an error but put the values in the wrong members.
    for (int32_t value : {format.paperWidth, format.paperHeight, format.topMargin, format.bottomMargin,
                          format.leftMargin, format.rightMargin})
        stream.WriteI32(value);
    stream.WriteU8(static_cast<uint32_t>(format.paperKind));
    stream.WriteU8(static_cast<uint32_t>(format.orientation));
    WriteOldString(stream, format.name);
    stream.WriteU8(static_cast<uint32_t>(format.templateSlot));
    stream.WriteI32(format.topOffset);
    stream.WriteI32(format.bottomOffset);
}

} // namespace

// A part built from an id alone has to answer every getter without a score, a MIDI part or
// document properties behind it.
TEST(PartTest, NewPartIsDetachedWithEmptyManager)
{
    CPart part(7);
    EXPECT_EQ(part.GetTag(), MakeTag("part"));
    EXPECT_EQ(part.GetId(), 7);
    EXPECT_EQ(part.GetScore(), nullptr);
    EXPECT_EQ(part.GetPartIndex(), 0);
    EXPECT_TRUE(part.GetName().empty());
    for (int n = 0; n < CPart::kParamCount; ++n)
        EXPECT_EQ(part.GetParam(n), 0) << n;
    EXPECT_EQ(part.GetSystemManager().GetStaffCount(), 0);
    EXPECT_EQ(part.GetSystemManager().GetSystemCount(), 0);
    EXPECT_FALSE(part.HasPageImageSlots());
    EXPECT_EQ(part.GetMidiPart(), nullptr);
    EXPECT_EQ(part.GetDocProperties(), nullptr);
}

TEST(PartTest, ParametersStoreFlagsAndPlacesAndIgnoreOtherNumbers)
{
    struct Case {
        int number, value, expected;
    };
    // Numbers 0 and 1 are flags, so 5 and -1 both come back as 1. Numbers 2 and 3 keep the signed
    // value, as -300 shows. Numbers 4 and -1 lie just outside the range: setting them does nothing
    // and reading them gives 0.
    const Case cases[] = {{0, 5, 1}, {1, -1, 1}, {0, 0, 0}, {2, -300, -300}, {3, 4572, 4572}, {4, 9, 0}, {-1, 9, 0}};
    for (const Case& c : cases) {
        CPart part(1);
        part.SetParam(c.number, c.value);
        EXPECT_EQ(part.GetParam(c.number), c.expected) << c.number << "=" << c.value;
    }
    CPart part(1);
    // Repeats the out-of-range write, this time checking that it doesn't spill into one of the
    // valid parameters.
    part.SetParam(7, 1);
    for (int n = 0; n < CPart::kParamCount; ++n)
        EXPECT_EQ(part.GetParam(n), 0);
}

TEST(PartTest, RecordRoundTripsEveryField)
{
    PartDoc source;
    const std::vector<uint8_t> bytes = source.PartBytes();
    std::unique_ptr<CPart> copy = ReadPartRecord(bytes, kNewestEnfVersion);

    EXPECT_EQ(copy->GetId(), 10);
    EXPECT_EQ(copy->GetName(), "Flöte");
    for (int n = 0; n < CPart::kParamCount; ++n)
        EXPECT_EQ(copy->GetParam(n), source.part->GetParam(n)) << n;
    EXPECT_TRUE(copy->GetPageTemplates() == source.part->GetPageTemplates());
    // Two slots although only one image was set: slot 0 exists but has no image, which is why its
    // lookup returns false while slot 1 succeeds.
    ASSERT_EQ(copy->GetPageImages().Count(), 2);
    std::string path;
    int32_t page = 0;
    EXPECT_FALSE(copy->GetPageImageInfo(0, path, page));
    ASSERT_TRUE(copy->GetPageImageInfo(1, path, page));
    EXPECT_EQ(path, "/no/such/scan.tif");
    EXPECT_EQ(page, 2);

    // Attached, the manager has a slot for every listed staff and system.
    copy->AttachToScore(nullptr);
    EXPECT_EQ(copy->GetSystemManager().GetStaffCount(), 2);
    EXPECT_EQ(copy->GetSystemManager().GetSystemCount(), 3);
    // Attaching only makes room for the listed ids. The slot stays null until Link is given the
    // staff with the matching id, and that never happens in this test.
    EXPECT_EQ(copy->GetSystemManager().GetStaff(0), nullptr);

    // The record alone writes back as it was read.
    CEnfWriteStream again;
    // The record is put together field by field, in the order Read takes them, because the copy
    // has no linked staves or systems to write.
    again.BeginRecord(CPart::kTag, copy->GetId());
    again.WriteString(copy->GetName());
    for (int n = 0; n < 2; ++n)
        again.WriteFlag(copy->GetParam(n) != 0);
    for (int n = 2; n < 4; ++n)
        again.WriteI32(copy->GetParam(n));
    copy->GetPageTemplates().Write(again);
    // The id lists come from the source's manager, since the copy's slots are still empty.
    source.part->GetSystemManager().WriteStaffIds(again);
    source.part->GetSystemManager().WriteSystemIds(again);
    copy->GetPageImages().Write(again);
    again.EndRecord();
    // The length field follows the four tag bytes, high byte first: bytes 1 and 44 would mean 1 *
    // 256 + 44 = 300.
    const int length = (bytes[4] << 8) | bytes[5];
    // Only the part record is compared. The staff and system records behind it in the source bytes
    // were not rebuilt.
    EXPECT_EQ(again.Bytes(), std::vector<uint8_t>(bytes.begin(), bytes.begin() + length));
}

TEST(PartTest, RecordOlderThan523HasNoHeaderLinePlaces)
{
    CPageTemplates templates;
    templates.SetMode(1);
    CEnfWriteStream stream;
    stream.BeginRecord(CPart::kTag, 33);
    WriteOldString(stream, "Old");
    stream.WriteFlag(true);
    stream.WriteFlag(false);
    // In this older form the mode, paper kind and orientation come first, each in 16 bits,
    // followed by one format for each template slot.
    stream.WriteU16(static_cast<uint32_t>(templates.GetMode()));
    stream.WriteU16(static_cast<uint32_t>(templates.GetPaperKind()));
    stream.WriteU16(static_cast<uint32_t>(templates.GetOrientation()));
    for (int slot = 0; slot < CPageTemplates::kTemplateCount; ++slot)
        WriteOldPageFormat(stream, templates.FormatAt(slot));
    stream.WriteU32(0); // no per-page formats
    stream.WriteIdList({41, 40});
    stream.WriteIdList({42});
    stream.WriteU16(0); // no page images
    stream.EndRecord();

    // One below the first version with the places, so the reader must go straight from the two
    // flags to the page templates. If it tried to read the places, it would take template bytes
    // for them and every later field would shift.
    std::unique_ptr<CPart> part = ReadPartRecord(stream.Bytes(), kFirstVersionWithHeaderLinePlaces - 1);
    EXPECT_EQ(part->GetName(), "Old");
    EXPECT_EQ(part->GetParam(0), 1);
    EXPECT_EQ(part->GetParam(1), 0);
    // The places are not in the record, so they keep the 0 of a new part.
    EXPECT_EQ(part->GetParam(2), 0);
    EXPECT_EQ(part->GetParam(3), 0);
    EXPECT_EQ(part->GetPageTemplates().GetMode(), 1);
    part->AttachToScore(nullptr);
    EXPECT_EQ(part->GetSystemManager().GetStaffCount(), 2);
    EXPECT_EQ(part->GetSystemManager().GetSystemCount(), 1);
}

TEST(PartTest, RecordListingMoreStavesThanAPartHoldsIsCorrupt)
{
    CPageTemplates templates;
    CEnfWriteStream stream;
    stream.BeginRecord(CPart::kTag, 1);
    stream.WriteString("");
    stream.WriteFlag(false);
    stream.WriteFlag(false);
    stream.WriteI32(0);
    stream.WriteI32(0);
    templates.Write(stream);
    // One id more than a part can hold, the smallest list that has to be refused.
    std::vector<int32_t> staffIds(CSystemManager::kMaxStaves + 1);
    for (std::size_t i = 0; i < staffIds.size(); ++i)
        staffIds[i] = static_cast<int32_t>(100 + i);
    stream.WriteIdList(staffIds);
    stream.WriteIdList({});
    stream.WriteU16(0);
    stream.EndRecord();

    CEnfReadStream read(stream.Bytes(), kNewestEnfVersion);
    ReadHeader(read);
    CPart part(1);
    // The body is otherwise well formed, so the length of the staff list is what makes Read throw.
    EXPECT_THROW(part.Read(read), CCorruptFileError);

    // Ids added one by one past the limit leave their staves unplaced.
    CPart listed(2);
    for (int32_t id : staffIds)
        listed.AddPendingStaffId(id);
    listed.AttachToScore(nullptr);
    // This staff lives on the stack, which works only because Link leaves it alone. Staves that do
    // get linked are created with new and never deleted by the tests.
    CStaff last(staffIds.back());
    listed.Link(&last);
    EXPECT_EQ(last.GetSystemManager(), nullptr);
}

TEST(PartTest, StavesComeBackInTheOrderOfTheIdList)
{
    CEnfWriteStream stream;
    {
        // This part only supplies default page templates. Its own pending ids, 20 then 21, never
        // reach the stream, which lists 21 before 20.
        CPart listed(1);
        listed.AddPendingStaffId(20);
        listed.AddPendingStaffId(21);
        // The staff ids as written by a part whose staves are 21, 20.
        stream.BeginRecord(CPart::kTag, 1);
        stream.WriteString("");
        stream.WriteFlag(false);
        stream.WriteFlag(false);
        stream.WriteI32(0);
        stream.WriteI32(0);
        listed.GetPageTemplates().Write(stream);
        stream.WriteIdList({21, 20});
        stream.WriteIdList({30, 31});
        stream.WriteU16(0);
        stream.EndRecord();
    }
    std::unique_ptr<CPart> part = ReadPartRecord(stream.Bytes(), kNewestEnfVersion);
    part->AttachToScore(nullptr);

    // Records arrive in another order than listed; unlisted objects are ignored.
    auto staff20 = new CStaff(20);
    auto staff21 = new CStaff(21);
    auto system31 = new CSystem(31, 0, nullptr, -1);
    auto system30 = new CSystem(30, 0, nullptr, -1);
    // Neither of these two may be taken. The staff has an id nobody listed, while the part shares
    // id 20 with a listed staff, so matching by id without looking at the kind of object would put
    // it in a staff slot.
    CStaff stranger(99);
    CPart otherTag(20);
    for (CScoreObject* object : std::initializer_list<CScoreObject*>{staff20, system31, &stranger, &otherTag,
                                                                     staff21, system30, nullptr})
        part->Link(object);

    CSystemManager& manager = part->GetSystemManager();
    ASSERT_EQ(manager.GetStaffCount(), 2);
    // Id 21 is listed first, so its staff gets slot 0 although staff 20 was linked earlier.
    EXPECT_EQ(manager.GetStaff(0), staff21);
    EXPECT_EQ(manager.GetStaff(1), staff20);
    EXPECT_EQ(manager.GetSystem(0), system30);
    EXPECT_EQ(manager.GetSystem(1), system31);
    // The system was constructed with index 0. Linking gives it the index of its slot.
    EXPECT_EQ(system31->GetIndex(), 1);
    EXPECT_EQ(staff20->GetSystemManager(), &manager);
}

TEST(PartTest, ObjectListedByTwoPartsIsTakenOnlyOnce)
{
    CPart first(1);
    CPart second(2);
    // Both parts are attached before anything is linked, so each has an empty slot waiting for the
    // same two ids.
    for (CPart* part : {&first, &second}) {
        part->AddPendingStaffId(5);
        part->AddPendingSystemId(6);
        part->AttachToScore(nullptr);
    }
    auto staff = new CStaff(5);
    auto system = new CSystem(6, 0, nullptr, -1);
    // The first part takes both objects, and the second must then leave its slots null. An object
    // held by two managers would have two owners.
    for (CPart* part : {&first, &second}) {
        part->Link(staff);
        part->Link(system);
        part->Link(staff); // listed again: its slot is taken
    }
    EXPECT_EQ(first.GetSystemManager().GetStaff(0), staff);
    EXPECT_EQ(first.GetSystemManager().GetSystem(0), system);
    EXPECT_EQ(second.GetSystemManager().GetStaff(0), nullptr);
    EXPECT_EQ(second.GetSystemManager().GetSystem(0), nullptr);
}

TEST(PartTest, TruncatedRecordFailsAsCorruptAtEveryByte)
{
    PartDoc source;
    const std::vector<uint8_t> bytes = source.PartBytes();
    const int length = (bytes[4] << 8) | bytes[5];
    // Cuts start after the header, since ReadHeader has to succeed, and stop one byte short of the
    // full length. The header still states the full length, so each cut lacks at least the last
    // byte of the body.
    for (int cut = kRecordHeaderSize; cut < length; ++cut) {
        std::vector<uint8_t> truncated(bytes.begin(), bytes.begin() + cut);
        CEnfReadStream stream(truncated, kNewestEnfVersion);
        ReadHeader(stream);
        CPart part(1);
        EXPECT_THROW(part.Read(stream), CCorruptFileError) << "cut at " << cut;
    }
}

TEST(PartTest, WriteIsThePartRecordThenItsStavesThenItsSystems)
{
    PartDoc source;
    const std::vector<uint8_t> bytes = source.PartBytes();
    CEnfReadStream stream(bytes, kNewestEnfVersion);
    std::vector<Tag> tags;
    while (!stream.AtEnd()) {
        const int start = stream.Position();
        const RecordHeader header = ReadHeader(stream);
        // The loop moves on by this length. A length of 0 would seek back to the same record and
        // never end, so the test stops here instead.
        ASSERT_GE(header.length, kRecordHeaderSize);
        tags.push_back(header.tag);
        stream.Seek(start + header.length);
    }
    ASSERT_GE(tags.size(), 4U);
    EXPECT_EQ(tags[0], CPart::kTag);
    EXPECT_EQ(tags[1], CStaff::kTag);
    const auto firstSystem = std::find(tags.begin(), tags.end(), CSystem::kTag);
    // Must hold before the next line, which uses firstSystem as the end of a range.
    ASSERT_NE(firstSystem, tags.end());
    // Counts by tag rather than by fixed position, so other records may stand between the staves
    // without breaking the check.
    EXPECT_EQ(std::count(tags.begin(), firstSystem, CStaff::kTag), 2);
    EXPECT_EQ(std::count(tags.begin(), tags.end(), CSystem::kTag), 3);
}

TEST(PartTest, FixUpNumbersTheBars)
{
    PartDoc source;
    CSystemManager& manager = source.part->GetSystemManager();
    // Plants a wrong number so that the test can't pass on numbering left over from the
    // insertions. The fix-up has to replace 77 with the previous bar's number plus one.
    manager.GetSystem(2)->GetStartBarline()->SetBarNumber(77);
    source.part->FixUpAfterLoad();
    EXPECT_EQ(manager.GetSystem(2)->GetStartBarline()->GetBarNumber(),
              manager.GetSystem(1)->GetStartBarline()->GetBarNumber() + 1);
}

TEST(PartTest, SpanningSymbolsAreFoundOnTheFirstStaffThatHoldsThem)
{
    PartDoc doc;
    CSystemManager& manager = doc.part->GetSystemManager();
    ASSERT_EQ(manager.GetStaffCount(), 2);
    // Only a damaged file gives two staves an object of the same id.
    const auto add = [&](int staff, Tag tag, int32_t id) {
        std::unique_ptr<CLongChunkData> data = CreateLongChunkDataForTag(tag, id, 0);
        CLongChunkData* raw = data.get();
        // The staff takes over the object through release(). The raw pointer stays behind only for
        // comparing with what the search returns.
        EXPECT_TRUE(manager.GetStaff(staff)->AddLongChunkData(data.release()));
        return raw;
    };
    CLongChunkData* onSecond = add(1, MakeTag("slu-"), 901);
    // Id 902 goes on both staves under different tags. The search compares ids alone and starts at
    // staff 0, so the tie is found and not the slur on staff 1.
    CLongChunkData* sharedFirst = add(0, MakeTag("tie-"), 902);
    add(1, MakeTag("slu-"), 902);

    EXPECT_EQ(doc.part->FindLongChunkData(901), onSecond);
    EXPECT_EQ(doc.part->FindLongChunkData(902), sharedFirst);
    EXPECT_EQ(doc.part->FindLongChunkData(903), nullptr);
    // A part without staves has nothing to search and answers null.
    EXPECT_EQ(CPart(8).FindLongChunkData(901), nullptr);
}

}  // namespace part_test

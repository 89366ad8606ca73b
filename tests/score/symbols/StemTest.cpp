/*
 * Checks a stem's direction and vertical edges, the order and ownership of its heads, its numbered
 * parameters, its articulation record and its stored form. Tests that need a column or several
 * heads build their stems in a grid fixture, while others construct a bare stem or record
 * directly. The storage tests work on raw bytes: StemBody lays out a body by hand, and BodyOf
 * gives the bytes of a live stem. Reading a body only leaves head ids pending; a later Link turns
 * them into heads the stem owns, so a stem that was just read has none.
 */
#include <gtest/gtest.h>

#include <vector>

#include "NoteStemFixture.h"

namespace {

// ---------------------------------------------------------------- direction and length

TEST(StemShape, NewStemsHeightAndDirection)
{
    // Codes 1 and 2, the breve and the whole note, start with height 0 and count as pointing down.
    // The longer codes from 3 on start at 1792, pointing up.
    struct Case {
        int code;
        int32_t height;
        bool down;
    };
    for (const Case c : {Case{1, 0, true}, Case{2, 0, true}, Case{3, 1792, false}, Case{4, 1792, false},
                         Case{9, 1792, false}}) {
        CStemChunk stem(1, c.code, 0);
        EXPECT_EQ(stem.GetHeight(), c.height) << "code " << c.code;
        EXPECT_EQ(stem.IsStemDown(), c.down) << "code " << c.code;
        EXPECT_EQ(stem.GetBeamHeight(), CStemChunk::kNoBeamHeight);
        EXPECT_EQ(stem.GetPartialBeamSide(), 1);
    }
}

TEST(StemShape, TipTopAndBottomFollowDirection)
{
    CNoteStemFixture grid;
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 1000);
    CStemChunk* stem = grid.AddStem(column, 0, 4, {{Own(0x8002), 0}, {Own(0x8006), 0}});
    // A position is the pitch word times 256, so one step is 256 and the usual stem height of 1792
    // is seven steps.
    const int32_t top = Own(0x8006) * 256;
    const int32_t bottom = Own(0x8002) * 256;
    EXPECT_EQ(stem->GetStemTip(), top + 1792);
    EXPECT_EQ(stem->GetTop(), top + 1792);
    EXPECT_EQ(stem->GetBottom(), bottom);
    // Halfway between the outer heads at 0x8002 and 0x8006.
    EXPECT_EQ(stem->GetMiddlePitch(), Own(0x8004));

    // Only a height above 0 points up. At 0 the stem counts as down, and its tip falls on the
    // lowest head.
    stem->SetHeight(0);
    EXPECT_TRUE(stem->IsStemDown());
    EXPECT_EQ(stem->GetStemTip(), bottom);
    // A negative height is measured from the lowest head, not the highest, so the tip becomes the
    // bottom and the top is the highest head itself.
    stem->SetHeight(-1792);
    EXPECT_EQ(stem->GetStemTip(), bottom - 1792);
    EXPECT_EQ(stem->GetBottom(), bottom - 1792);
    EXPECT_EQ(stem->GetTop(), top);
    EXPECT_EQ(stem->GetBottom(true), bottom - 1792);
    EXPECT_EQ(stem->GetTop(true), top);

    // Flags span 1536 from the tip for eighths and sixteenths, a step more for each two more.
    EXPECT_EQ(stem->GetFlagTop(), 0);
    // Code 6 is a sixteenth. On a down stem the flags start at the tip, which is their bottom, and
    // reach 1536 up towards the heads.
    stem->SetParam(CDurationChunk::kParamDurationCode, 6);
    EXPECT_EQ(stem->GetFlagBottom(), bottom - 1792);
    EXPECT_EQ(stem->GetFlagTop(), bottom - 1792 + 1536);
    // Code 8 is two beyond the sixteenth, so the span is 1536 + 256 = 1792. On an up stem the tip
    // is the top of the flags, and here they reach down exactly to the highest head.
    stem->SetParam(CDurationChunk::kParamDurationCode, 8);
    stem->SetHeight(1792);
    EXPECT_EQ(stem->GetFlagTop(), top + 1792);
    EXPECT_EQ(stem->GetFlagBottom(), top + 1792 - 1792);

    // Breves and whole notes draw no stem line.
    stem->SetParam(CDurationChunk::kParamDurationCode, 2);
    EXPECT_EQ(stem->GetStemHeight(), 0);
    EXPECT_EQ(stem->GetStemEnd(), 0);
    EXPECT_EQ(stem->GetTop(), top);
    EXPECT_TRUE(stem->IsStemDown());
}

TEST(StemShape, GraceEighthSoundsAThird)
{
    CNoteStemFixture grid;
    CVerticalEventChunk* grace = grid.AddColumn(grid.Measure(0, 0), 1000);
    // The column carries the grace flag; the stem and its head take their answer from there.
    grace->SetGrace(true);
    CStemChunk* stem = grid.AddStem(grace, 0, 5, {{Own(0x8004), 0}});
    EXPECT_TRUE(stem->IsGrace());
    EXPECT_TRUE(stem->GetFirstNote()->IsGrace());
    // A third of the plain eighth below: 21504 / 3 = 7168. The argument makes no difference to a
    // grace note here.
    EXPECT_EQ(stem->GetSoundingLength(false), 7168);
    EXPECT_EQ(stem->GetSoundingLength(true), 7168);

    CVerticalEventChunk* plain = grid.AddColumn(grid.Measure(0, 0), 3000);
    CStemChunk* eighth = grid.AddStem(plain, 0, 5, {{Own(0x8004), 0}});
    EXPECT_FALSE(eighth->IsGrace());
    EXPECT_EQ(eighth->GetSoundingLength(true), 21504);
}

// ---------------------------------------------------------------- heads

TEST(StemHeads, SortedByPitchWordAcrossStaves)
{
    CNoteStemFixture grid;
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 1000);
    CStemChunk* stem = grid.AddStem(column, 0, 4);
    // The heads go in out of order on purpose. The staff code outweighs the position, so 0x800A on
    // the staff below sorts under 0x8001 on the own staff, and 0x7FFE on the staff above comes
    // last.
    CNoteChunk* above = grid.AddHead(stem, kStaffAboveCode | 0x7FFE);
    CNoteChunk* own = grid.AddHead(stem, Own(0x8004));
    CNoteChunk* below = grid.AddHead(stem, kStaffBelowCode | 0x800A);
    CNoteChunk* ownLow = grid.AddHead(stem, Own(0x8001));
    EXPECT_EQ(stem->GetFirstNote(), below);
    // Passing null starts the walk at the lowest head, and the last head answers null, so a loop
    // needs no special first step.
    EXPECT_EQ(stem->GetNoteAfter(nullptr), below);
    EXPECT_EQ(stem->GetNoteAfter(below), ownLow);
    EXPECT_EQ(stem->GetNoteAfter(ownLow), own);
    EXPECT_EQ(stem->GetLastNote(), above);
    EXPECT_EQ(stem->GetNoteAfter(above), nullptr);
    EXPECT_EQ(stem->GetBottomPitch(), below->GetPitchWord());
    EXPECT_EQ(stem->GetTopPitch(), above->GetPitchWord());
    // Each of these needs all heads on that one staff, so a chord spread over three staves fails
    // them all.
    EXPECT_FALSE(stem->IsOnOwnStaff());
    EXPECT_FALSE(stem->IsOnStaffAbove());
    EXPECT_FALSE(stem->IsOnStaffBelow());
    EXPECT_EQ(stem->FindNoteByPitch(Own(0x8004)), own);
    EXPECT_EQ(stem->FindNoteByPitch(Own(0x8005)), nullptr);
    EXPECT_EQ(stem->FindMemberById(ownLow->GetId()), ownLow);
    EXPECT_EQ(stem->FindChildById(above->GetId()), above);

    // Re-sorting after a pitch change keeps equal words in their order.
    own->SetPitchWord(Own(0x8001), true);
    EXPECT_EQ(stem->GetNoteAfter(ownLow), own);

    // Deleting the two outer heads takes them out of the stem, and the two left are both on the
    // own staff.
    below->DeleteSelf();
    above->DeleteSelf();
    EXPECT_TRUE(stem->IsOnOwnStaff());
    CStemChunk* high = grid.AddStem(column, 1, 4, {{kStaffAboveCode | 0x8001, 0}});
    EXPECT_TRUE(high->IsOnStaffAbove());
}

TEST(StemHeads, AddNoteRefusesOtherTagsAndSelectionReachesHeads)
{
    CNoteStemFixture grid;
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 1000);
    CStemChunk* stem = grid.AddStem(column, 0, 4, {{Own(0x8002), 0}, {Own(0x8004), 0}});
    // A refused head leaves the chord as it was, with its two heads still in place.
    EXPECT_FALSE(stem->AddNote(nullptr));
    EXPECT_TRUE(stem->HasNoteHeads());
    EXPECT_TRUE(stem->HasContent());

    stem->Select();
    for (const auto& head : stem->GetHeads())
        EXPECT_TRUE(head->IsSelected());
    stem->Deselect();
    // Marking is passed on to the heads like selection but kept apart from it: the heads are
    // marked here without being selected.
    stem->SetMarked(true);
    for (const auto& head : stem->GetHeads()) {
        EXPECT_FALSE(head->IsSelected());
        EXPECT_TRUE(head->IsMarked());
    }
    stem->Highlight();
    // The head is highlighted in its own right, to show that clearing the stem's highlight reaches
    // its heads too.
    stem->GetFirstNote()->Highlight();
    stem->ClearHighlight();
    EXPECT_FALSE(stem->GetFirstNote()->IsHighlighted());

    ScoreObjectList objects;
    stem->CollectObjects(objects);
    // The two heads come first and the stem last.
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects.back(), stem);

    // A created head starts with pitch word 0, which sorts below the other heads, so it becomes
    // the first note.
    CNoteChunk* created = stem->CreateNote(9999);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->GetPitchWord(), 0);
    EXPECT_EQ(stem->GetFirstNote(), created);
}

TEST(StemHeads, ImageEdgesOverHeadsWithAPage)
{
    CNoteStemFixture grid;
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 1000);
    CStemChunk* stem = grid.AddStem(column, 0, 4);
    // Without heads the edges keep the starting values of a search for the smallest left and the
    // largest right, so they are no usable rectangle.
    EXPECT_EQ(stem->GetImageLeft(), 0x7FFFFFFF);
    EXPECT_EQ(stem->GetImageRight(), 0);
    CNoteChunk* a = grid.AddHead(stem, Own(0x8002));
    CNoteChunk* b = grid.AddHead(stem, Own(0x8004));
    // This head gets no page rectangle, so it must count neither in the edges nor in the widths.
    grid.AddHead(stem, Own(0x8006));
    a->SetPageRect(CPageRect().Set(0, {10, 50, 30, 60}));
    b->SetPageRect(CPageRect().Set(0, {12, 40, 34, 49}));
    // Each edge is the outermost over the heads: left and bottom come from the first, right and
    // top from the second.
    EXPECT_EQ(stem->GetImageLeft(), 10);
    EXPECT_EQ(stem->GetImageRight(), 34);
    EXPECT_EQ(stem->GetImageTop(), 40);
    EXPECT_EQ(stem->GetImageBottom(), 60);
    int32_t sum = 0;
    int count = 0;
    stem->SumHeadImageWidths(sum, count);
    // (30 - 10) + (34 - 12) = 42, from the two heads that have a page rectangle.
    EXPECT_EQ(sum, 42);
    EXPECT_EQ(count, 2);
}

TEST(StemParams, StemNumbersAndDurationNumbers)
{
    CStemChunk stem(1, 4, 0);
    EXPECT_EQ(stem.GetParam(CDurationChunk::kParamPartialBeamSide), 1);
    EXPECT_EQ(stem.GetParam(CStemChunk::kParamStaccatoLength), 50);
    EXPECT_EQ(stem.GetParam(CStemChunk::kParamTenutoLength), 30);
    EXPECT_EQ(stem.GetParam(CStemChunk::kParamAccentVelocity), 25);
    stem.SetParam(CDurationChunk::kParamPartialBeamSide, 0);
    // The value is 168, or 0xA8. The whole byte goes into the articulation record, high bit
    // included.
    stem.SetParam(CStemChunk::kParamStaccatoLength, 0x80 | 40);
    stem.SetParam(CDurationChunk::kParamFermata, -1);
    EXPECT_EQ(stem.GetPartialBeamSide(), 0);
    EXPECT_EQ(stem.GetArticulations()[CStemArticulations::kStaccatoLength], 0xA8);
    // The sign has to survive, as it tells on which side the fermata lies.
    EXPECT_EQ(stem.GetParam(CDurationChunk::kParamFermata), -1);
    // A number that no parameter uses reads as 0.
    EXPECT_EQ(stem.GetParam(42), 0);
}

// ---------------------------------------------------------------- articulation record

TEST(StemArticulations, DefaultsSidesAndClearing)
{
    CStemArticulations record;
    EXPECT_EQ(record[10], 50);
    EXPECT_EQ(record[11], 30);
    EXPECT_EQ(record[12], 25);
    EXPECT_FALSE(record.HasAboveMarks());
    EXPECT_FALSE(record.HasBelowMarks());

    // The sign gives the side: negative is above, positive below. The size is the kind of mark, as
    // with -2 for the bowing.
    record.SetSigned(CStemArticulations::kStaccato, 1);
    record.SetSigned(CStemArticulations::kAccent, -1);
    record.SetSigned(CStemArticulations::kBowing, -2);
    record[CStemArticulations::kTremolo] = 3;
    EXPECT_TRUE(record.HasAboveMarks());
    EXPECT_TRUE(record.HasBelowMarks());
    // Takes away the accent and the bowing, both negative. The staccato below stays, and so do the
    // tremolo strokes, which belong to neither side.
    record.ClearAboveMarks();
    EXPECT_FALSE(record.HasAboveMarks());
    EXPECT_EQ(record.Signed(CStemArticulations::kStaccato), 1);
    EXPECT_EQ(record[CStemArticulations::kBowing], 0);
    EXPECT_EQ(record.GetTremoloStrokes(), 3);

    CStemArticulations sforzato;
    // The sforzato breaks the sign rule: a positive value counts as above, and clearing the marks
    // below leaves it alone.
    sforzato[CStemArticulations::kSforzato] = 2;
    EXPECT_TRUE(sforzato.HasAboveMarks());
    sforzato.ClearBelowMarks();
    EXPECT_TRUE(sforzato.HasAboveMarks());

    // A stored count beyond 4 is kept but used as 4; a negative one as none.
    record[CStemArticulations::kTremolo] = 9;
    EXPECT_EQ(record.GetTremoloStrokes(), 4);
    // As a signed byte this is -1, so no strokes are used, but the stored byte is not changed.
    record[CStemArticulations::kTremolo] = 0xFF;
    EXPECT_EQ(record.GetTremoloStrokes(), 0);
    EXPECT_EQ(record[CStemArticulations::kTremolo], 0xFF);
}

TEST(StemArticulations, StoredOrderAndOlderVersions)
{
    CStemArticulations record;
    // Each byte holds its index plus one, so the written bytes show the order directly.
    for (int i = 0; i < CStemArticulations::kSize; ++i)
        record[i] = static_cast<uint8_t>(i + 1);
    CEnfWriteStream out;
    record.Write(out);
    // The byte at index 12 is stored ahead of those at 10 and 11, which is why 13 stands before
    // 11. The reader has to undo this.
    const std::vector<uint8_t> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 11, 12, 14, 15};
    EXPECT_EQ(out.Bytes(), expected);

    struct Case {
        uint16_t version;
        std::size_t size;
    };
    // The record grew with the file version: 12 bytes in 512, 13 from 513 with index 9 added, and
    // 15 from 517 with indices 13 and 14. Both sides of the last change are tried.
    for (const Case c : {Case{512, 12}, Case{513, 13}, Case{516, 13}, Case{517, 15}}) {
        std::vector<uint8_t> bytes(expected.begin(), expected.begin() + 9);
        if (c.size >= 13)
            bytes.push_back(10);
        bytes.insert(bytes.end(), {13, 11, 12});
        if (c.size == 15)
            bytes.insert(bytes.end(), {14, 15});
        ASSERT_EQ(bytes.size(), c.size);
        CEnfReadStream in(bytes, c.version);
        CStemArticulations read;
        read.Read(in);
        // Reading too few or too many bytes would shift all that follows the record in a stem
        // body.
        EXPECT_TRUE(in.AtEnd()) << c.version;
        EXPECT_EQ(read[9], c.size >= 13 ? 10 : 0) << c.version;
        EXPECT_EQ(read[12], 13);
        EXPECT_EQ(read[10], 11);
        EXPECT_EQ(read[14], c.size == 15 ? 15 : 0) << c.version;
    }
}

// ---------------------------------------------------------------- record

// A stem body: the duration chunk's, the record, height, optional side byte,
// head ids and link ids.
std::vector<uint8_t> StemBody(bool withSideByte, std::vector<int32_t> heads, std::vector<int32_t> links)
{
    std::vector<uint8_t> bytes;
    Put32(bytes, 77);               // column id
    bytes.insert(bytes.end(), {0, 0xFF}); // slot 0, permanent voice -1
    Put16(bytes, 4);                // quarter
    bytes.insert(bytes.end(), {1, 1, 0, 50, 0}); // dots, voice code, fermata, percentage, hidden
    Put16(bytes, 0xFFFF);
    // Fifteen bytes is the record's size from version 517 on, so this body does not fit earlier
    // ones.
    for (int i = 0; i < 15; ++i)
        bytes.push_back(0);
    Put32(bytes, static_cast<uint32_t>(-1792));
    if (withSideByte)
        bytes.push_back(0);
    // Both lists are a sixteen-bit count followed by ids of four bytes each.
    Put16(bytes, static_cast<uint32_t>(heads.size()));
    for (int32_t id : heads)
        Put32(bytes, static_cast<uint32_t>(id));
    Put16(bytes, static_cast<uint32_t>(links.size()));
    for (int32_t id : links)
        Put32(bytes, static_cast<uint32_t>(id));
    return bytes;
}

TEST(StemRecord, PartialBeamByteOnlyAfter518)
{
    CStemChunk old(1, 4, 0);
    ReadBody(old, StemBody(false, {5, 6}, {}), 518);
    // With no side byte in the record, the stem keeps the 1 it was constructed with.
    EXPECT_EQ(old.GetPartialBeamSide(), 1);
    EXPECT_EQ(old.GetHeight(), -1792);
    EXPECT_TRUE(old.IsPendingId(CStemChunk::kHeadList, 6));

    CStemChunk newer(2, 4, 0);
    ReadBody(newer, StemBody(true, {5, 6}, {9}), 519);
    EXPECT_EQ(newer.GetPartialBeamSide(), 0);
    EXPECT_TRUE(newer.IsPendingId(CStemChunk::kLinkList, 9));
    EXPECT_EQ(newer.GetDots(), 1);

    // A head count beyond the record's end is the stream's failure.
    std::vector<uint8_t> bytes = StemBody(true, {}, {});
    // The body ends in two empty counts of two bytes each, so this byte belongs to the head count.
    // It now announces at least 64 heads, with only the two bytes of the link count behind it.
    bytes[bytes.size() - 3] = 0x40;
    CStemChunk truncated(3, 4, 0);
    EXPECT_THROW(ReadBody(truncated, bytes, 519), CCorruptFileError);
}

TEST(StemRecord, WrittenWithoutLinksAndReadBackIdentically)
{
    CNoteStemFixture grid;
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 1000);
    CStemChunk* stem = grid.AddStem(column, 0, 4, {{Own(0x8002), 0}, {Own(0x8004), 8}}, 1);
    CStemArticulations record;
    record.SetSigned(CStemArticulations::kTenuto, -1);
    stem->SetArticulations(record);
    const std::vector<uint8_t> body = BodyOf(*stem);
    ASSERT_GE(body.size(), 2u);
    // The last two bytes are the link count, written as 0.
    EXPECT_EQ(body[body.size() - 1], 0);
    EXPECT_EQ(body[body.size() - 2], 0);

    // Built with another id and no dots, so the values checked below must come from the body.
    CStemChunk copy(99, 4, 0);
    ReadBody(copy, body);
    EXPECT_EQ(copy.GetArticulations(), record);
    EXPECT_EQ(copy.GetHeight(), 1792);
    EXPECT_EQ(copy.GetDots(), 1);
    EXPECT_TRUE(copy.IsPendingId(CStemChunk::kHeadList, stem->GetFirstNote()->GetId()));
    // Until linked the copy holds no heads: the two ids are missing.
    EXPECT_EQ(BodyOf(copy).size(), body.size() - 8);
}

TEST(StemRecord, LinkTakesListedHeadsOnlyOnce)
{
    // Both stems will list head 5, so the order of the Link calls decides who gets it.
    CStemChunk first(1, 4, 0);
    CStemChunk second(2, 4, 0);
    ReadBody(first, StemBody(true, {5, 6}, {}));
    ReadBody(second, StemBody(true, {5}, {}));
    auto head = std::make_unique<CNoteChunk>(5, Own(0x8004), 0);
    auto stranger = std::make_unique<CNoteChunk>(8, Own(0x8006), 0);
    first.Link(head.get());
    // The head already has a stem, so this second claim is refused. The stranger is refused
    // because the first stem does not list id 8.
    second.Link(head.get());
    first.Link(stranger.get());
    EXPECT_EQ(first.GetHeadCount(), 1);
    EXPECT_EQ(second.GetHeadCount(), 0);
    EXPECT_EQ(head->GetStem(), &first);
    head.release(); // the stem owns it now
    // The head's own record names a stem that does not list it: it stays with the first.
    first.GetFirstNote()->Link(&second);
    EXPECT_EQ(first.GetHeadCount(), 1);
}

} // namespace

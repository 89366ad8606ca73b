/*
 * Exercises the ENF reader: what a good file yields, which damaged files it refuses, and what
 * becomes of records that no container lists. Typically a test takes a score built by editing and
 * saved to bytes, patches those bytes at known offsets, loads them into a new document and checks
 * structure, messages or a second save. The patches rely on one layout: four magic bytes, a
 * two-byte version, a ten-byte score record header, a part count with its ids, more score fields,
 * then the records. Loading happens in a constructor, so a message recorder must exist before the
 * document it watches. The closing tests drive the id table directly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "score/edit/ScoreDocModel.h"
#include "score/records/InstrumentTable.h"
#include "score/records/PaletteState.h"
#include "midi/MidiInstrument.h"
#include "platform/StringTable.h"
#include "score/EnfReader.h"
#include "score/EnfTestScore.h"
#include "score/ProgressJob.h"
#include "score/records/TextStyles.h"
#include "score/symbols/Beam.h"
#include "score/symbols/MidiChunks.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "support/TestSupport.h"

namespace {

constexpr uint32_t kIncorrectVersion = 35;
constexpr uint32_t kFileCorrupted = 162;

// Appends the id's four bytes with the highest first, so 0x01020304 becomes 01 02 03 04. The id is
// made unsigned before the shift, so a negative id gives its plain bit pattern.
void PutId(std::vector<uint8_t>& bytes, int32_t id)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(id) >> shift));
}

// Builds the ten bytes that open a record: four tag bytes, a two-byte length with the high byte
// first, and the id. The length counts from the first tag byte, so a record holding only its
// header has length 10. The tag must have at least four characters, as exactly four are copied.
std::vector<uint8_t> RecordHeader(const char* tag, uint16_t length, int32_t id)
{
    std::vector<uint8_t> bytes(tag, tag + 4);
    bytes.push_back(static_cast<uint8_t>(length >> 8));
    bytes.push_back(static_cast<uint8_t>(length));
    PutId(bytes, id);
    return bytes;
}

// GoogleTest makes a new fixture for each test, so edits to the source do not carry over. The
// member order matters: saved is initialised from source and must come after it. It is a snapshot,
// so a test that edits the source has to call SaveToBytes again to see the change in a file.
class EnfReaderTest : public ::testing::Test {
protected:
    CEnfTestScore source;
    std::vector<uint8_t> saved = SaveToBytes(source.Score());
    CScriptedMessages messages;
};

TEST_F(EnfReaderTest, SavedScoreReadsBackWithItsStructure)
{
    // The built score is checked first, so that a grid already broken before saving is not
    // mistaken for a reading error.
    for (int index = 0; index < 2; ++index) {
        std::string problem;
        EXPECT_TRUE(CheckGridInvariants(source.Score().GetPart(index)->GetSystemManager(), &problem)) << problem;
    }
    CLoadedDocument copy(saved);
    ASSERT_TRUE(copy.loaded);
    EXPECT_TRUE(messages.Messages().empty());
    CScore& score = copy.Score();
    EXPECT_EQ(score.GetTitle(), "Sonatine");
    EXPECT_EQ(score.GetComposer(), "A. Composer");
    ASSERT_EQ(score.GetPartCount(), 2);
    // These mirror AddPart(0, 2, 3) and AddPart(1, 3, 2) in the test score. The unequal numbers
    // expose a load that swaps the parts or confuses staves with systems.
    const int staves[] = {2, 3};
    const int systems[] = {3, 2};
    for (int index = 0; index < 2; ++index) {
        CPart* part = score.GetPart(index);
        EXPECT_EQ(part->GetPartIndex(), index);
        EXPECT_EQ(part->GetSystemManager().GetStaffCount(), staves[index]);
        EXPECT_EQ(part->GetSystemManager().GetSystemCount(), systems[index]);
        EXPECT_TRUE(CheckGridInvariants(part->GetSystemManager()));
    }
    EXPECT_EQ(score.GetPart(1)->GetName(), "Piano");
}

TEST_F(EnfReaderTest, ReadAndSavedAgainIsByteIdentical)
{
    CLoadedDocument first(saved);
    ASSERT_TRUE(first.loaded);
    // Loading gives objects new ids, so this save may differ from the edited source. Its ids now
    // follow file order, and a second load into another new document must hand out the same ones,
    // which makes the next save match byte for byte.
    const std::vector<uint8_t> once = SaveToBytes(first.Score());
    CLoadedDocument second(once);
    ASSERT_TRUE(second.loaded);
    EXPECT_EQ(SaveToBytes(second.Score()), once);

    // The ids are the only difference from the file that was built by editing.
    const auto before = Records(saved);
    const auto after = Records(once);
    ASSERT_EQ(before.size(), after.size());
    // Ids are left out here: equal tags and lengths at each position show that the first load kept
    // the record order and lost no bytes from a record.
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(before[i].tag, after[i].tag) << i;
        EXPECT_EQ(before[i].length, after[i].length) << i;
    }
    EXPECT_EQ(once.size(), saved.size());
}

TEST_F(EnfReaderTest, IdsComeFromTheDocumentCounterInFileOrder)
{
    // The counter is moved to 5000 before the load, so that ids handed out by reading stand
    // clearly apart from lower ones. The instrument count is taken beforehand because a new
    // document may already hold entries that used no id during this load.
    CScoreDocModel doc;
    doc.SetScore(std::make_unique<CScore>(0, &doc));
    *doc.GetIdCounter() = 5000;
    const int instrumentsBefore = doc.GetInstrumentList().GetCount();
    CEnfReadStream stream(saved, 0, &doc);
    ASSERT_TRUE(doc.GetScore()->LoadEnf(&doc, stream));
    // The staves' voice records take their ids from the same counter as they are read.
    int32_t last = 5000;
    int records = 0;
    // The score is saved again because its records then carry the ids the objects now have.
    // Strictly rising ids in that order show that they were handed out in file order, the first
    // one above 5000.
    for (const EnfRecordInfo& record : Records(SaveToBytes(*doc.GetScore()))) {
        EXPECT_GT(record.id, last);
        last = record.id;
        ++records;
    }
    // Each record uses one id and so does each instrument the load adds. With 60 records and 8 new
    // instruments, for example, the counter would have to end at 5068; a higher value would mean
    // ids spent on something else.
    EXPECT_EQ(*doc.GetIdCounter(), 5000 + records + doc.GetInstrumentList().GetCount() - instrumentsBefore);
}

TEST_F(EnfReaderTest, HeaderChecks)
{
    // The message field is compared only for files that must fail; a file that loads has to show
    // no message at all.
    struct Case {
        const char* name;
        uint8_t magic[4];
        uint16_t version;
        bool loads;
        uint32_t message;
    };
    const Case cases[] = {
        {"ENF 585", {'E', 'N', 'F', ' '}, 585, true, 0},
        {"EMNF 585", {'E', 'M', 'N', 'F'}, 585, true, 0},
        {"version 586", {'E', 'N', 'F', ' '}, 586, false, kIncorrectVersion},
        // Handed to the reader of older files, which finds no older body there.
        {"older than the direct reader", {'E', 'N', 'F', ' '}, 511, false, kFileCorrupted},
        {"wrong magic", {'E', 'N', 'F', 'X'}, 585, false, kFileCorrupted},
    };
    for (const Case& c : cases) {
        // A recorder for each case keeps the messages of one file from being counted for the next.
        // It stands before the load below, which runs in the constructor of the loaded document.
        CScriptedMessages shown;
        std::vector<uint8_t> bytes = saved;
        std::copy(c.magic, c.magic + 4, bytes.begin());
        // The version lies right after the magic with its high byte first: 585 is 0x0249, stored
        // as 02 49, and 511 is 0x01FF, stored as 01 FF.
        bytes[4] = static_cast<uint8_t>(c.version >> 8);
        bytes[5] = static_cast<uint8_t>(c.version);
        CLoadedDocument copy(bytes);
        EXPECT_EQ(copy.loaded, c.loads) << c.name;
        if (c.loads) {
            EXPECT_TRUE(shown.Messages().empty()) << c.name;
            EXPECT_EQ(copy.Score().GetPartCount(), 2) << c.name;
        } else {
            // Exactly one message is allowed, so a failure must not be reported a second time on
            // its way out. The fatal assertion also guards the access to the first element below.
            ASSERT_EQ(shown.Messages().size(), 1u) << c.name;
            EXPECT_EQ(shown.Messages()[0].id, c.message) << c.name;
            EXPECT_EQ(copy.Score().GetPartCount(), 0) << c.name;
        }
    }
}

TEST_F(EnfReaderTest, UnknownTagIsSkippedByItsLength)
{
    // The 14 bytes after the unknown header would be a record of length 0
    // if the reader looked at them: it must go on at start + 24.
    std::vector<uint8_t> unknown = RecordHeader("zzzz", 24, 77);
    const std::vector<uint8_t> trap = RecordHeader("meas", 0, 1);
    unknown.insert(unknown.end(), trap.begin(), trap.end());
    // The ten trap bytes are padded with four zeros to reach the 24 bytes that the unknown header
    // announces, ten of them being that header itself. If the sizes disagreed, the real records
    // behind it would be read out of step.
    unknown.resize(24, 0);
    std::vector<uint8_t> bytes = saved;
    // Inserted before the first real record, so that the whole rest of the file depends on the
    // skip landing exactly right.
    bytes.insert(bytes.begin() + RecordsStart(saved), unknown.begin(), unknown.end());

    CLoadedDocument copy(bytes);
    EXPECT_TRUE(copy.loaded);
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_EQ(copy.Score().GetPartCount(), 2);
}

TEST_F(EnfReaderTest, BrokenRecordsAreRefusedAsCorrupted)
{
    const int32_t start = RecordsStart(saved);
    const auto records = Records(saved);
    // The third case below cuts the file inside records[1], so at least two records are needed; a
    // third ensures that whole records are lost behind the cut as well.
    ASSERT_GE(records.size(), 3u);
    struct Case {
        const char* name;
        // Each damage function works on its own copy of the saved bytes, so the offsets taken from
        // the undamaged file stay valid for every case.
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"record of length 0",
         [&](std::vector<uint8_t>& bytes) {
             const auto header = RecordHeader("rest", 0, 3);
             bytes.insert(bytes.begin() + start, header.begin(), header.end());
         }},
        {"part listed twice",
         [&](std::vector<uint8_t>& bytes) {
             // Part ids follow the magic, version, score record header and count.
             std::copy(bytes.begin() + 18, bytes.begin() + 22, bytes.begin() + 22);
         }},
        {"body longer than the data",
         [&](std::vector<uint8_t>& bytes) { bytes.resize(static_cast<std::size_t>(records[1].offset) + 14); }},
        {"system slot without its system",
         [&](std::vector<uint8_t>& bytes) {
             // The first system record renamed to an unknown tag: its part's slot stays empty.
             for (const EnfRecordInfo& record : records)
                 if (record.tag == MakeTag("syst")) {
                     // Changing one tag byte leaves the length intact, so the reader can step over
                     // the record without losing its place. The failure then comes from the id
                     // that the part still lists and nothing answers to, not from the damaged
                     // record itself.
                     bytes[static_cast<std::size_t>(record.offset)] = 'z';
                     break;
                 }
         }},
    };
    for (const Case& c : cases) {
        CScriptedMessages shown;
        std::vector<uint8_t> bytes = saved;
        c.damage(bytes);
        CLoadedDocument copy(bytes);
        EXPECT_FALSE(copy.loaded) << c.name;
        EXPECT_TRUE(shown.Shown(kFileCorrupted)) << c.name;
        // A refused load must also leave no half-read parts in the score.
        EXPECT_EQ(copy.Score().GetPartCount(), 0) << c.name;
    }
}

TEST_F(EnfReaderTest, RecordsNoContainerTakesAreDropped)
{
    // A measure and a rest that nothing lists, and a duplicate id: the score
    // loads as if they were not there.
    std::vector<uint8_t> extra;
    for (const EnfRecordInfo& record : Records(saved))
        if (record.tag == MakeTag("meas") || record.tag == MakeTag("vert") || record.tag == MakeTag("rest")) {
            extra.insert(extra.end(), saved.begin() + record.offset, saved.begin() + record.offset + record.length);
            // The copy just appended starts at extra.size() - record.length, and its id begins six
            // bytes in, after tag and length. Flipping a bit in the highest id byte turns
            // 0x00000010 into 0x40000010, away from the small ids already in the file.
            extra[extra.size() - record.length + 6] ^= 0x40; // a fresh id
            // A little over 200 bytes of copied records is enough; the check follows the append,
            // so the last copy is always whole.
            if (extra.size() > 200)
                break;
        }
    std::vector<uint8_t> bytes = saved;
    bytes.insert(bytes.end(), extra.begin(), extra.end());
    CLoadedDocument copy(bytes);
    ASSERT_TRUE(copy.loaded);
    CLoadedDocument plain(saved);
    // Only the sizes are compared, which shows that none of the extra records was saved without
    // tying the test to particular ids.
    EXPECT_EQ(SaveToBytes(copy.Score()).size(), SaveToBytes(plain.Score()).size());
}

TEST_F(EnfReaderTest, TruncationAtAnyByteIsRefusedOrRead)
{
    std::vector<int32_t> boundaries;
    for (const EnfRecordInfo& record : Records(saved))
        boundaries.push_back(record.offset);
    // Tries each shorter length, including the empty file. A cut inside the header or inside a
    // record must be refused. A cut where a record starts leaves only whole records, so it may
    // load if nothing that remains needs the lost ones; either result is accepted there, but a
    // refusal must leave no parts.
    for (std::size_t cut = 0; cut < saved.size(); ++cut) {
        CScriptedMessages shown;
        CLoadedDocument copy(std::vector<uint8_t>(saved.begin(), saved.begin() + static_cast<long>(cut)));
        const bool atRecordStart =
            std::find(boundaries.begin(), boundaries.end(), static_cast<int32_t>(cut)) != boundaries.end();
        if (!atRecordStart) {
            EXPECT_FALSE(copy.loaded) << cut;
            EXPECT_TRUE(shown.Shown(kFileCorrupted)) << cut;
        }
        if (!copy.loaded) {
            EXPECT_EQ(copy.Score().GetPartCount(), 0) << cut;
        }
    }
}

TEST(EnfRecordLoop, TagFactoryKnowsTheBuiltClasses)
{
    for (const char* tag : {"part", "staf", "syst", "meas", "vert", "rest", "clef", "kysg", "tmsg", "brln", "repe",
                            "chpr", "kepr", "ctrl", "bend", "pchg", "meta", "sysx"}) {
        // The tag alone selects the class. Asking the object for its tag again catches an entry
        // that creates the wrong class, and 42 shows that the given id is passed on.
        std::unique_ptr<CScoreObject> object = CreateObjectForTag(MakeTag(tag), 42);
        ASSERT_NE(object, nullptr) << tag;
        EXPECT_EQ(object->GetTag(), MakeTag(tag));
        EXPECT_EQ(object->GetId(), 42);
    }
    // These tags must give null, not a generic object, as the caller can tell an unsupported tag
    // only by that.
    for (const char* tag : {"scor", "slu~", "vis~", "zzzz"})
        EXPECT_EQ(CreateObjectForTag(MakeTag(tag), 1), nullptr) << tag;
}

TEST(EnfRecordLoop, ShortLengthsStillAdvance)
{
    // Lengths 1 and 9 point inside their own headers; the loop still ends.
    std::vector<uint8_t> bytes = RecordHeader("zzzz", 1, 0);
    const auto second = RecordHeader("zzzz", 9, 0);
    bytes.insert(bytes.end(), second.begin(), second.end());
    CEnfReadStream stream(bytes, kNewestEnfVersion);
    ScoreObjectList objects;
    EXPECT_TRUE(ReadScoreRecords(objects, stream));
    EXPECT_TRUE(objects.empty());
}


TEST_F(EnfReaderTest, StavesFollowTheStaffIdListNotTheRecordOrder)
{
    // The first part's two staff records change places in the file.
    std::vector<EnfRecordInfo> staves;
    // The first part has two staves and its records come first, so the first two staff records are
    // both its own.
    for (const EnfRecordInfo& record : Records(saved))
        if (record.tag == MakeTag("staf") && staves.size() < 2)
            staves.push_back(record);
    ASSERT_EQ(staves.size(), 2u);
    // The swap below moves everything between the two offsets as one block, which is right only if
    // the second record follows the first directly.
    ASSERT_EQ(staves[0].offset + staves[0].length, staves[1].offset);
    // The file is put together from four pieces: all before the staves, the second staff, the
    // first staff, and the rest. Its size does not change and the part's staff id list is not
    // touched.
    std::vector<uint8_t> bytes(saved.begin(), saved.begin() + staves[0].offset);
    bytes.insert(bytes.end(), saved.begin() + staves[1].offset, saved.begin() + staves[1].offset + staves[1].length);
    bytes.insert(bytes.end(), saved.begin() + staves[0].offset, saved.begin() + staves[1].offset);
    bytes.insert(bytes.end(), saved.begin() + staves[1].offset + staves[1].length, saved.end());

    CLoadedDocument swapped(bytes);
    ASSERT_TRUE(swapped.loaded);
    const CSystemManager& grid = swapped.Score().GetPart(0)->GetSystemManager();
    // Ids follow the record order, so the staff read second is now staff 0.
    EXPECT_GT(grid.GetStaff(0)->GetId(), grid.GetStaff(1)->GetId());
    EXPECT_TRUE(CheckGridInvariants(grid));
    CLoadedDocument plain(saved);
    const CSystemManager& plainGrid = plain.Score().GetPart(0)->GetSystemManager();
    // The unchanged file gives the opposite order, which shows that the swap caused the result
    // above.
    EXPECT_LT(plainGrid.GetStaff(0)->GetId(), plainGrid.GetStaff(1)->GetId());
}


TEST_F(EnfReaderTest, PartMissingFromThePartListLeavesItsRecordsBehind)
{
    // The part list names only the first part: the second part's staves,
    // bars, measures, signatures and barlines are taken by nothing and go.
    std::vector<uint8_t> bytes = saved;
    // The part count fills bytes 16 and 17 with the high byte first, so this makes it 1. The ids
    // start at byte 18 with four bytes each, and the second one, bytes 22 to 25, has to go too;
    // otherwise the reader would take it for the start of the title.
    bytes[17] = 1;
    bytes.erase(bytes.begin() + 22, bytes.begin() + 26);
    CLoadedDocument copy(bytes);
    ASSERT_TRUE(copy.loaded);
    ASSERT_EQ(copy.Score().GetPartCount(), 1);
    EXPECT_EQ(copy.Score().GetPart(0)->GetName(), "Violin");
    EXPECT_TRUE(CheckGridInvariants(copy.Score().GetPart(0)->GetSystemManager()));
}


TEST(EnfReaderOwnership, ALeftOverStaffTakesItsSpanningSymbolsWithIt)
{
    // The second part, left out of the part list, holds a beamed pair: its
    // staff goes, and the beam with it, touched by nothing afterwards.
    CEnfTestScore source;
    // The beam goes into the second part because that is the part removed from the list below. The
    // source is edited before its only save, so this test builds its own score instead of using
    // the fixture's snapshot.
    CSystemManager& grid = source.Score().GetPart(1)->GetSystemManager();
    CEditTransaction& transaction = *source.doc.GetEditTransaction();
    transaction.Begin(44164);
    CBeamChunkData* beam = CreateBeamDataUndoable(&transaction, grid.GetStaff(0));
    // Two columns, each with a stem and a note, are tied to the same beam, so the beam and its
    // stems refer to each other when the staff that owns the beam is deleted.
    for (const int32_t x : {10000, 20000}) {
        CVerticalEventChunk* column = InsertVerticalEventUndoable(&transaction, grid.GetSystem(0)->GetMeasure(0), x);
        CStemChunk* stem = GetOrInsertVoiceStem(&transaction, column, 0, 5);
        InsertNoteUndoable(&transaction, stem, kOwnStaffCode | 0x8002);
        beam->AssociateUndoable(&transaction, stem);
    }
    transaction.End();
    std::vector<uint8_t> bytes = SaveToBytes(source.Score());
    bytes[17] = 1;
    bytes.erase(bytes.begin() + 22, bytes.begin() + 26);

    CLoadedDocument copy(bytes);
    ASSERT_TRUE(copy.loaded);
    // The count is only half of the check: the load and the destruction of the document must also
    // finish without touching a deleted beam, which a memory checker would report.
    EXPECT_EQ(copy.Score().GetPartCount(), 1);
}

TEST_F(EnfReaderTest, MeasuresNoSystemListsGoWithoutFollowingTheirDroppedSystems)
{
    // Three copies of each of the second part's measures under fresh ids name
    // its systems and key signatures, which do not list them; the part is left
    // out of the part list, so its systems go before the copies do.
    std::vector<uint8_t> extra;
    const std::vector<EnfRecordInfo> records = Records(saved);
    // Starting halfway through the record list passes over the first part's measures, since parts
    // are saved one after the other.
    for (std::size_t i = records.size() / 2; i < records.size(); ++i)
        if (records[i].tag == MakeTag("meas"))
            for (const uint8_t fresh : {0x40, 0x80, 0xC0}) {
                extra.insert(extra.end(), saved.begin() + records[i].offset,
                             saved.begin() + records[i].offset + records[i].length);
                extra[extra.size() - records[i].length + 6] ^= fresh; // a fresh id
            }
    ASSERT_FALSE(extra.empty());
    // The copies are appended before the part id is erased. They were cut out of the untouched
    // bytes, so the four-byte shift that the erase causes does not affect them.
    std::vector<uint8_t> bytes = saved;
    bytes.insert(bytes.end(), extra.begin(), extra.end());
    bytes[17] = 1;
    bytes.erase(bytes.begin() + 22, bytes.begin() + 26);

    CLoadedDocument copy(bytes);
    ASSERT_TRUE(copy.loaded);
    EXPECT_EQ(copy.Score().GetPartCount(), 1);
}

TEST(EnfReaderOwnership, AnOssiaStaffDropsItsTrackNameWhileTheLoadGoesOn)
{
    // An ossia staff keeps no track-name event: its fix-up deletes one read
    // from the file, which comes later in the load's own walk.
    CEnfTestScore source;
    CStaff* staff = source.Score().GetPart(0)->GetSystemManager().GetStaff(1);
    // The test means something only if the staff has the event before it becomes an ossia; the
    // test score creates it by naming the staff.
    ASSERT_NE(staff->FindTrackNameEvent(), nullptr);
    staff->SetOssiaKind(CStaff::kOssiaBelow);

    CLoadedDocument copy(SaveToBytes(source.Score()));
    ASSERT_TRUE(copy.loaded);
    const CStaff* ossia = copy.Score().GetPart(0)->GetSystemManager().GetStaff(1);
    EXPECT_TRUE(ossia->IsOssia());
    EXPECT_EQ(ossia->FindTrackNameEvent(), nullptr);
}

TEST_F(EnfReaderTest, StaffListedByTwoPartsIsRefused)
{
    // The second part's staff id list names the first part's first staff.
    const CSystemManager& first = source.Score().GetPart(0)->GetSystemManager();
    const CSystemManager& second = source.Score().GetPart(1)->GetSystemManager();
    // Rebuilds the id list as the file holds it, a two-byte count followed by the ids, so that its
    // place can be found by content and not by a fixed offset. With three staves the pattern is 14
    // bytes long, which makes a chance match unlikely.
    std::vector<uint8_t> list = {0, static_cast<uint8_t>(second.GetStaffCount())};
    for (int index = 0; index < second.GetStaffCount(); ++index)
        PutId(list, second.GetStaff(index)->GetId());
    std::vector<uint8_t> bytes = saved;
    const auto at = std::search(bytes.begin(), bytes.end(), list.begin(), list.end());
    ASSERT_NE(at, bytes.end());
    std::vector<uint8_t> shared;
    PutId(shared, first.GetStaff(0)->GetId());
    // Skips the two count bytes and overwrites only the first id. The count stays right, so the
    // refusal must come from the staff already belonging to the other part.
    std::copy(shared.begin(), shared.end(), at + 2);

    CLoadedDocument copy(bytes);
    EXPECT_FALSE(copy.loaded);
    EXPECT_TRUE(messages.Shown(kFileCorrupted));
}

} // namespace

TEST_F(EnfReaderTest, RefusedFileLeavesTheDocumentSettingsAsTheyWere)
{
    // The saved file carries 8240 = 3; the document being loaded holds 7.
    source.doc.SetPrefInt(8240, 3);
    std::vector<uint8_t> bytes = SaveToBytes(source.Score());
    // The cut lies in the last record, so settings, staves and nearly all other data have been
    // read when the failure shows. That is when the reader has the most to put back.
    bytes.resize(bytes.size() - 3); // cut inside the last record
    CScoreDocModel doc;
    doc.SetPrefInt(8240, 7);
    doc.SetScore(std::make_unique<CScore>(0, &doc));
    const int instruments = doc.GetInstrumentList().GetCount();
    const int32_t counter = *doc.GetIdCounter();
    CEnfReadStream stream(std::move(bytes), 0, &doc);
    EXPECT_FALSE(doc.GetScore()->LoadEnf(&doc, stream));
    EXPECT_TRUE(messages.Shown(kFileCorrupted));
    EXPECT_EQ(doc.GetPrefInt(8240), 7);
    // The staves read before the damage bring no voice instruments into the list.
    EXPECT_EQ(doc.GetInstrumentList().GetCount(), instruments);
    // The ids used by the refused load are given back too, so a later load starts from the same
    // number as if this one had not happened.
    EXPECT_EQ(*doc.GetIdCounter(), counter);
}

// ------------------------------------------------------------ score fields kept

namespace {

// The file's bytes up to the palette layout, as the writer lays them out.
std::size_t PaletteOffset(const CScore& score)
{
    CEnfWriteStream stream;
    stream.WriteU32(kEnfMagic);
    stream.WriteU16(kNewestEnfVersion);
    stream.BeginRecord(CScore::kTag, 0);
    stream.EndRecord();
    stream.WriteU16(static_cast<uint32_t>(score.GetPartCount()));
    for (int index = 0; index < score.GetPartCount(); ++index)
        stream.WriteI32(score.GetPart(index)->GetId());
    stream.WriteString(score.GetTitle());
    stream.WriteString(score.GetComposer());
    stream.WriteU16(4);
    stream.WriteU8(0);
    stream.WriteU16(100);
    score.GetInstrumentTable().WriteToScore(stream);
    score.GetTextStyles().WriteStyles(stream);
    score.GetDocument()->WriteStream(stream);
    return stream.Bytes().size();
}

// A palette layout record with every count as expected and the mode word given.
std::vector<uint8_t> PaletteRecord(uint32_t mode)
{
    CEnfWriteStream stream;
    stream.WriteU8(1);
    stream.WriteU32(mode);
    stream.WriteU32(PaletteState::kCommandCount);
    for (int i = 0; i < PaletteState::kCommandCount; ++i)
        stream.WriteU8(i == 7 ? 1 : 0);
    stream.WriteU32(PaletteState::kCustomValueCount);
    for (int i = 0; i < PaletteState::kCustomValueCount; ++i)
        stream.WriteU16(static_cast<uint32_t>(i + 1));
    stream.WriteU32(PaletteState::kPaletteCount);
    for (int i = 0; i < PaletteState::kPaletteCount; ++i)
        stream.WriteU8(0);
    stream.WriteU32(PaletteState::kFlyoutCount);
    for (int i = 0; i < PaletteState::kFlyoutCount; ++i)
        stream.WriteU8(0);
    return stream.Bytes();
}

// Records the calls instead of showing them. Ranges opened and ranges closed are kept apart, so a
// test can compare them and notice one left open.
struct RecordingProgress : IProgressJob {
    void SetText(const std::string& value) override { text = value; }
    void BeginSubRange(int steps) override { ranges.push_back(steps); }
    void Step(int steps) override { stepped += steps; }
    void EndSubRange() override { ++ended; }
    std::string text;
    std::vector<int> ranges;
    int stepped = 0;
    int ended = 0;
};

} // namespace

TEST_F(EnfReaderTest, PercussionLevelsAreKeptAndWrittenBack)
{
    source.Score().SetPercussionLevels(30, 90);
    const std::vector<uint8_t> bytes = SaveToBytes(source.Score());
    CLoadedDocument copy(bytes);
    ASSERT_TRUE(copy.loaded);
    EXPECT_EQ(copy.Score().GetPercussionPan(), 30);
    EXPECT_EQ(copy.Score().GetPercussionVolume(), 90);
    // Compares the second generation with the third, because ids may change on the first load and
    // settle only from then on.
    CLoadedDocument again(SaveToBytes(copy.Score()));
    ASSERT_TRUE(again.loaded);
    EXPECT_EQ(SaveToBytes(again.Score()), SaveToBytes(copy.Score()));
}

TEST_F(EnfReaderTest, PaletteLayoutIsKeptOnTheScoreAndWrittenAsNoRecord)
{
    const std::size_t at = PaletteOffset(source.Score());
    ASSERT_LT(at, saved.size());
    // Confirms that the computed offset hits the byte that says no layout follows. The insertion
    // below replaces exactly this byte, hence the + 1 when the rest is appended.
    ASSERT_EQ(saved[at], 0);
    std::vector<uint8_t> withPalette(saved.begin(), saved.begin() + static_cast<long>(at));
    const std::vector<uint8_t> record = PaletteRecord(0x4321);
    withPalette.insert(withPalette.end(), record.begin(), record.end());
    withPalette.insert(withPalette.end(), saved.begin() + static_cast<long>(at) + 1, saved.end());

    CLoadedDocument copy(withPalette);
    ASSERT_TRUE(copy.loaded);
    const PaletteState& palette = copy.Score().GetPaletteState();
    EXPECT_TRUE(palette.valid);
    EXPECT_EQ(palette.mode, 0x4321U);
    EXPECT_TRUE(palette.checked[7]);
    EXPECT_EQ(palette.custom[4], 5);
    // The fields after the record are read in step, and the file saves as
    // the one without a palette layout did.
    EXPECT_EQ(copy.Score().GetTitle(), "Sonatine");
    CLoadedDocument plain(saved);
    // Both copies are loaded before saving, so they number their objects alike and the whole files
    // can be compared. Equality shows that the layout is dropped on saving.
    EXPECT_EQ(SaveToBytes(copy.Score()), SaveToBytes(plain.Score()));
    EXPECT_FALSE(plain.Score().GetPaletteState().valid);
}

TEST_F(EnfReaderTest, ReadingReportsEightStepsUnderTheLoadingText)
{
    CTempFolder folder;
    const std::string path = folder.File("Sonatine.enf");
    ASSERT_TRUE(SaveEnf(source.Score(), path));
    CScoreDocModel doc;
    doc.SetScore(std::make_unique<CScore>(0, &doc));
    // This load comes from a real file, since the progress text contains the file name, which a
    // stream made from bytes does not have.
    CEnfReadStream stream(path, &doc);
    ASSERT_TRUE(stream.LoadFile());
    RecordingProgress progress;
    ASSERT_TRUE(doc.GetScore()->LoadEnf(&doc, stream, &progress));
    EXPECT_EQ(progress.text, FormatResString(262, {"Sonatine.enf"}));
    EXPECT_EQ(progress.ranges, std::vector<int>{8});
    EXPECT_EQ(progress.stepped, 8);
    EXPECT_EQ(progress.ended, 1);

    // A refused file still closes the range it opened.
    std::vector<uint8_t> cut(saved.begin(), saved.begin() + RecordsStart(saved) + 3);
    CScoreDocModel other;
    other.SetScore(std::make_unique<CScore>(0, &other));
    CEnfReadStream broken(cut, 0, &other);
    RecordingProgress refused;
    EXPECT_FALSE(other.GetScore()->LoadEnf(&other, broken, &refused));
    EXPECT_EQ(refused.ranges.size(), static_cast<std::size_t>(refused.ended));
}

namespace {

// The file with the id list at `at` (its u16 count first) replaced by `ids`,
// the record that holds it (starting at `record`) taking the new length.
std::vector<uint8_t> WithIdList(const std::vector<uint8_t>& bytes, std::size_t record, std::size_t at,
                                const std::vector<int32_t>& ids)
{
    const std::size_t oldCount = (std::size_t{bytes[at]} << 8) | bytes[at + 1];
    std::vector<uint8_t> list = {static_cast<uint8_t>(ids.size() >> 8), static_cast<uint8_t>(ids.size())};
    for (const int32_t id : ids)
        PutId(list, id);
    std::vector<uint8_t> result(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    result.insert(result.end(), list.begin(), list.end());
    result.insert(result.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + 2 + 4 * oldCount), bytes.end());
    const std::size_t length = ((std::size_t{bytes[record + 4]} << 8) | bytes[record + 5]) + list.size()
                               - (2 + 4 * oldCount);
    result[record + 4] = static_cast<uint8_t>(length >> 8);
    result[record + 5] = static_cast<uint8_t>(length);
    return result;
}

} // namespace

TEST_F(EnfReaderTest, ListsRepeatingAnIdOrCountingBeyondTheBytesAreRefused)
{
    // The first bar of the file and the place of its measure list (after
    // the part, barline, time-signature ids and the multi-rest count).
    std::vector<EnfRecordInfo> records = Records(saved);
    const auto bar = std::find_if(records.begin(), records.end(),
                                  [](const EnfRecordInfo& record) { return record.tag == MakeTag("syst"); });
    ASSERT_NE(bar, records.end());
    const std::size_t record = static_cast<std::size_t>(bar->offset);
    // Ten bytes of record header, then the 20 bytes of fields that precede the measure list; the
    // list starts with its two-byte count.
    const std::size_t measures = record + 10 + 20;
    const int32_t firstMeasure = static_cast<int32_t>((uint32_t{saved[measures + 2]} << 24)
                                                      | (uint32_t{saved[measures + 3]} << 16)
                                                      | (uint32_t{saved[measures + 4]} << 8) | saved[measures + 5]);
    // The first part's system id list, found by its contents.
    const CSystemManager& grid = source.Score().GetPart(0)->GetSystemManager();
    std::vector<uint8_t> systemList = {0, static_cast<uint8_t>(grid.GetSystemCount())};
    for (int index = 0; index < grid.GetSystemCount(); ++index)
        PutId(systemList, grid.GetSystem(index)->GetId());
    const auto systems = std::search(saved.begin(), saved.end(), systemList.begin(), systemList.end());
    ASSERT_NE(systems, saved.end());
    // Searching backwards gives the last part record that starts before the list, which is the one
    // containing it and whose length has to be changed.
    const auto partRecord = std::find_if(records.rbegin(), records.rend(), [&](const EnfRecordInfo& info) {
        return info.tag == MakeTag("part") && saved.begin() + info.offset < systems;
    });
    ASSERT_NE(partRecord, records.rend());

    // Near the most a record holds: each list repeats one id 16,000 times.
    const std::vector<int32_t> repeatedMeasure(16000, firstMeasure);
    const std::vector<int32_t> repeatedSystem(16000, grid.GetSystem(0)->GetId());
    // Only the count changes, to 65,535, which would need 262,140 bytes of ids. The reader has to
    // notice this from the bytes left, not by trusting the count.
    std::vector<uint8_t> countBeyond = saved;
    countBeyond[measures] = 0xFF;
    countBeyond[measures + 1] = 0xFF;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"a bar listing one measure over and over", WithIdList(saved, record, measures, repeatedMeasure)},
        {"a part listing one bar over and over",
         WithIdList(saved, static_cast<std::size_t>(partRecord->offset),
                    static_cast<std::size_t>(systems - saved.begin()), repeatedSystem)},
        {"a measure count beyond the bytes", countBeyond},
    };
    for (const auto& c : cases) {
        CScriptedMessages shown;
        CLoadedDocument copy(c.bytes);
        EXPECT_FALSE(copy.loaded) << c.name;
        EXPECT_TRUE(shown.Shown(kFileCorrupted)) << c.name;
    }
}

namespace {


// Holds the input for the id table as two parallel lists: ids[i] belongs to all[i]. The objects
// are owned through pointers, so the addresses in all stay valid while the vectors grow.
struct CLoadedObjectList {
    std::vector<std::unique_ptr<CScoreObject>> owned;
    std::vector<int32_t> ids;
    ScoreObjectList all;

    CScoreObject* Add(int32_t id)
    {
        owned.push_back(std::make_unique<CScoreObject>(MakeTag("note"), id));
        ids.push_back(id);
        all.push_back(owned.back().get());
        return all.back();
    }
};

TEST(LoadedIds, FindsEachIdsLastObjectAcrossCollidingPlaces)
{
    // Ids a power of two apart share their low bits; a run of neighbours fills
    // consecutive places; zero and negative ids are ids like any other.
    CLoadedObjectList objects;
    for (int32_t step = 0; step < 40; ++step)
        objects.Add(step << 16);
    for (int32_t id = 1000; id < 1040; ++id)
        objects.Add(id);
    objects.Add(-1);
    objects.Add(INT32_MIN);
    CScoreObject* later = objects.Add(1010);
    CLoadedIds table;
    table.Build(objects.ids, objects.all);
    // Stops before the last object, the second one with id 1010, and skips the first 1010, since
    // that id must lead to the later object, checked separately below.
    for (std::size_t i = 0; i + 1 < objects.all.size(); ++i) {
        if (objects.ids[i] == 1010)
            continue;
        EXPECT_EQ(table.Find(objects.ids[i]), objects.all[i]) << objects.ids[i];
    }
    EXPECT_EQ(table.Find(1010), later); // the later object of an id wins
    // The absent ids are chosen close to present ones: 999 and 1040 border the run, and 41 << 16
    // shares its low bits with the first group. A lookup must therefore compare whole ids.
    for (const int32_t absent : {1, 999, 1040, 41 << 16, INT32_MAX})
        EXPECT_EQ(table.Find(absent), nullptr) << absent;
}

TEST(LoadedIds, AForgottenObjectLeavesTheOthersFound)
{
    CLoadedObjectList objects;
    for (int32_t step = 0; step < 8; ++step)
        objects.Add(step << 20);
    CScoreObject* loser = objects.Add(7);
    CScoreObject* winner = objects.Add(7);
    CLoadedIds table;
    table.Build(objects.ids, objects.all);

    table.Forget(7, loser); // a loser leaves the winner in place
    EXPECT_EQ(table.Find(7), winner);
    // Removes id 0, whose low 20 bits equal those of the remaining seven. The loop below shows
    // that taking out one of the colliding ids does not hide the others.
    table.Forget(0, objects.all[0]);
    table.Forget(7, winner);
    EXPECT_EQ(table.Find(0), nullptr);
    EXPECT_EQ(table.Find(7), nullptr);
    for (int32_t step = 1; step < 8; ++step)
        EXPECT_EQ(table.Find(step << 20), objects.all[static_cast<std::size_t>(step)]) << step;

    table.Clear();
    EXPECT_EQ(table.Find(1 << 20), nullptr);
    // A table that was never built must accept both calls; looking up 0 also shows that an empty
    // place is not taken for an object with id 0.
    CLoadedIds empty;
    empty.Forget(3, nullptr);
    EXPECT_EQ(empty.Find(0), nullptr);
}

} // namespace

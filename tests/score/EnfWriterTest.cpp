/*
 * Checks that a score written in the ENF byte format has the expected layout and survives being
 * read back. The first three tests turn a score into bytes with SaveToBytes, then either read
 * fields at fixed offsets or load the bytes into a second document and compare. The last two go
 * through SaveEnf and a temporary folder, where the file's content and the number of files left
 * behind both count.
 */
#include <array>
#include <filesystem>

#include <gtest/gtest.h>

#include "score/EnfTestScore.h"
#include "score/records/DrumData.h"
#include "support/TestSupport.h"

namespace {

// Folds the bytes into one number, first byte highest: 0x02 0x49 gives 2 * 256 + 73 = 585. The
// width may be at most 4, the size of the result. A file that is too short makes at() throw, which
// fails the test.
uint32_t BigEndian(const std::vector<uint8_t>& bytes, std::size_t at, int width)
{
    uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | bytes.at(at + static_cast<std::size_t>(i));
    return value;
}

// Beat unit, dots and beats per minute.
std::array<int, 3> Tempo(const CScore& score)
{
    std::array<int, 3> tempo{};
    score.GetDefaultTempo(tempo[0], tempo[1], tempo[2]);
    return tempo;
}

std::size_t FileCount(const std::filesystem::path& folder)
{
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

TEST(EnfWriter, FileStartsWithMagicVersionScoreHeaderAndPartIds)
{
    CEnfTestScore source;
    // Each offset below is the sum of the widths before it: 4 + 2 + 4 + 2 + 4 + 2 = 18 for the
    // first part id, and 4 more for the second.
    const std::vector<uint8_t> bytes = SaveToBytes(source.Score());
    EXPECT_EQ(BigEndian(bytes, 0, 4), kEnfMagic);
    EXPECT_EQ(BigEndian(bytes, 4, 2), 585u);
    EXPECT_EQ(BigEndian(bytes, 6, 4), MakeTag("scor"));
    EXPECT_EQ(BigEndian(bytes, 10, 2), 10u);
    EXPECT_EQ(BigEndian(bytes, 12, 4), 0u);
    EXPECT_EQ(BigEndian(bytes, 16, 2), 2u);
    EXPECT_EQ(static_cast<int32_t>(BigEndian(bytes, 18, 4)), source.Score().GetPart(0)->GetId());
    EXPECT_EQ(static_cast<int32_t>(BigEndian(bytes, 22, 4)), source.Score().GetPart(1)->GetId());
}

TEST(EnfWriter, NewScoreSavesReadsAndSavesIdentically)
{
    // The palette state is written as "no record" and a new drum-track list
    // is already in the form a read one takes.
    CScoreDocModel doc;
    doc.SetScore(std::make_unique<CScore>(0, &doc));
    const std::vector<uint8_t> once = SaveToBytes(*doc.GetScore());
    CLoadedDocument copy(once);
    ASSERT_TRUE(copy.loaded);
    EXPECT_EQ(SaveToBytes(copy.Score()), once);

    EXPECT_EQ(Tempo(copy.Score()), (std::array<int, 3>{4, 0, 100}));
    EXPECT_EQ(copy.Score().GetMidiTableEntry(0, 31), 0xffff);
    EXPECT_EQ(copy.Score().GetMidiTableEntry(1, 0), 0xffff);
    EXPECT_EQ(copy.Score().GetDrumDataList().GetCount(), 1);
}

TEST(EnfWriter, ScoreFieldsRoundTrip)
{
    CEnfTestScore source;
    CScore& score = source.Score();
    score.SetTempo(3, 1, 72);
    score.SetMidiTableEntry(0, 5, 17);
    score.SetMidiTableEntry(1, 31, 0x1234);
    score.SetParam(0, 1);
    score.SetDrumTrack(nullptr, score.GetPart(1));
    CLoadedDocument copy(SaveToBytes(score));
    ASSERT_TRUE(copy.loaded);
    EXPECT_EQ(Tempo(copy.Score()), (std::array<int, 3>{3, 1, 72}));
    EXPECT_EQ(copy.Score().GetMidiTableEntry(0, 5), 17);
    EXPECT_EQ(copy.Score().GetMidiTableEntry(1, 31), 0x1234);
    EXPECT_EQ(copy.Score().GetParam(0), 1);
    EXPECT_EQ(copy.Score().GetDrumTrackPart(), copy.Score().GetPart(1));
}

TEST(EnfWriter, SaveWritesAFileTheReaderLoads)
{
    CTempFolder folder;
    CEnfTestScore source;
    const std::string path = folder.File("score.enf");
    // The target already exists, so the save has to replace these three bytes instead of adding to
    // them.
    WriteFileBytes(path, {1, 2, 3});
    ASSERT_TRUE(SaveEnf(source.Score(), path));
    EXPECT_EQ(ReadFileBytes(path), SaveToBytes(source.Score()));
    // One entry means that no helper file stays beside the score.
    EXPECT_EQ(FileCount(folder.Path()), 1u);

    CScoreDocModel doc;
    doc.SetScore(std::make_unique<CScore>(0, &doc));
    CEnfReadStream stream(path, &doc);
    ASSERT_TRUE(stream.LoadFile());
    EXPECT_TRUE(doc.GetScore()->LoadEnf(&doc, stream));
    EXPECT_EQ(doc.GetScore()->GetPartCount(), 2);
}

TEST(EnfWriter, FailedSaveLeavesTheOldFileWhole)
{
    CTempFolder folder;
    const std::string path = folder.File("score.enf");
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    WriteFileBytes(path, old);

    CEnfTestScore source;
    // A part record cannot hold a name this long: its 16-bit length would wrap.
    source.Score().GetPart(0)->SetName(std::string(70000, 'x'));
    // 70000 does not fit in 16 bits; wrapped it would read as 70000 - 65536 = 4464.
    EXPECT_FALSE(SaveEnf(source.Score(), path));
    EXPECT_EQ(ReadFileBytes(path), old);
    EXPECT_EQ(FileCount(folder.Path()), 1u);

    EXPECT_FALSE(SaveEnf(CEnfTestScore().Score(), folder.File("missing/score.enf")));
}

} // namespace

// Scores in states a writer must still cope with: no parts, a part without
// staves, a bar fuller than its time, voices that stop short, lengths out of
// range. Each gives a file in order that reads back, or a clear message; a
// failed write leaves the file that was there.
#include <gtest/gtest.h>

#include <filesystem>

#include "export/musicxml/MusicXmlWriter.h"
#include "export/musicxml/ScoreDigest.h"
#include "import/musicxml/MusicXmlTestSupport.h"
#include "score/symbols/Stem.h"
#include "support/TestSupport.h"

namespace {

// Written, in order, and read back by the importer.
std::string WriteChecked(CScore& score, std::unique_ptr<ImportedScore>* readBack = nullptr)
{
    CMusicXmlWriter writer(score);
    std::string text;
    EXPECT_TRUE(writer.WriteText(text)) << writer.GetError();
    const std::vector<std::string> problems = CheckMusicXmlElementOrder(text);
    EXPECT_TRUE(problems.empty()) << problems.front();
    auto again = ImportText(text, true);
    EXPECT_TRUE(again->ok) << again->error;
    if (readBack)
        *readBack = std::move(again);
    return text;
}

} // namespace

TEST(MusicXmlBadStatesTest, AScoreWithoutPartsOrStavesGivesOneEmptyBar)
{
    for (const bool emptyPart : {false, true}) {
        CScoreDocModel document;
        document.SetScore(std::make_unique<CScore>(0, &document));
        CScore& score = *document.GetScore();
        if (emptyPart) {
            auto part = std::make_unique<CPart>(document.NewObjectId());
            part->CreateEmptySystemManager(&score);
            ASSERT_NE(score.AddPart(std::move(part)), nullptr);
        }
        const std::string text = WriteChecked(score);
        EXPECT_NE(text.find("<score-part id=\"P1\">"), std::string::npos) << emptyPart;
        EXPECT_NE(text.find("<measure number=\"1\">"), std::string::npos) << emptyPart;
    }
}

TEST(MusicXmlBadStatesTest, FullAndShortBarsKeepEveryNoteAtItsOnset)
{
    // An overfull 2/4 bar; a second voice that starts late and stops short; a
    // bar whose only voice ends early.
    const std::string xml = OnePart(
        Measure(Attributes(2, 2, 4) + Note("C", 5, 2, "quarter", "<voice>1</voice>") +
                    Note("D", 5, 2, "quarter", "<voice>1</voice>") + Note("E", 5, 2, "quarter", "<voice>1</voice>"),
                1) +
        Measure(Note("F", 5, 4, "half", "<voice>1</voice>") + "<backup><duration>4</duration></backup>" +
                    "<forward><duration>1</duration></forward>" + Note("A", 4, 1, "eighth", "<voice>2</voice>"),
                2) +
        Measure(Note("G", 5, 1, "eighth", "<voice>1</voice>"), 3));
    auto source = ImportText(xml, true);
    ASSERT_TRUE(source->ok) << source->error;
    std::unique_ptr<ImportedScore> again;
    const std::string text = WriteChecked(source->Score(), &again);
    ASSERT_TRUE(again);
    EXPECT_EQ(FirstDifference(DigestScore(source->Score()), DigestScore(again->Score())), "");
    // The short voice is moved to its onset and the bar still lasts its time.
    EXPECT_NE(text.find("<forward>"), std::string::npos);
}

TEST(MusicXmlBadStatesTest, LengthsOutOfRangeAreLeftOutAndCounted)
{
    auto source = ImportText(OnePart(Measure(Attributes(1) + Note("C", 5, 1) + Note("D", 5, 1) + Note("E", 5, 1) +
                                             Note("F", 5, 1))));
    ASSERT_TRUE(source->ok);
    int changed = 0;
    for (CVerticalEventChunk* event : source->Measure(0, 0)->GetVerticalEvents())
        if (auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(0)); stem && changed < 2)
            stem->SetDurationCode(changed++ == 0 ? 0 : 40);
    CMusicXmlWriter writer(source->Score());
    std::string text;
    ASSERT_TRUE(writer.WriteText(text));
    EXPECT_TRUE(CheckMusicXmlElementOrder(text).empty());
    EXPECT_EQ(writer.GetCounts().notes + writer.GetCounts().skipped, 4);
    auto again = ImportText(text, true);
    EXPECT_TRUE(again->ok) << again->error;
}

TEST(MusicXmlBadStatesTest, AFileThatCannotBeWrittenLeavesTheOldOneWhole)
{
    auto source = ImportText(OnePart(Measure(Attributes(1) + Note("C", 5, 4, "whole"))));
    ASSERT_TRUE(source->ok);
    CTempFolder folder;
    std::filesystem::create_directories(folder.File("folder.musicxml"));
    WriteFileBytes(folder.File("blocker"), {1, 2, 3});
    for (const std::string& path :
         {folder.File("folder.musicxml"), folder.File("blocker/out.musicxml"), folder.File("missing/out.musicxml")}) {
        CMusicXmlWriter writer(source->Score());
        EXPECT_FALSE(writer.WriteFile(path)) << path;
        EXPECT_FALSE(writer.GetError().empty()) << path;
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("folder.musicxml")));
    EXPECT_EQ(ReadFileBytes(folder.File("blocker")), (std::vector<uint8_t>{1, 2, 3}));
    // Nothing left beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), std::filesystem::directory_iterator{}),
              2);
}

TEST(MusicXmlBadStatesTest, ElementOrderCheckNamesWhatIsOutOfPlace)
{
    const std::string xml =
        "<score-partwise><part-list><score-part id=\"P1\"><part-name/></score-part></part-list><part id=\"P1\">"
        "<measure number=\"1\"><note><pitch><step>C</step><octave>4</octave></pitch><type>quarter</type>"
        "<duration>1</duration></note><barline><repeat direction=\"backward\"/><bar-style>light-heavy</bar-style>"
        "</barline></measure></part></score-partwise>";
    const std::vector<std::string> problems = CheckMusicXmlElementOrder(xml);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].find("measure[1]/note[1]/duration"), std::string::npos) << problems[0];
    EXPECT_NE(problems[0].find("after <type>"), std::string::npos) << problems[0];
    EXPECT_NE(problems[1].find("bar-style"), std::string::npos) << problems[1];
    EXPECT_FALSE(CheckMusicXmlElementOrder("<score-partwise>").empty());
}

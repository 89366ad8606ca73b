/*
 * Runs the built dump program on files in a temporary folder and checks its printed text and exit
 * status. A test writes or damages a score file, and RunTool starts the program on it and collects
 * both results. Status 0 goes with a printed file, 1 with a refused one and 2 with one that does
 * not exist.
 */
#include <filesystem>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "score/EnfTestScore.h"
#include "support/TestSupport.h"

namespace {

// The tool is built beside this test program, in tools/enfdump of the build tree.
std::string ToolPath()
{
    // The link resolves to the running test program. The first parent_path drops its file name and
    // the next two climb to the build root, so moving this program to another depth breaks the
    // path.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path().parent_path() / "tools" / "enfdump" / "enfdump").string();
}

struct ToolRun {
    int status;
    std::string output;
};

ToolRun RunTool(const std::string& file)
{
    QProcess process;
    process.start(QString::fromStdString(ToolPath()), QStringList{QString::fromStdString(file)});
    // Waits up to 60 seconds. A timeout marks the test as failed but does not stop it.
    EXPECT_TRUE(process.waitForFinished(60000));
    // Only standard output is collected, so the refusal message has to be printed there to be
    // found.
    return {process.exitCode(), process.readAllStandardOutput().toStdString()};
}

class EnfDumpTool : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so a missing program is reported by
    // its path.
    void SetUp() override { ASSERT_TRUE(std::filesystem::exists(ToolPath())) << ToolPath(); }

    CTempFolder folder;
    CEnfTestScore source;
};

TEST_F(EnfDumpTool, PrintsHeaderAndRecordTree)
{
    const std::string path = folder.File("score.enf");
    ASSERT_TRUE(SaveEnf(source.Score(), path));
    const ToolRun run = RunTool(path);
    EXPECT_EQ(run.status, 0);
    for (const char* line : {"magic: \"ENF \"", "version: 585", "title: \"Sonatine\"", "tempo: unit 4, 0 dots, 100",
                             "name \"Violin\"", "3/4", "kind 2, x 0", "2 accidentals of kind 128",
                             "duration code 4, 0 dots"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    // Records nest: a part, then its staves and bars, then measures and chunks.
    const std::string part = "\n  part id " + std::to_string(source.Score().GetPart(0)->GetId());
    EXPECT_NE(run.output.find(part), std::string::npos);
    EXPECT_NE(run.output.find("\n    staf id "), std::string::npos);
    EXPECT_NE(run.output.find("\n      meas id "), std::string::npos);
    EXPECT_NE(run.output.find("\n        clef id "), std::string::npos);
}

TEST_F(EnfDumpTool, RefusedFileGivesTheReadersMessageAndStatus1)
{
    std::vector<uint8_t> bytes = SaveToBytes(source.Score());
    // Cuts the file inside its last bytes while the header stays intact.
    bytes.resize(bytes.size() - 3);
    const std::string path = folder.File("cut.enf");
    WriteFileBytes(path, bytes);
    const ToolRun run = RunTool(path);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("refused: File corrupted"), std::string::npos) << run.output;

    EXPECT_EQ(RunTool(folder.File("absent.enf")).status, 2);
}

} // namespace

// The MIDI file dump prints each note's length as the reader's notes give it,
// tied continuations included.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "score/edit/ScoreDocModel.h"
#include "midi/MidiFileReader.h"
#include "support/TestSupport.h"
#include "SmfTestSupport.h"

namespace {

// The tool is built beside this test program, in tools/smfdump of the build tree.
std::string ToolPath()
{
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path().parent_path() / "tools" / "smfdump" / "smfdump").string();
}

} // namespace

TEST(SmfDumpTool, TiedNotesPrintTheirChainsLength)
{
    ASSERT_TRUE(std::filesystem::exists(ToolPath())) << ToolPath();
    // 4/4 at 480: a note held two and a half bars, one of three beats over the
    // next bar line, and a short one between.
    const Bytes track = {0x00, 0x90, 60, 90, 0x00, 0x90, 64, 80, 0x87, 0x40, 0x80, 64, 0,
                         0x9E, 0x00, 0x80, 60, 0,  0x83, 0x60, 0x90, 67, 70, 0x8B, 0x20, 0x80, 67, 0,
                         0x00, 0xFF, 0x2F, 0x00};
    CTempFolder folder;
    const std::string path = folder.File("held.mid");
    WriteFileBytes(path, Smf(0, 480, {track}));

    CScoreDocModel document;
    CMidiFileReader reader(path);
    ASSERT_TRUE(reader.Read(*document.GetMidi()));
    std::vector<std::string> expected;
    const CMidiPart* part = document.GetMidi()->GetPart(0);
    int tied = 0;
    for (int t = 0; t < part->GetTrackCount(); ++t)
        for (int m = 0; m < part->GetTrack(t)->GetMeasureCount(); ++m) {
            const CMidiMeasure* measure = part->GetTrack(t)->GetMeasure(m);
            for (int e = 0; e < measure->GetEventCount(); ++e)
                if (const auto* note = dynamic_cast<const CMidiNote*>(measure->GetEvent(e))) {
                    expected.push_back(note->GetParamName(3) + ": " + note->GetParamText(3, 0));
                    tied += note->GetTiePrevious() ? 1 : 0;
                }
        }
    EXPECT_GE(tied, 3);

    QProcess process;
    process.start(QString::fromStdString(ToolPath()), QStringList{QString::fromStdString(path)});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
    const std::string output = process.readAllStandardOutput().toStdString();
    const std::string name = expected.empty() ? std::string("?") : expected.front().substr(0, expected.front().find(':'));
    std::vector<std::string> printed;
    for (size_t at = output.find("  " + name + ": "); at != std::string::npos;
         at = output.find("  " + name + ": ", at + 1)) {
        const size_t end = output.find_first_of("\n", at);
        const size_t next = output.find("  ", at + 2);
        printed.push_back(output.substr(at + 2, std::min(end, next) - at - 2));
    }
    EXPECT_EQ(printed, expected);
}

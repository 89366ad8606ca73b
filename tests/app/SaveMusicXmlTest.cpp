// "Save as MusicXML": the main toolbar's last button and the File menu's entry
// beside Save as PDF ask for a file, write it whole or not at all, and say
// where it went.

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "AppFixture.h"
#include "app/CommandTable.h"
#include "app/ControlBars.h"
#include "dialogs/palettes/ui/ToolBox.h"
#include "export/musicxml/MusicXmlWriter.h"
#include "platform/StringTable.h"

namespace {

constexpr int kSaveAsMusicXml = 32925;

// Reads in binary mode, so the text is compared as the bytes stand on disk. A file that cannot be
// opened gives an empty string.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST_F(AppTest, SaveAsMusicXmlSitsBesideSaveAsPdfAndNamesNoOtherProgram)
{
    const CommandEntry* entry = FindCommand(kSaveAsMusicXml);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(LoadResString(entry->textId), "Save as MusicXML");
    const CommandEntry* pdf = FindCommand(34106);
    ASSERT_NE(pdf, nullptr);
    // The same menu text id puts both entries in one menu. FindCommand returns pointers into the
    // command table, so a difference of 1 means that this entry comes directly after the PDF one.
    EXPECT_EQ(entry->menuTextId, pdf->menuTextId);
    EXPECT_EQ(entry - pdf, 1);
    CMelvora4App& started = StartQuiet();
    CMVToolBox* main = started.GetMainFrame()->ControlBars().Bar(bar_id::kMain);
    ASSERT_NE(main, nullptr);
    ASSERT_FALSE(main->Controls().empty());
    // The button is looked up by position, not by id, so a button added after it on the main bar
    // makes this fail.
    EXPECT_EQ(main->Controls().back()->GetCmdId(), kSaveAsMusicXml);
    EXPECT_EQ(main->Controls().back()->toolTip().toStdString(), "Save as MusicXML");
}

TEST_F(AppTest, SaveAsMusicXmlAsksForTheFileAndWritesTheScore)
{
    CMelvora4View& view = OpenScoreView();
    // Setting 266 gives the folder for the suggested name, which is the score's own name with the
    // new extension.
    app->SetSettingString(266, folder.Path().string());
    std::string suggested;
    app->SetSaveDialog([&](const std::string& name) {
        suggested = name;
        // The reply has no extension on purpose: the command has to add it, turning "chosen" into
        // "chosen.musicxml".
        return folder.File("chosen");
    });
    EXPECT_TRUE(view.UpdateCommand(kSaveAsMusicXml)->enabled);
    app->OnCommand(kSaveAsMusicXml);
    EXPECT_EQ(suggested, folder.File("sonatina.musicxml"));
    const std::string written = folder.File("chosen.musicxml");
    ASSERT_TRUE(std::filesystem::exists(written));
    const std::string text = ReadText(written);
    EXPECT_NE(text.find("<score-partwise version=\"4.0\">"), std::string::npos);
    EXPECT_NE(text.find("<note>"), std::string::npos);
    // An empty result means that the checker found no element out of the order the format asks
    // for.
    EXPECT_TRUE(CheckMusicXmlElementOrder(text).empty());
    EXPECT_TRUE(messages.Messages().empty());
    // No program to open it here: the status bar says where it went.
    EXPECT_NE(app->GetMainFrame()->StatusBar().currentMessage().toStdString().find(written), std::string::npos);
    // Only the finished file is left beside it.
    int files = 0;
    // rfind with position 0 is a prefix test. It counts "chosen.musicxml" and would also count a
    // temporary file whose name begins the same way, so the sum must be 1.
    for (const auto& file : std::filesystem::directory_iterator(folder.Path()))
        files += file.path().filename().string().rfind("chosen", 0) == 0;
    EXPECT_EQ(files, 1);
    // Cancelled: nothing written.
    app->SetSaveDialog([](const std::string&) { return std::string(); });
    app->OnCommand(kSaveAsMusicXml);
    // An empty reply stands for Cancel, and the command must not fall back on the name it
    // suggested.
    EXPECT_FALSE(std::filesystem::exists(folder.File("sonatina.musicxml")));
}

TEST_F(AppTest, SaveAsMusicXmlThatCannotBeWrittenSaysSoAndLeavesTheOldFile)
{
    CMelvora4View& view = OpenScoreView();
    // Each obstacle stops the write in its own way: "blocker" is a plain file used as a folder,
    // "a-folder.musicxml" a folder under the target's name, and "old.musicxml" an earlier file to
    // be kept. All must exist before the folder becomes read-only.
    WriteBytes(folder.File("blocker"), {1, 2, 3});
    std::filesystem::create_directories(folder.File("a-folder.musicxml"));
    WriteBytes(folder.File("old.musicxml"), {4, 5, 6});
    // Without write permission on the folder no file can be created or renamed in it, which is
    // what stops the replacement of "old.musicxml".
    std::filesystem::permissions(folder.Path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    // Asks the system instead of relying on the permission bits, which do not bind root. The last
    // path is skipped then, because its write would succeed.
    const bool readOnlyHolds = ::access(folder.Path().c_str(), W_OK) != 0;
    for (const std::string& path : {folder.File("missing/out.musicxml"), folder.File("blocker/out.musicxml"),
                                    folder.File("a-folder.musicxml"), folder.File("old.musicxml")}) {
        if (path == folder.File("old.musicxml") && !readOnlyHolds)
            continue; // root writes anywhere
        // Counting from here shows that each failure brings exactly one new message, not one left
        // from the path before.
        const std::size_t shown = messages.Messages().size();
        EXPECT_FALSE(view.SaveAsMusicXml(path)) << path;
        ASSERT_EQ(messages.Messages().size(), shown + 1) << path;
        EXPECT_EQ(messages.Messages().back().id, 98041u) << path;
    }
    // Entries can be removed only from a folder that is writable, so the permission goes back
    // before the test ends.
    std::filesystem::permissions(folder.Path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("a-folder.musicxml")));
    EXPECT_EQ(ReadFileBytes(folder.File("blocker")), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(ReadFileBytes(folder.File("old.musicxml")), (std::vector<uint8_t>{4, 5, 6}));
}

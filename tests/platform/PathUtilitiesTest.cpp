// Paths, folders, lengths and paper sizes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/PathUtilities.h"
#include "support/TestSupport.h"

TEST(PathUtilities, FoldersNamesTitlesAndExtensions)
{
    EXPECT_EQ(GetFolderOfPath("/scores/a.enf", true), "/scores/");
    EXPECT_EQ(GetFolderOfPath("/scores/a.enf", false), "/scores");
    // Without a slash there is no folder part, so the flag makes no difference.
    EXPECT_EQ(GetFolderOfPath("a.enf", true), "");
    EXPECT_EQ(GetFolderOfPath("a.enf", false), "");
    // For a file in the root, dropping the trailing slash leaves nothing; keeping it leaves "/".
    EXPECT_EQ(GetFolderOfPath("/a.enf", false), "");
    EXPECT_EQ(GetFolderOfPath("/a.enf", true), "/");
    EXPECT_EQ(GetFileNameOfPath("/x/my.score.enf"), "my.score.enf");
    EXPECT_EQ(GetFileNameOfPath("plain"), "plain");
    // The title ends at the first dot while the extension starts at the last one, so title plus
    // extension need not give the name back: "score" is in neither.
    EXPECT_EQ(GetFileTitleOfPath("/x/my.score.enf"), "my");
    EXPECT_EQ(GetFileTitleOfPath("/x/none"), "none");
    EXPECT_EQ(GetFileExtension("my.score.enf"), ".enf");
    EXPECT_EQ(GetFileExtension("none"), "");
    EXPECT_EQ(GetFileExtension("."), "");
    EXPECT_EQ(GetFileExtension(".."), "");
}

TEST(PathUtilities, LengthsAndPaper)
{
    // Unit 0 is dots at the given resolution, 1 inches and 2 metres: 600 dots at 300 per inch are
    // 2 inches, or 0.0508 m.
    EXPECT_DOUBLE_EQ(ConvertLength(300, 0, 1, 300), 1);
    EXPECT_DOUBLE_EQ(ConvertLength(1, 1, 2, 300), 0.0254);
    EXPECT_DOUBLE_EQ(ConvertLength(600, 0, 2, 300), 0.0508);
    EXPECT_DOUBLE_EQ(ConvertLength(0.0254, 2, 0, 200), 200);
    // Equal units return the value as it is, even with a resolution of 0.
    EXPECT_DOUBLE_EQ(ConvertLength(5, 1, 1, 0), 5);
    // An unknown unit on either side gives 0.
    EXPECT_DOUBLE_EQ(ConvertLength(5, 3, 1, 300), 0);
    EXPECT_DOUBLE_EQ(ConvertLength(5, 1, -1, 300), 0);
    EXPECT_DOUBLE_EQ(GetPaperWidthInches(1), 8.284);
    EXPECT_DOUBLE_EQ(GetPaperHeightInches(2), 14);
    EXPECT_DOUBLE_EQ(GetPaperWidthInches(4), 0);
    EXPECT_DOUBLE_EQ(GetPaperHeightInches(-1), 0);
    EXPECT_EQ(Utf8ToCp1252("\xC3\xA9t\xC3\xA9"), "\xE9t\xE9");
    // The explicit length keeps the null inside the string; the conversion stops there.
    EXPECT_EQ(Utf8ToCp1252(std::string("a\0b", 3)), "a");
}

TEST(PathUtilities, FolderPathsAndListings)
{
    CTempFolder folder;
    const std::string deep = folder.File("a/b/c");
    EXPECT_TRUE(CreateDirectoryPath(deep));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    // False also means that there was nothing to create.
    EXPECT_FALSE(CreateDirectoryPath(deep)) << "it exists now";
    std::ofstream(folder.File("a/one.txt")) << 1;
    std::ofstream(folder.File("a/b/two.txt")) << 2;
    std::ofstream(folder.File("a/b/c/three.txt")) << 3;
    std::vector<std::string> flat;
    ListFilesInFolder(folder.File("a"), flat, false);
    // The flat listing leaves out the subfolder b itself as well as the files below it.
    EXPECT_EQ(flat, std::vector<std::string>{folder.File("a/one.txt")});
    std::vector<std::string> all;
    ListFilesInFolder(folder.File("a"), all, true);
    // Directory iteration has no fixed order, so the paths are sorted before comparing.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{folder.File("a/b/c/three.txt"), folder.File("a/b/two.txt"),
                                             folder.File("a/one.txt")}));
    std::vector<std::string> none;
    ListFilesInFolder(folder.File("missing"), none, true);
    EXPECT_TRUE(none.empty());
}

// Recovery files: numbers, the action count, the folder listing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QByteArray>
#include <QtGlobal>

#include "score/Autosave.h"
#include "settings/PropertiesOwner.h"
#include "support/TestSupport.h"

namespace {

// Defines just the values the tests feed in: the mode under 112 and the interval under 118 as
// preferences, the last number under 1537 as a setting. A DefineInt belongs to the set opened by
// the Begin call before it, so the order of these lines matters.
class CAutosaveSettings : public IPropertiesOwner {
public:
    CAutosaveSettings(int32_t last, int32_t mode, int32_t interval)
    {
        BeginPrefSet(false);
        DefineInt(112, false, mode);
        DefineInt(118, false, interval);
        BeginSettingSet(false);
        DefineInt(1537, false, last);
    }
};

// The temporary stream dies at the end of the statement, so the file is flushed and closed when
// this returns.
void Touch(const std::filesystem::path& path)
{
    std::ofstream(path) << "x";
}

} // namespace

TEST(Autosave, NumbersFollowTheLastOneWrapAndSkipFilesThatExist)
{
    CTempFolder folder;
    struct Case {
        int32_t last;
        std::vector<const char*> present;
        const char* name;
        int32_t stored;
    };
    // The setting gets the number really taken, not just the last one plus 1: with 41 stored and
    // 42 and 43 present, name and setting both become 44. After 9999 comes 0, and if that file
    // exists, 1.
    const Case cases[] = {
        {0, {}, "recover0001.enf", 1},
        {41, {}, "recover0042.enf", 42},
        {9998, {}, "recover9999.enf", 9999},
        {9999, {}, "recover0000.enf", 0},
        {41, {"recover0042.enf", "recover0043.enf"}, "recover0044.enf", 44},
        {9999, {"recover0000.enf"}, "recover0001.enf", 1},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that files touched for one cannot push the number of the next.
        std::filesystem::remove_all(folder.Path() / "a");
        std::filesystem::create_directories(folder.Path() / "a");
        for (const char* name : c.present)
            Touch(folder.Path() / "a" / name);
        CAutosaveSettings settings(c.last, 1, 1);
        // The constructor picks and stores the number; the callback can be empty because Save is
        // not called here.
        CAutosaveFile file(&settings, folder.Path() / "a", {});
        EXPECT_EQ(file.GetFileName(), c.name) << c.last;
        EXPECT_EQ(settings.GetSettingInt(1537), c.stored) << c.last;
        EXPECT_EQ(file.GetPath(), folder.Path() / "a" / c.name);
    }
}

TEST(Autosave, EveryNthActionSavesWhileTheModeIsOneOrTwo)
{
    CTempFolder folder;
    struct Case {
        int32_t mode, interval;
        std::vector<int> saves; // action numbers that save, of 1..15
    };
    const Case cases[] = {
        {1, 5, {5, 10, 15}},
        {2, 5, {5, 10, 15}},
        {0, 5, {}},
        {3, 5, {}},
        {1, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {1, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}, // below 1 counts as 1
        {1, -4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {1, 16, {}},
    };
    for (const Case& c : cases) {
        CAutosaveSettings settings(0, c.mode, c.interval);
        std::vector<int> saved;
        // Captured by reference, so the callback notes which action was being counted when Save
        // ran it.
        int action = 0;
        CAutosaveFile file(&settings, folder.Path(), [&](const std::string&) {
            saved.push_back(action);
            return true;
        });
        for (action = 1; action <= 15; ++action)
            if (file.CountAction())
                file.Save();
        EXPECT_EQ(saved, c.saves) << c.mode << " " << c.interval;
    }
}

TEST(Autosave, OnlyRegularRecoveryNamedFilesAreLeftovers)
{
    CTempFolder folder;
    EXPECT_FALSE(HasLeftoverRecoveryFiles(folder.Path()));
    Touch(folder.Path() / "notes.txt");
    Touch(folder.Path() / "recover12.enf");
    Touch(folder.Path() / "recover00a1.enf");
    std::filesystem::create_directory(folder.Path() / "recover0003.enf");
    EXPECT_FALSE(HasLeftoverRecoveryFiles(folder.Path()));
    Touch(folder.Path() / "recover0009.enf");
    Touch(folder.Path() / "recover0002.enf");
    // The link has a valid name and points to a regular file, yet it must stay out of the list, so
    // the check may not follow links.
    std::filesystem::create_symlink(folder.Path() / "notes.txt", folder.Path() / "recover0004.enf");
    const auto files = ListRecoveryFiles(folder.Path());
    // 0009 was created before 0002, so the order below comes from sorting.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].filename(), "recover0002.enf");
    EXPECT_EQ(files[1].filename(), "recover0009.enf");
    EXPECT_FALSE(HasLeftoverRecoveryFiles(folder.Path() / "missing"));
}

TEST(Autosave, DeleteFileRemovesOnlyItsOwnFile)
{
    CTempFolder folder;
    CAutosaveSettings settings(0, 1, 1);
    CAutosaveFile file(&settings, folder.Path(), [](const std::string& path) {
        std::ofstream(path) << "saved";
        return true;
    });
    // Cannot clash with the object's own file, which gets number 1 after a stored 0.
    Touch(folder.Path() / "recover0005.enf");
    ASSERT_TRUE(file.Save());
    EXPECT_TRUE(std::filesystem::exists(file.GetPath()));
    file.DeleteFile();
    EXPECT_FALSE(std::filesystem::exists(file.GetPath()));
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / "recover0005.enf"));
}

TEST(Autosave, TheFolderIsTheUsersOwnAndNothingIsSavedRelative)
{
    CTempFolder home;
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    // Keeps the call away from the user's real data folder. The variable is process-wide, so the
    // earlier value is written back straight after the one call that needs it.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home.Path().string()));
    const std::filesystem::path folder = GetAutosaveFolder();
    qputenv("XDG_DATA_HOME", previous);
    EXPECT_EQ(folder, home.Path() / "Melvora" / "Autosave");
    const auto permissions = std::filesystem::status(folder).permissions();
    // The mask drops the bits outside the three rwx groups; the rest must be 0700, with nothing
    // for group or others.
    EXPECT_EQ(permissions & std::filesystem::perms::all, std::filesystem::perms::owner_all);

    bool called = false;
    // The callback would report success, so a false result can only come from Save itself.
    CAutosaveFile relative(nullptr, "Autosave", [&](const std::string&) { return called = true; });
    EXPECT_FALSE(relative.Save());
    EXPECT_FALSE(called);
    EXPECT_TRUE(ListRecoveryFiles("Autosave").empty());
}

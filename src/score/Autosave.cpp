/*
 * Gives each autosave object one numbered recovery file and finds those left in the folder. The
 * constructor claims a number and stores it in the settings, which fixes the file name for the
 * object's life. CountAction only tells the caller when a save is due; Save hands the path to the
 * supplied function. Destroying the object leaves the file on disk, so a caller that wants it gone
 * uses DeleteFile.
 */
#include "score/Autosave.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include <sys/stat.h>

#include "platform/DataFolders.h"
#include "settings/PropertiesOwner.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kLastRecoveryNumber = 1537;
constexpr uint32_t kAutosaveMode = 112;
constexpr uint32_t kAutosaveInterval = 118;
constexpr int kNumbers = 10000;

std::string RecoveryName(int number)
{
    char name[32];
    std::snprintf(name, sizeof name, "recover%04d.enf", number);
    return name;
}

bool IsRecoveryName(const std::string& name)
{
    // Seven letters, four digits and the four-character ending make 15: "recover0042.enf" passes,
    // "recover42.enf" does not.
    if (name.size() != 15 || name.compare(0, 7, "recover") != 0 || name.compare(11, 4, ".enf") != 0)
        return false;
    return std::all_of(name.begin() + 7, name.begin() + 11, [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

fs::path GetAutosaveFolder()
{
    const fs::path user = GetUserDataFolder();
    if (user.empty())
        return {};
    const fs::path folder = user / "Autosave";
    std::error_code error;
    // create_directories returns true only when it made the folder, so the mode of an existing one
    // is left alone.
    if (fs::create_directories(folder, error))
        ::chmod(folder.c_str(), 0700);
    return folder;
}

std::vector<fs::path> ListRecoveryFiles(const fs::path& folder)
{
    std::vector<fs::path> files;
    if (!folder.is_absolute())
        return files;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code statusError;
        // is_regular_file follows links, so the second test is needed to leave out a link to a
        // regular file.
        if (it->is_regular_file(statusError) && !it->is_symlink(statusError) &&
            IsRecoveryName(it->path().filename().string()))
            files.push_back(it->path());
    }
    // Directory order is unspecified; with four-digit padding, name order is also number order.
    std::sort(files.begin(), files.end());
    return files;
}

bool HasLeftoverRecoveryFiles(const fs::path& folder)
{
    return !ListRecoveryFiles(folder).empty();
}

CAutosaveFile::CAutosaveFile(IPropertiesOwner* appSettings, fs::path folder, SaveFunction save)
    : m_appSettings(appSettings), m_folder(std::move(folder)), m_save(std::move(save))
{
    const int32_t last = m_appSettings ? m_appSettings->GetSettingInt(kLastRecoveryNumber) : -1;
    // Widened to 64 bits so that adding 1 cannot overflow; the double modulo brings negative
    // settings into range: 9999 gives 0, -5 gives 9996.
    int number = static_cast<int>(((static_cast<int64_t>(last) + 1) % kNumbers + kNumbers) % kNumbers);
    // A number whose file is still there (a leftover of an earlier run) is passed over.
    for (int tries = 0; tries < kNumbers; ++tries) {
        std::error_code error;
        if (!fs::exists(m_folder / RecoveryName(number), error))
            break;
        number = (number + 1) % kNumbers;
    }
    m_number = number;
    m_fileName = RecoveryName(number);
    if (m_appSettings)
        m_appSettings->SetSettingInt(kLastRecoveryNumber, number);
}

CAutosaveFile::~CAutosaveFile() = default;

bool CAutosaveFile::CountAction()
{
    int32_t interval = m_appSettings ? m_appSettings->GetPrefInt(kAutosaveInterval) : 20;
    interval = std::max(interval, 1);
    // With interval 20 the 20th call wraps to 0; counting goes on whatever the mode.
    m_actionCounter = static_cast<int32_t>((static_cast<int64_t>(m_actionCounter) + 1) % interval);
    if (m_actionCounter != 0)
        return false;
    const int32_t mode = m_appSettings ? m_appSettings->GetPrefInt(kAutosaveMode) : 1;
    return mode == 1 || mode == 2;
}

bool CAutosaveFile::Save()
{
    // Only into a folder of the user's: never relative to the working folder.
    if (!m_folder.is_absolute())
        return false;
    std::error_code error;
    fs::create_directories(m_folder, error);
    return m_save && m_save(GetPath().string());
}

void CAutosaveFile::DeleteFile()
{
    std::error_code error;
    fs::remove(GetPath(), error);
}

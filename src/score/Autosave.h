#pragma once
// Recovery files: every open score document saves itself now and then to a
// file of its own in the per-user "Autosave" folder; files left there at
// start-up belong to a run that ended abnormally.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class IPropertiesOwner;

// The user data folder's "Autosave" (created with mode 0700 when missing).
std::filesystem::path GetAutosaveFolder();
// Recovery files in the folder: regular files named "recover%04d.enf", in name order.
std::vector<std::filesystem::path> ListRecoveryFiles(const std::filesystem::path& folder);
bool HasLeftoverRecoveryFiles(const std::filesystem::path& folder);

class CAutosaveFile {
public:
    // Writes the document to a path; false on failure.
    using SaveFunction = std::function<bool(const std::string& path)>;

    // Takes the next free recovery number from setting 1537 of the
    // application's settings (none: number 0) and stores it back.
    CAutosaveFile(IPropertiesOwner* appSettings, std::filesystem::path folder, SaveFunction save);
    ~CAutosaveFile();
    CAutosaveFile(const CAutosaveFile&) = delete;
    CAutosaveFile& operator=(const CAutosaveFile&) = delete;

    int GetNumber() const { return m_number; }
    const std::string& GetFileName() const { return m_fileName; }
    std::filesystem::path GetPath() const { return m_folder / m_fileName; }

    // Counts one history action; true when the count asks for a save (every
    // n-th action by preference 118, with autosave mode 112 at 1 or 2).
    bool CountAction();
    // Saves now; quiet on failure.
    bool Save();
    void DeleteFile();

private:
    IPropertiesOwner* m_appSettings;
    std::filesystem::path m_folder;
    SaveFunction m_save;
    int32_t m_actionCounter = 0;
    int m_number = 0;
    std::string m_fileName;
};

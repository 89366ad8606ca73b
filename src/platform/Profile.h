#pragma once
// The user's profile: named values in sections, kept in an INI file in the
// user's configuration folder under the maker's name and the program's title.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSettings;

class CProfile {
public:
    static constexpr const char* kMakerName = "Korvanta";
    static constexpr const char* kAppTitle = "Melvora";

    // The profile of the running program.
    static CProfile& App();

    // Keeps the profile in `folder` from now on (tests use a temporary folder);
    // an empty folder returns to the user's configuration folder.
    static void SetFolder(const std::string& folder);
    // The folder given to SetFolder (empty: the user's configuration folder).
    static std::string GetFolder();

    ~CProfile();

    std::optional<int64_t> GetInt(const std::string& section, const std::string& entry) const;
    int GetProfileInt(const std::string& section, const std::string& entry, int fallback) const;
    bool WriteProfileInt(const std::string& section, const std::string& entry, int64_t value);

    std::optional<std::string> GetString(const std::string& section, const std::string& entry) const;
    std::string GetProfileString(const std::string& section, const std::string& entry,
                                 const std::string& fallback) const;
    bool WriteProfileString(const std::string& section, const std::string& entry,
                            const std::string& value);

    std::optional<std::vector<uint8_t>> GetProfileBinary(const std::string& section,
                                                         const std::string& entry) const;
    bool WriteProfileBinary(const std::string& section, const std::string& entry,
                            const std::vector<uint8_t>& bytes);

    // Writes pending changes to the file.
    void Flush();

    // The file that holds the profile.
    std::string FilePath() const;

private:
    explicit CProfile(const std::string& filePath);
    std::unique_ptr<QSettings> m_settings;
};

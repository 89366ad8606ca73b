#pragma once
// The user's named page layouts, kept in "pages.mvp" in the folder "Pages"
// of the user data folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "score/PageFormat.h"

class IPropertiesOwner;

// The file's path; with `createFolders` the folders are made first.
std::filesystem::path GetPageLayoutListPath(bool createFolders);

class PageLayoutList {
public:
    static constexpr int kMaxLayouts = 255;

    // The file of the user data folder, or the defaults.
    void Load();
    // Writes the file through a replacement, so a failed save keeps the old one.
    bool Save() const;
    // The 24 standard layouts: A4, Letter, Legal portrait, then landscape;
    // header page, centred, left and right of each.
    void ResetToDefaults();

    // Reads a file's bytes; a file without a known header gives the
    // defaults. A record cut short ends the list after the whole ones.
    void ReadBytes(const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> WriteBytes() const;

    int Count() const { return static_cast<int>(m_layouts.size()); }
    const CPageFormat& At(int index) const { return m_layouts.at(static_cast<std::size_t>(index)); }
    CPageFormat& At(int index) { return m_layouts.at(static_cast<std::size_t>(index)); }
    const std::vector<CPageFormat>& Layouts() const { return m_layouts; }
    // False when the list is full.
    bool Append(const CPageFormat& layout);
    // Removes every layout equal to `layout`; answers how many went.
    int RemoveAllEqual(const CPageFormat& layout);
    // The first layout whose label is `label`, or -1.
    int FindByLabel(const std::string& label, const IPropertiesOwner* preferences) const;

private:
    std::vector<CPageFormat> m_layouts;
};

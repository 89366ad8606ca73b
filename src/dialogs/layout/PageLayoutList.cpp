/*
 * Turns a list of page formats into a byte image and back, and keeps that image on disk. The image
 * is a version string, one count byte and then the records, and the string decides which stream
 * version the records are read with. Load and Save deal with the file, ReadBytes and WriteBytes
 * with its content. A file that cannot be opened or has an unknown header ends in the standard
 * layouts, while a damaged tail only shortens the list.
 */
#include "dialogs/layout/PageLayoutList.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/DataFolders.h"
#include "score/stream/EnfStream.h"

namespace {

constexpr const char* kHeader = "VER 008";
constexpr const char* kOldHeader = "VER 007";
constexpr uint16_t kOldVersion = 576;
constexpr uint16_t kVersion = 585;

// The header string: with an encoding byte as written, or in the older
// form a bare length (its high byte 0).
std::string ReadHeader(CEnfReadStream& stream)
{
    if (stream.Remaining() < 1)
        return {};
    // The byte is read and stepped back over because the version has to be set before ReadString
    // meets the matching string form.
    const uint8_t first = stream.ReadU8();
    stream.StepBack(1);
    stream.SetVersion(first == 0 ? kOldVersion : kVersion);
    return stream.ReadString();
}

} // namespace

std::filesystem::path GetPageLayoutListPath(bool createFolders)
{
    const std::filesystem::path folder = GetUserDataFolder() / "Pages";
    if (createFolders) {
        // The error is dropped here, so a folder that cannot be made shows up later: Load then
        // fails to open the file and takes the defaults.
        std::error_code error;
        std::filesystem::create_directories(folder, error);
    }
    return folder / "pages.mvp";
}

void PageLayoutList::ResetToDefaults()
{
    m_layouts.assign(CPageFormat::kStandardRowCount, CPageFormat{});
    for (int row = 0; row < CPageFormat::kStandardRowCount; ++row)
        m_layouts[static_cast<std::size_t>(row)].SetStandard(row);
}

void PageLayoutList::Load()
{
    std::ifstream in(GetPageLayoutListPath(true), std::ios::binary);
    if (!in) {
        ResetToDefaults();
        return;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ReadBytes(bytes);
}

void PageLayoutList::ReadBytes(const std::vector<uint8_t>& bytes)
{
    CEnfReadStream stream(bytes, kVersion);
    std::string header;
    try {
        header = ReadHeader(stream);
    } catch (const CCorruptFileError&) {
        header.clear();
    }
    // The text outranks the guess from the first byte: "VER 007" selects 576 for the records
    // whichever form the string had.
    if (header == kOldHeader)
        stream.SetVersion(kOldVersion);
    else if (header == kHeader)
        stream.SetVersion(kVersion);
    else {
        ResetToDefaults();
        return;
    }
    m_layouts.clear();
    try {
        const int count = stream.ReadU8();
        for (int i = 0; i < count; ++i) {
            CPageFormat layout;
            layout.Read(stream, false);
            // Added only after Read has returned, so a record that throws half-way never enters
            // the list.
            m_layouts.push_back(std::move(layout));
        }
    } catch (const CCorruptFileError&) {
        // The whole records before the cut stay.
    }
}

std::vector<uint8_t> PageLayoutList::WriteBytes() const
{
    CEnfWriteStream stream;
    stream.WriteString(kHeader);
    // The count is a single byte, so the loop has to stop at the same capped number that was
    // written.
    const std::size_t count = std::min<std::size_t>(m_layouts.size(), kMaxLayouts);
    stream.WriteU8(static_cast<uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i)
        m_layouts[i].Write(stream);
    return stream.Bytes();
}

bool PageLayoutList::Save() const
{
    CEnfWriteStream stream(GetPageLayoutListPath(true).string());
    const std::vector<uint8_t> bytes = WriteBytes();
    stream.WriteBytes(bytes.data(), bytes.size());
    return stream.SaveToFile();
}

bool PageLayoutList::Append(const CPageFormat& layout)
{
    if (Count() >= kMaxLayouts)
        return false;
    m_layouts.push_back(layout);
    return true;
}

int PageLayoutList::RemoveAllEqual(const CPageFormat& layout)
{
    const auto before = m_layouts.size();
    std::erase(m_layouts, layout);
    return static_cast<int>(before - m_layouts.size());
}

int PageLayoutList::FindByLabel(const std::string& label, const IPropertiesOwner* preferences) const
{
    // Descriptions are built from the preferences, so the label must have been made with the same
    // ones to match.
    for (int i = 0; i < Count(); ++i)
        if (At(i).GetDescription(preferences) == label)
            return i;
    return -1;
}

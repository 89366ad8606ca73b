/*
 * Takes path strings apart by their separators, asks the file system for folders and listings, and
 * converts lengths and text. The path helpers build on each other: the title is cut from the file
 * name, which is cut from the path. File system failures arrive in error codes, and a listing then
 * simply ends early.
 */
#include "platform/PathUtilities.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <QStandardPaths>

#include "platform/CodePage.h"

namespace fs = std::filesystem;

std::string GetFolderOfPath(const std::string& path, bool withSeparator)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || (!withSeparator && slash == 0))
        return {};
    return path.substr(0, withSeparator ? slash + 1 : slash);
}

std::string GetFileNameOfPath(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string GetFileTitleOfPath(const std::string& path)
{
    const std::string name = GetFileNameOfPath(path);
    // "/a/song.tar.gz" gives "song" and ".hidden" an empty title; a name without a dot comes back
    // whole, because substr clamps npos.
    return name.substr(0, name.find('.'));
}

std::string GetFileExtension(const std::string& name)
{
    if (name == "." || name == "..")
        return {};
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string GetDocumentsFolder()
{
    std::string folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
    if (folder.empty())
        return {};
    std::error_code error;
    // The outcome is not checked: the path is returned even when the folder could not be created.
    fs::create_directories(folder, error);
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

bool CreateDirectoryPath(const std::string& path)
{
    std::error_code error;
    // Starts at 1 so that a leading "/" is not taken for a folder: "/a/b/c" creates "/a", then
    // "/a/b", and the last statement creates "/a/b/c".
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        fs::create_directory(path.substr(0, at), error);
    return fs::create_directory(path, error);
}

void ListFilesInFolder(const std::string& folder, std::vector<std::string>& files, bool recurse)
{
    std::error_code error;
    // Sub-folders wait until the iterator is done, so a folder's own files come before those below
    // it. Links to folders are not followed, which keeps a link cycle from recursing without end.
    std::vector<std::string> folders;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code statusError;
        if (it->is_regular_file(statusError))
            files.push_back(it->path().string());
        else if (recurse && it->is_directory(statusError) && !it->is_symlink(statusError))
            folders.push_back(it->path().string());
    }
    for (const std::string& sub : folders)
        ListFilesInFolder(sub, files, true);
}

double ConvertLength(double value, int fromUnit, int toUnit, double dpi)
{
    constexpr double kMetresPerInch = 0.0254;
    if (fromUnit < 0 || fromUnit > 2 || toUnit < 0 || toUnit > 2)
        return 0;
    if (fromUnit == toUnit)
        return value;
    // Every conversion goes through inches: 300 dots at 150 dpi are 2 inches, and those are 0.0508
    // metres.
    double inches = value;
    if (fromUnit == 0)
        inches = dpi != 0 ? value / dpi : 0;
    else if (fromUnit == 2)
        inches = value / kMetresPerInch;
    if (toUnit == 0)
        return inches * dpi;
    return toUnit == 2 ? inches * kMetresPerInch : inches;
}

double GetPaperWidthInches(int index)
{
    constexpr double kWidths[] = {8.5, 8.284, 8.5, 8.5};
    return index >= 0 && index < 4 ? kWidths[index] : 0;
}

double GetPaperHeightInches(int index)
{
    constexpr double kHeights[] = {11, 11.716, 14, 11};
    return index >= 0 && index < 4 ? kHeights[index] : 0;
}

std::string Utf8ToCp1252(const std::string& text)
{
    return EncodeFromUtf8(UpToNul(text), kEncodingCp1252);
}

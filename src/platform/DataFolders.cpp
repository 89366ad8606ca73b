/*
 * Works out the folders for user data and for data installed with the program. The functions only
 * compute paths and create no folder; GetUserDataFolder returns an empty path when it finds no
 * usable base, so callers must check for that.
 */
#include "platform/DataFolders.h"

#include <QStandardPaths>
#include <QString>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

namespace {

bool UsableBase(const std::filesystem::path& base)
{
    return base.is_absolute() && base != base.root_path();
}

} // namespace

std::filesystem::path GetUserDataFolder()
{
    std::filesystem::path base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
    // Never the root or a folder relative to wherever the program was started.
    if (!UsableBase(base)) {
        const passwd* user = ::getpwuid(::getuid());
        base = user && user->pw_dir ? std::filesystem::path(user->pw_dir) / ".local/share" : std::filesystem::path();
        // The home folder is tested too: a home of "/" gives "/.local/share", which passes the
        // first test but whose grandparent is the root.
        if (!UsableBase(base) || !UsableBase(base.parent_path().parent_path()))
            return {};
    }
    return base / "Melvora";
}

std::filesystem::path GetProgramFolderPath()
{
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program.parent_path();
}

std::filesystem::path GetProgramDataFolder(const std::filesystem::path& file, const std::filesystem::path& buildFolder)
{
    // A program in /opt/app/bin looks in /opt/app/share/melvora.
    const std::filesystem::path installed = GetProgramFolderPath().parent_path() / "share" / "melvora";
    std::error_code error;
    if (std::filesystem::exists(installed / file, error) || buildFolder.empty())
        return installed;
    return buildFolder;
}

#include "platform/DataFolders.h"

#include <QStandardPaths>
#include <QString>
#include <system_error>

std::filesystem::path GetUserDataFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return std::filesystem::path(base.toStdString()) / "Melvora";
}

std::filesystem::path GetProgramFolderPath()
{
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program.parent_path();
}

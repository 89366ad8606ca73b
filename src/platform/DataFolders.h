#pragma once
// Where the program keeps its data files: the user's data folder
// (XDG data folder + "Melvora") and the data folder beside the program.

#include <filesystem>

std::filesystem::path GetUserDataFolder();
// The folder of the running program.
std::filesystem::path GetProgramFolderPath();
// The installed data folder (share/melvora beside the program's folder) when it
// holds the file; else the build's data folder when given; else the installed one.
std::filesystem::path GetProgramDataFolder(const std::filesystem::path& file, const std::filesystem::path& buildFolder);

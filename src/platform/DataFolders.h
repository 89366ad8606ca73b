#pragma once
// Where the program keeps its data files: the user's data folder
// (XDG data folder + "Melvora") and the data folder beside the program.

#include <filesystem>

std::filesystem::path GetUserDataFolder();
// The folder of the running program.
std::filesystem::path GetProgramFolderPath();

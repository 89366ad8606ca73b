#pragma once
// Path, folder, length and paper helpers shared by the program. Paths use
// "/" as their separator; none of these throws.

#include <string>
#include <vector>

// The part before the last "/" (with it when `withSeparator`); empty without
// one, and without the flag also when the only "/" is the first character.
std::string GetFolderOfPath(const std::string& path, bool withSeparator);
// The part after the last "/"; the whole path without one.
std::string GetFileNameOfPath(const std::string& path);
// The file name up to its first dot.
std::string GetFileTitleOfPath(const std::string& path);
// From the last dot to the end, dot included; empty without a dot and for "." and "..".
std::string GetFileExtension(const std::string& name);
// The user's documents folder with a trailing "/", empty when there is none.
std::string GetDocumentsFolder();
// Creates every folder along the path; false when the last one already existed or failed.
bool CreateDirectoryPath(const std::string& path);
// Appends the full path of every regular file in the folder (and, when
// `recurse`, of its sub-folders, depth first).
void ListFilesInFolder(const std::string& folder, std::vector<std::string>& files, bool recurse);

// Length units: 0 dots at `dpi`, 1 inches, 2 metres; other units give 0.
double ConvertLength(double value, int fromUnit, int toUnit, double dpi);
// Paper sizes 0 to 3 in inches (letter, A4, legal, letter); 0 outside.
double GetPaperWidthInches(int index);
double GetPaperHeightInches(int index);
// UTF-8 to code page 1252 up to the first NUL; missing characters become '?'.
std::string Utf8ToCp1252(const std::string& text);

#pragma once
// Helpers over the desktop: clipboard text, the font families, choosing a folder.

#include <cstdint>
#include <string>
#include <vector>

// The clipboard's text; empty when it holds none.
std::string GetClipboardText();
void SetClipboardText(const std::string& text);
// The font families the screen offers, in the system's order.
void EnumerateFontFaces(std::vector<std::string>& faces);
// Lets the user choose a folder, titled by string `titleId`: 1 and the folder
// in `path` when one was chosen, 2 when cancelled.
int BrowseForFolder(uint32_t titleId, std::string& path);

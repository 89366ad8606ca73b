#pragma once
// Helpers over the desktop: clipboard text, the font families, choosing a folder.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The clipboard's text; empty when it holds none.
std::string GetClipboardText();
void SetClipboardText(const std::string& text);
// Puts a device-independent bitmap (its header with any colour table, then
// its pixel rows) on the clipboard as an image; false when the bytes do not
// make one or there is no clipboard (the clipboard is then left as it was).
bool SetClipboardDib(const uint8_t* header, size_t headerLength, const uint8_t* pixels, size_t pixelLength);
// The font families the screen offers, in the system's order.
void EnumerateFontFaces(std::vector<std::string>& faces);
// Hands a file to the desktop's opener (xdg-open); false when the opener is
// missing or reports that no program opened the file. A program that keeps
// the opener waiting counts as opened, and outlives this one.
bool OpenWithDesktop(const std::string& path);
// Lets the user choose a folder, titled by string `titleId`: 1 and the folder
// in `path` when one was chosen, 2 when cancelled.
int BrowseForFolder(uint32_t titleId, std::string& path);

#pragma once
// The pictures of the playback console's controls, drawn by our own
// generator at the sizes of their resources: combo and drop-down buttons
// (148-156), transport faces (652-667, shared with the mini console), scroll
// bar skins (761-764, 20817, 20819) and check boxes (20813-20815). A mask is
// monochrome: black where its face shows, white where the background stays.

#include <vector>

class QImage;

// A null image for an id that is not one of them.
QImage DrawConsoleBitmap(int id);
// Every id the generator draws, and whether an id is a mask.
std::vector<int> ConsoleBitmapIds();
bool IsConsoleMask(int id);

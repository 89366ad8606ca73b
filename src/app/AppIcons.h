#pragma once
// The program's pictures: its own and those of its document windows.

#include <QIcon>

// The program's picture: the main window and the desktop entry.
QIcon ProgramIcon();
// The picture behind a document template's resource id: 129 score windows,
// 130 image windows, 271 karaoke windows, 20753 the other MIDI windows;
// a null icon for any other id.
QIcon DocumentIcon(int resourceId);

#pragma once
// Process-wide state of the guitar-chord editor: the last chord used, the
// diagram clipboard, the Frets page tool; the self-closing "Ready" box and
// the editor's pictures and cursors by their resource ids.

#include "score/symbols/GuitarChord.h"

class QCursor;
class QPixmap;
class QWidget;

// The Frets page tools, also the ids of their cursors and button pictures.
constexpr int kGuchToolString = 1024;
constexpr int kGuchToolMute = 1025;
constexpr int kGuchToolBarre = 1026;
constexpr int kGuchCursorBarreDrag = 1039;

// The diagram clipboard: its diagram part (bytes 22 to 55) holds the last copied diagram.
class CGuchClipboard final : public CGuitarChordChunk {
};

CGuchClipboard& GuchClipboard();
int GetGuchFretsTool();
void SetGuchFretsTool(int tool);

// The "Ready" box for the time given, clamped to 100..5000 ms: 1 when its timer ended it.
int ShowGuchPopup(int milliseconds, QWidget* parent = nullptr);

QPixmap GuchPicture(int id);
// The cursor of a tool (1024 to 1026) or of a barre drag (1039).
QCursor GuchCursor(int id);

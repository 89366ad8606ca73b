#pragma once
// The chord editor a chord symbol opens on itself. The dialog library above
// the model fills this seam at start-up; tests script it. Not filled, it
// answers as if the editor was cancelled.

#include <functional>

class CGuitarChordChunk;
class IPropertiesOwner;

struct GuitarChordEditResult {
    bool accepted = false;
    int libraryIndex = -1;  // the dialog's current library entry, -1 for none
};

// The chord editor on `chord` (a symbol outside any measure, edited in place),
// with the document's properties; `startCommand` is posted to the dialog when it opens (-1 none).
using GuitarChordEditor =
    std::function<GuitarChordEditResult(CGuitarChordChunk& chord, IPropertiesOwner* properties, int startCommand)>;

// Answers the editor that was registered before.
GuitarChordEditor SetGuitarChordEditor(GuitarChordEditor editor);
GuitarChordEditResult RunGuitarChordEditor(CGuitarChordChunk& chord, IPropertiesOwner* properties,
                                           int startCommand = -1);
// Whether the editor is filled.
bool HasGuitarChordEditor();

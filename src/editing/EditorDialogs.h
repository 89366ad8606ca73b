#pragma once
// Dialogs that editing opens from the model. They live in the dialog
// libraries above it and fill these seams at start-up; tests script them.
// An entry not filled answers as if the dialog was cancelled.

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

// The paste options dialog: the paster's choices in, the user's choices out.
struct CPasteDialogValues {
    bool beforeBarline = true;
    bool insertNewBars = false;
    bool replace = false;
    bool showDialog = true;
};

class IEditorDialogs {
public:
    virtual ~IEditorDialogs() = default;
    virtual bool RunPasteDialog(CPasteDialogValues& values) = 0;
};

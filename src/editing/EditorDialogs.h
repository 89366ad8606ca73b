#pragma once
// Dialogs that editing opens from the model. They live in the dialog
// libraries above it and fill these seams at start-up; tests script them.
// An entry not filled answers as if the dialog was cancelled.

#include <cstdint>
#include <functional>
#include <string>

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

// The dialogs a click in insert mode opens. Each answers false on Cancel;
// an entry not filled answers false, and its tool stays disabled.
struct TempoDialogValues {
    int unit = 4;   // duration code of the beat
    int dots = 0;
    int32_t beatsPerMinute = 120;
};
using TempoDialog = std::function<bool(TempoDialogValues& values)>;
// The alternative ending's number, in and out.
using AltEndingDialog = std::function<bool(int32_t& number)>;
// The expression's text, in and out.
using ExpressionDialog = std::function<bool(std::string& text)>;
// Each answers the entry that was registered before.
TempoDialog SetTempoDialog(TempoDialog dialog);
AltEndingDialog SetAltEndingDialog(AltEndingDialog dialog);
ExpressionDialog SetExpressionDialog(ExpressionDialog dialog);
bool RunTempoDialog(TempoDialogValues& values);
bool RunAltEndingDialog(int32_t& number);
bool RunExpressionDialog(std::string& text);
// Whether the entry is filled.
bool HasTempoDialog();
bool HasAltEndingDialog();
bool HasExpressionDialog();
bool HasGuitarChordEditor();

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

#pragma once
// The dialogs the editing code runs, each exchanging a plain value record.
// The program fills the seam from its user-interface libraries; tests script
// it. An entry answers false for Cancel.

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

#pragma once
// The main frame's side of the symbol palettes: it makes them, toggles them
// from the Palettes menu and the F keys, keeps their placement in the
// profile, and gives each score document's view its own palette state.

#include <memory>
#include <optional>

#include "dialogs/palettes/ui/ToolBox.h"

class CMelvora4App;
class CMelvora4Doc;
class CPaletteWindows;
class CScore;
class QMainWindow;
class QMenu;

class CPaletteCommands {
public:
    CPaletteCommands(QMainWindow& frame, CMelvora4App* app, CMVToolBox::CommandSink sink);
    ~CPaletteCommands();

    // Frame creation: the palettes, then their placement from the profile (hidden).
    void Create(QMenu* palettesMenu);
    // Frame closing: record the placement (while a score is open) and store it.
    void OnFrameClosing(bool scoreOpen);

    // 16384-16390, 32897, 32898 and 99: true when handled.
    bool OnCommand(int id);
    // 32877 and 32928: the default placement (the frame resets the window itself).
    void ResetPlacement(bool scoreOpen);
    struct State {
        bool enabled;
        int checked;
    };
    std::optional<State> UpdateCommand(int id) const;
    void UpdateButtons(const CMVToolBox::UpdateHandler& handler);

    // F2 to F9 in a score view: shows the key's palette when it is hidden.
    bool OnFunctionKey(int number);
    // The active view's document (none for other views, or no view): its
    // palette state is attached; called on every command update.
    void ActivateDocument(CMelvora4Doc* document);
    void CloseDocument(CMelvora4Doc* document);

    CPaletteWindows& Windows() { return *m_windows; }

private:
    QMainWindow& m_frame;
    CMelvora4App* m_app;
    std::unique_ptr<CPaletteWindows> m_windows;
    CMelvora4Doc* m_document = nullptr;
    CScore* m_score = nullptr;
};

#pragma once
// The main window's seven tool bars and their six layouts: which bars show
// and where they dock follows the kind of the active view; each layout keeps
// the state the user left it in.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include <QByteArray>
#include <QRect>

class QMainWindow;
class CMVToolBox;
class CMVMiniConsole;
class CMVToolBoxBtn;

namespace bar_id {
constexpr int kMain = 500, kConsole = 501, kScore = 502, kMidi = 503, kImage = 504, kNavigator = 505,
              kPrintPreview = 507;
}

// View kinds the frame switches layouts for.
namespace view_kind {
constexpr int kScore = 1, kMidi = 30, kImage = 32;
}

class CControlBars {
public:
    using CommandSink = std::function<void(int)>;
    static constexpr int kLayoutCount = 6;

    CControlBars(QMainWindow& frame, CommandSink sink);
    ~CControlBars();

    // Makes the bars, writes the default state (string 184) and applies layout 0.
    void CreateControlBars();
    CMVToolBox* Bar(int id) const;
    CMVMiniConsole* Console() const;

    int CurrentLayout() const { return m_current; }
    bool IsLayoutSaved(int layout) const;
    void SaveCurrentLayout();
    void SetLayout(int layout, bool force);
    void ResetLayouts();
    void OnViewKindActivated(int kind, bool flag);
    // Layout 0 once no document has a view left.
    void OnAllDocumentsClosed(bool anyView);
    void SetModeButtonImages(int voice, bool colouring);
    QRect GetVoiceButtonRect() const;
    // The screen rectangle of the Undo (57643) or Redo (57644) button with its arrow.
    QRect GetUndoButtonRect(int command) const;
    CMVToolBoxBtn* VoiceButton() const { return m_voiceButton; }
    CMVToolBoxBtn* VisibilityButton() const { return m_visibilityButton; }
    CMVToolBoxBtn* LineWidthButton() const { return m_lineWidthButton; }

    // The bar commands (59392, 32838, ...): true when handled.
    bool OnCommand(int id);
    // Their update: enabled and checked, or nullopt for other commands.
    struct State {
        bool enabled;
        int checked;
    };
    std::optional<State> UpdateCommand(int id) const;

    // The text of a bar-state entry: section and entry at the last backslash.
    static bool SaveBarStateById(uint32_t id, const QByteArray& state);
    static std::optional<QByteArray> LoadBarStateById(uint32_t id);

private:
    void ApplyDefaults(int layout);
    void DockConsoleBeside(CMVToolBox* bar);
    CMVToolBox* MakeBar(int id, uint32_t title, int width, int height);

    QMainWindow& m_frame;
    CommandSink m_sink;
    std::map<int, CMVToolBox*> m_bars;
    CMVToolBoxBtn* m_undoButton = nullptr;
    CMVToolBoxBtn* m_redoButton = nullptr;
    CMVToolBoxBtn* m_visibilityButton = nullptr;
    CMVToolBoxBtn* m_voiceButton = nullptr;
    CMVToolBoxBtn* m_lineWidthButton = nullptr;
    struct Slot {
        bool saved = false;
        QByteArray state;
    };
    std::array<Slot, kLayoutCount> m_layouts;
    int m_current = -1;
};

// The picture of a bar bitmap (ours, drawn from the bitmap's command and role).
class QPixmap;
QPixmap LoadBarBitmap(int id);

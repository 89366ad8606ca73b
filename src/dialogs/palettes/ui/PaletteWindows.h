#pragma once
// The seven floating symbol palettes and their fly-outs, made from the
// palette layout table; the palette set drives them through IPaletteWindows.

#include <array>
#include <functional>
#include <vector>

#include <QPointer>

#include "dialogs/palettes/PaletteSet.h"
#include "dialogs/palettes/ui/ToolBox.h"

class QMenu;

// A palette: a tool box that brings its frame to the top when clicked and
// offers the Palettes menu as its context menu.
class CPaletteBar final : public CMVToolBox {
public:
    // Gives the Palettes menu to show (null: it cannot be built).
    using MenuSource = std::function<QMenu*()>;
    CPaletteBar(QWidget* frame, int id, const QString& title);
    static void SetMenuSource(MenuSource source);
    // Opens the context menu at a screen point (the nesting counter keeps a second one out).
    void OpenContextMenu(QPoint global);
    static bool IsMenuOpen();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

class CPaletteWindows final : public IPaletteWindows {
public:
    using CommandSink = CMVToolBox::CommandSink;
    CPaletteWindows(QWidget* mainFrame, CommandSink sink);
    ~CPaletteWindows() override;

    bool CreatePalettes() override;
    bool HasPalette(int palette) const override;
    bool IsPaletteShown(int palette) const override;
    void ShowPalette(int palette, bool show) override;
    PaletteRect FrameRect(int palette) const override;
    void FloatPalette(int palette, int x, int y) override;
    void PressCommand(int palette, int command) override;
    void ShowButtonState(int command, bool checked, bool enabled) override;
    bool HasFlyout(int flyout) const override;
    bool IsFlyoutShown(int flyout) const override;
    PaletteRect FlyoutRect(int flyout) const override;
    void ShowFlyoutAt(int flyout, int x, int y) override;
    void HideFlyout(int flyout) override;
    void CloseFlyouts() override;
    void ResetControls() override;
    void UpdateRehearsalMarkButtons(bool letters) override;
    PaletteRect WorkArea() const override;
    bool IsMainMinimised() const override;
    bool ShiftAndCtrlHeld() const override;
    void Beep() override;

    CPaletteBar* Palette(int palette) const;
    CMVToolBox* Flyout(int flyout) const;
    // The command-update pass over every palette and fly-out.
    void UpdateCommands(const CMVToolBox::UpdateHandler& handler);
    // Tests: the modifier state instead of the keyboard's, and a beep counter.
    void SetModifierSource(std::function<bool()> source) { m_modifiers = std::move(source); }
    // Called a moment after a palette is shown, once its frame has settled.
    void SetShownHandler(std::function<void()> shown) { m_shown = std::move(shown); }
    int BeepCount() const { return m_beeps; }

    // A palette's frame or box, or a window whose first child is one.
    static bool IsPaletteWindow(const QWidget* window);

private:
    CMVToolBox* Build(int windowId);
    QPointer<QWidget> m_mainFrame;
    CommandSink m_sink;
    std::array<QPointer<CPaletteBar>, 7> m_palettes{};
    std::array<QPointer<CMVToolBox>, 18> m_flyouts{};
    struct Owner {
        QPointer<CMVToolBoxBtn> button;
        int command;
        int base;
    };
    std::vector<Owner> m_owners;
    std::vector<QPointer<CMVToolBoxBtn>> m_rehearsalButtons;
    std::function<bool()> m_modifiers;
    std::function<void()> m_shown;
    static constexpr int kFrameSettleMs = 300;
    int m_beeps = 0;
};

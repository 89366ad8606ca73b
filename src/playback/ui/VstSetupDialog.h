#pragma once
// "VST Playback Setup": the plug-ins the software synthesiser loads, in chain
// order, applied to the running synthesiser, with the buttons that open the
// running plug-ins' windows.

#include <functional>
#include <map>
#include <string>

#include <QDialog>

#include "playback/synth/VstHost.h"
#include "playback/synth/VstSetupList.h"

class QCheckBox;
class QListWidget;
class QPushButton;

class CNativePlaybackSetupDialog final : public QDialog, public IVstSetupView {
public:
    // Asks for a plug-in file, starting in `folder`; empty when cancelled.
    using FileChooser = std::function<std::string(QWidget* parent, const std::string& folder)>;
    static FileChooser SetFileChooser(FileChooser chooser);

    explicit CNativePlaybackSetupDialog(QWidget* parent = nullptr);
    ~CNativePlaybackSetupDialog() override;

    // "Use Mod Wheel Controller for Velocity" (setting 1825), put in before and read after.
    void SetUseModWheel(bool use);
    bool UseModWheel() const;

    void UpdateButtons() override;
    const CVstSetupList& List() const { return m_list; }
    QListWidget* ListBox() const { return m_listBox; }
    QPushButton* Button(int id) const;
    // OK: applies a changed list first.
    void accept() override;

private:
    void FillListBox();
    void OnSelChange();
    void OnAdd();
    void OnChange();
    void OnMove(bool up);
    void OnRemove();
    // False when the synthesiser did not start again (the user has been told).
    bool OnApply();
    // Shows the selected plug-in's editor or parameter dialog, or hides it when visible.
    void OnToggleWindow(bool editor);
    void OnDefaultPlugins();
    // The path the user chose, when it may be used.
    std::string ChoosePlugin();

    CVstSetupList m_list;
    QListWidget* m_listBox;
    QCheckBox* m_useModWheel;
    std::map<int, QPushButton*> m_buttons;
};

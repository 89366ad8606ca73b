#pragma once
// The modal dialog "Midi devices": the input and output devices used for
// recording and playback, and the switch "Use Mod Wheel Controller for
// Velocity". On OK it computes the selection masks and writes the profile
// section "Midi Devs".

#include <cstdint>
#include <vector>

#include <QDialog>

#include "playback/MidiPortManager.h"

class QCheckBox;
class QListWidget;

class CMidiDeviceDialog : public QDialog {
public:
    explicit CMidiDeviceDialog(QWidget* parent = nullptr);
    ~CMidiDeviceDialog() override;

    // Before running: the caller may replace the lists and the check box value.
    void SetChoice(const MidiDeviceChoice& choice);
    // After OK: masks, lists and check box value.
    MidiDeviceChoice GetChoice() const;

    void FillDeviceLists();
    void OnSelChangeOutputs();
    void OnRefreshDevices();
    // OK: masks and profile from the selected items, then the dialog ends with OK.
    void accept() override;

    QListWidget* GetOutputList() const { return m_outputList; }
    QListWidget* GetInputList() const { return m_inputList; }
    QCheckBox* GetCheckBox() const { return m_modWheel; }

private:
    void LoadDevices();

    uint32_t m_inputMask = 0;
    uint32_t m_outputMask = 0;
    std::vector<CMidiInDevice> m_inputs;
    std::vector<CMidiOutDevice> m_outputs;
    QListWidget* m_outputList = nullptr;
    QListWidget* m_inputList = nullptr;
    QCheckBox* m_modWheel = nullptr;
    bool m_adjusting = false;
};

// Runs the dialog on the port manager's choice (its runner for EditDevices); true on OK.
bool RunMidiDeviceDialog(MidiDeviceChoice& choice);

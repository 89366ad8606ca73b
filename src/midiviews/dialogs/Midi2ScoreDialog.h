#pragma once
// The modal dialog "MIDI To ENF": quantisation grids and mode, rounding,
// tuplets, the split by channel, maximum voices and measures per system.
// Its rules live in CMidi2ScoreDialogModel; the widgets only show them.

#include <QDialog>

#include "midi/convert/Midi2ScoreOptions.h"

class CMidi;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;

class CMidi2ScoreDialog : public QDialog {
public:
    explicit CMidi2ScoreDialog(CMidi* midi, QWidget* parent = nullptr);
    ~CMidi2ScoreDialog() override;

    const CMidi2ScoreOptions& GetOptions() const { return m_model.GetOptions(); }
    int32_t GetNoteOnGrid() const;
    int32_t GetDurationGrid() const;
    void accept() override;

    QComboBox* GetNoteOnList() const { return m_noteOn; }
    QComboBox* GetNoteEndList() const { return m_noteEnd; }
    QCheckBox* GetNoneBox() const { return m_none; }
    QCheckBox* GetByChannelBox() const { return m_byChannel; }
    QCheckBox* GetTupletsBox() const { return m_tuplets; }
    QRadioButton* GetModeRadio(int mode) const { return mode == 0 ? m_modeOff : m_modeDuration; }
    QRadioButton* GetRoundingRadio(int rounding) const;
    QLabel* GetNoteEndLabel() const { return m_noteEndLabel; }

private:
    // Shows the model's state in the controls.
    void Refresh();

    CMidi* m_midi;
    CMidi2ScoreDialogModel m_model;
    bool m_refreshing = false;
    QComboBox* m_noteOn = nullptr;
    QComboBox* m_noteEnd = nullptr;
    QLabel* m_noteOnLabel = nullptr;
    QLabel* m_noteEndLabel = nullptr;
    QCheckBox* m_none = nullptr;
    QCheckBox* m_tuplets = nullptr;
    QCheckBox* m_byChannel = nullptr;
    QCheckBox* m_smoothVoices = nullptr;
    QCheckBox* m_divideByBeats = nullptr;
    QRadioButton* m_modeOff = nullptr;
    QRadioButton* m_modeDuration = nullptr;
    QRadioButton* m_shorten = nullptr;
    QRadioButton* m_lengthen = nullptr;
    QRadioButton* m_justify = nullptr;
    QComboBox* m_voices = nullptr;
    QComboBox* m_measuresPerSystem = nullptr;
    QComboBox* m_systemsPerPage = nullptr;
};

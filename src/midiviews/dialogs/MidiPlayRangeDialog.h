#pragma once
// "Set Playback Range": the modeless, single dialog that sets the bars
// playback plays (counted from 1) and whether it loops, for the MIDI form of
// the active score document.

#include <QDialog>

class CMidi;
class QCheckBox;
class QLineEdit;
class QPushButton;

// The validation message of a field whose value is not an integer in range.
constexpr unsigned kStringIntegerRange = 94200;

class CMidiPlayRangeDialog : public QDialog {
public:
    CMidiPlayRangeDialog(CMidi* midi, QWidget* parent = nullptr);
    ~CMidiPlayRangeDialog() override;

    // The single dialog, or null.
    static CMidiPlayRangeDialog* Get();
    // Command 32881: rebinds the open dialog, or creates and shows one.
    static CMidiPlayRangeDialog* ShowFor(CMidi* midi);

    // Binds to a document; null closes and deletes the dialog.
    void SetMidi(CMidi* midi);
    CMidi* GetMidi() const { return m_midi; }
    // Reads and checks the fields, stores the range and rewinds; false (message shown) when a field is wrong.
    bool Apply();

    void OnPlay();
    void OnClose();
    void OnCancel();
    void OnFirst();
    void OnLast();

    int GetFrom() const { return m_from; }
    int GetTo() const { return m_to; }
    int GetMaximum() const { return m_maximum; }
    QLineEdit* FromEdit() const { return m_fromEdit; }
    QLineEdit* ToEdit() const { return m_toEdit; }
    QCheckBox* LoopBox() const { return m_loopBox; }
    QPushButton* PlayButton() const { return m_play; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override { OnCancel(); }

private:
    void FillControls();
    void Step(QLineEdit* edit, int delta);
    // The field's integer in [low, high]; else the message and the focus, and false.
    bool ReadField(QLineEdit* edit, int low, int high, int& value);
    void Finish();

    CMidi* m_midi = nullptr;
    int m_from = 1;
    int m_to = 1;
    bool m_loop = false;
    int m_minimum = 1;
    int m_maximum = 1;
    QLineEdit* m_fromEdit = nullptr;
    QLineEdit* m_toEdit = nullptr;
    QCheckBox* m_loopBox = nullptr;
    QPushButton* m_play = nullptr;
};

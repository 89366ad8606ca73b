#pragma once
// "Tempo": a base note and a number of them per minute (30 to 200), shown
// as a metronome mark.

#include <QDialog>
#include <QFrame>

class IDeviceContext;
class QComboBox;
class QLineEdit;
class QSlider;
class QCheckBox;

// The metronome mark of the dialog's values.
class CTempoCtrl final : public QFrame {
public:
    explicit CTempoCtrl(QWidget* parent);
    void SetValues(int value, int dots, int tempo);
    int Value() const { return m_value; }
    int Dots() const { return m_dots; }
    int Tempo() const { return m_tempo; }
    // The mark on `dc` in a client area of `height` pixels.
    void Draw(IDeviceContext& dc, int height) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_value = 4;
    int m_dots = 0;
    int m_tempo = 120;
};

class CTempoDlg final : public QDialog {
public:
    static constexpr int kMinTempo = 30;
    static constexpr int kMaxTempo = 200;

    explicit CTempoDlg(QWidget* parent = nullptr);

    // Duration code: 3 half, 4 quarter, 5 eighth.
    int m_value = 4;
    int m_dots = 0;
    int m_tempo = 120;
    int m_visibility = -1;

    void OnInitDialog();
    int DoModal();
    // The length of a base note in score duration units.
    static int BeatLength(int value, int dots);

    CTempoCtrl* Control() const { return m_control; }

protected:
    void accept() override;

private:
    bool Ready() const;
    void OnTempoText();
    void OnSlider();
    void OnBaseNote(int index);

    QSlider* m_slider;
    QLineEdit* m_edit;
    class CSpinArrows* m_spin;
    QComboBox* m_baseNote;
    CTempoCtrl* m_control;
    QCheckBox* m_visible;
    bool m_initialised = false;
};

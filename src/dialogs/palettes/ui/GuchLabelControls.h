#pragma once
// The chord-label controls shared by the "Guitar Chord" dialog and the Label
// page: root and bass with their accidentals, tonality, extension,
// augmentation, the long tonality form and the label preview.

#include <functional>

#include <QWidget>

class CGuitarChordChunk;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QGridLayout;

class CGuchLabelControls final : public QWidget {
public:
    explicit CGuchLabelControls(QWidget* parent = nullptr);

    // Sets every control from the chord; the tonality items in the long or short form.
    void Fill(const CGuitarChordChunk& chord, bool longForm);
    // Rewrites the tonality items in the canonical form, keeping the selection.
    void SetLongForm(bool longForm);
    // Sets the chord's label from the controls: whether it changed.
    bool ReadInto(CGuitarChordChunk& chord) const;
    void SetPreview(const QString& label);

    QComboBox* root = nullptr;         // 1136
    QCheckBox* rootSharp = nullptr;    // 1040
    QCheckBox* rootFlat = nullptr;     // 1041
    QComboBox* bass = nullptr;         // 1137
    QCheckBox* bassSharp = nullptr;    // 1042
    QCheckBox* bassFlat = nullptr;     // 1043
    QComboBox* tonality = nullptr;     // 1138
    QComboBox* extension = nullptr;    // 1139
    QComboBox* augmentation = nullptr; // 1140
    QLineEdit* preview = nullptr;      // 1152
    QCheckBox* longForm = nullptr;     // 1044
    QGridLayout* grid = nullptr;

    // A label control changed (not while the controls are being filled).
    std::function<void()> onLabelChanged;
    std::function<void(bool longForm)> onLongFormToggled;

private:
    void Excluding(QCheckBox* ticked, QCheckBox* other);
    bool m_filling = false;
};

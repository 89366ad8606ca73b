#pragma once
// "Velocity and Duration": two percentages by which the marked notes of a
// part or a track are scaled, and the scaling itself.

#include <QDialog>

class CEditTransaction;
class CMidiMeasure;
class CMidiNote;
class CMidiPart;
class CMidiTrack;
class QLineEdit;
class QScrollBar;

class CMidiVelocityDurationDialog : public QDialog {
public:
    explicit CMidiVelocityDurationDialog(QWidget* parent = nullptr);

    unsigned GetVelocityPercent() const { return m_velocity; }
    unsigned GetDurationPercent() const { return m_duration; }
    void SetVelocityPercent(unsigned value) { m_velocity = value; }
    void SetDurationPercent(unsigned value) { m_duration = value; }

    // Sets the bars and the edits from the members, then runs the dialog.
    int Run();
    void InitDialog();
    // A scroll-bar step (-1/+1 a line, -10/+10 a page) of the velocity (0) or duration (1) field.
    void Step(int field, int delta);
    // The field was left: a text that starts with a digit becomes its value.
    bool FieldLeft(int field);
    void accept() override;

    QLineEdit* Edit(int field) const { return field == 0 ? m_velocityEdit : m_durationEdit; }
    QScrollBar* Bar(int field) const { return field == 0 ? m_velocityBar : m_durationBar; }

    // The scaling of the marked notes (each through the first note of its tie chain).
    static bool ScalePart(CEditTransaction* transaction, CMidiPart* part, double velocity, double duration);
    static bool ScaleTrack(CEditTransaction* transaction, CMidiTrack* track, double velocity, double duration);
    static bool ScaleMeasure(CEditTransaction* transaction, CMidiMeasure* measure, double velocity, double duration);
    static bool ScaleNote(CEditTransaction* transaction, CMidiNote* note, double velocity, double duration);

private:
    void Synchronise(int field, int value);
    unsigned& Value(int field) { return field == 0 ? m_velocity : m_duration; }

    unsigned m_duration = 100;
    unsigned m_velocity = 100;
    QLineEdit* m_velocityEdit = nullptr;
    QLineEdit* m_durationEdit = nullptr;
    QScrollBar* m_velocityBar = nullptr;
    QScrollBar* m_durationBar = nullptr;
    bool m_synchronising = false;
};

#pragma once
// "Generate Automatic Drumtrack Pattern": a new drum style made from the drum
// notes that a MIDI track, or the whole document, plays over some measures.

#include <string>

#include <QDialog>

class CDrumData;
class CMidi;
class CMidiTrack;
class CSpinArrows;
class QComboBox;
class QLineEdit;

// The style's entries from the drum notes of the track (all tracks when
// null) over `length` measures from measure `begin` (from 1) of the track's
// part (part 0 for all tracks); its beats are the first measure's.
void GenerateDrumStyle(const CMidi& midi, const CMidiTrack* track, int begin, int length, CDrumData& style);

class CDrumTrackCreateDialog final : public QDialog {
public:
    CDrumTrackCreateDialog(CMidi& midi, QWidget* parent = nullptr);
    // Writes the style file; ends with 1 when it was written.
    void accept() override;

    std::string m_name;
    int m_category = 0;
    CMidiTrack* m_track = nullptr; // all tracks
    int m_begin = 1;
    int m_length = 1;

    void OnInitDialog();
    int DoModal();
    // Reads the fields, clamps the range to the measures and writes it back.
    void ValidateRanges();

    QComboBox* TrackCombo() const { return m_tracks; }

private:
    void ReadFields();
    int MeasureCount() const;

    CMidi& m_midi;
    QLineEdit* m_nameEdit;
    QComboBox* m_categories;
    QComboBox* m_tracks;
    QLineEdit* m_beginEdit;
    CSpinArrows* m_beginSpin;
    QLineEdit* m_lengthEdit;
    CSpinArrows* m_lengthSpin;
    bool m_initialised = false;
};

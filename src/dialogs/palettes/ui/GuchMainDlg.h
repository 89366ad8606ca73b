#pragma once
// The "Guitar Chord" dialog: composes a chord label, picks one of the
// library's diagrams for it and manages the library. Whether closed with OK
// or Cancel it saves a changed library and remembers its chord as the last
// chord used.

#include <functional>

#include <QDialog>

#include "score/records/ChordLibrary.h"
#include "score/symbols/GuitarChord.h"

class CGuchAdvancedDlg;
class CGuchCtrl;
class CGuchEditSheet;
class CGuchLabelControls;
class IPropertiesOwner;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;

class CGuchMainDlg final : public QDialog {
public:
    static constexpr int kCommandChange = 1024;

    // `properties` are the document's; `startCommand` is run once the dialog is open (-1 none).
    CGuchMainDlg(IPropertiesOwner* properties, int startCommand = -1, QWidget* parent = nullptr);
    ~CGuchMainDlg() override;

    // The symbol's chord, copied before the dialog is shown.
    void SetChord(const CGuitarChordChunk& chord);
    // Opens the dialog's state from its chord and library (run by DoModal).
    void InitDialog();
    int DoModal();

    const CGuitarChordChunk& Chord() const { return m_chord; }
    int CurrentIndex() const { return m_index; }
    CGuchLibrary& Library() { return m_library; }
    bool LibraryChanged() const { return m_changed; }

    // How the sheets and the advanced dialog run (tests script them); the default runs them modally.
    using SheetRunner = std::function<int(CGuchEditSheet&)>;
    using AdvancedRunner = std::function<int(CGuchAdvancedDlg&)>;
    void SetSheetRunner(SheetRunner runner) { m_sheetRunner = std::move(runner); }
    void SetAdvancedRunner(AdvancedRunner runner) { m_advancedRunner = std::move(runner); }

    void OnAdd();
    void OnChange();
    void OnDelete();
    void OnReorder();
    void OnPrimary(bool ticked);
    void OnFile();

    CGuchLabelControls* labels = nullptr;
    QComboBox* display = nullptr;      // 1141
    CGuchCtrl* preview = nullptr;      // 1088
    QSlider* slider = nullptr;         // 1168
    QLabel* indexLabel = nullptr;
    QLineEdit* indexEdit = nullptr;    // 1153
    QLabel* counter = nullptr;         // 1090
    QCheckBox* primary = nullptr;      // 1045
    QPushButton* addButton = nullptr;     // 1029
    QPushButton* changeButton = nullptr;  // 1024
    QPushButton* deleteButton = nullptr;  // 1025
    QPushButton* reorderButton = nullptr; // 1027
    QPushButton* fileButton = nullptr;    // 1026
    QSpinBox* scale = nullptr;         // 1154 with 1170

public:
    void done(int result) override;

private:
    void OnLabelChanged();
    void OnSliderMoved(int position);
    void OnSliderReleased();
    void OnIndexEdited(const QString& text);
    void OnScaleChanged(int value);
    // The library entry at the current index into the chord, or no diagram.
    void ShowEntry();
    // A chord copy for a sheet: own scale 100.
    void SheetCopy(CGuitarChordChunk& copy) const;
    // The sheet's chord becomes the dialog's, with its own scale from the document's.
    void TakeSheetChord(const CGuitarChordChunk& chord);
    bool LongForm() const;
    void RefreshLabelControls();
    void Refresh();

    IPropertiesOwner* m_properties;
    CGuitarChordChunk m_chord;
    CGuchLibrary m_library;
    int m_index = -1;
    int m_startCommand;
    bool m_changed = false;
    bool m_ignoreIndex = false;
    bool m_ignoreScale = false;
    bool m_refreshing = false;
    SheetRunner m_sheetRunner;
    AdvancedRunner m_advancedRunner;
};

// Registers the dialog as the editor's guitar-chord editor.
void RegisterGuchEditor();
// The document's Guitar Chord Library command: the dialog with no current chord.
void RunGuitarChordLibrary(IPropertiesOwner* properties, QWidget* parent);

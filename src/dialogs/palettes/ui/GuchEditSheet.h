#pragma once
// The sheet that adds chords to the library (Label and Frets pages) or
// changes a chord's diagram (Frets page alone). Its pages edit the sheet's
// own copy of the chord; every change re-checks whether Add may add it.

#include <QDialog>
#include <QWidget>

#include "score/symbols/GuitarChord.h"

class CGuchCtrl;
class CGuchEditSheet;
class CGuchLabelControls;
class CGuchLibrary;
class IPropertiesOwner;
class QButtonGroup;
class QComboBox;
class QMouseEvent;
class QPushButton;
class QTabWidget;
class QToolButton;

// A page of the sheet: the chord preview.
class CGuchTabDlg : public QWidget {
public:
    CGuchTabDlg(CGuchEditSheet* sheet, QWidget* parent);
    CGuchCtrl* Preview() const { return m_preview; }
    // Run when the page is shown.
    virtual void Activate();

protected:
    CGuitarChordChunk& Chord();
    // Repaints the preview and tells the sheet the chord changed.
    void Changed();

    CGuchEditSheet* m_sheet;
    CGuchCtrl* m_preview;
};

class CGuchLabelDlg final : public CGuchTabDlg {
public:
    CGuchLabelDlg(CGuchEditSheet* sheet, QWidget* parent);
    CGuchLabelControls* Controls() const { return m_controls; }
    void Activate() override;

private:
    void Refresh();
    CGuchLabelControls* m_controls;
};

class CGuchFretsDlg final : public CGuchTabDlg {
public:
    CGuchFretsDlg(CGuchEditSheet* sheet, QWidget* parent);
    void Activate() override;

    // The strings-and-rows byte of a "Strings × Frets" item, and the item of a byte (-1 none).
    static uint8_t SizeCode(int item);
    static int SizeItem(uint8_t code);
    // The first fret shown of a "Position Selector" item, and the item of a fret (-1 none).
    static int PositionCode(int item);
    static int PositionItem(int fret);

    void SetTool(int tool);
    void OnClearAll();
    void OnCopy();
    void OnPaste();
    void OnMousePress(QMouseEvent* event);
    void OnMouseMove(QMouseEvent* event);
    void OnMouseRelease(QMouseEvent* event);

    QComboBox* sizeCombo = nullptr;     // 1136
    QComboBox* positionCombo = nullptr; // 1137
    QToolButton* toolButtons[6] = {};   // 1024 to 1029

private:
    void ShowCombos();
    int m_barreString = -1;
    QButtonGroup* m_tools = nullptr;
};

class CGuchEditSheet final : public QDialog {
public:
    // With a library the sheet adds to it ("Add", "Done"); without, OK closes it.
    CGuchEditSheet(const QString& title, const CGuitarChordChunk& chord, CGuchLibrary* library,
                   QWidget* parent = nullptr);

    CGuitarChordChunk& Chord() { return m_chord; }
    // The chord changed on a page: Add only for a chord the library lacks.
    void OnChordChanged();
    void OnAdd();
    // Whether Add appended a chord.
    bool Added() const { return m_added; }

    CGuchLabelDlg* LabelPage() const { return m_labelPage; }
    CGuchFretsDlg* FretsPage() const { return m_fretsPage; }
    QTabWidget* Tabs() const { return m_tabs; }
    QPushButton* addButton = nullptr;  // OK
    QPushButton* doneButton = nullptr; // Cancel

private:
    CGuitarChordChunk m_chord;
    CGuchLibrary* m_library;
    CGuchLabelDlg* m_labelPage = nullptr;
    CGuchFretsDlg* m_fretsPage = nullptr;
    QTabWidget* m_tabs = nullptr;
    bool m_added = false;
};

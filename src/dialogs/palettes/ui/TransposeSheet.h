#pragma once
// The "Transpose" sheet: the Type page (clef, key or change of pitch, with
// the key thumbnail) and the Limits page (range, staff and voice).

#include <QDialog>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "dialogs/palettes/Transposition.h"
#include "layout/DeviceContext.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QScrollBar;
class QSpinBox;
class QTabWidget;

// Colours of the thumbnail (0x00BBGGRR).
struct ThumbKeyColours {
    COLORREF window = 0xFFFFFF;
    COLORREF windowText = 0;
    COLORREF buttonFace = 0xF0F0F0;
    COLORREF grey = 0x808080;
};

// Draws the thumbnail into rect: mode is the sheet's type (change pitch only
// fills the rectangle), clef the kind shown, key the signature in fifths.
void PaintThumbKey(IDeviceContext& dc, const DeviceRect& rect, int mode, int clef, int key,
                   const ThumbKeyColours& colours);

class CThumbKey : public QWidget {
public:
    explicit CThumbKey(QWidget* parent = nullptr);
    void SetState(int mode, int clef, int key);
    int Mode() const { return m_mode; }
    int Clef() const { return m_clef; }
    int Key() const { return m_key; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_mode = kTransposeKey;
    int m_clef = 1;
    int m_key = 0;
};

// What the sheet opens with.
struct TransposeSheetInput {
    TransposeSettings settings;
    // The measure the Type page shows: its key and clef.
    int key = 0;
    int clef = 1;
    std::vector<std::string> staffNames;
    int currentStaff = 0;
    bool hasSelection = false;
    int selectionFirst = 1;
    int selectionLast = 1;
    int firstMeasure = 1;
    int lastMeasure = 1;
};

// What OK hands back (settings clamped).
struct TransposeSheetResult {
    TransposeSettings settings;
    int newClef = 1;
    int newKey = 0;
    int range = 0; // 0 entire score, 1 selected area, 2 measures
    int from = 1;
    int through = 1;
    int staff = -1; // -1 all staves
    int voice = -1; // -1 all voices
};

class CTransposeTypePage : public QWidget {
public:
    CTransposeTypePage(const TransposeSheetInput& input, QWidget* parent = nullptr);

    int Type() const;
    void SetType(int type);
    // Clef kind in clef mode, key in key mode.
    int ScrollValue() const;
    void SetScrollValue(int value);
    void ScrollBy(int action);
    void Fill(TransposeSettings& settings) const;
    void UpdateEnables();
    // Called with the type being left, its scroll value and the type chosen.
    std::function<void(int, int, int)> onTypeChanged;

    QRadioButton* typeRadios[3] = {};
    QScrollBar* scroll = nullptr;
    QLabel* majorName = nullptr;
    QLabel* minorName = nullptr;
    CThumbKey* thumb = nullptr;
    QCheckBox* moveNotes = nullptr;
    QRadioButton* closest = nullptr;
    QRadioButton* up = nullptr;
    QRadioButton* down = nullptr;
    QSpinBox* halfSteps = nullptr;
    QCheckBox* enharmonic = nullptr;
    QSpinBox* octaves = nullptr;
    QCheckBox* adjustStems = nullptr;
    QCheckBox* moveRests = nullptr;
    QCheckBox* transposeSymbols = nullptr;
    QCheckBox* askChord = nullptr;
    QComboBox* strategy = nullptr;

private:
    void ShowScrollValue();

    int m_measureKey;
    int m_measureClef;
    int m_type;
    QButtonGroup* m_types = nullptr;
};

class CTransposeRangePage : public QWidget {
public:
    CTransposeRangePage(const TransposeSheetInput& input, QWidget* parent = nullptr);

    int Range() const;
    void UpdateEnables(int type);
    // False (after the range message) when the measure numbers are refused.
    bool Validate();

    QRadioButton* rangeRadios[3] = {};
    QSpinBox* from = nullptr;
    QSpinBox* through = nullptr;
    QComboBox* staff = nullptr;
    QComboBox* voice = nullptr;

private:
    int m_first;
    int m_last;
    bool m_hasSelection;
    int m_type = kTransposeKey;
};

class CTransposeSheet : public QDialog {
public:
    CTransposeSheet(const TransposeSheetInput& input, QWidget* parent = nullptr);

    TransposeSheetResult Result() const;
    CTransposeTypePage* TypePage() const { return m_type; }
    CTransposeRangePage* RangePage() const { return m_range; }
    QTabWidget* Tabs() const { return m_tabs; }

    void accept() override;

private:
    TransposeSheetInput m_input;
    TransposeTypeMemory m_memory;
    QTabWidget* m_tabs = nullptr;
    CTransposeTypePage* m_type = nullptr;
    CTransposeRangePage* m_range = nullptr;
};

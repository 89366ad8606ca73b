/*
 * Dialogs that each edit one value record supplied by the caller. Every class binds its record by
 * reference in the constructor and overrides accept(), the virtual QDialog calls for OK; none
 * overrides reject(), so cancelling takes QDialog's own path. The child widgets are held as plain
 * pointers and no destructor is declared, so their lifetime rests on Qt's parent-child ownership.
 * InstallPropertyDialogs is the entry point that ties the dialogs to the editor.
 */
#pragma once
// The symbol property dialogs on Qt widgets. Each is filled from and read
// back into its value record (dialogs/palettes/PropertyDialogs.h); children
// are named by their control ids.

#include <QDialog>

#include "dialogs/palettes/PropertyDialogs.h"

// Only pointers to widgets are stored below, so forward declarations are enough here; code that
// calls into a widget must include its full header.
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabBar;

// The shared two-slider dialog (template 270).
class CDynaChunkPropDlg final : public QDialog {
public:
    // The record is a non-const reference, so a temporary cannot be passed. With a parent, Qt
    // deletes the dialog along with it; a dialog on the stack must therefore go out of scope
    // before its parent does.
    CDynaChunkPropDlg(CDynaChunkProp& values, QWidget* parent = nullptr);
    void accept() override;

private:
    // Differs only in case from QWidget::show(), which makes the window visible; mixing up the two
    // still compiles.
    void Show();
    // A reference to the caller's record, not a copy: the record must outlive the dialog, and
    // whatever is written through it is seen by the caller at once.
    CDynaChunkProp& m_values;
    QSlider* m_start;
    QSlider* m_end;
    QLineEdit* m_startEdit;
    QLineEdit* m_endEdit;
    QCheckBox* m_none;
    QCheckBox* m_all;
    QCheckBox* m_future;
    QLineEdit* m_name;
};

class CArpeggioPropDlg final : public QDialog {
public:
    CArpeggioPropDlg(CArpeggioPropValues& values, QWidget* parent = nullptr);
    void accept() override;

private:
    CArpeggioPropValues& m_values;
    QSlider* m_slider;
    QCheckBox* m_all;
    QCheckBox* m_future;
};

class CBarlinePropertiesDlg final : public QDialog {
public:
    CBarlinePropertiesDlg(CBarlinePropValues& values, QWidget* parent = nullptr);
    void accept() override;

private:
    CBarlinePropValues& m_values;
    QComboBox* m_playback;
    QComboBox* m_layout;
    QCheckBox* m_hidden;
    QComboBox* m_repeat;
    QCheckBox* m_split;
};

class CKeySignaturePropertiesDlg final : public QDialog {
public:
    CKeySignaturePropertiesDlg(CKeySignaturePropValues& values, QWidget* parent = nullptr);
    void accept() override;

private:
    CKeySignaturePropValues& m_values;
    QComboBox* m_key;
    QCheckBox* m_hide;
};

class CTimeSignaturePropertiesDlg final : public QDialog {
public:
    CTimeSignaturePropertiesDlg(CTimeSignaturePropValues& values, QWidget* parent = nullptr);
    void accept() override;

private:
    CTimeSignaturePropValues& m_values;
    QComboBox* m_time;
    QCheckBox* m_hide;
};

class CTrillPropDlg final : public QDialog {
public:
    CTrillPropDlg(CTrillPropValues& values, QWidget* parent = nullptr);
    void accept() override;

private:
    void Show(int value);
    CTrillPropValues& m_values;
    QSlider* m_slider;
    QLineEdit* m_edit;
    // Valid indexes are 0 to 4. The pointers have no initialiser, so the constructor must set all
    // five before anything reads them.
    QLabel* m_counts[5];
    QCheckBox* m_all;
    QCheckBox* m_future;
};

class CTupletPropertiesDlg final : public QDialog {
public:
    CTupletPropertiesDlg(CTupletPropValues& values, QWidget* parent = nullptr);
    void accept() override;

private:
    CTupletPropValues& m_values;
    QSpinBox* m_actual;
    QSpinBox* m_normal;
    QCheckBox* m_number;
    QCheckBox* m_symbol;
    QComboBox* m_ratioScope;
    QComboBox* m_hiddenScope;
};

// The note properties dialog (template 298).
class CStemPropDlg final : public QDialog {
public:
    CStemPropDlg(CStemProp& values, QWidget* parent = nullptr);
    void accept() override;
    int ShownTab() const { return m_shown; }

private:
    void StoreTab();
    void LoadTab(int index);
    CStemProp& m_values;
    QComboBox* m_duration;
    QComboBox* m_dots;
    QComboBox* m_halfBeam;
    QComboBox* m_head;
    QComboBox* m_up;
    QComboBox* m_down;
    QCheckBox* m_similar;
    QCheckBox* m_selected;
    QTabBar* m_tabs;
    QSlider* m_slider;
    QLineEdit* m_edit;
    QLabel* m_percent;
    QLabel* m_description;
    QCheckBox* m_dontUse;
    QCheckBox* m_all;
    QCheckBox* m_future;
    // -1 is not a tab index, so ShownTab() returns a negative number until a tab has been recorded
    // here.
    int m_shown = -1;
};

// The staff properties dialog (template 314).
class CStaffPropDlg final : public QDialog {
public:
    CStaffPropDlg(CStaffProp& values, QWidget* parent = nullptr);
    void accept() override;

    // The percussion map and custom tablature buttons.
    void OnPercussionMap();
    // Public, unlike Enable(), so it can be run from outside the class without a click on the
    // button.
    void OnCustomTab();

private:
    void Enable();
    CStaffProp& m_values;
    QCheckBox* m_visibility;
    QRadioButton* m_hide;
    QRadioButton* m_show;
    QCheckBox* m_applyType;
    QComboBox* m_type;
    QPushButton* m_percussion;
    QPushButton* m_customTab;
    QCheckBox* m_fingerings;
    QCheckBox* m_spacing;
    QCheckBox* m_setMeasures;
    QSpinBox* m_measures;
    QComboBox* m_scope;
};

// Fills the editor's property dialog entries with these dialogs under the parent.
void InstallPropertyDialogs(QWidget* parent);

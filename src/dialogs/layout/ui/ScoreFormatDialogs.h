/*
 * Declares three Qt dialogs built to one pattern: public members hold plain values with defaults,
 * and private pointers name the widgets that edit them. A caller can preset the values before the
 * dialog runs and read the same members afterwards. Each class overrides accept and reject, so
 * both ways of closing pass through its own code. The first dialog can also hand a command number
 * to a callback that its owner supplies.
 */
#pragma once
// The dialogs of three score-wide commands: "Format Score", "Header" and
// "Add empty pages". They only collect values; the commands change the score.

#include <cstdint>
#include <functional>
#include <string>

#include <QDialog>

#include "platform/LogFont.h"

// Pointers are all the classes below need, so these forward declarations spare including files the
// widget headers.
class CSpinArrows;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CFormatScoreDlg final : public QDialog {
public:
    static constexpr int kPageSetupCommand = 32818;

    explicit CFormatScoreDlg(QWidget* parent = nullptr);

    int m_setMeasures = 0;
    int m_measuresPerSystem = 0;
    int m_applyPunctuation = 0;
    int m_setIndents = 0;
    double m_firstIndent = 0;
    int m_setSpacing = 0;
    double m_spaceOver = 0;
    double m_spaceBelow = 0;
    double m_spaceBetween = 0;
    int m_scaleScore = 0;
    int m_scale = 100;
    int m_optimalScale = 100;
    std::string m_unitName = "mm";

    // Where "Open Page Setup" posts its command (the main window).
    void SetCommandSink(std::function<void(int)> sink) { m_postCommand = std::move(sink); }

    void OnInitDialog();
    int DoModal();
    void UpdateEnabling();
    void OnFindOptimal();
    void OnOpenPageSetup();

protected:
    void accept() override;
    void reject() override;

private:
    bool ReadFields();
    void ShowFields();

    // Empty until SetCommandSink is called. Calling an empty std::function throws
    // std::bad_function_call, so it has to be set or tested first.
    std::function<void(int)> m_postCommand;
    // These pointers have no initialisers, so the constructor must set each one before a method
    // reads it.
    QCheckBox* m_measuresCheck;
    QCheckBox* m_punctuationCheck;
    QCheckBox* m_indentsCheck;
    QCheckBox* m_spacingCheck;
    QCheckBox* m_scaleCheck;
    QLineEdit* m_measures;
    CSpinArrows* m_measuresSpin;
    QLineEdit* m_indent;
    QLineEdit* m_over;
    QLineEdit* m_below;
    QLineEdit* m_between;
    QLineEdit* m_scaleEdit;
    CSpinArrows* m_scaleSpin;
    QPushButton* m_findOptimal;
};

class CFirstPageDlg final : public QDialog {
public:
    explicit CFirstPageDlg(QWidget* parent = nullptr);

    std::string m_title;
    std::string m_composer;
    std::string m_partName;
    int m_titleShown = 0;
    int m_composerShown = 0;
    int m_partNameShown = 1;
    LOGFONT m_titleFont = DefaultLogFont();
    LOGFONT m_composerFont = DefaultLogFont();
    uint32_t m_titleColour = 0;
    uint32_t m_composerColour = 0;

    void OnInitDialog();
    int DoModal();
    void OnTitleFont();
    void OnComposerFont();

protected:
    void accept() override;
    void reject() override;

private:
    QLineEdit* m_titleEdit;
    QLineEdit* m_composerEdit;
    QLineEdit* m_partNameEdit;
    QCheckBox* m_titleCheck;
    QCheckBox* m_composerCheck;
    QCheckBox* m_partNameCheck;
};

class CAddEmptyPagesDlg final : public QDialog {
public:
    explicit CAddEmptyPagesDlg(QWidget* parent = nullptr);

    int m_systems = 3;
    int m_measuresPerSystem = 3;

    void OnInitDialog();
    int DoModal();

protected:
    void accept() override;
    void reject() override;

private:
    QLineEdit* m_systemsEdit;
    QLineEdit* m_measuresEdit;
    CSpinArrows* m_systemsSpin;
    CSpinArrows* m_measuresSpin;
};

#pragma once
// A message box with a check box ("do not show this again"), laid out like
// a system message box: icon, multi-line text, one to three buttons. The box
// stores nothing; callers keep the user's choice in a setting of their own.

#include <cstdint>
#include <string>

#include <QDialog>

#include "platform/MessageService.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;

class CCheckedMessageBox final : public QDialog {
public:
    // Control ids of the template.
    static constexpr int kButton1 = 1, kButton2 = 2, kButton3 = 1024, kIcon = 1088, kText = 1089, kCheck = 1040;

    explicit CCheckedMessageBox(QWidget* parent = nullptr);
    ~CCheckedMessageBox() override;

    // Each fills the box, runs it and answers the button id (IDOK .. IDNO),
    // -1 when the box was not prepared.
    int ShowFromStrings(const std::string& caption, const std::string& text, const std::string& checkText,
                        uint32_t style, int checkState);
    int ShowFromIds(uint32_t captionId, uint32_t textId, uint32_t checkTextId, uint32_t style, int checkState);
    int ShowWithButtonTexts(uint32_t captionId, uint32_t textId, uint32_t checkTextId, const std::string& label1,
                            const std::string& label2, const std::string& label3, int checkState);
    int ShowWithButtonIds(uint32_t captionId, uint32_t textId, uint32_t checkTextId, uint32_t label1Id,
                          uint32_t label2Id, uint32_t label3Id, uint32_t extraStyle, int checkState,
                          int defaultButton);
    int ShowTwoButtons(uint32_t captionId, const std::string& text, uint32_t label1Id, uint32_t label2Id);
    // Runs a message as the message service passes it.
    int ShowMessage(const CheckedMessage& message);

    // Fills and lays the box out without running it (Show* = Prepare + exec).
    void Prepare(const CheckedMessage& message);
    // Bit 4 keeps button 1, bit 2 button 2, bit 1 button 1024 enabled.
    void SetEnableMask(uint8_t mask) { m_enableMask = mask; }
    int GetCheckState() const { return m_checkState; }
    void SetCheckState(int state) { m_checkState = state; }
    QPushButton* Button(int id) const;
    QCheckBox* CheckBox() const { return m_check; }
    QLabel* TextLabel() const { return m_text; }
    int ButtonBaseHeight() const { return m_baseButtonHeight; }

    // The answers of the three buttons and of Esc for a style (0: ignored).
    static int ButtonResult(uint32_t style, int button);
    static int EscapeResult(uint32_t style);

    int exec() override;

protected:
    void reject() override;
    void showEvent(QShowEvent* event) override;

private:
    void Layout();
    void Finish(int result);

    CheckedMessage m_message;
    int m_checkState = 0;
    uint8_t m_enableMask = 7;
    bool m_prepared = false;
    int m_baseButtonHeight = 23;
    QLabel* m_icon;
    QLabel* m_text;
    QCheckBox* m_check;
    QPushButton* m_buttons[3];
};

// The free forms: the parent defaults to the main window, the check state
// starts as *checkState (1 when none is passed) and is written back.
int ShowCheckedMessageBox(uint32_t captionId, uint32_t textId, uint32_t checkTextId, uint32_t style,
                          int* checkState = nullptr);
int ShowCheckedMessageBoxEx(uint32_t captionId, uint32_t textId, uint32_t checkTextId, const std::string& label1,
                            const std::string& label2, const std::string& label3, int* checkState = nullptr);
// What the program's message service runs for a hint with a check box.
int RunCheckedMessageBox(const CheckedMessage& message, int& checkState);

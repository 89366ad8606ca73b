#pragma once
// Helpers shared by the test programs.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/MessageService.h"
#include "platform/TextClipboard.h"

// A message service that records every message and answers from a script
// (IDOK, or the first button of the style, when the script is empty).
class CScriptedMessages final : public IMessageService {
public:
    struct Message {
        uint32_t id;
        std::string text;
        uint32_t style;
        std::string caption;
        std::string checkText; // hints with a check box only
        int checkState = -1;   // the state the box was shown with; -1 a plain message
    };

    CScriptedMessages();
    ~CScriptedMessages() override;

    void Answer(int answer) { m_answers.push_back(answer); }
    // The check-box state the next hint with a check box hands back (else as shown).
    void AnswerCheck(int state) { m_checks.push_back(state); }
    const std::vector<Message>& Messages() const { return m_messages; }
    bool Shown(uint32_t id) const;

    int Show(uint32_t id, const std::string& text, uint32_t style) override;
    int ShowCaptioned(uint32_t id, const std::string& text, const std::string& caption, uint32_t style) override;
    int ShowChecked(const CheckedMessage& message, int& checkState) override;

private:
    std::deque<int> m_checks;
    IMessageService* m_previous;
    std::deque<int> m_answers;
    std::vector<Message> m_messages;
};

// The system clipboard's text as a string; installed for its lifetime.
class CScriptedTextClipboard final : public ITextClipboard {
public:
    CScriptedTextClipboard() : m_previous(SetTextClipboard(this)) {}
    ~CScriptedTextClipboard() override { SetTextClipboard(m_previous); }
    CScriptedTextClipboard(const CScriptedTextClipboard&) = delete;
    CScriptedTextClipboard& operator=(const CScriptedTextClipboard&) = delete;

    bool SetText(const std::string& utf8) override
    {
        text = utf8;
        return true;
    }
    std::string GetText() override { return text; }

    std::string text;

private:
    ITextClipboard* m_previous;
};

// Command-line tools of the machine (libtiff's, poppler's), used when they are installed.
bool HaveTool(const std::string& name);
// Runs a shell command; its standard output, and its exit status in status.
std::string RunCommand(const std::string& command, int* status = nullptr);

// A fresh temporary folder, removed with its content at the end of its scope.
class CTempFolder {
public:
    CTempFolder();
    ~CTempFolder();
    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// Points the application profile at a temporary folder for its scope.
class CTempProfile {
public:
    CTempProfile();
    ~CTempProfile();
    std::string FilePath() const;

private:
    CTempFolder m_folder;
};

std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

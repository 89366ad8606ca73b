/*
 * Stands in for the user, the profile and the shell during tests. The scoped classes install
 * themselves on construction and undo it on destruction. All three message entry points end in
 * ShowCaptioned, which records first and then takes the next scripted answer. HaveTool relies on
 * the exit status that RunCommand decodes.
 */
#include "support/TestSupport.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/Profile.h"

// Keeps the service it replaces, so nested instances must end in reverse order.
CScriptedMessages::CScriptedMessages() : m_previous(SetMessageService(this)) {}

CScriptedMessages::~CScriptedMessages()
{
    SetMessageService(m_previous);
}

bool CScriptedMessages::Shown(uint32_t id) const
{
    for (const auto& message : m_messages)
        if (message.id == id)
            return true;
    return false;
}

int CScriptedMessages::Show(uint32_t id, const std::string& text, uint32_t style)
{
    return ShowCaptioned(id, text, {}, style);
}

int CScriptedMessages::ShowCaptioned(uint32_t id, const std::string& text, const std::string& caption, uint32_t style)
{
    m_messages.push_back({id, text, style, caption, {}, -1});
    if (!m_answers.empty()) {
        const int answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    // The low four bits hold the button set; masking drops icon flags that would defeat the
    // comparison.
    const uint32_t buttons = style & 0xF;
    return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDYES : IDOK;
}

int CScriptedMessages::ShowChecked(const CheckedMessage& message, int& checkState)
{
    // Show appends the record, so back() is this message; the incoming check state is stored
    // before a scripted one replaces it.
    const int answer = Show(message.textId, message.text, message.style);
    m_messages.back().checkText = message.checkText;
    m_messages.back().checkState = checkState;
    if (!m_checks.empty()) {
        checkState = m_checks.front();
        m_checks.pop_front();
    }
    return answer;
}

CTempFolder::CTempFolder()
{
    std::random_device device;
    const auto base = std::filesystem::temp_directory_path();
    do {
        m_path = base / ("melvora-test-" + std::to_string(device()));
    } while (std::filesystem::exists(m_path));
    std::filesystem::create_directories(m_path);
}

CTempFolder::~CTempFolder()
{
    // With an error code, remove_all reports failure without throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

CTempProfile::CTempProfile()
{
    CProfile::SetFolder(m_folder.Path().string());
}

CTempProfile::~CTempProfile()
{
    // Runs before m_folder is destroyed, so the profile lets go of the folder before it is
    // deleted.
    CProfile::SetFolder({});
}

std::string CTempProfile::FilePath() const
{
    return CProfile::App().FilePath();
}

std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    // A file that cannot be opened yields an empty vector.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool HaveTool(const std::string& name)
{
    int status = 0;
    RunCommand("command -v " + name + " >/dev/null 2>&1", &status);
    return status == 0;
}

std::string RunCommand(const std::string& command, int* status)
{
    std::string output;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        if (status)
            *status = -1;
        return output;
    }
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    const int result = ::pclose(pipe);
    // pclose returns a wait status: exit 3 gives 3, death by a signal gives -1.
    if (status)
        *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

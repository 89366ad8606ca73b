/*
 * Turns the line-separated plug-in setting into an editable list and back, derives the dialog's
 * button states from it, and applies it to a running synthesiser. Edits touch only the list in
 * memory and raise the changed flag; ApplyPluginList writes the setting and restarts. It takes the
 * list as const, so the changed flag stays up until SetChanged or Load lowers it.
 */
#include "playback/synth/VstSetupList.h"

#include <utility>

#include "playback/PlaybackSettings.h"
#include "playback/synth/VstHost.h"
#include "settings/PropertiesOwner.h"

void CVstSetupList::Load(const std::string& setting)
{
    m_entries.clear();
    size_t start = 0;
    // Text after the last line feed is dropped: "a\nb" yields only "a". SetDefaults therefore ends
    // its text with one.
    for (size_t end = setting.find('\n'); end != std::string::npos; end = setting.find('\n', start)) {
        m_entries.push_back(setting.substr(start, end - start));
        start = end + 1;
    }
    m_selected = -1;
    m_changed = false;
}

std::string CVstSetupList::SettingText() const
{
    std::string text;
    for (const std::string& entry : m_entries)
        if (!entry.empty())
            text += entry + '\n';
    return text;
}

void CVstSetupList::Select(int index)
{
    m_selected = index >= 0 && index < static_cast<int>(m_entries.size()) ? index : -1;
}

void CVstSetupList::Add(const std::string& path)
{
    m_entries.push_back(path);
    m_changed = true;
}

void CVstSetupList::Change(const std::string& path)
{
    if (m_selected < 0)
        return;
    m_entries[static_cast<size_t>(m_selected)] = path;
    m_changed = true;
}

void CVstSetupList::Swap(int a, int b)
{
    // Checks no range: MoveUp and MoveDown guarantee both indices. The selection follows the moved
    // entry.
    std::swap(m_entries[static_cast<size_t>(a)], m_entries[static_cast<size_t>(b)]);
    m_selected = b;
    m_changed = true;
}

void CVstSetupList::MoveUp()
{
    // The instrument stays first.
    if (m_selected >= 2)
        Swap(m_selected, m_selected - 1);
}

void CVstSetupList::MoveDown()
{
    // Index 0 is refused because moving it down would displace the instrument. With three entries
    // only index 1 can move down.
    if (m_selected >= 1 && m_selected + 1 < static_cast<int>(m_entries.size()))
        Swap(m_selected, m_selected + 1);
}

void CVstSetupList::Remove()
{
    if (m_selected < 0)
        return;
    m_entries.erase(m_entries.begin() + m_selected);
    m_selected = -1;
    m_changed = true;
}

void CVstSetupList::SetDefaults(const std::string& defaults)
{
    std::string text = defaults;
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    Load(text);
    // Must follow Load, which clears the flag.
    m_changed = true;
}

CVstSetupList::Buttons CVstSetupList::GetButtons(const CNativeSoundsPlayer* running) const
{
    Buttons b;
    const int count = static_cast<int>(m_entries.size());
    const bool selected = m_selected >= 0;
    b.change = b.remove = selected;
    b.apply = m_changed && running;
    // Windows are looked up by index in the running chain, which an edited list may no longer
    // match until it is applied.
    b.editor = b.parameters = running && !m_changed && selected;
    b.moveUp = m_selected >= 2;
    b.moveDown = m_selected >= 1 && m_selected + 1 < count;
    b.editorVisible = running && selected && running->IsEditorVisible(m_selected);
    b.parametersVisible = running && selected && running->AreParametersVisible(m_selected);
    return b;
}

bool IsUsablePluginPath(const std::string& path)
{
    return !ResolvePluginPath(path).empty();
}

std::string PluginFoldersText()
{
    std::string text;
    for (const std::string& folder : VstPluginFolders())
        text += (text.empty() ? "" : ", ") + folder;
    return text;
}

bool ApplyPluginList(const CVstSetupList& list, CNativeSoundsPlayer* running, std::string& failedPath)
{
    failedPath.clear();
    const std::string text = list.SettingText();
    // Saved before the restart, because Restart reads its plug-ins from the settings; the new list
    // stays saved even if starting fails.
    if (IPropertiesOwner* settings = GetPlaybackSettings())
        settings->SetSettingString(CNativeSoundsPlayer::kSettingPlugins, text);
    if (!running)
        return true;
    // Without plug-ins the synthesiser only stops: nothing is left to start.
    if (text.empty()) {
        running->Restart();
        return true;
    }
    if (running->Restart())
        return true;
    failedPath = running->FailedPath();
    return false;
}

#pragma once
// The plug-in list that the VST playback setup edits (setting 1824): one path
// per line in chain order, the first the instrument, with the selection, the
// changed flag and the state of the dialog's buttons.

#include <string>
#include <vector>

class CNativeSoundsPlayer;

class CVstSetupList {
public:
    // Each piece of the setting that a line feed ends, empty ones included.
    void Load(const std::string& setting);
    // The non-empty entries, each followed by a line feed.
    std::string SettingText() const;

    const std::vector<std::string>& Entries() const { return m_entries; }
    int Selected() const { return m_selected; }
    void Select(int index);
    bool IsChanged() const { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }

    // The edits; each sets the changed flag.
    void Add(const std::string& path);
    void Change(const std::string& path);
    void MoveUp();
    void MoveDown();
    void Remove();
    void SetDefaults(const std::string& defaults);

    struct Buttons {
        bool change = false, remove = false, apply = false, moveUp = false, moveDown = false;
        bool editor = false, parameters = false;
        bool editorVisible = false, parametersVisible = false; // "Hide ..." texts
    };
    // `running` is the synthesiser, null when none runs.
    Buttons GetButtons(const CNativeSoundsPlayer* running) const;

private:
    void Swap(int a, int b);

    std::vector<std::string> m_entries;
    int m_selected = -1;
    bool m_changed = false;
};

// A plug-in path the user chose may be used: a regular file in a plug-in folder.
bool IsUsablePluginPath(const std::string& path);
// The plug-in folders as the messages name them.
std::string PluginFoldersText();

// Saves the list into setting 1824 and restarts the running synthesiser (null:
// none) with it. True when it runs again, or when nothing had to start; else
// `failedPath` names the plug-in that did not start (empty: the output did not).
bool ApplyPluginList(const CVstSetupList& list, CNativeSoundsPlayer* running, std::string& failedPath);

#pragma once
// The main frame's commands of the software synthesiser's plug-ins, and the
// idle pass that keeps open plug-in editors idled.

#include <memory>

class QObject;
class QTimer;
class QWidget;

// 22443: runs "VST Playback Setup" with setting 1825 put in before and stored
// after OK; true after OK.
bool RunVstPlaybackSetup(QWidget* parent);

// 32809: hides the first plug-in's editor when it is visible, else shows it.
void ToggleVstEditor();
// 32809's menu state: enabled while the synthesiser runs, ticked while that editor shows.
struct VstEditorCommandState {
    bool enabled = false;
    bool checked = false;
};
VstEditorCommandState GetVstEditorCommandState();

// One idle pass: the running synthesiser's open editors are idled; true while there are any.
bool IdleVstEditors();

// Runs the idle pass whenever the event loop has nothing left to do, and again
// shortly after while it answers true.
class CVstIdlePass {
public:
    static constexpr int kRepeatMs = 20;
    CVstIdlePass();
    ~CVstIdlePass();
    bool IsRepeating() const;

private:
    void OnIdle();
    std::unique_ptr<QTimer> m_repeat;
    bool m_busy = false;
};

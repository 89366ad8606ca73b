#pragma once
// The MIDI windows of the open score documents: MDI frames holding MIDI
// views, opened by kind (0 piano roll, 1 event list, 2 overview, 3 karaoke),
// with their commands, their titles and the services the views ask of the
// program (status pane, title suffix, closing).

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "midiviews/MidiView.h"

class CMainFrame;
class CMelvora4App;
class CMelvora4Doc;
class CMidiPart;
class CMidiTrack;
class QMdiSubWindow;
class QWidget;

// Whether a path names a Standard MIDI File (".mid", ".midi", ".rmi").
bool IsMidiPath(const std::string& path);

class CMidiWindows final : public IMidiViewShell {
public:
    enum Kind { kPianoRoll = 0, kEventList = 1, kOverview = 2, kKaraoke = 3 };

    CMidiWindows(CMelvora4App* app, CMainFrame* frame);
    ~CMidiWindows() override;

    // Opens a window of the kind on the document and gives its view the part
    // and track; null when the kind has no view in this build.
    QWidget* OpenMidiView(CMelvora4Doc* document, int kind, CMidiPart* part, CMidiTrack* track);
    // The document of an MDI window when it is a MIDI window, else null.
    CMelvora4Doc* DocumentOf(const QMdiSubWindow* sub) const;
    int CountFrames(const CMelvora4Doc* document) const;
    void CloseFramesOf(const CMelvora4Doc* document);
    // The view of the active MIDI window, or null.
    QWidget* ActiveMidiView() const;

    // The MIDI view commands while a MIDI window is active (true when handled),
    // and the document commands that open MIDI windows (33131-33134, 22411).
    bool OnCommand(int id, CMelvora4Doc* document);
    std::optional<MidiCommandState> UpdateCommand(int id, const CMelvora4Doc* document) const;

    // IMidiViewShell
    void SetStatusPaneText(int pane, const std::string& text) override;
    void SetViewTitleSuffix(QWidget* view, const std::string& suffix) override;
    void ActivateViewToolbars(int kind) override;
    bool IsJukeboxPlaying() const override;
    bool GetSettingBool(uint32_t id) const override;
    void SetSettingBool(uint32_t id, bool value) override;
    void CloseViewFrame(QWidget* view) override;
    int ShowUndoRedoList(int command, CDocument* document) override;

    // Tests choose in place of the new-view dialog: (kind, chosen list entry) or nothing.
    void SetNewViewChooser(std::function<bool(CMelvora4Doc*, int& kind, void*& chosen)> chooser)
    {
        m_chooser = std::move(chooser);
    }

    // "Create Automatic Drum Track Pattern" (22466): enabled while drum instruments are used.
    static bool UsesDrums(const CMelvora4Doc& document);
    void RunDrumPatternCommand(CMelvora4Doc& document);

private:
    struct Window {
        CMelvora4Doc* document;
        QMdiSubWindow* sub;
        QWidget* view;
        std::string suffix;
    };
    std::vector<Window>::iterator Find(const QWidget* viewOrSub);
    void Forget(QMdiSubWindow* sub);
    void UpdateTitle(const Window& window) const;
    void RunNewViewCommand(CMelvora4Doc* document, int presetKind);

    CMelvora4App* m_app;
    CMainFrame* m_frame;
    std::vector<Window> m_windows;
    std::function<bool(CMelvora4Doc*, int& kind, void*& chosen)> m_chooser;
    bool m_closing = false;
};

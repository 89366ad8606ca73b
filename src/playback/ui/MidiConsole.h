#pragma once
// The playback console: a frameless tool window on the MIDI data of one
// document with the transport, the play position, a general volume per
// output port, the general transposition and the tempo, and below them the
// track pane with one row per instrument of every track. At most one exists.

#include <functional>
#include <map>
#include <memory>

#include <QWidget>

#include "playback/MidiConsoleLink.h"
#include "playback/ui/ConsoleControls.h"
#include "playback/ui/WindowSizing.h"

class CMidi;
class CMidiConsoleViewProxy;
class CMidiPortManager;
class CTrPlDlg;
class QLabel;
class QPushButton;

// What the console asks of the documents (the shell installs them; play/pause
// falls back to the playback engine's own command).
struct MidiConsoleHost {
    std::function<void(CMidi*)> playPause;
    std::function<void(CMidi*)> defaultTempo;
    // The MIDI-to-score conversion offered when the console on a MIDI file closes.
    std::function<void(CMidi*)> midiToScore;
    // The views of the document are updated with code 0.
    std::function<void(CMidi*)> updateAllViews;
    // The Record button: arms the document, starts or finishes its recording.
    std::function<void(CMidi*)> record;
    // "Set Instrument ...": the port manager's instrument settings dialog.
    std::function<void()> instrumentSettings;
    // The window the console belongs to and stays above (none: on its own).
    std::function<QWidget*()> ownerWindow;
};
void SetMidiConsoleHost(MidiConsoleHost host);
const MidiConsoleHost& GetMidiConsoleHost();
// Play/pause of the console's data: the host's, else the engine's command.
void ConsolePlayPause(CMidi* midi);

// Fills a combo with the output ports of the mask: with `withAll` and more than one
// port first "All devices" (data -1); labels by kind: 0 "%d", 1 letter, 2 device name.
void FillPortCombo(CMidiPortManager* ports, uint32_t mask, CMCComboBox* combo, int labelKind, bool withAll);
// Empties a combo and fills it with the semitones 24 down to -24 (data the value).
void FillTranspositionCombo(CMCComboBox* combo);

class CMidiConsole final : public QWidget, public IMidiConsoleSink, public IConsoleFollowFlag {
public:
    // Control ids of the console (those of its dialog).
    enum {
        kPlay = 20985, kStop = 20984, kRewind = 20983, kRecord = 20986, kDefaultTempo = 2109, kTempoBar = 20889,
        kTempoText = 1125, kVolumeBar = 20888, kVolumeText = 1118, kPortCombo = 21131, kLeft = 20992, kRight = 20993,
        kTranspositionCombo = 21129, kPositionBar = 21103, kPositionText = 1128, kClose = 20991, kDefault = 20994,
        kLock = 21033, kSetInstrument = 21032, kInstrumentLabel = 21031, kPartNameButton = 32819,
        kPartNameStatic = 1131, kTrackHeader = 1129, kHeaderRule = 1133
    };

    explicit CMidiConsole(CMidi* midi);
    ~CMidiConsole() override;
    static CMidiConsole* GetOpen();

    // Command 32872 of a document: closes the console showing its MIDI data, re-targets
    // one on other data, or opens one; then shows it.
    static void OnPlaybackConsole(CMidi* midi);
    // The console on this MIDI data: the open one re-targeted, or a new one; shown.
    static CMidiConsole* ShowFor(CMidi* midi);
    static bool IsShowing(const CMidi* midi);

    void SetMidi(CMidi* midi);
    // IMidiConsoleSink
    CMidi* GetShownMidi() const override { return m_midi; }
    void OnMidiChange(int code) override;
    void UpdatePosition() override;
    // The document-wide channel lock is cleared and the Lock button unchecked.
    void ClearLock();
    // IConsoleFollowFlag
    void SetFollowActiveFrame(bool follow) override { m_followActiveFrame = follow; }
    bool FollowsActiveFrame() const { return m_followActiveFrame; }
    void SetCloseRunsConversion(bool runs) { m_closeRunsConversion = runs; }
    // Closes without offering the conversion to a score.
    void CloseWithoutConversion();

    void OnCloseButton();
    void Refresh();
    void UpdateTransportButtons();
    void UpdateVolume();
    void SetVolume(double percent);
    void UpdateTempo();
    void SetTempo(double beatsPerMinute);
    void OnDefault();
    void OnLock();

    // Scroll requests of the bars (code, position).
    void OnPositionScroll(int code, int position);
    void OnVolumeScroll(int code, int position);
    void OnTempoScroll(int code, int position);
    void OnTranspositionChange();
    void OnPortChange() { UpdateVolume(); }

    // Controls by id (tests and the track pane's headers).
    QWidget* Control(int id) const;
    CMCButton* TransportButton(int id) const;
    CMCScrollBar* Bar(int id) const;
    CMCComboBox* Combo(int id) const;
    CTrPlDlg* Pane() const { return m_pane; }
    QString ControlText(int id) const;
    double GetVolume() const { return m_volume; }
    double GetTempo() const { return m_tempo; }
    int GetTransposition() const { return m_transposition; }
    bool IsLockChecked() const;
    // The client height of the upper panels: the least height.
    int GetMinimumClientHeight() const { return m_minimumHeight; }
    // The geometry a drag of `edge` gets for `proposed`: always the console's
    // width, and at least its least height.
    QRect OnSizing(const QRect& proposed, SizingEdge edge) const;

    static constexpr int kClientWidth = 640;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildControls();
    void LayoutPanels();
    // The edge a press at `point` drags, none for moving.
    SizingEdge SizingEdgeAt(QPoint point) const;
    void CreateTrackPane();
    void ShowTempo();
    void ShowBarBeat(int32_t time);
    void PlaceInWorkArea();
    void OnClose();
    void SavePosition() const;
    void Detach();
    QLabel* AddLabel(int id, const QString& text, const QRect& rect);
    void ApplyColours();

    std::map<int, QWidget*> m_controls;
    std::map<int, QRect> m_panels;
    CMCScrollBar* m_volumeBar = nullptr;
    CMCScrollBar* m_tempoBar = nullptr;
    CMCScrollBar* m_positionBar = nullptr;
    CMCComboBox* m_transpositionCombo = nullptr;
    CMCComboBox* m_portCombo = nullptr;
    QPushButton* m_lock = nullptr;
    bool m_left = true;
    bool m_right = true;
    CTrPlDlg* m_pane = nullptr;
    bool m_closeRunsConversion = true;
    bool m_followActiveFrame = true;
    CMidi* m_midi = nullptr;
    bool m_dragging = false;
    int m_transposition = 0;
    double m_volume = 100;
    double m_tempo = 120;
    bool m_playing = false;
    bool m_paused = false;
    bool m_recording = false;
    QColor m_faceColour;
    QColor m_textColour;
    QColor m_backgroundColour;
    int m_minimumHeight = 0;
    int m_gap = 4;
    bool m_initialised = false;
    bool m_closed = false;
    std::unique_ptr<CMidiConsoleViewProxy> m_proxy;
    // Dragging the body moves the window; the top and bottom edges size it.
    QPoint m_dragStart;
    bool m_moving = false;
    SizingEdge m_sizing = kSizingNone;
};

// Adds n to each of red, green and blue, clamped to 0-255.
QColor AdjustColor(const QColor& colour, int n);

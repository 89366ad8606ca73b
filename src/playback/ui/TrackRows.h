#pragma once
// The console's track pane: one row of controls for every instrument that
// every track of the MIDI document uses (track number, voice box, name,
// channel, port, lock, program, mute, solo, volume, pan, transposition),
// in bands by track; and the hidden view through which the console hears
// every update of the document it shows.

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include <QScrollArea>

#include "midiviews/MidiView.h"
#include "platform/Document.h"

class CChanBox;
class CMCCheckBox;
class CMCComboBox;
class CMCScrollBar;
class CMidi;
class CMidiInstrument;
class CMidiTrack;
class CTrPlDlg;
class QLabel;
class QLineEdit;

// A column of the pane: kind, id offset, x offset from the row's left and width (pixels).
struct TrPlColumn {
    int kind;
    int idOffset;
    int x;
    int width;
};

class CTrPlRow {
public:
    enum Column {
        kTrack = 0, kVoice, kNameStatic, kNameEdit, kPartName, kChannel, kPort, kLockBox, kInstrument, kMute, kSolo,
        kVolume, kVolumeText, kPan, kPanText, kTransposition, kColumns
    };

    CTrPlRow();
    ~CTrPlRow();
    CTrPlRow(const CTrPlRow&) = delete;
    CTrPlRow& operator=(const CTrPlRow&) = delete;

    void Create(const QRect& rect, int firstId, CTrPlDlg* pane, CMidiTrack* track, CMidiInstrument* instrument,
                const std::array<TrPlColumn, kColumns>& columns);
    // Refreshes the columns first to last (above 15 ignored).
    void Update(int first, int last);
    // A control of the row told (column, notification or scroll code, position).
    void OnControl(int column, int code, int position);

    CMidiTrack* GetTrack() const { return m_track; }
    CMidiInstrument* GetInstrument() const { return m_instrument; }
    QRect GetRect() const { return m_rect; }
    int GetFirstId() const { return m_firstId; }
    QWidget* GetControl(int column) const { return m_controls[static_cast<std::size_t>(column)]; }
    CMCComboBox* GetCombo(int column) const;
    CMCCheckBox* GetCheckBox(int column) const;
    CMCScrollBar* GetBar(int column) const;
    QString GetText(int column) const;

    // Every row of the process, most recently created first.
    static const std::vector<CTrPlRow*>& AllRows();
    // Leaves that list (its pane is going).
    void Unlink();

    // The band brush of the row's skinned controls.
    void SetBandColor(const QColor& colour);

private:
    CMidi* GetMidi() const;
    bool HasScore() const;
    bool IsPlaying() const;
    void FillInstruments();
    void FillPartNames();
    void SelectPartName();
    void OnPartNameNotify(int code);
    void ApplyPartName(const QString& name);
    void OnNameEdited();
    void OnVoiceBoxClick();
    void OnChannelOrPort(bool port);
    void OnMute();
    void OnSolo();
    void OnLevel(int column, int code, int position);
    void SetProgram(int program);
    void UpdateViews() const;

    CMidiTrack* m_track = nullptr;
    CMidiInstrument* m_instrument = nullptr;
    QRect m_rect;
    CTrPlDlg* m_pane = nullptr;
    int m_firstId = 0;
    std::array<QWidget*, kColumns> m_controls{};
    QColor m_band;
};

// Refreshes columns first to last of every row whose instrument shares the instrument's
// channel and port (every row without one).
void UpdateConsoleRows(const CMidiInstrument* instrument, int first, int last);
// The same for the rows of one track.
void UpdateConsoleTrackRows(const CMidiTrack* track, const CMidiInstrument* instrument, int first, int last);
// The value of a level bar (0-127) after a scroll request.
int ScrollValue127(int value, int code, int position);

class CTrPlDlg final : public QScrollArea {
public:
    static constexpr int kFirstId = 21200;
    static constexpr int kIdsPerRow = 16;

    CTrPlDlg(CMidi* midi, QWidget* parent);
    ~CTrPlDlg() override;

    CMidi* GetMidi() const { return m_midi; }
    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    CTrPlRow* GetRow(int index) const { return m_rows.at(static_cast<std::size_t>(index)).get(); }
    int GetRowHeight() const { return m_rowHeight; }
    // The height that shows every row.
    int GetContentHeight() const;
    int GetEndId() const { return kFirstId + kIdsPerRow * GetRowCount(); }
    static const std::array<TrPlColumn, CTrPlRow::kColumns>& Columns();
    // The band colour of a row (by its track group), as painted.
    QColor GetBandColor(int row) const;
    void SetRecording(bool recording);
    // The console replaces the pane, maybe from inside one of its rows' handlers: the rows
    // leave the process-wide list now, the window goes once the event loop is back.
    void Retire();
    bool IsRecording() const { return m_recording; }
    void SetValueTextColor(const QColor& colour) { m_valueText = colour; }
    QColor GetValueTextColor() const { return m_valueText; }
    QWidget* Content() const { return widget(); }
    // Routes a control id of the pane to its row (false outside the pane's ids).
    bool RouteControl(int id, int code, int position);

    // Keys of the pane's controls: Esc closes the console, Space plays or pauses
    // (except in a name), Enter does nothing. True when taken.
    bool HandleKey(QWidget* focus, int key);
    void WatchKeys(QWidget* control);

    // The console follows horizontal scrolling (distance in pixels).
    std::function<void(int)> onHorizontalScroll;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildRows();

    CMidi* m_midi;
    std::vector<std::unique_ptr<CTrPlRow>> m_rows;
    std::vector<QColor> m_rowBands;
    QColor m_bands[2];
    QColor m_valueText;
    int m_rowHeight = 25;
    bool m_recording = false;
    int m_lastX = 0;
    bool m_moving = false;
    QPoint m_dragStart;
};

// The console's hidden view of the document it shows: every update reaches the console.
class CMidiConsoleViewProxy final : public CDocView, public CMidiView {
public:
    CMidiConsoleViewProxy() = default;
    ~CMidiConsoleViewProxy() override;
    // Leaves the previous document's views and joins the MIDI document's document's.
    void Attach(CMidi* midi);
    CDocument* GetDocument() const override { return m_document; }
    void OnUpdate(CDocView* sender, int hint, void* hintObject) override;
    CMidi* GetMidi() const override { return m_midi; }
    void UpdateView(CDocView* sender, int code, void* hint) override { OnUpdate(sender, code, hint); }
    void OnDocumentGone() override { Attach(nullptr); }

protected:
    CScoreDocModel* GetDocModel() const override;

private:
    CMidi* m_midi = nullptr;
    CDocument* m_document = nullptr;
};

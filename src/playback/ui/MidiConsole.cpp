/*
 * Implements the floating playback window for one CMidi: transport buttons, position, volume and
 * tempo bars, port and transposition lists, and a pane of track rows. User actions go to m_midi,
 * its playback sequence, the port manager or the hooks in g_host; OnMidiChange and UpdatePosition
 * carry engine state back into the controls. One console at a time is registered, and ShowFor
 * points it at another CMidi rather than opening a second. BuildControls must run before Refresh,
 * which uses the controls without null checks. Refresh re-reads the state and also rebuilds the
 * track pane and places the window. OnClose ends the window's life through Detach and deleteLater.
 */
#include "playback/ui/MidiConsole.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "platform/StringTable.h"
#include "playback/DocumentTransport.h"
#include "playback/MidiPortManager.h"
#include "playback/PlaybackSequence.h"
#include "playback/PlaybackSettings.h"
#include "playback/ui/TrackRows.h"
#include "settings/PropertiesOwner.h"
#include "settings/PropertySet.h"

namespace {

// The two settings form a pair: the position is read or written only if both exist in the setting
// set.
constexpr uint32_t kSettingConsoleLeft = 1280;
constexpr uint32_t kSettingConsoleTop = 1281;

// Time updates left alone after a position drag.
int g_skipUpdates = 0;
// Shared by every console. Each hook is tested before it is called, so a host may leave some of
// them empty.
MidiConsoleHost g_host;

bool HasConsoleSettings(const IPropertiesOwner* settings)
{
    return settings && settings->GetSettingSet() && settings->GetSettingSet()->Find(kSettingConsoleLeft) &&
           settings->GetSettingSet()->Find(kSettingConsoleTop);
}

QPoint SavedPosition()
{
    const IPropertiesOwner* settings = GetPlaybackSettings();
    if (!HasConsoleSettings(settings))
        return {100, 100};
    return {settings->GetSettingInt(kSettingConsoleLeft), settings->GetSettingInt(kSettingConsoleTop)};
}

// Available geometry leaves out areas such as a task bar; the fixed rectangle serves when there is
// no primary screen.
QRect WorkArea()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->availableGeometry();
    return {0, 0, 1024, 768};
}

// Limits a window rectangle to the work area, keeping the least width and height.
QRect LimitToWorkArea(QRect rect, const QSize& least)
{
    // Edges are clipped first and the least size is restored afterwards. With an area of x 0 to
    // 1919 and a least width of 700, a window from 1500 to 2199 is clipped to 1500..1919 (420
    // wide), then its left edge moves to 1919 + 1 - 700 = 1220.
    const QRect area = WorkArea();
    rect.setLeft(std::max(rect.left(), area.left()));
    rect.setTop(std::max(rect.top(), area.top()));
    rect.setRight(std::min(rect.right(), area.right()));
    rect.setBottom(std::min(rect.bottom(), area.bottom()));
    if (rect.width() < least.width()) {
        rect.setLeft(std::max(area.left(), rect.right() + 1 - least.width()));
        // Still too narrow means that the left edge has reached the area's left. The right edge is
        // then pushed out, so the least size wins over the area. This also brings back a window
        // lying wholly to the left of the area.
        if (rect.width() < least.width())
            rect.setRight(rect.left() + least.width() - 1);
    }
    if (rect.height() < least.height()) {
        rect.setTop(std::max(area.top(), rect.bottom() + 1 - least.height()));
        if (rect.height() < least.height())
            rect.setBottom(rect.top() + least.height() - 1);
    }
    return rect;
}

// The value of the volume or tempo bar after a request: lines of 1, pages of 10.
std::optional<int> BarStep(int current, int code, int position, int minimum, int maximum)
{
    // An empty result means that the request sets no new value; callers then leave the bar and the
    // engine alone.
    return CMCScrollBar::ScrollTarget(code, current, position, minimum, maximum, 1, 10);
}

// Decides whether UpdateVolume may show one side of a port by itself. For other ports it switches
// both m_left and m_right on.
bool IsSynthesiserWithSides(const CMidiOutDevice& device)
{
    return device.caps.technology >= 2 && (device.caps.support & 4) != 0;
}

// Decides whether SetVolume calls SendVolumes. Ports that fail the test still have the new volume
// stored.
bool IsSynthesiserWithVolume(const CMidiOutDevice& device)
{
    return device.caps.technology >= 2 && (device.caps.support & 3) != 0;
}

} // namespace

void SetMidiConsoleHost(MidiConsoleHost host)
{
    // The buttons look at g_host when clicked, so a host set after a console was built takes
    // effect without rebuilding it.
    g_host = std::move(host);
}

const MidiConsoleHost& GetMidiConsoleHost()
{
    return g_host;
}

void ConsolePlayPause(CMidi* midi)
{
    if (!midi)
        return;
    // The hook replaces the standard command; the two are not run together.
    if (g_host.playPause)
        g_host.playPause(midi);
    else
        OnPlayPauseCommand(midi);
}

QColor AdjustColor(const QColor& colour, int n)
{
    // Each channel is limited separately, so 240 + 75 gives 255 and not 315. The result is opaque,
    // because the alpha of the input is not passed on.
    return QColor(std::clamp(colour.red() + n, 0, 255), std::clamp(colour.green() + n, 0, 255),
                  std::clamp(colour.blue() + n, 0, 255));
}

void FillPortCombo(CMidiPortManager* ports, uint32_t mask, CMCComboBox* combo, int labelKind, bool withAll)
{
    if (!combo)
        return;
    // Cleared before the test of ports, so a missing port manager leaves an empty list rather than
    // stale entries.
    combo->ResetContent();
    if (!ports)
        return;
    // The item data is what UpdateVolume and SetVolume later read as the port number; they treat
    // -1 as all selected outputs.
    for (const PortComboItem& item : ListPortComboItems(ports->GetOutputs(), mask, labelKind, withAll))
        combo->SetItemData(combo->AddString(QString::fromStdString(item.label)), item.data);
    if (combo->GetCount() > 0)
        combo->SelectItem(0);
}

void FillTranspositionCombo(CMCComboBox* combo)
{
    combo->ResetContent();
    // Refresh relies on this descending order to turn a value into an index by 24 - value: +24 is
    // entry 0, 0 is entry 24 and -24 is entry 48.
    for (int value = 24; value >= -24; --value)
        combo->SetItemData(combo->AddString(QString::number(value)), value);
}

// ------------------------------------------------------------------ life

CMidiConsole::CMidiConsole(CMidi* midi)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), m_proxy(std::make_unique<CMidiConsoleViewProxy>())
{
    // OnClose schedules the deletion itself, so Qt must not delete the window on close as well.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("PLAYBACK CONSOLE"));
    // A console that is still open gives up its registration and its proxy before this one is
    // registered.
    if (CMidiConsole* open = GetOpen(); open && open != this)
        open->Detach();
    InstallMidiConsole(this);
    BuildControls();
    // m_initialised is still false, so SetMidi attaches the CMidi but skips its own Refresh; the
    // explicit call below then fills the controls once.
    SetMidi(midi);
    Refresh();
    // From here on SetMidi refreshes by itself and moveEvent may save the position. Moves made
    // while the window was being set up are not saved.
    m_initialised = true;
    UpdateConsoleRows(nullptr, CTrPlRow::kVolume, CTrPlRow::kVolumeText);
}

CMidiConsole::~CMidiConsole()
{
    Detach();
}

// Runs twice in a normal closing, first from OnClose and then from the destructor, so it has to
// stay harmless when repeated.
void CMidiConsole::Detach()
{
    RemoveMidiConsole(this);
    if (m_proxy)
        m_proxy->Attach(nullptr);
}

CMidiConsole* CMidiConsole::GetOpen()
{
    // Gives null both when no console is registered and when the registered one is of another
    // type.
    return dynamic_cast<CMidiConsole*>(GetOpenMidiConsole());
}

bool CMidiConsole::IsShowing(const CMidi* midi)
{
    const CMidiConsole* open = GetOpen();
    return open && midi && open->m_midi == midi;
}

// Works as a toggle: asking for the CMidi already shown closes the console, while another one
// opens it or switches it over. The Escape key closes through this path too.
void CMidiConsole::OnPlaybackConsole(CMidi* midi)
{
    if (!midi)
        return;
    CMidiConsole* console = GetOpen();
    if (console && console->m_midi == midi) {
        console->OnCloseButton();
        return;
    }
    ShowFor(midi);
}

CMidiConsole* CMidiConsole::ShowFor(CMidi* midi)
{
    // A console already showing this midi is reused without a refresh and just raised; one showing
    // another midi is switched by SetMidi.
    CMidiConsole* console = GetOpen();
    if (console && console->m_midi != midi)
        console->SetMidi(midi);
    else if (!console)
        console = new CMidiConsole(midi);
    if (QWidget* owner = g_host.ownerWindow ? g_host.ownerWindow() : nullptr; owner && console->parentWidget() != owner) {
        const QPoint at = console->pos();
        // The window flags are passed again because a plain setParent would clear them and turn
        // the console into a child widget. Reparenting also hides the window and may move it,
        // hence the saved position and the show below.
        console->setParent(owner, console->windowFlags());
        console->move(at);
    }
    console->show();
    console->raise();
    return console;
}

void CMidiConsole::SetMidi(CMidi* midi)
{
    m_midi = midi;
    // Accepts null: the proxy is then attached to nothing, and Refresh shows neutral values
    // without a track pane.
    if (midi)
        midi->RefreshChannelAllocation();
    m_proxy->Attach(midi);
    if (m_initialised)
        Refresh();
}

// ------------------------------------------------------------------ building

QLabel* CMidiConsole::AddLabel(int id, const QString& text, const QRect& rect)
{
    auto* label = new QLabel(text, this);
    label->setGeometry(rect);
    // The map only refers to the label; the window owns it as its parent. The id is the key by
    // which Control finds it later.
    m_controls[id] = label;
    return label;
}

// Creates the controls once, in fixed client coordinates taken from the panel rectangles. Values
// that depend on the CMidi are left to Refresh.
void CMidiConsole::BuildControls()
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    setFont(font);
    m_faceColour = QApplication::palette().color(QPalette::Button);
    m_textColour = AdjustColor(QApplication::palette().color(QPalette::ButtonText), 75);
    m_backgroundColour = AdjustColor(m_faceColour, -60);
    m_gap = 4;

    // The panels of the upper part (client coordinates).
    m_panels[1116] = QRect(m_gap, m_gap, 330, 64);
    // Only the sizes that are not zero matter in this and the next panels. LayoutPanels gives them
    // their places and stretches the open dimensions to their neighbours.
    m_panels[1120] = QRect(0, 0, 124, 30);
    m_panels[1123] = QRect(0, 0, 0, 30);
    m_panels[1126] = QRect(0, 0, 150, 0);
    m_panels[1140] = QRect(0, 0, 0, 0);
    m_panels[1139] = QRect(0, 0, 0, 22);
    // Must run before the rectangles are copied below, since the copies do not follow later
    // changes.
    LayoutPanels();
    const QRect p1116 = m_panels[1116], p1120 = m_panels[1120], p1123 = m_panels[1123], p1126 = m_panels[1126],
                p1140 = m_panels[1140], p1139 = m_panels[1139];

    // Transport buttons, side by side without gaps: Rewind, Play, Stop, Record.
    struct Face { int id; int n0, p0, h0, n1, p1, h1, n2, p2, disabled; };
    // The n and p columns go to SetFaces in pairs and the h columns to SetHoverFaces. The order of
    // the rows is the order on screen, from left to right.
    const Face faces[] = {{kRewind, 661, 660, 663, 0, 0, 0, 0, 0, 0},
                          {kPlay, 653, 652, 655, 655, 652, 0, 652, 652, 0},
                          {kStop, 666, 666, 0, 665, 664, 667, 0, 0, 0},
                          {kRecord, 657, 656, 659, 656, 656, 0, 0, 0, 658}};
    int x = 0;
    std::vector<CMCButton*> buttons;
    for (const Face& face : faces) {
        auto* button = new CMCButton(this, face.id);
        button->SetFaces(face.n0, face.p0, face.n1, face.p1, face.n2, face.p2);
        button->SetHoverFaces(face.h0, face.h1);
        if (face.disabled)
            button->SetDisabledFaces(face.disabled);
        button->resize(button->GetFaceSize());
        m_controls[face.id] = button;
        buttons.push_back(button);
        // The first pass only adds up the widths, since each button takes its size from its face.
        // The second pass can then centre the whole row.
        x += button->width();
    }
    const QRect transport(p1116.left() + 6, p1116.top() + 6, 150, 24);
    // The area starts at x 10 and is 150 wide, so its centre is 84; buttons with a total width of
    // 96 would start at 84 - 48 = 36.
    x = transport.center().x() - x / 2;
    for (CMCButton* button : buttons) {
        button->move(x, transport.top());
        x += button->width();
    }
    // The handlers read m_midi when clicked, so nothing has to be connected again after SetMidi.
    TransportButton(kPlay)->onClicked = [this] { ConsolePlayPause(m_midi); };
    TransportButton(kStop)->onClicked = [this] { OnPlayStopCommand(m_midi); };
    TransportButton(kRewind)->onClicked = [this] { OnPlayRewindCommand(m_midi); };
    TransportButton(kRecord)->onClicked = [this] {
        if (m_midi && g_host.record)
            g_host.record(m_midi);
    };

    AddLabel(1127, QStringLiteral("Measure/Beat:"), QRect(p1116.left() + 176, p1116.top() + 10, 80, 14));
    AddLabel(kPositionText, QStringLiteral("0 : 0"), QRect(p1116.left() + 258, p1116.top() + 10, 64, 14));
    const auto makeBar = [this](int id, const QRect& rect) {
        auto* bar = new CMCScrollBar(this, false, id);
        bar->setGeometry(rect);
        bar->SetSkin(761, 763, 3, 0, rect.width() - 3, rect.height(), 762, 764);
        bar->SetBackgroundColor(m_faceColour);
        m_controls[id] = bar;
        return bar;
    };
    // Gets no range here; Refresh sets it from the play range of the CMidi.
    m_positionBar = makeBar(kPositionBar, QRect(p1116.left() + 8, p1116.top() + 40, p1116.width() - 16, 16));
    m_positionBar->onScroll = [this](int code, int position) { OnPositionScroll(code, position); };

    // Volume and port.
    AddLabel(1117, QStringLiteral("General Volume:"), QRect(p1126.left() + 6, p1126.top() + 6, 96, 14));
    AddLabel(kVolumeText, QStringLiteral("100%"), QRect(p1126.left() + 104, p1126.top() + 6, 40, 14));
    m_volumeBar = makeBar(kVolumeBar, QRect(p1126.left() + 6, p1126.top() + 26, p1126.width() - 12, 16));
    // The same limits are passed to BarStep in OnVolumeScroll, so change both together.
    m_volumeBar->SetRange(0, 100);
    m_volumeBar->onScroll = [this](int code, int position) { OnVolumeScroll(code, position); };
    AddLabel(1119, QStringLiteral("of MIDI port:"), QRect(p1126.left() + 6, p1126.top() + 52, 80, 14));
    m_portCombo = new CMCComboBox(CMCComboBox::kDropDownList, this, kPortCombo);
    m_portCombo->Reposition(QRect(p1126.left() + 88, p1126.top() + 51, 54, 14));
    m_portCombo->SetTextBackground(m_faceColour);
    m_portCombo->onNotify = [this](int code) { if (code == CMCComboBox::kSelChange) OnPortChange(); };
    m_controls[kPortCombo] = m_portCombo;

    // Tempo.
    AddLabel(1124, QStringLiteral("Tempo:"), QRect(p1140.left() + 6, p1140.top() + 6, 44, 14));
    auto* defaultTempo = new QPushButton(QStringLiteral("Default Tempo"), this);
    defaultTempo->setGeometry(p1140.left() + 6, p1140.top() + 24, 96, 20);
    QObject::connect(defaultTempo, &QPushButton::clicked, this, [this] {
        if (m_midi && g_host.defaultTempo)
            g_host.defaultTempo(m_midi);
    });
    m_controls[kDefaultTempo] = defaultTempo;
    AddLabel(kTempoText, QStringLiteral("00"), QRect(p1140.right() - 40, p1140.top() + 27, 34, 14));
    m_tempoBar = makeBar(kTempoBar, QRect(p1140.left() + 6, p1140.top() + 48, p1140.width() - 12, 16));
    // Beats per minute. OnTempoScroll passes the same 20 and 300 to BarStep, so change both
    // together.
    m_tempoBar->SetRange(20, 300);
    m_tempoBar->onScroll = [this](int code, int position) { OnTempoScroll(code, position); };

    // Close, Default; the general transposition.
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setGeometry(p1120.left() + 4, p1120.top() + 4, 56, 22);
    QObject::connect(close, &QPushButton::clicked, this, [this] { OnCloseButton(); });
    m_controls[kClose] = close;
    auto* byDefault = new QPushButton(QStringLiteral("Default"), this);
    byDefault->setGeometry(p1120.left() + 64, p1120.top() + 4, 56, 22);
    QObject::connect(byDefault, &QPushButton::clicked, this, [this] { OnDefault(); });
    m_controls[kDefault] = byDefault;
    AddLabel(1121, QStringLiteral("General transposition by:"), QRect(p1123.left() + 6, p1123.top() + 8, 130, 14));
    m_transpositionCombo = new CMCComboBox(CMCComboBox::kDropDownList, this, kTranspositionCombo);
    m_transpositionCombo->Reposition(QRect(p1123.left() + 136, p1123.top() + 8, 30, 14));
    m_transpositionCombo->SetTextBackground(m_faceColour);
    m_transpositionCombo->onNotify = [this](int code) { if (code == CMCComboBox::kSelChange) OnTranspositionChange(); };
    m_controls[kTranspositionCombo] = m_transpositionCombo;
    AddLabel(1122, QStringLiteral("halftones"), QRect(p1123.left() + 170, p1123.top() + 8, 60, 14));

    // The column headers above the track pane.
    const int paneLeft = m_gap + 1;
    // The headings take their x positions from the pane's own column table, which keeps them in
    // line with the rows below.
    const auto& columns = CTrPlDlg::Columns();
    const int headerTop = p1139.top() + 4;
    const auto header = [&](int id, int column, const QString& text) {
        QLabel* label = AddLabel(id, text, QRect(paneLeft + columns[static_cast<std::size_t>(column)].x, headerTop,
                                                 std::max(30, columns[static_cast<std::size_t>(column)].width + 8), 14));
        return label;
    };
    header(kTrackHeader, CTrPlRow::kTrack, QStringLiteral("Track"));
    header(1130, CTrPlRow::kVoice, QStringLiteral("Voice"));
    header(kPartNameStatic, CTrPlRow::kNameEdit, QStringLiteral("Part Name"));
    // Occupies the heading row together with the label of the same text; Refresh shows the button
    // for a score and the label otherwise.
    auto* partName = new QPushButton(QStringLiteral("Part Name"), this);
    partName->setGeometry(paneLeft + columns[CTrPlRow::kPartName].x, headerTop - 2, columns[CTrPlRow::kPartName].width, 18);
    m_controls[kPartNameButton] = partName; // a command nothing handles
    header(1132, CTrPlRow::kChannel, QStringLiteral("Chan"));
    header(1141, CTrPlRow::kPort, QStringLiteral("Port"));
    m_lock = new QPushButton(QStringLiteral("Lock"), this);
    // A checkable button changes its state before clicked is emitted, so OnLock reads the new
    // state.
    m_lock->setCheckable(true);
    m_lock->setGeometry(paneLeft + columns[CTrPlRow::kLockBox].x - 8, headerTop - 2, 30, 18);
    QObject::connect(m_lock, &QPushButton::clicked, this, [this] { OnLock(); });
    m_controls[kLock] = m_lock;
    auto* setInstrument = new QPushButton(QStringLiteral("Set Instrument ..."), this);
    setInstrument->setGeometry(paneLeft + columns[CTrPlRow::kInstrument].x, headerTop - 2, columns[CTrPlRow::kInstrument].width, 18);
    QObject::connect(setInstrument, &QPushButton::clicked, this, [this] {
        if (const auto& settings = GetMidiConsoleHost().instrumentSettings)
            settings();
        // Rebuilds the track pane, so the rows are created afresh after the instrument settings
        // were open.
        Refresh();
    });
    m_controls[kSetInstrument] = setInstrument;
    // Mute and Solo stand over their narrow columns on two lines.
    header(1134, CTrPlRow::kMute, QStringLiteral("Mute"))->setGeometry(paneLeft + columns[CTrPlRow::kMute].x - 6,
                                                                    headerTop - 4, 30, 12);
    header(1135, CTrPlRow::kSolo, QStringLiteral("Solo"))->setGeometry(paneLeft + columns[CTrPlRow::kSolo].x - 2,
                                                                    headerTop + 7, 30, 12);
    header(1136, CTrPlRow::kVolume, QStringLiteral("Volume"));
    header(1137, CTrPlRow::kPan, QStringLiteral("Pan"));
    header(1138, CTrPlRow::kTransposition, QStringLiteral("Transp."));
    // The bottom edge of this heading decides where CreateTrackPane puts the pane, so its height
    // is part of the layout.
    m_controls[kTrackHeader]->resize(m_controls[kTrackHeader]->width(), 16);
    // Has to come last, because it walks through the labels already stored in m_controls.
    ApplyColours();
}

void CMidiConsole::ApplyColours()
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, m_backgroundColour);
    palette.setColor(QPalette::WindowText, m_textColour);
    setPalette(palette);
    for (auto& [id, control] : m_controls)
        if (auto* label = dynamic_cast<QLabel*>(control)) {
            // Each label needs a palette of its own; otherwise it would inherit the window's text
            // colour set above.
            QPalette own = label->palette();
            own.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::ButtonText));
            label->setPalette(own);
        }
}

// Derives every panel from its neighbours. QRect's right and bottom are the last pixels inside,
// hence the + 1 before a gap. With a gap of 4, p1116 covers x 4 to 333 and y 4 to 67, so p1120
// starts at y 72 and ends at 101.
void CMidiConsole::LayoutPanels()
{
    const int g = m_gap;
    QRect& p1116 = m_panels[1116];
    QRect& p1120 = m_panels[1120];
    QRect& p1123 = m_panels[1123];
    QRect& p1126 = m_panels[1126];
    QRect& p1140 = m_panels[1140];
    QRect& p1139 = m_panels[1139];
    p1116.moveTo(g, g);
    p1120.moveTo(p1116.left(), p1116.bottom() + 1 + g);
    p1123 = QRect(QPoint(p1120.right() + 1 + g, p1120.top()), QPoint(p1116.right(), p1120.bottom()));
    // Keeps its own width: it runs from 338 to 333 + 4 + 150 = 487, which is 150 pixels. The width
    // is read before the assignment replaces the rectangle.
    p1126 = QRect(QPoint(p1116.right() + 1 + g, p1116.top()), QPoint(p1116.right() + g + p1126.width(), p1120.bottom()));
    p1140 = QRect(QPoint(p1126.right() + 1 + g, p1116.top()), QPoint(kClientWidth - 1 - g, p1120.bottom()));
    p1139 = QRect(QPoint(g, p1120.bottom() + 1 + g), QPoint(kClientWidth - 1 - g, p1120.bottom() + g + p1139.height()));
    // The header rule at the header panel's top: the least height.
    m_minimumHeight = p1139.top();
    setFixedWidth(kClientWidth);
    setMinimumHeight(m_minimumHeight);
}

// ------------------------------------------------------------------ controls

QWidget* CMidiConsole::Control(int id) const
{
    // Unknown ids give null. The typed getters below pass that on, and they also give null when
    // the control is of another type.
    const auto found = m_controls.find(id);
    return found == m_controls.end() ? nullptr : found->second;
}

CMCButton* CMidiConsole::TransportButton(int id) const
{
    return dynamic_cast<CMCButton*>(Control(id));
}

CMCScrollBar* CMidiConsole::Bar(int id) const
{
    return dynamic_cast<CMCScrollBar*>(Control(id));
}

CMCComboBox* CMidiConsole::Combo(int id) const
{
    return dynamic_cast<CMCComboBox*>(Control(id));
}

QString CMidiConsole::ControlText(int id) const
{
    if (auto* label = dynamic_cast<QLabel*>(Control(id)))
        return label->text();
    if (auto* button = dynamic_cast<QPushButton*>(Control(id)))
        return button->text();
    if (CMCComboBox* combo = Combo(id))
        return combo->GetText();
    // Reached for an unknown id and for a control that is none of these three kinds.
    return {};
}

bool CMidiConsole::IsLockChecked() const
{
    return m_lock && m_lock->isChecked();
}

// ------------------------------------------------------------------ refresh

void CMidiConsole::Refresh()
{
    // Transport.
    m_playing = m_midi && m_midi->IsPlaying();
    // UpdateTransportButtons works from these cached flags and does not ask m_midi, so they must
    // be set before it is called.
    m_paused = m_midi && m_midi->IsPaused();
    m_recording = m_midi && m_midi->IsRecording();
    UpdateTransportButtons();

    // General transposition.
    FillTranspositionCombo(m_transpositionCombo);
    m_transposition = m_midi ? m_midi->GetTransposition() : 0;
    // Inverts the order of FillTranspositionCombo: +5 is entry 19 and -24 is entry 48. A value
    // outside the list selects entry 24, which is 0.
    const int index = m_transposition >= -24 && m_transposition <= 24 ? 24 - m_transposition : 24;
    m_transpositionCombo->SelectItem(index);

    // Position.
    int32_t start = 0, end = 0, position = 0;
    if (m_midi) {
        start = m_midi->GetPlayRangeStart();
        end = m_midi->GetPlayRangeEnd();
        CMidiPlaybackSequence* sequence = m_midi->GetPlaybackSequence(false);
        // Never shown before the start of the play range; without a sequence the start itself is
        // shown.
        position = sequence ? std::max(sequence->GetScoreTime(), start) : start;
    }
    // An end before the start would turn the range round; it collapses to the single value start
    // instead.
    m_positionBar->SetRange(start, std::max(start, end));
    m_positionBar->SetPos(position, true);
    ShowBarBeat(position);

    // Tempo and volume.
    UpdateTempo();
    // Both sides are switched on before UpdateVolume reads them, so a refresh drops any choice of
    // a single side.
    m_left = m_right = true;
    if (m_midi) {
        // Must precede UpdateVolume, which takes its port from the entry selected here.
        FillPortCombo(CMidiPortManager::Get(), CMidiPortManager::Get()->GetOutputMask(), m_portCombo, 1, true);
        UpdateVolume();
    }

    // A score hides the tempo bar; "Default Tempo" and the display change places.
    const bool score = m_midi && m_midi->GetScore();
    QWidget* tempoText = Control(kTempoText);
    QWidget* defaultTempo = Control(kDefaultTempo);
    // Holds the places from before the first exchange. Reading the geometry on each refresh would
    // take exchanged places for the original ones. Sharing them between consoles works because
    // BuildControls lays each one out alike.
    static QRect textHome, buttonHome;
    if (textHome.isNull()) {
        textHome = tempoText->geometry();
        buttonHome = defaultTempo->geometry();
    }
    m_tempoBar->setVisible(!score);
    defaultTempo->setVisible(score);
    if (score) {
        tempoText->setGeometry(buttonHome.left(), textHome.top(), textHome.width(), textHome.height());
        // Aligns the right edge of the button with the former right edge of the text; both
        // controls keep their own height on the panel.
        defaultTempo->setGeometry(textHome.right() - buttonHome.width() + 1, buttonHome.top(), buttonHome.width(),
                                  buttonHome.height());
    } else {
        tempoText->setGeometry(textHome);
        defaultTempo->setGeometry(buttonHome);
    }

    // Also replaces the track pane, so every Refresh creates the rows anew.
    PlaceInWorkArea();
    m_lock->setVisible(score);
    // The test of score comes first and also protects the access to m_midi, since score is false
    // without one.
    m_lock->setChecked(score && m_midi->UsesNativeSounds());
    Control(kPartNameStatic)->setVisible(!score);
    Control(kPartNameButton)->setVisible(score);
    update();
}

// Limits the window twice. CreateTrackPane puts it back at the saved position with room for all
// rows, which may reach beyond the screen, so the second pass cuts it down and resizeEvent then
// fits the pane to the height left.
void CMidiConsole::PlaceInWorkArea()
{
    const QPoint saved = SavedPosition();
    QRect rect(saved, size());
    rect = LimitToWorkArea(rect, QSize(kClientWidth, m_minimumHeight));
    move(rect.topLeft());
    CreateTrackPane();
    rect = LimitToWorkArea(geometry(), QSize(kClientWidth, m_minimumHeight));
    setGeometry(rect);
}

void CMidiConsole::CreateTrackPane()
{
    if (m_pane)
        m_pane->Retire();
    // Cleared at once, because resizeEvent and UpdateTransportButtons use the pane whenever this
    // pointer is set. Without a CMidi it stays null.
    m_pane = nullptr;
    if (!m_midi)
        return;
    // The heading starts at y 110 and is 16 high, so its bottom is 125 and the pane starts at 131,
    // below the header panel that ends at 127.
    const int top = Control(kTrackHeader)->geometry().bottom() + 1 + 5;
    m_pane = new CTrPlDlg(m_midi, this);
    m_pane->SetValueTextColor(m_textColour);
    // Moves the headings along with the rows when the pane scrolls sideways. A control counts as a
    // heading if its centre lies in panel 1139.
    m_pane->onHorizontalScroll = [this](int dx) {
        for (auto& [id, control] : m_controls)
            if (m_panels[1139].contains(control->geometry().center()))
                control->move(control->x() + dx, control->y());
        update();
    };
    const int height = m_pane->GetContentHeight();
    m_pane->setGeometry(m_gap, top, kClientWidth - 2 * m_gap, height);
    m_pane->show();
    if (QWidget* play = Control(kPlay))
        play->setFocus();
    // Window height that shows every row: a content height of 200 gives 131 + 200 + 4 = 335.
    const int total = top + height + m_gap;
    const QPoint saved = SavedPosition();
    setGeometry(QRect(saved, QSize(kClientWidth, std::max(total, m_minimumHeight))));
}

void CMidiConsole::UpdateTransportButtons()
{
    const bool recording = m_recording;
    TransportButton(kStop)->SetMode(m_playing || m_paused ? 1 : 0);
    // Playing takes precedence over paused, so mode 1 needs a pause without playback.
    TransportButton(kPlay)->SetMode(m_playing ? 2 : m_paused ? 1 : 0);
    TransportButton(kRecord)->SetMode(recording ? 1 : 0);
    if (m_pane)
        m_pane->SetRecording(m_playing && recording);
}

// Maps change codes to the smallest update that covers them. The numbers given to
// UpdateConsoleRows are a first and a last column, both included.
void CMidiConsole::OnMidiChange(int code)
{
    switch (code) {
    case 0:
        if (m_midi)
            m_lock->setChecked(m_midi->UsesNativeSounds());
        UpdateConsoleRows(nullptr, 0, 15);
        break;
    case 5:
    case 6:
    case 8:
    case 9:
    // The widest answer: the port list, the track pane and the window geometry are all set again.
    case 19: Refresh(); break;
    case 13:
        // The flags are read again before the buttons are updated, since those show only the
        // cached copies.
        m_playing = m_midi && m_midi->IsPlaying();
        m_paused = m_midi && m_midi->IsPaused();
        m_recording = m_midi && m_midi->IsRecording();
        UpdateTransportButtons();
        UpdatePosition();
        UpdateTempo();
        UpdateConsoleRows(nullptr, 11, 15);
        UpdateConsoleRows(nullptr, 5, 8);
        break;
    case 14: UpdateTempo(); break;
    case 15: UpdateConsoleRows(nullptr, 11, 12); break;
    case 16: UpdateConsoleRows(nullptr, 13, 14); break;
    case 17: UpdateConsoleRows(nullptr, 15, 15); break;
    case 18: UpdateConsoleRows(nullptr, 5, 8); break;
    default: break;
    }
}

void CMidiConsole::ClearLock()
{
    if (m_midi)
        m_midi->SetNativeSoundsFlag(false);
    // setChecked does not emit clicked, so this does not run OnLock.
    m_lock->setChecked(false);
}

// ------------------------------------------------------------------ position

void CMidiConsole::ShowBarBeat(int32_t time)
{
    int32_t bar = 0, beat = 0, tick = 0;
    if (m_midi)
        m_midi->GetBarBeatTick(time, bar, beat, tick);
    // Bars and beats are counted from zero inside and shown from one; without a CMidi the text is
    // 1:1.
    static_cast<QLabel*>(Control(kPositionText))->setText(QString::asprintf("%d:%d", bar + 1, beat + 1));
}

// Called as time passes. During a drag it leaves the bar and the text to the user.
void CMidiConsole::UpdatePosition()
{
    if (m_closed)
        return;
    if (m_dragging) {
        // Renewed by each update that arrives during the drag, so the count is full when the drag
        // ends.
        g_skipUpdates = 2;
        return;
    }
    // After a drag the next two updates take the count from 2 to 1 and from 1 to 0 without showing
    // anything; the third moves the bar again.
    if (g_skipUpdates > 0) {
        --g_skipUpdates;
        return;
    }
    CMidiPlaybackSequence* sequence = m_midi ? m_midi->PeekPlaybackSequence() : nullptr;
    if (!sequence)
        return;
    const int32_t position = std::max(sequence->GetScoreTime(), 0);
    m_positionBar->SetPos(position, true);
    ShowBarBeat(position);
}

void CMidiConsole::OnPositionScroll(int code, int position)
{
    if (!m_midi)
        return;
    // While the thumb is held only the text follows it. The seek waits for the request that ends
    // the drag.
    if (code == CMCScrollBar::kThumbTrack) {
        m_dragging = true;
        ShowBarBeat(position);
        return;
    }
    const int q = m_midi->GetTicksPerQuarter();
    // A line is one quarter note and a page eight: at 480 ticks per quarter the steps are 480 and
    // 3840.
    const std::optional<int> target = CMCScrollBar::ScrollTarget(code, m_positionBar->GetPos(), position,
                                                                 m_positionBar->GetMinimum(),
                                                                 m_positionBar->GetMaximum(), q, 8 * q);
    if (!target)
        return;
    const int next = *target;
    m_positionBar->SetPos(next, true);
    ShowBarBeat(next);
    if (CMidiPlaybackSequence* sequence = m_midi->GetPlaybackSequence(false))
        sequence->SeekTo(next);
    // Cleared after the seek, so an update arriving during SeekTo still counts as part of the
    // drag.
    if (code == CMCScrollBar::kThumbPosition)
        m_dragging = false;
}

// ------------------------------------------------------------------ volume

void CMidiConsole::UpdateVolume()
{
    CMidiPortManager* ports = CMidiPortManager::Get();
    if (!m_midi || !ports)
        return;
    const int selection = m_portCombo->GetCurSel();
    // -2 marks an empty selection and is kept apart from -1, which stands for all selected
    // outputs.
    const int port = selection >= 0 ? m_portCombo->GetItemData(selection) : -2;
    if (port < -1)
        return;
    uint32_t value = 0;
    if (port == -1) {
        for (const CMidiOutDevice& device : ports->GetOutputs()) {
            if (!device.IsSelected(ports->GetOutputMask()))
                continue;
            // The loop variable is const, so the record to be written is looked up by its port.
            CMidiOutDevice* record = ports->FindOutputByPort(device.GetPort());
            record->leftVolume = static_cast<int>(m_midi->GetLeftPortVolume(device.GetPort()));
            record->rightVolume = static_cast<int>(m_midi->GetRightPortVolume(device.GetPort()));
            // Several ports share one bar, which shows the loudest side among them.
            value = std::max({value, static_cast<uint32_t>(record->leftVolume), static_cast<uint32_t>(record->rightVolume)});
        }
        m_left = m_right = true;
    } else if (CMidiOutDevice* record = ports->FindOutputByPort(port)) {
        const uint32_t left = m_midi->GetLeftPortVolume(port);
        const uint32_t right = m_midi->GetRightPortVolume(port);
        // With one side chosen only that side is read and stored; with both, the bar shows the
        // louder one.
        if (IsSynthesiserWithSides(*record) && !(m_left && m_right)) {
            value = m_left ? left : right;
            (m_left ? record->leftVolume : record->rightVolume) = static_cast<int>(value);
        } else {
            record->leftVolume = static_cast<int>(left);
            record->rightVolume = static_cast<int>(right);
            value = std::max(left, right);
        }
        if (IsSynthesiserWithSides(*record)) {
            if (!m_left && !m_right)
                m_left = m_right = true;
        } else {
            m_left = m_right = true;
        }
    } else {
        m_left = m_right = true;
    }
    // Scales 0 to 65535 onto 0 to 100. 32767 gives 49.999, which the bar and the text round to 50.
    m_volume = value * 100.0 / 0xFFFF;
    m_volumeBar->SetPos(static_cast<int>(std::lround(m_volume)), true);
    static_cast<QLabel*>(Control(kVolumeText))->setText(QString::asprintf("%d%%", static_cast<int>(std::lround(m_volume))));
}

// Stores the volume in m_midi and in the device records, sends it where the device supports that,
// and then lets UpdateVolume read it back into the controls.
void CMidiConsole::SetVolume(double percent)
{
    CMidiPortManager* ports = CMidiPortManager::Get();
    if (!m_midi || !ports)
        return;
    // The fraction is cut off: 50 percent gives 32767.5 and is stored as 32767. The rounding in
    // UpdateVolume turns this back into 50.
    const uint32_t d = static_cast<uint32_t>(percent * 0xFFFF / 100);
    const int selection = m_portCombo->GetCurSel();
    const int port = selection >= 0 ? m_portCombo->GetItemData(selection) : -2;
    if (port == -1) {
        for (const CMidiOutDevice& device : ports->GetOutputs()) {
            if (!device.IsSelected(ports->GetOutputMask()))
                continue;
            CMidiOutDevice* record = ports->FindOutputByPort(device.GetPort());
            record->leftVolume = record->rightVolume = static_cast<int>(d);
            // Stored in m_midi as well as in the record, because UpdateVolume takes its values
            // from m_midi and overwrites the record with them.
            m_midi->SetLeftPortVolume(device.GetPort(), d);
            m_midi->SetRightPortVolume(device.GetPort(), d);
            if (IsSynthesiserWithVolume(*record))
                record->SendVolumes();
        }
    } else if (port >= 0) {
        CMidiOutDevice* record = ports->FindOutputByPort(port);
        // Sides that are switched off keep their old volume; with both on, the two are set to the
        // same value.
        if (m_left) {
            m_midi->SetLeftPortVolume(port, d);
            if (record)
                record->leftVolume = static_cast<int>(d);
        }
        if (m_right) {
            m_midi->SetRightPortVolume(port, d);
            if (record)
                record->rightVolume = static_cast<int>(d);
        }
        if (record && IsSynthesiserWithVolume(*record))
            record->SendVolumes();
        SendPortVolumePercent(port, static_cast<uint32_t>(std::lround(percent)));
    }
    UpdateVolume();
}

void CMidiConsole::OnVolumeScroll(int code, int position)
{
    if (const auto next = BarStep(m_volumeBar->GetPos(), code, position, 0, 100))
        SetVolume(*next);
}

// ------------------------------------------------------------------ transposition and tempo

void CMidiConsole::OnTranspositionChange()
{
    const int selection = m_transpositionCombo->GetCurSel();
    if (selection < 0 || !m_midi)
        return;
    const int value = m_transpositionCombo->GetItemData(selection);
    m_midi->SetTransposition(value);
    // Read back so that the command carries the value m_midi really holds, even if it differs from
    // the one chosen.
    m_transposition = m_midi->GetTransposition();
    SendTranspositionCommand(m_transposition);
}

// Takes the tempo from the sequence if it has one, then from the document's initial tempo, and
// falls back to 120.
void CMidiConsole::UpdateTempo()
{
    double bpm = 120;
    if (m_midi) {
        auto* sequence = dynamic_cast<CPlaybackSequence*>(m_midi->PeekPlaybackSequence());
        // An idle sequence takes the document's tempo only when it starts:
        // until then it shows what it will play.
        if (sequence && !sequence->IsPlaying() && !sequence->IsTempoSetByUser())
            sequence->ResetTempo();
        if (sequence && sequence->GetTempo() > 0)
            bpm = 60000000.0 / sequence->GetTempo();
        else if (const CMidiTempo* tempo = m_midi->GetInitialTempo())
            bpm = tempo->GetBeatsPerMinute();
    }
    m_tempo = bpm;
    ShowTempo();
}

void CMidiConsole::ShowTempo()
{
    const int rounded = static_cast<int>(std::lround(m_tempo));
    static_cast<QLabel*>(Control(kTempoText))->setText(QString::asprintf("%3d", rounded));
    m_tempoBar->SetPos(rounded, true);
}

void CMidiConsole::SetTempo(double beatsPerMinute)
{
    m_tempo = beatsPerMinute;
    const long rounded = std::lround(beatsPerMinute);
    // A tempo that rounds to zero would divide by zero, so it does not reach the sequence.
    if (m_midi && rounded > 0)
        if (CMidiPlaybackSequence* sequence = m_midi->GetPlaybackSequence(false))
            sequence->SetTempo(static_cast<uint32_t>(60000000 / rounded));
    ShowTempo();
}

void CMidiConsole::OnTempoScroll(int code, int position)
{
    if (const auto next = BarStep(m_tempoBar->GetPos(), code, position, 20, 300))
        SetTempo(*next);
}

// ------------------------------------------------------------------ buttons

void CMidiConsole::OnDefault()
{
    SavePosition();
    if (!m_midi)
        return;
    CMidiPlaybackSequence* sequence = m_midi->GetPlaybackSequence(false);
    // Must be read before StopEngine, which would otherwise hide whether playback has to be
    // resumed at the end.
    const bool played = m_midi->IsPlaying();
    // Channels are assigned and settings reloaded while the engine is stopped; it starts again
    // only after both are done.
    m_midi->StopEngine();
    if (CMidiPortManager* ports = CMidiPortManager::Get())
        ports->AutoAssignChannels(*m_midi);
    if (sequence)
        sequence->ReloadSettings();
    UpdateTempo();
    if (played)
        m_midi->Play();
    // The button and all row columns are read again, since the assignment of channels may have
    // changed what they show.
    m_lock->setChecked(m_midi->UsesNativeSounds());
    UpdateConsoleRows(nullptr, 0, 15);
}

void CMidiConsole::OnLock()
{
    if (!m_midi)
        return;
    m_midi->SetNativeSoundsMode(m_lock->isChecked());
    UpdateConsoleRows(nullptr, CTrPlRow::kLockBox, CTrPlRow::kLockBox);
}

// ------------------------------------------------------------------ closing

void CMidiConsole::OnCloseButton()
{
    OnClose();
}

void CMidiConsole::CloseWithoutConversion()
{
    // The flag must be set first, because OnClose reads it during the call below.
    SetCloseRunsConversion(false);
    OnCloseButton();
}

void CMidiConsole::closeEvent(QCloseEvent* event)
{
    // Keeps Qt from completing the close itself; OnClose hides the window and schedules its
    // deletion.
    event->ignore();
    OnClose();
}

void CMidiConsole::OnClose()
{
    // The Close button, Escape and a close event all lead here, and the work must be done once.
    if (m_closed)
        return;
    m_closed = true;
    // Taken before the console is dismantled. It stays null if conversion is switched off or the
    // CMidi has no document.
    CMidi* remembered = m_closeRunsConversion && m_midi && m_midi->GetDocument() ? m_midi : nullptr;
    SavePosition();
    hide();
    // Comes before the conversion hook, so code run from there no longer finds this console
    // through GetOpen.
    Detach();
    // Its rows stop hearing changes now; the window goes with the event loop.
    if (m_pane)
        m_pane->Retire();
    m_pane = nullptr;
    // Not deleted directly, because the call may come from a handler of this window or of one of
    // its buttons, which still has to return.
    deleteLater();
    // Runs last, with the window already hidden and detached. A CMidi that has a score by now is
    // not converted again.
    if (remembered && !remembered->GetScore() && g_host.midiToScore)
        g_host.midiToScore(remembered);
}

void CMidiConsole::SavePosition() const
{
    IPropertiesOwner* settings = GetPlaybackSettings();
    // Missing settings are not created; the position is then simply not remembered.
    if (!HasConsoleSettings(settings))
        return;
    settings->SetSettingInt(kSettingConsoleLeft, x());
    settings->SetSettingInt(kSettingConsoleTop, y());
}

// ------------------------------------------------------------------ window

void CMidiConsole::keyPressEvent(QKeyEvent* event)
{
    // Escape is consumed even without a CMidi; other keys go on to the base class.
    if (event->key() == Qt::Key_Escape) {
        if (m_midi)
            OnPlaybackConsole(m_midi);
        return;
    }
    QWidget::keyPressEvent(event);
}

void CMidiConsole::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Kept in screen coordinates, since positions relative to the window would shift as the window
    // itself moves.
    m_dragStart = event->globalPosition().toPoint();
    m_sizing = SizingEdgeAt(event->position().toPoint());
    // A press starts either sizing or moving, not both.
    m_moving = m_sizing == kSizingNone;
}

SizingEdge CMidiConsole::SizingEdgeAt(QPoint point) const
{
    // The corners size as their edge; the sides and the body move the window.
    constexpr int kGrip = 5;
    // In a window 300 pixels high, y 0 to 4 is the top grip and 295 to 299 the bottom one.
    if (point.y() < kGrip)
        return kSizingTop;
    if (point.y() >= height() - kGrip)
        return kSizingBottom;
    return kSizingNone;
}

QRect CMidiConsole::OnSizing(const QRect& proposed, SizingEdge edge) const
{
    // The least and greatest widths are equal, so dragging changes the height alone.
    return FitAtDraggedEdge(proposed, edge, QSize(kClientWidth, m_minimumHeight), QSize(kClientWidth, QWIDGETSIZE_MAX));
}

void CMidiConsole::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint now = event->globalPosition().toPoint();
    if (m_moving) {
        move(pos() + now - m_dragStart);
        // Each event applies only the distance since the last one, so the starting point has to
        // follow the pointer.
        m_dragStart = now;
    } else if (m_sizing != kSizingNone) {
        QRect proposed = geometry();
        if (m_sizing == kSizingTop)
            proposed.setTop(proposed.top() + now.y() - m_dragStart.y());
        else
            proposed.setBottom(proposed.bottom() + now.y() - m_dragStart.y());
        // Passed through OnSizing so that the height cannot fall below m_minimumHeight.
        setGeometry(OnSizing(proposed, m_sizing));
        m_dragStart = now;
    }
    // During sizing the cursor keeps its shape even when the pointer leaves the narrow grip.
    const SizingEdge over = m_sizing != kSizingNone ? m_sizing : SizingEdgeAt(event->position().toPoint());
    setCursor(over != kSizingNone ? Qt::SizeVerCursor : Qt::ArrowCursor);
}

void CMidiConsole::mouseReleaseEvent(QMouseEvent*)
{
    m_moving = false;
    m_sizing = kSizingNone;
}

void CMidiConsole::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Stores each move of a visible console. Once closing has begun the position is left as
    // OnClose saved it.
    if (m_initialised && !m_closed && isVisible())
        SavePosition();
}

void CMidiConsole::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_pane) {
        const int top = m_pane->y();
        // Keeps the pane's top and gives it the remaining height: 400 - 4 - 131 = 265. At the
        // least height of 106 the result would be negative, so it is held at 0.
        m_pane->setGeometry(m_gap, top, kClientWidth - 2 * m_gap, std::max(0, height() - m_gap - top));
    }
}

void CMidiConsole::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
}

void CMidiConsole::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The background goes first, since the panels are plain rectangles painted over it and not
    // widgets.
    painter.fillRect(rect(), m_backgroundColour);
    for (const auto& [id, panel] : m_panels)
        painter.fillRect(panel, m_faceColour);
}

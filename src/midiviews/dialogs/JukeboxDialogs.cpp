/*
 * Edits the shared jukebox's play list and pause in a dialog, and shows and controls its run in a
 * floating window. Both windows look the jukebox up again for each action. List edits go straight
 * into it, so closing the dialog does not undo them, while the slider's value is handed over in
 * accept() alone. The dialog registers itself as a playback listener and has to leave again before
 * it goes; the floating window passes itself to the jukebox's Play and Stop and takes its messages
 * in event(). Stopping there also sends ID_JUKEBOX through the installed poster.
 */
#include "midiviews/dialogs/JukeboxDialogs.h"

#include <algorithm>

#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QSlider>
#include <QVBoxLayout>

#include "platform/StringTable.h"
#include "playback/Jukebox.h"
#include "playback/MidiPlayback.h"
#include "playback/PlaybackMessages.h"

namespace {
// Used when no jukebox can be had to ask for its pause.
constexpr int kDefaultPause = 2;
// Seconds. The label "5" at the slider's right end is separate text and has to change with this.
constexpr int kMaxPause = 5;
constexpr uint32_t kResumeText = 57355;
constexpr uint32_t kPauseText = 24615;
const char* const kNone = "----";

// The static is built on first use, so callers do not depend on initialisation order. An empty
// function means the real file dialog.
CJukeboxDialog::FileChooser& Chooser()
{
    static CJukeboxDialog::FileChooser chooser;
    return chooser;
}

// Set by GetFloatingJukebox and cleared by reject() or the destructor, whichever comes first.
CJukeboxFloating* g_floating = nullptr;

std::function<void(int)>& CommandPoster()
{
    static std::function<void(int)> poster;
    return poster;
}

// The filter pairs of "Add a file"; every file is "*" here.
QString AddFileFilter()
{
    return "Melvora Files (*.enf);;MIDI Files (*.rmi *.mid);;NIFFs (*.nif);;Music XML (*.xml);;All files (*)";
}

// An empty result stands for Cancel, and OnAdd then leaves the list alone.
std::vector<std::string> ChooseFiles(QWidget* parent)
{
    if (Chooser())
        return Chooser()(parent);
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setDefaultSuffix("enf");
    dialog.setNameFilter(AddFileFilter());
    std::vector<std::string> paths;
    if (dialog.exec() == QDialog::Accepted)
        for (const QString& file : dialog.selectedFiles())
            paths.push_back(file.toStdString());
    return paths;
}

QPushButton* Button(const char* text, int id, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::number(id));
    // Buttons in a QDialog are auto-default otherwise, and Enter would press the focused one
    // instead of the dialog's default button.
    button->setAutoDefault(false);
    return button;
}
} // namespace

void SetJukeboxCommandPoster(std::function<void(int)> poster)
{
    CommandPoster() = std::move(poster);
}

// ---- CJukeboxDialog

void CJukeboxDialog::SetFileChooser(FileChooser chooser)
{
    Chooser() = std::move(chooser);
}

CJukeboxDialog::CJukeboxDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("364");
    setWindowTitle("Jukebox");
    const CJukebox* jukebox = CJukebox::GetJukebox(true);
    m_pause = jukebox ? jukebox->GetPause() : kDefaultPause;

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel("Playlist", this), 0, 0);
    m_list = new QListWidget(this);
    m_list->setObjectName("2039");
    layout->addWidget(m_list, 1, 0, 5, 1);
    auto* add = Button("Add a file", 2012, this);
    auto* up = Button("Move up", 2017, this);
    auto* down = Button("Move down", 2018, this);
    auto* remove = Button("Remove", 3, this);
    layout->addWidget(add, 1, 1);
    layout->addWidget(up, 2, 1);
    layout->addWidget(down, 3, 1);
    layout->addWidget(remove, 4, 1);
    connect(add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(up, &QPushButton::clicked, this, [this] { OnMoveUp(); });
    connect(down, &QPushButton::clicked, this, [this] { OnMoveDown(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnRemove(); });

    auto* pauseRow = new QHBoxLayout;
    pauseRow->addWidget(new QLabel("Pause between files", this));
    pauseRow->addWidget(new QLabel("0", this));
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName("2174");
    m_slider->setRange(0, kMaxPause);
    m_slider->setTickPosition(QSlider::TicksBelow);
    m_slider->setPageStep(1);
    pauseRow->addWidget(m_slider);
    pauseRow->addWidget(new QLabel("5", this));
    pauseRow->addWidget(new QLabel("seconds", this));
    layout->addLayout(pauseRow, 6, 0, 1, 2);

    m_play = Button("Play this list", 1, this);
    m_play->setDefault(true);
    auto* close = Button("Close Jukebox", 2, this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_play);
    buttons->addWidget(close);
    layout->addLayout(buttons, 7, 0, 1, 2);
    connect(m_play, &QPushButton::clicked, this, [this] { accept(); });
    connect(close, &QPushButton::clicked, this, [this] { reject(); });

    RefreshList(-1);
    // m_pause itself stays unclamped until accept(): a stored pause of 9 shows as 5 here, while
    // GetPause() still returns 9.
    m_slider->setValue(std::clamp(m_pause, 0, kMaxPause));
    // Registration waits until m_play exists, because event() uses that button as soon as a
    // playback message arrives.
    if (CMidiPlayback* playback = CMidiPlayback::GetMidiPlayback(false))
        playback->AddListener(this);
    m_play->setEnabled(true);
}

// Covers a dialog destroyed without accept() or reject(). After either of them this is a second
// removal of the same listener.
CJukeboxDialog::~CJukeboxDialog()
{
    LeavePlayback();
}

void CJukeboxDialog::LeavePlayback()
{
    if (CMidiPlayback* playback = CMidiPlayback::GetMidiPlayback(false))
        playback->RemoveListener(this);
}

bool CJukeboxDialog::event(QEvent* event)
{
    const unsigned message = CPlaybackMessageEvent::MessageOf(event);
    if (message == kPlaybackMsgStarted || message == kPlaybackMsgStopped) {
        const CMidiPlayback* playback = CMidiPlayback::GetMidiPlayback(false);
        // Both messages lead to a fresh look at the playback state, so the button does not depend
        // on which of them came. No playback object counts as not playing.
        m_play->setEnabled(!playback || !playback->IsPlaying());
        return true;
    }
    return QDialog::event(event);
}

// Rebuilds the rows so that row i is play list entry i, which the move and remove handlers rely
// on. An index outside the list clears the selection.
void CJukeboxDialog::RefreshList(int select)
{
    m_list->clear();
    if (const CJukebox* jukebox = CJukebox::GetJukebox(false))
        for (int i = 0; i < static_cast<int>(const_cast<CJukebox*>(jukebox)->PlayList().size()); ++i)
            m_list->addItem(QString::fromStdString(jukebox->GetItemTitle(i)));
    if (select >= 0 && select < m_list->count())
        m_list->setCurrentRow(select);
    else
        m_list->setCurrentRow(-1);
}

void CJukeboxDialog::OnAdd()
{
    const std::vector<std::string> paths = ChooseFiles(this);
    // Looked up after the file dialog has closed, so no jukebox pointer is held while that dialog
    // runs its own event loop.
    CJukebox* jukebox = CJukebox::GetJukebox(false);
    if (!jukebox || paths.empty())
        return;
    // Read before RefreshList, whose clear() loses the selection. New files go to the end, so the
    // old row number still names the same entry.
    const int selected = m_list->currentRow();
    jukebox->PlayList().insert(jukebox->PlayList().end(), paths.begin(), paths.end());
    RefreshList(selected);
}

void CJukeboxDialog::OnMoveUp()
{
    CJukebox* jukebox = CJukebox::GetJukebox(false);
    const int s = m_list->currentRow();
    // s <= 0 catches both the top row and no selection (-1). With s = 2, entries 1 and 2 change
    // places and row 1 becomes selected, so repeated clicks carry the same file upwards.
    if (!jukebox || s <= 0 || s >= static_cast<int>(jukebox->PlayList().size()))
        return;
    std::swap(jukebox->PlayList()[static_cast<std::size_t>(s - 1)], jukebox->PlayList()[static_cast<std::size_t>(s)]);
    RefreshList(s - 1);
}

void CJukeboxDialog::OnMoveDown()
{
    CJukebox* jukebox = CJukebox::GetJukebox(false);
    const int s = m_list->currentRow();
    // No selection needs its own test, since -1 + 1 = 0 would pass the upper check. With three
    // entries, s = 2 gives 3 >= 3 and the last row stays.
    if (!jukebox || s < 0 || s + 1 >= static_cast<int>(jukebox->PlayList().size()))
        return;
    std::swap(jukebox->PlayList()[static_cast<std::size_t>(s)], jukebox->PlayList()[static_cast<std::size_t>(s + 1)]);
    RefreshList(s + 1);
}

void CJukeboxDialog::OnRemove()
{
    CJukebox* jukebox = CJukebox::GetJukebox(false);
    const int s = m_list->currentRow();
    if (!jukebox || s < 0 || s >= static_cast<int>(jukebox->PlayList().size()))
        return;
    std::vector<std::string>& list = jukebox->PlayList();
    // The first entry of that path goes.
    const std::string path = list[static_cast<std::size_t>(s)];
    // The search cannot fail, as the path was just read from this list, so erase is not handed
    // end(). With a, b, a and row 2 selected, entry 0 goes and b, a remain.
    list.erase(std::find(list.begin(), list.end(), path));
    RefreshList(-1);
}

// Stores the pause in m_pause and in the jukebox before the dialog closes, so the code that ran it
// finds the new value in either place.
void CJukeboxDialog::accept()
{
    m_pause = std::clamp(m_slider->value(), 0, kMaxPause);
    if (CJukebox* jukebox = CJukebox::GetJukebox(true))
        jukebox->SetPause(m_pause);
    LeavePlayback();
    QDialog::accept();
}

// Escape and closing the window arrive here too. The slider's position is dropped.
void CJukeboxDialog::reject()
{
    LeavePlayback();
    QDialog::reject();
}

// ---- CJukeboxButton

void CJukeboxButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space && parentWidget()) {
        QKeyEvent forwarded(QEvent::KeyPress, Qt::Key_Space, event->modifiers(), event->text(), event->isAutoRepeat(),
                            static_cast<ushort>(event->count()));
        // sendEvent delivers before it returns, so an event on the stack is enough. The base class
        // is skipped, or the focused button would be pressed as well.
        QCoreApplication::sendEvent(parentWidget(), &forwarded);
        return;
    }
    QPushButton::keyPressEvent(event);
}

void CJukeboxButton::keyReleaseEvent(QKeyEvent* event)
{
    // The space bar's release would click the button.
    if (event->key() == Qt::Key_Space)
        return;
    QPushButton::keyReleaseEvent(event);
}

// ---- CJukeboxFloating

CJukeboxFloating* CJukeboxFloating::GetFloatingJukebox(bool create, QWidget* parent)
{
    // An existing window is returned even when create is set, and parent is then ignored.
    if (g_floating || !create)
        return g_floating;
    g_floating = new CJukeboxFloating(parent);
    // Showing runs showEvent, which starts the jukebox. g_floating is set beforehand, so a lookup
    // made during that start finds this window and does not build a second one.
    g_floating->show();
    return g_floating;
}

// The window has no frame and so no title bar to drag; the mouse handlers below move it instead.
// Both texts read "----" until the first position message.
CJukeboxFloating::CJukeboxFloating(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName("365");
    auto* layout = new QGridLayout(this);
    m_nextEdit = new QLineEdit(QString::fromLatin1(kNone), this);
    m_nextEdit->setObjectName("2141");
    m_nextEdit->setReadOnly(true);
    m_nowEdit = new QLineEdit(QString::fromLatin1(kNone), this);
    m_nowEdit->setObjectName("2142");
    m_nowEdit->setReadOnly(true);
    layout->addWidget(m_nowEdit, 0, 0);
    layout->addWidget(new QLabel("Now playing", this), 1, 0);
    layout->addWidget(m_nextEdit, 0, 1);
    layout->addWidget(new QLabel("Next up", this), 1, 1);
    m_loading = new QLabel("Loading. Please wait...", this);
    m_loading->setObjectName("2143");
    m_loading->hide();
    layout->addWidget(m_loading, 2, 0, 1, 2);
    m_pauseButton = new CJukeboxButton(QString::fromStdString(LoadResString(kPauseText)), this);
    m_pauseButton->setObjectName("4");
    m_pauseButton->setAutoDefault(false);
    m_stopButton = new CJukeboxButton("Stop", this);
    m_stopButton->setObjectName("2");
    m_stopButton->setAutoDefault(false);
    layout->addWidget(m_pauseButton, 3, 0);
    layout->addWidget(m_stopButton, 3, 1);
    connect(m_pauseButton, &QPushButton::clicked, this, [this] { OnPause(); });
    connect(m_stopButton, &QPushButton::clicked, this, [this] { reject(); });
}

CJukeboxFloating::~CJukeboxFloating()
{
    // The comparison matters because reject() deletes later: a new window may already be
    // registered by then, and its pointer must survive.
    if (g_floating == this)
        g_floating = nullptr;
}

void CJukeboxFloating::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    CJukebox* jukebox = CJukebox::GetJukebox(false);
    // Showing the window is what starts the list. The test keeps a repeated show from starting it
    // again during play.
    if (jukebox && !IsJukeboxPlaying())
        jukebox->Play(this);
}

// Turns the jukebox's messages into changes of the window. Other events must reach QDialog::event,
// which dispatches the show, key and mouse handlers.
bool CJukeboxFloating::event(QEvent* event)
{
    switch (CPlaybackMessageEvent::MessageOf(event)) {
    case kJukeboxMsgPosition: UpdateTexts(); return true;
    case kJukeboxMsgLoading: m_loading->show(); return true;
    case kJukeboxMsgLoaded: m_loading->hide(); return true;
    default: return QDialog::event(event);
    }
}

void CJukeboxFloating::UpdateTexts()
{
    CJukebox* jukebox = CJukebox::GetJukebox(false);
    if (!jukebox)
        return;
    const int current = jukebox->GetCurrentIndex();
    const int count = static_cast<int>(jukebox->PlayList().size());
    m_nowPlaying = current >= 0 && current < count ? jukebox->GetItemTitle(current) : kNone;
    // With three entries, current = 2 gives 3 < 3, so nothing is next. With current = -1 the first
    // entry is already shown as next.
    m_nextUp = current + 1 >= 0 && current + 1 < count ? jukebox->GetItemTitle(current + 1) : kNone;
    m_nowEdit->setText(QString::fromStdString(m_nowPlaying));
    m_nextEdit->setText(QString::fromStdString(m_nextUp));
}

void CJukeboxFloating::OnPause()
{
    CJukebox* jukebox = CJukebox::GetJukebox(false);
    if (!jukebox)
        return;
    // TogglePause returns the state before the call. If it was running it is now paused, so the
    // button offers kResumeText.
    const bool wasRunning = jukebox->TogglePause();
    m_pauseButton->setText(QString::fromStdString(LoadResString(wasRunning ? kResumeText : kPauseText)));
}

// Space arrives here from the window itself and, through CJukeboxButton, from whichever button has
// the focus.
void CJukeboxFloating::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        OnPause();
        return;
    }
    // Escape would close the window behind the jukebox's back.
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

void CJukeboxFloating::reject()
{
    CJukebox* jukebox = CJukebox::GetJukebox(false);
    if (!jukebox)
        return;
    jukebox->Stop(this);
    // Sent while this window is still open, so a poster that ran the command at once, without
    // queuing it, would act before the window has closed.
    if (CommandPoster())
        CommandPoster()(ID_JUKEBOX);
    QDialog::reject();
    // Cleared now and not on deletion, so that GetFloatingJukebox can make a new window straight
    // away.
    if (g_floating == this)
        g_floating = nullptr;
    // A plain delete would destroy the Stop button while its clicked signal is still being
    // handled.
    deleteLater();
}

void CJukeboxFloating::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && !QWidget::mouseGrabber()) {
        // Global coordinates, because local ones shift as the window moves under the pointer.
        m_dragFrom = event->globalPosition().toPoint();
        m_dragging = true;
        // The grab keeps moves coming when the pointer outruns the small window.
        grabMouse();
    }
    QDialog::mousePressEvent(event);
}

void CJukeboxFloating::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging && QWidget::mouseGrabber() == this) {
        const QPoint now = event->globalPosition().toPoint();
        move(pos() + (now - m_dragFrom));
        // Each move adds just the step since the last one. From (100,100) to (110,105) the window
        // shifts by (10,5); without this update the next move would add that step again.
        m_dragFrom = now;
    }
    QDialog::mouseMoveEvent(event);
}

void CJukeboxFloating::mouseReleaseEvent(QMouseEvent* event)
{
    // The grab must be given back here, or this window would go on receiving the mouse input meant
    // for others.
    if (event->button() == Qt::LeftButton && QWidget::mouseGrabber() == this) {
        releaseMouse();
        m_dragging = false;
    }
    QDialog::mouseReleaseEvent(event);
}

// The score view's side of the editor's mouse (page points, timers,
// scrolling, the band frame and the ghost note) and its clipboard commands.

#include "app/Melvora4View.h"
#include "app/ScoreViewPointer.h"
#include "midiviews/MidiPianoRoll.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "app/Melvora4App.h"
#include "app/MainFrame.h"
#include "app/Melvora4Doc.h"
#include "dialogs/palettes/PaletteSet.h"
#include "editing/ScoreEditController.h"
#include "layout/QtDeviceContext.h"
#include "editing/TextEditor.h"
#include "editing/paste/ScorePaster.h"
#include "editing/ui/DialogPaste.h"
#include "platform/TextClipboard.h"

namespace {

constexpr int kDeleteCommand = 57632, kCopyCommand = 57634, kCutCommand = 57635;
constexpr int kPasteCommand = 57637, kPasteReplaceCommand = 57639, kSelectAllCommand = 57642;

// 1 Ctrl, 2 the left button held.
unsigned KeysOf(const QMouseEvent& event)
{
    // Bits add up, so a left press with Ctrl held gives 3. Qt already counts the pressed button in
    // buttons() during a press, so a plain left press gives 2 and a plain right press gives 0.
    return ((event.modifiers() & Qt::ControlModifier) ? 1u : 0u) | ((event.buttons() & Qt::LeftButton) ? 2u : 0u);
}

// Holds no text of its own: each call asks Qt for the clipboard again, so text copied in another
// program is seen at the next GetText. Without a clipboard object SetText reports false and
// GetText gives an empty string, which a caller can't tell from an empty clipboard.
class CQtTextClipboard final : public ITextClipboard {
public:
    bool SetText(const std::string& utf8) override
    {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard)
            return false;
        clipboard->setText(QString::fromStdString(utf8));
        return true;
    }
    std::string GetText() override
    {
        const QClipboard* clipboard = QGuiApplication::clipboard();
        return clipboard ? clipboard->text().toStdString() : std::string();
    }
};

} // namespace

void InstallQtTextClipboard()
{
    // Static because SetTextClipboard is given only its address; a local object would be gone as
    // soon as this function returned. Calling again hands over the same object.
    static CQtTextClipboard clipboard;
    SetTextClipboard(&clipboard);
}

// The paster is built on the first call and then shared by the views that ask for it. The main
// window pointer is read only on that first call, so the main window has to exist by then to
// become the parent of the paste dialogs.
CScorePaster& CMelvora4App::GetScorePaster()
{
    if (!m_scorePaster) {
        m_scorePaster = std::make_unique<CScorePaster>();
        m_editorDialogs = std::make_unique<CQtEditorDialogs>(m_mainFrame.get());
        // The paster gets a plain pointer; m_editorDialogs keeps the object alive and must not be
        // reset while the paster can still ask for a dialog.
        m_scorePaster->SetDialogs(m_editorDialogs.get());
    }
    return *m_scorePaster;
}

// Gives the controller its links back to this view, and does nothing while there is no controller.
// It may run again: the adapter, with its timers, is kept from the first time and only the links
// are set anew.
void CMelvora4View::WireController()
{
    if (!m_controller)
        return;
    if (!m_pointer)
        m_pointer = std::make_unique<CPointerAdapter>(*this);
    // One adapter serves both interfaces, so the pointer code and the text editor share its timers
    // and its single measuring context.
    m_controller->SetPointerView(m_pointer.get());
    m_controller->SetTextEditorView(m_pointer.get());
    if (m_app)
        m_controller->SetClipboard(&m_app->GetScorePaster());
    // Highlights are drawn by the next paint of the pages.
    m_controller->SetHighlightSink([this](CChunkRect*, CMeasure*, bool) { viewport()->update(); });
    WireScoreWideJobs();
}

// ------------------------------------------------------------ mouse

bool CMelvora4View::PointerPress(QMouseEvent* event)
{
    // False leaves the event to the caller: with no controller, in an image pane, with the hand
    // tool, or for a button other than left and right.
    const uint32_t mode = CPaletteSet::Get().GetMode();
    if (!m_controller || IsImagePane() || (mode & edit_mode::kHand))
        return false;
    const QPoint at = event->position().toPoint();
    // The controller works in page pixels, so the scroll position is added to the point in the
    // viewport: scrolled to 300, a press at 40 becomes 340.
    const int x = m_scroll.X() + at.x(), y = m_scroll.Y() + at.y();
    bool redraw = false;
    if (event->button() == Qt::LeftButton)
        redraw = m_controller->OnLButtonDown(x, y, KeysOf(*event));
    else if (event->button() == Qt::RightButton)
        redraw = m_controller->OnRButtonDown(x, y, KeysOf(*event));
    else
        return false;
    // A press repaints only when the controller asks for it, while release and move repaint each
    // time they are handled.
    if (redraw)
        viewport()->update();
    return true;
}

// Unlike press and move, this doesn't look at the hand tool. A press the controller has seen thus
// gets its release even when the tool changed to the hand while the button was down.
bool CMelvora4View::PointerRelease(QMouseEvent* event)
{
    if (!m_controller || IsImagePane())
        return false;
    const QPoint at = event->position().toPoint();
    const int x = m_scroll.X() + at.x(), y = m_scroll.Y() + at.y();
    if (event->button() == Qt::LeftButton)
        m_controller->OnLButtonUp(x, y);
    else if (event->button() == Qt::RightButton)
        m_controller->OnRButtonUp(x, y);
    else
        return false;
    viewport()->update();
    return true;
}

bool CMelvora4View::PointerMove(QMouseEvent* event)
{
    if (!m_controller || IsImagePane() || (CPaletteSet::Get().GetMode() & edit_mode::kHand))
        return false;
    const QPoint at = event->position().toPoint();
    m_controller->OnMouseMove(m_scroll.X() + at.x(), m_scroll.Y() + at.y(), KeysOf(*event));
    // The same page point goes to the scan view after the controller has dealt with the move.
    ScanViewFollowPointer(m_scroll.X() + at.x(), m_scroll.Y() + at.y());
    viewport()->update();
    return true;
}

void CMelvora4View::PointerLeave()
{
    if (!m_controller || IsImagePane())
        return;
    m_controller->OnMouseLeave();
    viewport()->update();
}

// Draws on top of the pages with the painter's current transform. The band's points are passed on
// as they stand, with no scroll offset taken off here, so the caller has to set the painter up for
// them.
void CMelvora4View::PaintPointerMarks(QPainter& painter)
{
    if (!m_controller || IsImagePane())
        return;
    if (const CSelectionRect* band = m_controller->GetRubberBand()) {
        const SelectionPoint a = band->GetAnchor();
        const SelectionPoint b = band->GetCurrent();
        QPen pen(Qt::black);
        pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The band may be dragged up or to the left, which puts its current point before the
        // anchor; normalized() swaps the corners so that the rectangle has no negative size.
        painter.drawRect(QRect(QPoint(a.pixelX, a.pixelY), QPoint(b.pixelX, b.pixelY)).normalized());
    }
    if (m_controller->GetGhostNote().visible) {
        CQtDeviceContext dc(painter, m_shapes);
        m_controller->DrawGhostNote(&dc);
    }
}

// ------------------------------------------------------------ commands

bool CMelvora4View::OnClipboardCommand(int id)
{
    // False means the command belongs to someone else. For these six ids the answer is true even
    // when nothing could be done, so they go no further.
    if (id != kDeleteCommand && id != kCopyCommand && id != kCutCommand && id != kPasteCommand && id != kPasteReplaceCommand && id != kSelectAllCommand)
        return false;
    if (!m_controller)
        return true;
    // With an open text editor the clipboard commands are its own.
    if (m_controller->GetTextEditor()) {
        // Delete and Select All match no branch here but still count as handled, so neither
        // touches the score's selection while a text is being edited. Both kinds of paste insert
        // text alike.
        if (id == kCopyCommand)
            m_controller->Copy();
        else if (id == kCutCommand)
            m_controller->Cut();
        else if (id == kPasteCommand || id == kPasteReplaceCommand)
            m_controller->PasteText();
        viewport()->update();
        return true;
    }
    switch (id) {
    case kSelectAllCommand:
        m_controller->SelectAll();
        viewport()->update();
        break;
    case kCopyCommand:
        m_controller->Copy();
        viewport()->update();
        break;
    case kCutCommand:
        // Cut and delete refresh the other views only when the controller reports a change; copy
        // needs no more than a repaint of this one.
        if (m_controller->Cut())
            UpdateViews();
        break;
    case kDeleteCommand:
        if (m_controller->DeleteSelection())
            UpdateViews();
        break;
    default:
        // Only the two paste commands get here, because the test at the top turned away other ids.
        // The flag is true for Paste Replace. On success the cursor is refreshed too, since the
        // tool may now be a paste tool.
        if (m_controller->ArmPaste(id == kPasteReplaceCommand)) {
            RefreshToolCursor();
            UpdateViews();
        }
        break;
    }
    return true;
}

// An open text editor answers first, matching the order in OnClipboardCommand: copy and cut then
// depend on the text selection, not the score's. Ids that are not clipboard commands fall through
// to the second switch and give nullopt.
std::optional<CMelvora4View::CommandState> CMelvora4View::UpdateClipboardCommand(int id)
{
    if (const CTextEditor* editor = m_controller ? m_controller->GetTextEditor() : nullptr) {
        switch (id) {
        case kCopyCommand:
        case kCutCommand:
            return CommandState{editor->HasSelection()};
        case kPasteCommand:
        case kPasteReplaceCommand:
            return CommandState{GetTextClipboard() != nullptr, 0};
        case kSelectAllCommand:
        case kDeleteCommand:
            return CommandState{false};
        default:
            break;
        }
    }
    switch (id) {
    case kSelectAllCommand:
        return CommandState{m_controller && !m_controller->IsPrintPreview()};
    case kCopyCommand:
    case kCutCommand:
    case kDeleteCommand:
        return CommandState{m_controller && m_controller->GetSelection() && !m_controller->IsPrintPreview()};
    case kPasteCommand:
    case kPasteReplaceCommand: {
        const IScoreClipboard* clipboard = m_controller ? m_controller->GetClipboard() : nullptr;
        const uint32_t mode = CPaletteSet::Get().GetMode();
        const uint32_t bit = id == kPasteCommand ? edit_mode::kPaste : edit_mode::kPasteReplace;
        // Enabled while the clipboard holds a fragment. The check mark follows the palette's mode
        // word, so Paste and Paste Replace each show a mark only while their own bit is set.
        return CommandState{clipboard && clipboard->HasFragment(), (mode & bit) ? 1 : 0};
    }
    default:
        return std::nullopt;
    }
}

void CMelvora4View::CPointerAdapter::InsertProgramChange(CMidiTrack* track, int32_t tick)
{
    // The controller counts voices from 1 and the edit call takes them from 0, so voice 1 is
    // passed as 0, which is also the value used without a controller.
    const int voice = m_view.m_controller ? m_view.m_controller->GetCurrentVoice() - 1 : 0;
    if (EditProgramChangeAt(m_view.m_document, track, voice, tick, &m_view, 1))
        m_view.UpdateViews();
}

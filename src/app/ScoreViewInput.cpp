// The score view's keys: the letter-key map, the temporary nudge mode while
// Shift is held, page keys and scrolling keys.

#include "app/Melvora4View.h"

#include <QKeyEvent>

#include "app/Melvora4App.h"
#include "app/TitleMenu.h"
#include "app/Melvora4Doc.h"
#include "app/MainFrame.h"
#include "app/PaletteCommands.h"
#include "dialogs/palettes/PaletteSet.h"
#include "editing/ScoreEditController.h"
#include "platform/StringTable.h"
#include "platform/VirtualKeys.h"

using namespace edit_mode;

namespace {

// Turns key presses in the score view into commands, tool changes and scrolling. keyPressEvent
// hands a key on from the image pane if needed, then offers it to the score editor, then to the
// fixed keys such as Escape and the page keys, and last to the letter-key map. Holding Shift saves
// the tool state in the shared palette set and enters a temporary nudge mode, and releasing it
// restores that state. While text is being typed, plain keys are kept from menu shortcuts so that
// the editor receives them.
constexpr char kKeys[] = "123456789ABCDFGHILOPRSTUVXYZ";
// This table runs parallel to the key string, so a key added to one needs its command at the same
// index in the other. 'D' is at index 12 and gives 32848.
constexpr int kKeyCommands[28] = {16401, 16402, 16403, 16404, 16405, 16406, 16407, 16408, 16400, 32850,
                                  32776, 32845, 32848, 63547, 32900, 32936, 16456, 63502, 32855, 16510,
                                  16425, 32837, 16499, 32853, 32849, 32878, 32901, 32879};
constexpr int kCtrlCommands[3] = {16420, 16418, 16416};
constexpr int kShiftCommands[6] = {16423, 16424, 16425, 16426, 16427, 16428};

// The index of a key in the key string, -1 for others. Shifted digits of
// the keyboard count as their digits; keypad digits as the keys 1-9.
int KeyIndex(const QKeyEvent& event)
{
    static constexpr char kShiftedDigits[] = "!@#$%^&*(";
    const int key = event.key();
    // Qt reports the typed symbol for a shifted digit, so '@' is index 1, the same as the key 2.
    // Without this, Shift with a digit would miss the shift table.
    for (int n = 0; n < 9; ++n)
        if (key == kShiftedDigits[n])
            return n;
    // Qt's codes for digits and letters equal their ASCII capitals, so they compare directly with
    // the string. Keys missing from it, such as 0 and E, give -1.
    if (key >= Qt::Key_0 && key <= Qt::Key_Z) {
        for (int n = 0; kKeys[n]; ++n)
            if (kKeys[n] == key)
                return n;
    }
    return -1;
}

} // namespace

void CMelvora4View::ArmTemporaryNudge()
{
    CPaletteSet& set = CPaletteSet::Get();
    // A repeated Shift press must not arm twice: the second save would replace the user's tool
    // with the empty nudge state.
    if ((set.GetMode() & kTempNudge) || (m_controller && m_controller->IsBusy()))
        return;
    set.SaveToolState();
    set.UncheckTools(true);
    set.SetModeBits(kGroup, kNudge | kTempNudge);
    RefreshToolCursor();
    viewport()->update();
}

void CMelvora4View::OnShiftUp()
{
    CPaletteSet& set = CPaletteSet::Get();
    // Shift can be released without the mode having been armed, for instance after a busy moment;
    // restoring then would bring back an outdated tool.
    if (!(set.GetMode() & kTempNudge))
        return;
    set.RestoreToolState();
    set.SetModeBits(kTempNudge, 0);
    RefreshToolCursor();
    UpdateViews();
}

bool CMelvora4View::HandleLetterKey(QKeyEvent* event)
{
    const int index = KeyIndex(*event);
    if (index < 0)
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers & Qt::ShiftModifier) {
        // Shift combinations beyond the sixth key count as handled but do nothing, so they go no
        // further.
        if (index > 5)
            return true;
        CPaletteSet& set = CPaletteSet::Get();
        // The command must act on the user's own tool state, not on the temporary nudge. Arming
        // again afterwards saves the newly chosen tool, so that is what releasing Shift brings
        // back.
        if (set.GetMode() & kTempNudge) {
            set.RestoreToolState();
            set.SetModeBits(kTempNudge, 0);
            RefreshToolCursor();
            UpdateViews();
        }
        // Called directly, not posted like the other keys, because the tool has to be selected
        // before the nudge mode is armed again.
        OnCommand(kShiftCommands[index]);
        // Shift is still held: the temporary nudge mode comes back.
        ArmTemporaryNudge();
        return true;
    }
    if (modifiers & Qt::ControlModifier) {
        if (index <= 2 && m_app)
            m_app->PostCommand(kCtrlCommands[index]);
        return true;
    }
    if (m_app)
        m_app->PostCommand(kKeyCommands[index]);
    return true;
}

bool CMelvora4View::RightPressOpensMenu()
{
    const CPaletteSet& set = CPaletteSet::Get();
    const uint32_t mode = set.GetMode();
    // The menu opens in properties mode, and in insert or delete mode when no tool is chosen.
    if (mode & kProperties)
        return true;
    return (mode & (kInsert | kDelete)) && !set.GetCurrentTool();
}

std::unique_ptr<CTitleMenu> CMelvora4View::BuildContextMenu()
{
    auto menu = std::make_unique<CTitleMenu>(this);
    const auto text = [](uint32_t id) { return QString::fromStdString(LoadResString(id)); };
    const auto add = [this, &text](QMenu* into, int id) {
        QAction* action = into->addAction(text(static_cast<uint32_t>(id)));
        // The state is taken once, while the menu is built, so the menu should be built afresh for
        // each opening.
        const auto state = UpdateCommand(id);
        // Commands the view does not handle yet stay disabled.
        action->setEnabled(state && state->enabled);
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    };
    for (int id : {35025, 35027, 32945, 32819, 32939, 906})
        add(menu.get(), id);
    const std::pair<uint32_t, std::vector<int>> submenus[] = {
        {93406, {32827, 32830, 32833}},
        {93407, {32917, 32921}},
        {93408, {32828, 32829, 32831}},
        {93409, {33213, 33214, 33215}},
    };
    for (const auto& [title, ids] : submenus) {
        QMenu* sub = menu->addMenu(text(title));
        for (int id : ids)
            add(sub, id);
    }
    for (int id : {33225, 32876})
        add(menu.get(), id);
    menu->AddTitle(text(24764));
    return menu;
}

bool CMelvora4View::TypingInScore() const
{
    return m_controller && (m_controller->GetTextEditor() || m_controller->GetTabWaitMark() != 0);
}

bool CMelvora4View::HandleEditingKey(QKeyEvent* event)
{
    if (!m_controller || m_document->IsBusyDocument() || IsPrintPreview())
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool editing = m_controller->GetTextEditor() != nullptr;
    // With Ctrl or Alt held, Ctrl+Up and Ctrl+Down alone are used here, to move the selection a
    // step, and not while text is edited. Other combinations are left to the later handlers.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier)) {
        if (editing || !(modifiers & Qt::ControlModifier) || (event->key() != Qt::Key_Up && event->key() != Qt::Key_Down))
            return false;
        m_controller->MoveSelectionStep(event->key() == Qt::Key_Up ? 1 : -1, 0);
        UpdateViews();
        return true;
    }
    // Both states are read before the key is handled, since the key itself may end the editing;
    // its characters and the taken result still follow the state at the time of the press.
    const bool waiting = m_controller->GetTabWaitMark() != 0;
    bool taken = m_controller->HandleKeyDown(VirtualKeyOfQtKey(event->key()), (modifiers & Qt::ShiftModifier) != 0);
    if (editing || waiting)
        for (const char32_t character : event->text().toUcs4())
            taken = m_controller->HandleChar(character) || taken;
    // Nothing typed into an editor reaches the view's own keys.
    taken = taken || editing;
    if (taken)
        viewport()->update();
    return taken;
}

bool CMelvora4View::event(QEvent* event)
{
    // Plain keys (Page Up and Down among them) go to the editor, not to the menus' shortcuts.
    if (event->type() == QEvent::ShortcutOverride && TypingInScore()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            // Accepting the override makes Qt deliver the key as an ordinary press instead of
            // triggering a shortcut. Ctrl and Alt combinations keep their shortcuts.
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

bool CMelvora4View::focusNextPrevChild(bool next)
{
    // Refusing the focus change lets Tab reach the open text editor as a key press.
    if (m_controller && m_controller->GetTextEditor())
        return false;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void CMelvora4View::keyPressEvent(QKeyEvent* event)
{
    if (IsImagePane()) {
        CMelvora4View* score = ScorePaneView();
        if (score && score != this) {
            score->keyPressEvent(event);
            return;
        }
    }
    // Editing comes before the fixed keys, so that during typing Home, End or Escape go to the
    // text editor.
    if (HandleEditingKey(event))
        return;
    switch (event->key()) {
    case Qt::Key_Shift:
        ArmTemporaryNudge();
        return;
    case Qt::Key_CapsLock:
        UpdateViews();
        return;
    case Qt::Key_PageUp:
        PreviousPage();
        return;
    case Qt::Key_PageDown:
        NextPage();
        return;
    case Qt::Key_Escape:
        OnCommand(2);
        return;
    case Qt::Key_Home:
        ScrollVertical(kTop);
        return;
    case Qt::Key_End:
        ScrollVertical(kBottom);
        return;
    case Qt::Key_Up:
        ScrollVertical(kLineUp);
        return;
    case Qt::Key_Down:
        ScrollVertical(kLineDown);
        return;
    case Qt::Key_F2: case Qt::Key_F3: case Qt::Key_F4: case Qt::Key_F5:
    case Qt::Key_F6: case Qt::Key_F7: case Qt::Key_F8: case Qt::Key_F9:
        // The function keys are passed by their number: F2 gives 2 and F9 gives 9.
        if (m_app && m_app->GetMainFrame())
            m_app->GetMainFrame()->Palettes().OnFunctionKey(event->key() - Qt::Key_F1 + 1);
        return;
    default:
        break;
    }
    if (HandleLetterKey(event))
        return;
    QAbstractScrollArea::keyPressEvent(event);
}

void CMelvora4View::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Shift)
        OnShiftUp();
    QAbstractScrollArea::keyReleaseEvent(event);
}

// The score view's commands: editing modes, palette tools, the letter-key
// commands, display settings, the score's view mode, voices and voice
// colouring, and the graphical controllers.

#include "app/Melvora4View.h"

#include <map>
#include <span>

#include <QAction>
#include <QCursor>
#include <QPainter>
#include <QPixmap>
#include <QMenu>

#include "app/CheckedMessageBox.h"
#include "app/ControlBars.h"
#include "app/MainFrame.h"
#include "app/Melvora4App.h"
#include "app/Melvora4Doc.h"
#include "dialogs/instruments/ui/AssociateDlg.h"
#include "dialogs/layout/ui/EMFFrame.h"
#include "dialogs/palettes/PaletteLayout.h"
#include "dialogs/palettes/PaletteSet.h"
#include "dialogs/palettes/ui/PaletteBitmaps.h"
#include "editing/EditorDialogs.h"
#include "editing/ScoreEditController.h"
#include "images/ui/ImageDialogs.h"
#include "layout/TextMeasure.h"
#include "platform/StringTable.h"
#include "score/Score.h"

using namespace palette_cmd;
using namespace edit_mode;

namespace {

// Runs the score view's commands and reports their state. OnCommand takes a command id, offers it
// to the clipboard, print and scan handlers, then to its own switch, then to the structure,
// score-wide and transpose handlers, and last treats it as a palette tool. UpdateCommand walks the
// same chain to say whether an id is enabled and checked, so a new command needs a place in both.
// The current tool and editing mode live in the shared palette set, while display choices live in
// the document's or the application's settings. Methods that change any of these then refresh the
// cursor, the parts or the views as the change requires.
constexpr int kTextStylesCommand = 33212;
constexpr uint32_t kTitle = 57344, kHiddenSymbolsHint = 132, kDoNotShowAgain = 30;
constexpr uint32_t kHiddenSymbolsHintPref = 1061, kActiveStaffPref = 65, kVoiceColouring = 160;
constexpr uint32_t kPartNames = 8240, kMeasureNumbers = 8243, kMeasureNumbersKept = 8299, kLyrics = 8247,
                   kChordSymbols = 8194, kErrorMeasures = 8252, kPlayAsWritten = 8321;

constexpr int kAssociateImages = 32814;
constexpr uint32_t kAssociationPreview = 96;

// Commands that run in the score pane when the image pane gets them.
bool IsPartnerCommand(int id)
{
    // OnCommand and UpdateCommand both consult this list, so a forwarded command also takes its
    // enabled and checked state from the pane that will run it.
    switch (id) {
    case 288: case 285: case 286: case 287: case 32819: case 32917: case 32939: case 35025: case 32851: case 32814:
    case 32988: case 32989: case 57607: case 57608: case 34106: case 32925: case 34109: case 33199:
        return true;
    default:
        return false;
    }
}

CPaletteSet& Palettes()
{
    return CPaletteSet::Get();
}

} // namespace

bool IsScoreViewCommand(int id)
{
    static constexpr int kIds[] = {2,     32834, 32845, 32836, 33186, 33207, 22464, 375,   32957, 32855, 63506,
                                   63505, 33159, 32848, 32849, 32850, 32878, 32879, 63580, 63581, 63582, 63583,
                                   63584, 63585, 63591, 63592, 63593, 63595, 63543, 63544, 32960, 32770, 32918,
                                   904,   905,   903,   902,   115,   116,   117,   33189, 32839, 300,   301,
                                   302,   303,   304,   32980, 32981, 32982, 32983, 32988, 32989,
                                   32827, 32830, 32833, 32921, 32851, 33212, 57642, 57632, 57634, 57635, 57637, 57639,
                                   35025, 32939, 57607, 57608, 34106, 32925, 34109, 33199, 32814, 285, 286, 287, 288};
    // Palette tools are recognised by range and score-wide commands by their own test, so neither
    // group needs entries in the table above.
    if ((id >= kFirst && id <= 16574) || IsScoreWideCommand(id))
        return true;
    for (int known : kIds)
        if (known == id)
            return true;
    return false;
}

CMelvora4View* CMelvora4View::ScorePaneView()
{
    // A score pane answers with itself. An image pane asks its splitter, and falls back to itself
    // when there is none, which is why callers compare the result with this before forwarding:
    // without that check they would call themselves endlessly.
    if (!IsImagePane())
        return this;
    if (CEMFSplitter* splitter = Splitter())
        return static_cast<CMelvora4View*>(splitter->ScorePane());
    return this;
}

void CMelvora4View::OnAssociateImages()
{
    CScore* score = m_document->GetScore();
    if (!score)
        return;
    // The dialog works on its own list of page entries. The score is written after acceptance, so
    // cancelling leaves score, setting and modified flag as they were.
    CAssociateDlg dialog(window());
    score->FillPageImageEntries(dialog.m_pages);
    dialog.m_partCount = score->GetPartCount();
    dialog.m_preview = !m_app || m_app->GetSettingBool(kAssociationPreview);
    if (dialog.DoModal() != QDialog::Accepted)
        return;
    if (m_app)
        m_app->SetSettingBool(kAssociationPreview, dialog.m_preview);
    bool hasImages = false;
    for (const CImgItem& page : dialog.m_pages) {
        // Entries with a page count below 1 are not written to the score, yet a path on such an
        // entry still counts towards hasImages below.
        if (page.pageCount >= 1)
            score->SetPageImage(page.partIndex, page.pageIndex, page.path, page.pageNumber);
        hasImages = hasImages || !page.path.empty();
    }
    m_document->SetModifiedFlag(true);
    CEMFSplitter* splitter = ScorePaneView()->Splitter();
    // The image pane is opened at half height if at least one page has an image and the view is
    // not already split; an existing split keeps its position.
    if (splitter && splitter->PaneCount() < 2 && hasImages)
        splitter->SplitAt(splitter->height() / 2);
    m_document->UpdateAllViews(nullptr, 3);
}

void CMelvora4View::UpdateViews()
{
    m_document->UpdateAllViews(nullptr, 0);
}

Qt::CursorShape CMelvora4View::ToolCursorShape() const
{
    // ToolViewCursor deals with Library cursors before it calls this, so from there just the other
    // kinds arrive. Program ids without a case of their own get the cross-hair.
    const ToolCursor& cursor = Palettes().GetCursor();
    switch (cursor.kind) {
    case ToolCursor::Library: return Qt::CrossCursor;
    case ToolCursor::Program:
        switch (cursor.id) {
        case 221: return Qt::WaitCursor;
        case 342: return Qt::OpenHandCursor;
        case 343: return Qt::ClosedHandCursor;
        case 212: return Qt::SizeAllCursor;
        case 20602: return Qt::ForbiddenCursor;
        case 20603: return Qt::PointingHandCursor;
        case 165: return Qt::DragCopyCursor;
        case 19353: return Qt::IBeamCursor;
        default: return Qt::CrossCursor;
        }
    default: return Qt::ArrowCursor;
    }
}

namespace {

// The base picture of the button that chooses a tool, on a palette or a fly-out; 0 for none.
int ToolBitmap(int command)
{
    using namespace palette_layout;
    // A base of 0 means "not found" to the callers below, so a matching button without a picture
    // lets the search go on to the next palette or fly-out.
    const auto find = [command](std::span<const Button> buttons) {
        for (const Button& button : buttons)
            if (button.command == command)
                return button.base;
        return 0;
    };
    // Palettes are searched before fly-outs, so a tool that appears on both takes its palette
    // picture.
    for (int p = 0; p < kPaletteCount; ++p)
        if (const int base = find(GetPalette(p).buttons))
            return base;
    // Fly-out titles are sparse in this range; GetFlyout gives null for the gaps, which are
    // skipped.
    for (int title = kRehearsalFlyout; title <= 16383; ++title)
        if (const Flyout* flyout = GetFlyout(title))
            if (const int base = find(flyout->buttons))
                return base;
    return 0;
}

// A tool cursor drawn from the tool's button picture: a cross-hair at the hot
// spot, the picture beside it, struck through in delete mode and turned
// upside down for stems down.
QCursor DrawnToolCursor(int tool, int id)
{
    // Finished cursors are kept by tool and cursor id, because the search, scaling and drawing
    // would otherwise be repeated at each refresh. The id is part of the key since it tells the
    // delete and stem-down variants of one tool apart.
    static std::map<std::pair<int, int>, QCursor> made;
    if (auto found = made.find({tool, id}); found != made.end())
        return found->second;
    const int base = ToolBitmap(tool);
    const QPixmap picture = base > 0 ? LoadPaletteBitmap(base) : QPixmap();
    // The plain cross-hair is returned without being stored, so a tool whose picture can't be
    // found is looked up again next time.
    if (picture.isNull())
        return QCursor(Qt::CrossCursor);
    // The distance between cursor id and tool id carries the variant as bits: 512 for deleting,
    // 2048 for stems down. An id of tool + 2560 gives 2048 + 512, so the picture is both flipped
    // and struck through.
    const int offset = id - tool;
    const bool deleting = offset == 512 || (offset & 512) != 0;
    const bool stemDown = (offset & 2048) != 0;
    QPixmap sheet(32, 32);
    sheet.fill(Qt::transparent);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    // The picture is at most 22 pixels on a side and is drawn from (9, 9), so it ends by pixel 31
    // of the 32-pixel sheet and stays clear of the cross-hair, which reaches 8.
    QImage image = picture.toImage().scaled(22, 22, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (stemDown)
        image = image.mirrored(false, true);
    painter.drawImage(9, 9, image);
    // A wide white stroke goes down first and a thin black one over it, which keeps the cross-hair
    // visible on dark and light ground alike. Swapping the order would cover the black line.
    for (const auto& [pen, width] : {std::pair{QColor(Qt::white), 3}, std::pair{QColor(Qt::black), 1}}) {
        painter.setPen(QPen(pen, width));
        painter.drawLine(0, 4, 8, 4);
        painter.drawLine(4, 0, 4, 8);
    }
    if (deleting) {
        painter.setPen(QPen(QColor(200, 0, 0), 2));
        painter.drawLine(10, 10, 30, 30);
        painter.drawLine(30, 10, 10, 30);
    }
    // Painting ends before the cursor takes its copy of the sheet, so the pixmap is no longer in
    // use by the painter.
    painter.end();
    // The hot spot (4, 4) is where the two cross-hair lines meet; move both together.
    return made.emplace(std::pair{tool, id}, QCursor(sheet, 4, 4)).first->second;
}

} // namespace

QCursor CMelvora4View::ToolViewCursor() const
{
    const ToolCursor& cursor = Palettes().GetCursor();
    // The tool id finds the picture and the cursor id selects the variant, so both are passed on.
    if (cursor.kind == ToolCursor::Library)
        return DrawnToolCursor(Palettes().GetCurrentTool(), cursor.id);
    return QCursor(ToolCursorShape());
}

void CMelvora4View::RefreshToolCursor(bool handGrip)
{
    const bool busy = m_controller && m_controller->IsBusy();
    // The palette set must work out its cursor before the viewport asks for it; the other way
    // round the viewport would keep the previous tool's cursor.
    Palettes().RefreshCursor(busy, busy, handGrip);
    viewport()->setCursor(ToolViewCursor());
}

void CMelvora4View::SetExclusiveMode(uint32_t bit, bool updateViews)
{
    // The first argument is the mask of bits to replace, the second their new value. Passing the
    // whole group clears whichever editing mode was on, which is what keeps these modes exclusive.
    Palettes().SetModeBits(kGroup, bit);
    RefreshToolCursor();
    if (updateViews)
        UpdateViews();
}

void CMelvora4View::ToggleWithRestore(uint32_t bit)
{
    CPaletteSet& set = Palettes();
    // The first press saves the current group and enters the mode, the second goes back. There is
    // one saved word: from delete, zoom saves delete, select then saves zoom, and select again
    // returns to zoom. Pressing zoom now would restore zoom itself, so the check after the restore
    // falls back to insert.
    if (set.GetMode() & bit) {
        set.SetModeBits(kGroup, set.GetSavedModeWord() & kGroup);
        if (set.GetMode() & bit)
            set.SetModeBits(kGroup, kInsert);
    } else {
        set.SetSavedModeWord(set.GetMode() & kGroup);
        set.SetModeBits(kGroup, bit);
    }
    RefreshToolCursor();
    UpdateViews();
}

void CMelvora4View::ToggleHiddenSymbols()
{
    CPaletteSet& set = Palettes();
    // Inverting the mode word and masking it with the same bit flips that bit alone.
    set.SetModeBits(kHiddenSymbols, ~set.GetMode() & kHiddenSymbols);
    // The hint appears when the symbols are being switched on, not off, and for as long as its
    // preference is still set.
    if ((set.GetMode() & kHiddenSymbols) && m_app && m_app->GetPrefBool(kHiddenSymbolsHintPref)) {
        // The value starts at 1, so the hint is switched off for good unless the message box
        // changes it.
        int ticked = 1;
        ShowCheckedMessageBox(kTitle, kHiddenSymbolsHint, kDoNotShowAgain, MB_OK | MB_ICONINFORMATION, &ticked);
        if (ticked == 1)
            m_app->SetPrefBool(kHiddenSymbolsHintPref, false);
    }
    RefreshToolCursor();
    // The parts are refreshed before the repaint, so the views draw them with the new setting.
    if (CScore* score = m_document->GetScore())
        score->RefreshParts();
    viewport()->update();
    UpdateViews();
}

void CMelvora4View::LetterToolCommand(int tool)
{
    CPaletteSet& set = Palettes();
    // A tool that is not current is selected in insert mode. Repeating the command for the current
    // tool swaps insert and delete, and from another mode, such as zoom, it returns to insert with
    // the tool kept.
    if (set.GetCurrentTool() != tool) {
        set.UncheckTools(true);
        set.SelectTool(tool);
        set.SetModeBits(kGroup, kInsert);
    } else if (set.GetMode() & (kInsert | kDelete)) {
        // With insert alone set, the inverted word masked to these two bits leaves delete alone,
        // and the reverse.
        set.SetModeBits(kInsert | kDelete, ~set.GetMode() & (kInsert | kDelete));
    } else {
        set.SetModeBits(kGroup, kInsert);
    }
    RefreshToolCursor();
}

void CMelvora4View::SetDisplaySetting(int id)
{
    CMelvora4Doc& doc = *m_document;
    CScore* score = doc.GetScore();
    bool refreshParts = false;
    if (id >= 63580 && id <= 63585) {
        // The ids do not follow the order of the stored values: 63583 is index 3 and stores 4,
        // while 63585 is index 5 and stores 3. UpdateCommand holds the same table, and the two
        // must stay equal for the check mark to be right.
        static constexpr int kValues[] = {0, 1, 2, 4, 5, 3};
        doc.SetPrefInt(kPartNames, kValues[id - 63580]);
    } else if (id == 63591) {
        const int32_t numbers = doc.GetPrefInt(kMeasureNumbers);
        // Before measure numbers are turned off, their current value is put aside in the
        // document's settings, so that the next press brings back the same kind of numbering.
        if (numbers != 0) {
            doc.SetSettingInt(kMeasureNumbersKept, numbers);
            doc.SetPrefInt(kMeasureNumbers, 0);
        } else {
            doc.SetPrefInt(kMeasureNumbers, doc.GetSettingInt(kMeasureNumbersKept));
        }
        viewport()->update();
    } else if (id == 63592 || id == 63593 || id == 63595) {
        doc.SetPrefInt(kChordSymbols, id == 63592 ? 0 : id == 63593 ? 2 : 3);
        // Chord symbols and lyrics ask for refreshed parts at the end, once the new value is
        // stored; the measure number branch manages with a repaint.
        refreshParts = true;
        viewport()->update();
    } else if (id == 63543 || id == 63544) {
        doc.SetPrefInt(kLyrics, id == 63543 ? 0 : 1);
        refreshParts = true;
    } else if (id == 32960) {
        doc.SetPrefBool(kErrorMeasures, !doc.GetPrefBool(kErrorMeasures));
    } else if (id == 32770) {
        doc.SetPrefInt(kPlayAsWritten, doc.GetPrefInt(kPlayAsWritten) == 1 ? 0 : 1);
        if (score) {
            // The score takes over the new switch before its measures are recomputed, and the
            // controller's position is synchronised after that.
            score->SyncPlaybackSwitches();
            score->RecomputeAllMeasures();
        }
        if (m_controller)
            m_controller->SyncPosition();
    } else if (id == 32918) {
        // This preference belongs to the application, so unlike the document settings above it
        // holds for other scores too.
        if (m_app)
            m_app->SetPrefBool(kActiveStaffPref, !m_app->GetPrefBool(kActiveStaffPref));
    }
    if (refreshParts && score)
        score->RefreshParts();
    UpdateViews();
}

void CMelvora4View::SetScoreViewMode(int mode)
{
    CScore* score = m_document->GetScore();
    if (!score)
        return;
    score->SetViewMode(mode);
    score->RefreshParts();
    // The status bar is given the same mode number as the score, so its page layout display
    // follows menu commands as well.
    if (m_app && m_app->GetMainFrame())
        m_app->GetMainFrame()->StatusBar().SetPageLayout(mode);
    viewport()->update();
    UpdateViews();
}

void CMelvora4View::UpdateModeButtons()
{
    if (!m_app || !m_app->GetMainFrame())
        return;
    // Without a controller the buttons show voice 1. The low two bits of the setting hold the
    // colouring, and a value other than 0 counts as on.
    const int voice = m_controller ? m_controller->GetCurrentVoice() : 1;
    m_app->GetMainFrame()->ControlBars().SetModeButtonImages(voice, (m_app->GetSettingDword(kVoiceColouring) & 3) != 0);
}

void CMelvora4View::SetVoiceColouring(int id)
{
    if (!m_app)
        return;
    const uint32_t old = m_app->GetSettingDword(kVoiceColouring);
    // Ids 115 to 117 become 0 to 2 in the low two bits, and bits 2 to 15 of the old value are
    // kept. With an old value of 6, id 116 gives 1 | 4 = 5.
    m_app->SetSettingDword(kVoiceColouring, static_cast<uint32_t>(id - 115) | (old & 0xFFFC));
    UpdateModeButtons();
    UpdateViews();
}

void CMelvora4View::ShowVoiceMenu()
{
    // Voice line mode is entered before the menu opens. If it is already on, nothing is reset.
    if (!(Palettes().GetMode() & kVoiceLine))
        SetExclusiveMode(kVoiceLine, false);
    QMenu menu(this);
    for (int voice = 1; voice <= 4; ++voice) {
        QString text = QString::fromStdString(LoadResString(24696));
        text.replace(QStringLiteral("%d"), QString::number(voice));
        QAction* action = menu.addAction(text);
        action->setCheckable(true);
        action->setChecked(m_controller && m_controller->GetCurrentVoice() == voice);
        // Voices 1 to 4 become commands 300 to 303; OnCommand subtracts 299 again to get the
        // voice.
        const int id = 299 + voice;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
    QRect below;
    if (m_app && m_app->GetMainFrame())
        below = m_app->GetMainFrame()->ControlBars().GetVoiceButtonRect();
    // The menu opens under the voice button, or at the mouse when no main frame or button
    // rectangle is available. The call returns after the menu has closed.
    menu.exec(below.isEmpty() ? QCursor::pos() : below.bottomLeft());
}

void CMelvora4View::ChooseGraphicalController(int id)
{
    if (!m_controller)
        return;
    CPaletteSet& set = Palettes();
    // If Shift has put the view into temporary nudge mode, the tempo command first brings back the
    // tool state saved when that mode began.
    if (id == 32989 && (set.GetMode() & kTempNudge)) {
        set.RestoreToolState();
        RefreshToolCursor();
        UpdateViews();
    }
    const uint8_t kind = id == 32988 ? CScoreEditController::kVelocityShown : CScoreEditController::kTempoShown;
    // Choosing the kind already shown switches the display between off (0) and mode 3. Choosing
    // the other kind keeps a display that is on in its present mode, so mode 2 stays 2, and opens
    // mode 3 if it was off.
    if (m_controller->GetGraphicalByte() & kind) {
        m_controller->SetGraphicalControllerMode(m_controller->GetGraphicalMode() == 0 ? 3 : 0);
    } else {
        m_controller->SetGraphicalKind(kind);
        if (m_controller->GetGraphicalMode() == 0)
            m_controller->SetGraphicalControllerMode(3);
    }
    const int mode = m_controller->GetGraphicalMode();
    const uint8_t shown = m_controller->GetGraphicalByte();
    // A kind can be edited when it is the one shown and the display is on. UpdateCommand checks
    // the menu entries by the same two conditions.
    m_controller->SetEditingFlags((shown & CScoreEditController::kVelocityShown) && mode != 0,
                                  (shown & CScoreEditController::kTempoShown) && mode != 0);
    UpdateViews();
    RefreshToolCursor();
}

bool CMelvora4View::OnCommand(int id)
{
    if (IsImagePane() && IsPartnerCommand(id)) {
        CMelvora4View* score = ScorePaneView();
        if (score && score != this)
            return score->OnCommand(id);
    }
    CPaletteSet& set = Palettes();
    // The handlers and cases below use the controller, so it is prepared first. They still test
    // for null.
    EnsureController();
    // Clipboard commands come before the text editor is closed, so they can still act while text
    // is being typed.
    if (OnClipboardCommand(id))
        return true;
    // Any other command ends text editing first, keeping what was typed.
    if (m_controller && m_controller->GetTextEditor()) {
        m_controller->CloseTextEditor(true);
        UpdateViews();
    }
    if (OnPrintCommand(id) || OnScanViewCommand(id))
        return true;
    switch (id) {
    case kAssociateImages:
        OnAssociateImages();
        return true;
    case 32815: {
        // The image information of the page image behind the current page.
        std::string path;
        int page = 0;
        if (m_controller && m_controller->GetCurrentImageInfo(path, page))
            ShowImageInfoForFile(m_app, path, page - 1, window());
        return true;
    }
    case 32834:
    case 32845: SetExclusiveMode(kInsert, true); return true;
    case 32836: SetExclusiveMode(kDelete, true); return true;
    case 33186: SetExclusiveMode(kProperties, true); return true;
    // Escape arrives here through keyPressEvent: it drops the tool and goes to properties mode.
    case 2:
        set.SetModeBits(kGroup, kProperties);
        set.UncheckTools(true);
        RefreshToolCursor();
        return true;
    case 33207: SetExclusiveMode(kHand, true); return true;
    case 22464: SetExclusiveMode(kProgramChange, false); return true;
    case 375: ToggleWithRestore(kZoom); return true;
    case 32957: ToggleWithRestore(kNudge); return true;
    case 32855: ToggleWithRestore(kSelect); return true;
    case 63506: set.SetModeBits(kAutoBeaming, ~set.GetMode() & kAutoBeaming); return true;
    case 63505: set.SetModeBits(kAutoSpacing, ~set.GetMode() & kAutoSpacing); return true;
    case 33159: ToggleHiddenSymbols(); return true;
    case 32848: LetterToolCommand(kDot); return true;
    case 32849: LetterToolCommand(kMultipleTie); return true;
    case 32850:
        // This works when a note value from eighth to 128th is checked. Repeated presses go from
        // no beam to right, middle, left and then right again.
        if (set.FindCheckedInRange(kNoteEighth, kNote128th)) {
            const int beam = set.IsChecked(kRightBeam) ? kMiddleBeam : set.IsChecked(kMiddleBeam) ? kLeftBeam
                                                                                                   : kRightBeam;
            set.SelectTool(beam);
            RefreshToolCursor();
        }
        return true;
    case 32878:
        // Repeated presses go round: the first enters delete mode, the next saves the tool and
        // drops it so that deleting goes on without one, and the one after brings the saved tool
        // back.
        if (!(set.GetMode() & kDelete)) {
            set.SetModeBits(kGroup, kDelete);
        } else if (set.GetCurrentTool()) {
            set.SaveToolState();
            set.UncheckTools(true);
        } else {
            set.RestoreToolState();
        }
        RefreshToolCursor();
        UpdateViews();
        return true;
    case 32879:
        // Pressing again while the cluster tool is current returns to the last note value used;
        // otherwise the cluster tool is selected.
        if (set.FindCheckedInRange(kNoteBreve, kCluster) && set.IsActive(kCluster) &&
            set.GetCurrentTool() == kCluster)
            set.SelectTool(set.GetLastNoteValue());
        else
            set.SelectTool(kCluster);
        RefreshToolCursor();
        UpdateViews();
        return true;
    case 63580: case 63581: case 63582: case 63583: case 63584: case 63585: case 63591: case 63592: case 63593:
    case 63595: case 63543: case 63544: case 32960: case 32770: case 32918:
        SetDisplaySetting(id);
        return true;
    case 904: SetScoreViewMode(0); return true;
    case 905: SetScoreViewMode(1); return true;
    case 903: SetScoreViewMode(2); return true;
    case 902: SetScoreViewMode(3); return true;
    case 115: case 116: case 117: SetVoiceColouring(id); return true;
    case 33189:
        // The toggle goes to 115 (off) from either kind of colouring and to 116 from off, so a
        // colouring of 117 is not remembered.
        SetVoiceColouring(m_app && (m_app->GetSettingDword(kVoiceColouring) & 3) != 0 ? 115 : 116);
        return true;
    case 32839: ShowVoiceMenu(); return true;
    case 300: case 301: case 302: case 303: case 304:
        if (m_controller)
            m_controller->SetCurrentVoice(id - 299);
        UpdateModeButtons();
        return true;
    case 32980: case 32981: case 32982: case 32983:
        // Choosing the mode already shown does nothing, so the saved tool state is not overwritten
        // by a repeated click.
        if (m_controller && m_controller->GetGraphicalMode() != id - 32980) {
            const int mode = id - 32980;
            m_controller->SetGraphicalControllerMode(mode);
            // Editable views keep no tool; the others bring the tools back.
            if (mode >= 2) {
                // The tool state is saved before the mode bits and the tools are cleared; saving
                // afterwards would store an empty state, and going back to mode 0 or 1 would bring
                // back nothing.
                set.SaveToolState();
                set.SetModeBits(0xFFFFFFFF, 0);
                set.UncheckTools(true);
            } else {
                set.RestoreToolState();
            }
            RefreshToolCursor();
            UpdateViews();
        }
        return true;
    case 32988: case 32989: ChooseGraphicalController(id); return true;
    case kTextStylesCommand: EditScoreTextStyles(); return true;
    default: break;
    }
    if (OnStructureCommand(id))
        return true;
    if (OnScoreWideCommand(id))
        return true;
    if (OnTransposeCommand(id))
        return true;
    // Tools are tested last, after the handlers above have declined the id. Selecting one also
    // takes the keyboard focus, so letter keys go to the score, and leaves whatever editing mode
    // was on for insert.
    if (id >= kFirst && id <= 16574) {
        set.SelectTool(id);
        setFocus();
        set.SetModeBits(kGroup, kInsert);
        RefreshToolCursor();
        return true;
    }
    return false;
}

void CMelvora4View::EditScoreTextStyles()
{
    CScore* score = m_controller ? m_controller->GetScore() : nullptr;
    // The editor works on the controller's score through its transaction, so it needs a controller
    // and a document that is not busy.
    if (!score || m_document->IsBusyDocument())
        return;
    // A negative result skips the rest. Otherwise the texts are measured with the changed styles
    // before the parts are refreshed from them.
    if (RunTextStylesEditor(*score, m_controller->GetTransaction()) >= 0) {
        MeasureTexts(*score, m_controller->GetPainter());
        score->RefreshParts();
    }
    update();
    UpdateViews();
}

std::optional<CMelvora4View::CommandState> CMelvora4View::UpdateCommand(int id)
{
    if (IsImagePane() && IsPartnerCommand(id)) {
        CMelvora4View* score = ScorePaneView();
        if (score && score != this)
            return score->UpdateCommand(id);
    }
    const CPaletteSet& set = Palettes();
    const uint32_t mode = set.GetMode();
    // Commands reported through this helper are always enabled and just their check mark varies. A
    // check value of -1 is used below for commands reported without a check mark.
    const auto radio = [](bool on) { return CommandState{true, on ? 1 : 0}; };
    const CMelvora4Doc& doc = *m_document;
    if (const auto clipboard = UpdateClipboardCommand(id))
        return clipboard;
    if (const auto printing = PrintCommandState(id))
        return printing;
    if (const auto scanView = ScanViewCommandState(id))
        return scanView;
    switch (id) {
    case 32815: return CommandState{m_controller && m_controller->HasCurrentImage(), -1};
    case kAssociateImages: return CommandState{doc.GetScore() != nullptr, -1};
    case 32834: case 32845: return radio(mode & kInsert);
    case 32836: return radio(mode & kDelete);
    case 33186: return radio(mode & kProperties);
    case 33207: return radio(mode & kHand);
    case 22464: return radio(mode & kProgramChange);
    case 375: return radio(mode & kZoom);
    case 32957: return radio(mode & kNudge);
    case 32855: return radio(mode & kSelect);
    case 63506: return radio(mode & kAutoBeaming);
    case 63505: return radio(mode & kAutoSpacing);
    case 33159: return radio(mode & kHiddenSymbols);
    case 63580: case 63581: case 63582: case 63585: case 63583: case 63584: {
        static constexpr int kValues[] = {0, 1, 2, 4, 5, 3};
        return radio(doc.GetPrefInt(kPartNames) == kValues[id - 63580]);
    }
    case 63591: return radio(doc.GetPrefInt(kMeasureNumbers) != 0);
    case 63592: return radio(doc.GetPrefInt(kChordSymbols) == 0);
    case 63593: return radio(doc.GetPrefInt(kChordSymbols) == 2);
    case 63595: return radio(doc.GetPrefInt(kChordSymbols) == 3);
    case 63543: return radio(doc.GetPrefInt(kLyrics) == 0);
    case 63544: return radio(doc.GetPrefInt(kLyrics) == 1);
    case 32960: return radio(doc.GetPrefBool(kErrorMeasures));
    case 32770: return radio(doc.GetPrefInt(kPlayAsWritten) == 1);
    case 32918: return radio(m_app && m_app->GetPrefBool(kActiveStaffPref));
    case 904: case 905: case 903: case 902: {
        // The table is indexed by id - 902 and reverses the cases in OnCommand: 904 is index 2,
        // mode 0, and 902 is index 0, mode 3.
        static constexpr int kModes[] = {3, 2, 0, 1}; // 902..905
        const CScore* score = m_document->GetScore();
        return radio(score && score->GetViewMode() == kModes[id - 902]);
    }
    case 115: case 116: case 117:
        return radio(m_app && static_cast<int>(m_app->GetSettingDword(kVoiceColouring) & 3) + 115 == id);
    case 33189: return CommandState{true, -1};
    // The voice menu is enabled when the colouring value is exactly 1, that is after command 116;
    // its check mark follows voice line mode separately.
    case 32839: return CommandState{m_app && (m_app->GetSettingDword(kVoiceColouring) & 3) == 1, (mode & kVoiceLine) ? 1 : 0};
    case 32980: case 32981: case 32982: case 32983:
        return CommandState{m_controller != nullptr, m_controller && m_controller->GetGraphicalMode() + 32980 == id};
    case 32988: case 32989: {
        if (!m_controller)
            return CommandState{false, 0};
        const uint8_t kind = id == 32988 ? CScoreEditController::kVelocityShown : CScoreEditController::kTempoShown;
        return radio((m_controller->GetGraphicalByte() & kind) && m_controller->GetGraphicalMode() != 0);
    }
    case 32848: case 32849: case 32850: case 32878: case 32879: case 2: return CommandState{};
    case kTextStylesCommand:
        return CommandState{m_controller && m_controller->GetScore() && !m_document->IsBusyDocument(), -1};
    default: break;
    }
    if (auto state = StructureCommandState(id))
        return state;
    if (auto state = ScoreWideCommandState(id))
        return state;
    if (auto state = TransposeCommandState(id))
        return state;
    if (id >= kFirst && id <= kLast) {
        bool enabled = set.IsEnabled(id);
        // The lyric tool is disabled while the lyrics preference is 1, the value command 63544
        // stores, whatever the palette set says.
        if (id == kLyric && doc.GetPrefInt(kLyrics) == 1)
            enabled = false;
        return CommandState{enabled, set.IsActive(id) ? 1 : 0};
    }
    // An empty result means no handler knows the id, which differs from a known but disabled
    // command. BuildContextMenu disables its entry in both cases.
    return std::nullopt;
}

/*
 * Connects one main frame's palette windows to the shared CPaletteSet and routes menu commands and
 * function keys to it. Create installs the windows and callbacks first, then builds the palettes
 * and reads their positions, and OnFrameClosing stores those positions again. ActivateDocument and
 * CloseDocument keep m_document and m_score as a pair that tells whose palette state is attached
 * to the set.
 */
#include "app/PaletteCommands.h"

#include <QMainWindow>
#include <QMenu>

#include "app/Melvora4App.h"
#include "app/Melvora4Doc.h"
#include "dialogs/palettes/PaletteLayout.h"
#include "dialogs/palettes/PaletteSet.h"
#include "dialogs/palettes/ui/CustomToolDialogs.h"
#include "dialogs/palettes/ui/PaletteWindows.h"
#include "dialogs/palettes/ui/PropertyDialogs.h"
#include "dialogs/palettes/ui/ToolBoxSlider.h"
#include "platform/TimerLibrary.h"
#include "score/Score.h"

namespace {

constexpr int kShowAll = 32897, kHideAll = 32898, kRecycle = 99;
constexpr uint32_t kRecyclePref = 64, kSmartPalettesPref = 68, kRehearsalStyle = 8224;

CPaletteSet& Set()
{
    return CPaletteSet::Get();
}

} // namespace

CPaletteCommands::CPaletteCommands(QMainWindow& frame, CMelvora4App* app, CMVToolBox::CommandSink sink)
    : m_frame(frame), m_app(app), m_windows(std::make_unique<CPaletteWindows>(&frame, std::move(sink)))
{
}

CPaletteCommands::~CPaletteCommands()
{
    // The set is shared, so it is cleared only while it still points at this object's windows. The
    // view state goes first, before the windows are taken away.
    if (Set().GetWindows() == m_windows.get()) {
        Set().AttachViewState(nullptr);
        Set().SetWindows(nullptr);
    }
}

void CPaletteCommands::Create(QMenu* palettesMenu)
{
    CPaletteSet& set = Set();
    set.SetWindows(m_windows.get());
    m_windows->SetShownHandler([this] { Set().KeepDefaultPalettesApart(); });
    if (m_app) {
        set.SetRecycle(m_app->GetPrefBool(kRecyclePref));
        set.SetSmartPalettes(m_app->GetPrefBool(kSmartPalettesPref));
    }
    QMainWindow* frame = &m_frame;
    set.SetCustomDialog([frame](int command, std::array<uint16_t, 5>& values) {
        return RunCustomToolDialog(frame, command, values);
    });
    InstallPropertyDialogs(frame);
    // A QPointer turns null when Qt destroys the menu, so the stored callback then returns null
    // instead of a dangling pointer.
    QPointer<QMenu> menu = palettesMenu;
    CPaletteBar::SetMenuSource([menu]() -> QMenu* { return menu.data(); });
    // Until the playback library's message entry is wired, the library itself takes the message.
    CMVTempoToolBoxSlider::SetMessageSink([](uint32_t message, int32_t target) {
        if (CTimerLibrary* library = GetTimerLibrary())
            library->MidiMessage(message, target);
    });
    // The palettes must exist before their positions are exchanged: false reads the placement,
    // true in OnFrameClosing stores it.
    set.CreatePalettes();
    set.ExchangePositions(false);
}

void CPaletteCommands::OnFrameClosing(bool scoreOpen)
{
    CPaletteSet& set = Set();
    if (scoreOpen)
        set.SyncPalettePositions(true);
    set.ExchangePositions(true);
}

bool CPaletteCommands::OnCommand(int id)
{
    CPaletteSet& set = Set();
    if (CPaletteSet::IsPaletteWindowId(id))
        return set.TogglePalette(id, 0);
    switch (id) {
    case kShowAll:
    case kHideAll:
        set.SetReplaceTarget(0);
        set.ShowAllPalettes(id == kShowAll);
        return true;
    case kRecycle:
        set.SetReplaceTarget(0);
        // With an application the preference is flipped and read back, so that it and the set
        // agree. Without one, the set's own flag is flipped.
        if (m_app)
            m_app->SetPrefBool(kRecyclePref, !m_app->GetPrefBool(kRecyclePref));
        set.SetRecycle(m_app ? m_app->GetPrefBool(kRecyclePref) : !set.GetRecycle());
        return true;
    default: return false;
    }
}

void CPaletteCommands::ResetPlacement(bool scoreOpen)
{
    CPaletteSet& set = Set();
    set.SetReplaceTarget(0);
    if (!scoreOpen)
        return;
    set.ResetPalettePositions();
    m_windows->ResetControls();
    set.SyncPalettePositions(false);
}

std::optional<CPaletteCommands::State> CPaletteCommands::UpdateCommand(int id) const
{
    // The command id less kFirstPalette is the palette's index; OnFunctionKey goes the other way.
    // Show all and hide all report -1 for checked, as they have no on or off state.
    if (CPaletteSet::IsPaletteWindowId(id))
        return State{true, m_windows->IsPaletteShown(id - palette_cmd::kFirstPalette) ? 1 : 0};
    if (id == kShowAll || id == kHideAll)
        return State{true, -1};
    if (id == kRecycle)
        return State{true, Set().GetRecycle() ? 1 : 0};
    return std::nullopt;
}

void CPaletteCommands::UpdateButtons(const CMVToolBox::UpdateHandler& handler)
{
    m_windows->UpdateCommands(handler);
}

bool CPaletteCommands::OnFunctionKey(int number)
{
    const int palette = palette_layout::PaletteOfFunctionKey(number);
    if (palette < 0)
        return false;
    // The command toggles, so sending it to a visible palette would hide it. The key counts as
    // handled either way.
    if (!m_windows->IsPaletteShown(palette))
        Set().TogglePalette(palette_cmd::kFirstPalette + palette, 0);
    return true;
}

void CPaletteCommands::ActivateDocument(CMelvora4Doc* document)
{
    CScore* score = document ? document->GetScore() : nullptr;
    // The score is compared too, because a document can take a new score while its own pointer
    // stays the same. With nothing changed, the frequent calls end here.
    if (document == m_document && score == m_score)
        return;
    CPaletteSet& set = Set();
    // The document read a new score: the old score's record went with it, unsaved.
    if (m_document && document == m_document)
        set.DetachViewState(set.GetAttached());
    m_document = document;
    m_score = score;
    if (score) {
        set.SetRehearsalLetters(document->GetPrefInt(kRehearsalStyle) == 1);
        set.UpdateRehearsalMarkButtons();
    }
    set.AttachViewState(score ? &score->GetPaletteState() : nullptr);
}

void CPaletteCommands::CloseDocument(CMelvora4Doc* document)
{
    if (document != m_document)
        return;
    // Must run while the score still exists, since its palette state is reached through m_score.
    if (m_score)
        Set().DetachViewState(&m_score->GetPaletteState());
    m_document = nullptr;
    m_score = nullptr;
}

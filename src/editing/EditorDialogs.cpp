/*
 * Holds the dialog callbacks that editing calls. Each Set function moves a new entry or table into
 * a function-local static and hands back the old one, so a caller can put it back later. The Run
 * functions call the stored entry on the caller's own values, or give the cancelled answer when it
 * is empty. The Has functions test an entry without running it.
 */
#include "editing/EditorDialogs.h"

#include <utility>

namespace {

// Equal to a real Cancel, so the result alone doesn't tell an empty entry from a dismissed dialog.
constexpr int kCancelled = 2;

// Built on the first call, so a dialog can be registered even from another file's static
// initialiser, whatever the initialisation order.
CScoreDialogs& ScoreDialogs()
{
    static CScoreDialogs dialogs;
    return dialogs;
}

// The arguments go by reference, so the dialog edits the caller's object. Calling an empty
// std::function would throw, hence the test first.
template <typename Dialog, typename... Args>
int RunOrCancel(const Dialog& dialog, Args&... args)
{
    return dialog ? dialog(args...) : kCancelled;
}

TextStylesEditor& TextStylesEntry()
{
    static TextStylesEditor editor;
    return editor;
}

TempoDialog& TempoEntry()
{
    static TempoDialog dialog;
    return dialog;
}

AltEndingDialog& AltEndingEntry()
{
    static AltEndingDialog dialog;
    return dialog;
}

ExpressionDialog& ExpressionEntry()
{
    static ExpressionDialog dialog;
    return dialog;
}

CStructureDialogs& StructureDialogs()
{
    static CStructureDialogs dialogs;
    return dialogs;
}

CPropertyDialogs& PropertyDialogEntries()
{
    static CPropertyDialogs dialogs;
    return dialogs;
}

} // namespace

CPropertyDialogs SetPropertyDialogs(CPropertyDialogs dialogs)
{
    return std::exchange(PropertyDialogEntries(), std::move(dialogs));
}

// The live table, not a copy: a later SetPropertyDialogs shows through the reference. Entries may
// be empty, so test one before calling it.
const CPropertyDialogs& GetPropertyDialogs()
{
    return PropertyDialogEntries();
}

TempoDialog SetTempoDialog(TempoDialog dialog)
{
    return std::exchange(TempoEntry(), std::move(dialog));
}

AltEndingDialog SetAltEndingDialog(AltEndingDialog dialog)
{
    return std::exchange(AltEndingEntry(), std::move(dialog));
}

ExpressionDialog SetExpressionDialog(ExpressionDialog dialog)
{
    return std::exchange(ExpressionEntry(), std::move(dialog));
}

// An empty entry stops at the && and leaves values as they were.
bool RunTempoDialog(TempoDialogValues& values)
{
    return TempoEntry() && TempoEntry()(values);
}

bool RunAltEndingDialog(int32_t& number)
{
    return AltEndingEntry() && AltEndingEntry()(number);
}

bool RunExpressionDialog(std::string& text)
{
    return ExpressionEntry() && ExpressionEntry()(text);
}

bool HasTempoDialog()
{
    return static_cast<bool>(TempoEntry());
}

bool HasAltEndingDialog()
{
    return static_cast<bool>(AltEndingEntry());
}

bool HasExpressionDialog()
{
    return static_cast<bool>(ExpressionEntry());
}

// Replaces the whole table at once: passing one with only header filled empties tempo,
// formatScore, addEmptyPages and newPart.
CScoreDialogs SetScoreDialogs(CScoreDialogs dialogs)
{
    return std::exchange(ScoreDialogs(), std::move(dialogs));
}

// The value type picks the overload: CTempoDialogValues runs the entry in ScoreDialogs, while
// HasTempoDialog tests the separate TempoEntry.
int RunTempoDialog(CTempoDialogValues& values)
{
    return RunOrCancel(ScoreDialogs().tempo, values);
}

int RunFormatScoreDialog(CFormatScoreValues& values)
{
    return RunOrCancel(ScoreDialogs().formatScore, values);
}

int RunScoreHeaderDialog(CScoreHeaderValues& values)
{
    return RunOrCancel(ScoreDialogs().header, values);
}

int RunAddEmptyPagesDialog(CAddEmptyPagesValues& values)
{
    return RunOrCancel(ScoreDialogs().addEmptyPages, values);
}

int RunNewPartDialog(const CScore* score, CNewScoreSettings& settings)
{
    return ScoreDialogs().newPart ? ScoreDialogs().newPart(score, settings) : kCancelled;
}

TextStylesEditor SetTextStylesEditor(TextStylesEditor editor)
{
    return std::exchange(TextStylesEntry(), std::move(editor));
}

// The answer is a style, so an empty entry gives -1; kCancelled would read as style 2.
int RunTextStylesEditor(CScore& score, CEditTransaction* transaction, int preselected, bool locked)
{
    const TextStylesEditor& editor = TextStylesEntry();
    return editor ? editor(score, transaction, preselected, locked) : -1;
}

bool HasTextStylesEditor()
{
    return static_cast<bool>(TextStylesEntry());
}

CStructureDialogs SetStructureDialogs(CStructureDialogs dialogs)
{
    return std::exchange(StructureDialogs(), std::move(dialogs));
}

int RunGotoDialog(CGotoValues& values)
{
    return RunOrCancel(StructureDialogs().goTo, values);
}

int RunUnifyScoreDialog(CUnifyScoreValues& values)
{
    return RunOrCancel(StructureDialogs().unifyScore, values);
}

int RunBracketDialog(std::vector<CBracketRow>& rows)
{
    return RunOrCancel(StructureDialogs().bracket, rows);
}

bool HasGotoDialog()
{
    return static_cast<bool>(StructureDialogs().goTo);
}

bool HasUnifyScoreDialog()
{
    return static_cast<bool>(StructureDialogs().unifyScore);
}

bool HasBracketDialog()
{
    return static_cast<bool>(StructureDialogs().bracket);
}

int RunDrumTrackDialog(CDrumTrackValues& values)
{
    return RunOrCancel(StructureDialogs().drumTrack, values);
}

bool HasDrumTrackDialog()
{
    return static_cast<bool>(StructureDialogs().drumTrack);
}

bool HasFormatScoreDialog()
{
    return static_cast<bool>(ScoreDialogs().formatScore);
}

bool HasScoreHeaderDialog()
{
    return static_cast<bool>(ScoreDialogs().header);
}

bool HasAddEmptyPagesDialog()
{
    return static_cast<bool>(ScoreDialogs().addEmptyPages);
}

bool HasNewPartDialog()
{
    return static_cast<bool>(ScoreDialogs().newPart);
}

#include "editing/EditorDialogs.h"

#include <utility>

namespace {

constexpr int kCancelled = 2;

CScoreDialogs& ScoreDialogs()
{
    static CScoreDialogs dialogs;
    return dialogs;
}

template <typename Dialog, typename... Args>
int RunOrCancel(const Dialog& dialog, Args&... args)
{
    return dialog ? dialog(args...) : kCancelled;
}

GuitarChordEditor& ChordEditor()
{
    static GuitarChordEditor editor;
    return editor;
}

} // namespace

GuitarChordEditor SetGuitarChordEditor(GuitarChordEditor editor)
{
    return std::exchange(ChordEditor(), std::move(editor));
}

GuitarChordEditResult RunGuitarChordEditor(CGuitarChordChunk& chord, IPropertiesOwner* properties, int startCommand)
{
    const GuitarChordEditor& editor = ChordEditor();
    return editor ? editor(chord, properties, startCommand) : GuitarChordEditResult{};
}

CScoreDialogs SetScoreDialogs(CScoreDialogs dialogs)
{
    return std::exchange(ScoreDialogs(), std::move(dialogs));
}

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

#include "editing/EditorDialogs.h"

#include <utility>

namespace {

GuitarChordEditor& ChordEditor()
{
    static GuitarChordEditor editor;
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

} // namespace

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

bool HasGuitarChordEditor()
{
    return static_cast<bool>(ChordEditor());
}

GuitarChordEditor SetGuitarChordEditor(GuitarChordEditor editor)
{
    return std::exchange(ChordEditor(), std::move(editor));
}

GuitarChordEditResult RunGuitarChordEditor(CGuitarChordChunk& chord, IPropertiesOwner* properties, int startCommand)
{
    const GuitarChordEditor& editor = ChordEditor();
    return editor ? editor(chord, properties, startCommand) : GuitarChordEditResult{};
}

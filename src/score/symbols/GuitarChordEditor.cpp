/*
 * Keeps one editor callback for the whole program, which can be swapped, queried and run; running
 * without one returns a default result, not accepted and with index -1.
 */
#include "score/symbols/GuitarChordEditor.h"

#include <utility>

namespace {

GuitarChordEditor& ChordEditor()
{
    // Constructed on first use, so registration works even during static initialisation.
    static GuitarChordEditor editor;
    return editor;
}

} // namespace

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

// A chord symbol's diagram looked up again in the user's chord library,
// through the chord editor when asked.

#include <filesystem>
#include <system_error>

#include "dialogs/palettes/ChordLibrary.h"
#include "editing/EditorDialogs.h"
#include "score/symbols/GuitarChord.h"

int CGuitarChordChunk::EditGuitarChordUndoable(CEditTransaction* transaction, int how)
{
    CGuchLibrary library;
    library.LoadDefault();
    int index = library.FindExact(m_data);
    const bool missing = index < 0;
    CGuitarChunkData entry = m_data;
    // A chord with a name and a diagram joins the library, unless the user's file is unusable.
    if (missing && m_data.root != 0 && m_data.stringsAndFrets != 0 && !library.IsUserFileUnusable()) {
        const int added = library.Append(m_data);
        std::error_code error;
        std::filesystem::create_directories(CGuchLibrary::UserLibraryPath().parent_path(), error);
        if (library.WriteFile(CGuchLibrary::UserLibraryPath()) == 0)
            index = added;
    }
    if (how == 2 || (how == 1 && index < 0)) {
        CGuitarChordChunk copy;
        copy.CopyChord(*this);
        copy.SetPropertyOwner(GetDocProperties());
        const GuitarChordEditResult result = RunGuitarChordEditor(copy, GetDocProperties());
        if (result.accepted && result.libraryIndex >= 0 && missing) {
            index = result.libraryIndex;
            entry = copy.GetData();
        }
    }
    if (missing && index >= 0 && !(entry == m_data))
        ChangeDataUndoable(transaction, entry, m_displayMode);
    return index;
}

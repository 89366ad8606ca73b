// A chord symbol's diagram looked up again in the user's chord library,
// through the chord editor when asked.

#include <filesystem>
#include <system_error>

#include "score/records/ChordLibrary.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/GuitarChordEditor.h"

// The returned index is the entry found, the one just saved or the one accepted in the editor.
// `how` decides only about the editor, since a missing chord can be added to the library for each
// value of it.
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
        // The appended entry's index counts only once the file is written. After a failed write
        // the index stays -1, so `how` 1 still opens the editor.
        if (library.WriteFile(CGuchLibrary::UserLibraryPath()) == 0)
            index = added;
    }
    if (how == 2 || (how == 1 && index < 0)) {
        // The editor works on a copy, so a cancelled dialog leaves this chord untouched.
        CGuitarChordChunk copy;
        copy.CopyChord(*this);
        copy.SetPropertyOwner(GetDocProperties());
        const GuitarChordEditResult result = RunGuitarChordEditor(copy, GetDocProperties());
        if (result.accepted && result.libraryIndex >= 0 && missing) {
            index = result.libraryIndex;
            entry = copy.GetData();
        }
    }
    // A chord just appended still equals `entry`, so no change is made for it.
    if (missing && index >= 0 && !(entry == m_data))
        ChangeDataUndoable(transaction, entry, m_displayMode);
    return index;
}

int CGuitarChordChunk::RelookupDiagram(CEditTransaction* transaction, bool ask, const CGuchLibrary* library)
{
    CGuchLibrary loaded;
    if (!library) {
        loaded.LoadDefault(CGuchLibrary::Messages::Quiet);
        library = &loaded;
    }
    int index = library->FindLabel(m_data);
    // Walks on through the entries with the same label until one has bit 0x80 in its base fret,
    // else keeps the first match. With matches at 4, 9 and 12 and the bit on 9 the result is 9;
    // without the bit it is 4.
    for (int other = index; other >= 0; other = library->FindLabel(m_data, other + 1))
        if (library->Records()[static_cast<std::size_t>(other)].baseFret & 0x80) {
            index = other;
            break;
        }
    if (index >= 0) {
        CGuitarChunkData data = m_data;
        CopyLibraryChord(data, library->Records()[static_cast<std::size_t>(index)]);
        if (!(data == m_data))
            ChangeDataUndoable(transaction, data, m_displayMode);
        return index;
    }
    if (!ask)
        return -1;
    CGuitarChordChunk copy;
    copy.CopyChord(*this);
    copy.SetPropertyOwner(GetDocProperties());
    const GuitarChordEditResult result = RunGuitarChordEditor(copy, GetDocProperties());
    // An accepted edit that left the data equal makes no change, yet its library index is still
    // returned.
    if (result.accepted && !(copy.GetData() == m_data))
        ChangeDataUndoable(transaction, copy.GetData(), m_displayMode);
    return result.accepted ? result.libraryIndex : -1;
}

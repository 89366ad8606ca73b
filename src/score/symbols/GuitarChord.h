#pragma once
// A chord symbol above a staff: its name (root, quality, extension,
// addition, bass) and a fret diagram; also the record of the chord library.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/LogFont.h"
#include "score/Chunk.h"
#include "score/records/GuitarChunkData.h"

class CGuchLibrary;
class ISpanMeasureMap;

// A cleared chord record with the default strings and frets.
CGuitarChunkData ClearedChordData();


// The chord library as a count of entries and a loader of entry i.
struct CGuitarChordLibrary {
    int count = 0;
    // False for an entry that cannot be loaded.
    std::function<bool(int, CGuitarChunkData&)> load;
};

class CGuitarChordChunk : public CMeasureSimplePosChunk {
public:
    static constexpr Tag kTag = MakeTag("guch");
    static constexpr uint16_t kFirstVersionWithDisplayMode = 515;

    // A chord outside a measure (library, editor, clipboard).
    CGuitarChordChunk();
    explicit CGuitarChordChunk(int32_t id);

    void Read(CEnfReadStream& stream) override;
    // "Delete guitar chord": a cleared chord, the position word 0, then the deletion.
    bool DeleteUndoable(CEditTransaction* transaction, uint32_t hint) override;
    bool AcceptsTool(const CChunkRect* item, uint32_t queryFlags, int32_t tool,
                     uint32_t options) override;
    int32_t GetToolCommandId() const override { return 16531; }
    void WriteBody(CEnfWriteStream& stream, uint32_t flags) override;
    void CreateRectItem(CChunkRect::Pool& pool, int32_t originX, int32_t unit,
                        std::vector<int32_t>& items) override;
    IPropertiesOwner* GetDocProperties() const override;
    CGuitarChordChunk* CloneIntoMeasureUndoable(CMeasure* measure, CEditTransaction* transaction,
                                                ISpanMeasureMap* map, int32_t xOffset) const;
    int GetStepsAbove() const { return 2; }
    int GetStepsBelow() const { return 0; }

    const CGuitarChunkData& GetData() const { return m_data; }
    int GetDisplayModeOverride() const { return m_displayMode; }
    // What COpGuitarChordChunkChange executes.
    void SetData(const CGuitarChunkData& data, int displayMode);
    bool ChangeDataUndoable(CEditTransaction* transaction, const CGuitarChunkData& data, int displayMode);
    void SetPropertyOwner(IPropertiesOwner* owner) { m_propertyOwner = owner; }

    // Root letter with "#"/"b", quality, extension, addition and "/bass".
    std::string BuildChordName(bool longForm) const;
    std::string BuildChordNameBySetting() const;
    // Null texts leave their fields; each text is cut to its field less one.
    bool SetChord(uint8_t root, uint8_t bass, const char* quality, const char* extension,
                  const char* addition);
    void ResetChordName();
    void ClearDiagram();
    void ResetDiagram();
    void SetStringFret(int string, int fret, int marks);
    void SetStringFinger(int string, int finger);
    // Marks a barre start on the string at the row (its end is set by SetBarre).
    void SetBarreStart(int string, int row);
    // The first 3, 5 or 9 characters into the quality (normalised, long form),
    // extension or addition field; true when the field changed.
    bool SetTonality(const std::string& text);
    bool SetExtension(const std::string& text);
    bool SetAugmentation(const std::string& text);
    std::string GetAugmentation() const;
    void SetBarre(int first, int last);
    void ClearString(int string);
    void ClearFretFlags();
    // Fret and marks; std::out_of_range for a string not below the string count.
    int GetStringFret(int string) const;
    bool ShapeMatches(const CGuitarChunkData& library) const;

    uint32_t GetEditorFlags() const { return m_editorFlags; }
    void SetEditorFlags(uint32_t mask, uint32_t bits) { m_editorFlags = (m_editorFlags & ~mask) | (bits & mask); }
    int GetDisplayPercent() const { return m_displayPercent; }
    void SetDisplayPercent(int percent) { m_displayPercent = percent; }
    // The diagram scale of the document (8203, 100 without properties).
    int GetScale() const;
    // The override, else the document's mode (8194), 0 to 3; 3 shows nothing.
    int GetDisplayMode() const;
    // The name's font from the document's settings (face, bold, italic), 14
    // points in mode 2 and 10 otherwise, scaled by the size (8201).
    LOGFONT GetNameFont() const;
    // The document's chord colour (8193) as 0x00BBGGRR, black without properties.
    uint32_t GetNameColour() const;
    // Sets the own display percentage clamped to 1..100; answers GetScale.
    int SetScale(int percent);
    // The chord of another symbol: its record, display mode, editor flags and display percentage.
    void CopyChord(const CGuitarChordChunk& other);
    // Looks the chord up in the user's chord library, adds it when missing, and
    // runs the chord editor when `how` is 2, or 1 with the chord neither found nor
    // added; a missing chord takes the entry that now stands for it. The entry's index, or -1.
    int EditGuitarChordUndoable(CEditTransaction* transaction, int how);
    // After the name changed: the diagram of the library's entry for the label
    // (its primary variant first); without one the chord editor when asked.
    // The library is loaded when none is given. The entry's index, or -1.
    int RelookupDiagram(CEditTransaction* transaction, bool ask, const CGuchLibrary* library = nullptr);

private:
    // A string index brought into the diagram.
    int ClampString(int string) const;

    CGuitarChunkData m_data;
    IPropertiesOwner* m_propertyOwner = nullptr;
    uint32_t m_editorFlags = 0;
    int m_displayPercent = 100;
    int m_displayMode = 0;
};

// A chord with the id at x in the measure (cleared chord data).
CGuitarChordChunk* InsertGuitarChord(CMeasure& measure, int32_t id, int32_t x);
// Copies the library entry's name, base fret and strings into the chord.
void CopyLibraryChord(CGuitarChunkData& chord, const CGuitarChunkData& entry);
bool FindGuitarChordInLibrary(CGuitarChordChunk& chord, const CGuitarChordLibrary& library,
                              bool preferSharp, bool preferFlat);
bool MatchGuitarChordName(CGuitarChordChunk& chord, const CGuitarChordLibrary& library,
                          const std::string& text);

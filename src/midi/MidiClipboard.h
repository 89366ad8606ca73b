#pragma once
// The MIDI clipboard: one per process, never the system clipboard. It keeps
// a copy of the marked events of a part or a track (notes as whole tie
// chains, other events as copies, the instruments they use as copies) and
// pastes it, repeated, into existing or new tracks of any part, merging
// with, replacing or making room for the events there. Cuts and pastes are
// edits of the target document.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class CEditTransaction;
class CMidiInstrument;
class CMidiMeasure;
class CMidiPart;
class CMidiTrack;
class CMidiTrackEvent;

// Undo labels of the clipboard edits.
constexpr int kLabelMidiCut = 44183;
constexpr int kLabelMidiPaste = 44093;

class CMidiClipboard {
public:
    enum PasteMode { kMerge = 0, kReplace = 1, kMakeRoom = 2 };

    CMidiClipboard();
    ~CMidiClipboard();
    CMidiClipboard(const CMidiClipboard&) = delete;
    CMidiClipboard& operator=(const CMidiClipboard&) = delete;

    bool IsEmpty() const;
    // Copy the events with a stored mark; the previous copy stays on failure.
    bool CopyPart(CMidiPart* part);
    bool CopyTrack(CMidiTrack* track);
    // Copy, then delete the marked events as edits of the document's transaction.
    bool CutPart(CMidiPart* part);
    bool CutTrack(CMidiTrack* track);
    // Delete the marked events without copying them.
    bool DeletePart(CMidiPart* part);
    bool DeleteTrack(CMidiTrack* track);
    // Pastes into the part in the document's transaction; false (and nothing changed) when
    // the clipboard is empty or the part cannot take the copy.
    bool PasteIntoPart(CMidiPart* part, int repetitions, int32_t position, int trackIndex, int mode, bool oneTrack,
                       bool newTracks);

    // The part index of the first copied track (-1 when only the first track was copied).
    int GetFirstTrackIndex() const { return m_firstTrackIndex; }
    int32_t GetStartTime() const { return m_start; }
    int32_t GetLength() const { return m_length; }
    // The measures the last cut or paste changed, in regeneration order.
    const std::vector<CMidiMeasure*>& GetTouchedMeasures() const { return m_touched; }

private:
    struct Item;
    struct Track;
    struct Copy;
    struct Edit;

    std::unique_ptr<Copy> MakeCopy(CMidiPart* part, CMidiTrack* only) const;
    void Adopt(std::unique_ptr<Copy> copy, int firstTrackIndex);
    bool Cut(CMidiPart* part, CMidiTrack* only, bool copy);
    void DeleteMarked(Edit& edit, CMidiMeasure* measure);
    void EraseRange(Edit& edit, CMidiTrack* track, int32_t from, int32_t to);
    void ShiftFrom(Edit& edit, CMidiTrack* track, int32_t from, int32_t by);
    CMidiInstrument* TargetInstrument(Edit& edit, CMidiInstrument* copy, CMidiTrack* track, int voice);
    void PasteEvent(Edit& edit, const Item& item, CMidiTrack* track, int32_t time);
    void SortTouched();

    std::unique_ptr<Copy> m_copy;
    int m_firstTrackIndex = -1;
    int32_t m_start = 0;
    int32_t m_length = 0;
    std::vector<CMidiMeasure*> m_touched;
};

// The process's clipboard.
CMidiClipboard& MidiClipboard();

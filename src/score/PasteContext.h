#pragma once
// The options of one paste, which the score model's copy and paste
// operations read. A bar copy reads the first six flags as: take the start
// side, insert bars, include hidden measures, copy signatures, whole bars,
// clear the target measures; the paste engine names them as below.

#include <array>
#include <cstdint>
#include <map>

class CEditTransaction;
class CMeasure;

struct CPasteContext {
    static constexpr int kInstrumentSlots = 256;

    bool beforeBarline = true;
    bool insertNewBars = false;
    bool pasteHiddenMeasures = false;
    bool atBarline = false;
    bool fullCopy = false;
    bool replace = false;
    // Fragment style index -> target style index; the target styles pasted symbols use.
    std::map<int, int>* textStyleMap = nullptr;
    std::map<int, int>* usedTextStyles = nullptr;
    // Fragment instrument -> target instrument; per target instrument, staves taken in this bar.
    std::array<int32_t, kInstrumentSlots> instrumentMap{};
    std::array<int32_t, kInstrumentSlots> instrumentUseCounts{};

    // An index outside the tables counts as instrument 0.
    static int Slot(int32_t index) { return index >= 0 && index < kInstrumentSlots ? index : 0; }
    int32_t MapInstrument(int32_t fragmentIndex) const { return instrumentMap[Slot(fragmentIndex)]; }
    int32_t& UseCount(int32_t targetIndex) { return instrumentUseCounts[Slot(targetIndex)]; }
    // Measure attributes (key, clef, parameters) go with the measures.
    bool PastesMeasureAttributes() const { return fullCopy || (insertNewBars && atBarline); }
    // An identity instrument map.
    void ResetInstrumentMap()
    {
        for (int i = 0; i < kInstrumentSlots; ++i)
            instrumentMap[i] = i;
        instrumentUseCounts.fill(0);
    }
};

// Empties [from, to] of the measure for a replacing paste: spanning markers
// and pieces stay with their symbols, and clefs stay unless the paste brings
// its own (a staff must not lose the clef its later bars are read in).
void ClearForPasteUndoable(CMeasure& measure, CEditTransaction* transaction, int32_t from, int32_t to,
                           bool keepClefs);

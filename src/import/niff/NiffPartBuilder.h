#pragma once
// Makes the score objects of a NIFF import in its part: the bars of each
// NIFF system (cut at its barlines), the staves and their measures, and
// every chunk, at score offsets measured from the left end of the NIFF
// system's first bar.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "import/niff/NiffRead.h"

class CBarlineChunk;
class CChunk;
class CDynaSymbolChunk;
class CEditTransaction;
class CGuitarChordChunk;
class CLongChunkData;
class CMeasure;
class CMeasureChunk;
class CNoteChunk;
class CPart;
class CRestChunk;
class CScore;
class CStemChunk;
class CSystem;
class CSystemManager;
class CTupletChunkData;
class CVerticalEventChunk;

class CNiffPartBuilder {
public:
    // Begins the transaction (label 0).
    CNiffPartBuilder(CEditTransaction* transaction, CScore& score, CPart& part);
    // Finishes the part (signature chains, layout, duplicate signs) and ends the transaction.
    ~CNiffPartBuilder();
    CNiffPartBuilder(const CNiffPartBuilder&) = delete;
    CNiffPartBuilder& operator=(const CNiffPartBuilder&) = delete;

    int32_t NewId();
    CEditTransaction* Transaction() const { return m_transaction; }
    CPart& Part() const { return m_part; }

    // ---- Bars and staves.
    CSystem* NewSystem();
    CMeasure* AddStaffMeasure(int n, const NiffRect& r);
    bool EnsureStaves(int n);
    bool NextSystem();
    bool NextStaff();
    void ResetSystems() { m_system = -1; }
    void ResetStaff() { m_staff = -1; }
    int CurrentSystem() const { return m_system; }
    int CurrentStaff() const { return m_staff; }
    // The part staves present in the current NIFF system's first bar.
    NiffRect GetScoreStaffRect() const;
    // The bar of the current NIFF system holding x and the offset inside it.
    CSystem* FindBar(int32_t x, int32_t& offset) const;
    CBarlineChunk* GetBarlineAt(int32_t x);
    // The current staff's measure at x and the position inside it (0 to 32767).
    bool Place(int32_t x, CMeasure*& measure, int32_t& position) const;

    // ---- Events.
    CVerticalEventChunk* CreateEvent(int32_t x, bool grace);
    CStemChunk* CreateStem(CVerticalEventChunk* event, int voice, int code, bool up, bool beamContinues, int32_t x);
    CNoteChunk* CreateNote(CStemChunk* stem, int32_t pitch);
    // A multi-measure rest code (0x80 + count) sets the bar's count and makes no rest.
    CRestChunk* CreateRest(CVerticalEventChunk* event, int voice, int code, int32_t x);
    void CreateSlur(CStemChunk* first, CStemChunk* last, bool below);
    void CreateTuplet(int id, CStemChunk* stem, int normal, int actual);
    void ExtendTuplet(int id, CStemChunk* stem);
    CLongChunkData* CreateTrill(int32_t start, int32_t end);
    void TieNote(CNoteChunk* note, bool belowOrFree, bool hidden);

    // ---- Signs and marks.
    CMeasureChunk* CreateClef(int32_t x, int kind);
    CChunk* CreateKey(int32_t x, int kind, int count);
    // The bar's own signature when it has one already.
    CChunk* CreateTime(int32_t x, int top, int bottom);
    CMeasureChunk* CreateDynamic(int32_t x, int kind);
    CLongChunkData* CreateCrescendo(int32_t x, int kind);
    CLongChunkData* CreateHairpin(int32_t start, int32_t end, int kind);
    CLongChunkData* CreateOctaveLine(int32_t start, int32_t end, int kind);
    CMeasureChunk* CreateTempoWord(int32_t x, int word, bool hidden);
    CMeasureChunk* CreateTempoMark(int32_t x, int unit, bool dotted, int bpm, bool hidden);
    CLongChunkData* CreateAccelerando(int32_t x, int kind);
    CMeasureChunk* CreateBreath(int32_t x);
    CMeasureChunk* CreatePedal(int32_t x, int kind);
    CMeasureChunk* CreateFingering(int32_t x, int value);
    CGuitarChordChunk* CreateGuitarChord(int32_t x);
    CMeasureChunk* CreateText(int32_t x, const std::string& text, int style);
    void CreateJump(int32_t x, int kind);
    void SetMeasureRepeat(int32_t x);
    void SetStaffName(const std::string& text);

private:
    // The bars of NIFF system s: from its first bar up to the next one's.
    CSystem* StopBar(int s) const;
    // The current NIFF system's bars with their start offsets, kept while no bar is split.
    void RefreshBarCache() const;
    // The index of the last cached bar starting at or before x (0 when none).
    size_t CachedBarAt(int64_t x) const;
    CMeasure* StaffMeasure(CSystem* bar) const;
    CMeasureChunk* Insert(int32_t x, CMeasureChunk* chunk, bool clampPosition = true);
    CLongChunkData* Span(uint32_t tag, int kind, int32_t start, int32_t end);

    CEditTransaction* m_transaction;
    CScore& m_score;
    CPart& m_part;
    CSystemManager& m_manager;
    std::vector<CSystem*> m_bars;
    std::vector<std::vector<NiffRect>> m_staffRects;
    struct Tuplet {
        CTupletChunkData* data = nullptr;
        CVerticalEventChunk* first = nullptr;
        CVerticalEventChunk* last = nullptr;
        int actual = 0, normal = 0, voice = -1;
    };
    std::map<int, Tuplet> m_tuplets;
    int m_system = -1;
    int m_staff = -1;
    mutable int m_cacheSystem = -1;
    mutable std::vector<CSystem*> m_cacheBars;
    mutable std::vector<int64_t> m_cacheStarts;
};

#pragma once
// The transposition job: rewrites every measure of a range inside the
// caller's edit transaction (notes, rests, slur ends, chord symbols, stems,
// ties, then the key signatures or clefs).

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

class CBeamChunkData;
class CGuchLibrary;
class CEditTransaction;
class CGuitarChordChunk;
class CMeasure;
class CMeasureChunk;
class CStemChunk;
class CTieChunkData;
class CVerticalEventChunk;
class IProgressJob;
class TransposeState;

// A chord root or bass byte (letter 1 C .. 7 B, 0x40 sharp, 0x80 flat) moved
// by semitones, spelled with sharps in keys of 0 or more fifths, else flats;
// a byte naming no letter is answered as it is.
uint8_t TransposeChordRoot(uint8_t root, int semitones, int targetKey);

struct TransposeJobOptions {
    int type = 1;
    int strategy = 1;
    bool adjustStems = true;
    bool moveRests = false;
    bool transposeSymbols = true;
    // -1 every voice, else the voice slot 0 to 3.
    int voice = -1;
    // The key and clef shown when the sheet opened, and the key chosen.
    int oldKey = 0;
    int newKey = 0;
    int shownClef = 1;
};

class CTransposeJob {
public:
    CTransposeJob(std::vector<CMeasure*> measures, const TransposeJobOptions& options);
    ~CTransposeJob();
    CTransposeJob(const CTransposeJob&) = delete;
    CTransposeJob& operator=(const CTransposeJob&) = delete;

    // Clef type: new clef kind, octaves, ask; key type: key change in fifths,
    // direction, ask; change pitch: half steps, direction, ask. Makes the job ready.
    void SetParameters(CEditTransaction* transaction, int first, int second, int third);
    bool IsReady() const { return m_ready; }
    // False when the job was not ready or a position fell outside the tables.
    bool Run(IProgressJob* progress);
    // Whether the last run counted a position it could not transpose.
    bool HasFailed() const { return m_failed; }

    void ChangeKeys();
    void ChangeClefs();
    // The end note takes the start note's position (and, in another measure,
    // loses its explicit accidental); false when the tie lacks a note or stem.
    bool RepairTie(CTieChunkData& tie);

private:
    void TransposeMeasure(CMeasure& measure);
    void ResetStates(CMeasure& measure);
    void TransposeEvent(CVerticalEventChunk& event, bool singleVoice);
    void TransposeChord(CGuitarChordChunk& chord);
    void TransposeSlurEnd(CMeasureChunk& marker);
    // A position moved as a note without accidental; false outside the tables.
    bool MovePosition(int64_t position, int& moved);
    void AdjustStem(CStemChunk& stem);
    void AdjustBeams();
    void RepairTies();
    void Recompute();

    std::vector<CMeasure*> m_measures;
    TransposeJobOptions m_options;
    CEditTransaction* m_transaction = nullptr;
    int m_first = 0;
    int m_second = 0;
    int m_third = 0;
    bool m_ready = false;
    bool m_failed = false;
    std::unique_ptr<TransposeState> m_source;
    std::unique_ptr<TransposeState> m_target;
    int m_direction = 0;
    int m_parameter = 0;
    std::unique_ptr<CGuchLibrary> m_library;
    std::vector<CTieChunkData*> m_ties;
    std::unordered_set<CTieChunkData*> m_tieSet;
    std::vector<CBeamChunkData*> m_beams;
    std::unordered_set<CBeamChunkData*> m_beamSet;
};

#pragma once
// Turns a partwise MusicXML file into one new part of a score: staves per
// MusicXML part, a system per measure, with the attributes, notes, rests,
// beams, ties, tuplets, slurs, articulations, lyrics, dynamics, wedges,
// pedals, barlines, breaks and chord symbols the file gives.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "score/symbols/VerticalEvent.h"

class CBeamChunkData;
class CDurationChunk;
class CEditTransaction;
class CGuitarChordChunk;
class CLongChunkData;
class CMeasure;
class CMidiInstrument;
class CMVXmlElement;
class CMVXmlTree;
class CNoteChunk;
class CPart;
class CScore;
class CSlurChunkData;
class CStaff;
class CStemChunk;
class CSystem;
class CTupletChunkData;
class CVerticalEventChunk;
class IProgressJob;

struct MusicXmlInstrumentRecord {
    std::string name;
    int channel = 0;
    int program = 0;
    int volume = 100;
    int pan = 64;
};

struct MusicXmlStaffRecord {
    CStaff* staff = nullptr;
    std::array<bool, 4> voiceFlags{};
    std::vector<int> openExtenders;
};

struct MusicXmlPartRecord {
    std::string id;
    std::string name;
    std::map<std::string, int> unpitchedKeys;
    std::map<std::string, MusicXmlInstrumentRecord> instruments;
    std::vector<std::unique_ptr<MusicXmlStaffRecord>> staves;
};

struct MusicXmlSlurSlot {
    int placement = 0;
    int type = 0;
    // Both on one note: it ends one slur and begins the next of the same number.
    bool start = false;
    bool stop = false;
};

struct MusicXmlNoteInfo {
    bool tupletSeen = false;
    int actualNotes = 1;
    int normalNotes = 1;
    int tupletNumber = 0;
    bool tupletStop = false;
    int technicalString = 0;
    int technicalFret = 0;
    int accent = 0;
    int strongAccent = 0;
    int staccato = 0;
    int tenuto = 0;
    std::array<MusicXmlSlurSlot, 6> slurs{};
    std::vector<const CMVXmlElement*> dynamics;
    // The note's length in divisions and whether it joins the previous note's chord.
    int64_t duration = 0;
    bool chord = false;
};

// Counts by kind of what an import built.
struct MusicXmlImportCounts {
    int parts = 0;
    int staves = 0;
    int measures = 0;
    int notes = 0;
    int rests = 0;
    int graceNotes = 0;
    int chords = 0;
    int ties = 0;
    int slurs = 0;
    int tuplets = 0;
    int beams = 0;
    int lyrics = 0;
    int dynamics = 0;
    int wedges = 0;
    int pedals = 0;
    int clefs = 0;
    int keys = 0;
    int times = 0;
    int harmonies = 0;
    int dropped = 0;
};

class CMusicXmlImporter {
public:
    // Beyond this many staves in the new part, elements naming a staff are skipped.
    static constexpr int kMaxStaves = 100;
    // Verses from here on are not stored.
    static constexpr int kMaxVerses = 255;

    CMusicXmlImporter(CScore* score, IProgressJob* job);
    ~CMusicXmlImporter();
    CMusicXmlImporter(const CMusicXmlImporter&) = delete;
    CMusicXmlImporter& operator=(const CMusicXmlImporter&) = delete;

    // The whole import of the file. False with GetError() set when the file
    // cannot be read or is not partwise MusicXML; the score is then as it was.
    bool Read(CEditTransaction* transaction, const std::string& path);
    // The same over bytes in memory.
    bool ReadBytes(CEditTransaction* transaction, const char* data, std::size_t size);

    const std::string& GetError() const { return m_error; }
    // Off: the final pass leaves out respacing and widening, so columns keep
    // the positions the import gave them (for tests and tools).
    void SetFinalLayout(bool on) { m_finalLayout = on; }
    CPart* GetPart() const { return m_part; }
    const MusicXmlImportCounts& GetCounts() const { return m_counts; }

    // ---- conversions, public for their tests
    // (code, dots) of a duration in divisions.
    static void DurationToCode(int64_t duration, int divisions, int& code, int& dots);
    static int32_t UnpitchedPosition(int lineCount, int step, int octave);
    // An integer text as strtol reads it, clamped to 32 bits.
    static int32_t ParseInt(std::string_view text);
    // n divisions in measure-position units: n x 32768 / (beats x divisions x 4 / beat type),
    // rounded down, or 8 per division before a time with a beat type is known.
    int64_t Units(int64_t n) const;
    // The stored position of something at division p: (p + 1) units - 1 + offset, in 0 .. int32 max.
    int32_t PlacedPosition(int64_t p, int offset = -1) const;
    // Sets divisions and the time from which positions are computed.
    void SetTiming(int divisions, int beats, int beatType);

private:
    bool Build(CMVXmlTree& tree);
    void Fail(const std::string& reason);
    void RollBack();

    // ---- document, parts and attributes
    void CreatePart();
    bool ReadRoot(const CMVXmlElement* root);
    bool ReadPartList(const CMVXmlElement* element);
    bool ReadScorePart(const CMVXmlElement* element);
    bool ReadScoreInstrument(const CMVXmlElement* element, MusicXmlPartRecord& record);
    bool ReadMidiInstrument(const CMVXmlElement* element, MusicXmlPartRecord& record);
    bool ReadPart(const CMVXmlElement* element);
    bool ReadMeasure(const CMVXmlElement* element, int m, int partIndex);
    bool ReadAttributes(const CMVXmlElement* element, int partIndex, int m, int64_t p);
    bool ReadClef(const CMVXmlElement* element, int partIndex, int m, int64_t p);
    bool ReadTime(const CMVXmlElement* element, int partIndex, int m);
    bool ReadKey(const CMVXmlElement* element, int partIndex, int m);
    bool ReadStaves(const CMVXmlElement* element, int partIndex, int m);
    bool ReadStaffDetails(const CMVXmlElement* element);
    bool ReadTranspose(const CMVXmlElement* element, int partIndex);
    bool ReadBackup(const CMVXmlElement* element, int64_t& p);
    CSystem* GetOrInsertSystem(int m);
    // Null beyond kMaxStaves.
    MusicXmlStaffRecord* AddStaffRecord(MusicXmlPartRecord& record, int index);
    MusicXmlStaffRecord* GetStaffRecord(MusicXmlPartRecord& record, int index) { return AddStaffRecord(record, index); }
    CMeasure* StaffMeasure(MusicXmlPartRecord& record, int staffIndex, int m);
    void ApplyStaffLines(int m, int partIndex);
    // The measure's clefs in force, from the clef the previous measure of its staff ends with.
    void ApplyClefsInForce(CMeasure* measure);
    void ApplyMidiInstrument(CStaff* staff, int slot, const MusicXmlInstrumentRecord& instrument);
    int FindPartIndex(const std::string& id) const;

    // ---- notes, rests, beams and ties
    bool ReadNote(const CMVXmlElement* element, int partIndex, int m, int64_t& p, CStemChunk*& lastStem);
    bool ReadForward(const CMVXmlElement* element, int partIndex, int m, int64_t& p);
    void ReadBeam(const CMVXmlElement* element, int key, CStaff* staff, CBeamChunkData*& beam, int& hook);
    void EndTie(CNoteChunk* note);
    // The staff's spans added since the last call build their pieces.
    void BuildNewSpans(CStaff& staff);
    CVerticalEventChunk* FindOrInsertEvent(CMeasure* measure, int32_t x);
    // Heads whose key and bar accidentals give another alteration than the file's get an accidental.
    void FixAlterations();
    // Stems of the part whose file gives no direction point away from the middle line.
    void TurnUnwrittenStems(const MusicXmlPartRecord& record);

    // ---- notations, lyrics, directions, barlines and the final pass
    bool ReadNotations(const CMVXmlElement* element, MusicXmlNoteInfo& info);
    void ReadTuplet(const CMVXmlElement* element, MusicXmlNoteInfo& info);
    void ReadSlur(const CMVXmlElement* element, MusicXmlNoteInfo& info);
    bool ReadTechnical(const CMVXmlElement* element, MusicXmlNoteInfo& info);
    void ReadArticulations(const CMVXmlElement* element, MusicXmlNoteInfo& info);
    void ReadLyric(const CMVXmlElement* element, std::vector<CLyricRecord>& lyrics, std::vector<int>& extenders);
    void ApplyArticulations(CStemChunk* stem, const MusicXmlNoteInfo& info);
    void ApplySlurs(const MusicXmlNoteInfo& info, CStemChunk* stem);
    struct SlurSlot;
    void EndSlur(SlurSlot& slot, CMeasure* measure, int32_t x);
    void ApplyNoteExtras(const MusicXmlNoteInfo& info, std::vector<CLyricRecord>& lyrics, CVerticalEventChunk* event,
                         CMeasure* measure, MusicXmlStaffRecord& staff, int slot);
    bool ReadDirection(const CMVXmlElement* element, int partIndex, int m, int64_t p);
    void ReadWedge(const CMVXmlElement* element, CMeasure* measure, int64_t p, int voice);
    void InsertDynamics(const CMVXmlElement* element, CMeasure* measure, int32_t x);
    void ReadPedal(const CMVXmlElement* element, CMeasure* measure, int64_t p);
    bool ReadBarline(const CMVXmlElement* element, int m);
    bool ReadPrint(const CMVXmlElement* element, CSystem* system);
    void FinishImport();
    // Markers just before the first column and just after the last.
    void FitSpanToColumns(CLongChunkData* span, const CVerticalEventChunk* first, const CVerticalEventChunk* last);
    // A tuplet around the one column at x; null when it cannot be made.
    CTupletChunkData* CreateTupletAt(CMeasure* measure, int32_t x, int actual, int normal, int slot);
    // Time-modified notes without a tuplet notation still play in their ratio.
    void ApplyImpliedTuplet(const MusicXmlNoteInfo& info, CMeasure* measure, int32_t x, int slot);

    // ---- harmony
    bool ReadHarmony(const CMVXmlElement* element, int partIndex, int m, int64_t p);
    bool ReadKind(const CMVXmlElement* element, CGuitarChordChunk& chord, bool& parentheses);
    bool ReadDegree(const CMVXmlElement* element, CGuitarChordChunk& chord, bool parentheses, bool& opened);
    bool ReadFrame(const CMVXmlElement* element, CGuitarChordChunk& chord);
    bool ReadFrameNote(const CMVXmlElement* element, CGuitarChordChunk& chord);

    CScore* m_score;
    IProgressJob* m_job;
    CEditTransaction* m_transaction = nullptr;
    CPart* m_part = nullptr;
    bool m_firstStaff = false;
    std::vector<std::unique_ptr<MusicXmlPartRecord>> m_parts;
    int m_partIndex = -1;
    int m_staffCount = 0;
    int m_divisions = 4;
    int m_beats = 0;
    int m_beatType = 0;
    // Units per division as a ratio: n divisions are n x m_unitNumerator / m_unitDenominator.
    int64_t m_unitNumerator = 8;
    int64_t m_unitDenominator = 1;
    int m_printFlag = 1;
    int m_staffLines = 5;
    int m_graceCounter = 0;
    std::map<int, CBeamChunkData*> m_beams;
    std::map<int, CTupletChunkData*> m_tuplets;
    // Tuplets of notes whose time modification comes without a tuplet notation,
    // by measure and voice slot; open until their notes fill `actual` times the first one.
    struct ImpliedTuplet {
        CTupletChunkData* data = nullptr;
        int actual = 1;
        int normal = 1;
        int64_t filled = 0;
        int64_t length = 0;
    };
    std::map<std::pair<const CMeasure*, int>, ImpliedTuplet> m_impliedTuplets;
    std::vector<CNoteChunk*> m_pendingTies;
    // Stems whose direction the file gives.
    std::unordered_set<const CStemChunk*> m_writtenStems;
    // Per staff, how many of its spans have built their pieces.
    std::map<const CStaff*, std::size_t> m_builtSpans;
    std::vector<CSlurChunkData*> m_createdSlurs;
    std::vector<CTupletChunkData*> m_createdTuplets;
    struct SlurSlot {
        CMeasure* measure = nullptr;
        int32_t position = 0;
        int voice = 0;
        int placement = 0;
    };
    std::array<SlurSlot, 6> m_slurSlots{};
    struct WedgeSlot {
        int kind = 0;
        CMeasure* measure = nullptr;
        int32_t position = 0;
    };
    std::array<WedgeSlot, 6> m_wedgeSlots{};
    std::vector<CMidiInstrument*> m_createdInstruments;
    // Pitched heads of the measure being read with the alteration the file gives them.
    std::vector<std::pair<CNoteChunk*, int>> m_alterations;
    std::string m_error;
    MusicXmlImportCounts m_counts;
    bool m_finalLayout = true;
};

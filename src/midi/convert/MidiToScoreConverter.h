#pragma once
// The conversion of a document's MIDI form into a fresh score: one score
// part per MIDI part, one system per bar, one staff per track; notes, rests,
// ties, clefs, key and time signatures, tempo marks and lyrics.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "midi/convert/Midi2ScoreOptions.h"

class CEditTransaction;
class CMeasure;
class CMidi;
class CMidiMeasure;
class CMidiNote;
class CMidiPart;
class CMidiTrack;
class CMidiTrackEvent;
class CNoteChunk;
class CPart;
class CScore;
class CScoreDocModel;
class CStaff;
class IProgressJob;

// Reduces a MIDI key signature beyond seven signs (v mod 8, keeping its sign).
int ReduceMidiKeySignature(int sharpsOrFlats);

class CMidiToScoreConverter {
public:
    // The bytes of ConvertMidiMeasure's flags (byte 0 is not read).
    enum : uint32_t {
        kReassignVoices = 0x100,
        kFlipEvenVoiceStems = 0x10000,
        kBeamVoices = 0x1000000,
        kAllMeasurePasses = 0x01010101,
        kNoMeasurePasses = 0x01,
    };

    CMidiToScoreConverter();
    ~CMidiToScoreConverter();
    CMidiToScoreConverter(const CMidiToScoreConverter&) = delete;
    CMidiToScoreConverter& operator=(const CMidiToScoreConverter&) = delete;
    // The one converter of the running conversion, or null.
    static CMidiToScoreConverter* GetCurrent();

    void SetSource(CMidi* midi) { m_midi = midi; }
    CMidi* GetSource() const { return m_midi; }
    // The highest voice index (0 to 3) and the measures-per-system index (0 "Auto").
    void SetMaximumVoices(int index);
    void SetMeasuresPerSystem(int index) { m_measuresPerSystem = index; }

    // Converts the source into the document's score; non-zero on success.
    int Run(CScoreDocModel* document, IProgressJob* job = nullptr);
    int RunWithProgress(CMidi* midi, CScore* score, IProgressJob* job = nullptr);

    // Notes that found no free voice and stayed out of the score.
    int GetLeftOutNoteCount() const { return m_leftOut; }

    // One bar's voice assignment: every note-on gets a voice (-1: left out).
    void AssignVoicesInMeasure(CMidiMeasure* measure);
    void AssignVoicesInTrack(CMidiTrack* track);

    // One MIDI measure written into a score measure through the transaction; the flags pick
    // the measure passes. A note linked to a score note gives its chunks that note's look.
    CMeasure* ConvertMidiMeasure(CMidiMeasure* midiMeasure, CMeasure* measure, CEditTransaction* transaction,
                                 uint32_t flags, int transposition, bool drum);
    // The key signature the measures converted next compare with (written only where it changes).
    void SetAppliedKey(int key) { m_appliedKey = key; }
    // Notes without a linked score note give their velocity to the notes made for them.
    void SetKeepVelocities(bool keep) { m_keepVelocities = keep; }
    // The first and last score note made for a MIDI note in this run, or null.
    CNoteChunk* GetFirstChunk(const CMidiNote* note) const;
    CNoteChunk* GetLastChunk(const CMidiNote* note) const;
    // Adds a pair of notes whose score notes are tied at the end (duplicates are tied once).
    void AddTiePair(CMidiNote* note, CMidiNote* next) { m_tieList.emplace_back(note, next); }
    // Adds the measure's tie pairs: into and out of notes made in this run.
    void CollectTiePairsOfMeasure(CMidiMeasure* measure);
    // Ties the pairs of the tie list; a note not converted in this run stands for the score
    // note it is linked to. Clears the list and the notes made.
    void TieNotesAcrossBars(CEditTransaction* transaction);

private:
    struct NoteChunks {
        CNoteChunk* first = nullptr;
        CNoteChunk* last = nullptr;
        // Every chunk made, in order, while the note is converted.
        std::vector<CNoteChunk*>* all = nullptr;
    };
    struct BarContext;

    int ConvertMidiToScoreParts(CScore* score, IProgressJob* job);
    CPart* ConvertMidiPartToScore(CMidiPart* midiPart, CPart* part, CEditTransaction* transaction, IProgressJob* job);
    CStaff* ConvertMidiTrackToStaff(CMidiTrack* track, CStaff* staff, CEditTransaction* transaction,
                                    IProgressJob* job);
    void ConvertMidiVoice(const std::vector<CMidiTrackEvent*>& events, BarContext& bar, int voice);
    void ConvertMidiNote(CMidiNote* note, BarContext& bar, int voice);
    void CreateNoteChunks(CMidiNote* note, int32_t start, int32_t length, BarContext& bar, int voice,
                          NoteChunks& made);
    void CreateRestChunks(int32_t start, int32_t length, BarContext& bar, int voice);
    void CopyNoteLookToChunks(CMidiNote* note, const std::vector<CNoteChunk*>& chunks,
                              CEditTransaction* transaction);

    CMidi* m_midi = nullptr;
    int m_maximumVoices = 0;
    int m_measuresPerSystem = 0;
    int m_leftOut = 0;
    bool m_keepVelocities = false;
    // The key signature last written on the staff being converted.
    int m_appliedKey = 0;
    // Ties made on the staff being converted, whose spanning symbols are rebuilt once at its end.
    bool m_tiesMade = false;
    std::unordered_map<const CMidiNote*, NoteChunks> m_chunks;
    // Pairs of MIDI notes (one, the next in its tie chain) whose score notes are tied.
    std::vector<std::pair<CMidiNote*, CMidiNote*>> m_tieList;
};

// The command's stages on a MIDI form already read: quantise with the options,
// the one-voice pass, the split by channel, then the conversion into the
// document's score. Non-zero on success; leftOut gets the notes left out.
// The command's part: quantising, the one-voice pass and the split by channel.
void PrepareMidiForConversion(CMidi& midi, const CMidi2ScoreOptions& options);
// The new document's part: the prepared MIDI form converted into its score.
int ConvertPreparedMidi(CMidi& midi, const CMidi2ScoreOptions& options, CScoreDocModel& target,
                        IProgressJob* job = nullptr, int* leftOut = nullptr);
int ConvertMidiDocument(CMidi& midi, const CMidi2ScoreOptions& options, CScoreDocModel& target,
                        IProgressJob* job = nullptr, int* leftOut = nullptr);

/*
 * Writes a MIDI model into a score: bars become systems, tracks become staves, and notes become
 * heads on stems, with ties and rests. Control runs from the document through part, track and bar
 * to one voice at a time, inside a single edit transaction. Voices and clefs are settled for a
 * whole track before its first bar is written, because the note writers read both. The heads made
 * for a MIDI note are remembered until the track is done, so that ties over barlines can be made
 * last. The free functions at the end quantise the model and then run a converter on it.
 */
#include "midi/convert/MidiToScoreConverter.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "layout/PartWidths.h"
#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMetaEvents.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/NoteNames.h"
#include "midi/convert/MidiQuantizer.h"
#include "midi/convert/NoteValueSplit.h"
#include "platform/StringTable.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/ProgressJob.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/records/InstrumentTable.h"
#include "score/symbols/Clef.h"
#include "score/symbols/HeadEdits.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/Note.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/Rest.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// The converter constructed last, or null; the pointer does not own it.
CMidiToScoreConverter* g_converter = nullptr;

constexpr int32_t kOwnStaff = 0x80000;
constexpr int32_t kMeasureWidth = 32768;

CMidiNote* AsConvertedNoteOn(CMidiTrackEvent* event)
{
    auto* note = dynamic_cast<CMidiNote*>(event);
    return note && note->GetStatus() == kMidiNote ? note : nullptr;
}

bool IsLyric(const CMidiTrackEvent* event)
{
    // Type 5 is the lyric meta event of Standard MIDI Files.
    return event->GetStatus() == kMidiMeta && event->GetSubType() == 5;
}

// Begin, Step and End accept a null job. A sub-range has at least one step, even for an empty
// track, and a Begin needs its End on every way out, also on failure and cancel.
void Begin(IProgressJob* job, int steps)
{
    if (job)
        job->BeginSubRange(std::max(steps, 1));
}
void Step(IProgressJob* job)
{
    if (job)
        job->Step();
}
void End(IProgressJob* job)
{
    if (job)
        job->EndSubRange();
}

// The span cut at every point strictly inside it (points sorted).
std::vector<NoteSpanPiece> CutAtPoints(int32_t start, int32_t length, const std::vector<int32_t>& points)
{
    std::vector<NoteSpanPiece> pieces;
    int32_t from = start;
    const int32_t end = start + length;
    // upper_bound skips a point at the start, and the loop stops before one at the end, so no
    // empty piece arises from them. A span from 0 of length 128 with points 0, 32, 96 and 128
    // gives 0 to 32, 32 to 96 and 96 to 128.
    for (auto it = std::upper_bound(points.begin(), points.end(), start); it != points.end() && *it < end; ++it) {
        pieces.push_back({from, *it - from});
        from = *it;
    }
    pieces.push_back({from, end - from});
    return pieces;
}

// Ties two heads as the head's tie operation does, but leaves the staff's rebuild of its
// spanning symbols to the caller: rebuilt after every tie, a long staff becomes quadratic.
void TieHeads(CEditTransaction* transaction, CNoteChunk* from, CNoteChunk* to, bool& tied)
{
    // The staves rebuild their spanning pieces once, after the conversion.
    if (from && from->RecordTieUndoable(transaction, to, false, from->GetStep() <= kMiddleLineStep))
        tied = true;
}

} // namespace

int ReduceMidiKeySignature(int sharpsOrFlats)
{
    // Values up to seven either way pass unchanged. Beyond that the remainder keeps the sign: 9
    // becomes 1, -10 becomes -2 and 8 becomes 0.
    return std::abs(sharpsOrFlats) > 7 ? sharpsOrFlats % 8 : sharpsOrFlats;
}

// What the writers of one bar share.
struct CMidiToScoreConverter::BarContext {
    CMidiMeasure* midi = nullptr;
    CMeasure* score = nullptr;
    CEditTransaction* transaction = nullptr;
    int transposition = 0;
    bool drum = false;
    // Units are the score's own time scale: a whole note is 512, a quarter 128 and a 1/128 note 4.
    int32_t unitsPerBeat = 128;
    int32_t ticksPerBeat = 1;
    int32_t barLength = 1;
    // Starts, ends and lyric times of the voice being written, in units, sorted and without
    // duplicates. The list is rebuilt for each voice.
    std::vector<int32_t> cuts;
    bool anyNote = false;

    int32_t TicksToUnits(int64_t ticks) const
    {
        // The fraction is cut off: at 480 ticks and 128 units to a beat, 240 ticks give 64 and 160
        // ticks give 42, not 42.67. Clamping comes before the cast because a double outside the
        // integer's range has no defined conversion.
        return static_cast<int32_t>(std::clamp(std::trunc(static_cast<double>(ticks) * unitsPerBeat / ticksPerBeat),
                                               -1e9, 1e9));
    }
    // The measure position (1/32768) of a unit offset.
    int32_t UnitsToX(int32_t units) const
    {
        // Turns units into a share of the bar by way of ticks. With 480 ticks to a beat and a bar
        // of 1920, 128 units are a quarter of the bar, 8192, and the result is 8193. The added one
        // makes the range 1 to 32768.
        const double fraction = static_cast<double>(units) / unitsPerBeat * ticksPerBeat / barLength;
        return static_cast<int32_t>(std::clamp(fraction * kMeasureWidth, 0.0, kMeasureWidth - 1.0)) + 1;
    }
    int32_t TicksToX(int64_t ticks) const
    {
        const double fraction = static_cast<double>(ticks) / barLength;
        return static_cast<int32_t>(std::clamp(fraction * kMeasureWidth, 0.0, kMeasureWidth - 1.0)) + 1;
    }
    CVerticalEventChunk* Column(int32_t x) const
    {
        // An existing column at this position is used again, so notes and rests of several voices
        // that start together stand in one column.
        if (CVerticalEventChunk* column = score->FindVerticalEventAtX(x, true, false))
            return column;
        return InsertVerticalEventUndoable(transaction, score, x);
    }
};

CMidiToScoreConverter::CMidiToScoreConverter()
{
    g_converter = this;
}

CMidiToScoreConverter::~CMidiToScoreConverter()
{
    // A converter that has been replaced by a later one must not wipe the later one's pointer.
    if (g_converter == this)
        g_converter = nullptr;
}

CMidiToScoreConverter* CMidiToScoreConverter::GetCurrent()
{
    return g_converter;
}

void CMidiToScoreConverter::SetMaximumVoices(int index)
{
    // The index is also the highest voice number in use, and the voice arrays have four places, so
    // it must stay within 0 to 3.
    m_maximumVoices = std::clamp(index, 0, 3);
}

int CMidiToScoreConverter::Run(CScoreDocModel* document, IProgressJob* job)
{
    // Returns 0 when there is nothing to write to; 0 also stands for a failed or cancelled run,
    // and 1 for success.
    if (!document || !document->GetScore())
        return 0;
    return RunWithProgress(m_midi, document->GetScore(), job);
}

int CMidiToScoreConverter::RunWithProgress(CMidi* midi, CScore* score, IProgressJob* job)
{
    if (!midi || !score)
        return 0;
    // The source is stored because the part and tempo steps read it from the member. The count of
    // left-out notes starts again with each run.
    m_midi = midi;
    m_leftOut = 0;
    if (job)
        job->SetText(LoadResString(259));
    return ConvertMidiToScoreParts(score, job);
}

int CMidiToScoreConverter::ConvertMidiToScoreParts(CScore* score, IProgressJob* job)
{
    CScoreDocModel* document = score->GetDocument();
    int32_t ownCounter = 0;
    // Ids come from the document's counter so that they continue its numbering; a score without a
    // document gets a local counter from 0.
    int32_t* counter = document ? document->GetIdCounter() : &ownCounter;
    CEditTransaction transaction(document, nullptr, counter);
    transaction.SetScoreOverride(score);
    transaction.Begin(0);
    Begin(job, m_midi->GetPartCount());
    int result = 1;
    for (int p = 0; p < m_midi->GetPartCount(); ++p) {
        CMidiPart* midiPart = m_midi->GetPart(p);
        auto made = std::make_unique<CPart>(transaction.NewObjectId());
        const int32_t staffId = transaction.NewObjectId(), systemId = transaction.NewObjectId(),
                      measureId = transaction.NewObjectId(), startId = transaction.NewObjectId(),
                      endId = transaction.NewObjectId();
        made->CreateSystemManager(score, staffId, systemId, measureId, startId, endId);
        CPart* part = score->AddPart(std::move(made));
        // A part that fails or is cancelled ends the loop with result 0, but the progress range
        // and the transaction are still closed below.
        if (!part || !ConvertMidiPartToScore(midiPart, part, &transaction, job)) {
            result = 0;
            break;
        }
        const int systems = part->GetSystemManager().GetSystemCount();
        if (m_measuresPerSystem > 0 && systems > 0) {
            // The part's division lays the part out again after every line; the first two lines
            // go through it, and the later lines, as wide as the second, take its share at once.
            const int n = m_measuresPerSystem;
            // With n = 3 and ten bars, bars 0 to 5 go through the division. Bars 6 to 9 then take
            // the width of bar 3, the first of the second line, so bar 9, alone on its line, is no
            // wider than the others.
            DivideSystemWidthsUndoable(*part, &transaction, 0, std::min(systems - 1, 2 * n - 1), n);
            if (systems > 2 * n) {
                const int32_t share = part->GetSystemManager().GetSystem(n)->GetWidth();
                for (int s = 2 * n; s < systems; ++s)
                    if (CSystem* system = part->GetSystemManager().GetSystem(s); system && system->GetWidth() != share)
                        system->ResizeUndoable(&transaction, share);
                score->RefreshParts(part);
            }
        }
        Step(job);
    }
    End(job);
    transaction.End();
    return result;
}

// Builds all bars first and then the staves, so that a staff inserted for a later track can fill
// in its measures for every bar. Returns null when a track cannot be converted or the job is
// cancelled.
CPart* CMidiToScoreConverter::ConvertMidiPartToScore(CMidiPart* midiPart, CPart* part, CEditTransaction* transaction,
                                                     IProgressJob* job)
{
    CSystemManager& manager = part->GetSystemManager();
    // One step for the bars as a whole and one for each track; skipped tracks step too, so the
    // count comes out even.
    Begin(job, midiPart->GetTrackCount() + 1);
    // Bars to systems.
    int lastNumerator = -1, lastDenominator = -1;
    for (int b = 0; b < midiPart->GetSystemCount(); ++b) {
        const CMidiSystem* bar = midiPart->GetSystem(b);
        // The system manager already holds one system for the first bar; the others are appended
        // at the end.
        CSystem* system = b == 0 ? manager.GetSystem(0) : nullptr;
        if (!system) {
            system = manager.InsertSystem(transaction->NewObjectId(), 0, manager.GetSystemCount(), false);
            if (!system)
                break;
            system->CreateMissingMeasures();
        }
        system->SetParam(1, b == 0 ? 6705 : 2133);
        system->SetParam(3, -1524);
        system->SetParam(0, 304);
        // The time signature is written where it changes. The starting values of -1 match no bar,
        // so the first one gets its signature.
        if (bar->GetNumerator() != lastNumerator || bar->GetDenominator() != lastDenominator) {
            system->SetTimeSignatureUndoable(transaction, bar->GetNumerator(), bar->GetDenominator());
            lastNumerator = bar->GetNumerator();
            lastDenominator = bar->GetDenominator();
        }
    }
    Step(job);
    // Tracks to staves. A part of nothing but its base track (each track
    // chunk of a format-2 file) converts that track.
    bool onlyBase = true;
    for (int t = 0; t < midiPart->GetTrackCount(); ++t)
        if (const CMidiTrack* track = midiPart->GetTrack(t); track && !track->IsBaseTrack())
            onlyBase = false;
    bool first = true;
    for (int t = 0; t < midiPart->GetTrackCount(); ++t) {
        CMidiTrack* track = midiPart->GetTrack(t);
        // Beside other tracks the base track gets no staff of its own.
        if (!track || (track->IsBaseTrack() && !onlyBase)) {
            Step(job);
            continue;
        }
        CStaff* staff = nullptr;
        // The first converted track takes the staff that came with the part; later ones insert
        // theirs below.
        if (first) {
            staff = manager.GetStaff(0);
            first = false;
        } else {
            // When the part can hold no more staves, the remaining tracks are passed over and the
            // conversion goes on.
            if (!manager.CanAddStaff()) {
                Step(job);
                continue;
            }
            staff = manager.InsertStaff(transaction->NewObjectId(), 0, manager.GetStaffCount());
            if (staff)
                staff->CreateMissingMeasures(transaction);
        }
        if (!staff || !ConvertMidiTrackToStaff(track, staff, transaction, job)) {
            End(job);
            return nullptr;
        }
        Step(job);
    }
    // Tempo marks of the document's tempo track, in the topmost visible staff.
    const CMidiTrack* tempoTrack = m_midi->GetFirstTrack();
    // Tempo marks belong to the whole document, so they are written once, in the first part.
    if (tempoTrack && manager.GetStaffCount() > 0 && midiPart->GetIndex() == 0) {
        for (int i = 0; i < tempoTrack->GetMeasureCount(); ++i) {
            const CMidiMeasure* midiMeasure = tempoTrack->GetMeasure(i);
            const CMidiSystem* bar = midiMeasure->GetSystem();
            const int barIndex = bar ? bar->GetBarNumber() : i;
            CSystem* system = manager.GetSystem(barIndex);
            if (!system)
                continue;
            CMeasure* target = nullptr;
            for (int s = 0; s < manager.GetStaffCount() && !target; ++s) {
                CMeasure* measure = system->GetMeasure(s);
                if (measure && measure->IsShown())
                    target = measure;
            }
            // If no staff is shown in this bar, the mark goes to the top staff all the same.
            if (!target)
                target = system->GetMeasure(0);
            if (!target)
                continue;
            const int32_t barLength = std::max(midiMeasure->GetBarLength(), 1);
            for (int e = 0; e < midiMeasure->GetEventCount(); ++e) {
                const auto* tempo = dynamic_cast<const CMidiTempo*>(midiMeasure->GetEvent(e));
                if (!tempo)
                    continue;
                // Scales the tick within the bar to the measure's width: tick 960 of 1920 becomes
                // 16384. The product is formed in 64 bits because it can exceed 32.
                const int32_t x = std::clamp<int64_t>(int64_t{tempo->GetTime()} * kMeasureWidth / barLength, 0,
                                                      kMeasureWidth - 1);
                if (CTempoMarkChunk* mark = InsertTempoMarkUndoable(transaction, target, x, transaction->NewObjectId()))
                    mark->SetTempo(4, 0, tempo->GetBeatsPerMinute(), false);
            }
        }
    }
    if (midiPart->GetSystemCount() > 0 && m_midi->GetPartCount() > 0) {
        if (const CMidiTempo* tempo = m_midi->FindTempoEvent(midiPart->GetSystem(0)->GetStartTime() + 1))
            if (tempo->GetBeatsPerMinute() > 0 && part->GetScore())
                part->GetScore()->SetDefaultTempoUndoable(transaction, 4, 0, tempo->GetBeatsPerMinute());
    }
    part->RefreshLayout();
    End(job);
    return part;
}

// Works in three passes over the bars: clefs and used keys, then voices, then notes.
// CreateNoteChunks places its heads by the bar's start clef, and ConvertMidiMeasure sorts events
// by voice, so neither pass can move behind the notes.
CStaff* CMidiToScoreConverter::ConvertMidiTrackToStaff(CMidiTrack* track, CStaff* staff, CEditTransaction* transaction,
                                                       IProgressJob* job)
{
    Begin(job, track->GetMeasureCount());
    bool drum = false;
    int transposition = 0;
    const std::string name = track->GetDisplayName();
    if (CMidiInstrument* instrument = track->GetFirstInstrument()) {
        const int program = std::clamp(instrument->GetProgram(), 0, 127);
        // Channels count from 0 here, so 9 is channel 10, the percussion channel of General MIDI.
        drum = instrument->GetChannel() == 9;
        const CInstrumentTable* table = staff->GetInstrumentTable();
        // Drum tracks do not look for a template; they take the track's name and program and are
        // marked as drums below.
        const int found = table && !drum ? table->FindByProgramAndName(name, program) : -1;
        if (found >= 0) {
            staff->ApplyTemplateUndoable(transaction, found);
            // The template's transposition is subtracted from the keys later on, both for the clef
            // choice and for the written pitch.
            if (CMidiInstrument* record = staff->PeekVoiceRecord(0))
                transposition = record->GetTransposition();
        } else {
            staff->SetNameAndAbbreviationUndoable(transaction, name, name);
            for (int v = 0; v < 4; ++v)
                staff->SetVoiceInstrumentUndoable(transaction, v, program);
        }
        if (drum)
            for (int v = 0; v < 4; ++v)
                if (CMidiInstrument* record = staff->GetVoiceRecord(v)) {
                    record->SetChannel(9);
                    record->SetUseNativeSounds(true);
                    record->SetDrumFlag(true);
                }
    } else if (!name.empty()) {
        staff->SetNameAndAbbreviationUndoable(transaction, name, name);
    }

    // Each staff starts without accidentals, so a key signature of 0 in the first bar writes
    // nothing.
    m_appliedKey = 0;
    // Clefs from the average written key of each bar.
    uint8_t keysUsed[256] = {};
    int clef = 0;
    for (int i = 0; i < track->GetMeasureCount(); ++i) {
        CMidiMeasure* midiMeasure = track->GetMeasure(i);
        CMeasure* measure = staff->GetMeasure(i);
        if (!measure)
            continue;
        int64_t sum = 0;
        int count = 0;
        bool used[256] = {};
        midiMeasure->AccumulateKeys(sum, count, used);
        for (int k = 0; k < 256; ++k)
            keysUsed[k] |= used[k] ? 1 : 0;
        // The mean of the written keys: the transposition is taken off once for each note. A bar
        // without notes gives 0, which means treble in the first bar and no change later.
        const int64_t average = count > 0 ? (sum - int64_t{count} * transposition) / count : 0;
        if (i == 0) {
            clef = drum ? kClefPercussion : (average >= 60 || average == 0 ? kClefTreble : kClefBass);
            measure->SetStartClefKindUndoable(transaction, clef);
        } else if (!drum && average > 0) {
            // The two limits lie apart so that the clef does not flip back and forth around middle
            // C, key 60. Averages of 62, 55, 48, 60 and 71 give treble, treble, bass, bass and
            // treble.
            const int wanted = clef == kClefTreble ? (average >= 50 ? kClefTreble : kClefBass)
                                                   : (average >= 70 ? kClefTreble : kClefBass);
            if (wanted != clef) {
                if (CClefChunk* made = InsertClefUndoable(transaction, measure, 0, transaction->NewObjectId()))
                    made->ChangeKindUndoable(transaction, wanted);
                clef = wanted;
            }
        }
    }
    int lines = 0;
    if (drum) {
        CDrumMapSet maps = staff->GetDrumMaps();
        // The drum map is fitted to the keys of the whole track, so all its bars share the same
        // lines.
        lines = maps.FitToKeys(keysUsed);
        staff->SetDrumMaps(maps);
    }
    AssignVoicesInTrack(track);
    for (int i = 0; i < track->GetMeasureCount(); ++i) {
        CMeasure* measure = staff->GetMeasure(i);
        if (!measure)
            continue;
        if (drum && lines > 0)
            measure->SetLineCount(lines);
        ConvertMidiMeasure(track->GetMeasure(i), measure, transaction, kAllMeasurePasses, transposition, drum);
        Step(job);
        // On cancel the remembered notes and heads are dropped as well, since the lists hold plain
        // pointers that a later track must not meet.
        if (job && job->IsCancelled()) {
            m_tieList.clear();
            m_chunks.clear();
            End(job);
            return nullptr;
        }
    }
    // A tie over a barline needs the heads of both bars, so this waits for the last bar. The staff
    // then rebuilds its spanning symbols once, and only if a tie was made.
    TieNotesAcrossBars(transaction);
    if (m_tiesMade)
        staff->UpdateLongChunkData();
    m_tiesMade = false;
    staff->ShowAllMeasuresUndoable(transaction);
    End(job);
    return staff;
}

void CMidiToScoreConverter::AssignVoicesInTrack(CMidiTrack* track)
{
    for (int i = 0; i < track->GetMeasureCount(); ++i)
        AssignVoicesInMeasure(track->GetMeasure(i));
}

// Gives notes with the same start and end one voice, the lowest that is free, and then spreads
// chords over silent voices. With two voices allowed, a note from 0 to 480 gets voice 0 and one
// from 240 to 720 gets voice 1. With one voice allowed the second gets -1, is counted as left out
// and is not written. The events must be in time order.
void CMidiToScoreConverter::AssignVoicesInMeasure(CMidiMeasure* measure)
{
    struct ChordGroup {
        int32_t start = 0;
        int32_t end = 0;
        int voice = -1;
        std::vector<CMidiNote*> notes;
    };
    const int top = m_maximumVoices;
    std::vector<ChordGroup> groups;
    std::map<int32_t, std::vector<std::size_t>> byStart;
    bool busy[4] = {};
    auto takeFree = [&]() {
        for (int v = 0; v <= top; ++v)
            if (!busy[v]) {
                busy[v] = true;
                return v;
            }
        return -1;
    };
    // Time records: changes per tick, in order.
    struct Record {
        int32_t tick = 0;
        int sounding[4] = {};
    };
    std::vector<Record> records;
    std::map<int32_t, std::size_t> recordAt;
    // Finds or adds the record of a tick. The map holds indices because the vector moves its
    // records as it grows; the returned reference is good only until the next call.
    auto record = [&](int32_t tick) -> Record& {
        auto [it, added] = recordAt.emplace(tick, records.size());
        if (added)
            records.push_back(Record{tick, {}});
        return records[it->second];
    };
    for (int e = 0; e < measure->GetEventCount(); ++e) {
        CMidiTrackEvent* event = measure->GetEvent(e);
        if (auto* marker = dynamic_cast<CMidiDurationEndEvent*>(event)) {
            auto* owner = dynamic_cast<CMidiNote*>(marker->GetOwner());
            const int voice = owner ? owner->GetVoice() : -1;
            if (voice >= 0 && voice < 4) {
                // The end of a note frees its voice for notes that come later in the list.
                busy[voice] = false;
                --record(marker->GetTime()).sounding[voice];
            }
            continue;
        }
        CMidiNote* note = AsConvertedNoteOn(event);
        if (!note)
            continue;
        const int32_t start = note->GetTime();
        const int32_t end = static_cast<int32_t>(std::min<int64_t>(int64_t{start} + note->GetDuration(), INT32_MAX));
        ChordGroup* group = nullptr;
        // Only chords with this same start need to be compared, and the end must match too, as one
        // stem carries one length.
        for (std::size_t index : byStart[start])
            if (groups[index].end == end)
                group = &groups[index];
        if (!group) {
            byStart[start].push_back(groups.size());
            groups.push_back(ChordGroup{start, end, -1, {}});
            group = &groups.back();
        }
        if (group->voice < 0)
            group->voice = takeFree();
        // The same key twice in a chord cannot share a voice, so the chord moves to another one
        // for this note and those after it.
        for (const CMidiNote* other : group->notes)
            if (other->GetKey() == note->GetKey() && group->voice >= 0)
                group->voice = takeFree();
        group->notes.push_back(note);
        note->SetVoice(group->voice);
        if (group->voice < 0) {
            ++m_leftOut;
            continue;
        }
        ++record(start).sounding[group->voice];
        // A note without an end marker sounds on past this bar. The record at the bar's end closes
        // the last interval, so the search for a covering interval can still find one.
        if (!note->GetEndMarker())
            (void)record(measure->GetBarLength());
    }
    // Running sums; a voice with notes in this bar and none sounding is free there.
    std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.tick < b.tick; });
    bool hasNotes[4] = {};
    for (const ChordGroup& group : groups)
        if (group.voice >= 0 && group.voice < 4)
            hasNotes[group.voice] = true;
    std::vector<std::array<bool, 4>> freeAt(records.size());
    int running[4] = {};
    for (std::size_t r = 0; r < records.size(); ++r)
        for (int v = 0; v < 4; ++v) {
            // The records hold changes, so their running sum is the number of notes sounding in a
            // voice from this tick to the next record.
            running[v] += records[r].sounding[v];
            freeAt[r][static_cast<std::size_t>(v)] = v <= top && hasNotes[v] && running[v] <= 0;
        }
    // Spreading chords over voices that are silent around them.
    for (ChordGroup& group : groups) {
        const int n = static_cast<int>(group.notes.size());
        if (n < 2 || group.voice < 0)
            continue;
        std::size_t found = records.size();
        // Looks for one interval between neighbouring records that covers the chord from start to
        // end, which means that nothing else begins or ends while it sounds.
        for (std::size_t r = 0; r + 1 < records.size(); ++r)
            if (records[r].tick <= group.start && records[r + 1].tick >= group.end) {
                found = r;
                break;
            }
        if (found == records.size())
            continue;
        int f = 0;
        for (int v = 0; v < 4; ++v)
            f += freeAt[found][static_cast<std::size_t>(v)] ? 1 : 0;
        // At least one note stays in the chord's own voice. For three notes in voice 0 with voices
        // 1 and 2 silent, k is 2: the second note goes to voice 1 and the third to voice 2.
        const int k = std::min(f, n - 1);
        for (int j = n - k; j < n; ++j)
            for (int v = 0; v < 4; ++v)
                if (freeAt[found][static_cast<std::size_t>(v)]) {
                    // The voice is taken for this interval, so another chord within it cannot
                    // claim it as well.
                    freeAt[found][static_cast<std::size_t>(v)] = false;
                    group.notes[static_cast<std::size_t>(j)]->SetVoice(v);
                    break;
                }
    }
}

// Writes one bar: the key signature if it changes, then the voices in use one after another, then
// the passes asked for in flags. The voices must have been assigned before. Bars are to be
// converted in order, because the key in force is carried from one to the next.
CMeasure* CMidiToScoreConverter::ConvertMidiMeasure(CMidiMeasure* midiMeasure, CMeasure* measure,
                                                    CEditTransaction* transaction, uint32_t flags, int transposition,
                                                    bool drum)
{
    // The writers read entered times, so the events are put in that order for the time being;
    // SortEvents at the end brings back the usual order.
    midiMeasure->SortEventsByEnteredTime();
    // The key signature in force for the track in its bar, else the base track's; written where it changes.
    const CMidiSystem* bar = midiMeasure->GetSystem();
    const CMidiTrack* track = midiMeasure->GetTrack();
    // The first bar looks back for the key in force; later bars only at their own events, since
    // the bars are converted in order (a look back from every bar would be quadratic).
    const bool first = midiMeasure->GetChainIndex() == 0;
    const int trackIndex = track ? track->GetIndex() : 0;
    const CMidiMetaKeySignature* key =
        bar ? (first ? bar->GetKeySignature(trackIndex) : bar->GetOwnKeySignature(trackIndex)) : nullptr;
    // The base track at index 0 is asked only when the track has no key signature of its own.
    if (!key && bar)
        key = first ? bar->GetKeySignature(0) : bar->GetOwnKeySignature(0);
    if (key && !drum) {
        const int v = ReduceMidiKeySignature(key->GetKey());
        if (v != m_appliedKey) {
            measure->SetKeySignatureUndoable(transaction, std::abs(v), v < 0 ? 32 : v > 0 ? 128 : 0, false);
            m_appliedKey = v;
        }
    }

    BarContext context;
    context.midi = midiMeasure;
    context.score = measure;
    context.transaction = transaction;
    context.transposition = transposition;
    context.drum = drum;
    const int denominator = bar ? std::max(bar->GetDenominator(), 1) : 4;
    // A unit count that follows the beat: 512 / 4 gives 128 for quarter beats and 512 / 8 gives 64
    // for eighth beats. The lower limit of 1 here and below keeps the divisors above zero.
    context.unitsPerBeat = std::max(512 / denominator, 1);
    context.ticksPerBeat = std::max(midiMeasure->GetTicksPerBeat(), 1);
    context.barLength = std::max(midiMeasure->GetBarLength(), 1);

    std::vector<CMidiTrackEvent*> lists[4];
    const std::vector<CMidiTrackEvent*> events = [&] {
        std::vector<CMidiTrackEvent*> copy;
        for (int e = 0; e < midiMeasure->GetEventCount(); ++e)
            copy.push_back(midiMeasure->GetEvent(e));
        return copy;
    }();
    for (CMidiTrackEvent* event : events) {
        if (event->GetGeneratingGroup())
            continue;
        if (CMidiNote* note = AsConvertedNoteOn(event)) {
            const int voice = note->GetVoice();
            // Notes with voice -1 found no free voice and end up in no list.
            if (voice >= 0 && voice < 4)
                lists[voice].push_back(event);
        } else if (auto* marker = dynamic_cast<CMidiDurationEndEvent*>(event)) {
            auto* owner = dynamic_cast<CMidiNote*>(marker->GetOwner());
            // An end marker goes to the voice of its note, so that the voice's list shows both
            // where notes begin and where they end.
            const int voice = owner ? owner->GetVoice() : -1;
            if (voice >= 0 && voice < 4)
                lists[voice].push_back(event);
        } else if (event->GetStatus() == kMidiMeta) {
            // Meta events have no voice; they go to the first one, which therefore writes the
            // lyrics.
            lists[0].push_back(event);
        }
    }
    midiMeasure->ComputeVoiceUse();
    bool any = false;
    for (int v = 0; v < 4; ++v)
        if (midiMeasure->IsVoiceUsed(v)) {
            ConvertMidiVoice(lists[v], context, v);
            any = true;
        }
    // A bar with no voice in use is still written once through voice 0, which fills it with a
    // rest.
    if (!any)
        ConvertMidiVoice(lists[0], context, 0);
    if (flags & kReassignVoices)
        measure->ReassignVoicesHere(transaction);
    if (flags & kFlipEvenVoiceStems)
        measure->ReverseEvenVoiceStems(transaction);
    if (flags & kBeamVoices)
        measure->AutoBeamMeasure(transaction);
    midiMeasure->SortEvents();
    return measure;
}

// Runs through one voice in time order and fills the holes between notes with rests. First it
// collects the points at which sounds and syllables begin or end, since notes and rests are cut
// there. If one note lasts from 0 to 256 units and another starts at 128, the first is cut at 128
// and its second piece can share a stem with the other.
void CMidiToScoreConverter::ConvertMidiVoice(const std::vector<CMidiTrackEvent*>& events, BarContext& bar, int voice)
{
    bar.cuts.clear();
    for (const CMidiTrackEvent* event : events) {
        if (AsConvertedNoteOn(const_cast<CMidiTrackEvent*>(event)) || dynamic_cast<const CMidiDurationEndEvent*>(event) ||
            IsLyric(event)) {
            const int32_t unit = bar.TicksToUnits(event->GetEnteredTime());
            if (bar.cuts.empty() || bar.cuts.back() != unit)
                bar.cuts.push_back(unit);
        }
    }
    // CutAtPoints searches the list by halves and needs it sorted; a duplicate would give an empty
    // piece.
    std::sort(bar.cuts.begin(), bar.cuts.end());
    bar.cuts.erase(std::unique(bar.cuts.begin(), bar.cuts.end()), bar.cuts.end());

    struct Lyric {
        int32_t time;
        std::string text;
    };
    std::vector<Lyric> lyrics;
    // The tick up to which the voice is filled. It only moves forward, so a short note inside a
    // longer one does not open a rest.
    int64_t p = 0;
    bool sawNote = false;
    for (CMidiTrackEvent* event : events) {
        if (CMidiNote* note = AsConvertedNoteOn(event)) {
            // The rest's length is the difference of two converted times, not a converted
            // difference, so that it meets the note exactly. At 480 ticks to a beat, ticks 160 to
            // 480 are units 42 to 128, which is 86; converting 320 ticks directly would give 85.
            const int64_t t = note->GetEnteredTime();
            if (p < t)
                CreateRestChunks(bar.TicksToUnits(p), bar.TicksToUnits(t) - bar.TicksToUnits(p), bar, voice);
            p = std::max(p, t);
            ConvertMidiNote(note, bar, voice);
            sawNote = true;
            // A note that goes on into the next bar has no end marker here: the voice is busy to its end.
            const int64_t end = t + std::max(note->GetEnteredDuration(), 0);
            p = std::max(p, note->GetEndMarker() && note->GetEndMarker()->GetMeasure() == bar.midi
                                ? int64_t{note->GetEndMarker()->GetEnteredTime()}
                                : end);
        } else if (dynamic_cast<CMidiDurationEndEvent*>(event)) {
            p = std::max<int64_t>(p, event->GetEnteredTime());
        } else if (IsLyric(event)) {
            if (const auto* text = dynamic_cast<const CMidiMetaText*>(event))
                lyrics.push_back({event->GetEnteredTime(), text->GetText()});
        }
    }
    // Anything found in the voice, even a lone lyric, means that the bar is filled up to its end
    // with ordinary rests.
    if (p > 0 || !bar.cuts.empty() || sawNote) {
        if (p < bar.barLength)
            CreateRestChunks(bar.TicksToUnits(p), bar.TicksToUnits(bar.barLength) - bar.TicksToUnits(p), bar, voice);
        std::stable_sort(lyrics.begin(), lyrics.end(), [](const Lyric& a, const Lyric& b) { return a.time < b.time; });
        for (const Lyric& lyric : lyrics) {
            // Lyric times are cut points as well, so that a column can stand where a syllable
            // begins; a syllable that finds none is passed over.
            CVerticalEventChunk* column = bar.score->FindVerticalEventAtX(bar.TicksToX(lyric.time), true, false);
            if (!column)
                continue;
            CLyricRecord record;
            if (lyric.text.empty()) {
                // An extender: the previous syllable is marked, this column gets "_".
                for (CVerticalEventChunk* before = column->GetPrevious(false, true); before;
                     before = before->GetPrevious(false, true)) {
                    // The nearest earlier column with a first verse that is not empty counts as
                    // the previous syllable.
                    if (before->GetLyricCount() > 0 && !before->GetLyric(0).text.empty()) {
                        CLyricRecord previous = before->GetLyric(0);
                        previous.separator = '_';
                        before->ChangeLyricUndoable(bar.transaction, 0, previous);
                        break;
                    }
                }
                record.Set("_", ' ', 0);
            } else if (lyric.text.back() == ' ') {
                // A trailing blank ends a word: "ry " is stored as "ry" with a blank as separator,
                // while "glo" without one keeps a hyphen toward the next syllable.
                std::string text = lyric.text;
                while (!text.empty() && text.back() == ' ')
                    text.pop_back();
                record.Set(text, ' ', 0);
            } else {
                record.Set(lyric.text, '-', 0);
            }
            column->ChangeLyricUndoable(bar.transaction, 0, record);
        }
    } else {
        // Nothing in this voice: a whole-measure rest.
        if (CVerticalEventChunk* column = bar.Column(kMeasureWidth / 2))
            InsertRestUndoable(bar.transaction, column, 0, 2);
    }
}

// Turns one MIDI note into a row of tied heads. The span is first divided by note values and
// beats, and CreateNoteChunks then cuts the pieces further at the voice's cut points. The first
// and last head are kept in m_chunks for ties to other notes.
void CMidiToScoreConverter::ConvertMidiNote(CMidiNote* note, BarContext& bar, int voice)
{
    const int32_t start = bar.TicksToUnits(note->GetEnteredTime());
    const int32_t length = bar.TicksToUnits(std::max(note->GetEnteredDuration(), 0));
    NoteChunks made;
    const int32_t step = bar.unitsPerBeat;
    std::vector<CNoteChunk*> all;
    made.all = &all;
    const auto pieces = IsSingleNoteValueLength(length) ? PlaceNoteSpan(start, length, step)
                                                        : SplitNoteSpan(start, length, step);
    for (const NoteSpanPiece& piece : pieces)
        CreateNoteChunks(note, piece.start, piece.length, bar, voice, made);
    // A note without length yields no piece, so it is written as a 1/128 note, 4 units long, and
    // does not vanish.
    if (!made.first && length <= 0)
        CreateNoteChunks(note, start, 4, bar, voice, made);
    // The list is local to this call, so the pointer to it is cleared before made is copied into
    // the map that outlives the call.
    made.all = nullptr;
    if (made.first) {
        m_chunks[note] = made;
        CopyNoteLookToChunks(note, all, bar.transaction);
        // The pair is noted from its later note, and only if both links agree. The heads are tied
        // after the last bar, when both notes have been written.
        if (CMidiNote* previous = note->GetTiePrevious(); previous && previous->GetTieNext() == note)
            m_tieList.emplace_back(previous, note);
        bar.anyNote = true;
    }
}

void CMidiToScoreConverter::CreateNoteChunks(CMidiNote* note, int32_t start, int32_t length, BarContext& bar,
                                             int voice, NoteChunks& made)
{
    // Cut at the voice's cut points inside the piece.
    const std::vector<NoteSpanPiece> pieces = CutAtPoints(start, length, bar.cuts);
    std::vector<NoteSpanPiece> singles;
    for (const NoteSpanPiece& piece : pieces) {
        // A cut can leave a length that no single note value, dotted or not, can show; such a
        // piece is divided again.
        if (IsSingleNoteValueLength(piece.length)) {
            singles.push_back(piece);
        } else {
            const auto split = SplitNoteSpan(piece.start, piece.length, bar.unitsPerBeat);
            singles.insert(singles.end(), split.begin(), split.end());
        }
    }
    // Tiny remainders of truncated tick lengths are dropped while the note has a written value.
    const bool hasLonger = std::any_of(singles.begin(), singles.end(), [](const auto& p) { return p.length >= 4; });
    for (const NoteSpanPiece& piece : singles) {
        // Pieces under 4 units are left out if a longer one exists or the note already has a head.
        // If the short piece is all there is, it is written with the length raised to 4.
        if (piece.length <= 0 || (piece.length < 4 && (hasLonger || made.first)))
            continue;
        int code = 0, dots = 0;
        NoteValueCode(std::max(piece.length, 4), code, dots);
        CVerticalEventChunk* column = bar.Column(bar.UnitsToX(piece.start));
        if (!column)
            continue;
        // Notes of the same voice in the same column share one stem and so form a chord.
        CStemChunk* stem = GetOrInsertVoiceStem(bar.transaction, column, voice, code);
        if (!stem)
            continue;
        stem->SetDots(dots);
        // The written key is the sounding key less the transposition: with -2, key 60 is written
        // as 62.
        const int key = std::clamp(note->GetKey() - bar.transposition, 0, 127);
        const CClefChunk* clef = bar.score->GetStartClef();
        const MidiKeyName name = NameMidiKey(key, 0, 0);
        // With a pitched clef the head's place follows from the step and octave of the key's name.
        // A percussion clef, or no clef, gives a fixed start value.
        const int32_t word =
            clef && clef->GetKind() != kClefPercussion ? clef->GetStepFromDiatonic(name.step, name.octave) | kOwnStaff
                                                       : 0x88000;
        CNoteChunk* chunk = InsertNoteUndoable(bar.transaction, stem, word);
        if (!chunk)
            continue;
        // The accidental from the name table is a fallback for when the head cannot be spelled
        // from the key.
        if (!chunk->SpellMidiPitchUndoable(key, bar.transaction) && name.accidental)
            chunk->SetAccidental(name.accidental);
        // made lives through all pieces of the note, so this also ties a head to the last one of
        // the previous call.
        if (made.last)
            TieHeads(bar.transaction, made.last, chunk, m_tiesMade);
        if (!made.first)
            made.first = chunk;
        made.last = chunk;
        if (made.all)
            made.all->push_back(chunk);
    }
}

// Cuts the span like a note, so that rests meet the voice's starts and ends, and then divides each
// piece into rest values. Pieces under 4 units have no written value and are dropped.
void CMidiToScoreConverter::CreateRestChunks(int32_t start, int32_t length, BarContext& bar, int voice)
{
    if (length <= 0)
        return;
    // Cut at the voice's cut points, then into rest values.
    const std::vector<NoteSpanPiece> pieces = CutAtPoints(start, length, bar.cuts);
    for (const NoteSpanPiece& piece : pieces) {
        for (const NoteSpanPiece& rest : SplitRestSpan(piece.start, piece.length, 512)) {
            if (rest.length < 4)
                continue;
            int code = 0, dots = 0;
            NoteValueCode(rest.length, code, dots);
            CVerticalEventChunk* column = bar.Column(bar.UnitsToX(rest.start));
            // A place in the column that this voice already uses gets no rest on top.
            if (!column || !column->IsSlotFree(voice))
                continue;
            if (CRestChunk* made = InsertRestUndoable(bar.transaction, column, voice, code))
                made->SetDots(dots);
        }
    }
}

CNoteChunk* CMidiToScoreConverter::GetFirstChunk(const CMidiNote* note) const
{
    // Null for a note without heads from this conversion. The first head receives a tie from the
    // note before, the last one starts the tie to the note after.
    auto found = m_chunks.find(note);
    return found == m_chunks.end() ? nullptr : found->second.first;
}

CNoteChunk* CMidiToScoreConverter::GetLastChunk(const CMidiNote* note) const
{
    auto found = m_chunks.find(note);
    return found == m_chunks.end() ? nullptr : found->second.last;
}

// Notes the tie pairs of a bar whose notes have been converted, including those that lead to notes
// with no new heads. The link to the previous note is added only if that note has none, since
// otherwise the pair is found from its own side.
void CMidiToScoreConverter::CollectTiePairsOfMeasure(CMidiMeasure* measure)
{
    for (int e = 0; measure && e < measure->GetEventCount(); ++e) {
        CMidiNote* note = AsConvertedNoteOn(measure->GetEvent(e));
        if (!note)
            continue;
        if (CMidiNote* next = note->GetTieNext(); next && next->GetTiePrevious() == note && GetLastChunk(note))
            AddTiePair(note, next);
        if (CMidiNote* previous = note->GetTiePrevious();
            previous && previous->GetTieNext() == note && GetFirstChunk(note) && !GetLastChunk(previous))
            AddTiePair(previous, note);
    }
}

void CMidiToScoreConverter::TieNotesAcrossBars(CEditTransaction* transaction)
{
    // A note converted now gives its made chunks; another its linked score note.
    const auto linked = [](CMidiNote* note) { return dynamic_cast<CNoteChunk*>(note->GetScorePartner()); };
    // The same pair can be reported from both bars it joins, so repeated ones are passed over.
    std::set<std::pair<CMidiNote*, CMidiNote*>> done;
    for (const auto& pair : m_tieList) {
        if (!done.insert(pair).second)
            continue;
        CNoteChunk* from = GetLastChunk(pair.first);
        CNoteChunk* to = GetFirstChunk(pair.second);
        // If only one of the two notes has new heads, the other is represented by the score note
        // it is linked to. With new heads on neither side there is nothing to tie.
        if (!from && to)
            from = linked(pair.first);
        if (!to && from)
            to = linked(pair.second);
        // Heads that are already tied to each other are left as they are, so no needless edit is
        // recorded.
        if (!from || !to || from == to || from->GetTiedToNote() == to)
            continue;
        TieHeads(transaction, from, to, m_tiesMade);
    }
    // The pairs and heads belong to one staff; clearing them keeps the next track from tying into
    // this one.
    m_tieList.clear();
    m_chunks.clear();
}

// Carries stem height, articulations, fermata, head kind and velocity from the linked score note
// to all heads made for this note. Values are compared first, so that equal ones add no edits to
// the transaction.
void CMidiToScoreConverter::CopyNoteLookToChunks(CMidiNote* note, const std::vector<CNoteChunk*>& chunks,
                                                 CEditTransaction* transaction)
{
    const auto* old = dynamic_cast<const CNoteChunk*>(note->GetScorePartner());
    if (!old) {
        // A note the score never had still sounds as it was played.
        if (m_keepVelocities)
            for (CNoteChunk* chunk : chunks)
                if (chunk->GetVelocity() != note->GetVelocity())
                    chunk->SetVelocityUndoable(transaction, note->GetVelocity());
        return;
    }
    const CStemChunk* oldStem = old->GetStem();
    for (CNoteChunk* chunk : chunks) {
        if (CStemChunk* stem = chunk->GetStem(); stem && oldStem) {
            // A height of 0 on the old stem is not copied, so the new stem keeps the one it has.
            if (oldStem->GetHeight() != 0 && stem->GetHeight() != oldStem->GetHeight())
                stem->ChangeHeightUndoable(transaction, oldStem->GetHeight());
            if (!(stem->GetArticulations() == oldStem->GetArticulations()))
                stem->ChangeArticulationsUndoable(transaction, oldStem->GetArticulations());
            if (stem->GetFermata() != oldStem->GetFermata())
                stem->ChangeFermataUndoable(transaction, oldStem->GetFermata());
            if (stem->GetFermataPercent() != oldStem->GetFermataPercent())
                stem->ChangeParamUndoable(transaction, CDurationChunk::kParamFermataPercent,
                                          oldStem->GetFermataPercent());
        }
        if (chunk->GetHeadKind() != old->GetHeadKind())
            chunk->ChangeHeadKindUndoable(transaction, old->GetHeadKind());
        if (chunk->GetVelocity() != note->GetVelocity())
            chunk->SetVelocityUndoable(transaction, note->GetVelocity());
    }
}

// Changes the MIDI model itself, with no transaction and so without undo. Quantising comes first
// because the one-voice pass recognises chords by equal starts. The split by channel follows on
// the finished notes.
void PrepareMidiForConversion(CMidi& midi, const CMidi2ScoreOptions& options)
{
    const int tpq = midi.GetTicksPerQuarter();
    const int32_t startGrid = GridIndexTicks(tpq, options.noteOnGrid);
    const int32_t lengthGrid = GridIndexTicks(tpq, options.noteEndGrid);
    CMidiQuantizer quantizer;
    quantizer.roundingMode = options.rounding;
    // A third of the finer grid counts as on the grid: 120 ticks give 40. The lower limit of 1
    // matters, since a tolerance of 0 would accept no value and no tuplet group could be found.
    quantizer.tolerance = std::max<int32_t>(std::min(startGrid, lengthGrid) / 3, 1);
    quantizer.tuplets = options.interpretTuplets;
    if (options.quantizeMode == 0)
        quantizer.QuantizeMidiOnOff(&midi, startGrid, lengthGrid);
    else
        quantizer.QuantizeMidiOnDuration(&midi, startGrid, lengthGrid);
    // 0 stands for a single voice. Chords and overlaps are settled beforehand in that case, as the
    // converter leaves out notes that find no free voice.
    if (options.maximumVoices == 0)
        quantizer.MakeMidiOneVoice(&midi, true);
    midi.SplitByChannelOnce(options.byChannel);
}

// Expects a model that PrepareMidiForConversion has already been through. The converter is local,
// so it is the current one only during this call.
int ConvertPreparedMidi(CMidi& midi, const CMidi2ScoreOptions& options, CScoreDocModel& target, IProgressJob* job,
                        int* leftOut)
{
    CMidiToScoreConverter converter;
    converter.SetSource(&midi);
    converter.SetMaximumVoices(options.maximumVoices);
    converter.SetMeasuresPerSystem(options.measuresPerSystem);
    const int result = converter.Run(&target, job);
    // The count is handed out whatever the result is, so after a failed or cancelled run it covers
    // the notes seen until then.
    if (leftOut)
        *leftOut = converter.GetLeftOutNoteCount();
    return result;
}

// Does both steps in one call; the caller's MIDI model stays quantised afterwards.
int ConvertMidiDocument(CMidi& midi, const CMidi2ScoreOptions& options, CScoreDocModel& target, IProgressJob* job,
                        int* leftOut)
{
    PrepareMidiForConversion(midi, options);
    return ConvertPreparedMidi(midi, options, target, job, leftOut);
}

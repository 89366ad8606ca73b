#include "midi/convert/ScoreRegeneration.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "editing/paste/ScorePaster.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/ScoreSync.h"
#include "midi/convert/MidiToScoreConverter.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/VerticalEvent.h"

namespace {

constexpr int32_t kRegenerationMeasureWidth = 32768;

CMidiNote* AsRegeneratedNoteOn(CMidiTrackEvent* event)
{
    auto* note = dynamic_cast<CMidiNote*>(event);
    return note && note->GetStatus() == kMidiNote ? note : nullptr;
}

// The note synchronisation stays off while the score is rewritten, and comes back on
// however the regeneration ends.
class CScoreSyncPause {
public:
    CScoreSyncPause() : m_was(IsScoreSyncEnabled()) { EnableScoreSync(false); }
    ~CScoreSyncPause() { EnableScoreSync(m_was); }
    CScoreSyncPause(const CScoreSyncPause&) = delete;
    CScoreSyncPause& operator=(const CScoreSyncPause&) = delete;

private:
    bool m_was;
};

struct Pair {
    CMidiMeasure* midi = nullptr;
    CMeasure* score = nullptr;
    // The copy of the score measure's look, in the fragment.
    CMeasure* copy = nullptr;
};

// Where a linked note sat in its old score measure: column time, voice slot, head.
struct OldPlace {
    std::size_t pair = 0;
    int32_t time = 0;
    int slot = 0;
    int head = 0;
};

// Every event goes but the track's automatic program changes, which the track keeps while
// its instruments are in use.
bool IsAutomatic(const CMidiTrackEvent* event)
{
    const auto* change = dynamic_cast<const CMidiProgramChange*>(event);
    return change && change->FollowsInstrument();
}

void RemoveEventsButAutomatic(CMidiMeasure* measure)
{
    measure->RemoveAllGroups();
    for (int e = 0; e < measure->GetEventCount();) {
        CMidiTrackEvent* event = measure->GetEvent(e);
        if (IsAutomatic(event)) {
            ++e;
            continue;
        }
        // A note takes its end marker along, and the last use of an instrument its automatic
        // program change, which may stand before it: the walk goes on after the kept ones left.
        measure->RemoveEvent(event, true);
        e = 0;
        while (e < measure->GetEventCount() && IsAutomatic(measure->GetEvent(e)))
            ++e;
    }
}

int KeyOf(const CMeasure* measure)
{
    const CKeySignatureChunk* key = measure ? measure->GetKeySignature() : nullptr;
    if (!key)
        return 0;
    const int count = key->GetClampedCount();
    return key->GetKind() == kSharpKind ? count : key->GetKind() == kFlatKind ? -count : 0;
}

int HeadIndex(const CStemChunk* stem, const CNoteChunk* head)
{
    const auto& heads = stem->GetHeads();
    for (std::size_t i = 0; i < heads.size(); ++i)
        if (heads[i].get() == head)
            return static_cast<int>(i);
    return -1;
}

// The copy's stems of a voice, by column time.
CStemChunk* StemAt(CMeasure* measure, int32_t time, int slot)
{
    CVerticalEventChunk* column = measure ? measure->FindVerticalEventAtTime(time, false) : nullptr;
    if (!column || column->GetTime() != time || slot < 0 || slot >= CVerticalEventChunk::kSlotCount)
        return nullptr;
    return dynamic_cast<CStemChunk*>(column->GetVoiceChunk(slot));
}

// Spacing: the copy's position at a time, interpolated between its columns at or before
// and at or after it; the measure's start and end stand in where there is none.
int32_t PositionAtTime(const std::vector<std::pair<int32_t, int32_t>>& points, int32_t time, int32_t duration)
{
    auto after = std::lower_bound(points.begin(), points.end(), time,
                                  [](const std::pair<int32_t, int32_t>& p, int32_t t) { return p.first < t; });
    if (after != points.end() && after->first == time)
        return after->second;
    const std::pair<int32_t, int32_t> before = after == points.begin() ? std::make_pair(0, 0) : *std::prev(after);
    const std::pair<int32_t, int32_t> next = after == points.end() ? std::make_pair(duration, kRegenerationMeasureWidth) : *after;
    if (before.second == next.second)
        return before.second;
    const int64_t span = int64_t{next.first} - before.first;
    if (span < 1)
        return static_cast<int32_t>((int64_t{before.second} + next.second) / 2);
    return static_cast<int32_t>(before.second
                                + (int64_t{next.second} - before.second) * (int64_t{time} - before.first) / span);
}

void TakeSpacingBeamsAndLyrics(CMeasure* target, CMeasure* copy, CEditTransaction* transaction)
{
    if (!target || !copy)
        return;
    std::vector<std::pair<int32_t, int32_t>> points;
    std::map<int32_t, CVerticalEventChunk*> copyColumns;
    for (CVerticalEventChunk* column : copy->GetVerticalEvents())
        if (!column->IsGrace() && copyColumns.emplace(column->GetTime(), column).second)
            points.emplace_back(column->GetTime(), column->GetXPosition());
    std::stable_sort(points.begin(), points.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const int32_t duration = std::max(copy->GetDuration(), 0);

    std::array<std::map<int32_t, CStemChunk*>, 4> stems;
    for (CVerticalEventChunk* column : target->GetVerticalEvents()) {
        if (column->IsGrace())
            continue;
        const int32_t x = std::clamp(PositionAtTime(points, column->GetTime(), duration), 1, kRegenerationMeasureWidth - 1);
        if (x != column->GetXPosition())
            column->MoveUndoable(transaction, x);
        for (int slot = 0; slot < 4; ++slot)
            if (auto* stem = dynamic_cast<CStemChunk*>(column->GetVoiceChunk(slot)))
                stems[static_cast<std::size_t>(slot)].emplace(column->GetTime(), stem);
        // Lyrics and the column's own settings come back from the copy.
        if (auto found = copyColumns.find(column->GetTime()); found != copyColumns.end())
            for (int line = 0; line < found->second->GetLyricCount(); ++line)
                column->ChangeLyricUndoable(transaction, line, found->second->GetLyric(line));
    }
    // Beams over the same times of the same voice.
    std::unordered_set<const CBeamChunkData*> seen;
    for (CVerticalEventChunk* column : copy->GetVerticalEvents())
        for (int slot = 0; slot < 4; ++slot) {
            auto* stem = dynamic_cast<CStemChunk*>(column->GetVoiceChunk(slot));
            const CBeamChunkData* beam = stem ? stem->GetBeam() : nullptr;
            if (!beam || !seen.insert(beam).second || !beam->GetFirstStem() || !beam->GetLastStem())
                continue;
            const CVerticalEventChunk* first = beam->GetFirstStem()->GetVerticalEvent();
            const CVerticalEventChunk* last = beam->GetLastStem()->GetVerticalEvent();
            if (!first || !last || first->GetMeasure() != copy || last->GetMeasure() != copy)
                continue;
            auto& voice = stems[static_cast<std::size_t>(slot)];
            std::vector<CDurationChunk*> run;
            for (auto it = voice.lower_bound(first->GetTime()); it != voice.end() && it->first <= last->GetTime(); ++it)
                if (!it->second->HasBeam())
                    run.push_back(it->second);
            if (run.size() >= 2)
                target->BeamChunks(transaction, run);
        }
}

// The copy of the pairs' bars sees the marks in those bars and on spans: these
// are cleared (a stem marked elsewhere would mark its beam), not the whole part.
void ClearMarksSeenByCopy(CPart& part, const std::vector<Pair>& pairs)
{
    for (const Pair& pair : pairs)
        pair.score->GetSystem()->SetMarked(false);
    const CSystemManager& grid = part.GetSystemManager();
    for (int index = 0; index < grid.GetStaffCount(); ++index)
        if (const CStaff* staff = grid.GetStaff(index))
            for (const auto& data : staff->GetLongChunkData()) {
                data->CScoreObject::SetMarked(false);
                if (const auto* beam = dynamic_cast<const CBeamChunkData*>(data.get()); beam && beam->IsMarked())
                    for (CStemChunk* stem : beam->GetStems())
                        stem->SetMarked(false);
            }
}

void RegenerateStaff(std::vector<Pair>& pairs, CEditTransaction* transaction)
{
    CMeasure* any = pairs.front().score;
    CStaff* staff = any->GetStaff();
    CPart* part = staff ? staff->GetPart() : nullptr;
    if (!part)
        return;
    std::sort(pairs.begin(), pairs.end(),
              [](const Pair& a, const Pair& b) { return MidiMeasureRegenOrder(a.midi, b.midi); });

    // What is copied: the notes and rests of the pairs' measures, with their systems.
    ClearMarksSeenByCopy(*part, pairs);
    static constexpr std::array<int, 4> kVoices{0, 1, 2, 3};
    for (const Pair& pair : pairs) {
        pair.score->GetSystem()->CScoreObject::SetMarked(true);
        pair.score->CScoreObject::SetMarked(true);
        for (CVerticalEventChunk* column : pair.score->GetVerticalEvents())
            column->MarkVoices(kVoices, true);
    }
    CScorePaster paster;
    paster.SetShowDialog(false);
    const bool copied = paster.CopyPartForConversion(*part, true, staff->GetIndex());
    // Only the pairs' bars were marked.
    for (const Pair& pair : pairs)
        pair.score->GetSystem()->SetMarked(false);
    CPart* fragment = copied ? paster.GetFragmentPart() : nullptr;
    CScoreDocModel* fragmentDocument = paster.GetFragmentDocument();
    std::unique_ptr<CEditTransaction> own;
    if (fragment && fragmentDocument) {
        own = std::make_unique<CEditTransaction>(fragmentDocument, nullptr, fragmentDocument->GetIdCounter());
        own->Begin(0);
        CSystemManager& grid = fragment->GetSystemManager();
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const int index = static_cast<int>(i);
            if (!grid.GetSystem(index) && grid.GetSystemCount() > 0)
                grid.InsertSystemUndoable(own.get(), index, false);
            CSystem* system = grid.GetSystem(index);
            if (!system)
                break;
            int numerator = 4, denominator = 4, clocks = 0, thirtySeconds = 0;
            pairs[i].midi->GetTimeSignature(numerator, denominator, clocks, thirtySeconds);
            const CTimeSignatureChunk* signature = system->GetTimeSignature();
            if (!signature || signature->GetTimeSignatureFraction() != std::make_pair(numerator, denominator))
                system->SetTimeSignatureUndoable(own.get(), numerator, denominator);
            pairs[i].copy = system->GetMeasure(0);
            if (pairs[i].copy)
                pairs[i].copy->RecomputeDurations(false);
        }
    }

    // Making the fragment's document switches the synchronisation on for the process.
    EnableScoreSync(false);

    // Each linked note goes over to the copy of its old score note; every other link is dropped,
    // so that clearing the score measures leaves the MIDI events alone.
    std::unordered_map<CMidiNote*, OldPlace> places;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        CMidiMeasure* midi = pairs[i].midi;
        for (int e = 0; e < midi->GetEventCount(); ++e) {
            CMidiTrackEvent* event = midi->GetEvent(e);
            if (CMidiNote* note = AsRegeneratedNoteOn(event))
                if (auto* head = dynamic_cast<CNoteChunk*>(note->GetScorePartner()))
                    if (CStemChunk* stem = head->GetStem(); stem && stem->GetVerticalEvent()
                                                            && stem->GetVerticalEvent()->GetMeasure() == pairs[i].score)
                        places[note] = {i, stem->GetVerticalEvent()->GetTime(), stem->GetVoiceSlot(),
                                        HeadIndex(stem, head)};
            if (event->GetScorePartner())
                event->SetScorePartner(nullptr);
        }
        midi->SetScorePartner(nullptr);
    }
    for (const auto& [note, place] : places) {
        CStemChunk* stem = StemAt(pairs[place.pair].copy, place.time, place.slot);
        if (!stem)
            continue;
        const auto& heads = stem->GetHeads();
        CNoteChunk* copy = place.head >= 0 && place.head < static_cast<int>(heads.size())
                               ? heads[static_cast<std::size_t>(place.head)].get()
                               : stem->FindNoteByMidiPitch(note->GetKey());
        if (copy)
            note->SetScorePartner(copy);
    }

    // The score measures lose their notes and rests and are written from the MIDI measures.
    for (const Pair& pair : pairs) {
        for (CVerticalEventChunk* column : pair.score->GetVerticalEvents())
            column->DeleteUndoable(transaction, 0);
        pair.midi->ComputeVoiceUse();
    }
    CMidiToScoreConverter converter;
    converter.SetKeepVelocities(true);
    for (const Pair& pair : pairs) {
        const CClefChunk* clef = pair.score->GetStartClef();
        converter.SetAppliedKey(KeyOf(pair.score));
        converter.ConvertMidiMeasure(pair.midi, pair.score, transaction, CMidiToScoreConverter::kNoMeasurePasses, 0,
                                     clef && clef->GetKind() == kClefPercussion);
    }
    for (const Pair& pair : pairs)
        converter.CollectTiePairsOfMeasure(pair.midi);
    for (const Pair& pair : pairs)
        TakeSpacingBeamsAndLyrics(pair.score, pair.copy, transaction);

    // The MIDI measures are linked to their score measures again.
    for (const Pair& pair : pairs) {
        for (int e = 0; e < pair.midi->GetEventCount(); ++e)
            if (CMidiTrackEvent* event = pair.midi->GetEvent(e); event->GetScorePartner())
                event->SetScorePartner(nullptr);
        pair.midi->SetScorePartner(pair.score);
    }
    if (own)
        own->End();
    converter.TieNotesAcrossBars(transaction);
    for (const Pair& pair : pairs)
        RemoveEventsButAutomatic(pair.midi);
    if (CMidiTrack* track = pairs.front().midi->GetTrack())
        track->PlaceEndOfTrackAtEnd();
}

} // namespace

void QueueTieChainMeasures(CMidiNote* note, std::vector<CMidiMeasure*>& list)
{
    std::sort(list.begin(), list.end(), MidiMeasureRegenOrder);
    if (!note)
        return;
    const auto previousOf = [](const CMidiNote* n) {
        return n->GetTiePrevious() ? n->GetTiePrevious() : n->GetExpansionPrevious();
    };
    const auto nextOf = [](const CMidiNote* n) { return n->GetTieNext() ? n->GetTieNext() : n->GetExpansionNext(); };
    // A damaged chain may close on itself: every note is visited once.
    std::unordered_set<const CMidiNote*> seen{note};
    CMidiNote* first = note;
    while (CMidiNote* previous = previousOf(first)) {
        if (!seen.insert(previous).second)
            break;
        first = previous;
    }
    seen.clear();
    for (CMidiNote* n = first; n && seen.insert(n).second; n = nextOf(n)) {
        CMidiMeasure* measure = n->GetMeasure();
        if (!measure || !measure->GetSystem())
            continue;
        auto place = std::lower_bound(list.begin(), list.end(), measure, MidiMeasureRegenOrder);
        // Equal in the order means the same bar and track: the same measure.
        if (place != list.end() && *place == measure)
            continue;
        list.insert(place, measure);
    }
}

void RegenerateMeasures(const std::vector<CMidiMeasure*>& list, CEditTransaction* transaction)
{
    // Pairs of linked measures, staff by staff in the order the staves first appear.
    std::vector<std::vector<Pair>> staves;
    std::unordered_map<const CStaff*, std::size_t> staffSlot;
    std::unordered_set<const CMidiMeasure*> listed;
    for (CMidiMeasure* midi : list) {
        CMeasure* score = midi ? midi->GetScoreMeasure() : nullptr;
        if (!score || !score->GetStaff() || !score->GetSystem() || !listed.insert(midi).second)
            continue;
        auto [slot, added] = staffSlot.emplace(score->GetStaff(), staves.size());
        if (added)
            staves.emplace_back();
        staves[slot->second].push_back({midi, score, nullptr});
    }
    if (staves.empty())
        return;
    if (transaction)
        transaction->Begin(0);
    {
        CScoreSyncPause pause;
        for (std::vector<Pair>& pairs : staves)
            RegenerateStaff(pairs, transaction);
    }
    // The MIDI measures are made anew from the rewritten score.
    for (const std::vector<Pair>& pairs : staves)
        for (const Pair& pair : pairs)
            SyncMeasureChunks(pair.score, pair.midi);
    for (const std::vector<Pair>& pairs : staves)
        if (CStaff* staff = pairs.front().score->GetStaff())
            staff->UpdateLongChunkData();
    if (transaction)
        transaction->End();
}

void RegenerateStaffFromTrack(CMidiTrack* track, CEditTransaction* transaction)
{
    if (!track || !track->GetStaff())
        return;
    std::vector<CMidiMeasure*> measures;
    measures.reserve(static_cast<std::size_t>(track->GetMeasureCount()));
    for (int i = 0; i < track->GetMeasureCount(); ++i)
        measures.push_back(track->GetMeasure(i));
    RegenerateMeasures(measures, transaction);
}

void RegeneratePartFromMidi(CMidiPart* part, CEditTransaction* transaction)
{
    if (!part || !part->GetScorePart())
        return;
    for (int t = 0; t < part->GetTrackCount(); ++t)
        RegenerateStaffFromTrack(part->GetTrack(t), transaction);
}

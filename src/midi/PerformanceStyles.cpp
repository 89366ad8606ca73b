/*
 * Makes the played notes differ from the plain note values in two ways and keeps both in step with
 * the document's preferences. Both styles walk a measure voice slot by voice slot and column by
 * column, and go from the score's stems to the MIDI notes that stand for them. The swing relies on
 * beam order to find its pairs, the randomizer on tie chains to carry a moved note's continuations
 * along. Since either can reach over a bar line, marking a measure dirty may also queue its
 * neighbours.
 */
#include "midi/PerformanceStyles.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "score/edit/ScoreDocModel.h"
#include "midi/ExpressionGroups.h"
#include "midi/MarkingSync.h"
#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiNote.h"
#include "score/Measure.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

using namespace midi_groups;

namespace {

constexpr int kEighthCode = 5;

// Null for a missing column, an empty slot and a duration chunk that is not a stem, such as a
// rest.
CStemChunk* StemInSlot(const CVerticalEventChunk* column, int slot)
{
    CDurationChunk* chunk = column ? column->GetVoiceChunk(slot) : nullptr;
    return dynamic_cast<CStemChunk*>(chunk);
}

// Accepts null, so the result of StemInSlot can be passed unchecked. An unbeamed eighth or one
// inside a tuplet does not swing.
bool IsSwingEighth(const CStemChunk* stem)
{
    return stem && stem->GetDurationCode() == kEighthCode && stem->HasBeam() && stem->GetTuplets().empty();
}

// The stem's neighbour in its own beam (-1 before, +1 after), or null.
CStemChunk* BeamNeighbour(const CStemChunk* stem, int direction)
{
    const CBeamChunkData* beam = stem ? stem->GetBeam() : nullptr;
    if (!beam)
        return nullptr;
    const auto& stems = beam->GetStems();
    const auto it = std::find(stems.begin(), stems.end(), stem);
    if (it == stems.end())
        return nullptr;
    // Signed arithmetic is needed here: the first stem with direction -1 gives index -1, which the
    // range check below turns into null.
    const auto index = static_cast<std::ptrdiff_t>(it - stems.begin()) + direction;
    return index >= 0 && index < static_cast<std::ptrdiff_t>(stems.size()) ? stems[static_cast<std::size_t>(index)]
                                                                            : nullptr;
}

// One tied note in a chord is enough to answer true, because a pair is stretched as a whole or not
// at all.
bool AnyTied(CStemChunk* stem)
{
    std::vector<CMidiNote*> twins;
    CollectChunkNoteTwins(stem, twins);
    for (const CMidiNote* note : twins)
        if (note->GetTiePrevious() || note->GetTieNext())
            return true;
    return false;
}

void CollectTwins(CStemChunk* stem, std::vector<CMidiNote*>& twins)
{
    twins.clear();
    CollectChunkNoteTwins(stem, twins);
}

// The edge columns' stems decide whether a neighbour measure is reached.
void QueueNeighbours(CMidiMeasure* measure, bool (*reaches)(const CStemChunk*, int))
{
    CMeasure* score = measure ? measure->GetScoreMeasure() : nullptr;
    if (!score)
        return;
    const std::vector<CVerticalEventChunk*> columns = score->GetVerticalEvents();
    if (columns.empty())
        return;
    // The first column can only concern the previous bar and the last column the next one. A
    // neighbour may be queued once per slot.
    for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot) {
        if (CMidiMeasure* previous = measure->GetPreviousMeasure())
            if (reaches(StemInSlot(columns.front(), slot), -1))
                previous->UpdateNoteGroups(false);
        if (CMidiMeasure* next = measure->GetNextMeasure())
            if (reaches(StemInSlot(columns.back(), slot), +1))
                next->UpdateNoteGroups(false);
    }
}

} // namespace

// ------------------------------------------------------------ swing

void CStyleSwing::ApplyBeforeGroups(CMidiMeasure* measure)
{
    CMeasure* score = measure ? measure->GetScoreMeasure() : nullptr;
    if (!score || !measure->GetSystem())
        return;
    // Played positions are absolute, while a note's own time counts from its bar, so the bar start
    // is added further down.
    const int32_t barStart = measure->GetSystem()->GetStartTime();
    const std::vector<CVerticalEventChunk*> columns = score->GetVerticalEvents();
    CMidiMeasure* previousMidi = measure->GetPreviousMeasure();
    CMeasure* previousScore = previousMidi ? previousMidi->GetScoreMeasure() : nullptr;
    std::vector<CMidiNote*> twins;
    for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot) {
        CStemChunk* candidate = nullptr;
        // A pair may begin with the last stem of the previous bar. It qualifies only while its
        // length is still the entered one and it ends exactly at this bar line.
        if (previousScore) {
            const std::vector<CVerticalEventChunk*> before = previousScore->GetVerticalEvents();
            CStemChunk* last = before.empty() ? nullptr : StemInSlot(before.back(), slot);
            CollectTwins(last, twins);
            if (IsSwingEighth(last) && !twins.empty() && twins.front()->GetDuration() == twins.front()->GetEnteredDuration()
                && twins.front()->GetAbsoluteTime() + twins.front()->GetDuration() == barStart)
                candidate = last;
        }
        for (CVerticalEventChunk* column : columns) {
            CDurationChunk* chunk = column->GetVoiceChunk(slot);
            // A column without this voice leaves the candidate standing, so other voices' columns
            // between two eighths do not break the pair.
            if (!chunk)
                continue;
            auto* stem = dynamic_cast<CStemChunk*>(chunk);
            if (!stem || !IsSwingEighth(stem)) {
                candidate = nullptr;
                continue;
            }
            // Without a waiting partner directly before it in the same beam, the stem becomes the
            // first half of a possible pair.
            if (!candidate || BeamNeighbour(stem, -1) != candidate) {
                candidate = stem;
                continue;
            }
            CStemChunk* first = candidate;
            // Cleared before the tie check, so the next eighth starts afresh: four beamed eighths
            // pair as 1-2 and 3-4, never 2-3.
            candidate = nullptr;
            if (AnyTied(first) || AnyTied(stem))
                continue;
            int32_t delay = 0;
            CollectTwins(first, twins);
            for (CMidiNote* note : twins) {
                const int32_t h = note->GetDuration();
                // With h = 480 the first eighth lasts 640 and the delay is 160. The second then
                // starts 160 later and lasts 320, so the pair still fills 960 ticks. The 64-bit
                // product keeps the multiplication from overflowing.
                const int32_t longer = static_cast<int32_t>(int64_t{h} * 4 / 3);
                SetPlayedLength(note, longer);
                AdoptContinuations(*this, note);
                delay = longer - h;
            }
            CollectTwins(stem, twins);
            for (CMidiNote* note : twins) {
                const int32_t shorter = static_cast<int32_t>(int64_t{note->GetDuration()} * 2 / 3);
                CMidiMeasure* own = note->GetMeasure();
                // The note's own measure gives the base time; the bar being worked on stands in
                // when that measure or its system is missing.
                const int32_t start = (own && own->GetSystem() ? own->GetSystem()->GetStartTime() : barStart)
                                      + note->GetTime() + delay;
                SetPlayedTimeAndLength(note, start, shorter);
                AdoptContinuations(*this, note);
            }
        }
    }
}

// An eighth at the edge of the bar matters to the neighbour only if its beam continues over the
// bar line.
void CStyleSwing::MarkDirty(CMidiMeasure* measure)
{
    CMidiStyle::MarkDirty(measure);
    QueueNeighbours(measure, [](const CStemChunk* stem, int direction) {
        return IsSwingEighth(stem) && BeamNeighbour(stem, direction) != nullptr;
    });
}

// ------------------------------------------------------------ randomizer

int CStyleRandomGenerator::Next()
{
    // Unsigned arithmetic wraps at 32 bits, which the generator depends on. Starting from state 1
    // the first result is 16838.
    m_state = m_state * 1103515245u + 12345u;
    return static_cast<int>((m_state >> 16) & 0x7FFF);
}

CMidiRandomStyle::CMidiRandomStyle(uint32_t timeRange, uint32_t velocityRange)
    : CMidiStyle(kKindRandomizer),
      m_timeRange(timeRange),
      m_velocityRange(velocityRange),
      m_random(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()))
{
}

// Takes effect when the styles are next applied; ApplyPlaybackStyles asks for that refresh itself.
void CMidiRandomStyle::SetRanges(uint32_t timeRange, uint32_t velocityRange)
{
    m_timeRange = timeRange;
    m_velocityRange = velocityRange;
}

void CMidiRandomStyle::Randomize(CMidiNote* note)
{
    CMidiMeasure* measure = note->GetMeasure();
    // Both numbers are drawn before the early return, so a note without a system uses up as many
    // as one that is moved.
    const int r1 = m_random.Next();
    const int r2 = m_random.Next();
    if (!measure || !measure->GetSystem())
        return;
    const double v = 2.0 * r1 / 32768.0 - 1.0;
    // Squaring favours small shifts while the sign is kept. With a range of 5, v = 0.5 gives 1.25,
    // cut to 1, and v = -1 gives the full -5.
    const double dt = std::trunc((v >= 0 ? 1.0 : -1.0) * v * v * static_cast<double>(m_timeRange));
    const double w = 2.0 * r2 / 32768.0 - 1.0;
    // The range acts as a percentage of 127: with 15 and w = -1 this is 19.05, cut to 19, which is
    // then subtracted from the velocity.
    const double dv = std::trunc(-1.27 * (w > 0 ? 1.0 : -1.0) * w * w * static_cast<double>(m_velocityRange));
    // A shift past the bar start is mirrored back into the bar: time 2 with a shift of -5 becomes
    // 3.
    const double time = std::fabs(static_cast<double>(note->GetTime()) + dt);
    const double barLength = measure->GetBarLength();
    // A note that would leave the bar at its end keeps both its time and its velocity.
    if (time >= barLength)
        return;
    const int velocity = static_cast<int>(std::clamp(note->GetVelocity() - dv, 0.0, 127.0));
    // Read before the velocity is set and written back afterwards, so the release velocity comes
    // through unchanged.
    const int release = note->GetReleaseVelocity();
    SetPlayedTimeAndLength(note, measure->GetSystem()->GetStartTime() + static_cast<int32_t>(time),
                           note->GetDuration());
    note->SetVelocity(velocity);
    note->SetReleaseVelocity(release);
    AdoptContinuations(*this, note);
}

void CMidiRandomStyle::ApplyBeforeGroups(CMidiMeasure* measure)
{
    CMeasure* score = measure ? measure->GetScoreMeasure() : nullptr;
    if (!score)
        return;
    const std::vector<CVerticalEventChunk*> columns = score->GetVerticalEvents();
    std::vector<CMidiNote*> twins;
    for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
        for (CVerticalEventChunk* column : columns) {
            twins.clear();
            CollectChunkNoteTwins(column->GetVoiceChunk(slot), twins);
            for (CMidiNote* note : twins) {
                // A tied continuation is placed by the loop behind its head; moving it by itself
                // would tear the chain.
                if (note->GetTiePrevious() || note->GetMeasure() != measure)
                    continue;
                Randomize(note);
                // Tied continuations follow on behind it.
                CMidiMeasure* own = note->GetMeasure();
                // Absolute end of the head. Each tied note starts where the one before it ends,
                // also across bar lines, and takes the head's velocity.
                int64_t position = (own && own->GetSystem() ? own->GetSystem()->GetStartTime() : 0) + note->GetTime()
                                   + note->GetDuration();
                for (CMidiNote* tied = note->GetTieNext(); tied; tied = tied->GetTieNext()) {
                    const int release = tied->GetReleaseVelocity();
                    SetPlayedTimeAndLength(tied, static_cast<int32_t>(position), tied->GetDuration());
                    tied->SetVelocity(note->GetVelocity());
                    tied->SetReleaseVelocity(release);
                    position += tied->GetDuration();
                }
            }
        }
}

void CMidiRandomStyle::MarkDirty(CMidiMeasure* measure)
{
    CMidiStyle::MarkDirty(measure);
    // A stem in the edge column is enough, whatever its length, since a chain moved here may
    // continue in the next bar.
    QueueNeighbours(measure, [](const CStemChunk* stem, int) { return stem != nullptr; });
}

// ------------------------------------------------------------ document settings

void ApplyPlaybackStyles(CMidi* midi)
{
    if (!midi)
        return;
    // The document's own preferences; their defaults without a document.
    const CScoreDocModel* document = midi->GetDocument();
    // Without a document both switches read as off, so styles already present are removed.
    const auto on = [document](uint32_t id) { return document && document->GetPrefBool(id); };
    const auto amount = [document](uint32_t id, int32_t fallback) {
        // A negative preference counts as unset and gives the fallback; zero is a valid range and
        // means no variation.
        const int32_t value = document ? document->GetPrefInt(id) : fallback;
        return value < 0 ? fallback : value;
    };
    CMidiStylesGroup& styles = midi->GetStyles();
    if (on(kSwingSetting)) {
        if (!styles.FindStyle(CMidiStyle::kKindSwing))
            midi->AddStyle(new CStyleSwing());
    } else if (styles.FindStyle(CMidiStyle::kKindSwing)) {
        midi->RemoveStyle(CMidiStyle::kKindSwing);
    }
    const auto timeRange = static_cast<uint32_t>(amount(kRandomTimeSetting, 5));
    const auto velocityRange = static_cast<uint32_t>(amount(kRandomVelocitySetting, 15));
    if (on(kRandomizerSetting)) {
        // An existing randomizer is kept, and with it the state of its generator. Only its ranges
        // change, which is why a refresh has to be requested.
        if (auto* existing = dynamic_cast<CMidiRandomStyle*>(styles.FindStyle(CMidiStyle::kKindRandomizer))) {
            existing->SetRanges(timeRange, velocityRange);
            midi->RefreshStyles();
        } else {
            midi->AddStyle(new CMidiRandomStyle(timeRange, velocityRange));
        }
    } else if (styles.FindStyle(CMidiStyle::kKindRandomizer)) {
        midi->RemoveStyle(CMidiStyle::kKindRandomizer);
    }
}

// Measure timing: the start time of every column, the measure's duration,
// the duration check, grace-note placement, time <-> position, and voices.
// Products of positions and ticks run in 64 bits: 32768 x a bar of
// 0x2A000 ticks does not fit 32.

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_set>

#include "platform/Saturate.h"
#include "score/edit/ScoreDocModel.h"
#include "score/Measure.h"
#include "score/MeasureTimingBatch.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/Ticks.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/Rest.h"
#include "score/symbols/VerticalEvent.h"
#include "midi/ScoreSync.h"

namespace {

// Works out when each column of a measure starts and how long the measure lasts, then uses those
// times for checks, for placement and for voice queries. RecomputeDurations is the centre: it
// times the main columns voice by voice, lets TimeGraceEvents fit the grace columns around them,
// and then runs CheckDurations on the result. A grace column is either placed on the beat, pushing
// its main column later, or before it, shortening what precedes. The grace shift kept on a main
// column lets later steps recover its notated start. The position methods interpolate between the
// column times, so they depend on the timing being up to date.
constexpr Tag kRestTag = MakeTag("rest");
// One entry per voice slot of a column; the arrays of ends and totals below are indexed by it.
constexpr int kTimingSlots = CVerticalEventChunk::kSlotCount;
constexpr int kWholeRestCode = 2;
constexpr int kLongestShortRestCode = 3;
// Marks a grace column that neither placement pass has handled yet.
constexpr int32_t kNoTime = -1;
// Stands in when there is no time signature, so long rests then count at their full length.
constexpr int32_t kNoBarLimit = std::numeric_limits<int32_t>::max();
// A voice may miss the bar by this many ticks before it counts as wrong.
constexpr int64_t kDurationTolerance = 4;
constexpr uint32_t kSoundGraceNotesSetting = 8320;
constexpr int32_t kGraceBeforeTheBeat = 1;

// Accepts each rest whose code is at most kLongestShortRestCode, so a whole rest also passes.
// Callers that treat whole rests specially must test IsWholeRest first.
bool IsLongRest(const CDurationChunk* chunk)
{
    return chunk && chunk->GetTag() == kRestTag && chunk->GetDurationCode() <= kLongestShortRestCode;
}

bool IsWholeRest(const CDurationChunk* chunk)
{
    return chunk && chunk->GetTag() == kRestTag && chunk->GetDurationCode() == kWholeRestCode;
}


CVerticalEventChunk* AsEvent(CMeasureChunk* chunk)
{
    return chunk && chunk->GetTag() == CVerticalEventChunk::kTag ? static_cast<CVerticalEventChunk*>(chunk)
                                                                 : nullptr;
}

// Returns a fresh list of pointers, not copies of the columns; changes made through it reach the
// measure.
std::vector<CVerticalEventChunk*> EventsOf(const CMeasure& measure)
{
    std::vector<CVerticalEventChunk*> events;
    measure.CollectVerticalEvents(events);
    return events;
}

} // namespace

// ------------------------------------------------------------ a chunk's time

int32_t CMeasureChunk::GetTime() const
{
    // Interpolates between the columns on either side in chunk order. With columns at x 1000, time
    // 0 and x 3000, time 480, a chunk at x 1500 gets 0 + 500 * 480 / 2000 = 120. Without a column
    // on one side, the measure's start or end takes its place.
    const CMeasure* measure = GetMeasure();
    if (!measure)
        return 0;
    int64_t leftX = 0;
    int64_t leftTime = 0;
    int64_t rightX = kMeasureWidthUnits;
    int64_t rightTime = measure->GetBarLength();
    bool passed = false;
    for (CMeasureChunk* chunk : measure->GetChunks()) {
        if (chunk == this) {
            passed = true;
            continue;
        }
        const CVerticalEventChunk* event = AsEvent(chunk);
        if (!event)
            continue;
        if (!passed) {
            leftX = event->GetXPosition();
            leftTime = event->GetTime();
        } else {
            rightX = event->GetXPosition();
            rightTime = event->GetTime();
            break;
        }
    }
    // Neighbours that share a position, or stand in reverse, leave nothing to divide by, and the
    // answer is 0.
    if (rightX - leftX <= 0)
        return 0;
    const int64_t x = std::max<int64_t>(GetXPosition(), 0);
    return ClampToInt32(leftTime + (x - leftX) * (rightTime - leftTime) / (rightX - leftX));
}

// ------------------------------------------------------------ durations

void CMeasure::PrepareEventsForTiming()
{
    for (CVerticalEventChunk* event : EventsOf(*this))
        event->PrepareTiming();
}

namespace {

// What the MIDI twin of the measure takes from its timing: the bar's duration and,
// per column, its time, grace shift and sounding voice lengths.
std::vector<int64_t> TimingSnapshot(const CMeasure& measure, int32_t duration)
{
    // An empty slot is stored as -1 so that a voice appearing or vanishing changes the snapshot
    // even when times stay equal.
    std::vector<int64_t> values{duration};
    for (const CVerticalEventChunk* event : EventsOf(measure)) {
        values.push_back(event->GetTime());
        values.push_back(event->GetGraceShift());
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
            values.push_back(event->GetVoiceChunk(slot) ? event->GetVoiceLength(slot, false) : -1);
    }
    return values;
}

} // namespace

void CMeasure::RecomputeDurations(bool keepGrace)
{
    // An open batch may take the measure over, and then nothing is changed here. A call that keeps
    // the graces is not offered to the batch.
    if (!keepGrace && CMeasureTimingBatch::Defer(*this))
        return;
    const bool linked = GetMidiMeasure() != nullptr;
    // Taken before PrepareEventsForTiming, which may already alter the values to be compared, and
    // only when there is a MIDI measure to update.
    const std::vector<int64_t> before = linked ? TimingSnapshot(*this, m_duration) : std::vector<int64_t>{};
    PrepareEventsForTiming();
    const int64_t barLimit = GetTimeSignature() ? GetBarLength() : kNoBarLimit;
    // The running end of each voice, all beginning at 0. A column cannot start before the ends of
    // the voices it contains.
    std::array<int64_t, kTimingSlots> ends{};
    const CVerticalEventChunk* previous = nullptr;

    for (CVerticalEventChunk* event : EventsOf(*this)) {
        // Grace columns take no time in the bar, so they neither move the ends nor serve as the
        // previous column.
        if (event->IsGrace())
            continue;
        int64_t start = 0;
        int occupied = 0;
        int lastSlot = -1;
        bool onlyLongRests = true;
        for (int slot = 0; slot < kTimingSlots; ++slot) {
            const CDurationChunk* chunk = event->GetVoiceChunk(slot);
            if (!chunk)
                continue;
            ++occupied;
            lastSlot = slot;
            start = std::max(start, ends[slot]);
            onlyLongRests = onlyLongRests && IsLongRest(chunk);
        }
        // A column without any voice must not count as rests only, because lastSlot would still be
        // -1 and is used as an index below.
        onlyLongRests = onlyLongRests && occupied > 0;
        // Voices new to this column begin when the shortest voice of the one before ends.
        if (previous && start <= previous->GetTime()) {
            // If the last column starts at 0 with lengths 480 and 960 and this one holds a voice
            // not used so far, start is still 0; the shorter end moves it to 480.
            int64_t earliest = std::numeric_limits<int64_t>::max();
            for (int slot = 0; slot < kTimingSlots; ++slot)
                if (previous->GetVoiceChunk(slot))
                    earliest = std::min<int64_t>(
                        earliest, int64_t{previous->GetTime()} + previous->GetVoiceLength(slot, true));
            if (earliest != std::numeric_limits<int64_t>::max() && earliest > start)
                start = earliest;
        }
        // A column of long rests alone starts where the voice in its highest occupied slot ended,
        // without waiting for the other voices.
        event->SetTime(ClampToInt32(onlyLongRests ? ends[static_cast<std::size_t>(lastSlot)]
                                                  : start));
        for (int slot = 0; slot < kTimingSlots; ++slot) {
            CDurationChunk* chunk = event->GetVoiceChunk(slot);
            if (!chunk)
                continue;
            const int64_t length = event->GetVoiceLength(slot, true);
            auto& end = ends[static_cast<std::size_t>(slot)];
            // A long rest extends its own voice's end instead of counting from the column start.
            // With a bar of 3000, a rest of 4000 adds only 3000.
            if (IsLongRest(chunk))
                end += length > barLimit ? barLimit : length; // a whole rest fills a shorter bar
            else
                end = start + length;
            chunk->UpdateVelocityModifier();
        }
        // Columns of long rests alone are passed over, so a later new voice is lined up with the
        // last column that held something else.
        if (!onlyLongRests)
            previous = event;
    }

    // The longest voice sets the duration. It is stored before the system updates its longest
    // measure, which CheckDurations may read as its reference. Grace placement comes later and
    // does not change it.
    m_duration = ClampToInt32(*std::max_element(ends.begin(), ends.end()));
    if (m_system)
        m_system->UpdateLongestMeasure();
    if (!keepGrace)
        TimeGraceEvents();
    bool notice = false;
    // The MIDI twin follows a timing that changed.
    if (linked && TimingSnapshot(*this, m_duration) != before)
        RefreshMeasureMidi(this);
    // Needs the final column times, so it runs after the graces are placed. The notice asks for
    // the whole system to be flagged when measures disagree but no bar length is binding.
    m_wrongDuration = CheckDurations(notice);
    if (notice && m_system)
        m_system->FlagAllMeasures();
}

bool CMeasure::CheckDurations(bool& notice) const
{
    notice = false;
    // Measures without a staff or system, ossias, repeats of the last measure and multi-measure
    // rests are not judged at all.
    if (!m_staff || IsOssia() || !m_system || m_repeatLast || m_system->GetMultiRest() > 0)
        return false;
    // With a binding bar length the time signature is the reference; otherwise the measures of a
    // system are compared with the longest one.
    const bool barBinding = m_system->GetPlaybackSwitch() && GetTimeSignature();
    int64_t reference = 0;
    if (barBinding) {
        reference = GetBarLength();
    } else {
        // Only measures with a lower index are asked, and one that is wrong makes this one wrong
        // too. Their flags are read as they stand, not recomputed.
        const int staffIndex = std::min(GetStaffIndex(), m_system->GetMeasureCount());
        for (int slot = 0; slot < staffIndex; ++slot)
            if (const CMeasure* above = m_system->GetMeasure(slot); above && above->IsWrongDuration())
                return true;
        reference = m_system->GetLongestMeasure();
    }

    std::array<int64_t, kTimingSlots> totals;
    // -1 means the voice has not been seen yet, which differs from a voice that has reached 0. A
    // voice may therefore enter late without that counting as a gap.
    totals.fill(-1);
    int events = 0;
    bool wholeRestSeen = false;
    for (CVerticalEventChunk* event : EventsOf(*this)) {
        if (event->IsGrace())
            continue;
        ++events;
        // Removing the grace shift gives the notated start: a column pushed from 0 to 100 by a
        // grace on the beat still counts from 0, so no false gap arises.
        const int64_t eventStart = int64_t{event->GetTime()} - event->GetGraceShift();
        int occupied = 0;
        for (int slot = 0; slot < kTimingSlots; ++slot)
            occupied += event->GetVoiceChunk(slot) ? 1 : 0;
        for (int slot = 0; slot < kTimingSlots; ++slot) {
            const CDurationChunk* chunk = event->GetVoiceChunk(slot);
            if (!chunk)
                continue;
            const int64_t length = event->GetVoiceLength(slot, true);
            auto& total = totals[static_cast<std::size_t>(slot)];
            const bool isRest = chunk->GetTag() == kRestTag;
            // Must come before the IsLongRest branch, which would accept a whole rest as well and
            // would not record that one was seen.
            if (IsWholeRest(chunk) && total == -1) {
                total = length;
                wholeRestSeen = true;
            } else if (IsLongRest(chunk)) {
                // Long rests are added to their voice's count without comparing it with the column
                // start, matching the way RecomputeDurations extends their ends.
                total = std::max<int64_t>(total, 0) + length;
            } else if (slot == 0 && isRest && occupied == 1
                       && std::all_of(totals.begin() + 1, totals.end(), [&](int64_t other) {
                              return other == -1 || other == totals[0];
                          })) {
                // A lone short rest in the first voice sets every voice's count.
                total = eventStart + length;
                for (auto& other : totals)
                    if (other != -1)
                        other = total;
            } else {
                // A voice counted up to 480 must go on at 480; a column starting at 600 leaves a
                // gap and one at 400 overlaps, and either ends the check at once.
                if (total != -1 && total != eventStart)
                    return true; // a gap or an overlap in this voice
                total = eventStart + length;
            }
        }
    }
    // A single main column with a whole rest is accepted whatever the bar length is.
    if ((events == 1 && wholeRestSeen) || reference == -1)
        return false;
    for (const int64_t total : totals) {
        // With a reference of 1000, totals from 996 to 1004 pass and 995 does not. Voices not seen
        // are skipped.
        if (total == -1 || std::llabs(total - reference) <= kDurationTolerance)
            continue;
        if (barBinding)
            return true;
        // Without a binding bar length a mismatch does not mark this measure; it only raises the
        // notice for the system.
        notice = true;
    }
    return false;
}

// ------------------------------------------------------------ grace events

void CMeasure::TimeGraceEvents()
{
    bool graces = false;
    // All graces are reset before either pass runs, since each pass takes only columns still at
    // kNoTime. That makes the second pass pick up what the first one left.
    for (CVerticalEventChunk* event : EventsOf(*this))
        if (event->IsGrace()) {
            event->SetTime(kNoTime);
            graces = true;
        }
    // The placements below move only grace columns and the columns they lean on.
    if (!graces)
        return;
    const IPropertiesOwner* properties = GetDocumentProperties();
    const int32_t sound = properties ? properties->GetPrefInt(kSoundGraceNotesSetting) : -1;
    // A setting that cannot be read counts as "before the beat".
    if (sound == kGraceBeforeTheBeat || sound == -1) {
        // A grace at the very start has no room before the beat, so the on-beat pass has to follow
        // and take it.
        PlaceGraceBeforeBeat();
        PlaceGraceOnBeat();
    } else {
        // Graces with no main column after them cannot go on a beat and are left for the second
        // pass.
        PlaceGraceOnBeat();
        PlaceGraceBeforeBeat();
    }
}

void CMeasure::PlaceGraceOnBeat()
{
    const auto events = EventsOf(*this);
    // Runs forward so that several graces line up in order. With a main column at 0 and two graces
    // of 100, the first gets 0, the second 100, and the main column ends at 200 with a grace shift
    // of 200.
    for (std::size_t i = 0; i < events.size(); ++i) {
        CVerticalEventChunk* grace = events[i];
        if (!grace->IsGrace() || grace->GetTime() != kNoTime)
            continue;
        const auto next = std::find_if(events.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                       events.end(),
                                       [](const CVerticalEventChunk* e) { return !e->IsGrace(); });
        if (next == events.end())
            continue;
        CVerticalEventChunk* main = *next;
        const int32_t length = grace->GetLongestVoiceLength(false);
        grace->SetTime(main->GetTime());
        main->SetTime(ClampToInt32(int64_t{main->GetTime()} + length));
        // The shift grows by the same amount as the time, so time minus shift keeps giving the
        // notated start.
        main->SetGraceShift(ClampToInt32(int64_t{main->GetGraceShift()} + length));
    }
}

void CMeasure::PlaceGraceBeforeBeat()
{
    const auto events = EventsOf(*this);
    // Runs backward, so the grace nearest the main column is placed first and earlier ones stack
    // up in front of it.
    for (std::size_t i = events.size(); i-- > 0;) {
        CVerticalEventChunk* grace = events[i];
        if (!grace->IsGrace() || grace->GetTime() != kNoTime)
            continue;
        const auto next = std::find_if(events.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                       events.end(),
                                       [](const CVerticalEventChunk* e) { return !e->IsGrace(); });
        // A grace after the last main column leans on the end of the measure instead.
        const int64_t reference = next == events.end() ? m_duration : (*next)->GetTime();

        struct Preceding {
            CDurationChunk* chunk;
            int64_t notatedEnd;
            int64_t soundingEnd;
        };
        std::vector<Preceding> preceding;
        for (int slot = 0; slot < kTimingSlots; ++slot) {
            CDurationChunk* chunk = grace->GetVoiceChunk(slot);
            if (!chunk)
                continue;
            CDurationChunk* earlier = FindPreviousVoiceChunk(chunk, slot);
            // Other graces are skipped so that the chunk found is the main note or rest that can
            // give up time.
            while (earlier && earlier->GetVerticalEvent() && earlier->GetVerticalEvent()->IsGrace())
                earlier = FindPreviousVoiceChunk(earlier, slot);
            if (!earlier || !earlier->GetVerticalEvent())
                continue;
            const CVerticalEventChunk* event = earlier->GetVerticalEvent();
            const int64_t notatedEnd = int64_t{event->GetTime()} - event->GetGraceShift()
                                       + earlier->GetSoundingLength(true);
            // The sounding end is the notated end less what has already been taken, for instance
            // by a later grace of the same group.
            preceding.push_back({earlier, notatedEnd, notatedEnd - earlier->GetTimeAdjustment()});
        }
        // The grace leads up to the latest of the next main column's time and the notated ends
        // before it.
        int64_t target = reference;
        for (const Preceding& entry : preceding)
            target = std::max(target, entry.notatedEnd);
        int64_t startLimit = std::numeric_limits<int64_t>::max();
        // Only chunks that reach the target limit the grace. One that ends earlier leaves room and
        // is not shortened below either.
        for (const Preceding& entry : preceding)
            if (entry.notatedEnd == target)
                startLimit = std::min(startLimit, entry.soundingEnd);
        if (startLimit == std::numeric_limits<int64_t>::max())
            startLimit = target;
        // Nothing lies before time 0 to borrow from, so the grace stays at kNoTime.
        if (startLimit == 0)
            continue;
        // With a target of 1000 and graces of 100, the last one starts at 900 and sets an
        // adjustment of 100. The one before it finds a sounding end of 900, starts at 800 and
        // raises the adjustment to 1000 - 900 + 100 = 200.
        const int64_t graceLength = grace->GetLongestVoiceLength(true);
        grace->SetTime(ClampToInt32(startLimit - graceLength));
        for (const Preceding& entry : preceding)
            if (entry.notatedEnd == target)
                entry.chunk->SetTimeAdjustment(ClampToInt32(target - startLimit + graceLength));
    }
}

// ------------------------------------------------------------ time and position

int32_t CMeasure::TimeToPosition(int32_t time) const
{
    const auto events = EventsOf(*this);
    int64_t leftX = 0;
    int64_t leftTime = 0;
    int64_t rightX = kMeasureWidthUnits;
    int64_t rightTime = GetBarLength();
    // The search takes the first column at or after the time as the right edge and the column just
    // before it as the left one; the bar's start and end fill in where there is none.
    const auto right = std::find_if(events.begin(), events.end(),
                                    [time](const CVerticalEventChunk* e) { return e->GetTime() >= time; });
    if (right != events.end()) {
        rightX = (*right)->GetXPosition();
        rightTime = (*right)->GetTime();
    }
    if (right != events.begin()) {
        const CVerticalEventChunk* left = *std::prev(right);
        leftX = left->GetXPosition();
        leftTime = left->GetTime();
    }
    // Equal times would divide by zero. This also covers a first column at time 0 asked for time
    // 0, which gives 0 and not the column's own position.
    if (leftTime == rightTime)
        return 0;
    const int64_t x = leftX + (rightX - leftX) * (time - leftTime) / (rightTime - leftTime);
    return x < 0 ? 0 : ClampToInt32(x);
}

int32_t CMeasure::PositionAtTime(int32_t time) const
{
    const auto events = EventsOf(*this);
    int64_t leftX = 0;
    int64_t leftTime = 0;
    int64_t rightX = kMeasureWidthUnits;
    int64_t rightTime = GetBarLength();
    // Both searches accept a column exactly at the given time. A single match becomes left and
    // right at once, and its own position is returned.
    for (const CVerticalEventChunk* event : events) {
        if (event->GetTime() > time)
            break;
        leftX = event->GetXPosition();
        leftTime = event->GetTime();
    }
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if ((*it)->GetTime() < time)
            break;
        rightX = (*it)->GetXPosition();
        rightTime = (*it)->GetTime();
    }
    if (leftX == rightX)
        return ClampToInt32(leftX);
    const int64_t span = rightTime - leftTime;
    // Several columns at one time leave no span to interpolate over, so the middle of their
    // positions is used.
    if (span < 1)
        return ClampToInt32((leftX + rightX) / 2);
    return ClampToInt32(static_cast<int64_t>(
        static_cast<double>(leftX)
        + static_cast<double>(rightX - leftX) * static_cast<double>(time - leftTime) / span));
}

// ------------------------------------------------------------ voices

namespace {

// The measure's own columns reassign their voices: the main ones in order,
// unless only the grace ones are asked for, then the grace ones from the end.
void ReassignOwnVoices(CMeasure& measure, CEditTransaction* transaction, bool graceOnly)
{
    // Graces come after the main columns and run from the last to the first, even when the main
    // ones are skipped.
    const auto events = EventsOf(measure);
    if (!graceOnly)
        for (CVerticalEventChunk* event : events)
            if (!event->IsGrace())
                event->ReassignVoices(transaction, false);
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if ((*it)->IsGrace())
            (*it)->ReassignVoices(transaction, false);
}

void RecomputeSystemOf(CMeasure& measure)
{
    if (CSystem* system = measure.GetSystem())
        system->RecomputeMeasures();
}

} // namespace

void CMeasure::ReassignVoices(CEditTransaction* transaction, bool graceOnly, bool noNeighbours)
{
    if (IsTablature())
        return;
    // The local form stops at this measure and its system; the measures after it are left alone.
    if (graceOnly || noNeighbours) {
        ReassignOwnVoices(*this, transaction, graceOnly);
        RecomputeSystemOf(*this);
        return;
    }
    // The change travels to the end of the staff. A loop instead of the
    // measure-to-measure recursion keeps the stack flat on long staves;
    // the order of the steps is the recursion's.
    std::vector<CMeasure*> run;
    // Remembers the visited measures so that a chain leading back to one of them ends the walk.
    std::unordered_set<const CMeasure*> seen;
    for (CMeasure* measure = this; measure; measure = measure->GetNextSystemMeasure()) {
        if (!seen.insert(measure).second)
            break; // a broken grid must not loop forever
        run.push_back(measure);
        ReassignOwnVoices(*measure, transaction, false);
    }
    // The way back mirrors the returns of a recursion: the graces of the measure before are
    // reassigned once the one after them has settled, then both systems are recomputed. For the
    // first entry this also reaches the measure before this one.
    for (auto it = run.rbegin(); it != run.rend(); ++it) {
        if (CMeasure* previous = (*it)->GetPreviousSystemMeasure()) {
            ReassignOwnVoices(*previous, transaction, true);
            RecomputeSystemOf(*previous);
        }
        RecomputeSystemOf(**it);
    }
}

bool CMeasure::HasVoice(int voice) const
{
    // A voice outside the slots is answered with false, so it never reaches GetVoiceChunk.
    if (voice < 0 || voice >= kTimingSlots)
        return false;
    for (const CVerticalEventChunk* event : EventsOf(*this))
        if (event->GetVoiceChunk(voice))
            return true;
    return false;
}

void CMeasure::GetUsedVoices(bool flags[4]) const
{
    // Writes one flag per slot, true or false, so the caller need not clear the array but must
    // provide room for all of them.
    for (int voice = 0; voice < kTimingSlots; ++voice)
        flags[voice] = HasVoice(voice);
}

int CMeasure::CountUsedVoices() const
{
    int count = 0;
    for (int voice = 0; voice < kTimingSlots; ++voice)
        count += HasVoice(voice) ? 1 : 0;
    return count;
}

CRestChunk* CMeasure::GetWholeMeasureRest() const
{
    const auto events = EventsOf(*this);
    // A second column, even a grace one, means that the rest does not fill the measure alone.
    if (events.size() != 1)
        return nullptr;
    CDurationChunk* only = nullptr;
    int occupied = 0;
    for (int slot = 0; slot < kTimingSlots; ++slot)
        if (CDurationChunk* chunk = events.front()->GetVoiceChunk(slot)) {
            ++occupied;
            only = chunk;
        }
    // The single column must hold a whole rest and no other voice.
    if (occupied != 1 || !IsWholeRest(only))
        return nullptr;
    return dynamic_cast<CRestChunk*>(only);
}

void CMeasure::GetVoiceNeighbours(const CDurationChunk* chunk, int voice, CDurationChunk*& before,
                                  CDurationChunk*& after) const
{
    before = nullptr;
    after = nullptr;
    if (!chunk || voice < 0 || voice >= kTimingSlots)
        return;
    // The whole column of the chunk is skipped, so neither neighbour can come from it, whichever
    // voice is asked for.
    const CVerticalEventChunk* own = chunk->GetVerticalEvent();
    bool passed = false;
    for (const CVerticalEventChunk* event : EventsOf(*this)) {
        if (event == own) {
            passed = true;
            continue;
        }
        CDurationChunk* found = event->GetVoiceChunk(voice);
        if (!found)
            continue;
        // The earlier neighbour is overwritten until the chunk's column is met, which leaves the
        // nearest one; the first match after it ends the search. If that column is not in this
        // measure, before ends as the voice's last chunk and after stays null.
        if (!passed) {
            before = found;
        } else {
            after = found;
            return;
        }
    }
}

/*
 * Keeps the track-by-bar grid of one part: tracks own the measures, bars hold one slot per track
 * that refers to them. Each insertion or removal renumbers from the changed position and, for
 * bars, recomputes start times and played indexes, which the binary searches for times and
 * positions depend on. Whether a score part is linked decides which tracks get or lose measures
 * with a bar. Changed measures collect in a queue that a flush works through in two phases,
 * updating note groups first and resetting events after. Time conversion and the channel-based
 * edits build on these pieces.
 */
#include "midi/MidiPart.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiWalk.h"
#include "midi/PlaybackLink.h"
#include "midi/StepLayout.h"
#include "platform/StringTable.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/SystemManager.h"

namespace {

// Setting 1282: 1 shows times as plain ticks.
constexpr uint32_t kPartSettingTimeFormat = 1282;
constexpr uint32_t kStringAutomaticDrumTrack = 24762;

} // namespace

CMidiPart::CMidiPart(int32_t id, CMidi* document) : CMidiRangeSelectionObject(id), m_document(document) {}

CMidiPart::~CMidiPart()
{
    // Tracks delete their measures; the bars only refer to them.
    m_drumTrack = nullptr;
    // The queue holds plain measure pointers, so it is emptied before the tracks that own those
    // measures are destroyed.
    m_regenerationQueue.clear();
    m_tracks.clear();
    m_systems.clear();
}

// Null when there is no partner or it is not a CPart. Much of the class uses this result to tell a
// part linked to a score from one standing alone.
CPart* CMidiPart::GetScorePart() const
{
    return dynamic_cast<CPart*>(GetScorePartner());
}

// Does nothing unless a score part with a score is linked. The transaction passed on may be null
// when the part has no document.
void CMidiPart::RefreshScoreLayout()
{
    CPart* part = GetScorePart();
    if (CScore* score = part ? part->GetScore() : nullptr)
        RefreshScoreAfterStep(*score, m_document ? m_document->GetEditTransaction() : nullptr, part);
}

// A linked score part's name takes precedence; m_name counts only while there is none.
std::string CMidiPart::GetName() const
{
    if (const CPart* part = GetScorePart())
        return part->GetName();
    return m_name;
}

// ------------------------------------------------------------ tracks

int CMidiPart::GetTrackCount(bool excludeBase) const
{
    // The base track sits at index 0, so leaving it out takes one off; a part without tracks still
    // gives 0, not -1.
    const int count = static_cast<int>(m_tracks.size());
    return excludeBase && count > 0 ? count - 1 : count;
}

CMidiTrack* CMidiPart::GetTrack(int index) const
{
    if (index < 0 || index >= GetTrackCount())
        return nullptr;
    return m_tracks[static_cast<std::size_t>(index)].get();
}

// Needs no search: the index stored in the track is accepted only if that slot really holds the
// track. Null, a track of another part or a removed track gives -1. It depends on RenumberTracks
// running after each change to m_tracks.
int CMidiPart::GetTrackIndex(const CMidiTrack* track) const
{
    return track && track->GetPart() == this && GetTrack(track->GetIndex()) == track ? track->GetIndex() : -1;
}

CMidiTrack* CMidiPart::FindTrackById(int32_t id) const
{
    for (const auto& track : m_tracks)
        if (track->GetId() == id)
            return track.get();
    return nullptr;
}

// Track numbers run on through the whole document. Parts with 3, 2 and 4 tracks start at 0, 3 and
// 5; after one more track in the first part they start at 0, 4 and 6.
void CMidiPart::RenumberTracks(int from)
{
    for (int i = std::max(from, 0); i < GetTrackCount(); ++i)
        m_tracks[static_cast<std::size_t>(i)]->SetIndex(i);
    // The first track numbers of this part and every later part move.
    if (!m_document) {
        m_firstTrackNumber = 0;
        return;
    }
    // The stored part index is used only when the document confirms it; otherwise the part is
    // searched for. An index of -1 makes the loop below number all parts from 0.
    const int index = m_document->GetPart(m_index) == this ? m_index : m_document->GetPartIndex(this);
    const CMidiPart* previous = index > 0 ? m_document->GetPart(index - 1) : nullptr;
    int number = previous ? previous->GetFirstTrackNumber() + previous->GetTrackCount() : 0;
    for (int p = std::max(index, 0); p < m_document->GetPartCount(); ++p) {
        CMidiPart* part = m_document->GetPart(p);
        part->SetFirstTrackNumber(number);
        number += part->GetTrackCount();
    }
}

void CMidiPart::SendTrackHint(int code, CMidiTrack* track, int32_t trackId)
{
    // The hints below live on the stack, so a view may use one only during the call. The removal
    // hint also carries the id, which the caller read while the track was still in place.
    CScoreDocModel* document = m_document ? m_document->GetDocument() : nullptr;
    if (!document)
        return;
    if (code == kHintMidiTrackInserted) {
        CMidiTrackInsertHint hint(code, track);
        document->UpdateMidiViews(nullptr, code, &hint);
    } else {
        CMidiTrackRemoveHint hint(code, track, trackId);
        document->UpdateMidiViews(nullptr, code, &hint);
    }
}

// Takes ownership of the track and fails only for null; an index out of range is clamped. Measures
// the track already has are spread over the bars in chain order, and bars left over keep an empty
// slot.
bool CMidiPart::InsertTrack(int index, std::unique_ptr<CMidiTrack> track)
{
    if (!track)
        return false;
    if (m_document)
        m_document->StopUnlessRecording();
    index = std::clamp(index, 0, GetTrackCount());
    CMidiTrack* inserted = track.get();
    inserted->SetPart(this);
    m_tracks.insert(m_tracks.begin() + index, std::move(track));
    // The track must be in m_tracks and numbered by now: bars appended further down size their
    // slots by the track count and so include it already.
    RenumberTracks(index);
    // Every bar gets a slot, filled with the track's next measure.
    int chain = 0;
    for (auto& bar : m_systems) {
        bar->InsertTrackSlot(index);
        if (CMidiMeasure* measure = inserted->GetMeasure(chain)) {
            bar->SetMeasure(index, measure);
            measure->SetSystem(bar.get());
            ++chain;
        }
    }
    // Measures beyond the last bar get new bars: a track of 5 measures put in a part of 3 bars
    // adds 2. Passing false keeps a part without a score from giving its tracks new measures for
    // them.
    while (CMidiMeasure* measure = inserted->GetMeasure(chain)) {
        CMidiSystem* bar = AppendSystem(false);
        bar->SetMeasure(index, measure);
        measure->SetSystem(bar);
        ++chain;
    }
    // A track plays the part's styles; the base track plays none.
    if (!inserted->IsBaseTrack())
        inserted->GetStyles().CopyFrom(m_styles);
    if (m_document)
        if (CMidiPlaybackSequence* sequence = m_document->PeekPlaybackSequence())
            sequence->RegisterTrack(inserted);
    SendTrackHint(kHintMidiTrackInserted, inserted, inserted->GetId());
    return true;
}

// The plain pointer is taken before the move, as the unique_ptr is empty afterwards. Null in gives
// null out.
CMidiTrack* CMidiPart::AppendTrack(std::unique_ptr<CMidiTrack> track)
{
    CMidiTrack* appended = track.get();
    return InsertTrack(GetTrackCount(), std::move(track)) ? appended : nullptr;
}

// Takes the track out of the part and hands it to the caller, or destroys it when deleteIt is set
// and returns null. Null also means the track is not in this part. Views are told twice: while the
// track is still in its place, and once the slots are gone.
std::unique_ptr<CMidiTrack> CMidiPart::RemoveTrack(CMidiTrack* track, bool deleteIt)
{
    if (m_document)
        m_document->StopUnlessRecording();
    const int index = GetTrackIndex(track);
    if (index < 0)
        return nullptr;
    const int32_t id = track->GetId();
    SendTrackHint(kHintMidiTrackRemoving, track, id);
    if (m_document)
        if (CMidiPlaybackSequence* sequence = m_document->PeekPlaybackSequence())
            sequence->UnregisterTrack(track);
    if (m_drumTrack == track)
        m_drumTrack = nullptr;
    // Moved out before the erase, so the track outlives its slot and can still be passed to the
    // second hint.
    std::unique_ptr<CMidiTrack> removed = std::move(m_tracks[static_cast<std::size_t>(index)]);
    m_tracks.erase(m_tracks.begin() + index);
    RenumberTracks(index);
    for (auto& bar : m_systems)
        bar->RemoveTrackSlot(index);
    // With index -1 GetTrackIndex no longer finds the track, even though a track that is kept
    // still points to this part.
    removed->SetIndex(-1);
    SendTrackHint(kHintMidiTrackRemoved, track, id);
    if (deleteIt) {
        // The queue does not own its measures, so they must leave it before the track destroys
        // them.
        for (int i = 0; i < removed->GetMeasureCount(); ++i)
            UnqueueMeasure(removed->GetMeasure(i));
        removed->SetPart(nullptr);
        removed.reset();
    }
    return removed;
}

// Leaves the part with a new base track and no bars. Tracks go from the back, so no remaining
// track changes its index, and they go before the bars because RemoveTrack also drops their slots.
void CMidiPart::ResetTracks()
{
    while (!m_tracks.empty())
        RemoveTrack(m_tracks.back().get(), true);
    m_regenerationQueue.clear();
    m_queued.clear();
    m_systems.clear();
    m_systemIds.clear();
    auto base = std::make_unique<CMidiTrack>(m_document ? m_document->NewObjectId() : 0, this);
    // Must be set before the insertion, because InsertTrack copies the part's styles to any track
    // that is not the base track.
    base->SetBaseTrack(true);
    InsertTrack(0, std::move(base));
}

// Without a score part any track but the one at index 0 may go. With one, the automatic drum track
// is refused, and any other track needs at least two staves that are not ossias: one normal staff
// plus one ossia gives false. Counting stops at 2 because more makes no difference.
bool CMidiPart::CanDeleteTrack(const CMidiTrack* track) const
{
    if (GetTrackIndex(track) < 0)
        return false;
    const CPart* scorePart = GetScorePart();
    if (!scorePart)
        return track->GetIndex() != 0;
    if (track == m_drumTrack)
        return false;
    const CSystemManager& manager = scorePart->GetSystemManager();
    int normal = 0;
    for (int i = 0; i < manager.GetStaffCount() && normal < 2; ++i)
        if (const CStaff* staff = manager.GetStaff(i); staff && !staff->IsOssia())
            ++normal;
    return normal > 1;
}

// ------------------------------------------------------------ bars

CMidiSystem* CMidiPart::GetSystem(int index) const
{
    if (index < 0 || index >= GetSystemCount())
        return nullptr;
    return m_systems[static_cast<std::size_t>(index)].get();
}

// Keeps each bar's number equal to its position in m_systems, which GetBarNumberOf relies on.
void CMidiPart::RenumberBars(int from)
{
    for (int i = std::max(from, 0); i < GetSystemCount(); ++i)
        m_systems[static_cast<std::size_t>(i)]->SetBarNumber(i);
}

// Each bar starts where the one before it ends, with all its passes. If the previous bar starts at
// 3840 with a played length of 7680, this one starts at 11520; if it has played index 4 and 2
// passes, this one gets 6. Bars before from must already be right.
void CMidiPart::RecomputeStartTimes(int from)
{
    if (m_document)
        m_document->StopUnlessRecording();
    // One counter serves all parts, so two recomputations do not share a revision even when they
    // happen in different parts.
    static uint64_t revisions = 0;
    m_timesRevision = ++revisions;
    from = std::max(from, 0);
    for (int i = from; i < GetSystemCount(); ++i) {
        CMidiSystem* bar = m_systems[static_cast<std::size_t>(i)].get();
        const CMidiSystem* previous = i > 0 ? m_systems[static_cast<std::size_t>(i - 1)].get() : nullptr;
        // Summed in 64 bits and capped at INT32_MAX, so a very long part cannot wrap to negative
        // times, which would break the sorted order the searches need.
        const int64_t start = previous ? int64_t{previous->GetStartTime()} + previous->GetPlayedLength() : 0;
        bar->SetStartTime(static_cast<int32_t>(std::min<int64_t>(start, INT32_MAX)));
        const int64_t played = previous ? int64_t{previous->GetPlayedIndex()} + previous->GetPasses() : 0;
        bar->SetPlayedIndex(static_cast<int32_t>(std::min<int64_t>(played, INT32_MAX)));
    }
    // The automatic drum track follows the bars, so it is filled again from the first bar that may
    // have moved.
    if (m_drumTrack && from < GetSystemCount())
        m_drumTrack->RefillDrumTrack(from);
}

void CMidiPart::SettleBarLengths(int from)
{
    // Start times come first, then the end-of-track markers, and the flush last, so whatever the
    // earlier steps queue is handled in the same call.
    RecomputeStartTimes(from);
    for (int t = 0; t < GetTrackCount(); ++t)
        GetTrack(t)->PlaceEndOfTrackAtEnd();
    FlushRegenerationQueue(true);
}

CMidiTrack* CMidiPart::GetOrCreateAutomaticDrumTrack()
{
    // An existing drum track is filled again from the first bar before it is returned. Without one
    // a document is required, since it supplies the object ids; otherwise the result is null.
    if (m_drumTrack) {
        m_drumTrack->RefillDrumTrack(0);
        return m_drumTrack;
    }
    if (!m_document)
        return nullptr;
    auto made = std::make_unique<CMidiTrack>(m_document->NewObjectId(), this);
    made->SetOwnName(LoadResString(kStringAutomaticDrumTrack));
    made->SetEditable(false);
    CMidiTrack* track = AppendTrack(std::move(made));
    // The track was inserted without measures, so its slots are empty and each bar is given one
    // here.
    for (const auto& bar : m_systems)
        track->AppendMeasure(std::make_unique<CMidiMeasure>(m_document->NewObjectId()), bar.get());
    // Set only once the track has a measure in each bar, because RecomputeStartTimes refills
    // whatever m_drumTrack points to.
    m_drumTrack = track;
    track->RefillDrumTrack(0);
    return track;
}

void CMidiPart::DeleteAutomaticDrumTrack()
{
    // RemoveTrack also clears m_drumTrack.
    if (m_drumTrack)
        RemoveTrack(m_drumTrack, true);
}

// Inserts an empty bar and returns it; the part keeps ownership. The index is clamped, so the bar
// count or anything above it appends.
CMidiSystem* CMidiPart::InsertSystem(int32_t id, int index, bool allTracks)
{
    if (m_document)
        m_document->StopUnlessRecording();
    index = std::clamp(index, 0, GetSystemCount());
    auto created = std::make_unique<CMidiSystem>(id, this);
    CMidiSystem* bar = created.get();
    // Must be set before the start times are recomputed, since the next bar's played index adds
    // this bar's passes.
    bar->SetPasses(1);
    bar->ResetSlots(GetTrackCount());
    m_systems.insert(m_systems.begin() + index, std::move(created));
    m_systemIds[id] = bar;
    RenumberBars(index);
    RecomputeStartTimes(index);
    const bool linkedPart = GetScorePart() != nullptr;
    for (auto& track : m_tracks) {
        // With allTracks each track gets a measure. Without it, a linked part fills only the
        // tracks that have no staff, and a part standing alone fills none.
        if (!allTracks && (!linkedPart || track->GetStaff()))
            continue;
        track->InsertMeasureAt(track->GetChainIndexForBar(bar),
                               std::make_unique<CMidiMeasure>(m_document ? m_document->NewObjectId() : 0), bar);
    }
    return bar;
}

CMidiSystem* CMidiPart::AppendSystem(bool allTracks)
{
    return InsertSystem(m_document ? m_document->NewObjectId() : 0, GetSystemCount(), allTracks);
}

// Takes the bar out and gives its ownership to the caller; null when the bar is not in this part.
// Later bars move up and their times are recomputed before the measures are dealt with.
std::unique_ptr<CMidiSystem> CMidiPart::RemoveSystem(CMidiSystem* bar, bool allTracks)
{
    if (m_document)
        m_document->StopUnlessRecording();
    const int number = GetBarNumberOf(bar);
    if (number < 0)
        return nullptr;
    std::unique_ptr<CMidiSystem> removed = std::move(m_systems[static_cast<std::size_t>(number)]);
    m_systems.erase(m_systems.begin() + number);
    m_systemIds.erase(bar->GetId());
    RenumberBars(number);
    RecomputeStartTimes(number);
    const bool linkedPart = GetScorePart() != nullptr;
    for (auto& track : m_tracks) {
        CMidiMeasure* measure = bar->GetMeasureOfTrack(track.get());
        if (!measure)
            continue;
        // Measures leave their tracks when allTracks is set, or in a linked part when they have no
        // score measure behind them.
        if (allTracks || (linkedPart && !measure->GetScoreMeasure())) {
            track->RemoveMeasure(measure, false, true);
        } else {
            // The measure stays in its track's chain, in no bar.
            measure->SetSystem(nullptr);
        }
    }
    // Number -1 and no part mark the bar as detached, so GetBarNumberOf rejects it from now on.
    removed->SetBarNumber(-1);
    removed->SetPart(nullptr);
    return removed;
}

CMidiSystem* CMidiPart::FindSystemById(int32_t id) const
{
    const auto it = m_systemIds.find(id);
    return it == m_systemIds.end() ? nullptr : it->second;
}

// Checks the bar's own number against the slot it names instead of searching; null, a foreign bar
// or a removed one gives -1.
int CMidiPart::GetBarNumberOf(const CMidiSystem* bar) const
{
    if (!bar || bar->GetPart() != this || GetSystem(bar->GetBarNumber()) != bar)
        return -1;
    return bar->GetBarNumber();
}

// With bars starting at 0, 1920 and 3840, time 1920 gives the second bar, but with strict the
// first, since a time on a bar line then belongs to the bar it closes. A time past the end gives
// the last bar; null comes only from a part without bars.
CMidiSystem* CMidiPart::FindSystemAtTime(int32_t time, bool strict) const
{
    if (m_systems.empty())
        return nullptr;
    // The first bar whose start lies after the time (at or after with strict); the one before it.
    const auto after = strict ? std::lower_bound(m_systems.begin(), m_systems.end(), time,
                                                 [](const auto& bar, int32_t t) { return bar->GetStartTime() < t; })
                              : std::upper_bound(m_systems.begin(), m_systems.end(), time,
                                                 [](int32_t t, const auto& bar) { return t < bar->GetStartTime(); });
    // Reached by a negative time, and by time 0 with strict: no bar starts earlier, so the first
    // one is taken.
    if (after == m_systems.begin())
        return m_systems.front().get();
    return std::prev(after)->get();
}

CMidiSystem* CMidiPart::GetSystemAtTimeCreating(int32_t time, bool strict)
{
    return GetSystemAtTimeCreating(nullptr, time, strict);
}

CMidiSystem* CMidiPart::GetSystemAtTimeCreating(CEditTransaction* transaction, int32_t time, bool strict)
{
    // Bars are added as undoable edits only when the transaction records and no score part is
    // linked; otherwise they are appended directly.
    const bool asEdit = CEditTransaction::Records(transaction) && !GetScorePart();
    // The loop appends while the time is at or past the bar's end, and strict counts the end
    // itself as inside. With an end of 3840, time 3840 adds a bar normally but none with strict.
    CMidiSystem* bar = FindSystemAtTime(time, strict);
    // Bars are at least one tick long, so this ends.
    while (!bar || int64_t{time} >= int64_t{bar->GetEndTime()} + (strict ? 1 : 0)) {
        CMidiSystem* appended = asEdit ? CMidiSystem::InsertSystemAsEdit(transaction, this, GetSystemCount())
                                       : AppendSystem(true);
        if (!appended)
            return nullptr;
        bar = FindSystemAtTime(time, strict);
    }
    return bar;
}

int32_t CMidiPart::GetPlayedBarCount() const
{
    const CMidiSystem* last = GetLastSystem();
    return last ? last->GetPlayedIndex() + 1 : 0;
}

int32_t CMidiPart::GetPlayedBarIndex(const CMidiSystem* bar) const
{
    return GetBarNumberOf(bar) < 0 ? -1 : bar->GetPlayedIndex();
}

int32_t CMidiPart::GetEndTime() const
{
    const CMidiSystem* last = GetLastSystem();
    if (!last)
        return 0;
    return static_cast<int32_t>(std::min<int64_t>(int64_t{last->GetStartTime()} + last->GetPlayedLength(), INT32_MAX));
}

void CMidiPart::RecomputeGroups(int oldTicksPerQuarter)
{
    // The bars get their new start times before the tracks are handed the old resolution, so the
    // tracks already see the renewed bars.
    RecomputeStartTimes(0);
    for (auto& track : m_tracks)
        track->ReplaceEvents(oldTicksPerQuarter);
}

// ------------------------------------------------------------ positions

void CMidiPart::GetBarBeatTick(int32_t time, int32_t& bar, int32_t& beat, int32_t& tick) const
{
    const CMidiSystem* found = FindSystemAtTime(std::max(time, 0), false);
    if (!found) {
        bar = 0;
        beat = 0;
        return;
    }
    // A repeated bar covers several played bars. With start 3840, length 1920 and played index 2,
    // time 6000 lies 2160 in: one whole pass gives bar 3, and the remaining 240 ticks are split
    // into beat and tick. Times past the end go on counting in the last bar's length.
    const int32_t inBar = std::max(time, 0) - found->GetStartTime();
    const int32_t length = found->GetLength();
    bar = found->GetPlayedIndex() + inBar / length;
    found->SplitTime(inBar % length, beat, tick);
}

// The reverse of GetBarBeatTick, with all three values counted from 0. Negative values and a part
// without bars give 0.
int32_t CMidiPart::GetTimeOfBarBeatTick(int32_t bar, int32_t beat, int32_t tick) const
{
    if (bar < 0 || beat < 0 || tick < 0 || m_systems.empty())
        return 0;
    // The bar holding a played bar index: the last one whose played index is at or before it.
    const auto holding = [this](int32_t played) {
        // With played indexes 0, 1 and 3 the second bar is played twice, so index 2 finds that
        // second bar.
        const auto after = std::upper_bound(m_systems.begin(), m_systems.end(), played,
                                            [](int32_t p, const auto& b) { return p < b->GetPlayedIndex(); });
        return after == m_systems.begin() ? m_systems.front().get() : std::prev(after)->get();
    };
    const CMidiSystem* reached = holding(bar);
    // A beat count that reaches the bar's numerator carries whole bars.
    while (bar > 0 && reached->GetNumerator() > 0 && beat >= reached->GetNumerator()) {
        // Repeated because the bar reached may have another numerator. Bar 1 in four with beat 7
        // becomes bar 2, beat 3; if bar 2 has three beats, that carries again to bar 3, beat 0.
        const int32_t carried = beat / reached->GetNumerator();
        // Tested before the addition, as overflow of a signed integer is undefined.
        if (carried > INT32_MAX - bar)
            return INT32_MAX;
        bar += carried;
        beat %= reached->GetNumerator();
        reached = holding(bar);
    }
    // The middle term adds the passes already played: start 3840, played index 2, length 1920 and
    // 480 ticks per beat turn bar 3, beat 1, tick 10 into 3840 + 1920 + 480 + 10 = 6250.
    const int64_t time = int64_t{reached->GetStartTime()}
                         + int64_t{bar - reached->GetPlayedIndex()} * reached->GetLength()
                         + int64_t{beat} * reached->GetTicksPerBeat() + tick;
    return static_cast<int32_t>(std::clamp<int64_t>(time, 0, INT32_MAX));
}

// Bar and beat are shown from 1, the tick from 0 and padded to four digits: 3, 1, 10 reads
// "4:2:0010".
std::string CMidiPart::FormatBarBeatTick(int32_t bar, int32_t beat, int32_t tick) const
{
    char text[48];
    std::snprintf(text, sizeof text, "%u:%u:%04u", static_cast<unsigned>(bar + 1), static_cast<unsigned>(beat + 1),
                  static_cast<unsigned>(tick));
    return text;
}

std::string CMidiPart::FormatTime(int32_t time) const
{
    if (m_document && m_document->GetSettingInt(kPartSettingTimeFormat) == 1)
        return std::to_string(static_cast<unsigned long>(static_cast<uint32_t>(time)));
    // All three start at 0 because GetBarBeatTick leaves the tick untouched in a part without
    // bars.
    int32_t bar = 0;
    int32_t beat = 0;
    int32_t tick = 0;
    GetBarBeatTick(time, bar, beat, tick);
    return FormatBarBeatTick(bar, beat, tick);
}

// Reads what FormatTime writes, under the same setting; -1 means the text holds no valid time.
int32_t CMidiPart::ParseTime(const std::string& text) const
{
    if (m_document && m_document->GetSettingInt(kPartSettingTimeFormat) == 1) {
        // A leading non-zero number counts even when text follows it; a zero only alone.
        const char* start = text.c_str();
        char* end = nullptr;
        const long value = std::strtol(start, &end, 10);
        if (value != 0)
            return value < 0 ? -1 : static_cast<int32_t>(std::min<long>(value, INT32_MAX));
        // So "0" and an empty text give 0, while "abc" and "0x" give -1.
        return *end == '\0' ? 0 : -1;
    }
    // "bar:beat:tick", bar and beat counted from 1; a missing field counts as 0.
    int64_t fields[3] = {0, 0, 0};
    const char* cursor = text.c_str();
    for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        const long long value = std::strtoll(cursor, &end, 10);
        if (end == cursor)
            break;
        // Clamped to the 32-bit range so that the casts at the end lose nothing.
        fields[i] = std::clamp<long long>(value, INT32_MIN, INT32_MAX);
        if (*end != ':')
            break;
        cursor = end + 1;
    }
    // As bar and beat count from 1, a missing one turns into -1 here and the text is refused. Only
    // the tick may be left out: "3:2" is bar 2, beat 1, tick 0, while "3" fails.
    const int64_t bar = fields[0] - 1;
    const int64_t beat = fields[1] - 1;
    const int64_t tick = fields[2];
    if (bar < 0 || beat < 0 || tick < 0)
        return -1;
    return GetTimeOfBarBeatTick(static_cast<int32_t>(bar), static_cast<int32_t>(beat), static_cast<int32_t>(tick));
}

// ------------------------------------------------------------ regeneration queue

const std::vector<CMidiMeasure*>& CMidiPart::GetRegenerationQueue() const
{
    // Sorting is put off until someone reads the queue. It is stable, so measures the order treats
    // as equal stay in the order they were queued.
    if (!m_queueSorted) {
        std::stable_sort(m_regenerationQueue.begin(), m_regenerationQueue.end(), MidiMeasureRegenOrder);
        m_queueSorted = true;
    }
    return m_regenerationQueue;
}

void CMidiPart::QueueForRegeneration(CMidiMeasure* measure)
{
    // A measure being regenerated now is not queued again by its own reset.
    if (!measure || m_regenerating.contains(measure) || !m_queued.insert(measure).second)
        return;
    // Sorted once when read: queuing a whole part stays linear.
    m_regenerationQueue.push_back(measure);
    // m_queued keeps duplicates out, m_regenerationQueue is the work list, and m_pending lists
    // those among them whose note groups the next flush has yet to visit.
    m_pending.push_back(measure);
    m_queueSorted = false;
}

void CMidiPart::UnqueueMeasure(const CMidiMeasure* measure)
{
    if (m_queued.erase(measure) == 0)
        return;
    // Removing an element keeps the rest in order, so the sorted flag stays as it is.
    m_regenerationQueue.erase(std::remove(m_regenerationQueue.begin(), m_regenerationQueue.end(), measure),
                              m_regenerationQueue.end());
    m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), measure), m_pending.end());
}

// Works through the queue; apply also updates the note groups before the resets and applies them
// afterwards. Without it, events are only reset.
void CMidiPart::FlushRegenerationQueue(bool apply)
{
    if (m_regenerationQueue.empty())
        return;
    // Updating groups can queue further measures, so the list is swapped out before it is walked
    // and the loop runs until none are added. It ends because m_queued is still full and lets each
    // measure in only once.
    while (!m_pending.empty()) {
        std::vector<CMidiMeasure*> taken;
        taken.swap(m_pending);
        for (CMidiMeasure* measure : taken) {
            if (apply)
                measure->UpdateNoteGroups(true);
            // Tempo events live in the base track's measure of the bar.
            if (CMidiSystem* bar = measure->GetSystem())
                QueueForRegeneration(bar->GetMeasure(0));
        }
    }
    if (m_document)
        m_document->UpdateInitialTempo();
    // Taken out first: what the resets and groups queue waits for the next flush.
    std::vector<CMidiMeasure*> queued = GetRegenerationQueue();
    m_regenerationQueue.clear();
    m_queued.clear();
    // While a measure is in this set QueueForRegeneration turns it away; measures outside it can
    // still be queued for the next flush.
    m_regenerating.insert(queued.begin(), queued.end());
    for (CMidiMeasure* measure : queued) {
        CMidiSystem* bar = measure->GetSystem();
        if (bar && !bar->HasMetreLength() && bar->GetBarNumber() >= 0) {
            // This renews the given bar and the ones after it, so one call is enough, provided the
            // queue order puts the earliest such bar first.
            RecomputeStartTimes(bar->GetBarNumber());
            break;
        }
    }
    // Resetting and applying are separate passes, so ApplyGroups never runs while another measure
    // of this batch still waits for its reset.
    for (CMidiMeasure* measure : queued)
        measure->ResetEvents(false);
    if (apply)
        for (CMidiMeasure* measure : queued)
            measure->ApplyGroups();
    m_regenerating.clear();
}

void CMidiPart::GetChildren(std::vector<CMidiObject*>& children) const
{
    for (const auto& track : m_tracks)
        children.push_back(track.get());
}

// ------------------------------------------------------------ split by channel

void CMidiPart::SplitBaseTrackByChannel(bool byChannel)
{
    // Spreads the base track's events over new tracks: one per channel in use, placed from index 1
    // in channel order, or a single track at the end when byChannel is off. Without bars or a
    // document nothing happens.
    CMidiTrack* base = GetBaseTrack();
    if (!base || m_systems.empty() || !m_document)
        return;
    // New tracks end where the base track ends; if its end marker is in no measure, the end of the
    // last bar is used.
    const int32_t end = base->GetEndOfTrack() && base->GetEndOfTrack()->GetMeasure()
                            ? base->GetEndOfTrack()->GetAbsoluteTime()
                            : GetLastSystem()->GetEndTime();
    // The part owns the new track after the insertion, and the plain pointer stays valid. The
    // track goes in empty, so each bar then gets a measure before the end marker is placed.
    const auto makeTrack = [&](int index) {
        auto made = std::make_unique<CMidiTrack>(m_document->NewObjectId(), this);
        CMidiTrack* track = made.get();
        InsertTrack(index, std::move(made));
        for (const auto& bar : m_systems)
            track->AppendMeasure(std::make_unique<CMidiMeasure>(m_document->NewObjectId()), bar.get());
        track->PlaceEndOfTrack(end);
        return track;
    };
    std::vector<CMidiTrack*> byChannelTable(16, nullptr);
    if (byChannel) {
        bool used[16] = {};
        // An instrument counts only while events use it. The mask keeps the table index within
        // 0-15.
        for (const auto& [instrument, count] : base->GetUseMap())
            if (count > 0)
                used[instrument->GetChannel() & 0x0F] = true;
        int made = 0;
        // With channels 0 and 9 in use, track 1 takes channel 0 and track 2 channel 9; the
        // fourteen other entries then point to track 1. Tracks that stood after the base track
        // move up.
        for (int channel = 0; channel < 16; ++channel)
            if (used[channel])
                byChannelTable[static_cast<std::size_t>(channel)] = makeTrack(1 + made++);
        // Channels without a track of their own share track 1 when there is one.
        CMidiTrack* shared = GetTrackCount() >= 2 ? GetTrack(1) : nullptr;
        for (CMidiTrack*& track : byChannelTable)
            if (!track)
                track = shared;
    } else {
        CMidiTrack* all = makeTrack(GetTrackCount());
        std::fill(byChannelTable.begin(), byChannelTable.end(), all);
    }
    // Falls back to the base track itself when the part has no other track.
    CMidiTrack* defaultTrack = GetTrackCount() >= 2 ? GetTrack(1) : base;
    for (int i = 0; i < base->GetMeasureCount(); ++i)
        base->GetMeasure(i)->MoveEventsToChannelTracks(byChannelTable, defaultTrack);
}

// ------------------------------------------------------------ instruments by channel

void CMidiPart::ReassignInstrumentsAfterChannelChange(CEditTransaction* transaction)
{
    if (!transaction)
        return;
    using Key = std::pair<int32_t, int>;
    // Both maps hold the program change instrument met last in the walk for a port and channel,
    // one for the whole part and one for each track.
    std::map<Key, CMidiInstrument*> partMap;
    std::map<const CMidiTrack*, std::map<Key, CMidiInstrument*>> trackMaps;
    transaction->Begin(kLabelChangeMidiChannel);
    CMidiPartWalk walk(this);
    for (CMidiTrackEvent* event = walk.Next(); event; event = walk.Next()) {
        auto* channelEvent = dynamic_cast<CMidiEvent*>(event);
        CMidiInstrument* own = channelEvent ? channelEvent->GetInstrument() : nullptr;
        if (!own)
            continue;
        const Key key{own->GetPort(), own->GetChannel()};
        auto& trackMap = trackMaps[event->GetTrack()];
        // Program changes only update the maps; their own instrument is never replaced here.
        if (event->GetStatus() == kMidiProgramChange) {
            trackMap[key] = own;
            partMap[key] = own;
            continue;
        }
        auto found = trackMap.find(key);
        // The event's own track comes first. A note in a track without a program change for its
        // port and channel takes the last one met in any track.
        CMidiInstrument* wanted = found != trackMap.end() ? found->second : nullptr;
        if (!wanted) {
            const auto inPart = partMap.find(key);
            wanted = inPart != partMap.end() ? inPart->second : nullptr;
        }
        // Events with no program change met so far, or already on the right instrument, are left
        // alone and add nothing to the edit.
        if (wanted && wanted != own)
            channelEvent->SetInstrumentAsEdit(transaction, wanted);
    }
    transaction->End();
}

// Compares the candidate each track offers and keeps the one with the greatest absolute time; null
// when no track has one. The null test on latest lets a change at time 0 win, though latestTime
// also starts at 0.
CMidiProgramChange* CMidiPart::FindProgramChangeBefore(int32_t time, int port, int channel) const
{
    CMidiProgramChange* latest = nullptr;
    int32_t latestTime = 0;
    for (const auto& track : m_tracks) {
        CMidiProgramChange* change = track->FindProgramChangeBefore(time, port, channel);
        // On equal times the track found first stays.
        if (change && (!latest || change->GetAbsoluteTime() > latestTime)) {
            latest = change;
            latestTime = change->GetAbsoluteTime();
        }
    }
    return latest;
}

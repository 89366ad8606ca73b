/*
 * Holds one document's parts and keeps their order and track numbers, and passes time questions to
 * part 0 and playback to one shared engine. Linking a score empties the parts, takes over the
 * score's tables and tempo, and then syncs the score into this object. Structural changes first
 * stop a running playback, unless it records, and tell the views through hints. The playback
 * sequence is made on first use and has to be the engine's current one before play or record
 * starts. The initial tempo event changes hands: this object owns it until a measure takes it in,
 * so adding, detaching and deleting it must stay in step.
 */
#include "midi/Midi.h"

#include <algorithm>

#include "score/edit/EditTransaction.h"
#include "score/edit/Operation.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiOperations.h"
#include "midi/MidiPart.h"
#include "midi/PlaybackLink.h"
#include "midi/ScoreSync.h"
#include "midi/StepLayout.h"
#include "midi/PerformanceStyles.h"
#include "score/LayoutServices.h"
#include "score/Score.h"
#include "score/Ticks.h"

CMidi::CMidi() : CMidiRangeSelectionObject(0)
{
    // The two arrays have no initialiser in the class, so without these fills their values would
    // be indeterminate.
    m_leftPortVolume.fill(kFullVolume);
    m_rightPortVolume.fill(kFullVolume);
}

// The sequence goes first, while the parts it was created to play still exist, and note audition
// is stopped before they are destroyed.
CMidi::~CMidi()
{
    ReleasePlaybackSequence();
    if (IMidiPlaybackEngine* engine = GetMidiPlaybackEngine())
        engine->StopNoteAuditionFor(*this);
    // Clear ends in UpdateInitialTempo, which makes a new tempo event if the old one went with its
    // measure. That is why the tempo is deleted only after this call.
    Clear();
    // A tempo that sits in a measure belongs to that measure; deleting it here as well would free
    // it twice.
    if (m_initialTempo && !m_initialTempo->GetMeasure())
        delete m_initialTempo;
    m_initialTempo = nullptr;
}

// ------------------------------------------------------------ structure

CMidiPart* CMidi::GetPart(int index) const
{
    if (index < 0 || index >= GetPartCount())
        return nullptr;
    return m_parts[static_cast<std::size_t>(index)].get();
}

// Compares pointers only, so a null part or one of another document gives -1 and is never
// dereferenced. Other methods use this as their membership test.
int CMidi::GetPartIndex(const CMidiPart* part) const
{
    for (int i = 0; i < GetPartCount(); ++i)
        if (m_parts[static_cast<std::size_t>(i)].get() == part)
            return i;
    return -1;
}

CMidiPart* CMidi::FindPartById(int32_t id) const
{
    for (const auto& part : m_parts)
        if (part->GetId() == id)
            return part.get();
    return nullptr;
}

// Null starts the walk at the first part, and the result is null after the last one, so a loop can
// begin and end with null. A part that is not in the list also gives null.
CMidiPart* CMidi::GetNextPart(const CMidiPart* part) const
{
    if (!part)
        return GetPart(0);
    const int index = GetPartIndex(part);
    return index < 0 ? nullptr : GetPart(index + 1);
}

CMidiPart* CMidi::GetPreviousPart(const CMidiPart* part) const
{
    if (!part)
        return GetPart(GetPartCount() - 1);
    const int index = GetPartIndex(part);
    return index < 0 ? nullptr : GetPart(index - 1);
}

// Goes through the tracks of one part and then on to the first track of the next, with null as the
// start and the end of the walk. A track whose part is not in this document, or which its part
// does not list, ends the walk.
CMidiTrack* CMidi::GetNextTrack(const CMidiTrack* track) const
{
    if (!track) {
        const CMidiPart* first = GetPart(0);
        return first ? first->GetTrack(0) : nullptr;
    }
    CMidiPart* part = track->GetPart();
    if (!part || GetPartIndex(part) < 0)
        return nullptr;
    const int index = part->GetTrackIndex(track);
    if (index < 0)
        return nullptr;
    if (index + 1 < part->GetTrackCount())
        return part->GetTrack(index + 1);
    const CMidiPart* next = GetNextPart(part);
    return next ? next->GetTrack(0) : nullptr;
}

// The mirror of GetNextTrack: null starts at the last track of the last part, and the first track
// of a part leads to the last track of the part before.
CMidiTrack* CMidi::GetPreviousTrack(const CMidiTrack* track) const
{
    if (!track) {
        const CMidiPart* last = GetPart(GetPartCount() - 1);
        return last ? last->GetTrack(last->GetTrackCount() - 1) : nullptr;
    }
    CMidiPart* part = track->GetPart();
    if (!part || GetPartIndex(part) < 0)
        return nullptr;
    const int index = part->GetTrackIndex(track);
    if (index < 0)
        return nullptr;
    if (index > 0)
        return part->GetTrack(index - 1);
    const CMidiPart* previous = GetPreviousPart(part);
    return previous ? previous->GetTrack(previous->GetTrackCount() - 1) : nullptr;
}

CMidiTrack* CMidi::GetFirstTrack() const
{
    const CMidiPart* first = GetPart(0);
    return first ? first->GetTrack(0) : nullptr;
}

// Track numbers run on across the parts. If part 1 starts at track number 3 and has 2 tracks,
// renumbering from 2 gives part 2 the first number 5.
void CMidi::RenumberParts(int from)
{
    // The parts before `from` keep their numbers, so appending a part is not quadratic.
    from = std::clamp(from, 0, GetPartCount());
    int number = 0;
    if (from > 0) {
        const CMidiPart* previous = m_parts[static_cast<std::size_t>(from - 1)].get();
        number = previous->GetFirstTrackNumber() + previous->GetTrackCount();
    }
    for (int i = from; i < GetPartCount(); ++i) {
        CMidiPart* part = m_parts[static_cast<std::size_t>(i)].get();
        part->SetIndex(i);
        part->SetFirstTrackNumber(number);
        number += part->GetTrackCount();
    }
}

// An index out of range is clamped, so a large one appends and a negative one puts the part in
// front. The numbers are brought up to date before the hint goes out, so the views see the final
// order.
bool CMidi::InsertPart(int index, std::unique_ptr<CMidiPart> part)
{
    StopUnlessRecording();
    index = std::clamp(index, 0, GetPartCount());
    // The raw pointer is taken before the move, which leaves the unique_ptr empty; the hint needs
    // it afterwards.
    CMidiPart* inserted = part.get();
    m_parts.insert(m_parts.begin() + index, std::move(part));
    RenumberParts(index);
    if (m_document) {
        CMidiPartInsertHint hint(kHintMidiPartInserted, inserted);
        m_document->UpdateMidiViews(nullptr, kHintMidiPartInserted, &hint);
    }
    return true;
}

// The document's styles are copied in before the insertion, and Initialize runs after it, when the
// part already has its index and track number and the views know of it.
CMidiPart* CMidi::AddPart(int index)
{
    auto part = std::make_unique<CMidiPart>(NewObjectId(), this);
    part->GetStyles().CopyFrom(m_styles);
    CMidiPart* added = part.get();
    if (!InsertPart(index, std::move(part)))
        return nullptr;
    added->Initialize();
    return added;
}

// Sends two hints: the first while the part is still in the list, the second when it is out and
// the rest are renumbered. The part is still alive at the second, since the local pointer owns it
// until then. With deletePart the result is null, just as for a part that was not found.
std::unique_ptr<CMidiPart> CMidi::RemovePart(CMidiPart* part, bool deletePart)
{
    const int index = GetPartIndex(part);
    if (index < 0)
        return nullptr;
    const int32_t id = part->GetId();
    if (m_document) {
        CMidiPartRemoveHint hint(kHintMidiPartRemoving, part, id);
        m_document->UpdateMidiViews(nullptr, kHintMidiPartRemoving, &hint);
    }
    std::unique_ptr<CMidiPart> removed = std::move(m_parts[static_cast<std::size_t>(index)]);
    m_parts.erase(m_parts.begin() + index);
    // This pointer does not own the part, so it would dangle once the part is destroyed.
    if (m_drumTrackPart == part)
        m_drumTrackPart = nullptr;
    RenumberParts(index);
    if (m_document) {
        CMidiPartRemoveHint hint(kHintMidiPartRemoved, part, id);
        m_document->UpdateMidiViews(nullptr, kHintMidiPartRemoved, &hint);
    }
    if (deletePart)
        removed.reset();
    return removed;
}

// Takes out part 0 until none is left, which sends the removal hints for each part. The tempo
// update afterwards restores the initial tempo if it was destroyed along with its measure.
void CMidi::Clear()
{
    while (CMidiPart* first = GetPart(0))
        RemovePart(first, true);
    UpdateInitialTempo();
}

// Null or a foreign part takes the automatic drum track from all parts and returns null.
CMidiTrack* CMidi::SetDrumTrackPart(CMidiPart* part)
{
    // Only a part of this document can play the drum track; the others lose theirs.
    m_drumTrackPart = GetPartIndex(part) >= 0 ? part : nullptr;
    for (const auto& other : m_parts)
        if (other.get() != m_drumTrackPart)
            other->DeleteAutomaticDrumTrack();
    return m_drumTrackPart ? m_drumTrackPart->GetOrCreateAutomaticDrumTrack() : nullptr;
}

void CMidi::GetChildren(std::vector<CMidiObject*>& children) const
{
    for (const auto& part : m_parts)
        children.push_back(part.get());
}

// ------------------------------------------------------------ twin and document

void CMidi::SetDocument(CScoreDocModel* document)
{
    StopUnlessRecording();
    m_document = document;
    Clear();
    m_ticksPerQuarter = kDefaultTicksPerQuarter;
}

// The same score again changes nothing. Null only drops the link: document, parts and tempo stay
// as they are.
void CMidi::SetScore(CScore* score)
{
    StopUnlessRecording();
    if (GetScorePartner() == score)
        return;
    // The partner is set before SetDocument, because the Clear in there updates the initial tempo
    // from the linked score.
    SetScorePartner(score);
    if (!score)
        return;
    SetDocument(score->GetDocument());
    // The score's two stored tables become the left and right port volumes.
    score->CopyTablesToMidi(this);
    EnableScoreSync(true);
    SyncScoreToMidi(score, this);
    // The document's swing and randomizer settings.
    ApplyPlaybackStyles(this);
    const IMidiPlaybackEngine* engine = GetMidiPlaybackEngine();
    SetNativeSoundsMode(engine && engine->UsesSoftwareSynthesiser());
}

// Null when there is no partner or when the partner is not a score.
CScore* CMidi::GetScore() const
{
    return dynamic_cast<CScore*>(GetScorePartner());
}

void CMidi::RefreshScoreLayout()
{
    if (CScore* score = GetScore())
        RefreshScoreAfterStep(*score, GetEditTransaction(), nullptr);
}

// Tries the cheap way first: if the step just ended can tell which lines went stale and the layout
// service manages to refresh them, nothing else is laid out. Otherwise the score refreshes its
// parts as many times as passes says.
void RefreshScoreAfterStep(CScore& score, CEditTransaction* transaction, CPart* part, int passes)
{
    // While the transaction is open its step has not ended, so no step is taken and the full
    // refresh runs.
    CMultiOperation* step = transaction && !transaction->IsOpen() ? transaction->TakeLastPushed() : nullptr;
    if (step && LayoutServices().RefreshStaleLines(score, step->GetStaleMark()))
        return;
    if (step)
        step->GetStaleMark().MarkStructure();
    for (int pass = 0; pass < passes; ++pass)
        score.RefreshParts(part);
}

CEditTransaction* CMidi::GetEditTransaction() const
{
    return m_document ? m_document->GetEditTransaction() : nullptr;
}

// Without a document every new object gets the id 0, so ids tell objects apart only in a document.
int32_t CMidi::NewObjectId()
{
    return m_document ? m_document->NewObjectId() : 0;
}

int32_t* CMidi::GetObjectIdCounter() const
{
    return m_document ? m_document->GetIdCounter() : nullptr;
}

bool CMidi::HasRecordingView() const
{
    return m_document && m_document->HasRecordingView();
}

// Reaches the instruments through the use maps of the tracks. One used by several tracks is simply
// set again, and one that no track uses keeps its own flag.
void CMidi::SetNativeSoundsMode(bool nativeSounds)
{
    m_nativeSounds = nativeSounds;
    for (const CMidiTrack* track = GetNextTrack(nullptr); track; track = GetNextTrack(track))
        for (const auto& [instrument, count] : track->GetUseMap())
            instrument->SetUseNativeSounds(nativeSounds);
}

int32_t CMidi::GetSettingInt(uint32_t id) const
{
    const IPropertiesOwner* settings = m_document ? m_document->GetApplicationSettings() : nullptr;
    return settings ? settings->GetSettingInt(id) : 0;
}

uint32_t CMidi::GetSettingDword(uint32_t id) const
{
    const IPropertiesOwner* settings = m_document ? m_document->GetApplicationSettings() : nullptr;
    return settings ? settings->GetSettingDword(id) : 0;
}

CMidiInstrumentList* CMidi::GetInstrumentList() const
{
    return m_document ? &m_document->GetInstrumentList() : m_ownInstrumentList;
}

CMidiInstrument* CMidi::NewInstrument()
{
    CMidiInstrumentList* list = GetInstrumentList();
    return list ? list->CreateInstrument() : nullptr;
}

// Makes an instrument on the first output device, or on port 0 when there is no allocator or it
// reports a negative device. Only the low four bits of the channel count, so 17 becomes 1.
CMidiInstrument* CMidi::NewInstrumentForChannel(int channel)
{
    CMidiInstrument* instrument = NewInstrument();
    if (!instrument)
        return nullptr;
    const IMidiPortAllocator* allocator = GetMidiPortAllocator();
    const int port = allocator ? std::max(allocator->GetFirstOutputDevice(), 0) : 0;
    instrument->SetProgram(0);
    instrument->SetTransposition(0);
    instrument->SetPort(port);
    instrument->SetChannel(static_cast<uint8_t>(channel & 0x0F));
    // The slot is looked up only for a port below the device count; with no device the drum flag
    // is false.
    instrument->SetDrumFlag(allocator && port < allocator->GetOutputDeviceCount()
                            && allocator->GetChannelSlot(port, channel & 0x0F).drum);
    instrument->SetUseNativeSounds(true);
    return instrument;
}

bool CMidi::RefreshChannelAllocation()
{
    CMidiInstrumentList* list = GetInstrumentList();
    return list && list->RefreshChannelAllocation();
}

// ------------------------------------------------------------ time

int32_t CMidi::TicksOfNoteValue(int noteValueCode) const
{
    // At 120 ticks per quarter code 1 gives 960 ticks, code 2 gives 480, code 4 gives 120 and code
    // 5 gives 60. Codes below 1 count as code 2.
    if (noteValueCode == 1)
        return 8 * m_ticksPerQuarter;
    if (noteValueCode < 2)
        return 4 * m_ticksPerQuarter;
    // The limit of 30 keeps the shift within the width of an int, as a larger one would be
    // undefined. High codes end at 0 ticks: at 120 per quarter code 10 still gives 1, code 11
    // gives 0.
    return (4 * m_ticksPerQuarter) >> std::min(noteValueCode - 2, 30);
}

int32_t MidiTicksToMilliseconds(int ticksPerQuarter, int32_t ticks, uint32_t microsecondsPerQuarter)
{
    if (ticksPerQuarter <= 0)
        return 0;
    const int64_t microseconds = static_cast<int64_t>(ticks) * microsecondsPerQuarter / ticksPerQuarter;
    return static_cast<int32_t>(microseconds / 1000);
}

// Converts all ticks at the initial tempo; later tempo events are not taken into account. Without
// an initial tempo the result is 0.
int32_t CMidi::TicksToMilliseconds(int32_t ticks) const
{
    const uint32_t tempo = m_initialTempo ? m_initialTempo->GetMicrosecondsPerQuarter() : 0;
    return MidiTicksToMilliseconds(m_ticksPerQuarter, ticks, tempo);
}

int32_t CMidi::GetEndTime() const
{
    int32_t end = 0;
    for (const auto& part : m_parts)
        end = std::max(end, part->GetEndTime());
    return end;
}

// The end time is that of the longest part, but the bars are those of part 0. A bar that has begun
// counts whole: an end at bar 4, beat 0, tick 0 gives 4 bars, one at bar 4, beat 2 gives 5.
int32_t CMidi::GetBarCount() const
{
    const CMidiPart* first = GetPart(0);
    if (!first)
        return 0;
    int32_t bar = 0;
    int32_t beat = 0;
    int32_t tick = 0;
    first->GetBarBeatTick(GetEndTime(), bar, beat, tick);
    return bar + (beat != 0 || tick != 0 ? 1 : 0);
}

void CMidi::GetBarBeatTick(int32_t time, int32_t& bar, int32_t& beat, int32_t& tick) const
{
    if (const CMidiPart* first = GetPart(0)) {
        first->GetBarBeatTick(time, bar, beat, tick);
        return;
    }
    bar = 0;
    beat = 0;
}

int32_t CMidi::GetTimeOfBarBeatTick(int32_t bar, int32_t beat, int32_t tick) const
{
    const CMidiPart* first = GetPart(0);
    return first ? first->GetTimeOfBarBeatTick(bar, beat, tick) : 0;
}

std::string CMidi::FormatTime(int32_t time) const
{
    const CMidiPart* first = GetPart(0);
    return first ? first->FormatTime(time) : std::string();
}

int32_t CMidi::ParseTime(const std::string& text) const
{
    const CMidiPart* first = GetPart(0);
    return first ? first->ParseTime(text) : 0;
}

// Null when there is no part or base track, or when nothing suitable is found.
CMidiTempo* CMidi::FindTempoEvent(int32_t time) const
{
    const CMidiPart* first = GetPart(0);
    const CMidiTrack* base = first ? first->GetBaseTrack() : nullptr;
    return base ? dynamic_cast<CMidiTempo*>(base->FindLatestEvent(time, kMidiMeta, kMetaTempo)) : nullptr;
}

// Can be called again at any time: makes the event if it is missing, then, with a score, sets its
// tempo and moves it to time 0 of the first track's first measure. Without a score the event stays
// out of the measures, with 100 as its starting tempo.
void CMidi::UpdateInitialTempo()
{
    if (!m_initialTempo) {
        int quarterTempo = 100;
        if (const CScore* score = GetScore())
            quarterTempo = score->GetQuarterTempo();
        m_initialTempo = new CMidiTempo(NewObjectId(), this);
        m_initialTempo->SetQuarterTempo(quarterTempo);
    }
    const CScore* score = GetScore();
    if (!score)
        return;
    // A linked document plays the score's default tempo.
    m_initialTempo->SetQuarterTempo(score->GetQuarterTempo());
    const CMidiTrack* firstTrack = GetFirstTrack();
    CMidiMeasure* firstMeasure = firstTrack ? firstTrack->GetMeasure(0) : nullptr;
    CMidiMeasure* holder = m_initialTempo->GetMeasure();
    // The event may sit in a measure that is no longer the first. Detaching hands back a
    // unique_ptr, and release keeps the event alive and makes this object its owner again.
    if (holder && holder != firstMeasure)
        (void)holder->DetachEvent(m_initialTempo).release();
    m_initialTempo->SetTimeAndData(0, 0);
    // An event still in the right measure only needs sorting in again at its new time; adding it
    // would give it a second owner. If there is no measure yet, this object goes on owning it.
    if (firstMeasure && m_initialTempo->GetMeasure())
        firstMeasure->ResortEvent(m_initialTempo);
    else if (firstMeasure)
        firstMeasure->AddEvent(std::unique_ptr<CMidiTrackEvent>(m_initialTempo));
}

// Any tempo event may report its end here; only the initial one clears the pointer, which would
// otherwise dangle.
void CMidi::ForgetInitialTempo(CMidiTempo* tempo)
{
    if (m_initialTempo == tempo)
        m_initialTempo = nullptr;
}

// With a score only the division changes here. Without one, bars are appended first, because the
// ticks of the events stay while bars get shorter at a smaller division. The current division and
// values of 0 or less are ignored.
void CMidi::ChangeTicksPerQuarter(CEditTransaction* transaction, int ticksPerQuarter)
{
    if (ticksPerQuarter == m_ticksPerQuarter || ticksPerQuarter <= 0)
        return;
    if (!GetScore()) {
        // A MIDI file: the events keep their ticks, so the bars must still hold them.
        for (const auto& part : m_parts) {
            // The ticks that the existing bars cannot hold at the new division. Ten bars of 4
            // quarters at 120 end at 4800; at 60 they hold 2400, so 2400 remain and ten more bars
            // of 240 are needed. A larger division gives nothing to append.
            int64_t remainder = part->GetEndTime();
            for (int n = 0; n < part->GetSystemCount(); ++n)
                remainder -= part->GetSystem(n)->GetPlayedLengthAt(ticksPerQuarter);
            const CMidiSystem* last = part->GetLastSystem();
            // Without a last bar of positive length, appended bars would not bring the remainder
            // down.
            if (!last || last->GetLengthAt(ticksPerQuarter) <= 0)
                continue;
            while (remainder > 0) {
                const int32_t end = part->GetEndTime();
                CMidiSystem* appended = part->GetSystemAtTimeCreating(transaction, end, false);
                // Ends the loop when no bar was made or the end did not move, as it might
                // otherwise run forever.
                if (!appended || part->GetEndTime() <= end)
                    break;
                remainder -= appended->GetPlayedLengthAt(ticksPerQuarter);
            }
        }
    }
    // The change is wrapped in an operation so that a recording transaction can take it over;
    // without one it is executed here and then discarded.
    auto operation = std::make_unique<COpMidiDivisionChg>(*this, ticksPerQuarter);
    if (CEditTransaction::Records(transaction))
        transaction->Record(std::move(operation));
    else
        operation->Execute();
}

// The new division is in place before the parts recompute their groups, and they are given the old
// one to convert from.
void CMidi::SetTicksPerQuarter(int ticksPerQuarter)
{
    const int old = m_ticksPerQuarter;
    m_ticksPerQuarter = ticksPerQuarter;
    for (const auto& part : m_parts)
        part->RecomputeGroups(old);
}

void CMidi::SetTransposition(int semitones)
{
    // Limits the value to two octaves either way, so 30 becomes 24.
    m_transposition = std::clamp(semitones, -24, 24);
}

// Ports outside 0 to 31 read as 0, and the setters ignore them.
uint32_t CMidi::GetLeftPortVolume(int port) const
{
    return port >= 0 && port < kPortCount ? m_leftPortVolume[static_cast<std::size_t>(port)] : 0;
}

void CMidi::SetLeftPortVolume(int port, uint32_t volume)
{
    if (port >= 0 && port < kPortCount)
        m_leftPortVolume[static_cast<std::size_t>(port)] = volume;
}

uint32_t CMidi::GetRightPortVolume(int port) const
{
    return port >= 0 && port < kPortCount ? m_rightPortVolume[static_cast<std::size_t>(port)] : 0;
}

void CMidi::SetRightPortVolume(int port, uint32_t volume)
{
    if (port >= 0 && port < kPortCount)
        m_rightPortVolume[static_cast<std::size_t>(port)] = volume;
}

// ------------------------------------------------------------ snap

int32_t CMidi::SetSnap(int command)
{
    // The grid is the length of noteValue times a / b, so 2 / 3 makes a triplet. At 120 ticks per
    // quarter 22404 gives 60 ticks, 22405 gives 40 and 22410 gives 10.
    struct Snap {
        int command;
        int noteValue;
        int a;
        int b;
    };
    static constexpr Snap kSnaps[] = {
        {22402, 2, 1, 1}, {22403, 3, 1, 1}, {22406, 4, 1, 1}, {22404, 5, 1, 1},
        {22405, 5, 2, 3}, {22407, 6, 1, 1}, {22408, 6, 2, 3}, {22409, 7, 1, 1},
        {22410, 7, 2, 3},
    };
    m_snapCommand = command;
    // A grid of one tick lets every time through, and it keeps the grid from being 0.
    if (command == kSnapNothing) {
        m_snapGrid = 1;
        return m_snapGrid;
    }
    // A command that is not in the table keeps this default, note value 9, which is 3 ticks at 120
    // per quarter.
    Snap snap{command, 9, 1, 1};
    for (const Snap& entry : kSnaps)
        if (entry.command == command)
            snap = entry;
    // The multiplication has to come before the division, since 2 / 3 alone is 0 in integers.
    m_snapGrid = TicksOfNoteValue(snap.noteValue) * snap.a / snap.b;
    return m_snapGrid;
}

// ------------------------------------------------------------ play range and styles

void CMidi::SetPlayRange(int firstBar, int lastBar, bool wholePiece, bool loop)
{
    // The bars are stored unchecked and in either order; the two getters below sort and clamp them
    // when asked, so they follow a piece that has since changed its length.
    m_playRangeFirstBar = firstBar;
    m_playRangeLastBar = lastBar;
    m_playWholePiece = wholePiece;
    m_loopPlayRange = loop;
}

// Takes the smaller of the two bars. With 8 bars and a stored range of 5 and 2, play starts where
// bar 2 starts and GetPlayRangeEnd gives the start of bar 6. When there are parts but no bars, the
// result is -1.
int32_t CMidi::GetPlayRangeStart() const
{
    if (m_playWholePiece || m_parts.empty())
        return 0;
    const int32_t bars = GetBarCount();
    if (bars == 0)
        return -1;
    return GetTimeOfBarBeatTick(std::clamp(std::min(m_playRangeFirstBar, m_playRangeLastBar), 0, bars - 1), 0, 0);
}

// The whole piece ends one tick past its end time. A range ends at the start of the bar after its
// last one, hence the + 1 outside the clamp.
int32_t CMidi::GetPlayRangeEnd() const
{
    if (m_playWholePiece)
        return GetEndTime() + 1;
    const int32_t bars = GetBarCount();
    if (bars == 0)
        return -1;
    return GetTimeOfBarBeatTick(std::clamp(std::max(m_playRangeFirstBar, m_playRangeLastBar), 0, bars - 1) + 1, 0, 0);
}

// The style is entered at all three levels, document, part and track, before the measures are
// applied again. Base tracks and automatic drum tracks get no style, and RefreshStyles skips the
// same ones.
void CMidi::AddStyle(CMidiStyle* style)
{
    if (!style)
        return;
    m_styles.AddStyle(style);
    for (const auto& part : m_parts) {
        part->GetStyles().AddStyle(style);
        for (int t = 0; t < part->GetTrackCount(); ++t)
            if (CMidiTrack* track = part->GetTrack(t); !track->IsBaseTrack() && !track->IsAutomaticDrumTrack())
                track->GetStyles().AddStyle(style);
    }
    RefreshStyles();
}

// Removes the kind from all tracks, without the exceptions AddStyle makes.
void CMidi::RemoveStyle(int kind)
{
    for (const auto& part : m_parts) {
        for (int t = 0; t < part->GetTrackCount(); ++t)
            part->GetTrack(t)->GetStyles().RemoveStyle(kind);
        part->GetStyles().RemoveStyle(kind);
    }
    m_styles.RemoveStyle(kind);
    RefreshStyles();
}

void CMidi::RefreshStyles()
{
    // Every measure of a styled track is applied again.
    for (const auto& part : m_parts) {
        for (int t = 0; t < part->GetTrackCount(); ++t) {
            CMidiTrack* track = part->GetTrack(t);
            if (track->IsBaseTrack() || track->IsAutomaticDrumTrack())
                continue;
            for (int m = 0; m < track->GetMeasureCount(); ++m)
                part->QueueForRegeneration(track->GetMeasure(m));
        }
        // Each part has its own queue, flushed once after all its tracks have been queued.
        part->FlushRegenerationQueue(true);
    }
}

void CMidi::FlushRegenerationQueues()
{
    for (const auto& part : m_parts)
        part->FlushRegenerationQueue(true);
}

// ------------------------------------------------------------ playback

void CMidi::AttachToEngine()
{
    // Stops whatever the engine plays, perhaps another document, before switching sequences. If
    // this sequence is already current, nothing is interrupted.
    IMidiPlaybackEngine* engine = GetMidiPlaybackEngine();
    if (!engine || engine->GetCurrentSequence() == m_sequence.get())
        return;
    engine->StopPlaying();
    engine->SetCurrentSequence(m_sequence.get());
}

// Creates the sequence on the first call and keeps it for later ones; null when there is none and
// no engine to make it. Buffers are only prepared when asked for, which PlayPreview does.
CMidiPlaybackSequence* CMidi::GetPlaybackSequence(bool withBuffers)
{
    IMidiPlaybackEngine* engine = GetMidiPlaybackEngine();
    if (!m_sequence && engine)
        m_sequence = engine->CreateSequence(*this);
    if (!m_sequence)
        return nullptr;
    m_sequence->EnsureIterator();
    if (withBuffers)
        m_sequence->EnsureBuffers();
    return m_sequence.get();
}

// The engine may still point at this sequence, so it is stopped and its pointer cleared before the
// sequence is destroyed.
void CMidi::ReleasePlaybackSequence()
{
    if (!m_sequence)
        return;
    IMidiPlaybackEngine* engine = GetMidiPlaybackEngine();
    if (engine && engine->GetCurrentSequence() == m_sequence.get()) {
        engine->StopPlaying();
        engine->SetCurrentSequence(nullptr);
    }
    m_sequence.reset();
}

void CMidi::StartEngine(bool record)
{
    // Ensures the sequence before attaching, since AttachToEngine passes on whatever m_sequence
    // holds, even null.
    if (!GetPlaybackSequence(false))
        return;
    AttachToEngine();
    m_sequence->SetRecordFlag(record);
    GetMidiPlaybackEngine()->Start();
}

void CMidi::Play()
{
    StartEngine(false);
}

void CMidi::Record(int kind)
{
    if (!GetPlaybackSequence(false))
        return;
    AttachToEngine();
    m_sequence->SetRecordFlag(true);
    GetMidiPlaybackEngine()->StartRecording(kind);
}

void CMidi::PlayPreview(int mode)
{
    if (!GetPlaybackSequence(true))
        return;
    AttachToEngine();
    GetMidiPlaybackEngine()->StartPreview(mode);
}

// Acts only if the engine's current sequence is this one, so playback of another document goes on.
void CMidi::StopEngine()
{
    IMidiPlaybackEngine* engine = GetMidiPlaybackEngine();
    if (m_sequence && engine && m_sequence->IsPlaying() && engine->GetCurrentSequence() == m_sequence.get())
        engine->StopPlaying();
}

// Resets the sequence even when it was not playing, for instance when paused. The pedal is
// released at the end because a pedal still down would let notes ring on.
void CMidi::Stop()
{
    StopEngine();
    if (m_sequence)
        m_sequence->Reset();
    if (const CMidiInstrumentList* list = GetInstrumentList())
        list->SendPedalOff();
}

// Called before changes to the structure, so that playback does not run on over parts that change.
// A recording is left running, and unlike Stop this sends no pedal release.
void CMidi::StopUnlessRecording()
{
    if (!m_sequence || !m_sequence->IsPlaying() || m_sequence->GetRecordFlag())
        return;
    IMidiPlaybackEngine* engine = GetMidiPlaybackEngine();
    if (engine && engine->GetCurrentSequence() == m_sequence.get())
        engine->StopPlaying();
    m_sequence->Reset();
}

bool CMidi::IsPlaying() const
{
    const IMidiPlaybackEngine* engine = GetMidiPlaybackEngine();
    return m_sequence && engine && engine->GetCurrentSequence() == m_sequence.get() && engine->IsPlaying();
}

bool CMidi::IsRecording() const
{
    const IMidiPlaybackEngine* engine = GetMidiPlaybackEngine();
    // IsPlaying is true only when there is an engine, so the && keeps a null engine from being
    // used.
    return IsPlaying() && engine->IsRecording();
}

// Paused means halted somewhere other than the start: neither playing nor rewound.
bool CMidi::IsPaused() const
{
    return m_sequence && !m_sequence->IsPlaying() && !m_sequence->IsRewound();
}

bool CMidi::IsPlayingInTimerDataMode() const
{
    return IsPlaying() && m_sequence->GetStartMode() == 1;
}

// The flag starts out true, so this does nothing until SetSplitByChannel(false) has cleared it. It
// is set again whatever byChannel says, so a second call has no effect.
void CMidi::SplitByChannelOnce(bool byChannel)
{
    if (m_splitByChannel)
        return;
    for (const auto& part : m_parts)
        part->SplitBaseTrackByChannel(byChannel);
    m_splitByChannel = true;
}

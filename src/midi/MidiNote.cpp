/*
 * Implements a single MIDI note: its key, its velocities in a played and an entered layer, its
 * links to other notes, and the edits that change it. Notes joined by tie links act as one
 * sounding note whose length is the sum of its parts, with the end marker kept on the last of
 * them; expansion links join further notes into a wider chain that shares selection, marking and
 * instrument. Each relink ends in UpdateEndMarker, which needs the links already in their new
 * state. Edits go through the score when the note has a score note as partner, otherwise as
 * recorded operations on the note itself.
 */
#include "midi/MidiNote.h"

#include <cstdio>

#include "score/edit/EditTransaction.h"
#include "midi/Midi.h"
#include "midi/MidiByteStream.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiNoteGroup.h"
#include "midi/MidiOperations.h"
#include "midi/MidiParam.h"
#include "midi/MidiPart.h"
#include "platform/StringTable.h"
#include "score/Measure.h"
#include "score/symbols/Note.h"
#include "score/symbols/VerticalEvent.h"
#include "score/symbols/Stem.h"
#include "score/edit/NoteOperations.h"

namespace {

// The label ids go to CEditTransaction::Begin to name the step, while kStringParamVelocity is a
// string id for LoadResString.
constexpr int32_t kNoteLabelInsertMidiEvent = 44181;
constexpr int32_t kNoteLabelDeleteMidiEvent = 44182;
constexpr uint32_t kStringParamVelocity = 25010;
constexpr int32_t kLabelChangeDuration = 44153;
constexpr int32_t kLabelChangePitch = 137;
constexpr int32_t kLabelChangeVelocity = 44143;
// Setting 1283: 0 shows velocities in percent.
constexpr uint32_t kSettingVelocityFormat = 1283;

} // namespace

CMidiNote::CMidiNote(int32_t id, int status) : CMidiDurationEvent(id, status, kMidiNoteOff) {}

// Both layers start with the same values, and the one velocity given also serves as release
// velocity, so the layers differ only after a later change.
CMidiNote::CMidiNote(int32_t id, int key, int velocity, int32_t time, int32_t duration)
    : CMidiDurationEvent(id, kMidiNote, kMidiNoteOff), m_key(ClampMidiDataByte(key))
{
    SetVelocities(velocity, velocity);
    SetReleaseVelocities(velocity, velocity);
    StoreTimes(time, time);
    StoreDurations(duration, duration);
}

// Copies values but no relations: ties, expansion links, groups and instrument stay with the other
// note. The entered duration starts at 0 instead of being taken over.
CMidiNote::CMidiNote(int32_t id, const CMidiNote& other) : CMidiDurationEvent(id, other.GetStatus(), other.GetEndStatus())
{
    m_key = other.m_key;
    m_velocity = other.m_velocity;
    m_enteredVelocity = other.m_enteredVelocity;
    m_releaseVelocity = other.m_releaseVelocity;
    m_enteredReleaseVelocity = other.m_enteredReleaseVelocity;
    StoreTimes(other.GetTime(), other.GetEnteredTime());
    StoreDurations(other.GetDuration(), 0);
    m_voice = other.m_voice;
}

CMidiNote::~CMidiNote()
{
    // Unlinked without walking the chain: the note before becomes its chain's
    // last; the chain after keeps its last note and end marker, unless a score
    // link makes the marker depend on the chain's length.
    if (CMidiNote* previous = m_tiePrevious) {
        // Both ends of the link are cleared before the update, so that GetLastTiedNote stops at
        // the previous note and never reaches the one being destroyed.
        m_tiePrevious = nullptr;
        if (previous->m_tieNext == this)
            previous->m_tieNext = nullptr;
        previous->UpdateEndMarker();
    }
    if (CMidiNote* next = m_tieNext) {
        m_tieNext = nullptr;
        if (next->m_tiePrevious == this)
            next->m_tiePrevious = nullptr;
        if (next->IsLinkedToScoreNote())
            next->UpdateEndMarker();
    }
    // Passing null clears the neighbour's pointer back to this note as well, so no expansion link
    // is left pointing at a destroyed note.
    SetExpansionPrevious(nullptr);
    SetExpansionNext(nullptr);
    LeaveAllGroups();
    MoveToInstrument(nullptr, true);
}

bool CMidiNote::HasGroup(const CMidiNoteGroup* group) const
{
    return std::find(m_groups.begin(), m_groups.end(), group) != m_groups.end();
}

bool CMidiNote::AddGroup(CMidiNoteGroup* group)
{
    if (!group || HasGroup(group))
        return false;
    // The group is listed before it is told, so a call back into AddGroup for the same group finds
    // it and returns false instead of recursing.
    m_groups.push_back(group);
    group->AddNote(this);
    return true;
}

bool CMidiNote::RemoveGroup(CMidiNoteGroup* group)
{
    const auto it = std::find(m_groups.begin(), m_groups.end(), group);
    if (it == m_groups.end())
        return false;
    // Erased before the group is told, for the same reason as in AddGroup: a nested RemoveGroup
    // finds nothing and ends.
    m_groups.erase(it);
    group->RemoveNote(this);
    return true;
}

void CMidiNote::LeaveAllGroups()
{
    // Takes the front entry anew each time because RemoveGroup erases it from m_groups, which
    // would invalidate a running iterator. The entry is always found, so the list shrinks with
    // each pass and the loop ends.
    while (!m_groups.empty())
        RemoveGroup(m_groups.front());
}

void CMidiNote::OnAttached()
{
    CMidiDurationEvent::OnAttached();
    // Walks a copy of the list, so that a Rebuild that makes this note join or leave a group
    // cannot upset the loop.
    for (CMidiNoteGroup* group : std::vector<CMidiNoteGroup*>(m_groups))
        group->Rebuild();
}

void CMidiNote::OnDetached(CMidiTrack* track)
{
    CMidiDurationEvent::OnDetached(track);
    for (CMidiNoteGroup* group : std::vector<CMidiNoteGroup*>(m_groups))
        group->Rebuild();
}

// ------------------------------------------------------------ values

void CMidiNote::SetVelocity(int32_t value, bool wholeChain)
{
    // The whole chain here means tied notes only; notes reached through expansion links keep their
    // own velocity. The same holds for the three setters that follow.
    if (wholeChain)
        ForEachTied([value](CMidiNote& note) { note.m_velocity = ClampMidiDataByte(value); });
    else
        m_velocity = ClampMidiDataByte(value);
}

void CMidiNote::SetEnteredVelocity(int32_t value, bool wholeChain)
{
    if (wholeChain)
        ForEachTied([value](CMidiNote& note) { note.m_enteredVelocity = ClampMidiDataByte(value); });
    else
        m_enteredVelocity = ClampMidiDataByte(value);
}

void CMidiNote::SetReleaseVelocity(int32_t value, bool wholeChain)
{
    if (wholeChain)
        ForEachTied([value](CMidiNote& note) { note.m_releaseVelocity = ClampMidiDataByte(value); });
    else
        m_releaseVelocity = ClampMidiDataByte(value);
}

void CMidiNote::SetEnteredReleaseVelocity(int32_t value, bool wholeChain)
{
    if (wholeChain)
        ForEachTied([value](CMidiNote& note) { note.m_enteredReleaseVelocity = ClampMidiDataByte(value); });
    else
        m_enteredReleaseVelocity = ClampMidiDataByte(value);
}

void CMidiNote::SetVelocities(int32_t value, int32_t entered, bool wholeChain)
{
    SetVelocity(value, wholeChain);
    SetEnteredVelocity(entered, wholeChain);
}

void CMidiNote::SetReleaseVelocities(int32_t value, int32_t entered, bool wholeChain)
{
    SetReleaseVelocity(value, wholeChain);
    SetEnteredReleaseVelocity(entered, wholeChain);
}

// A score partner that is not a note counts as no link, so callers may rely on a true result
// meaning that a score note stands behind this one.
bool CMidiNote::IsLinkedToScoreNote() const
{
    return dynamic_cast<CNoteBaseChunk*>(GetScorePartner()) != nullptr;
}

// The score note's voice wins over m_voice, which counts only while there is no such partner.
int CMidiNote::GetVoice() const
{
    if (const auto* note = dynamic_cast<CNoteBaseChunk*>(GetScorePartner()))
        return note->GetVoice();
    return m_voice;
}

// ------------------------------------------------------------ chains

template <typename F> void CMidiNote::ForEachTied(F&& visit)
{
    // Visits this note first, then the earlier ones going backwards, then the later ones, so the
    // order is not that of time. The next link is read after the visit, so a visitor must not
    // relink or delete the note it is given. The test against this ends the walk when links form a
    // ring.
    visit(*this);
    for (CMidiNote* n = m_tiePrevious; n && n != this; n = n->m_tiePrevious)
        visit(*n);
    for (CMidiNote* n = m_tieNext; n && n != this; n = n->m_tieNext)
        visit(*n);
}

// Like ForEachTied, but a step without a tie link follows the expansion link instead. Where a note
// has both in one direction, the tie is taken and the expansion link is not followed.
template <typename F> void CMidiNote::ForEachInChain(F&& visit)
{
    const auto back = [](CMidiNote* n) { return n->m_tiePrevious ? n->m_tiePrevious : n->m_expansionPrevious; };
    const auto forward = [](CMidiNote* n) { return n->m_tieNext ? n->m_tieNext : n->m_expansionNext; };
    visit(*this);
    for (CMidiNote* n = back(this); n && n != this; n = back(n))
        visit(*n);
    for (CMidiNote* n = forward(this); n && n != this; n = forward(n))
        visit(*n);
}

void CMidiNote::SetTiePrevious(CMidiNote* note)
{
    if (note == m_tiePrevious || note == this)
        return;
    CMidiNote* old = m_tiePrevious;
    // The old neighbour is cut off on both sides before its marker is updated. It then counts as
    // the last of its own chain and can get a marker of its own. With A tied to B and the marker
    // on B, cutting the tie leaves B its marker and gives A a new one.
    m_tiePrevious = nullptr;
    if (old) {
        old->m_tieNext = nullptr;
        old->UpdateEndMarker();
    }
    if (note) {
        // A note has at most one successor, so the earlier one is released through SetTieNext,
        // which also puts the markers of both halves in order before the new link is made.
        if (note->m_tieNext)
            note->SetTieNext(nullptr);
        note->m_tieNext = this;
        m_tiePrevious = note;
    }
    // Both sides are updated because either may hold a marker: the note before is no longer the
    // last of its chain and has to give its marker up or pass it on.
    UpdateEndMarker();
    if (note)
        note->UpdateEndMarker();
}

void CMidiNote::SetTieNext(CMidiNote* note)
{
    if (note == m_tieNext || note == this)
        return;
    CMidiNote* old = m_tieNext;
    m_tieNext = nullptr;
    if (old) {
        old->m_tiePrevious = nullptr;
        old->UpdateEndMarker();
    }
    if (note) {
        // The mirror of SetTiePrevious: the new successor first leaves the chain it was in, so
        // that no third note keeps a pointer to it.
        if (note->m_tiePrevious)
            note->SetTiePrevious(nullptr);
        note->m_tiePrevious = this;
        m_tieNext = note;
        note->UpdateEndMarker();
    }
    UpdateEndMarker();
}

// Keeps the two directions in step: the old neighbour here and the old successor of the new
// neighbour both lose their pointers. End markers are left alone, since they depend on ties only.
void CMidiNote::SetExpansionPrevious(CMidiNote* note)
{
    if (note == m_expansionPrevious || note == this)
        return;
    if (m_expansionPrevious)
        m_expansionPrevious->m_expansionNext = nullptr;
    m_expansionPrevious = note;
    if (note) {
        if (note->m_expansionNext)
            note->m_expansionNext->m_expansionPrevious = nullptr;
        note->m_expansionNext = this;
    }
}

void CMidiNote::SetExpansionNext(CMidiNote* note)
{
    if (note == m_expansionNext || note == this)
        return;
    if (m_expansionNext)
        m_expansionNext->m_expansionPrevious = nullptr;
    m_expansionNext = note;
    if (note) {
        if (note->m_expansionPrevious)
            note->m_expansionPrevious->m_expansionNext = nullptr;
        note->m_expansionPrevious = this;
    }
}

CMidiNote* CMidiNote::GetFirstTiedNote()
{
    CMidiNote* note = this;
    while (note->m_tiePrevious && note->m_tiePrevious != this)
        note = note->m_tiePrevious;
    return note;
}

CMidiNote* CMidiNote::GetLastTiedNote()
{
    CMidiNote* note = this;
    while (note->m_tieNext && note->m_tieNext != this)
        note = note->m_tieNext;
    return note;
}

CMidiDurationEndEvent* CMidiNote::GetChainEndMarker()
{
    return GetLastTiedNote()->GetEndMarker();
}

// Goes back to the first tied note before adding up, so each note of a chain gives the same total:
// parts of 480 and 240 ticks give 720 from either one. A layer other than kMidiEnteredLayer sums
// the played durations.
int32_t CMidiNote::GetTiedDuration(int layer) const
{
    const CMidiNote* note = this;
    while (note->m_tiePrevious && note->m_tiePrevious != this)
        note = note->m_tiePrevious;
    int64_t sum = 0;
    for (const CMidiNote* n = note; n; n = n->m_tieNext) {
        sum += layer == kMidiEnteredLayer ? n->GetEnteredDuration() : n->GetDuration();
        if (n->m_tieNext == note)
            break;
    }
    return static_cast<int32_t>(sum);
}

// The total covers the whole chain, but the texts begin at this note, so call it on the first tied
// note to get them all. One walk object is shared by the calls and carries its state from note to
// note. A note outside a bar gives an empty text, which keeps the indexes in line with the notes.
std::vector<std::string> CMidiNote::GetChainLengthTexts(int layer) const
{
    const int32_t length = GetTiedDuration(layer);
    CMidiLengthWalk walk(length);
    std::vector<std::string> texts;
    for (const CMidiNote* n = this; n; n = n->m_tieNext) {
        texts.push_back(n->GetMeasure() ? CMidiDurationParam::FormatLength(*n, length, walk) : std::string());
        if (n->m_tieNext == this)
            break;
    }
    return texts;
}

// Ties and groups stay as they are, the expansion links are cut, and the note's own entered
// duration is kept while the played one is replaced.
void CMidiNote::CopyValuesFrom(const CMidiNote& other)
{
    m_key = other.m_key;
    m_velocity = ClampMidiDataByte(other.m_velocity);
    m_enteredVelocity = ClampMidiDataByte(other.m_enteredVelocity);
    m_releaseVelocity = ClampMidiDataByte(other.m_releaseVelocity);
    m_enteredReleaseVelocity = ClampMidiDataByte(other.m_enteredReleaseVelocity);
    StoreTimes(other.GetTime(), other.GetEnteredTime());
    StoreDurations(other.GetDuration(), GetEnteredDuration());
    m_voice = other.m_voice;
    SetExpansionPrevious(nullptr);
    SetExpansionNext(nullptr);
    MoveToInstrument(other.GetInstrument(), false);
}

// Keeps the rule that a tie chain has its end marker on its last note. A note outside a bar has
// none, and neither does a score-linked chain whose played length is below 1 tick. Call it after
// any change to ties, bar or length, with the links already set.
void CMidiNote::UpdateEndMarker()
{
    if (!GetMeasure()) {
        DeleteEndMarker();
        return;
    }
    CMidiNote* last = GetLastTiedNote();
    bool isLast = m_tieNext == nullptr;
    bool needsEnd = true;
    if (IsLinkedToScoreNote() && GetTiedDuration(0) < 1) {
        isLast = false;
        needsEnd = false;
    }
    CMidiDurationEndEvent* marker = GetEndMarker();
    if (marker && !isLast) {
        // The marker is dropped instead of moved when the last note already has one, when the
        // chain needs none, or when there is no other note in a bar to take it.
        if (last->GetEndMarker() || !needsEnd || last == this || !last->GetMeasure()) {
            DeleteEndMarker();
        } else {
            // The marker goes over to the chain's last note.
            ForgetEndMarker(marker);
            // A marker in another bar than the last note has to leave that bar first. DetachEvent
            // hands over ownership, and release keeps the marker from being destroyed at the end
            // of the block, since AttachEndMarker still needs it.
            CMidiMeasure* from = marker->GetMeasure();
            if (from && from != last->GetMeasure()) {
                std::unique_ptr<CMidiTrackEvent> held = from->DetachEvent(marker);
                (void)held.release();
            }
            last->AttachEndMarker(marker);
        }
        return;
    }
    // The marker is created on the chain's last note, which need not be this one, so updating an
    // early note can complete the whole chain.
    if (needsEnd && !last->GetEndMarker() && last->GetMeasure())
        last->CreateEndMarker();
}

// ------------------------------------------------------------ shared slots

std::unique_ptr<CMidiTrackEvent> CMidiNote::Clone() const
{
    // The clone keeps this note's id and gets its values from CopyValuesFrom, so it comes without
    // ties, expansion links or groups.
    auto clone = std::make_unique<CMidiNote>(GetId(), kMidiNote);
    clone->CopyValuesFrom(*this);
    return clone;
}

CMidiTrackEvent* CMidiNote::GetPrimaryEvent()
{
    // Only a note generated by a group has another event standing for it: the start of its chain,
    // found by going back over ties first and expansion links second.
    if (!GetGeneratingGroup())
        return this;
    CMidiNote* note = this;
    while (CMidiNote* back = note->m_tiePrevious ? note->m_tiePrevious : note->m_expansionPrevious) {
        if (back == this)
            break;
        note = back;
    }
    return note;
}

bool CMidiNote::IsSelected() const
{
    bool any = false;
    // A chain counts as selected when one of its notes is. The qualified call reads the note's own
    // flag; a virtual call would come back here and recurse without end. The const_cast is needed
    // only because ForEachInChain is not const. IsMarked works the same way.
    const_cast<CMidiNote*>(this)->ForEachInChain([&any](CMidiNote& n) { any = any || n.CMidiObject::IsSelected(); });
    return any;
}

bool CMidiNote::IsMarked() const
{
    bool any = false;
    const_cast<CMidiNote*>(this)->ForEachInChain([&any](CMidiNote& n) { any = any || n.CMidiObject::IsMarked(); });
    return any;
}

int CMidiNote::GetStatus(int index) const
{
    int status = CMidiEvent::GetStatus(index);
    // Index 0 and below ask for the note's end: clearing 0x10 and setting 0x80 turns a note-on
    // into a note-off on the same channel, such as 0x93 into 0x83. A positive index leaves the
    // status as it is.
    if (index <= 0)
        status = (status & ~0x10) | 0x80;
    return status;
}

int32_t CMidiNote::GetShortMessage(int index) const
{
    // Packs status, key and velocity from the low byte upwards: 0x90, key 60 and velocity 64 give
    // 0x403C90. Only a negative index takes the release velocity. The key goes in without the
    // instrument's transposition, unlike in Write.
    const int second = index < 0 ? m_releaseVelocity : m_velocity;
    return GetStatus(index) | ((m_key & 0x7F) << 8) | ((second & 0x7F) << 16);
}

std::string CMidiNote::GetDisplayName() const
{
    return MidiNoteName(m_key);
}

int CMidiNote::GetWrittenKey() const
{
    const CMidiInstrument* instrument = GetInstrument();
    // The sum is clamped because a transposition can carry the key out of the range of a data
    // byte, where its top bit would read as a status byte in the stream.
    return ClampMidiDataByte(m_key + (instrument ? instrument->GetTransposition() : 0));
}

bool CMidiNote::Write(CMidiByteStream& stream, int layer) const
{
    const int velocity = layer == kMidiEnteredLayer ? m_enteredVelocity : m_velocity;
    // Writing stops at the first byte that fails, so a false result can leave part of the event in
    // the stream.
    return stream.WriteByte(GetStatus(1) & 0xFF) && stream.WriteByte(GetWrittenKey()) && stream.WriteByte(velocity);
}

bool CMidiNote::WriteEnd(CMidiByteStream& stream, int layer) const
{
    const int velocity = layer == kMidiEnteredLayer ? m_enteredVelocity : m_velocity;
    return stream.WriteByte(GetStatus(-1) & 0xFF) && stream.WriteByte(GetWrittenKey()) && stream.WriteByte(velocity);
}

bool CMidiNote::IsReal(bool strict) const
{
    const CMidiMeasure* measure = GetMeasure();
    const CMidiSystem* bar = measure ? measure->GetSystem() : nullptr;
    // A note of length 0 placed exactly at the bar's played length is not real: in a bar of 1920
    // ticks one at 1920 fails, one at 1919 passes. Without a bar there is nothing to compare, and
    // the note passes. The strict form also rejects notes generated by a group.
    const bool real = GetDuration() != 0 || !bar || GetTime() != bar->GetPlayedLength();
    if (!strict)
        return real;
    return real && !GetGeneratingGroup();
}

bool CMidiNote::ReadData(CMidiByteStream& stream)
{
    uint8_t bytes[2];
    // Both bytes are read before anything is stored, so a failed read leaves the note unchanged.
    // Values above 127 become 127.
    if (!stream.ReadBytes(2, bytes))
        return false;
    m_key = bytes[0] >= 0x80 ? 127 : bytes[0];
    const int velocity = bytes[1] >= 0x80 ? 127 : bytes[1];
    m_velocity = velocity;
    m_enteredVelocity = velocity;
    // By MIDI convention a note-on with velocity 0 is a note-off, so the status changes to match
    // and the velocity becomes 64 in both layers.
    if (velocity == 0) {
        SetStatusField(kMidiNoteOff);
        m_velocity = 64;
        m_enteredVelocity = 64;
    }
    return true;
}

void CMidiNote::SetInstrument(CMidiInstrument* instrument)
{
    // The whole chain moves first and the channels are allocated once afterwards, so the
    // allocation sees no chain split between two instruments. A note outside a document skips that
    // step.
    ForEachInChain([instrument](CMidiNote& note) { note.MoveToInstrument(instrument, false); });
    if (CMidi* midi = GetMidi())
        midi->RefreshChannelAllocation();
}

std::string CMidiNote::GetParamName(int index) const
{
    if (index == 5)
        return LoadResString(kStringParamVelocity);
    return CMidiDurationEvent::GetParamName(index);
}

std::string CMidiNote::GetParamText(int index, int layer) const
{
    switch (index) {
    // Shows the length of the whole tie chain, not of this part alone, matching what ApplyParam
    // sets for the same index.
    case 3: return GetMeasure() ? CMidiDurationParam::FormatLength(*this, GetTiedDuration(layer)) : std::string();
    case 4: return MidiNoteName(m_key);
    case 5: {
        const CMidi* midi = GetMidi();
        const bool percent = midi && midi->GetSettingInt(kSettingVelocityFormat) == 0;
        const int velocity = layer == kMidiEnteredLayer ? m_enteredVelocity : m_velocity;
        return CMidiNumericBoundParam::FormatValue(velocity, 0, 127, percent);
    }
    default: return CMidiDurationEvent::GetParamText(index, layer);
    }
}

bool CMidiNote::GetParamValue(int index, int layer, int32_t& value) const
{
    // For another index the result is false and value is left untouched, so callers must check the
    // result first.
    if (index != 5)
        return false;
    value = layer == kMidiEnteredLayer ? m_enteredVelocity : m_velocity;
    return true;
}

std::unique_ptr<CMidiParam> CMidiNote::CreateParam(int index)
{
    switch (index) {
    case 3: return std::make_unique<CMidiDurationParam>(this, index, std::string());
    case 4: return std::make_unique<CMidiPitchParam>(m_key, this, index, std::string());
    case 5:
        return std::make_unique<CMidiNumericBoundParam>(m_enteredVelocity, 0, 127, this, index, std::string(), 10,
                                                        kSettingVelocityFormat);
    default: return CMidiDurationEvent::CreateParam(index);
    }
}

bool CMidiNote::ApplyParam(CEditTransaction* transaction, CMidiParam* param)
{
    // The checks come before Begin, so each Begin has its End. Index 3 is the duration, 4 the
    // pitch and 5 the velocity; others go to the base. True means the parameter was handled, not
    // that something changed, as the results of the edits are not passed on.
    if (!param)
        return false;
    const int index = param->GetNumber();
    if (index < 3 || index > 5)
        return CMidiDurationEvent::ApplyParam(transaction, param);
    auto* numeric = dynamic_cast<CMidiNumericParam*>(param);
    if (!numeric || !transaction)
        return false;
    const int32_t value = numeric->GetValue();
    if (index == 3) {
        if (!GetMeasure())
            return true;
        transaction->Begin(kLabelChangeDuration);
        SetTiedDurationAsEdit(transaction, value);
        if (!IsLinkedToScoreNote())
            ResolveInstrument(transaction);
    } else if (index == 4) {
        transaction->Begin(kLabelChangePitch);
        // Passing the current velocity leaves it out of the change; the velocity case passes the
        // current key in the same way.
        SetKeyAndVelocityAsEdit(transaction, value, m_velocity);
    } else {
        transaction->Begin(kLabelChangeVelocity);
        SetKeyAndVelocityAsEdit(transaction, m_key, value);
    }
    transaction->End();
    return true;
}

// ------------------------------------------------------------ edits

bool CMidiNote::SetKeyAndVelocityAsEdit(CEditTransaction* transaction, int key, int velocity)
{
    if (key == m_key && velocity == m_velocity)
        return false;
    // A linked note is changed through its score note, with key and velocity as separate edits.
    // The call stands before "|| done" so that it runs even when the first edit has already
    // succeeded.
    if (auto* score = dynamic_cast<CNoteChunk*>(GetScorePartner())) {
        bool done = false;
        if (key != m_key)
            done = score->SetMidiPitchUndoable(key, transaction) || done;
        if (velocity != m_velocity)
            done = score->SetVelocityUndoable(transaction, velocity) || done;
        return done;
    }
    // Without a score note, one operation carries both values, and the note must be in a bar.
    return transaction && GetMeasure()
           && transaction->Record(std::make_unique<COpMidiNoteChg>(*this, key, velocity));
}

bool CMidiNote::SetVoiceAsEdit(CEditTransaction* transaction, int voice)
{
    auto* head = dynamic_cast<CNoteChunk*>(GetScorePartner());
    if (!transaction || !head || head->GetVoice() == voice)
        return false;
    CStemChunk* stem = head->GetStem();
    CVerticalEventChunk* column = stem ? stem->GetVerticalEvent() : nullptr;
    CMeasure* measure = stem ? stem->GetMeasure() : nullptr;
    if (!column || !measure)
        return false;
    // A voice outside the slots, or a slot holding something other than a stem, gives no target.
    CStemChunk* target = voice >= 0 && voice < CVerticalEventChunk::kSlotCount
                             ? dynamic_cast<CStemChunk*>(column->GetVoiceChunk(voice))
                             : nullptr;
    const bool alone = stem->GetFirstNote() == stem->GetLastNote();
    if (!target && alone) {
        // A stem of one head moves to the voice as a whole.
        stem->ChangePermanentVoiceUndoable(transaction, voice);
        // Voice codes count one above the voice index, so voice 2 has code 3.
        stem->ChangeVoiceCodeUndoable(transaction, voice + 1);
        measure->ReassignVoicesHere(transaction);
        return true;
    }
    // Other heads stay on the old stem, so this head needs a stem of its own in the new voice,
    // with the duration of the old one.
    if (!target)
        target = GetOrInsertVoiceStem(transaction, column, voice, stem->GetDurationCode());
    if (!target)
        return false;
    const bool done = transaction->Record(std::make_unique<COpNoteHeadChgStem>(*head, *target));
    // If the head was alone and joined a stem already there, the old stem is now empty and is
    // deleted. Voices are reassigned last, when the stems have their final places.
    if (!stem->GetFirstNote())
        stem->DeleteUndoable(transaction, 0);
    measure->ReassignVoicesHere(transaction);
    return done;
}

bool CMidiNote::SetTiedDurationAsEdit(CEditTransaction* transaction, int32_t duration)
{
    // Compares with the played length of the whole chain, so the duration given is the total to
    // reach, not that of this part.
    if (duration == GetTiedDuration(0) || !transaction || !GetMeasure())
        return false;
    return transaction->Record(std::make_unique<COpMidiEventDurationChg>(*this, duration));
}

bool CMidiNote::SetTimeAndDurationAsEdit(CEditTransaction* transaction, int32_t absoluteTime, int32_t duration)
{
    if (!transaction || !GetMeasure())
        return false;
    if (absoluteTime == GetAbsoluteTime() && duration == GetTiedDuration(0))
        return false;
    return transaction->Record(std::make_unique<COpMidiEventTimeDurationChg>(*this, absoluteTime, duration));
}

void CMidiNote::RecordDefaultValues(CEditTransaction* transaction)
{
    // Sets length, key and velocity to 0 as edits of the open transaction before the base records
    // its own values. The transaction must not be null.
    if (transaction->IsOpen()) {
        SetTiedDurationAsEdit(transaction, 0);
        SetKeyAndVelocityAsEdit(transaction, 0, 0);
    }
    CMidiEvent::RecordDefaultValues(transaction);
}

bool CMidiNote::DeleteAsEdit(CEditTransaction* transaction)
{
    if (!transaction)
        return false;
    transaction->Begin(kNoteLabelDeleteMidiEvent);
    const bool done = DeleteEventAsEdit(transaction);
    transaction->End();
    return done;
}

CMidiTrackEvent* CMidiNote::InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time)
{
    // Uses this note's own duration, not the chain's total, so copying one part of a tied note
    // gives a note as long as that part.
    return InsertCopyAt(transaction, measure, time, GetDuration());
}

CMidiNote* CMidiNote::InsertCopyAt(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time,
                                   int32_t duration)
{
    CMidiNote* note = InsertMidiNoteEdit(transaction, measure, GetInstrument(), time, duration, m_key, m_velocity);
    if (note)
        note->SetVoice(GetVoice());
    return note;
}

// ------------------------------------------------------------ names and insertion

void SplitMidiKey(int key, int& octave, int& letter, bool& sharp)
{
    key = ClampMidiDataByte(key);
    int step = key % 12;
    // Steps from F upwards move up by one to leave a gap after E, which has no sharp. Each letter
    // then owns two steps, the even one natural and the odd one sharp. Key 66 has step 6, moved to
    // 7: letter 3, sharp, octave 5, which MidiNoteName writes as "F#-5".
    if (step > 4)
        ++step;
    letter = step / 2;
    sharp = (step % 2) != 0;
    octave = key / 12;
}

std::string MidiNoteNameWithoutOctave(int key)
{
    int octave = 0;
    int letter = 0;
    bool sharp = false;
    SplitMidiKey(key, octave, letter, sharp);
    std::string name(1, "CDEFGAB"[letter]);
    if (sharp)
        name += '#';
    return name;
}

std::string MidiNoteName(int key)
{
    int octave = 0;
    int letter = 0;
    bool sharp = false;
    SplitMidiKey(key, octave, letter, sharp);
    // Octaves count from 0 at key 0, so key 60 is "C-5" and key 127 is "G-10".
    return MidiNoteNameWithoutOctave(key) + "-" + std::to_string(octave);
}

CMidiTrackEvent* InsertEventAsEditRaw(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time, int status,
                                      int data)
{
    if (!measure)
        return nullptr;
    // A bar set to repeat the one before loses that setting before it receives an event of its
    // own.
    if (CMeasure* score = measure->GetScoreMeasure())
        if (score->IsRepeatLast())
            score->SetRepeatLastUndoable(transaction, false);
    CMidiTrack* track = measure->GetTrack();
    CMidiPart* part = track ? track->GetPart() : nullptr;
    CMidi* midi = part ? part->GetDocument() : nullptr;
    // The id is fixed before the event exists, because the recorded operation returns only success
    // or failure and the event is looked up by this id at the end.
    const int32_t id = transaction ? transaction->NewObjectId() : (midi ? midi->NewObjectId() : 0);
    if (transaction && transaction->IsOpen()) {
        if (!transaction->Record(std::make_unique<COpMidiEventIns>(*measure, id, time, status, data)))
            return nullptr;
    } else {
        // Without an open transaction the event is made and added directly, with no operation
        // recorded. Its time is set before AddEvent, so the bar receives it at its final position.
        std::unique_ptr<CMidiTrackEvent> event = CreateMidiEvent(id, status, data, midi);
        if (!event)
            return nullptr;
        event->SetTimeAndData(time, time);
        measure->AddEvent(std::move(event));
    }
    if (track)
        track->UpdateEndOfTrackAsEdit(transaction);
    return measure->FindEventById(id);
}

CMidiNote* InsertMidiNoteEdit(CEditTransaction* transaction, CMidiMeasure* measure, CMidiInstrument* instrument,
                              int32_t time, int32_t duration, int key, int velocity)
{
    if (!transaction || !measure)
        return nullptr;
    transaction->Begin(kNoteLabelInsertMidiEvent);
    // The note goes into the bar first, since the duration edit, and the key edit of an unlinked
    // note, do nothing outside one. The edits that follow lie between the same Begin and End, and
    // End runs even if the insertion fails.
    CMidiNote* note = InsertEventAsEdit<CMidiNote>(transaction, measure, time, kMidiNote, 0);
    if (note) {
        note->SetInstrumentAsEdit(transaction, instrument);
        note->SetTiedDurationAsEdit(transaction, duration);
        note->SetKeyAndVelocityAsEdit(transaction, key, velocity);
    }
    transaction->End();
    return note;
}

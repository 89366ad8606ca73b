/*
 * Copies, cuts, deletes and pastes marked MIDI events through one clipboard shared by the program.
 * Copying turns marked events into items with absolute times, notes as plain values and other
 * events as clones, and Adopt then measures the span they cover. Pasting prepares tracks and bars
 * first, then erases or shifts what is in the way, and finally inserts the items once per
 * repetition. Cut and paste run inside one document transaction, with note edits sent through a
 * second, local one when the target is linked to the score. Both leave the affected measures in
 * m_touched, sorted and without duplicates.
 */
#include "midi/MidiClipboard.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_set>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMetaEvents.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "score/Measure.h"

namespace {

// Callers add and multiply in 64 bits and narrow here: a negative result becomes 0, and 3000000000
// becomes 2147483647 instead of wrapping round.
int32_t ClampTime(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, std::numeric_limits<int32_t>::max()));
}

// Accepts null. It checks the class as well as the status, which is what makes the later
// static_cast to CMidiNote valid.
bool IsNoteOn(const CMidiTrackEvent* event)
{
    return event && event->GetStatus() == kMidiNote && dynamic_cast<const CMidiNote*>(event);
}

bool IsEndOfTrack(const CMidiTrackEvent* event)
{
    return event->GetStatus() == kMidiMeta && event->GetSubType() == kMetaEndOfTrack;
}

// Note-offs, continuation notes and ends of track never take part on their own.
bool IsLeftOut(const CMidiTrackEvent* event)
{
    if (event->GetStatus() == kMidiNoteOff || IsEndOfTrack(event))
        return true;
    // A note tied to a previous one is represented by the head of its chain, whose item carries
    // the length of the whole chain; taking both would double it.
    const auto* note = dynamic_cast<const CMidiNote*>(event);
    return note && note->GetTiePrevious();
}

// Events that are never cut, moved, erased or pasted: the metre belongs to the bar.
bool StaysOnCut(const CMidiTrackEvent* event)
{
    // A program change with its own stored number can be moved; one that follows its instrument
    // stays where it is.
    const auto* change = dynamic_cast<const CMidiProgramChange*>(event);
    return (change && change->FollowsInstrument()) || IsEndOfTrack(event) ||
           (event->GetStatus() == kMidiMeta && event->GetSubType() == kMetaTimeSignature);
}

int32_t ChainStart(CMidiNote* head)
{
    // Start and length both come from the entered layer, so their sum is a consistent end. The
    // argument must be the first note of the chain.
    return head->GetEnteredAbsoluteTime();
}

int32_t ChainLength(CMidiNote* head)
{
    return head->GetTiedDuration(kMidiEnteredLayer);
}

CMidiInstrument* InstrumentOf(const CMidiTrackEvent* event)
{
    // Two unrelated classes carry an instrument, channel events and instrument name texts; other
    // events yield null.
    if (const auto* channel = dynamic_cast<const CMidiEvent*>(event))
        return channel->GetInstrument();
    if (const auto* text = dynamic_cast<const CMidiInstrumentNameText*>(event))
        return text->GetInstrument();
    return nullptr;
}

void SetInstrumentOf(CMidiTrackEvent* event, CMidiInstrument* instrument)
{
    if (auto* channel = dynamic_cast<CMidiEvent*>(event))
        channel->SetInstrument(instrument);
    else if (auto* text = dynamic_cast<CMidiInstrumentNameText*>(event))
        text->SetInstrument(instrument);
}

} // namespace

// A copied event at its absolute (entered) time; a note keeps its values and the
// length of its whole tie chain, any other event a copy of itself.
struct CMidiClipboard::Item {
    int32_t time = 0;
    // Stays 0 for events other than notes, so they extend the clipboard's span by their time
    // alone.
    int32_t length = 0;
    int key = 0;
    int velocity = 0;
    // The -1 of an unset voice is raised to 0 when pasting.
    int voice = -1;
    CMidiInstrument* instrument = nullptr;
    // Null marks the item as a note, and PasteEvent chooses its branch by this.
    std::unique_ptr<CMidiTrackEvent> event;
};

struct CMidiClipboard::Track {
    int sourceIndex = 0;
    std::vector<Item> items;
};

// The instruments are destroyed after the events that use them.
struct CMidiClipboard::Copy {
    // Members are destroyed in reverse order of declaration, so this must stay above the tracks.
    std::vector<std::unique_ptr<CMidiInstrument>> instruments;
    // Slot 0 belongs to the part's first track even when nothing in it was marked; the paste
    // relies on that position.
    std::vector<Track> tracks;
};

// One cut or paste: the document's transaction and the one the note edits go through
// (without history for a part or track linked to the score).
struct CMidiClipboard::Edit {
    Edit(CMidiPart* target, CEditTransaction* transaction, bool linked) : part(target), document(transaction)
    {
        // Without a link, both pointers name the same transaction and note edits are undoable like
        // the rest.
        notes = transaction;
        CMidi* midi = target->GetDocument();
        CScoreDocModel* model = midi ? midi->GetDocument() : nullptr;
        if (linked && model) {
            // The local transaction takes the model's id counter, so objects made through it draw
            // ids from the same sequence as the document's.
            local = std::make_unique<CEditTransaction>(model, nullptr, model->GetIdCounter());
            local->Begin(0);
            notes = local.get();
        }
    }
    void Finish()
    {
        // Must run before the document transaction ends, since the local one was begun inside it.
        // Without a link there is nothing to close.
        if (local)
            local->End();
    }

    CMidiPart* part;
    CEditTransaction* document;
    CEditTransaction* notes;
    std::unique_ptr<CEditTransaction> local;
    // Remembers which document instrument stands in for a copied one in a given track, so further
    // notes and repetitions reuse it instead of searching or inserting again.
    std::map<std::pair<CMidiInstrument*, CMidiTrack*>, CMidiInstrument*> instruments;
};

CMidiClipboard::CMidiClipboard() = default;
CMidiClipboard::~CMidiClipboard() = default;

CMidiClipboard& MidiClipboard()
{
    static CMidiClipboard clipboard;
    return clipboard;
}

bool CMidiClipboard::IsEmpty() const
{
    return !m_copy || m_copy->tracks.empty();
}

// ---- copying

std::unique_ptr<CMidiClipboard::Copy> CMidiClipboard::MakeCopy(CMidiPart* part, CMidiTrack* only) const
{
    if (!part || part->GetTrackCount() == 0)
        return nullptr;
    std::vector<CMidiTrack*> sources;
    // Added unconditionally, which gives each copy its base slot.
    sources.push_back(part->GetTrack(0));
    if (only && only != part->GetTrack(0)) {
        sources.push_back(only);
    } else if (!only) {
        // The tracks from the first to the last that hold marked events.
        int lowest = -1, highest = -1;
        for (int b = 0; b < part->GetSystemCount(); ++b) {
            int first = -1, last = -1;
            const CMidiSystem* bar = part->GetSystem(b);
            if (!bar || !bar->FindFirstAndLastFilledTracks(first, last) || first < 0)
                continue;
            // The range grows over all bars: tracks 2 to 3 in one bar and 5 in another give 2 to
            // 5. Empty track 4 is kept, so the distances between tracks survive the paste.
            lowest = lowest < 0 ? first : std::min(lowest, first);
            highest = std::max(highest, last);
        }
        for (int t = lowest; t >= 1 && t <= highest; ++t)
            sources.push_back(part->GetTrack(t));
    }
    auto copy = std::make_unique<Copy>();
    std::map<CMidiInstrument*, CMidiInstrument*> instruments;
    // Clones each source instrument once and returns the same clone afterwards. The copy owns the
    // clones, so it does not depend on instruments that may later leave the document.
    auto copyOf = [&](CMidiInstrument* source) -> CMidiInstrument* {
        if (!source)
            return nullptr;
        auto [it, added] = instruments.try_emplace(source, nullptr);
        if (added) {
            copy->instruments.push_back(source->Clone());
            it->second = copy->instruments.back().get();
        }
        return it->second;
    };
    bool any = false;
    for (CMidiTrack* source : sources) {
        Track track;
        track.sourceIndex = source ? part->GetTrackIndex(source) : -1;
        for (int m = 0; source && m < source->GetMeasureCount(); ++m) {
            const CMidiMeasure* measure = source->GetMeasure(m);
            for (int i = 0; i < measure->GetEventCount(); ++i) {
                CMidiTrackEvent* event = measure->GetEvent(i);
                // Events made by a note group are skipped although marked, because they are
                // derived from the group rather than entered.
                if (IsLeftOut(event) || event->GetGeneratingGroup() || !event->GetStoredMark())
                    continue;
                Item item;
                // The absolute time is what pasting works from; the clone's own time is relative
                // to its old bar.
                item.time = event->GetEnteredAbsoluteTime();
                item.instrument = copyOf(InstrumentOf(event));
                if (IsNoteOn(event)) {
                    auto* note = static_cast<CMidiNote*>(event);
                    item.length = ChainLength(note);
                    item.key = note->GetKey();
                    item.velocity = note->GetVelocity();
                    item.voice = note->GetVoice();
                } else {
                    item.event = event->Clone();
                    if (!item.event)
                        continue;
                    item.event->SetTimeAndData(event->GetEnteredTime(), event->GetEnteredTime());
                    // Points the clone at the clipboard's instrument instead of the document's,
                    // which might be deleted before the paste.
                    SetInstrumentOf(item.event.get(), item.instrument);
                }
                track.items.push_back(std::move(item));
                any = true;
            }
        }
        copy->tracks.push_back(std::move(track));
    }
    // With nothing marked the result is null, so the callers return before Adopt and the previous
    // clipboard contents stay.
    if (!any)
        return nullptr;
    return copy;
}

bool CMidiClipboard::CopyPart(CMidiPart* part)
{
    std::unique_ptr<Copy> copy = MakeCopy(part, nullptr);
    if (!copy)
        return false;
    // Slot 1 holds the first track after the base track; -1 records that the copy has the base
    // track alone.
    const int first = copy->tracks.size() > 1 ? copy->tracks[1].sourceIndex : -1;
    Adopt(std::move(copy), first);
    return true;
}

bool CMidiClipboard::CopyTrack(CMidiTrack* track)
{
    CMidiPart* part = track ? track->GetPart() : nullptr;
    std::unique_ptr<Copy> copy = MakeCopy(part, track);
    if (!copy)
        return false;
    // The part is not null here, because MakeCopy returns null for a null part.
    Adopt(std::move(copy), part->GetTrackIndex(track));
    return true;
}

void CMidiClipboard::Adopt(std::unique_ptr<Copy> copy, int firstTrackIndex)
{
    m_copy = std::move(copy);
    m_firstTrackIndex = firstTrackIndex;
    // Starts from the largest time so that the first item replaces it, and relies on MakeCopy
    // having delivered at least one item. A note at 960 of length 480 and an event at 1920 give
    // start 960, end 1920 and length 960.
    int64_t start = std::numeric_limits<int32_t>::max(), end = 0;
    for (const Track& track : m_copy->tracks)
        for (const Item& item : track.items) {
            start = std::min<int64_t>(start, item.time);
            end = std::max<int64_t>(end, int64_t{item.time} + item.length);
        }
    m_start = static_cast<int32_t>(start);
    m_length = ClampTime(end - start);
}

// ---- cutting and deleting

bool CMidiClipboard::CutPart(CMidiPart* part)
{
    return Cut(part, nullptr, true);
}

bool CMidiClipboard::CutTrack(CMidiTrack* track)
{
    return track && Cut(track->GetPart(), track, true);
}

bool CMidiClipboard::DeletePart(CMidiPart* part)
{
    return Cut(part, nullptr, false);
}

bool CMidiClipboard::DeleteTrack(CMidiTrack* track)
{
    return track && Cut(track->GetPart(), track, false);
}

bool CMidiClipboard::Cut(CMidiPart* part, CMidiTrack* only, bool copy)
{
    CMidi* midi = part ? part->GetDocument() : nullptr;
    CEditTransaction* transaction = midi ? midi->GetEditTransaction() : nullptr;
    if (!transaction)
        return false;
    // Every refusal comes before the first edit.
    if (copy ? !(only ? CopyTrack(only) : CopyPart(part)) : !MakeCopy(part, only))
        return false;
    m_touched.clear();
    // A single track counts as linked through its staff, a whole part through its score part.
    const bool linked = only ? only->GetStaff() != nullptr : part->GetScorePart() != nullptr;
    transaction->Begin(kLabelMidiCut);
    Edit edit(part, transaction, linked);
    for (int t = 0; t < part->GetTrackCount(); ++t) {
        CMidiTrack* track = part->GetTrack(t);
        if (!track || (only && track != only))
            continue;
        for (int m = 0; m < track->GetMeasureCount(); ++m)
            DeleteMarked(edit, track->GetMeasure(m));
    }
    // The note edits are closed before the enclosing document transaction.
    edit.Finish();
    transaction->End();
    SortTouched();
    return true;
}

void CMidiClipboard::DeleteMarked(Edit& edit, CMidiMeasure* measure)
{
    // Collected first and deleted afterwards, since removing an event while walking by index would
    // skip its successor.
    std::vector<CMidiTrackEvent*> marked;
    for (int i = 0; i < measure->GetEventCount(); ++i) {
        CMidiTrackEvent* event = measure->GetEvent(i);
        if (!IsLeftOut(event) && event->GetStoredMark() && !StaysOnCut(event))
            marked.push_back(event);
    }
    if (marked.empty())
        return;
    for (CMidiTrackEvent* event : marked) {
        // Generated events are removed from the measure directly, outside both transactions. Notes
        // go through the note transaction and everything else through the document's.
        if (event->GetGeneratingGroup())
            measure->RemoveEvent(event, true);
        else if (IsNoteOn(event))
            event->DeleteAsEdit(edit.notes);
        else
            event->DeleteAsEdit(edit.document);
    }
    m_touched.push_back(measure);
}

void CMidiClipboard::SortTouched()
{
    // The order must place equal pointers side by side, because unique removes only neighbouring
    // duplicates.
    std::stable_sort(m_touched.begin(), m_touched.end(), MidiMeasureRegenOrder);
    m_touched.erase(std::unique(m_touched.begin(), m_touched.end()), m_touched.end());
}

// ---- pasting

bool CMidiClipboard::PasteIntoPart(CMidiPart* part, int repetitions, int32_t position, int trackIndex, int mode,
                                   bool oneTrack, bool newTracks)
{
    if (IsEmpty() || !part || repetitions < 1 || part->GetTrackCount() == 0)
        return false;
    CMidi* midi = part->GetDocument();
    CEditTransaction* transaction = midi ? midi->GetEditTransaction() : nullptr;
    if (!transaction)
        return false;
    position = std::max(position, 0);
    // Length 960 pasted 3 times at position 1920 covers 2880 and ends at 4800.
    const int32_t length = ClampTime(int64_t{m_length} * repetitions);
    const int32_t end = ClampTime(int64_t{position} + length);
    m_touched.clear();
    // Opened before tracks are added, so that a later Cancel takes back those tracks and bars too.
    transaction->Begin(kLabelMidiPaste);

    // Tracks; every refusal comes before the first note edit.
    std::vector<CMidiTrack*> targets(m_copy->tracks.size(), nullptr);
    // Base track items go to the target's base track, whatever track index was asked for.
    targets[0] = part->GetTrack(0);
    // New tracks begin after the existing ones: with 4 tracks and slots 1 and 2 to place, the
    // targets are 4 and 5. With oneTrack the index stands still and the slots share one target.
    int t = newTracks ? part->GetTrackCount() : trackIndex;
    for (std::size_t k = 1; k < targets.size(); ++k) {
        if (newTracks)
            while (part->GetTrackCount() <= t)
                if (!CMidiTrack::InsertMidiTrackEdit(transaction, part, part->GetTrackCount(), std::string())) {
                    transaction->Cancel();
                    return false;
                }
        // A negative index gives a null target, and the loops below pass over it.
        targets[k] = t >= 0 ? part->GetTrack(t) : nullptr;
        if (!oneTrack)
            ++t;
    }
    // Room.
    const int64_t reach = mode == kMakeRoom ? int64_t{part->GetEndTime()} + length : int64_t{end};
    // The end is exclusive, so the last bar needed is the one at reach - 1; a span ending on a
    // barline creates no extra bar. The outer max keeps the position itself covered when the
    // length is 0.
    if (!part->GetSystemAtTimeCreating(transaction, std::max(position, ClampTime(reach - 1)), false) ||
        !CMidiSystem::PrepareBarsForSpanAsEdit(transaction, part, position, length)) {
        transaction->Cancel();
        return false;
    }

    Edit edit(part, transaction, part->GetScorePart() != nullptr);
    // Several slots can share a track, which must be listed once so that its measures are handled
    // once.
    std::vector<CMidiTrack*> distinct;
    for (CMidiTrack* target : targets)
        if (target && std::find(distinct.begin(), distinct.end(), target) == distinct.end())
            distinct.push_back(target);
    // The measures a linked part writes back: the span in the target tracks (with room
    // made, every track from the span on).
    std::vector<CMidiTrack*> touchedTracks = distinct;
    // Making room moves every track, not just the targets, so that the tracks stay aligned with
    // each other.
    if (mode == kMakeRoom) {
        touchedTracks.clear();
        for (int i = 0; i < part->GetTrackCount(); ++i)
            if (part->GetTrack(i))
                touchedTracks.push_back(part->GetTrack(i));
    }
    if (mode == kReplace) {
        // Only the tracks the copy writes into; the base track keeps its tempo and keys otherwise.
        std::vector<CMidiTrack*> erased;
        // A target whose slot holds no items is not erased, and a track shared by several slots is
        // erased once.
        for (std::size_t k = 0; k < targets.size(); ++k)
            if (targets[k] && !m_copy->tracks[k].items.empty() &&
                std::find(erased.begin(), erased.end(), targets[k]) == erased.end())
                erased.push_back(targets[k]);
        for (CMidiTrack* target : erased)
            EraseRange(edit, target, position, end);
    } else if (mode == kMakeRoom) {
        for (CMidiTrack* target : touchedTracks)
            ShiftFrom(edit, target, position, length);
    }

    for (int r = 0; r < repetitions; ++r) {
        // Each repetition starts one clipboard length later. With start 960, length 960 and
        // position 3840, the second round has base 4800, and an item from 1440 lands at 5280.
        const int64_t base = int64_t{position} + int64_t{m_length} * r;
        for (std::size_t k = 0; k < targets.size(); ++k) {
            CMidiTrack* target = targets[k];
            if (!target || !target->IsEditable())
                continue;
            for (const Item& item : m_copy->tracks[k].items) {
                const int64_t time = int64_t{item.time} - m_start + base;
                if (time < 0)
                    continue;
                // Times beyond 32 bits cannot be stored, so the remaining items of this slot are
                // given up.
                if (time > std::numeric_limits<int32_t>::max())
                    break;
                CMidiMeasure* measure = target->GetMeasureAtTime(static_cast<int32_t>(time), false);
                // The bar found may end before the wanted time, so its end is tested as well.
                if (!measure || !measure->GetSystem() || time >= measure->GetSystem()->GetEndTime())
                    break; // the track has no further measure
                PasteEvent(edit, item, target, static_cast<int32_t>(time));
            }
        }
    }
    edit.Finish();

    const int firstBar = part->FindSystemAtTime(position, false) ? part->FindSystemAtTime(position, false)->GetBarNumber() : 0;
    // Making room changes everything up to the last bar. Otherwise end - 1 keeps a span that stops
    // on a barline from touching the following bar.
    const CMidiSystem* last = mode == kMakeRoom ? part->GetLastSystem() : part->FindSystemAtTime(std::max(position, end - 1), false);
    const int lastBar = last ? last->GetBarNumber() : firstBar;
    // Measures are collected after the edits, so bars that were added are included.
    for (CMidiTrack* target : touchedTracks)
        for (int b = std::max(firstBar, 0); b <= lastBar && b < part->GetSystemCount(); ++b)
            if (CMidiMeasure* measure = part->GetSystem(b)->GetMeasureOfTrack(target))
                m_touched.push_back(measure);
    SortTouched();
    transaction->End();
    return true;
}

CMidiInstrument* CMidiClipboard::TargetInstrument(Edit& edit, CMidiInstrument* copy, CMidiTrack* track, int voice)
{
    if (!copy)
        return nullptr;
    // The track belongs to the key because the staff lookup below can give the same copied
    // instrument a different result in each track.
    auto [it, added] = edit.instruments.try_emplace({copy, track}, nullptr);
    if (!added)
        return it->second;
    CMidi* midi = edit.part->GetDocument();
    CMidiInstrumentList* list = midi->GetInstrumentList();
    CMidiInstrument* found = nullptr;
    // On a staff the voice decides first. The clamp turns the unset voice -1 into 0 and limits the
    // rest to the four voices 0 to 3.
    if (list && midi->GetScore() && track->GetStaff())
        found = list->GetInstrumentForVoice(edit.document, track, std::clamp(voice, 0, 3), copy->GetProgram(),
                                            copy->IsDrum());
    // Next choice is an existing instrument with the same channel and port; its program is not
    // compared.
    if (!found && list) {
        for (int i = 0; i < list->GetCount() && !found; ++i) {
            CMidiInstrument* candidate = list->GetAt(i);
            if (candidate && candidate->GetChannel() == copy->GetChannel() && candidate->GetPort() == copy->GetPort())
                found = candidate;
        }
    }
    if (!found)
        found = InsertMidiInstrumentEdit(edit.document, midi, copy->GetProgram(), copy->GetPort(),
                                         copy->GetChannel(), copy->IsDrum(), copy->UsesNativeSounds());
    // Stored even when null, so a failed insertion is not tried again for this pair during the
    // same paste.
    it->second = found;
    return found;
}

void CMidiClipboard::PasteEvent(Edit& edit, const Item& item, CMidiTrack* track, int32_t time)
{
    CMidiMeasure* measure = track->GetMeasureAtTime(time, false);
    CMidiSystem* bar = measure ? measure->GetSystem() : nullptr;
    if (!bar)
        return;
    // The insert functions expect time within the bar: absolute 5280 in a bar starting at 3840
    // becomes 1440.
    const int32_t inBar = time - bar->GetStartTime();
    CMeasure* scoreMeasure = measure->GetScoreMeasure();
    // Notes or events of its own would contradict a bar that repeats the last one, so the flag is
    // cleared, undoably, in the document transaction.
    if (scoreMeasure && scoreMeasure->IsRepeatLast())
        scoreMeasure->SetRepeatLastUndoable(edit.document, false);
    if (!item.event) {
        CMidiInstrument* instrument = TargetInstrument(edit, item.instrument, track, item.voice);
        // A length of 0 is raised to 1. The voice is set only if the insertion returned a note.
        if (CMidiNote* note = InsertMidiNoteEdit(edit.notes, measure, instrument, inBar, std::max(item.length, 1),
                                                 item.key, item.velocity))
            note->SetVoice(std::max(item.voice, 0));
        return;
    }
    CMidiTrackEvent* event = item.event.get();
    // Copying does take a marked time signature or a following program change, so these are
    // filtered out here.
    if (event->GetStatus() == kMidiNoteOff || StaysOnCut(event))
        return;
    if (dynamic_cast<CMidiProgramChange*>(event) && scoreMeasure)
        return;
    CMidiInstrument* target = TargetInstrument(edit, item.instrument, track, 0);
    // The clipboard's own event borrows the document instrument while it inserts its copy. It gets
    // the clipboard's instrument back below; otherwise it would keep pointing into this document
    // at the next paste.
    if (target)
        SetInstrumentOf(event, target);
    event->InsertCopyAsEdit(edit.document, measure, inBar);
    if (target)
        SetInstrumentOf(event, item.instrument);
}

namespace {

// The chains and other events of a track's measures from the bar holding `from` to the
// bar starting after `to`; events made by note groups are deleted directly.
struct CGathered {
    // Heads of tie chains, each listed once.
    std::vector<CMidiNote*> chains;
    std::vector<CMidiTrackEvent*> others;
};

// The end is 64 bits wide so that its maximum can mean every following bar. The results are
// coarse, whole bars, and the callers compare exact times themselves.
CGathered GatherEvents(CMidiTrack* track, int32_t from, int64_t to)
{
    CGathered gathered;
    CMidiPart* part = track->GetPart();
    CMidiSystem* bar = part ? part->FindSystemAtTime(from, false) : nullptr;
    std::unordered_set<CMidiNote*> seen;
    std::vector<std::pair<CMidiMeasure*, CMidiTrackEvent*>> generated;
    for (; bar && bar->GetStartTime() <= to; bar = bar->GetNext()) {
        CMidiMeasure* measure = bar->GetMeasureOfTrack(track);
        for (int i = 0; measure && i < measure->GetEventCount(); ++i) {
            CMidiTrackEvent* event = measure->GetEvent(i);
            // Continuation notes are let through, unlike in copying: a chain begun before the
            // first bar is found through them.
            if (event->GetStatus() == kMidiNoteOff || StaysOnCut(event))
                continue;
            if (event->GetGeneratingGroup()) {
                generated.emplace_back(measure, event);
            } else if (IsNoteOn(event)) {
                // A chain crossing several bars is met once per note, and the set keeps its head
                // from being listed again.
                CMidiNote* head = static_cast<CMidiNote*>(event)->GetFirstTiedNote();
                if (seen.insert(head).second)
                    gathered.chains.push_back(head);
            } else {
                gathered.others.push_back(event);
            }
        }
    }
    // Removed after the walk so that the measure indices stay valid during it.
    for (auto& [measure, event] : generated)
        measure->RemoveEvent(event, true);
    return gathered;
}

} // namespace

// Erases [from, to] of a track: whole chains inside go, chains over an edge are cut at it.
void CMidiClipboard::EraseRange(Edit& edit, CMidiTrack* track, int32_t from, int32_t to)
{
    CGathered gathered = GatherEvents(track, from, to);
    for (CMidiNote* head : gathered.chains) {
        const int32_t start = ChainStart(head);
        const int32_t stop = start + ChainLength(head);
        // Notes treat the range as half open: a chain that ends exactly at from or starts exactly
        // at to is left alone.
        if (stop <= from || start >= to)
            continue;
        // A chain from 0 to 1920 with the range 480 to 960 becomes a head of length 480 and a new
        // note at 960 of length 960.
        if (start < from && stop > to) {
            CMidiMeasure* rest = track->GetMeasureAtTime(to, false);
            if (rest && rest->GetSystem())
                InsertMidiNoteEdit(edit.notes, rest, head->GetInstrument(), to - rest->GetSystem()->GetStartTime(),
                                   stop - to, head->GetKey(), head->GetVelocity());
            head->SetTiedDurationAsEdit(edit.notes, from - start);
        } else if (start < from) {
            head->SetTiedDurationAsEdit(edit.notes, from - start);
        } else if (stop > to) {
            // The front is erased by moving the start to the edge, so the old end stays where it
            // was.
            head->SetTimeAndDurationAsEdit(edit.notes, to, stop - to);
        } else {
            head->DeleteAsEdit(edit.notes);
        }
    }
    for (CMidiTrackEvent* event : gathered.others) {
        const int32_t time = event->GetEnteredAbsoluteTime();
        // Events without length are erased at both edges, including one exactly at to.
        if (time >= from && time <= to)
            event->DeleteAsEdit(edit.document);
    }
}

// Moves everything of a track from a time on later by a length; a chain over the time is
// split there and its rest moved.
void CMidiClipboard::ShiftFrom(Edit& edit, CMidiTrack* track, int32_t from, int32_t by)
{
    if (by <= 0)
        return;
    CGathered gathered = GatherEvents(track, from, std::numeric_limits<int64_t>::max());
    std::vector<CMidiNote*>& chains = gathered.chains;
    std::vector<CMidiTrackEvent*>& others = gathered.others;
    // A chain that ends at or before the split time has nothing to move.
    chains.erase(std::remove_if(chains.begin(), chains.end(),
                                [from](CMidiNote* head) { return ChainStart(head) + ChainLength(head) <= from; }),
                 chains.end());
    others.erase(std::remove_if(others.begin(), others.end(),
                                [from](CMidiTrackEvent* event) { return event->GetEnteredAbsoluteTime() < from; }),
                 others.end());
    // Latest first, so that nothing moves onto what is still to move.
    std::stable_sort(chains.begin(), chains.end(),
                     [](CMidiNote* x, CMidiNote* y) { return ChainStart(x) > ChainStart(y); });
    // A stable sort keeps events at the same time in their existing order relative to each other.
    std::stable_sort(others.begin(), others.end(), [](CMidiTrackEvent* x, CMidiTrackEvent* y) {
        return x->GetEnteredAbsoluteTime() > y->GetEnteredAbsoluteTime();
    });
    for (CMidiTrackEvent* event : others)
        event->MoveAsEdit(edit.document, event->GetEnteredAbsoluteTime() + by);
    for (CMidiNote* head : chains) {
        const int32_t start = ChainStart(head);
        const int32_t length = ChainLength(head);
        if (start >= from) {
            // Chains starting at or after the split time move whole, with their length unchanged.
            head->SetTimeAndDurationAsEdit(edit.notes, start + by, length);
        } else {
            // With from 960 and by 1920, a chain at 480 of length 960 is cut to 480, and its
            // remaining 480 begins at 2880. The start and length were read beforehand, because
            // shortening the head changes what ChainLength returns.
            const int32_t restAt = from + by;
            CMidiMeasure* rest = track->GetMeasureAtTime(restAt, false);
            head->SetTiedDurationAsEdit(edit.notes, from - start);
            if (rest && rest->GetSystem())
                InsertMidiNoteEdit(edit.notes, rest, head->GetInstrument(), restAt - rest->GetSystem()->GetStartTime(),
                                   start + length - from, head->GetKey(), head->GetVelocity());
        }
    }
}

/*
 * Loads a Standard MIDI File, from a path or from memory, into a CMidi. Read strips an optional
 * RIFF wrapper, ReadHeader checks the whole chunk layout before any track is made, and ReadTracks
 * then merges the track chunks by time, one event at a time, through one cursor per chunk. The
 * cursors share a single stream, so reading an event starts with a seek to that cursor's position.
 * Instruments, open notes and pending controllers are kept per MIDI channel and shared between
 * tracks, which is why events must be handled in time order across the file. A failure ends the
 * whole read, while a dropped event ends just its own track and leaves a warning.
 */
#include "midi/MidiFileReader.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "midi/Midi.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMetaEvents.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "platform/StringTable.h"

namespace {

constexpr uint32_t kMessageNoFile = 24668;
constexpr uint32_t kMessageNotMidi = 24674;
constexpr uint32_t kMessageTrackHeader = 310;
constexpr uint32_t kMessageStatus = 311;
constexpr uint32_t kMessageEndOfFile = 312;
constexpr uint32_t kMessageOpenError = 313;
constexpr uint32_t kMessageCaption = 314;
constexpr uint32_t kMessagePosition = 315;
constexpr uint32_t kMessageDropped = 316;

bool IsId(const std::string& text, const char* id)
{
    return text.size() == 4 && text.compare(0, 4, id) == 0;
}

} // namespace

CMidiFileReader::CMidiFileReader(std::string path) : m_stream(std::move(path)) {}

CMidiFileReader::CMidiFileReader(int32_t count, const uint8_t* bytes) : m_stream(count, bytes), m_inMemory(true) {}

CMidiFileReader::~CMidiFileReader() = default;

// Returns false in every case, so bool methods can return its result directly; methods that return
// a Step discard it with the comma operator.
bool CMidiFileReader::Fail(uint32_t message)
{
    m_stream.SetErrorText(LoadResString(message));
    return false;
}

bool CMidiFileReader::Read(CMidi& midi)
{
    m_stream.SetErrorText({});
    m_warning.clear();
    // For bytes in memory the first test short-circuits, so LoadFile is not called. Eight bytes
    // are one chunk header: a four-letter id and a 32-bit length.
    if ((!m_inMemory && !m_stream.LoadFile()) || m_stream.GetSize() < 8)
        return Fail(kMessageNoFile);
    m_stream.Rewind();
    if (IsId(m_stream.ReadString(4), "RIFF")) {
        m_stream.ReadDwordLE();
        if (!IsId(m_stream.ReadString(4), "RMID"))
            return false;
        std::string id;
        uint32_t skip = 0;
        // Each pass skips the body of the chunk read before it, then reads the next id and size;
        // skip is 0 at first because no chunk has been read yet. When the loop ends on "data", the
        // stream stands at the first byte of that chunk's body, where ReadHeader expects "MThd".
        while (m_stream.GetRemaining() >= 8 && !IsId(id, "data")) {
            // Compared as unsigned before the cast below, so an oversized length cannot turn into
            // a negative seek.
            if (skip > static_cast<uint32_t>(m_stream.GetRemaining()))
                break;
            m_stream.Seek(m_stream.GetOffset() + static_cast<int32_t>(skip));
            if (m_stream.GetRemaining() < 8)
                break;
            id = m_stream.ReadString(4);
            skip = m_stream.ReadDwordLE();
        }
        if (!IsId(id, "data"))
            return false;
    } else {
        m_stream.Rewind();
    }
    // The returns above leave the caller's midi untouched. From here on ReadHeader empties it
    // first, and a failure empties it again, so no half-read content stays behind.
    m_midi = &midi;
    if (ReadHeader())
        return true;
    midi.Clear();
    return false;
}

bool CMidiFileReader::ReadHeader()
{
    // The cursors, channels and metre set hold pointers into the midi of the last read, so they
    // are reset together with it before anything new is created.
    m_midi->Clear();
    m_cursors.clear();
    m_cursorOfTrack.clear();
    m_readMetres.clear();
    m_eventCount = 0;
    for (Channel& channel : m_channels)
        channel = Channel();
    uint32_t length = 0;
    // The three 16-bit fields read below need six bytes.
    if (!m_stream.ReadChunkHeader("MThd", length) || length < 6)
        return Fail(kMessageNotMidi);
    const int32_t dataStart = m_stream.GetOffset();
    uint32_t format = 0, count = 0, division = 0;
    if (!m_stream.ReadBE16(format) || !m_stream.ReadBE16(count) || !m_stream.ReadBE16(division))
        return Fail(kMessageEndOfFile);
    // A division of 0 would give bars of no length.
    if (division == 0)
        return Fail(kMessageNotMidi);
    m_midi->SetTicksPerQuarter(static_cast<int>(division));
    // A header that announces no tracks is a successful read of an empty midi, without any part.
    if (count < 1)
        return true;
    if (length > static_cast<uint32_t>(m_stream.GetSize() - dataStart))
        return Fail(kMessageEndOfFile);
    // Seeking by the stated length skips header bytes beyond the six known ones: with a length of
    // 8, two bytes are passed over.
    m_stream.Seek(dataStart + static_cast<int32_t>(length));
    // The announced track chunks must all be there before tracks are made for them.
    const int32_t tracksStart = m_stream.GetOffset();
    // Every chunk takes at least eight bytes, so this pass also bounds the number of tracks by the
    // size of the file, whatever count says.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t chunk = 0;
        if (!m_stream.ReadChunkHeader("MTrk", chunk))
            return Fail(kMessageTrackHeader);
        if (chunk > static_cast<uint32_t>(m_stream.GetRemaining()))
            return Fail(kMessageEndOfFile);
        m_stream.Seek(m_stream.GetOffset() + static_cast<int32_t>(chunk));
    }
    m_stream.Seek(tracksStart);
    if (!CreateTracks(static_cast<int>(format), static_cast<int>(count)))
        return false;
    return ReadTracks();
}

// Needs count to be at least 1, because the first chunk takes the base track of part 0. In formats
// 0 and 1 further chunks become extra tracks of that same part; from format 2 on, each gets a part
// of its own and uses its base track.
bool CMidiFileReader::CreateTracks(int format, int count)
{
    CMidiPart* first = m_midi->AddPart(0);
    if (!first)
        return false;
    m_cursors.resize(static_cast<std::size_t>(count));
    m_cursors[0].track = first->GetBaseTrack();
    for (int i = 1; i < count; ++i) {
        CMidiTrack* track = nullptr;
        if (format >= 2) {
            CMidiPart* part = m_midi->AddPart(m_midi->GetPartCount());
            track = part ? part->GetBaseTrack() : nullptr;
        } else {
            auto made = std::make_unique<CMidiTrack>(m_midi->NewObjectId(), first);
            made->SetBaseTrack(false);
            track = first->AppendTrack(std::move(made));
        }
        if (!track)
            return false;
        m_cursors[static_cast<std::size_t>(i)].track = track;
    }
    // Lets CloseNote get from a note's track back to its cursor. Indices stay valid because
    // m_cursors is not resized after this.
    for (std::size_t i = 0; i < m_cursors.size(); ++i)
        m_cursorOfTrack[m_cursors[i].track] = i;
    if (format == 0)
        m_midi->SetSplitByChannel(false);
    return true;
}

// Walks the chunks a second time and leaves each cursor past its first delta: position is at the
// status byte of the next event and time is that event's absolute time. ReadEvent keeps to the
// same arrangement.
bool CMidiFileReader::ReadTrackHeaders()
{
    for (Cursor& cursor : m_cursors) {
        uint32_t length = 0;
        if (!m_stream.ReadChunkHeader("MTrk", length))
            return Fail(kMessageTrackHeader);
        const int32_t start = m_stream.GetOffset();
        if (length > static_cast<uint32_t>(m_stream.GetRemaining()))
            return Fail(kMessageEndOfFile);
        cursor.end = start + static_cast<int32_t>(length);
        cursor.time = 0;
        if (length >= 1) {
            uint32_t delta = 0;
            if (!m_stream.ReadVarLen(delta))
                return Fail(kMessageEndOfFile);
            // -1 marks a time that does not fit in 32 bits. ReadTracks gives up such a track with
            // a warning.
            cursor.time = delta > INT32_MAX ? -1 : static_cast<int64_t>(delta);
        }
        cursor.position = m_stream.GetOffset();
        m_stream.Seek(cursor.end);
    }
    return true;
}

bool CMidiFileReader::ReadTracks()
{
    if (!ReadTrackHeaders())
        return false;
    // Kept with the earliest cursor at the back (equal times: the lower chunk number);
    // the cursor just read goes back behind those of its time, so it reads on.
    std::vector<std::size_t> order;
    // A chunk that is empty or holds nothing after its first delta has no event to read and is not
    // queued.
    for (std::size_t i = 0; i < m_cursors.size(); ++i)
        if (m_cursors[i].position < m_cursors[i].end)
            order.push_back(i);
    // For chunks 0, 1 and 2 starting at times 0, 480 and 0, the sort gives 0, 2, 1 and the
    // reversal 1, 2, 0, so chunk 0 is taken from the back first, then 2, then 1. The sort must be
    // stable for equal times to keep chunk order.
    std::stable_sort(order.begin(), order.end(),
                     [this](std::size_t a, std::size_t b) { return m_cursors[a].time < m_cursors[b].time; });
    std::reverse(order.begin(), order.end());
    while (!order.empty()) {
        const std::size_t index = order.back();
        order.pop_back();
        Cursor& cursor = m_cursors[index];
        // Applies to a first delta that was too large; a later one is caught below before the
        // cursor is queued again.
        if (cursor.time < 0) {
            m_warning = LoadResString(kMessageDropped);
            continue;
        }
        const Step step = ReadEvent(cursor);
        if (step == Step::kFailed)
            return false;
        // The track stops here but what it has placed stays, the other cursors go on, and Read can
        // still succeed.
        if (step == Step::kDropped) {
            cursor.dropped = true;
            m_warning = LoadResString(kMessageDropped);
            continue;
        }
        if (cursor.position < cursor.end && !cursor.ended) {
            if (cursor.time < 0) {
                m_warning = LoadResString(kMessageDropped);
                continue;
            }
            // The queue falls in time towards the back, so this finds the first entry earlier than
            // the cursor. With times 960, 480, 480, 240 and a cursor at 480, it goes in just
            // before the 240 and is read right after it, ahead of the other two at 480.
            const auto place = std::partition_point(order.begin(), order.end(), [&](std::size_t c) {
                return m_cursors[c].time >= cursor.time;
            });
            order.insert(place, index);
        }
    }
    CloseRemainingNotes();
    return true;
}

// Reads the event at the cursor, then the delta after it, so that ReadTracks knows the next time
// before it queues the cursor again.
CMidiFileReader::Step CMidiFileReader::ReadEvent(Cursor& cursor)
{
    if (cursor.position >= cursor.end)
        return Step::kFailed;
    m_stream.Seek(cursor.position);
    uint8_t byte = 0;
    if (!m_stream.ReadByte(byte))
        return Fail(kMessageEndOfFile), Step::kFailed;
    int status = byte;
    // Running status: a byte without its top bit is already data for the last channel status of
    // this track, so the stream steps back one byte to let the event read it. After 90 3C 40 and a
    // delta, the bytes 3E 40 are another 90 event. Sysex and meta events leave the remembered
    // status as it was.
    if (byte & 0x80) {
        if (byte < 0xF0)
            cursor.running = byte;
    } else {
        if (cursor.running == 0)
            return Fail(kMessageStatus), Step::kFailed;
        status = cursor.running;
        m_stream.Seek(m_stream.GetOffset() - 1);
    }
    const auto time = static_cast<int32_t>(cursor.time);
    Step step;
    if (status < 0xF0) {
        step = ReadChannelEvent(cursor, status, time);
        if (step == Step::kRead)
            cursor.channel = status & 0x0F;
    } else if (status == kMidiSysEx || status == kMidiSysCommon) {
        step = ReadSysExEvent(cursor, status, time);
    } else if (status == kMidiMeta) {
        uint8_t type = 0;
        if (!m_stream.ReadByte(type))
            return Fail(kMessageEndOfFile), Step::kFailed;
        step = ReadMetaEvent(cursor, type, time);
    } else {
        return Fail(kMessageStatus), Step::kFailed;
    }
    // A dropped event returns before lastTime moves, so CloseRemainingNotes ends the track's open
    // notes at the last event that was read in full.
    if (step != Step::kRead)
        return step;
    cursor.lastTime = cursor.time;
    if (m_stream.GetOffset() < cursor.end) {
        uint32_t delta = 0;
        if (!m_stream.ReadVarLen(delta))
            return Fail(kMessageEndOfFile), Step::kFailed;
        // Summed in 64 bits, since two values that each fit in 32 bits can overflow together.
        const int64_t next = cursor.time + delta;
        cursor.time = next > INT32_MAX ? -1 : next;
    }
    cursor.position = m_stream.GetOffset();
    return Step::kRead;
}

// Creates the channel's instrument on first use and then returns the same one until a program
// change clears the record. Returns null for a channel outside 0 to 15 or when no instrument could
// be made.
CMidiInstrument* CMidiFileReader::GetChannelInstrument(int channel)
{
    if (channel < 0 || channel >= 16)
        return nullptr;
    Channel& record = m_channels[static_cast<std::size_t>(channel)];
    if (!record.instrument) {
        CMidiInstrument* instrument = m_midi->NewInstrument();
        if (instrument) {
            instrument->SetPort(0);
            instrument->SetChannel(static_cast<uint8_t>(channel));
            instrument->SetTransposition(0);
            instrument->SetUseNativeSounds(true);
            // Counted from 0, channel 9 is the General MIDI percussion channel 10.
            instrument->SetDrumFlag(channel == 9);
        }
        record.instrument = instrument;
    }
    return record.instrument;
}

// Returns the bar that contains time, appending bars when the part is too short, or null when that
// would pass the size limits. The search starts at the bar this cursor used last, so a long part
// is not walked from its beginning for each event.
CMidiSystem* CMidiFileReader::GetBarAt(Cursor& cursor, int32_t time)
{
    CMidiPart* part = cursor.track ? cursor.track->GetPart() : nullptr;
    if (!part)
        return nullptr;
    CMidiSystem* bar = cursor.bar ? cursor.bar : part->GetFirstSystem();
    // A bar runs from its start up to but not including its end, so a time exactly on a bar line
    // belongs to the bar that begins there.
    while (bar && static_cast<int64_t>(bar->GetStartTime()) + bar->GetPlayedLength() <= time)
        bar = bar->GetNext();
    if (!bar) {
        // The bars still needed, each of the last bar's length, are counted before any is made.
        const CMidiSystem* last = part->GetLastSystem();
        const int64_t length = last ? std::max(last->GetPlayedLength(), 1) : std::max(4 * m_midi->GetTicksPerQuarter(), 1);
        const int64_t end = last ? static_cast<int64_t>(last->GetStartTime()) + last->GetPlayedLength() : 0;
        // With the last bar ending at 7680, a length of 1920 and a time of 9600, this is 1920 /
        // 1920 + 1 = 2: one bar from 7680 and one from 9600.
        const int64_t needed = (time - end) / length + 1;
        const int64_t bars = part->GetSystemCount() + needed;
        // Tested before anything is appended, so one huge delta cannot fill memory with bars. The
        // second limit multiplies by the tracks because a bar has a measure for each of them.
        if (bars > kMaxBarsPerPart || bars * std::max(part->GetTrackCount(), 1) > kMaxMeasuresPerPart)
            return nullptr;
    }
    while (!bar) {
        CMidiSystem* last = part->GetLastSystem();
        CMidiSystem* added = part->AppendSystem(true);
        if (!added)
            return nullptr;
        if (last) {
            added->SetMetre(last->GetNumerator(), last->GetDenominator(), last->GetClocks(),
                            last->GetThirtySeconds());
            // The grid gave the new bar a time signature while it still had the default metre.
            if (CMidiTimeSignature* made = added->GetTimeSignatureEvent(); made && added->HasSameMetre(*last))
                made->GetMeasure()->RemoveEvent(made, true);
        }
        if (static_cast<int64_t>(added->GetStartTime()) + added->GetPlayedLength() > time)
            bar = added;
    }
    cursor.bar = bar;
    return bar;
}

// Takes ownership of the event. On success placed points to it inside its measure; on failure
// placed is null and the event is not kept, so callers must go on with placed.
bool CMidiFileReader::PlaceEvent(Cursor& cursor, std::unique_ptr<CMidiTrackEvent> event, int32_t time,
                                 CMidiTrackEvent*& placed)
{
    placed = nullptr;
    if (++m_eventCount > kMaxEvents)
        return false;
    CMidiSystem* bar = GetBarAt(cursor, time);
    if (!bar)
        return false;
    int32_t offset = time - bar->GetStartTime();
    // Tempo and time signature apply to the whole bar, so they go into its base measure whichever
    // track they were read from.
    const bool barWide = event->GetStatus() == kMidiMeta
                         && (event->GetSubType() == kMetaTimeSignature || event->GetSubType() == kMetaTempo);
    if (event->GetStatus() == kMidiMeta && event->GetSubType() == kMetaTimeSignature) {
        const int32_t length = bar->GetPlayedLength();
        // A time signature past the middle of a bar moves to the start of the next one. In a bar
        // of 1920 ticks, an offset of 961 moves on, while 960 stays in this bar with its offset.
        if (offset > length / 2) {
            bar = GetBarAt(cursor, bar->GetStartTime() + length);
            if (!bar)
                return false;
            offset = 0;
        }
    }
    CMidiMeasure* measure = barWide ? bar->GetBaseMeasure() : bar->GetMeasureOfTrack(cursor.track);
    if (!measure)
        return false;
    if (event->GetStatus() == kMidiMeta && event->GetSubType() == kMetaTimeSignature) {
        // The file's time signature replaces one the grid made for the bar.
        CMidiTimeSignature* made = bar->GetTimeSignatureEvent();
        // m_readMetres records the time signatures that came from the file, so a second one in the
        // same bar does not remove the first.
        if (made && !m_readMetres.count(made))
            made->GetMeasure()->RemoveEvent(made, true);
        m_readMetres.insert(event.get());
    }
    event->SetTimeAndData(offset, offset);
    placed = measure->AddEvent(std::move(event));
    return placed != nullptr;
}

// Gives an open note its length and release velocity. Returns false when the bars or events needed
// would pass the limits, and true with nothing done when the note's track has no cursor.
bool CMidiFileReader::CloseNote(CMidiNote* note, int32_t time, int releaseVelocity)
{
    CMidiTrack* track = note->GetTrack();
    const auto found = m_cursorOfTrack.find(track);
    if (!track || found == m_cursorOfTrack.end())
        return true;
    // Uses the cursor of the note's own track, which may differ from the one being read, and makes
    // sure the bars up to the end exist before PlaceNote spreads the note over them.
    const CMidiSystem* last = GetBarAt(m_cursors[found->second], time);
    const CMidiSystem* first = note->GetMeasure() ? note->GetMeasure()->GetSystem() : nullptr;
    if (!last || !first)
        return false;
    // One tied continuation per further bar.
    m_eventCount += std::max(last->GetBarNumber() - first->GetBarNumber(), 0);
    if (m_eventCount > kMaxEvents)
        return false;
    note->SetReleaseVelocities(releaseVelocity, releaseVelocity);
    const int32_t start = note->GetAbsoluteTime();
    track->PlaceNote(note, start, std::max(time - start, 0));
    return true;
}

// Builds the event and reads its data first, then decides whether it is placed. Note-offs and
// matched fine controllers only change an event placed earlier and are themselves discarded on
// return.
CMidiFileReader::Step CMidiFileReader::ReadChannelEvent(Cursor& cursor, int status, int32_t time)
{
    const int kind = status & 0xF0;
    // Program change and channel pressure carry one data byte, the other channel messages two.
    const int needed = kind == kMidiProgramChange || kind == kMidiChannelPressure ? 1 : 2;
    if (m_stream.GetRemaining() < needed)
        return Fail(kMessageEndOfFile), Step::kFailed;
    std::unique_ptr<CMidiTrackEvent> created;
    if (kind == kMidiNoteOff || kind == kMidiNote)
        created = std::make_unique<CMidiNote>(m_midi->NewObjectId(), kind);
    else
        created = CreateMidiEvent(m_midi->NewObjectId(), kind, 0, m_midi);
    auto* event = dynamic_cast<CMidiEvent*>(created.get());
    if (!event)
        return Fail(kMessageStatus), Step::kFailed;
    const int channel = status & 0x0F;
    CMidiInstrument* instrument = GetChannelInstrument(channel);
    if (instrument && !instrument->HasOwnProgram())
        instrument->SetProgram(0);
    event->SetInstrument(instrument);
    if (!event->ReadData(m_stream))
        return Fail(kMessageEndOfFile), Step::kFailed;

    if (auto* program = dynamic_cast<CMidiProgramChange*>(event)) {
        // A different program starts a new instrument for the channel, so events read earlier keep
        // the old one with its sound. The record has to be cleared first, or GetChannelInstrument
        // would hand back the same instrument.
        if (instrument && program->GetStoredProgram() != instrument->GetStoredProgram()) {
            m_channels[static_cast<std::size_t>(channel)].instrument = nullptr;
            instrument = GetChannelInstrument(channel);
            program->SetInstrument(instrument);
        }
        if (instrument)
            instrument->SetProgram(static_cast<uint8_t>(program->GetStoredProgram()));
        program->SetFollowsInstrument(true);
    }

    Channel& record = m_channels[static_cast<std::size_t>(channel)];
    if (event->GetStatus() == kMidiNoteOff) {
        const auto* off = static_cast<CMidiNote*>(event);
        // Open notes are found by channel and key, not by track, so a note-off can end a note from
        // another chunk. When a key is struck again before its release, the latest note closes
        // first; a note-off with no open note is ignored.
        auto& stack = record.open[static_cast<std::size_t>(off->GetKey())];
        if (!stack.empty()) {
            CMidiNote* note = stack.back();
            stack.pop_back();
            if (!CloseNote(note, time, off->GetVelocity()))
                return Step::kDropped;
        }
        return Step::kRead;
    }
    if (auto* control = dynamic_cast<CMidiControlEvent*>(event)) {
        const int number = control->GetController();
        // Controllers 32 to 63 carry the fine half of controllers 0 to 31. Controller 39 at the
        // same tick as controller 7 is therefore stored in that event as its fine value. Clearing
        // the pending entry means a second fine value, or one at another time, is placed as an
        // event of its own.
        if (number >= 32 && number < 64) {
            CMidiControlEvent*& coarse = record.pending[static_cast<std::size_t>(number - 32)];
            if (coarse && coarse->GetMeasure() && coarse->GetAbsoluteTime() == time) {
                coarse->SetFineValue(control->GetValue() & 0x7F);
                coarse = nullptr;
                return Step::kRead;
            }
        }
    }
    CMidiTrackEvent* placed = nullptr;
    if (!PlaceEvent(cursor, std::move(created), time, placed))
        return Step::kDropped;
    if (auto* control = dynamic_cast<CMidiControlEvent*>(placed))
        if (control->GetController() >= 0 && control->GetController() < 32)
            record.pending[static_cast<std::size_t>(control->GetController())] = control;
    if (auto* note = dynamic_cast<CMidiNote*>(placed)) {
        const int noteChannel = note->GetInstrument() ? note->GetInstrument()->GetChannel() & 0x0F : channel;
        // The note stays open until a note-off, its track's end or CloseRemainingNotes gives it a
        // length.
        m_channels[static_cast<std::size_t>(noteChannel)].open[static_cast<std::size_t>(note->GetKey())].push_back(
            note);
    }
    return Step::kRead;
}

CMidiFileReader::Step CMidiFileReader::ReadSysExEvent(Cursor& cursor, int status, int32_t time)
{
    uint32_t length = 0;
    if (!m_stream.ReadVarLen(length) || length > static_cast<uint32_t>(m_stream.GetRemaining()))
        return Fail(kMessageEndOfFile), Step::kFailed;
    const int32_t end = m_stream.GetOffset() + static_cast<int32_t>(length);
    std::unique_ptr<CMidiTrackEvent> created = CreateMidiEvent(m_midi->NewObjectId(), status, 0, m_midi);
    CMidiTrackEvent* placed = nullptr;
    // Placed before its data is read, so the event and bar limits are checked first; a failed read
    // then has to take the event out again.
    if (!PlaceEvent(cursor, std::move(created), time, placed))
        return Step::kDropped;
    auto* event = static_cast<CMidiSysExEvent*>(placed);
    if (!event->ReadData(static_cast<int32_t>(length), m_stream)) {
        event->GetMeasure()->RemoveEvent(event, true);
        return Step::kFailed;
    }
    // The next event starts at the stated length, however many bytes ReadData consumed.
    m_stream.Seek(end);
    return Step::kRead;
}

CMidiFileReader::Step CMidiFileReader::ReadMetaEvent(Cursor& cursor, int type, int32_t time)
{
    uint32_t length = 0;
    if (!m_stream.ReadVarLen(length) || length > static_cast<uint32_t>(m_stream.GetRemaining()))
        return Fail(kMessageEndOfFile), Step::kFailed;
    const int32_t end = m_stream.GetOffset() + static_cast<int32_t>(length);
    if (type == kMetaEndOfTrack) {
        // The stacks are shared by all tracks, so notes of other tracks are moved to the front and
        // kept while this track's notes end here. No note-off supplied a release velocity, so the
        // note's own velocity is used.
        for (Channel& channel : m_channels) {
            for (auto& stack : channel.open) {
                auto kept = stack.begin();
                for (CMidiNote* note : stack) {
                    if (note->GetTrack() != cursor.track) {
                        *kept++ = note;
                        continue;
                    }
                    if (!CloseNote(note, time, note->GetVelocity()))
                        return Step::kDropped;
                }
                stack.erase(kept, stack.end());
            }
        }
        // Makes the bars up to the end of the track exist even when no event falls in the last
        // ones.
        if (!GetBarAt(cursor, time))
            return Step::kDropped;
        cursor.track->PlaceEndOfTrack(time);
        // Stops ReadTracks from queuing the cursor again, even if bytes follow in the chunk.
        cursor.ended = true;
        m_stream.Seek(end);
        return Step::kRead;
    }
    // A time signature whose numerator is 0 or whose denominator passes 128 changes no bar.
    if (type == kMetaTimeSignature && length >= 4) {
        // Looked at without moving the stream and before PlaceEvent, which would already have
        // removed the bar's grid-made time signature. The second byte is a power of two: 6 and 3
        // mean 6/8, and 7 gives 128.
        const uint8_t* data = m_stream.GetData() + m_stream.GetOffset();
        if (data[0] == 0 || data[1] > 7) {
            m_stream.Seek(end);
            return Step::kRead;
        }
    }
    CMidiTrackEvent* placed = nullptr;
    if (!PlaceEvent(cursor, CreateMidiEvent(m_midi->NewObjectId(), kMidiMeta, type, m_midi), time, placed))
        return Step::kDropped;
    auto* event = static_cast<CMidiMetaEvent*>(placed);
    if (auto* name = dynamic_cast<CMidiInstrumentNameText*>(event))
        if (cursor.channel < 16)
            name->SetInstrument(GetChannelInstrument(cursor.channel));
    // With no data the event still stays in place, just without content.
    if (length > 0 && !event->ReadData(static_cast<int32_t>(length), m_stream)) {
        event->GetMeasure()->RemoveEvent(event, true);
        return Step::kFailed;
    }
    // Holds until the track's next channel event or prefix sets another channel.
    if (type == kMetaChannelPrefix && length > 0)
        cursor.channel = static_cast<int>(static_cast<CMidiMetaNumber*>(event)->GetValue() & 0xFF);
    m_stream.Seek(end);
    return Step::kRead;
}

void CMidiFileReader::CloseRemainingNotes()
{
    // A track without an end of track ends its open notes at its last event.
    for (Channel& channel : m_channels) {
        for (auto& stack : channel.open) {
            for (CMidiNote* note : stack) {
                const auto found = m_cursorOfTrack.find(note->GetTrack());
                if (found == m_cursorOfTrack.end())
                    continue;
                const int64_t last = m_cursors[found->second].lastTime;
                // The result is ignored on purpose of the loop: a note that hits the limits is
                // left as it is, and the remaining ones are still closed.
                CloseNote(note, static_cast<int32_t>(std::clamp<int64_t>(last, 0, INT32_MAX)), note->GetVelocity());
            }
            stack.clear();
        }
    }
}

// An empty errorText stands for a failure that set no message, such as a RIFF file without "RMID",
// and gets the general one. The position text from the string table serves as the printf format,
// so it must hold a single conversion for an unsigned value; the result is cut at 63 characters.
std::string FormatMidiFileError(const std::string& errorText, int32_t offset)
{
    std::string text = errorText.empty() ? LoadResString(kMessageOpenError) : errorText;
    char position[64];
    std::snprintf(position, sizeof position, LoadResString(kMessagePosition).c_str(), static_cast<unsigned>(offset));
    return text + position;
}

std::string GetMidiFileErrorCaption()
{
    return LoadResString(kMessageCaption);
}

/*
 * Carries five kinds of channel message (channel pressure, key pressure, controller, program
 * change, pitch bend) between stream bytes, packed short messages, editable parameters and
 * undoable edits. An edit first looks for the score object linked to the event and changes that;
 * without one it records an operation on the event itself, which needs a transaction and a
 * measure. Insertion makes the same choice by asking whether the measure has a score measure.
 * Parameters lead back into these edits: ApplyParam opens a labelled step and calls the matching
 * edit method. Each Begin must be paired with an End, so the checks that can refuse come before
 * Begin.
 */
#include "midi/MidiChannelEvents.h"

#include <cstdio>

#include "score/edit/EditTransaction.h"
#include "score/records/InstrumentNames.h"
#include "midi/MidiByteStream.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiNote.h"
#include "midi/Midi.h"
#include "midi/MidiOperations.h"
#include "midi/MidiParam.h"
#include "midi/ScoreSync.h"
#include "platform/StringTable.h"
#include "score/Chunk.h"
#include "score/Measure.h"
#include "score/symbols/MidiChunks.h"

namespace {

constexpr int32_t kLabelInsertMidiEvent = 44181;
constexpr int32_t kLabelDeleteMidiEvent = 44182;
constexpr uint32_t kStringPressure = 25006;
constexpr uint32_t kStringMsb = 25007;
constexpr uint32_t kStringLsb = 25008;
constexpr uint32_t kStringValue = 25009;
constexpr uint32_t kStringInstrument = 25011;
constexpr uint32_t kStringPitchBend = 25012;

// One data byte of a message; bytes with bit 7 set count as 127.
bool ReadDataByte(CMidiByteStream& stream, int& value)
{
    uint8_t byte = 0;
    if (!stream.ReadByte(byte))
        return false;
    // The value is clamped, not masked: 0x85 becomes 127, where masking would give 5. The byte is
    // consumed either way.
    value = byte >= 0x80 ? 127 : byte;
    return true;
}

// Two data bytes, read together or not at all.
bool ReadDataBytes(CMidiByteStream& stream, int& first, int& second)
{
    // Checking for both bytes first means that a lone last byte is not consumed and `first` is not
    // changed.
    if (stream.GetRemaining() < 2)
        return false;
    return ReadDataByte(stream, first) && ReadDataByte(stream, second);
}

int32_t Pack(int status, int first, int second)
{
    // The status goes in the low byte and the data bytes above it: status 0xB0 with 7 and 100
    // gives 0x6407B0. The masks keep a wide value from spilling into its neighbour, which lets
    // callers pass unmasked numbers. The status is not masked.
    return status | ((first & 0x7F) << 8) | ((second & 0x7F) << 16);
}

// Deletes through the matching score chunk, or as an event of its own; one step.
template <typename Chunk>
bool DeleteChannelEvent(CMidiEvent& event, CEditTransaction* transaction)
{
    // Refused before Begin, so that no step is left open.
    if (!transaction)
        return false;
    transaction->Begin(kLabelDeleteMidiEvent);
    bool done;
    // Without a matching chunk the qualified call runs the base deletion directly. The derived
    // DeleteAsEdit methods call this helper, so dispatching to them from here would recurse.
    if (auto* chunk = dynamic_cast<Chunk*>(event.GetScorePartner()))
        done = chunk->DeleteUndoable(transaction, 0);
    else
        done = event.CMidiEvent::DeleteAsEdit(transaction);
    transaction->End();
    return done;
}

// The unlinked insertion: the event, its instrument, then its values.
template <typename T, typename Values>
T* InsertUnlinked(CEditTransaction* transaction, CMidiMeasure* measure, CMidiInstrument* instrument, int32_t time,
                  int status, Values&& values)
{
    if (!transaction || !measure)
        return nullptr;
    transaction->Begin(kLabelInsertMidiEvent);
    // The event has to be in its measure before `values` runs, because the edit methods refuse an
    // event that has no measure. The operations recorded by `values` fall between Begin and End
    // and so belong to the same step as the insertion.
    T* event = InsertEventAsEdit<T>(transaction, measure, time, status, 0);
    if (event) {
        event->SetInstrumentAsEdit(transaction, instrument);
        values(*event);
    }
    // Reached also when no event was made, so the step is closed in both cases.
    transaction->End();
    return event;
}

// The linked insertion: a score MIDI chunk whose twin the synchronisation makes.
template <typename T>
T* InsertThroughScore(CEditTransaction* transaction, CMidiMeasure* measure, CMidiInstrument* instrument, int32_t time,
                      Tag tag, int32_t valueB, int32_t valueC)
{
    // Neither the measure nor the transaction is checked here. The insert functions call this only
    // after testing both, and after finding that the score measure exists.
    CMeasure* score = measure->GetScoreMeasure();
    transaction->Begin(kLabelInsertMidiEvent);
    CMidiChunkRecord record;
    record.tag = tag;
    // The chunk keeps score ticks and the staff voice of the instrument.
    record.time = MidiTicksToScoreTicks(measure, time);
    // The voice counts only when GetStaffLink succeeds; with no instrument or no staff link the
    // channel stays -1.
    int voice = -1;
    record.channel = instrument && instrument->GetStaffLink(&voice) ? voice : -1;
    // What the two values hold depends on the tag: key and pressure for key pressure, controller
    // and value for a controller. Channel pressure uses valueC alone, program change and pitch
    // bend valueB alone.
    record.valueB = valueB;
    record.valueC = valueC;
    const int32_t id = transaction->NewObjectId();
    CMidiChunk* chunk = InsertMidiChunkUndoable(transaction, score, id, record);
    transaction->End();
    // A control chunk keeps a list of controller events, so the first of them is returned; other
    // chunks give their one MIDI partner. The result is null when there is no event or it is not a
    // T, even if the chunk itself was inserted.
    if (auto* controls = dynamic_cast<IControlChange*>(chunk))
        return controls->GetControllerEvents().empty() ? nullptr
                                                       : dynamic_cast<T*>(controls->GetControllerEvents().front());
    return chunk ? dynamic_cast<T*>(chunk->GetMidiPartner()) : nullptr;
}

std::string Number(int value)
{
    return std::to_string(value);
}

} // namespace

// ------------------------------------------------------------ channel pressure

std::unique_ptr<CMidiTrackEvent> CMidiChannelPressure::Clone() const
{
    // The copy keeps the same id, times, instrument and value. Nothing here gives it a measure or
    // a score partner.
    auto clone = std::make_unique<CMidiChannelPressure>(GetId());
    clone->SetTimeAndData(GetTime(), GetEnteredTime());
    clone->SetInstrument(GetInstrument());
    clone->m_value = m_value;
    return clone;
}

int32_t CMidiChannelPressure::GetShortMessage(int index) const
{
    // A one-data-byte message: status 0xD0 with value 64 gives 0x40D0.
    return GetStatus(index) | ((m_value & 0x7F) << 8);
}

bool CMidiChannelPressure::ReadData(CMidiByteStream& stream)
{
    return ReadDataByte(stream, m_value);
}

bool CMidiChannelPressure::Write(CMidiByteStream& stream, int) const
{
    return WriteMessages(stream, 2);
}

std::string CMidiChannelPressure::GetParamName(int index) const
{
    // Index 5 is the value in the parameter methods of this class; other indexes go to the base
    // class. GetParamText, GetParamValue, CreateParam and ApplyParam must agree on this numbering.
    return index == 5 ? LoadResString(kStringPressure) : CMidiEvent::GetParamName(index);
}

std::string CMidiChannelPressure::GetParamText(int index, int layer) const
{
    return index == 5 ? Number(m_value) : CMidiEvent::GetParamText(index, layer);
}

bool CMidiChannelPressure::SetValueAsEdit(CEditTransaction* transaction, int value)
{
    // False here means that nothing had to change, so callers cannot take it as a sign of failure
    // alone.
    if (value == m_value)
        return false;
    // A linked event is changed through its chunk, which keeps the score as the place where the
    // value is edited. Only an unlinked one gets an operation of its own, and then it must be in a
    // measure.
    if (auto* chunk = dynamic_cast<CChanPressureChunk*>(GetScorePartner()))
        return chunk->SetPressureUndoable(transaction, value);
    return transaction && GetMeasure()
           && transaction->Record(std::make_unique<COpMidiChannelPressureChg>(*this, value));
}

bool CMidiChannelPressure::DeleteAsEdit(CEditTransaction* transaction)
{
    return DeleteChannelEvent<CChanPressureChunk>(*this, transaction);
}

CMidiTrackEvent* CMidiChannelPressure::InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure,
                                                        int32_t time)
{
    // The copy takes the same path as a new event, so the target measure, not this event, decides
    // whether it is linked to the score.
    return InsertMidiChannelPressureEdit(transaction, measure, GetInstrument(), time, m_value);
}

// ------------------------------------------------------------ key pressure

std::unique_ptr<CMidiTrackEvent> CMidiKeyPressure::Clone() const
{
    auto clone = std::make_unique<CMidiKeyPressure>(GetId());
    clone->SetTimeAndData(GetTime(), GetEnteredTime());
    clone->SetInstrument(GetInstrument());
    clone->m_value = m_value;
    clone->SetKey(m_key);
    return clone;
}

int32_t CMidiKeyPressure::GetShortMessage(int index) const
{
    return Pack(GetStatus(index), m_key, m_value);
}

bool CMidiKeyPressure::ReadData(CMidiByteStream& stream)
{
    return ReadDataBytes(stream, m_key, m_value);
}

bool CMidiKeyPressure::Write(CMidiByteStream& stream, int) const
{
    // The key goes out transposed, as a byte.
    const CMidiInstrument* instrument = GetInstrument();
    // Only the written form is transposed; GetShortMessage packs the stored key. Key 60 with a
    // transposition of -12 is written as 48, and without an instrument the key goes out unchanged.
    const int key = m_key + (instrument ? instrument->GetTransposition() : 0);
    return stream.WriteByte(GetStatus(1) & 0xFF) && stream.WriteByte(key & 0xFF) && stream.WriteByte(m_value);
}

std::string CMidiKeyPressure::GetParamName(int index) const
{
    return CMidiChannelPressure::GetParamName(index);
}

std::string CMidiKeyPressure::GetParamText(int index, int layer) const
{
    // Index 4 is the key, shown as a note name. The rest falls through to channel pressure, which
    // handles index 5, and from there to the base class.
    return index == 4 ? MidiNoteName(m_key) : CMidiChannelPressure::GetParamText(index, layer);
}

bool CMidiKeyPressure::SetKeyAsEdit(CEditTransaction* transaction, int key)
{
    if (key == m_key)
        return false;
    if (auto* chunk = dynamic_cast<CKeyPressureChunk*>(GetScorePartner())) {
        // The whole record is copied and only valueB, the key, is replaced, so the pressure, time
        // and channel of the chunk survive the edit.
        CMidiChunkRecord record = chunk->GetRecord();
        record.valueB = key;
        return chunk->ApplyRecordUndoable(transaction, record);
    }
    // The operation sets pressure and key together, so the present pressure is passed along to
    // keep it.
    return transaction && GetMeasure()
           && transaction->Record(std::make_unique<COpMidiKeyPressureChg>(*this, m_value, key));
}

CMidiTrackEvent* CMidiKeyPressure::InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time)
{
    return InsertMidiKeyPressureEdit(transaction, measure, GetInstrument(), time, m_value, m_key);
}

// ------------------------------------------------------------ controllers

CMidiControlEvent::CMidiControlEvent(int32_t id, int controller, int32_t value)
    : CMidiEvent(id, kMidiController), m_controller(controller), m_value(value)
{
}

CMidiControlEvent::~CMidiControlEvent()
{
    // Takes the event out of its source's list; otherwise the source would be left with a pointer
    // to a destroyed event.
    SetControlSource(nullptr, -1);
}

void CMidiControlEvent::SetValue(int32_t value)
{
    // Keeps 0 to 16383 for a 14-bit controller and 0 to 127 for the others; higher bits are
    // dropped, not clamped.
    m_value = Is14Bit() ? (value & 0x3FFF) : (value & 0x7F);
}

void CMidiControlEvent::SetCoarseValue(int value)
{
    // Clears the fine part, so the coarse value has to be set before the fine one: coarse 100
    // gives 12800, then fine 5 gives 12805. For a 7-bit controller this leaves 0 and SetFineValue
    // sets the whole value.
    m_value = Is14Bit() ? ((value & 0x7F) << 7) : 0;
}

void CMidiControlEvent::SetFineValue(int value)
{
    m_value = Is14Bit() ? ((m_value & 0x3F80) | (value & 0x7F)) : (value & 0x7F);
}

int CMidiControlEvent::GetCoarseValue() const
{
    // Controllers 32 to 63 carry the fine halves of 0 to 31 in MIDI, so their single data byte is
    // returned as it is.
    if (m_controller >= 32 && m_controller < 64)
        return m_value & 0x7F;
    if (Is14Bit())
        return (m_value >> 7) & 0x7F;
    return m_value;
}

void CMidiControlEvent::SetControlSource(IControlChange* source, int index)
{
    // Stored before the early return, so a call with the present source just renumbers the event
    // and does not register it a second time.
    m_sourceIndex = index;
    if (source == m_source)
        return;
    // The old source drops the event before the new one takes it, so the event is never listed in
    // both.
    if (m_source)
        m_source->RemoveControllerEvent(this);
    m_source = source;
    if (source)
        source->AddControllerEvent(this, index);
}

std::unique_ptr<CMidiTrackEvent> CMidiControlEvent::Clone() const
{
    // Built with value 0 and then set through SetValue, which masks it to the controller's range.
    // The copy is not registered with the control source here.
    auto clone = std::make_unique<CMidiControlEvent>(GetId(), m_controller, 0);
    clone->SetTimeAndData(GetTime(), GetEnteredTime());
    clone->SetInstrument(GetInstrument());
    clone->SetValue(m_value);
    return clone;
}

int32_t CMidiControlEvent::GetShortMessage(int index) const
{
    if (index < 0)
        return 0;
    // A 14-bit value takes two messages, the coarse half on the controller and the fine half 32
    // numbers higher. For a 14-bit controller 1 with value 12805, index 1 gives controller 1 with
    // 100, and index 2 gives controller 33 with 5.
    if (index >= 2 && Is14Bit())
        return Pack(GetStatus(index), m_controller + 32, m_value & 0x7F);
    return Pack(GetStatus(index), m_controller, Is14Bit() ? (m_value >> 7) : m_value);
}

bool CMidiControlEvent::ReadData(CMidiByteStream& stream)
{
    int controller = 0;
    int value = 0;
    if (!ReadDataBytes(stream, controller, value))
        return false;
    // The number is stored before Is14Bit is asked, so that the answer can go by the controller
    // just read.
    m_controller = controller;
    // The byte read is the coarse half: 100 becomes 12800 with a fine part of 0. A fine half that
    // arrives as its own message is not merged here.
    m_value = Is14Bit() ? value * 128 : (value & 0x7F);
    return true;
}

bool CMidiControlEvent::Write(CMidiByteStream& stream, int) const
{
    const CMidiInstrument* instrument = GetInstrument();
    // For an instrument with its own channel assignment a volume event is still written, but with
    // value 0.
    const bool silentVolume =
        m_controller == kControllerVolume && instrument && instrument->HasOwnChannelAssignment();
    for (int i = 1; i <= GetShortMessageCount(); ++i) {
        // The zero is the delta time that a MIDI file needs before each event, placing the second
        // message at the same tick. The first message gets none here, so two messages take 3 + 1 +
        // 3 = 7 bytes.
        if (i > 1 && !stream.WriteByte(0))
            return false;
        const auto message = static_cast<uint32_t>(GetShortMessage(i));
        const int value = silentVolume ? 0 : static_cast<int>((message >> 16) & 0xFF);
        if (!stream.WriteByte(static_cast<int>(message & 0xFF)) || !stream.WriteByte(static_cast<int>((message >> 8) & 0xFF))
            || !stream.WriteByte(value))
            return false;
    }
    return true;
}

std::string CMidiControlEvent::GetParamName(int index) const
{
    if (index == 5)
        return LoadResString(Is14Bit() ? kStringMsb : kStringValue);
    if (index == 6 && Is14Bit())
        return LoadResString(kStringLsb);
    if (index == 6)
        return {};
    return CMidiEvent::GetParamName(index);
}

std::string CMidiControlEvent::GetParamText(int index, int layer) const
{
    switch (index) {
    case 0: return GetControllerName(m_controller);
    // Index 5 shows the coarse half of a 14-bit value and index 6 the fine half: 12805 appears as
    // 100 and 5. A 7-bit value appears whole at index 5 and leaves index 6 blank.
    case 5: return Number(Is14Bit() ? (m_value >> 7) & 0x7F : m_value);
    case 6: return Is14Bit() ? Number(m_value & 0x7F) : std::string();
    default: return CMidiEvent::GetParamText(index, layer);
    }
}

int CMidiControlEvent::GetChannel() const
{
    // With a control source the number returned is the source's voice for this event, not the
    // channel of the base class.
    if (m_source)
        return m_source->GetEventVoice(m_sourceIndex);
    return CMidiEvent::GetChannel();
}

bool CMidiControlEvent::SetControllerAndValueAsEdit(CEditTransaction* transaction, int controller, int32_t value)
{
    if (controller == m_controller && value == m_value)
        return false;
    // An event with a control source is edited through that source, which is given the value
    // alone.
    if (m_source)
        return m_source->SetEventValueUndoable(transaction, value);
    return transaction && GetMeasure()
           && transaction->Record(std::make_unique<COpMidiControlChg>(*this, controller, value));
}

bool CMidiControlEvent::DeleteAsEdit(CEditTransaction* transaction)
{
    // When the control source is itself a MIDI chunk, that chunk is deleted. Otherwise the helper
    // tries the score partner and then the event alone.
    if (auto* chunk = dynamic_cast<CMidiChunk*>(m_source))
        return chunk->DeleteUndoable(transaction, 0);
    return DeleteChannelEvent<CControlEvChunk>(*this, transaction);
}

CMidiTrackEvent* CMidiControlEvent::InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure,
                                                     int32_t time)
{
    return InsertMidiControlEventEdit(transaction, measure, GetInstrument(), time, m_controller, m_value);
}

// ------------------------------------------------------------ program changes

int CMidiProgramChange::GetProgram() const
{
    // While the event follows its instrument, m_program is ignored and the instrument's program
    // counts, or 0 without an instrument. Use this method rather than the field wherever the
    // effective program is meant.
    if (m_follows)
        return GetInstrument() ? GetInstrument()->GetProgram() : 0;
    return m_program;
}

void CMidiProgramChange::SetProgram(int program)
{
    m_program = program;
    // A following event also changes the instrument itself, since GetProgram would otherwise go on
    // returning the old number.
    if (m_follows && GetInstrument())
        GetInstrument()->SetProgram(static_cast<uint8_t>(program));
}

std::unique_ptr<CMidiTrackEvent> CMidiProgramChange::Clone() const
{
    auto clone = std::make_unique<CMidiProgramChange>(GetId());
    clone->SetTimeAndData(GetTime(), GetEnteredTime());
    clone->SetInstrument(GetInstrument());
    // m_follows is not copied, so the effective program is saved as the copy's own; the bare field
    // could be out of date for a following event.
    clone->m_program = GetProgram();
    return clone;
}

int32_t CMidiProgramChange::GetShortMessage(int index) const
{
    return GetStatus(index) | ((GetProgram() & 0x7F) << 8);
}

std::string CMidiProgramChange::GetDisplayName() const
{
    return GetParamText(5, 0);
}

bool CMidiProgramChange::ReadData(CMidiByteStream& stream)
{
    // Only the event's own number is set. The instrument is not touched, and a following event
    // goes on reporting the instrument's program.
    return ReadDataByte(stream, m_program);
}

bool CMidiProgramChange::Write(CMidiByteStream& stream, int) const
{
    return stream.WriteByte(GetStatus(1) & 0xFF) && stream.WriteByte(GetProgram() & 0x7F);
}

std::string CMidiProgramChange::GetParamName(int index) const
{
    return index == 5 ? LoadResString(kStringInstrument) : CMidiEvent::GetParamName(index);
}

std::string CMidiProgramChange::GetParamText(int index, int layer) const
{
    if (index != 5)
        return CMidiEvent::GetParamText(index, layer);
    const CMidiInstrument* instrument = GetInstrument();
    // No name is given for a drum instrument or without an instrument, so GetDisplayName is empty
    // in these cases too.
    if (!instrument || instrument->IsDrum())
        return {};
    return GetInstrumentName(GetProgram(), 0);
}

bool CMidiProgramChange::SetProgramAsEdit(CEditTransaction* transaction, int program)
{
    if (program == GetProgram())
        return false;
    // Tested before the score partner, because the program of a following event lives in the
    // instrument and changing a chunk or the event would not alter what GetProgram returns.
    if (m_follows && GetInstrument())
        return GetInstrument()->SetProgramAsEdit(transaction, program);
    if (auto* chunk = dynamic_cast<CProgramChangeChunk*>(GetScorePartner()))
        return chunk->SetProgramUndoable(transaction, program);
    // m_follows is passed on unchanged, so this edit alters the number and not the link to the
    // instrument.
    return transaction && GetMeasure()
           && transaction->Record(std::make_unique<COpMidiPChChg>(*this, program, m_follows));
}

bool CMidiProgramChange::DeleteAsEdit(CEditTransaction* transaction)
{
    if (!transaction)
        return false;
    const CMidiTrack* track = GetTrack();
    // The partner is looked up first because it decides both the refusal below and the way of
    // deletion. A following event is refused only when it has no chunk and its track has a staff.
    auto* chunk = dynamic_cast<CProgramChangeChunk*>(GetScorePartner());
    // The automatic program change of a staff's track stays.
    if (!chunk && m_follows && track && track->GetStaff())
        return false;
    transaction->Begin(kLabelDeleteMidiEvent);
    bool done;
    if (chunk) {
        done = chunk->DeleteUndoable(transaction, 0);
    } else {
        done = CMidiEvent::DeleteAsEdit(transaction);
    }
    transaction->End();
    return done;
}

CMidiTrackEvent* CMidiProgramChange::InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure,
                                                      int32_t time)
{
    const bool unlinked = measure && !measure->GetScoreMeasure();
    return InsertMidiProgramChangeEdit(transaction, measure, GetInstrument(), time, unlinked, 0);
}

// ------------------------------------------------------------ pitch bend

std::unique_ptr<CMidiTrackEvent> CMidiPitchBend::Clone() const
{
    auto clone = std::make_unique<CMidiPitchBend>(GetId());
    clone->SetTimeAndData(GetTime(), GetEnteredTime());
    clone->SetInstrument(GetInstrument());
    clone->m_value = m_value;
    return clone;
}

int32_t CMidiPitchBend::GetShortMessage(int index) const
{
    // Shifts the signed bend from -8192..8191 to the unsigned 0..16383 that MIDI sends. A bend of
    // 1000 becomes 9192, split into low 104 and high 71; a bend of 0 gives 0 and 64. Pack masks
    // both arguments, so the unsplit number can be passed as the low part.
    const int u = m_value + 8192;
    return Pack(GetStatus(index), u, u >> 7);
}

bool CMidiPitchBend::ReadData(CMidiByteStream& stream)
{
    int low = 0;
    int high = 0;
    if (!ReadDataBytes(stream, low, high))
        return false;
    // The low byte comes first in the stream. Low 104 and high 71 give 71 * 128 + 104 - 8192 =
    // 1000, the reverse of GetShortMessage.
    m_value = high * 128 + low - 8192;
    return true;
}

bool CMidiPitchBend::Write(CMidiByteStream& stream, int) const
{
    // Three bytes, a status and two data bytes, against two for channel pressure.
    return WriteMessages(stream, 3);
}

std::string CMidiPitchBend::GetParamName(int index) const
{
    return index == 5 ? LoadResString(kStringPitchBend) : CMidiEvent::GetParamName(index);
}

std::string CMidiPitchBend::GetParamText(int index, int layer) const
{
    return index == 5 ? Number(m_value) : CMidiEvent::GetParamText(index, layer);
}

bool CMidiPitchBend::SetValueAsEdit(CEditTransaction* transaction, int value)
{
    if (value == m_value)
        return false;
    if (auto* chunk = dynamic_cast<CPitchBendChunk*>(GetScorePartner()))
        return chunk->SetBendUndoable(transaction, value);
    return transaction && GetMeasure() && transaction->Record(std::make_unique<COpMidiPitchBendChg>(*this, value));
}

bool CMidiPitchBend::DeleteAsEdit(CEditTransaction* transaction)
{
    return DeleteChannelEvent<CPitchBendChunk>(*this, transaction);
}

CMidiTrackEvent* CMidiPitchBend::InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time)
{
    return InsertMidiPitchBendEdit(transaction, measure, GetInstrument(), time, m_value);
}

// ------------------------------------------------------------ insert operations

CMidiChannelPressure* InsertMidiChannelPressureEdit(CEditTransaction* transaction, CMidiMeasure* measure,
                                                    CMidiInstrument* instrument, int32_t time, int value)
{
    // InsertThroughScore uses the transaction and measure unchecked, so they are tested here. If
    // either is null, the call goes on to InsertUnlinked, which returns null.
    if (transaction && measure && measure->GetScoreMeasure())
        return InsertThroughScore<CMidiChannelPressure>(transaction, measure, instrument, time,
                                                        CChanPressureChunk::kTag, 0, value);
    return InsertUnlinked<CMidiChannelPressure>(transaction, measure, instrument, time, kMidiChannelPressure,
                                                [&](CMidiChannelPressure& e) { e.SetValueAsEdit(transaction, value); });
}

CMidiKeyPressure* InsertMidiKeyPressureEdit(CEditTransaction* transaction, CMidiMeasure* measure,
                                            CMidiInstrument* instrument, int32_t time, int pressure, int key)
{
    // The key goes into valueB, the same field that SetKeyAsEdit replaces later, and the pressure
    // into valueC.
    if (transaction && measure && measure->GetScoreMeasure())
        return InsertThroughScore<CMidiKeyPressure>(transaction, measure, instrument, time, CKeyPressureChunk::kTag,
                                                    key, pressure);
    return InsertUnlinked<CMidiKeyPressure>(transaction, measure, instrument, time, kMidiKeyPressure,
                                            [&](CMidiKeyPressure& e) {
                                                e.SetKeyAsEdit(transaction, key);
                                                e.SetValueAsEdit(transaction, pressure);
                                            });
}

CMidiControlEvent* InsertMidiControlEventEdit(CEditTransaction* transaction, CMidiMeasure* measure,
                                              CMidiInstrument* instrument, int32_t time, int controller,
                                              int32_t value)
{
    if (transaction && measure && measure->GetScoreMeasure())
        return InsertThroughScore<CMidiControlEvent>(transaction, measure, instrument, time, CControlEvChunk::kTag,
                                                     controller, value);
    return InsertUnlinked<CMidiControlEvent>(transaction, measure, instrument, time, kMidiController,
                                             [&](CMidiControlEvent& e) {
                                                 e.SetControllerAndValueAsEdit(transaction, controller, value);
                                             });
}

CMidiProgramChange* InsertMidiProgramChangeEdit(CEditTransaction* transaction, CMidiMeasure* measure,
                                                CMidiInstrument* instrument, int32_t time, bool follows, int program)
{
    // A program change that follows its instrument stays unlinked even in a measure that has a
    // score.
    if (transaction && measure && measure->GetScoreMeasure() && !follows)
        return InsertThroughScore<CMidiProgramChange>(transaction, measure, instrument, time,
                                                      CProgramChangeChunk::kTag, program, 0);
    return InsertUnlinked<CMidiProgramChange>(
        transaction, measure, instrument, time, kMidiProgramChange, [&](CMidiProgramChange& e) {
            // The unlinked event starts with the instrument's present program, or 0 without one;
            // the `program` argument serves the linked path alone.
            const int own = instrument ? instrument->GetProgram() : 0;
            transaction->Record(std::make_unique<COpMidiPChChg>(e, own, follows));
        });
}

CMidiPitchBend* InsertMidiPitchBendEdit(CEditTransaction* transaction, CMidiMeasure* measure,
                                        CMidiInstrument* instrument, int32_t time, int value)
{
    if (transaction && measure && measure->GetScoreMeasure())
        return InsertThroughScore<CMidiPitchBend>(transaction, measure, instrument, time, CPitchBendChunk::kTag, value,
                                                  0);
    return InsertUnlinked<CMidiPitchBend>(transaction, measure, instrument, time, kMidiPitchBend,
                                          [&](CMidiPitchBend& e) { e.SetValueAsEdit(transaction, value); });
}

// ------------------------------------------------------------ values of a deletion

void CMidiChannelPressure::RecordDefaultValues(CEditTransaction* transaction)
{
    // Sets the value back to 0 through the transaction, skipping an operation that would change
    // nothing, and then lets the base class do its part. The transaction is used unchecked, so it
    // must not be null.
    if (m_value != 0)
        transaction->Record(std::make_unique<COpMidiChannelPressureChg>(*this, 0));
    CMidiEvent::RecordDefaultValues(transaction);
}

void CMidiKeyPressure::RecordDefaultValues(CEditTransaction* transaction)
{
    if (m_value != 0 || m_key != 0)
        transaction->Record(std::make_unique<COpMidiKeyPressureChg>(*this, 0, 0));
    // Calls CMidiEvent directly and not CMidiChannelPressure, since the operation above has
    // already reset the pressure along with the key.
    CMidiEvent::RecordDefaultValues(transaction);
}

void CMidiControlEvent::RecordDefaultValues(CEditTransaction* transaction)
{
    // Recorded without a test; -1 lies outside the controller range 0 to 127, so it stands for no
    // controller.
    transaction->Record(std::make_unique<COpMidiControlChg>(*this, -1, 0));
    CMidiEvent::RecordDefaultValues(transaction);
}

void CMidiProgramChange::RecordDefaultValues(CEditTransaction* transaction)
{
    // Also ends the following of the instrument, so the reset number 0 is what the event itself
    // holds.
    transaction->Record(std::make_unique<COpMidiPChChg>(*this, 0, false));
    CMidiEvent::RecordDefaultValues(transaction);
}

void CMidiPitchBend::RecordDefaultValues(CEditTransaction* transaction)
{
    if (m_value != 0)
        transaction->Record(std::make_unique<COpMidiPitchBendChg>(*this, 0));
    CMidiEvent::RecordDefaultValues(transaction);
}

// ------------------------------------------------------------ parameters

namespace {

constexpr int32_t kLabelChangeChannelPressure = 44145;
constexpr int32_t kLabelChangeKeyPressure = 44146;
constexpr int32_t kLabelChangeControllerValue = 44147;
constexpr int32_t kLabelChangeInstrument = 44144;
constexpr int32_t kLabelChangePitchBend = 44148;
constexpr int32_t kLabelChangeVoice = 44095;
constexpr int32_t kLabelChangeChannel = 44140;

// A numeric parameter's value handed to one edit under its label.
template <typename Edit>
bool ApplyNumber(CEditTransaction* transaction, CMidiParam* param, int32_t label, Edit&& edit)
{
    // A null parameter fails this cast as well, so both refusals come before Begin.
    auto* numeric = dynamic_cast<CMidiNumericParam*>(param);
    if (!transaction || !numeric)
        return false;
    transaction->Begin(label);
    // The edit's own result is dropped: true means that the parameter was of the right kind, even
    // if the value was already the same.
    edit(numeric->GetValue());
    transaction->End();
    return true;
}

std::unique_ptr<CMidiParam> Bounded(CMidiTrackEvent* event, int index, int32_t value, int32_t minimum,
                                    int32_t maximum)
{
    return std::make_unique<CMidiNumericBoundParam>(value, minimum, maximum, event, index, std::string());
}

} // namespace

bool CMidiChannelPressure::GetParamValue(int index, int, int32_t& value) const
{
    // On false `value` is left as the caller set it.
    if (index != 5)
        return false;
    value = m_value;
    return true;
}

std::unique_ptr<CMidiParam> CMidiChannelPressure::CreateParam(int index)
{
    return index == 5 ? Bounded(this, index, m_value, 0, 127) : CMidiEvent::CreateParam(index);
}

bool CMidiChannelPressure::ApplyParam(CEditTransaction* transaction, CMidiParam* param)
{
    if (!param || param->GetNumber() != 5)
        return CMidiEvent::ApplyParam(transaction, param);
    return ApplyNumber(transaction, param, kLabelChangeChannelPressure,
                       [&](int32_t value) { SetValueAsEdit(transaction, value); });
}

bool CMidiKeyPressure::GetParamValue(int index, int layer, int32_t& value) const
{
    if (index != 4)
        return CMidiChannelPressure::GetParamValue(index, layer, value);
    value = m_key;
    return true;
}

std::unique_ptr<CMidiParam> CMidiKeyPressure::CreateParam(int index)
{
    // The key gets a pitch parameter instead of a bounded number. ApplyParam still reads it as a
    // CMidiNumericParam, so it has to be of that kind to take effect.
    if (index == 4)
        return std::make_unique<CMidiPitchParam>(m_key, this, index, std::string());
    return CMidiChannelPressure::CreateParam(index);
}

bool CMidiKeyPressure::ApplyParam(CEditTransaction* transaction, CMidiParam* param)
{
    if (!param || param->GetNumber() != 4)
        return CMidiChannelPressure::ApplyParam(transaction, param);
    return ApplyNumber(transaction, param, kLabelChangeKeyPressure,
                       [&](int32_t value) { SetKeyAsEdit(transaction, value); });
}

bool CMidiControlEvent::GetParamValue(int index, int, int32_t& value) const
{
    if (index == 5)
        value = Is14Bit() ? (m_value >> 7) & 0x7F : m_value;
    else if (index == 6 && Is14Bit())
        value = m_value & 0x7F;
    else
        return false;
    return true;
}

std::unique_ptr<CMidiParam> CMidiControlEvent::CreateParam(int index)
{
    int32_t value = 0;
    // GetParamValue fails for index 6 on a 7-bit controller, so that case goes to the base class.
    // Both halves have the range 0 to 127.
    if ((index == 5 || index == 6) && GetParamValue(index, 0, value))
        return Bounded(this, index, value, 0, 127);
    return CMidiEvent::CreateParam(index);
}

bool CMidiControlEvent::SetVoiceAsEdit(CEditTransaction* transaction, int voice)
{
    // When the control source is a chunk, the voice belongs to that chunk, so it is changed there.
    if (auto* chunk = dynamic_cast<CChunk*>(m_source)) {
        if (!transaction)
            return false;
        chunk->ChangeVoice(transaction, voice);
        return true;
    }
    return CMidiEvent::SetVoiceAsEdit(transaction, voice);
}

bool CMidiControlEvent::ApplyParam(CEditTransaction* transaction, CMidiParam* param)
{
    // A null parameter becomes index -1, which matches none of the cases below and reaches the
    // base class.
    const int index = param ? param->GetNumber() : -1;
    // Index 1 means the voice for an event with a control source and the channel for one without.
    // The remainder keeps a voice in 0 to 3 and a channel in 0 to 15 for non-negative input, so
    // voice 5 becomes 1.
    if (index == 1 && m_source) {
        const bool done = ApplyNumber(transaction, param, kLabelChangeVoice,
                                      [&](int32_t value) { SetVoiceAsEdit(transaction, value % 4); });
        // Voices are reassigned only after the voice edit was applied, and only where the measure
        // has a score.
        if (done && GetMeasure())
            if (CMeasure* score = GetMeasure()->GetScoreMeasure())
                score->ReassignVoicesHere(transaction);
        return done;
    }
    if (index == 1)
        return ApplyNumber(transaction, param, kLabelChangeChannel,
                           [&](int32_t value) { SetChannelAsEdit(transaction, value % 16); });
    if (index != 5 && index != 6)
        return CMidiEvent::ApplyParam(transaction, param);
    return ApplyNumber(transaction, param, kLabelChangeControllerValue, [&](int32_t v) {
        int32_t value = v;
        // Replaces one half and keeps the other. From 12805, index 5 with 64 gives 8192 + 5 =
        // 8197, and index 6 with 9 gives 12800 + 9 = 12809.
        if (Is14Bit())
            value = index == 5 ? ((v << 7) & 0x3F80) | (m_value & 0x7F) : (m_value & 0x3F80) | (v & 0x7F);
        SetControllerAndValueAsEdit(transaction, m_controller, value);
    });
}

bool CMidiProgramChange::GetParamValue(int index, int, int32_t& value) const
{
    if (index != 5)
        return false;
    value = GetProgram();
    return true;
}

std::unique_ptr<CMidiParam> CMidiProgramChange::CreateParam(int index)
{
    if (index == 5)
        return std::make_unique<CMidiInstrumentParam>(GetProgram(), this, index, std::string());
    // The automatic program change of a score stays at its place and on its instrument.
    const CMidi* midi = GetMidi();
    // Null tells the caller that the parameter cannot be edited, so callers must expect it.
    // Without a score, or for an event that does not follow, the base class creates the parameter.
    if ((index == 1 || index == 2) && m_follows && midi && midi->GetScore())
        return nullptr;
    return CMidiEvent::CreateParam(index);
}

bool CMidiProgramChange::ApplyParam(CEditTransaction* transaction, CMidiParam* param)
{
    if (!param || param->GetNumber() != 5)
        return CMidiEvent::ApplyParam(transaction, param);
    // For a following event this changes the instrument's program, so other events that follow the
    // same instrument report the new number too.
    return ApplyNumber(transaction, param, kLabelChangeInstrument,
                       [&](int32_t value) { SetProgramAsEdit(transaction, value); });
}

bool CMidiPitchBend::GetParamValue(int index, int, int32_t& value) const
{
    if (index != 5)
        return false;
    value = m_value;
    return true;
}

std::unique_ptr<CMidiParam> CMidiPitchBend::CreateParam(int index)
{
    // These bounds are the values that fit 14 bits after GetShortMessage adds 8192, from 0 to
    // 16383.
    return index == 5 ? Bounded(this, index, m_value, -8192, 8191) : CMidiEvent::CreateParam(index);
}

bool CMidiPitchBend::ApplyParam(CEditTransaction* transaction, CMidiParam* param)
{
    if (!param || param->GetNumber() != 5)
        return CMidiEvent::ApplyParam(transaction, param);
    return ApplyNumber(transaction, param, kLabelChangePitchBend,
                       [&](int32_t value) { SetValueAsEdit(transaction, value); });
}

/*
 * Reads, writes, shows and edits the meta, system-exclusive and system-common events of a MIDI
 * track, and inserts new ones. ReadData and WriteData move the payload between stream and event,
 * while CreateParam and ApplyParam move single values between event and parameter objects.
 * ApplyParam opens an undo step and calls an AsEdit method, which either edits the score object
 * partnered with the event or records an operation on the event itself. Insert functions with a
 * score route choose it by the links of the bar. A time signature holds no metre of its own: it
 * reads and changes that of its bar.
 */
#include "midi/MidiMetaEvents.h"

#include <algorithm>
#include <cstdio>

#include "score/edit/EditTransaction.h"
#include "score/edit/GridOperations.h"
#include "midi/Midi.h"
#include "midi/MidiByteStream.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiNote.h"
#include "midi/MidiOperations.h"
#include "midi/MidiParam.h"
#include "midi/MidiPart.h"
#include "platform/CodePage.h"
#include "platform/StringTable.h"
#include "score/Measure.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/Ticks.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/MidiChunks.h"
#include "midi/ScoreSync.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/Rest.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// The label ids are handed to Begin and name the undo step; the string ids below are loaded as the
// names of parameters.
constexpr int32_t kMetaLabelInsertMidiEvent = 44181;
constexpr int32_t kMetaLabelDeleteMidiEvent = 44182;
constexpr int32_t kLabelChangeMidiEvent = 44149;
constexpr int32_t kLabelChangeSmpte = 44150;
constexpr int32_t kLabelChangeKey = 44069;
constexpr int32_t kLabelTempo = 44111;
constexpr int32_t kLabelChangeMetre = 44068;
constexpr int32_t kLabelChangeText = 44126;
constexpr uint32_t kMetaStringValue = 25026;
constexpr uint32_t kStringKey = 25013;
constexpr uint32_t kStringTonality = 25014;
// GetParamName adds index - 5 to this id, so 25015 to 25019 must stay consecutive and in the byte
// order of m_bytes.
constexpr uint32_t kStringSmpteFirst = 25015; // "Hr." to "Ff."
constexpr uint32_t kStringTempo = 25020;
constexpr uint32_t kStringSysExData = 25021;
// Also a base id: 25022 to 25025 must follow the order in which GetMetre returns its four values.
constexpr uint32_t kStringMetreFirst = 25022; // "Numerator" to "Notated 32nds"
// The upper bound of the tempo parameter in beats per minute, equal to 0xFFFFFF.
constexpr uint32_t kMaxTempoBpm = 16777215;

// Reads a payload of a length stated by the stream. The length is checked against the bytes that
// remain before memory is taken, so a negative or overlong length gives ok = false and an empty
// vector. Callers keep their old data in that case.
std::vector<uint8_t> ReadBytesOf(CMidiByteStream& stream, int32_t length, bool& ok)
{
    std::vector<uint8_t> bytes;
    ok = length >= 0 && length <= stream.GetRemaining();
    if (!ok)
        return bytes;
    bytes.resize(static_cast<std::size_t>(length));
    ok = stream.ReadBytes(length, bytes.data());
    return bytes;
}

// Writes a payload in the form GetDataBytes takes apart again: a variable-length count, then the
// bytes. 200 bytes, for instance, need the two count bytes 81 48.
bool WriteLengthAndBytes(CMidiByteStream& stream, const uint8_t* bytes, std::size_t count)
{
    return stream.WriteVarLen(static_cast<uint32_t>(count))
           && stream.WriteBytes(static_cast<int32_t>(count), bytes);
}

// Formats bytes through a temporary hex parameter, so the text in the list and the text in the
// editor come from the same code. It belongs to no event and is dropped at once; an empty payload
// gives an empty string without making one.
std::string HexText(const std::vector<uint8_t>& bytes)
{
    if (bytes.empty())
        return {};
    return CMidiHexDataParam(static_cast<int32_t>(bytes.size()), bytes.data(), nullptr, 5, std::string()).GetText();
}

// A bar of a score-linked system: the measure and its system are both linked.
bool IsScoreLinkedBar(const CMidiMeasure* measure)
{
    return measure && measure->GetScoreMeasure() && measure->GetSystem() && measure->GetSystem()->GetScoreSystem();
}

// Null for an event that stands in no measure, such as a clone, so callers need a fallback.
const CMidiSystem* BarOfEvent(const CMidiTrackEvent& event)
{
    return event.GetMeasure() ? event.GetMeasure()->GetSystem() : nullptr;
}

// The unlinked insertion: the event, then its values, in one step.
template <typename T, typename Values>
T* InsertMeta(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time, int status, int data,
              Values&& values)
{
    if (!transaction || !measure)
        return nullptr;
    // The values are set by further edits inside the same step, because the insertion takes only
    // time, status and data. Begin may run inside a step the caller has opened, as
    // CMidiMeasure::SetKeySignatureAsEdit does.
    transaction->Begin(kMetaLabelInsertMidiEvent);
    T* event = InsertEventAsEdit<T>(transaction, measure, time, status, data);
    if (event)
        values(*event);
    transaction->End();
    return event;
}

// The exponent of two that MIDI stores for a denominator: 8 is halved to 4, 2 and 1, giving 3. A
// value that is no power of two is rounded down (6 gives 2), and 1 or less gives 0.
int Log2Denominator(int denominator)
{
    int log = 0;
    while (denominator > 1) {
        denominator >>= 1;
        ++log;
    }
    return log;
}

// Decoding valid UTF-8 as UTF-8 changes nothing, so a difference after the round trip shows that
// the bytes are in some other encoding.
bool IsValidUtf8(const std::string& bytes)
{
    return DecodeToUtf8(bytes, kEncodingUtf8) == bytes;
}

// The hex parameter over an event's data bytes.
std::unique_ptr<CMidiParam> HexParam(CMidiTrackEvent* event, const std::vector<uint8_t>& bytes, int index,
                                     std::string name)
{
    return std::make_unique<CMidiHexDataParam>(static_cast<int32_t>(bytes.size()), bytes.data(), event, index,
                                               std::move(name));
}

// Applies a hex parameter through the event's data edit, as one step.
template <typename Event>
bool ApplyHexParam(Event& event, CEditTransaction* transaction, CMidiParam* param)
{
    // A parameter of another kind is refused before Begin, so no empty step is opened for it. True
    // means that the parameter was taken, even when SetDataAsEdit finds the bytes unchanged and
    // does nothing.
    auto* hex = dynamic_cast<CMidiHexDataParam*>(param);
    if (!transaction || !hex)
        return false;
    transaction->Begin(kLabelChangeMidiEvent);
    event.SetDataAsEdit(transaction, hex->GetBytes());
    transaction->End();
    return true;
}

} // namespace

// The display name of a meta type. The resource ids do not follow the type numbers throughout
// (0x08, 0x09 and 0x21 stand apart), so they are listed case by case; a type without a case gets
// the common name 20521.
std::string GetMetaTypeName(int type)
{
    switch (type) {
    case 0x00: return LoadResString(20506);
    case 0x01: return LoadResString(20507);
    case 0x02: return LoadResString(20508);
    case 0x03: return LoadResString(20509);
    case 0x04: return LoadResString(20510);
    case 0x05: return LoadResString(20511);
    case 0x06: return LoadResString(20512);
    case 0x07: return LoadResString(20513);
    case 0x08: return LoadResString(20542);
    case 0x09: return LoadResString(20541);
    case 0x20: return LoadResString(20514);
    case 0x21: return LoadResString(20540);
    case 0x2F: return LoadResString(20515);
    case 0x51: return LoadResString(20516);
    case 0x54: return LoadResString(20517);
    case 0x58: return LoadResString(20518);
    case 0x59: return LoadResString(20519);
    case 0x7F: return LoadResString(20520);
    default: return LoadResString(20521);
    }
}

// The display name of a system message by its status byte. The ids have gaps, hence the table; a
// status without a case, such as 0xF4, gets the name 20496.
std::string GetSystemTypeName(int type)
{
    switch (type) {
    case 0xF0: return LoadResString(20491);
    case 0xF1: return LoadResString(20493);
    case 0xF2: return LoadResString(20494);
    case 0xF3: return LoadResString(20495);
    case 0xF6: return LoadResString(20481);
    case 0xF7: return LoadResString(20482);
    case 0xF8: return LoadResString(20498);
    case 0xFA: return LoadResString(20500);
    case 0xFB: return LoadResString(20501);
    case 0xFC: return LoadResString(20502);
    case 0xFE: return LoadResString(20504);
    case 0xFF: return LoadResString(20505);
    default: return LoadResString(20496);
    }
}

// Converts both ways between microseconds per quarter and quarters per minute, as each is 60000000
// divided by the other: 500000 gives 120 and 120 gives 500000. The quotient is cut to a whole
// number (461000 gives 130), and zero or negative input gives 0 instead of a division by zero.
int ConvertTempoMicrosecondsBpm(int64_t value)
{
    return value > 0 ? static_cast<int>(60000000 / value) : 0;
}

// ------------------------------------------------------------ meta base

std::vector<uint8_t> CMidiMetaEvent::GetDataBytes() const
{
    // The payload is obtained by letting the event write itself to a scratch stream and then
    // reading past the length prefix. Subclasses therefore need only WriteData, which must put the
    // length first.
    CMidiByteStream stream;
    if (!WriteData(stream, 0))
        return {};
    stream.Rewind();
    uint32_t length = 0;
    if (!stream.ReadVarLen(length))
        return {};
    // The count is limited to what was really written, so the copy cannot run past the end of the
    // scratch stream.
    const auto count = static_cast<int32_t>(std::min<uint32_t>(length, static_cast<uint32_t>(stream.GetRemaining())));
    return {stream.GetData() + stream.GetOffset(), stream.GetData() + stream.GetOffset() + count};
}

// The counterpart of GetDataBytes: the bytes are the payload alone, without a length prefix, and
// go through the subclass's ReadData. The size of the vector stands in for the length a file would
// state.
void CMidiMetaEvent::SetDataBytes(const std::vector<uint8_t>& bytes)
{
    CMidiByteStream stream(static_cast<int32_t>(bytes.size()), bytes.data());
    ReadData(stream.GetSize(), stream);
}

// Status byte, type byte, then length and payload from WriteData. The delta time before the event
// is left to the caller.
bool CMidiMetaEvent::Write(CMidiByteStream& stream, int layer) const
{
    return stream.WriteByte(kMidiMeta) && stream.WriteByte(m_kind) && WriteData(stream, layer);
}

std::string CMidiMetaEvent::GetParamText(int index, int layer) const
{
    if (index == 0)
        return GetMetaTypeName(m_kind);
    return CMidiTrackEvent::GetParamText(index, layer);
}

// Hands the event's present payload to its score chunk as an undoable change. It serialises the
// event as it is now, so callers must store the new value first. False when the partner is not a
// meta chunk.
bool CMidiMetaEvent::PushDataToScore(CEditTransaction* transaction)
{
    auto* chunk = dynamic_cast<CMetaEvChunk*>(GetScorePartner());
    if (!chunk)
        return false;
    return chunk->SetDataUndoable(transaction, GetDataBytes());
}

// Deletes a partnered event by deleting its score chunk, and an unpartnered one directly. Both
// ways run inside one step with the same label, so the user sees the same undo entry.
bool CMidiMetaEvent::DeleteMetaAsEdit(CEditTransaction* transaction)
{
    if (!transaction)
        return false;
    transaction->Begin(kMetaLabelDeleteMidiEvent);
    bool done;
    if (auto* chunk = dynamic_cast<CMetaEvChunk*>(GetScorePartner()))
        done = chunk->DeleteUndoable(transaction, 0);
    else
        done = DeleteEventAsEdit(transaction);
    transaction->End();
    return done;
}

// ------------------------------------------------------------ end of track

CMidiMetaEOT::~CMidiMetaEOT()
{
    // The track keeps a pointer to its end-of-track event and must drop it here, or it would point
    // to a destroyed object.
    if (m_ownerTrack)
        m_ownerTrack->ReleaseEndOfTrack(this);
}

std::unique_ptr<CMidiTrackEvent> CMidiMetaEOT::Clone() const
{
    auto clone = std::make_unique<CMidiMetaEOT>(GetId());
    clone->SetTimeAndData(GetTime(), GetEnteredTime());
    return clone;
}

// The event has no payload, so its whole data is the length byte 0.
bool CMidiMetaEOT::WriteData(CMidiByteStream& stream, int) const
{
    return stream.WriteByte(0);
}

std::string CMidiMetaEOT::GetParamName(int index) const
{
    return index == 5 ? LoadResString(kMetaStringValue) : CMidiMetaEvent::GetParamName(index);
}

// The end of track has no score partner to move, so the time change is recorded on the event
// directly. Moving to the time it already has records nothing and returns false.
bool CMidiMetaEOT::MoveAsEdit(CEditTransaction* transaction, int32_t absoluteTime)
{
    if (!transaction || !GetMeasure() || absoluteTime == GetAbsoluteTime())
        return false;
    return transaction->Record(std::make_unique<COpMidiEventTimeChg>(*this, absoluteTime));
}

bool CMidiMetaEOT::DeleteAsEdit(CEditTransaction* transaction)
{
    return transaction && GetMeasure() && transaction->Record(std::make_unique<COpMidiEventDel>(*this));
}

// ------------------------------------------------------------ time signature

void CMidiTimeSignature::GetMetre(int& numerator, int& denominator, int& clocks, int& thirtySeconds) const
{
    const CMidiSystem* bar = BarOfEvent(*this);
    numerator = bar ? bar->GetNumerator() : 4;
    denominator = bar ? bar->GetDenominator() : 4;
    clocks = bar ? bar->GetClocks() : CMidiSystem::kDefaultClocks;
    thirtySeconds = bar ? bar->GetThirtySeconds() : CMidiSystem::kDefaultThirtySeconds;
}

// Both time setters ignore their argument and store 0, which pins the event to the start of its
// bar; a metre in the middle of a bar would have no meaning for the bar's length.
bool CMidiTimeSignature::SetTime(int32_t)
{
    return CMidiMetaEvent::SetTime(0);
}

bool CMidiTimeSignature::SetEnteredTime(int32_t)
{
    return CMidiMetaEvent::SetEnteredTime(0);
}

// Only the id is carried over: the time is fixed at 0 and the metre belongs to the bar, so the
// copy reports the default metre until it stands in one.
std::unique_ptr<CMidiTrackEvent> CMidiTimeSignature::Clone() const
{
    return std::make_unique<CMidiTimeSignature>(GetId());
}

// Packs numerator and denominator exponent below a fixed top byte. For 6/8 the numerator 6 and the
// exponent 3 give 0x93060300. The mask keeps an oversized numerator from spilling into the top
// byte.
int32_t CMidiTimeSignature::GetShortMessage(int) const
{
    int n = 0, d = 0, c = 0, s = 0;
    GetMetre(n, d, c, s);
    return static_cast<int32_t>((147u << 24) | (((static_cast<uint32_t>(n) << 16) | (Log2Denominator(d) << 8)) & 0xFFFFFF));
}

// Stores the metre in the bar, so the event must already stand in a measure for the values to be
// kept. The second byte is an exponent: 3 becomes 1 << 3 = 8. A metre that is turned down still
// returns true, and the bar keeps the one it had.
bool CMidiTimeSignature::ReadData(int32_t length, CMidiByteStream& stream)
{
    uint8_t bytes[4];
    if (length < 4 || !stream.ReadBytes(4, bytes))
        return false;
    CMidiMeasure* measure = GetMeasure();
    CMidiSystem* bar = measure ? measure->GetSystem() : nullptr;
    // A numerator of 0 or a denominator beyond 128 would give a bar without length.
    if (bar && bytes[0] > 0 && bytes[1] <= 7)
        bar->SetMetre(bytes[0], static_cast<uint8_t>(1u << bytes[1]), bytes[2], bytes[3]);
    return true;
}

bool CMidiTimeSignature::WriteData(CMidiByteStream& stream, int) const
{
    int n = 0, d = 0, c = 0, s = 0;
    GetMetre(n, d, c, s);
    return stream.WriteByte(4) && stream.WriteByte(n) && stream.WriteByte(Log2Denominator(d)) && stream.WriteByte(c)
           && stream.WriteByte(s);
}

std::string CMidiTimeSignature::GetParamName(int index) const
{
    if (index >= 5 && index <= 8)
        return LoadResString(kStringMetreFirst + static_cast<uint32_t>(index - 5));
    return CMidiMetaEvent::GetParamName(index);
}

std::string CMidiTimeSignature::GetParamText(int index, int layer) const
{
    int values[4];
    GetMetre(values[0], values[1], values[2], values[3]);
    if (index >= 5 && index <= 8)
        return std::to_string(values[index - 5]);
    return CMidiMetaEvent::GetParamText(index, layer);
}

std::unique_ptr<CMidiParam> CMidiTimeSignature::CreateParam(int index)
{
    // Parameters 5 to 8 are numerator, denominator, clocks and 32nds. The last two are bounded to
    // 0-255 because WriteData gives each of them one byte.
    int n = 0, d = 0, c = 0, s = 0;
    GetMetre(n, d, c, s);
    switch (index) {
    case 2: {
        // Parameter 2 is not offered in a bar linked to the score; null tells the caller that
        // there is nothing to edit.
        const CMidiSystem* bar = BarOfEvent(*this);
        return bar && bar->GetScoreSystem() ? nullptr : CMidiMetaEvent::CreateParam(index);
    }
    case 5: return std::make_unique<CMidiMetrumNumerator>(this, index, GetParamName(index));
    case 6: return std::make_unique<CMidiMetrumDenominator>(this, index, GetParamName(index));
    case 7: return std::make_unique<CMidiNumericBoundParam>(c, 0, 255, this, index, GetParamName(index));
    case 8: return std::make_unique<CMidiNumericBoundParam>(s, 0, 255, this, index, GetParamName(index));
    default: return CMidiMetaEvent::CreateParam(index);
    }
}

bool CMidiTimeSignature::ApplyParam(CEditTransaction* transaction, CMidiParam* param)
{
    if (!param || param->GetNumber() < 5 || param->GetNumber() > 8)
        return CMidiMetaEvent::ApplyParam(transaction, param);
    auto* numeric = dynamic_cast<CMidiNumericParam*>(param);
    if (!transaction || !numeric)
        return false;
    // The edit takes all four values at once, so the current ones are read and only the edited one
    // replaced. Parameter 7, for example, overwrites values[2], the clocks.
    int values[4];
    GetMetre(values[0], values[1], values[2], values[3]);
    values[param->GetNumber() - 5] = numeric->GetValue();
    transaction->Begin(kLabelChangeMetre);
    SetMetreAsEdit(transaction, values[0], values[1], values[2], values[3]);
    transaction->End();
    return true;
}

// Changes the metre of the whole bar, not of this event alone. False means that nothing had to
// change or that the event has no bar. The method opens no step of its own; ApplyParam and
// InsertMeta call it inside theirs.
bool CMidiTimeSignature::SetMetreAsEdit(CEditTransaction* transaction, int numerator, int denominator, int clocks,
                                        int thirtySeconds)
{
    CMidiMeasure* measure = GetMeasure();
    CMidiSystem* bar = measure ? measure->GetSystem() : nullptr;
    if (!transaction || !bar)
        return false;
    if (bar->GetNumerator() == numerator && bar->GetDenominator() == denominator && bar->GetClocks() == clocks
        && bar->GetThirtySeconds() == thirtySeconds)
        return false;
    // In a linked bar the score system owns the metre, so the change is made there and its
    // measures are recomputed. Only numerator and denominator are passed on this route.
    if (CSystem* system = bar->GetScoreSystem()) {
        system->SetTimeSignatureUndoable(transaction, numerator, denominator);
        system->RecomputeMeasures();
        return true;
    }
    return transaction->Record(
        std::make_unique<COpMidiTimeSignatureChg>(*bar, numerator, denominator, clocks, thirtySeconds));
}

// In a linked bar the time signature chunk of the score system is deleted instead of the event. A
// system without such a chunk returns false and leaves everything as it is.
bool CMidiTimeSignature::DeleteAsEdit(CEditTransaction* transaction)
{
    const CMidiSystem* bar = BarOfEvent(*this);
    if (!transaction || !bar)
        return false;
    if (CSystem* system = bar->GetScoreSystem()) {
        CTimeSignatureChunk* chunk = system->GetTimeSignature();
        return chunk && chunk->DeleteUndoable(transaction, 0);
    }
    transaction->Begin(kMetaLabelDeleteMidiEvent);
    const bool done = DeleteEventAsEdit(transaction);
    transaction->End();
    return done;
}

// Inserts through InsertMidiTimeSignatureEdit, so a copy pasted into a linked bar changes the
// score's metre instead of adding a loose event.
CMidiTrackEvent* CMidiTimeSignature::InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure,
                                                      int32_t time)
{
    int n = 0, d = 0, c = 0, s = 0;
    GetMetre(n, d, c, s);
    return InsertMidiTimeSignatureEdit(transaction, measure, time, n, d, c, s);
}

// ------------------------------------------------------------ key signature

std::unique_ptr<CMidiTrackEvent> CMidiMetaKeySignature::Clone() const
{
    auto clone = std::make_unique<CMidiMetaKeySignature>(GetId(), m_key, m_minor);
    clone->SetTimeAndData(GetTime(), GetEnteredTime());
    return clone;
}

// The key is a signed byte, negative for flats: 0xFD becomes -3. Without the cast it would be read
// as 253.
bool CMidiMetaKeySignature::ReadData(int32_t length, CMidiByteStream& stream)
{
    uint8_t bytes[2];
    if (length < 2 || !stream.ReadBytes(2, bytes))
        return false;
    SetKey(static_cast<int8_t>(bytes[0]));
    SetMinor(bytes[1]);
    return true;
}

// Masking turns a negative key back into its two's complement byte, so -3 is written as 0xFD and
// ReadData returns it unchanged.
bool CMidiMetaKeySignature::WriteData(CMidiByteStream& stream, int) const
{
    return stream.WriteByte(2) && stream.WriteByte(m_key & 0xFF) && stream.WriteByte(m_minor ? 1 : 0);
}

std::string CMidiMetaKeySignature::GetParamName(int index) const
{
    if (index == 5)
        return LoadResString(kStringKey);
    if (index == 6)
        return LoadResString(kStringTonality);
    return CMidiMetaEvent::GetParamName(index);
}

std::string CMidiMetaKeySignature::GetParamText(int index, int layer) const
{
    if (index == 5)
        return CMidiKeySignatureParam::FormatKey(m_key);
    if (index == 6)
        return CMidiTonalityParam(const_cast<CMidiMetaKeySignature*>(this), 6, std::string()).GetText();
    return CMidiMetaEvent::GetParamText(index, layer);
}

// Key and tonality can be edited everywhere; parameter 2 is withheld in a linked bar, as it is for
// time signatures.
std::unique_ptr<CMidiParam> CMidiMetaKeySignature::CreateParam(int index)
{
    if (index == 5)
        return std::make_unique<CMidiKeySignatureParam>(this, index, GetParamName(index));
    if (index == 6)
        return std::make_unique<CMidiTonalityParam>(this, index, GetParamName(index));
    if (index == 2) {
        const CMidiSystem* bar = BarOfEvent(*this);
        if (bar && bar->GetScoreSystem())
            return nullptr;
    }
    return CMidiMetaEvent::CreateParam(index);
}

bool CMidiMetaKeySignature::ApplyParam(CEditTransaction* transaction, CMidiParam* param)
{
    // Parameters 5 and 6 share one label and one step. The tonality parameter counts as minor when
    // its value is 1.
    if (!param || (param->GetNumber() != 5 && param->GetNumber() != 6))
        return CMidiMetaEvent::ApplyParam(transaction, param);
    auto* numeric = dynamic_cast<CMidiNumericParam*>(param);
    if (!transaction || !numeric)
        return false;
    transaction->Begin(kLabelChangeKey);
    if (param->GetNumber() == 5)
        SetKeyAsEdit(transaction, numeric->GetValue());
    else
        SetModeAsEdit(transaction, numeric->GetValue() == 1);
    transaction->End();
    return true;
}

namespace {

// Sets the key in the score measure and reports whether there was one. The score takes the number
// of accidentals and their kind separately: key -3 passes 3 with 32, key 2 passes 2 with 128. Key
// 0 passes 0 with 32.
bool SetScoreKey(CMidiMeasure* measure, CEditTransaction* transaction, int key)
{
    CMeasure* score = measure ? measure->GetScoreMeasure() : nullptr;
    if (!score)
        return false;
    score->SetKeySignatureUndoable(transaction, std::abs(key), key > 0 ? 128 : 32, false);
    return true;
}

} // namespace

// The key is limited to seven flats or sharps before it is compared, so 9 on an event that already
// has 7 is no change. With a score measure only the score is edited here; otherwise the change is
// recorded on the event, which keeps its mode.
bool CMidiMetaKeySignature::SetKeyAsEdit(CEditTransaction* transaction, int key)
{
    key = std::clamp(key, -7, 7);
    if (!transaction || key == m_key || !GetMeasure())
        return false;
    if (SetScoreKey(GetMeasure(), transaction, key))
        return true;
    return transaction->Record(std::make_unique<COpMidiKeySignatureChg>(*this, key, m_minor));
}

// The mode is recorded on the event even in a linked measure; unlike the key, it is not passed to
// the score.
bool CMidiMetaKeySignature::SetModeAsEdit(CEditTransaction* transaction, bool minor)
{
    if (!transaction || minor == m_minor || !GetMeasure())
        return false;
    return transaction->Record(std::make_unique<COpMidiKeySignatureChg>(*this, m_key, minor));
}

bool CMidiMetaKeySignature::SetKeyAndModeAsEdit(CEditTransaction* transaction, int key, bool minor)
{
    key = std::clamp(key, -7, 7);
    if (!transaction || (key == m_key && minor == m_minor) || !GetMeasure())
        return false;
    // The score is touched only when the key differs, so a change of mode alone leaves it out. The
    // record that follows is made in both cases, because it carries the mode as well as the key.
    if (key != m_key)
        SetScoreKey(GetMeasure(), transaction, key);
    return transaction->Record(std::make_unique<COpMidiKeySignatureChg>(*this, key, minor));
}

// Records a change back to C major, so that undoing it restores the present key and mode. An event
// that already has these values adds no record. The transaction is not tested here and must not be
// null.
void CMidiMetaKeySignature::RecordDefaultValues(CEditTransaction* transaction)
{
    if (m_key != 0 || m_minor)
        transaction->Record(std::make_unique<COpMidiKeySignatureChg>(*this, 0, false));
}

bool CMidiMetaKeySignature::DeleteAsEdit(CEditTransaction* transaction)
{
    if (!transaction || !GetMeasure())
        return false;
    // In a linked measure the key signature chunk of the score is deleted in place of the event;
    // without a chunk the result is false.
    if (CMeasure* score = GetMeasure()->GetScoreMeasure()) {
        CKeySignatureChunk* chunk = score->GetKeySignature();
        return chunk && chunk->DeleteUndoable(transaction, 0);
    }
    transaction->Begin(kMetaLabelDeleteMidiEvent);
    const bool done = DeleteEventAsEdit(transaction);
    transaction->End();
    return done;
}

CMidiTrackEvent* CMidiMetaKeySignature::InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure,
                                                         int32_t time)
{
    return InsertMidiKeySignatureEdit(transaction, measure, time, m_key, m_minor);
}

// ------------------------------------------------------------ tempo

CMidiTempo::~CMidiTempo()
{
    // The document may hold this event as its initial tempo and must forget the pointer before the
    // object is gone.
    if (m_document)
        m_document->ForgetInitialTempo(this);
}

// Stores the reciprocal: 120 quarters per minute become 500000 microseconds. Zero or less stores
// 0, which GetBeatsPerMinute gives back as 0.
void CMidiTempo::SetQuarterTempo(int quarterNotesPerMinute)
{
    m_microsecondsPerQuarter =
        quarterNotesPerMinute > 0 ? 60000000u / static_cast<uint32_t>(quarterNotesPerMinute) : 0;
}

int CMidiTempo::GetBeatsPerMinute() const
{
    return ConvertTempoMicrosecondsBpm(static_cast<int32_t>(m_microsecondsPerQuarter));
}

std::unique_ptr<CMidiTrackEvent> CMidiTempo::Clone() const
{
    // A copy outlives its document (on the clipboard) and is never its initial tempo.
    auto clone = std::make_unique<CMidiTempo>(GetId(), nullptr);
    // The exact microseconds are copied, not the rounded beats per minute, so copying cannot
    // change the tempo.
    clone->SetTimeAndData(GetTime(), GetEnteredTime());
    clone->m_microsecondsPerQuarter = m_microsecondsPerQuarter;
    return clone;
}

// The tempo fills the three low bytes below a fixed top byte: 500000 is 0x07A120 and gives
// 0x8907A120.
int32_t CMidiTempo::GetShortMessage(int) const
{
    return static_cast<int32_t>((137u << 24) | (m_microsecondsPerQuarter & 0xFFFFFF));
}

// Three bytes, highest first: 07 A1 20 gives 0x07A120, or 500000 microseconds. A shorter payload
// returns false and leaves the tempo as it was.
bool CMidiTempo::ReadData(int32_t length, CMidiByteStream& stream)
{
    uint8_t bytes[3];
    if (length < 3 || !stream.ReadBytes(3, bytes))
        return false;
    m_microsecondsPerQuarter = (static_cast<uint32_t>(bytes[0]) << 16) | (bytes[1] << 8) | bytes[2];
    return true;
}

bool CMidiTempo::WriteData(CMidiByteStream& stream, int) const
{
    return stream.WriteByte(3) && stream.WriteByte(static_cast<int>((m_microsecondsPerQuarter >> 16) & 0xFF))
           && stream.WriteByte(static_cast<int>((m_microsecondsPerQuarter >> 8) & 0xFF))
           && stream.WriteByte(static_cast<int>(m_microsecondsPerQuarter & 0xFF));
}

std::string CMidiTempo::GetParamName(int index) const
{
    return index == 5 ? LoadResString(kStringTempo) : CMidiMetaEvent::GetParamName(index);
}

std::string CMidiTempo::GetParamText(int index, int layer) const
{
    return index == 5 ? std::to_string(GetBeatsPerMinute()) : CMidiMetaEvent::GetParamText(index, layer);
}

std::unique_ptr<CMidiParam> CMidiTempo::CreateParam(int index)
{
    // The start value is raised to at least 1, the lower bound of the parameter, because a stored
    // tempo of 0 gives 0 beats per minute.
    if (index == 5)
        return std::make_unique<CMidiNumericBoundParam>(std::max(GetBeatsPerMinute(), 1), 1,
                                                        static_cast<int32_t>(kMaxTempoBpm), this, index,
                                                        GetParamName(index));
    return CMidiMetaEvent::CreateParam(index);
}

bool CMidiTempo::ApplyParam(CEditTransaction* transaction, CMidiParam* param)
{
    if (!param || param->GetNumber() != 5)
        return CMidiMetaEvent::ApplyParam(transaction, param);
    auto* numeric = dynamic_cast<CMidiNumericParam*>(param);
    if (!transaction || !numeric || numeric->GetValue() < 1)
        return false;
    // The parameter is in beats per minute but the event stores microseconds, so it is converted
    // here. The largest value the parameter allows, 16777215, still gives 3; only a value above
    // 60000000 would give 0 and be refused.
    const int microseconds = ConvertTempoMicrosecondsBpm(numeric->GetValue());
    if (microseconds < 1)
        return false;
    transaction->Begin(kLabelTempo);
    SetTempoAsEdit(transaction, static_cast<uint32_t>(microseconds));
    transaction->End();
    return true;
}

// Changes the tempo where it is owned: first in a partnered tempo mark, then in the score's
// default tempo when this is the document's initial tempo, and else on the event. The score routes
// take whole beats per minute, while the event keeps the exact microseconds.
bool CMidiTempo::SetTempoAsEdit(CEditTransaction* transaction, uint32_t microseconds)
{
    if (!transaction || microseconds == m_microsecondsPerQuarter)
        return false;
    const int bpm = ConvertTempoMicrosecondsBpm(microseconds);
    if (auto* mark = dynamic_cast<ITempoChange*>(GetScorePartner()))
        return mark->SetTempoUndoable(transaction, bpm);
    // The event's own document pointer comes first; an event made without one, such as a clone,
    // finds the document through its place in a track.
    CMidi* midi = m_document ? m_document : GetMidi();
    CScore* score = midi ? midi->GetScore() : nullptr;
    if (score && midi->GetInitialTempo() == this) {
        int unit = 0, dots = 0, tempo = 0;
        score->GetDefaultTempo(unit, dots, tempo);
        // The score counts its default tempo in a note value of its own. 120 quarters per minute
        // with a dotted quarter as the unit, one and a half quarters long, become 80. The lower
        // limit of 1 keeps the division valid for a unit without length.
        const int64_t unitTicks = std::max<int64_t>(NoteValueDuration(unit, dots), 1);
        const auto unitTempo = static_cast<int>(static_cast<int64_t>(bpm) * kQuarterNoteTicks / unitTicks);
        score->SetDefaultTempoUndoable(transaction, unit, dots, unitTempo);
        return true;
    }
    return GetMeasure() && transaction->Record(std::make_unique<COpMidiTempoChg>(*this, microseconds));
}

// A tempo without a score mark is moved like an ordinary event. With one, the mark is moved in the
// score, which needs a measure and a time inside it instead of an absolute time.
bool CMidiTempo::MoveAsEdit(CEditTransaction* transaction, int32_t absoluteTime)
{
    auto* mark = dynamic_cast<ITempoChange*>(GetScorePartner());
    if (!mark || !GetMeasure())
        return CMidiMetaEvent::MoveAsEdit(transaction, absoluteTime);
    const CMidiTrack* track = GetTrack();
    CMidiPart* part = track ? track->GetPart() : nullptr;
    // Looks up the bar that holds the new time. With a bar starting at 3840 and a new time of
    // 4000, the mark goes 160 ticks into that bar's base measure.
    CMidiSystem* bar = part ? part->FindSystemAtTime(absoluteTime, false) : nullptr;
    if (!bar || !transaction)
        return false;
    CMidiMeasure* target = bar->GetBaseMeasure();
    return target && mark->MoveToTimeUndoable(transaction, target, absoluteTime - bar->GetStartTime());
}

// Records a return to kDefaultTempo, so that undo restores the present tempo; nothing is recorded
// when it is already the default. The caller must pass a transaction.
void CMidiTempo::RecordDefaultValues(CEditTransaction* transaction)
{
    if (m_microsecondsPerQuarter != kDefaultTempo)
        transaction->Record(std::make_unique<COpMidiTempoChg>(*this, kDefaultTempo));
}

bool CMidiTempo::DeleteAsEdit(CEditTransaction* transaction)
{
    if (!transaction || !GetMeasure())
        return false;
    // The partner must be both a measure chunk, which can be deleted, and a tempo change. Any
    // other partner is left alone and the event itself is deleted.
    if (auto* mark = dynamic_cast<CMeasureChunk*>(GetScorePartner()))
        if (dynamic_cast<ITempoChange*>(mark))
            return mark->DeleteUndoable(transaction, 0);
    transaction->Begin(kMetaLabelDeleteMidiEvent);
    const bool done = DeleteEventAsEdit(transaction);
    transaction->End();
    return done;
}

CMidiTrackEvent* CMidiTempo::InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time)
{
    return InsertMidiTempoEdit(transaction, measure, time, m_microsecondsPerQuarter);
}

// ------------------------------------------------------------ raw data

std::unique_ptr<CMidiTrackEvent> CMidiMetaData::Clone() const
{
    auto clone = std::make_unique<CMidiMetaData>(GetId(), GetKind());
    clone->SetTimeAndData(GetTime(), GetEnteredTime());
    clone->m_data = m_data;
    return clone;
}

// The old data is replaced only after a complete read, so a failed one leaves the event unchanged.
bool CMidiMetaData::ReadData(int32_t length, CMidiByteStream& stream)
{
    bool ok = false;
    std::vector<uint8_t> bytes = ReadBytesOf(stream, length, ok);
    if (ok)
        m_data = std::move(bytes);
    return ok;
}

bool CMidiMetaData::WriteData(CMidiByteStream& stream, int) const
{
    return WriteLengthAndBytes(stream, m_data.data(), m_data.size());
}

std::string CMidiMetaData::GetParamName(int index) const
{
    return index == 5 ? LoadResString(kMetaStringValue) : CMidiMetaEvent::GetParamName(index);
}

std::string CMidiMetaData::GetParamText(int index, int layer) const
{
    return index == 5 ? HexText(m_data) : CMidiMetaEvent::GetParamText(index, layer);
}

std::unique_ptr<CMidiParam> CMidiMetaData::CreateParam(int index)
{
    return index == 5 ? HexParam(this, m_data, index, GetParamName(index)) : CMidiMetaEvent::CreateParam(index);
}

bool CMidiMetaData::ApplyParam(CEditTransaction* transaction, CMidiParam* param)
{
    if (!param || param->GetNumber() != 5)
        return CMidiMetaEvent::ApplyParam(transaction, param);
    return ApplyHexParam(*this, transaction, param);
}

// Unchanged bytes return false without a record. For a partnered event the new bytes go straight
// to the chunk, and m_data is not touched here; otherwise the change is recorded on the event.
bool CMidiMetaData::SetDataAsEdit(CEditTransaction* transaction, const std::vector<uint8_t>& bytes)
{
    if (!transaction || bytes == m_data)
        return false;
    if (auto* chunk = dynamic_cast<CMetaEvChunk*>(GetScorePartner()))
        return chunk->SetDataUndoable(transaction, bytes);
    return GetMeasure() && transaction->Record(std::make_unique<COpMidiMetaDataChg>(*this, bytes));
}

// Records the emptying of the payload, so that undo brings the present bytes back. An empty event
// adds no record, and the transaction must not be null.
void CMidiMetaData::RecordDefaultValues(CEditTransaction* transaction)
{
    if (!m_data.empty())
        transaction->Record(std::make_unique<COpMidiMetaDataChg>(*this, std::vector<uint8_t>()));
}

bool CMidiMetaData::DeleteAsEdit(CEditTransaction* transaction)
{
    return DeleteMetaAsEdit(transaction);
}

// The type goes along with the bytes, so the copy keeps its kind; the insertion chooses the score
// route when the target bar is linked.
CMidiTrackEvent* CMidiMetaData::InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time)
{
    return InsertMidiMetaDataEdit(transaction, GetKind(), measure, time, m_data);
}

// ------------------------------------------------------------ numbers

CMidiMetaNumber::CMidiMetaNumber(int32_t id, int type, int size)
    : CMidiMetaEvent(id, type), m_size(size >= 1 ? std::min(size, 4) : DefaultSize(type))
{
}

// Two bytes for a sequence number, one for a channel or port prefix. Other types get all four, so
// no part of the value is lost.
int CMidiMetaNumber::DefaultSize(int type)
{
    switch (type) {
    case kMetaSequenceNumber: return 2;
    case kMetaChannelPrefix:
    case kMetaPortPrefix: return 1;
    default: return 4;
    }
}

std::unique_ptr<CMidiTrackEvent> CMidiMetaNumber::Clone() const
{
    auto clone = std::make_unique<CMidiMetaNumber>(GetId(), GetKind(), m_size);
    clone->SetTimeAndData(GetTime(), GetEnteredTime());
    clone->m_value = m_value;
    return clone;
}

// Reads m_size bytes with the highest first: with size 2, the bytes 01 2C give 0x012C, or 300. A
// payload shorter than m_size is refused and the value stays.
bool CMidiMetaNumber::ReadData(int32_t length, CMidiByteStream& stream)
{
    uint8_t bytes[4];
    if (length < m_size || !stream.ReadBytes(m_size, bytes))
        return false;
    uint32_t value = 0;
    for (int i = 0; i < m_size; ++i)
        value = (value << 8) | bytes[i];
    m_value = value;
    return true;
}

// Writes the size as the length byte and then the bytes from the highest down, so 300 with size 2
// becomes 02 01 2C. Higher bytes of a value that does not fit into m_size are not written.
bool CMidiMetaNumber::WriteData(CMidiByteStream& stream, int) const
{
    if (!stream.WriteByte(m_size))
        return false;
    for (int i = m_size - 1; i >= 0; --i)
        if (!stream.WriteByte(static_cast<int>((m_value >> (8 * i)) & 0xFF)))
            return false;
    return true;
}

std::string CMidiMetaNumber::GetParamName(int index) const
{
    return index == 5 ? LoadResString(kMetaStringValue) : CMidiMetaEvent::GetParamName(index);
}

std::string CMidiMetaNumber::GetParamText(int index, int layer) const
{
    return index == 5 ? std::to_string(static_cast<int32_t>(m_value)) : CMidiMetaEvent::GetParamText(index, layer);
}

std::unique_ptr<CMidiParam> CMidiMetaNumber::CreateParam(int index)
{
    if (index == 5)
        return std::make_unique<CMidiNumericParam>(static_cast<int32_t>(m_value), this, index, GetParamName(index),
                                                   10);
    return CMidiMetaEvent::CreateParam(index);
}

bool CMidiMetaNumber::ApplyParam(CEditTransaction* transaction, CMidiParam* param)
{
    if (!param || param->GetNumber() != 5)
        return CMidiMetaEvent::ApplyParam(transaction, param);
    auto* numeric = dynamic_cast<CMidiNumericParam*>(param);
    if (!transaction || !numeric)
        return false;
    transaction->Begin(kLabelChangeMidiEvent);
    SetValueAsEdit(transaction, static_cast<uint32_t>(numeric->GetValue()));
    transaction->End();
    return true;
}

bool CMidiMetaNumber::SetValueAsEdit(CEditTransaction* transaction, uint32_t value)
{
    if (!transaction || value == m_value)
        return false;
    // The value is stored first because PushDataToScore builds the chunk's data from the event; in
    // the other order the chunk would receive the old number.
    if (dynamic_cast<CMetaEvChunk*>(GetScorePartner())) {
        m_value = value;
        return PushDataToScore(transaction);
    }
    return GetMeasure() && transaction->Record(std::make_unique<COpMidiMetaNumberChg>(*this, value));
}

void CMidiMetaNumber::RecordDefaultValues(CEditTransaction* transaction)
{
    if (m_value != 0)
        transaction->Record(std::make_unique<COpMidiMetaNumberChg>(*this, 0));
}

bool CMidiMetaNumber::DeleteAsEdit(CEditTransaction* transaction)
{
    return DeleteMetaAsEdit(transaction);
}

CMidiTrackEvent* CMidiMetaNumber::InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time)
{
    return InsertMidiMetaNumberEdit(transaction, GetKind(), measure, time, m_value);
}

// ------------------------------------------------------------ SMPTE offset

uint32_t CMidiMetaSMPTE::GetPacked() const
{
    return static_cast<uint32_t>(m_bytes[0]) | (static_cast<uint32_t>(m_bytes[1]) << 8)
           | (static_cast<uint32_t>(m_bytes[2]) << 16) | (static_cast<uint32_t>(m_bytes[3]) << 24);
}

// Takes apart what GetPacked builds, byte by byte from the low end. Both must keep the same order,
// since edits and insertions carry the offset in this form.
void CMidiMetaSMPTE::SetValue(uint32_t packed, int fraction)
{
    for (int i = 0; i < 4; ++i)
        m_bytes[i] = static_cast<uint8_t>(packed >> (8 * i));
    m_bytes[4] = static_cast<uint8_t>(fraction);
}

std::unique_ptr<CMidiTrackEvent> CMidiMetaSMPTE::Clone() const
{
    auto clone = std::make_unique<CMidiMetaSMPTE>(GetId());
    clone->SetTimeAndData(GetTime(), GetEnteredTime());
    std::copy(std::begin(m_bytes), std::end(m_bytes), clone->m_bytes);
    return clone;
}

bool CMidiMetaSMPTE::ReadData(int32_t length, CMidiByteStream& stream)
{
    return length >= 5 && stream.ReadBytes(5, m_bytes);
}

bool CMidiMetaSMPTE::WriteData(CMidiByteStream& stream, int) const
{
    return stream.WriteByte(5) && stream.WriteBytes(5, m_bytes);
}

std::string CMidiMetaSMPTE::GetParamName(int index) const
{
    if (index >= 5 && index <= 9)
        return LoadResString(kStringSmpteFirst + static_cast<uint32_t>(index - 5));
    return CMidiMetaEvent::GetParamName(index);
}

std::string CMidiMetaSMPTE::GetParamText(int index, int layer) const
{
    if (index >= 5 && index <= 9)
        return std::to_string(int(m_bytes[index - 5]));
    return CMidiMetaEvent::GetParamText(index, layer);
}

std::unique_ptr<CMidiParam> CMidiMetaSMPTE::CreateParam(int index)
{
    // The upper bounds of parameters 5 to 9, in the order of m_bytes; the lower bound is 0 for
    // each.
    static constexpr int32_t kMaximum[5] = {127, 59, 59, 29, 99};
    if (index >= 5 && index <= 9)
        return std::make_unique<CMidiNumericBoundParam>(m_bytes[index - 5], 0, kMaximum[index - 5], this, index,
                                                        GetParamName(index));
    return CMidiMetaEvent::CreateParam(index);
}

bool CMidiMetaSMPTE::ApplyParam(CEditTransaction* transaction, CMidiParam* param)
{
    if (!param || param->GetNumber() < 5 || param->GetNumber() > 9)
        return CMidiMetaEvent::ApplyParam(transaction, param);
    auto* numeric = dynamic_cast<CMidiNumericBoundParam*>(param);
    if (!transaction || !numeric)
        return false;
    // Works on a copy and leaves m_bytes alone, because SetValueAsEdit compares the new value with
    // the stored one and would otherwise find no change to make.
    uint8_t bytes[5];
    std::copy(std::begin(m_bytes), std::end(m_bytes), bytes);
    bytes[param->GetNumber() - 5] = static_cast<uint8_t>(numeric->GetValue());
    const uint32_t packed = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8)
                            | (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    transaction->Begin(kLabelChangeSmpte);
    SetValueAsEdit(transaction, packed, bytes[4]);
    transaction->End();
    return true;
}

bool CMidiMetaSMPTE::SetValueAsEdit(CEditTransaction* transaction, uint32_t packed, int fraction)
{
    // The fraction is compared as a byte, the form in which it is stored, so both sides have the
    // same range.
    if (!transaction || (packed == GetPacked() && static_cast<uint8_t>(fraction) == m_bytes[4]))
        return false;
    // The event takes the new offset before the push, since the chunk is given the bytes the event
    // would write.
    if (dynamic_cast<CMetaEvChunk*>(GetScorePartner())) {
        SetValue(packed, fraction);
        return PushDataToScore(transaction);
    }
    return GetMeasure() && transaction->Record(std::make_unique<COpMidiSMPTEChg>(*this, packed, fraction));
}

void CMidiMetaSMPTE::RecordDefaultValues(CEditTransaction* transaction)
{
    if (GetPacked() != 0 || m_bytes[4] != 0)
        transaction->Record(std::make_unique<COpMidiSMPTEChg>(*this, 0, 0));
}

bool CMidiMetaSMPTE::DeleteAsEdit(CEditTransaction* transaction)
{
    return DeleteMetaAsEdit(transaction);
}

CMidiTrackEvent* CMidiMetaSMPTE::InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time)
{
    return InsertMidiMetaSmpteEdit(transaction, measure, time, GetPacked(), m_bytes[4]);
}

// ------------------------------------------------------------ texts

std::string CMidiMetaText::GetText() const
{
    return IsValidUtf8(m_bytes) ? m_bytes : DecodeToUtf8(m_bytes, kEncodingCp1252);
}

void CMidiMetaText::SetText(const std::string& text)
{
    m_bytes = text;
}

std::unique_ptr<CMidiTrackEvent> CMidiMetaText::Clone() const
{
    auto clone = std::make_unique<CMidiMetaText>(GetId(), GetKind());
    clone->SetTimeAndData(GetTime(), GetEnteredTime());
    clone->m_bytes = m_bytes;
    return clone;
}

// Only a negative length fails. A length of 0, or one beyond the end of the stream, gives an empty
// text and still returns true.
bool CMidiMetaText::ReadData(int32_t length, CMidiByteStream& stream)
{
    if (length < 0)
        return false;
    std::string bytes;
    if (length > 0 && length <= stream.GetRemaining()) {
        bytes.assign(reinterpret_cast<const char*>(stream.GetData() + stream.GetOffset()),
                     static_cast<std::size_t>(length));
        // The text was copied straight from the stream's buffer, so this call serves only to move
        // the read position past it.
        stream.ReadBytes(length, nullptr);
    }
    // SetText rather than a plain assignment, so that a track name or instrument name event also
    // passes the text on to its track or instrument.
    SetText(bytes);
    return true;
}

bool CMidiMetaText::WriteData(CMidiByteStream& stream, int) const
{
    const std::string bytes = GetWrittenBytes();
    return WriteLengthAndBytes(stream, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string CMidiMetaText::GetParamName(int index) const
{
    return index == 5 ? LoadResString(kMetaStringValue) : CMidiMetaEvent::GetParamName(index);
}

std::string CMidiMetaText::GetParamText(int index, int layer) const
{
    return index == 5 ? GetText() : CMidiMetaEvent::GetParamText(index, layer);
}

std::unique_ptr<CMidiParam> CMidiMetaText::CreateParam(int index)
{
    if (index == 5)
        return std::make_unique<CMidiStringParam>(GetText(), this, index, GetParamName(index), -1);
    return CMidiMetaEvent::CreateParam(index);
}

bool CMidiMetaText::ApplyParam(CEditTransaction* transaction, CMidiParam* param)
{
    if (!param || param->GetNumber() != 5)
        return CMidiMetaEvent::ApplyParam(transaction, param);
    // The comparison uses GetText, the text shown to the user, so confirming an unchanged text
    // opens no undo step.
    auto* text = dynamic_cast<CMidiStringParam*>(param);
    if (!transaction || !text || text->GetText() == GetText())
        return false;
    transaction->Begin(kLabelChangeText);
    SetTextAsEdit(transaction, text->GetText());
    transaction->End();
    return true;
}

bool CMidiMetaText::SetTextAsEdit(CEditTransaction* transaction, const std::string& text)
{
    return SetMetaTextAsEdit(transaction, text);
}

// The shared part of the text edits, called directly by subclasses that first change something of
// their own. A partnered event takes the text before the push, because the chunk's data is built
// from it.
bool CMidiMetaText::SetMetaTextAsEdit(CEditTransaction* transaction, const std::string& text)
{
    if (!transaction)
        return false;
    if (dynamic_cast<CMetaEvChunk*>(GetScorePartner())) {
        SetText(text);
        return PushDataToScore(transaction);
    }
    return GetMeasure() && transaction->Record(std::make_unique<COpMidiTextChg>(*this, text));
}

// Records a change to an empty text unless the event has none, so that undo restores the present
// one. The transaction is used untested.
void CMidiMetaText::RecordDefaultValues(CEditTransaction* transaction)
{
    if (!m_bytes.empty())
        transaction->Record(std::make_unique<COpMidiTextChg>(*this, std::string()));
}

bool CMidiMetaText::DeleteAsEdit(CEditTransaction* transaction)
{
    return DeleteMetaAsEdit(transaction);
}

// The decoded text is passed on, not the raw bytes, so a copy of a text in code page 1252 is
// stored as UTF-8.
CMidiTrackEvent* CMidiMetaText::InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time)
{
    return InsertMidiMetaTextEdit(transaction, GetKind(), measure, time, GetText());
}

std::unique_ptr<CMidiTrackEvent> CMidiCopyrightText::Clone() const
{
    auto clone = std::make_unique<CMidiCopyrightText>(GetId());
    clone->SetTimeAndData(GetTime(), GetEnteredTime());
    clone->SetTextBytes(GetTextBytes());
    return clone;
}

// ------------------------------------------------------------ track names

namespace {

// The first track-name event of a track, searched from the first measure.
const CMidiTrackNameText* FirstTrackName(const CMidiTrack& track)
{
    for (int m = 0; m < track.GetMeasureCount(); ++m) {
        const CMidiMeasure* measure = track.GetMeasure(m);
        for (int e = 0; e < measure->GetEventCount(); ++e)
            if (const auto* name = dynamic_cast<const CMidiTrackNameText*>(measure->GetEvent(e)))
                return name;
    }
    return nullptr;
}

// A track without a staff takes the text of its first name event (empty without one).
void RenewTrackName(CMidiTrack& track, const CMidiTrackNameText* leaving)
{
    // A track with a staff shows the staff's name, so its name events have no say there.
    if (track.GetStaff())
        return;
    const CMidiTrackNameText* first = FirstTrackName(track);
    if (first == leaving) {
        first = nullptr;
        // The next one after the leaving event names the track.
        bool passed = false;
        for (int m = 0; m < track.GetMeasureCount() && !first; ++m) {
            const CMidiMeasure* measure = track.GetMeasure(m);
            for (int e = 0; e < measure->GetEventCount() && !first; ++e) {
                const auto* name = dynamic_cast<const CMidiTrackNameText*>(measure->GetEvent(e));
                if (name == leaving)
                    passed = true;
                else if (name && passed)
                    first = name;
            }
        }
    }
    track.SetOwnName(first ? first->GetText() : std::string());
}

} // namespace

std::unique_ptr<CMidiTrackEvent> CMidiTrackNameText::Clone() const
{
    auto clone = std::make_unique<CMidiTrackNameText>(GetId());
    clone->SetTimeAndData(GetTime(), GetEnteredTime());
    clone->SetTextBytes(GetTextBytes());
    return clone;
}

// On a track with a staff the staff's name is shown in place of the stored bytes, so a renamed
// staff shows at once without an edit to this event.
std::string CMidiTrackNameText::GetText() const
{
    const CMidiTrack* track = GetTrack();
    if (track && track->GetStaff())
        return track->GetDisplayName();
    return CMidiMetaText::GetText();
}

// Writes the name the user sees on a staff track. Elsewhere the raw bytes go out, not the decoded
// text, so a name read in another encoding is written back unchanged.
std::string CMidiTrackNameText::GetWrittenBytes() const
{
    const CMidiTrack* track = GetTrack();
    return track && track->GetStaff() ? track->GetDisplayName() : GetTextBytes();
}

void CMidiTrackNameText::SetText(const std::string& text)
{
    // The text is stored first and then read back through the base class. This class's own GetText
    // would return the staff's present name and so lose the new one.
    CMidiMetaText::SetText(text);
    CMidiTrack* track = GetTrack();
    if (!track)
        return;
    if (track->GetStaff()) {
        track->SetNameAsEdit(nullptr, CMidiMetaText::GetText());
        return;
    }
    // Only the first name event names a track without a staff; later ones keep their text to
    // themselves.
    if (FirstTrackName(*track) == this)
        track->SetOwnName(CMidiMetaText::GetText());
}

// On a staff track the name belongs to the staff, so its change is recorded too, with the same
// text for name and abbreviation. The event's own text follows in either case, so both are undone
// together when the caller has a step open.
bool CMidiTrackNameText::SetTextAsEdit(CEditTransaction* transaction, const std::string& text)
{
    CMidiTrack* track = GetTrack();
    if (transaction && track)
        if (CStaff* staff = track->GetStaff())
            transaction->Record(std::make_unique<COpStaffNameAbbr>(*staff, text, text));
    return SetMetaTextAsEdit(transaction, text);
}

// A new name event may now be the first of its track, so the name is worked out again from all of
// them.
void CMidiTrackNameText::OnAttached()
{
    if (CMidiTrack* track = GetTrack())
        RenewTrackName(*track, nullptr);
}

void CMidiTrackNameText::OnDetached(CMidiTrack* track)
{
    // The measure forgot this event already: the remaining ones name the track.
    if (track)
        RenewTrackName(*track, nullptr);
}

// ------------------------------------------------------------ instrument names

std::unique_ptr<CMidiTrackEvent> CMidiInstrumentNameText::Clone() const
{
    auto clone = std::make_unique<CMidiInstrumentNameText>(GetId());
    clone->SetTimeAndData(GetTime(), GetEnteredTime());
    clone->SetTextBytes(GetTextBytes());
    clone->m_instrumentList = m_instrumentList;
    clone->m_instrumentId = m_instrumentId;
    return clone;
}

// The link is a list and an id, not a pointer to the instrument, and is resolved at each use. An
// instrument no longer in the list is thus not reached through a stale pointer, but the list
// itself must outlive the link.
CMidiInstrument* CMidiInstrumentNameText::GetInstrument() const
{
    return m_instrumentList ? m_instrumentList->FindById(m_instrumentId) : nullptr;
}

// An instrument that belongs to no list cannot be found again by id, so it clears the link just as
// null does.
void CMidiInstrumentNameText::SetInstrument(CMidiInstrument* instrument)
{
    CMidiInstrumentList* list = instrument ? instrument->GetList() : nullptr;
    m_instrumentList = list;
    m_instrumentId = list ? instrument->GetId() : -1;
}

// A linked event shows the instrument's current name and falls back to its own text only without
// one.
std::string CMidiInstrumentNameText::GetText() const
{
    const CMidiInstrument* instrument = GetInstrument();
    return instrument ? instrument->GetName() : CMidiMetaText::GetText();
}

std::string CMidiInstrumentNameText::GetWrittenBytes() const
{
    const CMidiInstrument* instrument = GetInstrument();
    return instrument ? instrument->GetName() : GetTextBytes();
}

// The text is kept in the event and also given to the linked instrument, read back through the
// base class because this class's GetText would return the instrument's old name.
void CMidiInstrumentNameText::SetText(const std::string& text)
{
    CMidiMetaText::SetText(text);
    if (CMidiInstrument* instrument = GetInstrument())
        instrument->SetName(CMidiMetaText::GetText());
}

bool CMidiInstrumentNameText::Write(CMidiByteStream& stream, int layer) const
{
    if (const CMidiInstrument* instrument = GetInstrument()) {
        // A complete channel prefix event, followed by the delta time 0 of the name event after
        // it. It ties the name to the instrument's channel: channel 9 gives FF 20 01 09 00. The
        // mask keeps the channel within 0 to 15.
        const uint8_t prefix[5] = {0xFF, 0x20, 0x01, static_cast<uint8_t>(instrument->GetChannel() & 0x0F), 0x00};
        if (!stream.WriteBytes(5, prefix))
            return false;
    }
    return CMidiMetaText::Write(stream, layer);
}

bool CMidiInstrumentNameText::SetInstrumentAsEdit(CEditTransaction* transaction, CMidiInstrument* instrument)
{
    if (instrument == GetInstrument())
        return false;
    // Without an open step, or for an event outside a measure, the link is set directly and cannot
    // be undone; only inside one is it recorded as an operation.
    if (!transaction || !transaction->IsOpen() || !GetMeasure()) {
        SetInstrument(instrument);
        return true;
    }
    return transaction->Record(std::make_unique<COpMidiTextInstrChg>(*this, instrument));
}

bool CMidiInstrumentNameText::DeleteAsEdit(CEditTransaction* transaction)
{
    if (!transaction)
        return false;
    transaction->Begin(kMetaLabelDeleteMidiEvent);
    // The link is cleared by its own record before the deletion, while the event still stands in
    // its measure. Undo runs backwards, so the event returns first and then gets its instrument
    // back.
    SetInstrumentAsEdit(transaction, nullptr);
    const bool done = DeleteMetaAsEdit(transaction);
    transaction->End();
    return done;
}

CMidiTrackEvent* CMidiInstrumentNameText::InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure,
                                                           int32_t time)
{
    return InsertMidiInstrumentNameEdit(transaction, measure, time, GetInstrument());
}

// ------------------------------------------------------------ lyrics

std::string CMidiLyricText::GetSyllable() const
{
    const std::string text = GetText();
    if (text.empty())
        return "_";
    // Only a trailing separator is dropped; a syllable with nothing after it keeps its letters.
    const bool separatorLast = text.size() > 1 && (text.back() == ' ' || text.back() == '-');
    return separatorLast ? text.substr(0, text.size() - 1) : text;
}

// A trailing space, or an empty text, ends the word. Any other ending, with or without a hyphen,
// counts as a syllable that is continued.
char CMidiLyricText::GetSeparator() const
{
    const std::string text = GetText();
    return text.empty() || text.back() == ' ' ? ' ' : '-';
}

// Gives the lyric in the form the score uses. With a partnered column the record comes from the
// score's first lyric line and the duration from the column's longest voice. Without one the
// syllable and separator are cut from the event's text, and the duration keeps its initial value.
CTimedLyricRecord CMidiLyricText::MakeLyricRecord() const
{
    CTimedLyricRecord timed;
    timed.time = GetTime();
    const auto* column = dynamic_cast<const CVerticalEventChunk*>(GetScorePartner());
    const CMidiMeasure* measure = GetMeasure();
    if (column) {
        timed.record = column->GetLyric(0);
        if (measure)
            timed.duration = measure->ScoreDurationToTicks(column->GetLongestVoiceLength(false));
        return timed;
    }
    timed.record.Set(GetSyllable(), static_cast<uint8_t>(GetSeparator()), 0);
    return timed;
}

std::unique_ptr<CMidiTrackEvent> CMidiLyricText::Clone() const
{
    auto clone = std::make_unique<CMidiLyricText>(GetId());
    clone->SetTimeAndData(GetTime(), GetEnteredTime());
    clone->SetTextBytes(GetTextBytes());
    return clone;
}

// A lyric without a score column is edited as a plain text event. With one, the score owns the
// words, so the first lyric line of the column is changed and the event's own bytes are not
// touched here.
bool CMidiLyricText::SetTextAsEdit(CEditTransaction* transaction, const std::string& text)
{
    auto* column = dynamic_cast<CVerticalEventChunk*>(GetScorePartner());
    if (!column)
        return SetMetaTextAsEdit(transaction, text);
    if (!transaction)
        return false;
    CLyricRecord record;
    record.Set(text.empty() ? std::string("_") : text, !text.empty() && text.back() == ' ' ? ' ' : '-', 0);
    return column->ChangeLyricUndoable(transaction, 0, record);
}

std::unique_ptr<CMidiParam> CMidiLyricText::CreateParam(int index)
{
    // Parameter 2 is withheld while the lyric hangs on a score column.
    if (index == 2 && dynamic_cast<CVerticalEventChunk*>(GetScorePartner()))
        return nullptr;
    return CMidiMetaText::CreateParam(index);
}

CMidiTrackEvent* CMidiLyricText::InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time)
{
    return InsertMidiLyricEventEdit(transaction, measure, time, GetText());
}

// ------------------------------------------------------------ system exclusive

bool CMidiSysExEvent::ReadData(int32_t length, CMidiByteStream& stream)
{
    bool ok = false;
    std::vector<uint8_t> bytes = ReadBytesOf(stream, length, ok);
    if (ok)
        m_data = std::move(bytes);
    return ok;
}

std::unique_ptr<CMidiTrackEvent> CMidiSysExEvent::Clone() const
{
    auto clone = std::make_unique<CMidiSysExEvent>(GetId());
    clone->SetTimeAndData(GetTime(), GetEnteredTime());
    clone->m_data = m_data;
    return clone;
}

// This override writes no type byte as meta events do: the status is followed at once by the
// length and the data.
bool CMidiSysExEvent::Write(CMidiByteStream& stream, int) const
{
    return stream.WriteByte(kMidiSysEx) && WriteLengthAndBytes(stream, m_data.data(), m_data.size());
}

std::string CMidiSysExEvent::GetParamName(int index) const
{
    return index == 5 ? LoadResString(kStringSysExData) : CMidiTrackEvent::GetParamName(index);
}

std::string CMidiSysExEvent::GetParamText(int index, int layer) const
{
    if (index == 0)
        return GetSystemTypeName(m_type);
    if (index == 5)
        return HexText(m_data);
    return CMidiTrackEvent::GetParamText(index, layer);
}

std::unique_ptr<CMidiParam> CMidiSysExEvent::CreateParam(int index)
{
    return index == 5 ? HexParam(this, m_data, index, GetParamName(index)) : CMidiTrackEvent::CreateParam(index);
}

bool CMidiSysExEvent::ApplyParam(CEditTransaction* transaction, CMidiParam* param)
{
    if (!param || param->GetNumber() != 5)
        return CMidiTrackEvent::ApplyParam(transaction, param);
    return ApplyHexParam(*this, transaction, param);
}

bool CMidiSysExEvent::SetDataAsEdit(CEditTransaction* transaction, const std::vector<uint8_t>& bytes)
{
    if (!transaction || bytes == m_data)
        return false;
    if (auto* chunk = dynamic_cast<CSysExEvChunk*>(GetScorePartner())) {
        // Stored before the chunk is changed, because the bytes handed over come from
        // GetDataBytes. CMidiSysCommon's version of it puts the type byte in front of the data.
        m_data = bytes;
        return chunk->SetDataUndoable(transaction, GetDataBytes());
    }
    return GetMeasure() && transaction->Record(std::make_unique<COpMidiSysExChg>(*this, bytes));
}

void CMidiSysExEvent::RecordDefaultValues(CEditTransaction* transaction)
{
    if (!m_data.empty())
        transaction->Record(std::make_unique<COpMidiSysExChg>(*this, std::vector<uint8_t>()));
}

bool CMidiSysExEvent::DeleteAsEdit(CEditTransaction* transaction)
{
    if (!transaction)
        return false;
    transaction->Begin(kMetaLabelDeleteMidiEvent);
    bool done;
    if (auto* chunk = dynamic_cast<CSysExEvChunk*>(GetScorePartner()))
        done = chunk->DeleteUndoable(transaction, 0);
    else
        done = DeleteEventAsEdit(transaction);
    transaction->End();
    return done;
}

CMidiTrackEvent* CMidiSysExEvent::InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time)
{
    return InsertMidiSysExEdit(transaction, measure, time, m_data);
}

// The first payload byte is the message type and the rest its data: F3 05 gives type F3 and the
// single data byte 05. An empty payload leaves the type as it was.
bool CMidiSysCommon::ReadData(int32_t length, CMidiByteStream& stream)
{
    if (!CMidiSysExEvent::ReadData(length, stream))
        return false;
    if (!Data().empty()) {
        SetType(Data().front());
        Data().erase(Data().begin());
    }
    return true;
}

// Joins type and data again, the inverse of SetDataBytes. The result has at least one byte, since
// the type is always there.
std::vector<uint8_t> CMidiSysCommon::GetDataBytes() const
{
    std::vector<uint8_t> bytes;
    bytes.reserve(GetData().size() + 1);
    bytes.push_back(static_cast<uint8_t>(GetType()));
    bytes.insert(bytes.end(), GetData().begin(), GetData().end());
    return bytes;
}

void CMidiSysCommon::SetDataBytes(const std::vector<uint8_t>& bytes)
{
    Data() = bytes;
    if (!Data().empty()) {
        SetType(Data().front());
        Data().erase(Data().begin());
    }
}

std::unique_ptr<CMidiTrackEvent> CMidiSysCommon::Clone() const
{
    auto clone = std::make_unique<CMidiSysCommon>(GetId(), GetType());
    clone->SetTimeAndData(GetTime(), GetEnteredTime());
    clone->Data() = GetData();
    return clone;
}

// The type counts as part of the payload, so the length is one more than the data: type F3 with
// the data 05 is written with length 2. ReadData relies on this form.
bool CMidiSysCommon::Write(CMidiByteStream& stream, int) const
{
    return stream.WriteByte(kMidiSysCommon) && stream.WriteVarLen(static_cast<uint32_t>(GetData().size() + 1))
           && stream.WriteByte(GetType())
           && stream.WriteBytes(static_cast<int32_t>(GetData().size()), GetData().data());
}

CMidiTrackEvent* CMidiSysCommon::InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time)
{
    return InsertMidiSysCommonEdit(transaction, GetType(), measure, time, GetData());
}

// ------------------------------------------------------------ insert operations

CMidiTrackEvent* InsertMetaThroughScore(CEditTransaction* transaction, int type, CMidiMeasure* measure, int32_t time,
                                        const std::vector<uint8_t>& bytes)
{
    // Inserts a score chunk instead of an event; the type and the payload go into its record, and
    // the time is converted from MIDI ticks to score ticks. Null without a transaction or a score
    // measure.
    CMeasure* score = measure ? measure->GetScoreMeasure() : nullptr;
    if (!transaction || !score)
        return nullptr;
    const int32_t id = transaction->NewObjectId();
    transaction->Begin(kMetaLabelInsertMidiEvent);
    CMidiChunkRecord record;
    record.tag = CMetaEvChunk::kTag;
    record.time = MidiTicksToScoreTicks(measure, time);
    record.valueA = type;
    record.data = bytes;
    CMidiChunk* chunk = InsertMidiChunkUndoable(transaction, score, id, record);
    transaction->End();
    // The MIDI event is not made here but looked up as the chunk's partner once the step is
    // closed. Null therefore means that there is no chunk or no partner for it.
    return chunk ? dynamic_cast<CMidiTrackEvent*>(chunk->GetMidiPartner()) : nullptr;
}

CMidiMetaData* InsertMidiMetaDataEdit(CEditTransaction* transaction, int type, CMidiMeasure* measure, int32_t time,
                                      const std::vector<uint8_t>& bytes)
{
    if (IsScoreLinkedBar(measure))
        return dynamic_cast<CMidiMetaData*>(InsertMetaThroughScore(transaction, type, measure, time, bytes));
    return InsertMeta<CMidiMetaData>(transaction, measure, time, kMidiMeta, type,
                                     [&](CMidiMetaData& e) { e.SetDataAsEdit(transaction, bytes); });
}

CMidiMetaNumber* InsertMidiMetaNumberEdit(CEditTransaction* transaction, int type, CMidiMeasure* measure,
                                          int32_t time, uint32_t value)
{
    if (IsScoreLinkedBar(measure)) {
        // A temporary event turns the value into payload bytes, so number sizes are decided in one
        // place: 5 as a sequence number becomes 00 05. It joins no measure and is gone after the
        // call.
        CMidiMetaNumber temporary(0, type);
        temporary.SetValue(value);
        return dynamic_cast<CMidiMetaNumber*>(
            InsertMetaThroughScore(transaction, type, measure, time, temporary.GetDataBytes()));
    }
    return InsertMeta<CMidiMetaNumber>(transaction, measure, time, kMidiMeta, type,
                                       [&](CMidiMetaNumber& e) { e.SetValueAsEdit(transaction, value); });
}

CMidiMetaSMPTE* InsertMidiMetaSmpteEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time,
                                        uint32_t packed, int fraction)
{
    if (IsScoreLinkedBar(measure)) {
        // As with numbers, a temporary event lays out the five payload bytes for the chunk.
        CMidiMetaSMPTE temporary(0);
        temporary.SetValue(packed, fraction);
        return dynamic_cast<CMidiMetaSMPTE*>(
            InsertMetaThroughScore(transaction, kMetaSmpte, measure, time, temporary.GetDataBytes()));
    }
    return InsertMeta<CMidiMetaSMPTE>(transaction, measure, time, kMidiMeta, kMetaSmpte,
                                      [&](CMidiMetaSMPTE& e) { e.SetValueAsEdit(transaction, packed, fraction); });
}

CMidiMetaEOT* InsertMidiEndOfTrackEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time)
{
    if (!transaction || !measure)
        return nullptr;
    transaction->Begin(kMetaLabelInsertMidiEvent);
    // The id is drawn first and passed to the operation, so the new event can be found by it
    // afterwards. The end of track is inserted directly even in a linked bar.
    const int32_t id = transaction->NewObjectId();
    if (transaction->IsOpen())
        transaction->Record(std::make_unique<COpMidiEventIns>(*measure, id, time, kMidiMeta, kMetaEndOfTrack));
    transaction->End();
    return dynamic_cast<CMidiMetaEOT*>(measure->FindEventById(id));
}

CMidiMetaKeySignature* InsertMidiKeySignatureEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time,
                                                  int key, bool minor)
{
    // In a bar of a linked system the measure sets its own key and the given time is not used,
    // since a key signature there belongs to the whole measure.
    if (measure && measure->GetSystem() && measure->GetSystem()->GetScoreSystem())
        return measure->SetKeySignatureAsEdit(transaction, key, minor);
    return InsertMeta<CMidiMetaKeySignature>(
        transaction, measure, time, kMidiMeta, kMetaKeySignature,
        [&](CMidiMetaKeySignature& e) { e.SetKeyAndModeAsEdit(transaction, key, minor); });
}

CMidiTempo* InsertMidiTempoEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time,
                                uint32_t microseconds)
{
    CSystem* system = measure && measure->GetSystem() ? measure->GetSystem()->GetScoreSystem() : nullptr;
    if (system && system->GetMeasure(0)) {
        // A hidden tempo mark in the system's first measure; its twin comes with the synchronisation.
        if (!transaction)
            return nullptr;
        CMeasure* first = system->GetMeasure(0);
        transaction->Begin(kMetaLabelInsertMidiEvent);
        const int32_t id = transaction->NewObjectId();
        CTempoMarkChunk* mark = InsertTempoMarkUndoable(
            transaction, first, first->TimeToPosition(MidiTicksToScoreTicks(measure, time)), id);
        if (mark) {
            // The mark takes whole beats per minute, so 500000 microseconds are passed as 120.
            // Tempo, hidden state and insertion share one step and are undone together.
            mark->ChangeTempoUndoable(transaction, 4, 0, ConvertTempoMicrosecondsBpm(microseconds));
            mark->SetHiddenUndoable(transaction, true);
        }
        transaction->End();
        return mark ? dynamic_cast<CMidiTempo*>(mark->GetMidiPartner()) : nullptr;
    }
    return InsertMeta<CMidiTempo>(transaction, measure, time, kMidiMeta, kMetaTempo,
                                  [&](CMidiTempo& e) { e.SetTempoAsEdit(transaction, microseconds); });
}

CMidiTimeSignature* InsertMidiTimeSignatureEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time,
                                                int numerator, int denominator, int clocks, int thirtySeconds)
{
    CMidiSystem* bar = measure ? measure->GetSystem() : nullptr;
    // A linked bar changes its metre as a whole: the time, the clocks and the 32nds have no part
    // in this route.
    if (bar && bar->GetScoreSystem())
        return bar->ChangeMetre(transaction, numerator, denominator);
    return InsertMeta<CMidiTimeSignature>(transaction, measure, time, kMidiMeta, kMetaTimeSignature,
                                          [&](CMidiTimeSignature& e) {
                                              e.SetMetreAsEdit(transaction, numerator, denominator, clocks,
                                                               thirtySeconds);
                                          });
}

CMidiMetaText* InsertMidiMetaTextEdit(CEditTransaction* transaction, int type, CMidiMeasure* measure, int32_t time,
                                      const std::string& text)
{
    if (IsScoreLinkedBar(measure)) {
        // The temporary event stores the text and yields the bytes it would write, so the chunk
        // gets the same payload as a text event in a file.
        CMidiMetaText temporary(0, type);
        temporary.SetText(text);
        return dynamic_cast<CMidiMetaText*>(
            InsertMetaThroughScore(transaction, type, measure, time, temporary.GetDataBytes()));
    }
    return InsertMeta<CMidiMetaText>(transaction, measure, time, kMidiMeta, type,
                                     [&](CMidiMetaText& e) { e.SetTextAsEdit(transaction, text); });
}

CMidiInstrumentNameText* InsertMidiInstrumentNameEdit(CEditTransaction* transaction, CMidiMeasure* measure,
                                                      int32_t time, CMidiInstrument* instrument)
{
    // Inserted as an event even in a linked bar; the values set afterwards are the instrument
    // link, not a text.
    return InsertMeta<CMidiInstrumentNameText>(
        transaction, measure, time, kMidiMeta, kMetaInstrumentName,
        [&](CMidiInstrumentNameText& e) { e.SetInstrumentAsEdit(transaction, instrument); });
}

CMidiLyricText* InsertMidiLyricEventEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time,
                                         const std::string& text)
{
    // Inserts the event itself, with no regard to a score. InsertMidiLyricEdit is the variant that
    // puts the words into the score when there is one.
    return InsertMeta<CMidiLyricText>(transaction, measure, time, kMidiMeta, kMetaLyric,
                                      [&](CMidiLyricText& e) { e.SetTextAsEdit(transaction, text); });
}

CMidiLyricText* InsertMidiLyricEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time,
                                    const std::string& text)
{
    // A lyric in a linked measure belongs to a column of the score, so the words are written there
    // and the column's MIDI partner is returned. Without a score measure a plain lyric event is
    // inserted.
    CMeasure* score = measure ? measure->GetScoreMeasure() : nullptr;
    if (!score)
        return InsertMidiLyricEventEdit(transaction, measure, time, text);
    if (!transaction)
        return nullptr;
    transaction->Begin(kMetaLabelInsertMidiEvent);
    const int32_t x = score->TimeToPosition(MidiTicksToScoreTicks(measure, time));
    CVerticalEventChunk* column = score->FindNearestVerticalEvent(x, 0);
    if (!column) {
        // A lyric where no chord stands gets a column with a rest.
        column = InsertVerticalEventUndoable(transaction, score, x);
        if (column)
            InsertRestUndoable(transaction, column, 0, 2);
    }
    if (column) {
        // The temporary event splits the text the way a lyric event does, so "la-" becomes the
        // syllable "la" with the separator '-'. Only the record is used; the time comes from the
        // column.
        CMidiLyricText temporary(0);
        temporary.SetText(text);
        column->ChangeLyricUndoable(transaction, 0, temporary.MakeLyricRecord().record);
    }
    transaction->End();
    return column ? dynamic_cast<CMidiLyricText*>(column->GetMidiPartner()) : nullptr;
}

namespace {

// A system-exclusive or system-common event: through a score chunk when the measure is linked.
template <typename T>
T* InsertSystemEvent(CEditTransaction* transaction, int status, int type, CMidiMeasure* measure, int32_t time,
                     const std::vector<uint8_t>& bytes)
{
    if (!transaction || !measure)
        return nullptr;
    // Here the link of the measure alone decides, without a look at the system. The message type
    // goes into the record beside its data instead of in front of them.
    if (CMeasure* score = measure->GetScoreMeasure()) {
        const int32_t id = transaction->NewObjectId();
        transaction->Begin(kMetaLabelInsertMidiEvent);
        CMidiChunkRecord record;
        record.tag = CSysExEvChunk::kTag;
        record.time = MidiTicksToScoreTicks(measure, time);
        record.valueA = type;
        record.data = bytes;
        CMidiChunk* chunk = InsertMidiChunkUndoable(transaction, score, id, record);
        transaction->End();
        return chunk ? dynamic_cast<T*>(chunk->GetMidiPartner()) : nullptr;
    }
    // A system-exclusive event has its type in the status already, so 0 is passed as data; a
    // system-common event passes its type there.
    return InsertMeta<T>(transaction, measure, time, status, status == kMidiSysEx ? 0 : type,
                         [&](T& e) { e.SetDataAsEdit(transaction, bytes); });
}

} // namespace

CMidiSysExEvent* InsertMidiSysExEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time,
                                     const std::vector<uint8_t>& bytes)
{
    return InsertSystemEvent<CMidiSysExEvent>(transaction, kMidiSysEx, kMidiSysEx, measure, time, bytes);
}

CMidiSysCommon* InsertMidiSysCommonEdit(CEditTransaction* transaction, int type, CMidiMeasure* measure, int32_t time,
                                        const std::vector<uint8_t>& bytes)
{
    return InsertSystemEvent<CMidiSysCommon>(transaction, kMidiSysCommon, type, measure, time, bytes);
}

// ------------------------------------------------------------ bar edits

CMidiMetaKeySignature* CMidiMeasure::SetKeySignatureAsEdit(CEditTransaction* transaction, int key, bool minor)
{
    CMidiSystem* bar = GetSystem();
    CMidiTrack* track = GetTrack();
    if (!transaction || !bar || !track)
        return nullptr;
    // Limited here as well because the score call below takes the key directly, without passing
    // through the event's own clamping.
    key = std::clamp(key, -7, 7);
    // One undo step, whether or not the caller has one open.
    transaction->Begin(kLabelChangeKey);
    CMidiMetaKeySignature* own = bar->GetOwnKeySignature(track->GetIndex());
    if (CMeasure* score = GetScoreMeasure()) {
        score->SetKeySignatureUndoable(transaction, std::abs(key), key > 0 ? 128 : 32, false);
        // Asked for again because the change in the score can give the measure a key event it did
        // not have, or another one. The mode is then set on that event.
        own = bar->GetOwnKeySignature(track->GetIndex());
        if (own)
            own->SetModeAsEdit(transaction, minor);
    } else if (own) {
        own->SetKeyAndModeAsEdit(transaction, key, minor);
    } else {
        InsertMeta<CMidiMetaKeySignature>(
            transaction, this, 0, kMidiMeta, kMetaKeySignature,
            [&](CMidiMetaKeySignature& e) { e.SetKeyAndModeAsEdit(transaction, key, minor); });
    }
    transaction->End();
    return own;
}

// Lists the lyrics of the bar with times relative to its start, one entry per column or event.
// Anything that starts at or after the played end of the bar is left out, so a measure without a
// bar, whose end is 0, yields nothing.
void CMidiMeasure::CollectLyrics(std::vector<std::vector<CTimedLyricRecord>>& result) const
{
    result.clear();
    const CMidiSystem* bar = GetSystem();
    const int32_t end = bar ? bar->GetPlayedLength() : 0;
    if (const CMeasure* score = GetScoreMeasure()) {
        for (CMeasureChunk* chunk : score->GetChunks()) {
            const auto* column = dynamic_cast<const CVerticalEventChunk*>(chunk);
            if (!column)
                continue;
            const int32_t start = ScoreDurationToTicks(column->GetTime());
            if (start >= end)
                continue;
            // The duration is cut at the end of the bar: with an end of 1920, a column at 1800
            // that lasts 480 ticks gets 120.
            const int32_t length =
                std::min(ScoreDurationToTicks(column->GetLongestVoiceLength(false)), end - start);
            if (column->GetLyricCount() == 0 || length <= 0)
                continue;
            // A score column can carry several lyric lines; they stay together in one entry and
            // share the same start and length.
            std::vector<CTimedLyricRecord> lines;
            for (const CLyricRecord& record : column->GetLyrics())
                lines.push_back({record, start, length});
            result.push_back(std::move(lines));
        }
        return;
    }
    for (int i = 0; i < GetEventCount(); ++i) {
        const auto* lyric = dynamic_cast<const CMidiLyricText*>(GetEvent(i));
        // Without a score each lyric event makes an entry of its own with a single line.
        if (lyric && lyric->GetTime() < end)
            result.push_back({lyric->MakeLyricRecord()});
    }
}

void CMidiSystem::SetKeySignatureAsEdit(CEditTransaction* transaction, int sharpsOrFlats, bool minor)
{
    if (!transaction)
        return;
    // The outer step gathers the changes of the single measures, each of which opens its own, into
    // one undo entry. Slots without a measure are skipped.
    transaction->Begin(kLabelChangeKey);
    for (int i = 0; i < GetSlotCount(); ++i)
        if (CMidiMeasure* measure = GetMeasure(i))
            measure->SetKeySignatureAsEdit(transaction, sharpsOrFlats, minor);
    transaction->End();
}

bool CMidiSystem::SetTempoAsEdit(CEditTransaction* transaction, uint32_t microseconds)
{
    const CMidi* midi = m_part ? m_part->GetDocument() : nullptr;
    CMidiTempo* tempo = nullptr;
    // The first part asks the document for the tempo event, other parts search their base track.
    // The time is one tick past the bar's start so that a tempo standing exactly on the start
    // counts too.
    if (midi && m_part == midi->GetPart(0))
        tempo = midi->FindTempoEvent(m_startTime + 1);
    else if (m_part && m_part->GetBaseTrack())
        tempo = dynamic_cast<CMidiTempo*>(m_part->GetBaseTrack()->FindLatestEvent(m_startTime + 1, kMidiMeta, kMetaTempo));
    // The event found is changed where it stands, which may be before this bar. An equal tempo
    // returns false without an edit; only when no event is found is one inserted at the start of
    // the bar.
    if (tempo)
        return tempo->GetMicrosecondsPerQuarter() != microseconds && tempo->SetTempoAsEdit(transaction, microseconds);
    return InsertMidiTempoEdit(transaction, GetBaseMeasure(), 0, microseconds) != nullptr;
}

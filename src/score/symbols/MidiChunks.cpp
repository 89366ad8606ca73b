/*
 * Stores, edits, copies and creates the chunks that hold one raw MIDI event each. An undoable edit
 * copies the record, changes one field and hands the copy to ApplyRecordUndoable, which either
 * records an operation or calls SetRecord at once. SetRecord also brings the MIDI partner up to
 * date, so code that writes the record directly has to do that itself. In the stream the common
 * fields come first and the class's own values after them, and each ReadValues must keep the order
 * of its WriteValues. New chunks start empty and get their content from a record applied after
 * insertion.
 */
#include "score/symbols/MidiChunks.h"

#include "score/edit/EditTransaction.h"
#include "score/edit/MeasureOperations.h"
#include "score/edit/SymbolOperations.h"
#include "midi/MidiEvent.h"
#include "midi/ScoreSync.h"
#include "platform/CodePage.h"
#include "score/Measure.h"
#include "score/symbols/LongChunk.h"
#include "score/stream/EnfStream.h"

CMidiChunk::CMidiChunk(Tag tag, int32_t id, int32_t subKind) : CMeasureChunk(tag, id)
{
    m_record.tag = tag;
    m_record.valueA = subKind;
}

void CMidiChunk::Read(CEnfReadStream& stream)
{
    CMeasureChunk::Read(stream);
    // The tag comes from the chunk, not from the values read here. The channel is a signed byte,
    // so a -1 written as 255 comes back as -1.
    m_record.tag = GetTag();
    m_record.valueA = stream.ReadI32();
    m_record.time = stream.ReadI32();
    m_record.channel = stream.ReadI8();
    ReadValues(stream);
}

void CMidiChunk::WriteBody(CEnfWriteStream& stream, uint32_t flags)
{
    CMeasureChunk::WriteBody(stream, flags);
    stream.WriteI32(m_record.valueA);
    stream.WriteI32(m_record.time);
    stream.WriteU8(static_cast<uint32_t>(m_record.channel) & 0xFF);
    WriteValues(stream);
}

void CMidiChunk::SetRecord(const CMidiChunkRecord& record)
{
    m_record = record;
    // The chunk's own tag wins over the one passed in, so a record taken from another class can't
    // make the two disagree. Without a track event as partner nothing is synchronised.
    m_record.tag = GetTag();
    if (auto* event = dynamic_cast<CMidiTrackEvent*>(GetMidiPartner()))
        SyncMidiChunkToEvent(event);
}

bool CMidiChunk::ApplyRecordUndoable(CEditTransaction* transaction, const CMidiChunkRecord& record)
{
    if (CEditTransaction::Records(transaction))
        return transaction->Record(std::make_unique<COpMidiChunkChg>(*this, record));
    SetRecord(record);
    return true;
}

bool CMidiChunk::DeleteUndoable(CEditTransaction* transaction, uint32_t hint)
{
    if (CEditTransaction::Records(transaction))
        ApplyRecordUndoable(transaction, m_record);
    return CMeasureChunk::DeleteUndoable(transaction, hint);
}

bool CMidiChunk::ChangeValueUndoable(CEditTransaction* transaction, int32_t CMidiChunkRecord::*field,
                                     int32_t value)
{
    // An equal value counts as success and leaves no entry in the transaction.
    if (m_record.*field == value)
        return true;
    // The whole record is copied, so the fields not named, the data bytes included, go through
    // unchanged.
    CMidiChunkRecord changed = m_record;
    changed.*field = value;
    return ApplyRecordUndoable(transaction, changed);
}

void CMidiChunk::ChangeVoice(CEditTransaction* transaction, int voice)
{
    ChangeValueUndoable(transaction, &CMidiChunkRecord::channel, voice);
}

bool CMidiChunk::SetPressureUndoable(CEditTransaction* transaction, int32_t pressure)
{
    return ChangeValueUndoable(transaction, &CMidiChunkRecord::valueC, pressure);
}

bool CMidiChunk::SetBendUndoable(CEditTransaction* transaction, int32_t bend)
{
    return ChangeValueUndoable(transaction, &CMidiChunkRecord::valueB, bend);
}

bool CMidiChunk::SetProgramUndoable(CEditTransaction* transaction, int32_t program)
{
    // The program is stored as a byte and compared as one.
    if (static_cast<uint8_t>(m_record.valueB) == static_cast<uint8_t>(program))
        return true;
    // On a chunk holding 5, a request for 261 stops at the test above, since 261 cut to a byte is
    // 5. Other values are kept in full in the record and cut to a byte only when written.
    return ChangeValueUndoable(transaction, &CMidiChunkRecord::valueB, program);
}

bool CMidiChunk::SetDataUndoable(CEditTransaction* transaction, const std::vector<uint8_t>& data)
{
    if (m_record.data == data)
        return true;
    CMidiChunkRecord changed = m_record;
    changed.data = data;
    return ApplyRecordUndoable(transaction, changed);
}

bool CMidiChunk::MoveToTimeUndoable(CEditTransaction* transaction, int32_t time)
{
    return ChangeValueUndoable(transaction, &CMidiChunkRecord::time, time);
}

void CMidiChunk::SetTimeAndPosition(int32_t time)
{
    // Nothing is recorded here, and the time is written past SetRecord, so the partner is
    // synchronised by hand at the end. Outside a measure only the time changes.
    m_record.time = time;
    if (CMeasure* measure = GetMeasure())
        SetXPosition(measure->TimeToPosition(time));
    if (auto* event = dynamic_cast<CMidiTrackEvent*>(GetMidiPartner()))
        SyncMidiChunkToEvent(event);
}

CMidiChunk* CMidiChunk::CloneIntoMeasureUndoable(CMeasure* measure, CEditTransaction* transaction,
                                                 int32_t offset, ISpanMeasureMap* map) const
{
    // The transaction is required even for a plain copy, since it supplies the new id.
    if (!measure || !transaction)
        return nullptr;
    // A track name is never copied.
    if (GetTag() == CMetaEvChunk::kTag && m_record.valueA == CMetaEvChunk::kTrackNameType)
        return nullptr;
    // The sum is taken in 64 bits so that a large offset can't overflow.
    int64_t x = static_cast<int64_t>(GetXPosition()) + offset;
    CMeasure* target = measure;
    // An x exactly at the right edge stays in its measure. From three quarters of the width, an
    // offset of half a width gives 1.25 widths, which becomes a quarter of the next measure.
    // Running out of measures ends the copy with null.
    while (target && x > kMeasureWidthUnits) {
        target = target->GetNextSystemMeasure();
        x -= kMeasureWidthUnits;
    }
    if (!target)
        return nullptr;
    CMidiChunkRecord copy = m_record;
    // The time is worked out anew from x, because the target's bar may have another length: a
    // quarter of the width in a bar of 960 ticks gives 240.
    copy.time = static_cast<int32_t>(x * target->GetBarLength() / kMeasureWidthUnits);
    CMidiChunk* pasted = InsertMidiChunkUndoable(transaction, target, transaction->NewObjectId(), copy);
    if (pasted && map)
        map->RegisterCopy(GetId(), pasted);
    return pasted;
}

// ---------------------------------------------------------------- the classes

void CChanPressureChunk::ReadValues(CEnfReadStream& stream)
{
    Record().valueC = stream.ReadI32();
}

void CChanPressureChunk::WriteValues(CEnfWriteStream& stream) const
{
    stream.WriteI32(GetRecord().valueC);
}

void CKeyPressureChunk::ReadValues(CEnfReadStream& stream)
{
    // Pressure precedes key here, the reverse of the controller chunk, which stores its number
    // before its value.
    Record().valueC = stream.ReadI32();
    Record().valueB = stream.ReadI32();
}

void CKeyPressureChunk::WriteValues(CEnfWriteStream& stream) const
{
    stream.WriteI32(GetRecord().valueC);
    stream.WriteI32(GetRecord().valueB);
}

void CControlEvChunk::ReadValues(CEnfReadStream& stream)
{
    Record().valueB = stream.ReadI32();
    Record().valueC = stream.ReadI32();
}

void CControlEvChunk::WriteValues(CEnfWriteStream& stream) const
{
    stream.WriteI32(GetRecord().valueB);
    stream.WriteI32(GetRecord().valueC);
}

void CControlEvChunk::SetRecord(const CMidiChunkRecord& record)
{
    // The base call comes first, so the new record is in place when the controller change is
    // synchronised. That second step needs a measure with a MIDI measure.
    CMidiChunk::SetRecord(record);
    if (CMeasure* measure = GetMeasure())
        if (CMidiMeasure* midiMeasure = measure->GetMidiMeasure())
            SyncControlChangeChunk(this, midiMeasure, nullptr);
}

bool CControlEvChunk::SetEventValueUndoable(CEditTransaction* transaction, int value)
{
    // Controller value and pressure share value C, so the pressure setter serves both.
    return SetPressureUndoable(transaction, value);
}

bool CControlEvChunk::MoveToTimeUndoable(CEditTransaction* transaction, CMidiMeasure*, int32_t time)
{
    // The MIDI measure isn't needed: the time is relative to the chunk's own measure. The
    // qualified name selects the base version with two parameters.
    return CMidiChunk::MoveToTimeUndoable(transaction, time);
}

void CPitchBendChunk::ReadValues(CEnfReadStream& stream)
{
    Record().valueB = stream.ReadI32();
}

void CPitchBendChunk::WriteValues(CEnfWriteStream& stream) const
{
    stream.WriteI32(GetRecord().valueB);
}

void CProgramChangeChunk::ReadValues(CEnfReadStream& stream)
{
    Record().valueB = stream.ReadU8();
}

void CProgramChangeChunk::WriteValues(CEnfWriteStream& stream) const
{
    stream.WriteU8(static_cast<uint32_t>(GetRecord().valueB) & 0xFF);
}

void CMetaEvChunk::ReadValues(CEnfReadStream& stream)
{
    stream.ReadByteVector(Record().data);
}

void CMetaEvChunk::WriteValues(CEnfWriteStream& stream) const
{
    stream.WriteBlob(GetRecord().data.data(), GetRecord().data.size());
}

std::string CMetaEvChunk::GetText() const
{
    const auto& bytes = GetRecord().data;
    // The length is passed along, so the bytes need no terminating zero and may contain zeros.
    return DecodeToUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                        kEncodingCp1252);
}

void CMetaEvChunk::SetMetaText(const std::string& text)
{
    // Starting from the current record keeps type, time and channel. This path records no undo.
    CMidiChunkRecord changed = GetRecord();
    changed.data = MetaTextToBytes(text);
    SetRecord(changed);
}

bool CMetaEvChunk::SetMetaTextUndoable(CEditTransaction* transaction, const std::string& text)
{
    // The comparison is made on encoded bytes, so two texts that encode alike count as no change.
    return SetDataUndoable(transaction, MetaTextToBytes(text));
}

void CSysExEvChunk::ReadValues(CEnfReadStream& stream)
{
    stream.ReadByteVector(Record().data);
}

void CSysExEvChunk::WriteValues(CEnfWriteStream& stream) const
{
    stream.WriteBlob(GetRecord().data.data(), GetRecord().data.size());
}

// ---------------------------------------------------------------- free routines

std::unique_ptr<CMidiChunk> CreateMidiChunk(Tag tag, int32_t id, int32_t subKind)
{
    // The sub-kind reaches only meta and system-exclusive chunks; the others start with 0 in value
    // A until a record is applied.
    switch (tag) {
    case CChanPressureChunk::kTag: return std::make_unique<CChanPressureChunk>(id);
    case CKeyPressureChunk::kTag: return std::make_unique<CKeyPressureChunk>(id);
    case CControlEvChunk::kTag: return std::make_unique<CControlEvChunk>(id);
    case CPitchBendChunk::kTag: return std::make_unique<CPitchBendChunk>(id);
    case CProgramChangeChunk::kTag: return std::make_unique<CProgramChangeChunk>(id);
    case CMetaEvChunk::kTag: return std::make_unique<CMetaEvChunk>(id, subKind);
    case CSysExEvChunk::kTag: return std::make_unique<CSysExEvChunk>(id, subKind);
    default: return nullptr;
    }
}

CMidiChunk* InsertMidiChunkUndoable(CEditTransaction* transaction, CMeasure* measure, int32_t id,
                                    const CMidiChunkRecord& record)
{
    if (!measure)
        return nullptr;
    CMidiChunk* chunk = nullptr;
    if (CEditTransaction::Records(transaction)) {
        transaction->Record(
            std::make_unique<COpMeasureChunkIns>(*measure, id, record.tag, 0, record.valueA));
        // The chunk is looked up by id because the operation creates it, so recording must already
        // have carried out the insertion. A failed lookup gives null.
        chunk = dynamic_cast<CMidiChunk*>(measure->FindChunkById(id));
    } else {
        std::unique_ptr<CMidiChunk> created = CreateMidiChunk(record.tag, id, record.valueA);
        if (!created)
            return nullptr;
        // The measure takes ownership; the pointer it returns is the one used from here on.
        chunk = static_cast<CMidiChunk*>(measure->InsertChunk(std::move(created)));
    }
    if (chunk)
        chunk->ApplyRecordUndoable(transaction, record);
    return chunk;
}

std::vector<uint8_t> MetaTextToBytes(const std::string& text)
{
    const std::string bytes = EncodeFromUtf8(text, kEncodingCp1252);
    return {bytes.begin(), bytes.end()};
}

CMetaEvChunk* InsertMetaTextUndoable(CEditTransaction* transaction, CMeasure* measure, int32_t id,
                                     int32_t type, int32_t time, const std::string& text)
{
    CMidiChunkRecord record;
    record.tag = CMetaEvChunk::kTag;
    record.time = time;
    record.channel = -1;
    record.valueA = type;
    record.data = MetaTextToBytes(text);
    // The meta tag set above makes the factory build this class, which is what the static cast
    // relies on. A null result passes through as null.
    return static_cast<CMetaEvChunk*>(InsertMidiChunkUndoable(transaction, measure, id, record));
}

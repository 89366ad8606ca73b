#pragma once
// Raw MIDI events that a score carries without a musical symbol: channel
// and key pressure, controller changes, pitch bends, program changes, meta
// and system-exclusive events. Each is a measure chunk holding one event
// record; every change replaces the whole record, so that undo and the
// MIDI twin stay simple. They are stored but not drawn.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "score/Chunk.h"

class CMidiTrackEvent;
class ISpanMeasureMap;

struct CMidiChunkRecord {
    Tag tag = 0;
    // From the start of the measure, in score ticks.
    int32_t time = 0;
    // -1 for meta and system-exclusive events.
    int32_t channel = -1;
    // The meta type or the system-exclusive message type.
    int32_t valueA = 0;
    // Controller number, key, bend value or program.
    int32_t valueB = 0;
    // Controller value or pressure.
    int32_t valueC = 0;
    std::vector<uint8_t> data;

    bool operator==(const CMidiChunkRecord&) const = default;
};

class CMidiChunk : public CMeasureChunk {
public:
    CMidiChunk(Tag tag, int32_t id, int32_t subKind = 0);

    // ---- chunk
    uint32_t GetRawValue() const override { return static_cast<uint32_t>(m_record.valueA); }
    void Read(CEnfReadStream& stream) override;
    void WriteBody(CEnfWriteStream& stream, uint32_t flags) override;
    // Records a copy of the record (so that undo restores it), then the deletion.
    bool DeleteUndoable(CEditTransaction* transaction, uint32_t hint) override;
    // The voice is the channel.
    void ChangeVoice(CEditTransaction* transaction, int voice) override;
    int32_t GetToolCommandId() const override { return 0; }
    void CreateRectItem(CChunkRect::Pool&, int32_t, int32_t, std::vector<int32_t>&) override {}

    int GetSubKind() const override { return m_record.valueA; }
    const CMidiChunkRecord& GetRecord() const { return m_record; }
    // Replaces the record; the MIDI twin re-reads it.
    virtual void SetRecord(const CMidiChunkRecord& record);
    bool ApplyRecordUndoable(CEditTransaction* transaction, const CMidiChunkRecord& record);

    // Each is a no-op when the value is already equal.
    bool SetPressureUndoable(CEditTransaction* transaction, int32_t pressure);
    bool SetBendUndoable(CEditTransaction* transaction, int32_t bend);
    bool SetProgramUndoable(CEditTransaction* transaction, int32_t program);
    bool SetDataUndoable(CEditTransaction* transaction, const std::vector<uint8_t>& data);
    bool MoveToTimeUndoable(CEditTransaction* transaction, int32_t time);
    // Sets the time and the x the measure gives for it.
    void SetTimeAndPosition(int32_t time);

    // A copy with a fresh id in the measure at x + offset (in the following
    // systems' measures while beyond the right edge); null when there is none.
    CMidiChunk* CloneIntoMeasureUndoable(CMeasure* measure, CEditTransaction* transaction,
                                         int32_t offset, ISpanMeasureMap* map = nullptr) const;

protected:
    // The class's own fields after the common ones.
    virtual void ReadValues(CEnfReadStream& stream) = 0;
    virtual void WriteValues(CEnfWriteStream& stream) const = 0;
    CMidiChunkRecord& Record() { return m_record; }

private:
    bool ChangeValueUndoable(CEditTransaction* transaction, int32_t CMidiChunkRecord::*field,
                             int32_t value);

    CMidiChunkRecord m_record;
};

class CChanPressureChunk : public CMidiChunk {
public:
    static constexpr Tag kTag = MakeTag("chpr");
    explicit CChanPressureChunk(int32_t id, Tag tag = kTag) : CMidiChunk(tag, id) {}

protected:
    void ReadValues(CEnfReadStream& stream) override;
    void WriteValues(CEnfWriteStream& stream) const override;
};

class CKeyPressureChunk : public CChanPressureChunk {
public:
    static constexpr Tag kTag = MakeTag("kepr");
    explicit CKeyPressureChunk(int32_t id) : CChanPressureChunk(id, kTag) {}

protected:
    // The pressure, then the key.
    void ReadValues(CEnfReadStream& stream) override;
    void WriteValues(CEnfWriteStream& stream) const override;
};

class CControlEvChunk : public CMidiChunk, public IControlChange {
public:
    static constexpr Tag kTag = MakeTag("ctrl");
    explicit CControlEvChunk(int32_t id) : CMidiChunk(kTag, id) {}

    void SetRecord(const CMidiChunkRecord& record) override;
    using CMidiChunk::MoveToTimeUndoable;

    // One event: voice = channel, controller = value B, value = value C.
    int GetEventCount() const override { return 1; }
    int GetEventVoice(int) const override { return GetRecord().channel; }
    int GetControllerNumber() const override { return GetRecord().valueB; }
    int GetEventValue(int) const override { return GetRecord().valueC; }
    bool SetEventValueUndoable(CEditTransaction* transaction, int value) override;
    int32_t GetEventTime() const override { return GetRecord().time; }
    bool MoveToTimeUndoable(CEditTransaction* transaction, CMidiMeasure* measure,
                            int32_t time) override;

protected:
    void ReadValues(CEnfReadStream& stream) override;
    void WriteValues(CEnfWriteStream& stream) const override;
};

class CPitchBendChunk : public CMidiChunk {
public:
    static constexpr Tag kTag = MakeTag("bend");
    explicit CPitchBendChunk(int32_t id) : CMidiChunk(kTag, id) {}

protected:
    void ReadValues(CEnfReadStream& stream) override;
    void WriteValues(CEnfWriteStream& stream) const override;
};

class CProgramChangeChunk : public CMidiChunk {
public:
    static constexpr Tag kTag = MakeTag("pchg");
    explicit CProgramChangeChunk(int32_t id) : CMidiChunk(kTag, id) {}

protected:
    void ReadValues(CEnfReadStream& stream) override;
    void WriteValues(CEnfWriteStream& stream) const override;
};

class CMetaEvChunk : public CMidiChunk {
public:
    static constexpr Tag kTag = MakeTag("meta");
    static constexpr int32_t kTrackNameType = 3;
    CMetaEvChunk(int32_t id, int32_t type) : CMidiChunk(kTag, id, type) {}

    // The event bytes read as a text of the system code page.
    std::string GetText() const;
    void SetMetaText(const std::string& text);
    bool SetMetaTextUndoable(CEditTransaction* transaction, const std::string& text);

protected:
    void ReadValues(CEnfReadStream& stream) override;
    void WriteValues(CEnfWriteStream& stream) const override;
};

class CSysExEvChunk : public CMidiChunk {
public:
    static constexpr Tag kTag = MakeTag("sysx");
    CSysExEvChunk(int32_t id, int32_t type) : CMidiChunk(kTag, id, type) {}

protected:
    void ReadValues(CEnfReadStream& stream) override;
    void WriteValues(CEnfWriteStream& stream) const override;
};

// An empty MIDI event chunk of a tag (the sub-kind is the meta or
// system-exclusive type), or null for another tag.
std::unique_ptr<CMidiChunk> CreateMidiChunk(Tag tag, int32_t id, int32_t subKind);
// Inserts a chunk at x 0 with the record's values (COpMeasureChunkIns, then
// the record) and answers it.
CMidiChunk* InsertMidiChunkUndoable(CEditTransaction* transaction, CMeasure* measure, int32_t id,
                                    const CMidiChunkRecord& record);
// The meta text as event bytes (code page 1252).
std::vector<uint8_t> MetaTextToBytes(const std::string& text);
CMetaEvChunk* InsertMetaTextUndoable(CEditTransaction* transaction, CMeasure* measure, int32_t id,
                                     int32_t type, int32_t time, const std::string& text);

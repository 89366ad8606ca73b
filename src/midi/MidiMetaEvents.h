#pragma once
// Meta events with data, numbers, SMPTE offsets and texts, and the
// system-exclusive and system-common events. The tempo, time signature, key
// signature and end of track are in MidiEvent.h, beside their base.

#include <cstdint>
#include <string>
#include <vector>

#include "midi/MidiEvent.h"
#include "score/symbols/VerticalEvent.h"

class CMidiInstrumentList;

// Meta types with a class or a name of their own.
constexpr int kMetaSequenceNumber = 0x00;
constexpr int kMetaText = 0x01;
constexpr int kMetaCopyright = 0x02;
constexpr int kMetaTrackName = 0x03;
constexpr int kMetaInstrumentName = 0x04;
constexpr int kMetaLyric = 0x05;
constexpr int kMetaChannelPrefix = 0x20;
constexpr int kMetaPortPrefix = 0x21;
constexpr int kMetaSmpte = 0x54;

// "# Text", "# Tempo", ...; "# Undefined" for a type without a name.
std::string GetMetaTypeName(int type);
// "System Exclusive", "Song Position", ...; "Simple" for another type.
std::string GetSystemTypeName(int type);

// Raw data of a meta type without a class of its own.
class CMidiMetaData : public CMidiMetaEvent {
public:
    CMidiMetaData(int32_t id, int type) : CMidiMetaEvent(id, type) {}
    const std::vector<uint8_t>& GetData() const { return m_data; }

    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    bool ReadData(int32_t length, CMidiByteStream& stream) override;
    std::vector<uint8_t> GetDataBytes() const override { return m_data; }
    void SetDataBytes(const std::vector<uint8_t>& bytes) override { m_data = bytes; }
    std::string GetParamName(int index) const override;
    std::string GetParamText(int index, int layer) const override;
    std::unique_ptr<CMidiParam> CreateParam(int index) override;
    bool ApplyParam(CEditTransaction* transaction, CMidiParam* param) override;
    bool SetDataAsEdit(CEditTransaction* transaction, const std::vector<uint8_t>& bytes);
    bool DeleteAsEdit(CEditTransaction* transaction) override;
    void RecordDefaultValues(CEditTransaction* transaction) override;
    CMidiTrackEvent* InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time) override;

protected:
    bool WriteData(CMidiByteStream& stream, int layer) const override;

private:
    std::vector<uint8_t> m_data;
};

// A sequence number (2 bytes), channel or port prefix (1 byte), or another number (4 bytes).
class CMidiMetaNumber : public CMidiMetaEvent {
public:
    // A size below 1 takes the type's own.
    CMidiMetaNumber(int32_t id, int type, int size = 0);
    static int DefaultSize(int type);
    int GetSize() const { return m_size; }
    uint32_t GetValue() const { return m_value; }
    void SetValue(uint32_t value) { m_value = value; }

    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    bool ReadData(int32_t length, CMidiByteStream& stream) override;
    std::string GetParamName(int index) const override;
    std::string GetParamText(int index, int layer) const override;
    std::unique_ptr<CMidiParam> CreateParam(int index) override;
    bool ApplyParam(CEditTransaction* transaction, CMidiParam* param) override;
    bool SetValueAsEdit(CEditTransaction* transaction, uint32_t value);
    bool DeleteAsEdit(CEditTransaction* transaction) override;
    void RecordDefaultValues(CEditTransaction* transaction) override;
    CMidiTrackEvent* InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time) override;

protected:
    bool WriteData(CMidiByteStream& stream, int layer) const override;

private:
    int m_size;
    uint32_t m_value = 0;
};

// An SMPTE offset: hours, minutes, seconds and frames packed in one word
// (hours in the low byte), fractional frames apart.
class CMidiMetaSMPTE : public CMidiMetaEvent {
public:
    explicit CMidiMetaSMPTE(int32_t id) : CMidiMetaEvent(id, kMetaSmpte) {}
    uint32_t GetPacked() const;
    int GetFraction() const { return m_bytes[4]; }
    void SetValue(uint32_t packed, int fraction);
    int GetByte(int index) const { return index >= 0 && index < 5 ? m_bytes[index] : 0; }

    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    bool ReadData(int32_t length, CMidiByteStream& stream) override;
    int GetParamCount() const override { return 10; }
    std::string GetParamName(int index) const override;
    std::string GetParamText(int index, int layer) const override;
    std::unique_ptr<CMidiParam> CreateParam(int index) override;
    bool ApplyParam(CEditTransaction* transaction, CMidiParam* param) override;
    bool SetValueAsEdit(CEditTransaction* transaction, uint32_t packed, int fraction);
    bool DeleteAsEdit(CEditTransaction* transaction) override;
    void RecordDefaultValues(CEditTransaction* transaction) override;
    CMidiTrackEvent* InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time) override;

protected:
    bool WriteData(CMidiByteStream& stream, int layer) const override;

private:
    uint8_t m_bytes[5] = {0, 0, 0, 0, 0};
};

// A text meta event. The bytes are kept as read and written back unchanged;
// the text shows them as UTF-8 when they are valid UTF-8, else as code page
// 1252. A text set from the program is stored as UTF-8.
class CMidiMetaText : public CMidiMetaEvent {
public:
    CMidiMetaText(int32_t id, int type) : CMidiMetaEvent(id, type) {}

    const std::string& GetTextBytes() const { return m_bytes; }
    void SetTextBytes(std::string bytes) { m_bytes = std::move(bytes); }
    // The text in UTF-8.
    virtual std::string GetText() const;
    virtual void SetText(const std::string& text);
    virtual bool SetTextAsEdit(CEditTransaction* transaction, const std::string& text);

    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    bool ReadData(int32_t length, CMidiByteStream& stream) override;
    std::string GetParamName(int index) const override;
    std::string GetParamText(int index, int layer) const override;
    std::unique_ptr<CMidiParam> CreateParam(int index) override;
    bool ApplyParam(CEditTransaction* transaction, CMidiParam* param) override;
    bool DeleteAsEdit(CEditTransaction* transaction) override;
    void RecordDefaultValues(CEditTransaction* transaction) override;
    CMidiTrackEvent* InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time) override;

protected:
    bool WriteData(CMidiByteStream& stream, int layer) const override;
    // The bytes the file form writes: the own bytes, or the text when it comes from elsewhere.
    virtual std::string GetWrittenBytes() const { return m_bytes; }
    // The base's text edit: through a score meta chunk, else COpMidiTextChg.
    bool SetMetaTextAsEdit(CEditTransaction* transaction, const std::string& text);

private:
    std::string m_bytes;
};

class CMidiCopyrightText : public CMidiMetaText {
public:
    explicit CMidiCopyrightText(int32_t id) : CMidiMetaText(id, kMetaCopyright) {}
    std::unique_ptr<CMidiTrackEvent> Clone() const override;
};

// A track name: the first one of a track names it; a staff's track shows and sets the staff's name.
class CMidiTrackNameText : public CMidiMetaText {
public:
    explicit CMidiTrackNameText(int32_t id) : CMidiMetaText(id, kMetaTrackName) {}
    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    std::string GetText() const override;
    void SetText(const std::string& text) override;
    bool SetTextAsEdit(CEditTransaction* transaction, const std::string& text) override;
    void OnAttached() override;
    void OnDetached(CMidiTrack* track) override;

protected:
    std::string GetWrittenBytes() const override;
};

// An instrument name: shows and sets the name of the instrument it is bound to.
class CMidiInstrumentNameText : public CMidiMetaText {
public:
    explicit CMidiInstrumentNameText(int32_t id) : CMidiMetaText(id, kMetaInstrumentName) {}
    // Looked up in its list by id: a deleted instrument leaves the event without one.
    CMidiInstrument* GetInstrument() const;
    // Only an instrument of a list can be bound; any other leaves the event unbound.
    void SetInstrument(CMidiInstrument* instrument);
    bool SetInstrumentAsEdit(CEditTransaction* transaction, CMidiInstrument* instrument);

    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    std::string GetText() const override;
    void SetText(const std::string& text) override;
    // With an instrument, a channel prefix of its channel comes first.
    bool Write(CMidiByteStream& stream, int layer) const override;
    bool DeleteAsEdit(CEditTransaction* transaction) override;
    CMidiTrackEvent* InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time) override;

protected:
    std::string GetWrittenBytes() const override;

private:
    CMidiInstrumentList* m_instrumentList = nullptr;
    int32_t m_instrumentId = -1;
};

// A lyric record of the score with its time and length in ticks.
struct CTimedLyricRecord {
    CLyricRecord record;
    int32_t time = 0;
    int32_t duration = 0;
};

// A lyric: a syllable and its separator; in a score document the lyric of a vertical event.
class CMidiLyricText : public CMidiMetaText {
public:
    explicit CMidiLyricText(int32_t id) : CMidiMetaText(id, kMetaLyric) {}
    // "_" for an empty text; the text without its last character when longer than one.
    std::string GetSyllable() const;
    // A space when the text is empty or ends with one, else '-'.
    char GetSeparator() const;
    CTimedLyricRecord MakeLyricRecord() const;

    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    bool SetTextAsEdit(CEditTransaction* transaction, const std::string& text) override;
    std::unique_ptr<CMidiParam> CreateParam(int index) override;
    CMidiTrackEvent* InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time) override;
};

// A system-exclusive event (0xF0) with its bytes.
class CMidiSysExEvent : public CMidiTrackEvent {
public:
    explicit CMidiSysExEvent(int32_t id) : CMidiTrackEvent(id, kMidiSysEx) {}

    int GetType() const { return m_type; }
    const std::vector<uint8_t>& GetData() const { return m_data; }
    int GetSubType() const override { return m_type; }
    int GetStatus(int) const override { return m_type; }
    int GetShortMessageCount() const override { return 0; }

    virtual bool ReadData(int32_t length, CMidiByteStream& stream);
    virtual std::vector<uint8_t> GetDataBytes() const { return m_data; }
    virtual void SetDataBytes(const std::vector<uint8_t>& bytes) { m_data = bytes; }

    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    bool Write(CMidiByteStream& stream, int layer) const override;
    std::string GetParamName(int index) const override;
    std::string GetParamText(int index, int layer) const override;
    std::unique_ptr<CMidiParam> CreateParam(int index) override;
    bool ApplyParam(CEditTransaction* transaction, CMidiParam* param) override;
    bool SetDataAsEdit(CEditTransaction* transaction, const std::vector<uint8_t>& bytes);
    bool DeleteAsEdit(CEditTransaction* transaction) override;
    void RecordDefaultValues(CEditTransaction* transaction) override;
    CMidiTrackEvent* InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time) override;

protected:
    CMidiSysExEvent(int32_t id, int status, int type) : CMidiTrackEvent(id, status), m_type(type) {}
    void SetType(int type) { m_type = type; }
    std::vector<uint8_t>& Data() { return m_data; }

private:
    int m_type = kMidiSysEx;
    std::vector<uint8_t> m_data;
};

// An escape event (0xF7): its first byte is a system type, the rest its data.
class CMidiSysCommon : public CMidiSysExEvent {
public:
    CMidiSysCommon(int32_t id, int type) : CMidiSysExEvent(id, kMidiSysCommon, type & 0xFF) {}

    bool ReadData(int32_t length, CMidiByteStream& stream) override;
    std::vector<uint8_t> GetDataBytes() const override;
    void SetDataBytes(const std::vector<uint8_t>& bytes) override;
    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    bool Write(CMidiByteStream& stream, int layer) const override;
    CMidiTrackEvent* InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time) override;
};

// Insert operations, each one undo step; in a score-linked bar through the score.
CMidiMetaData* InsertMidiMetaDataEdit(CEditTransaction* transaction, int type, CMidiMeasure* measure, int32_t time,
                                      const std::vector<uint8_t>& bytes);
CMidiMetaNumber* InsertMidiMetaNumberEdit(CEditTransaction* transaction, int type, CMidiMeasure* measure,
                                          int32_t time, uint32_t value);
CMidiMetaSMPTE* InsertMidiMetaSmpteEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time,
                                        uint32_t packed, int fraction);
CMidiMetaEOT* InsertMidiEndOfTrackEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time);
CMidiMetaKeySignature* InsertMidiKeySignatureEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time,
                                                  int key, bool minor);
CMidiTempo* InsertMidiTempoEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time,
                                uint32_t microseconds);
CMidiTimeSignature* InsertMidiTimeSignatureEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time,
                                                int numerator, int denominator, int clocks, int thirtySeconds);
CMidiTrackEvent* InsertMetaThroughScore(CEditTransaction* transaction, int type, CMidiMeasure* measure, int32_t time,
                                        const std::vector<uint8_t>& bytes);
CMidiMetaText* InsertMidiMetaTextEdit(CEditTransaction* transaction, int type, CMidiMeasure* measure, int32_t time,
                                      const std::string& text);
CMidiInstrumentNameText* InsertMidiInstrumentNameEdit(CEditTransaction* transaction, CMidiMeasure* measure,
                                                      int32_t time, CMidiInstrument* instrument);
CMidiLyricText* InsertMidiLyricEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time,
                                    const std::string& text);
CMidiLyricText* InsertMidiLyricEventEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time,
                                         const std::string& text);
CMidiSysExEvent* InsertMidiSysExEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time,
                                     const std::vector<uint8_t>& bytes);
CMidiSysCommon* InsertMidiSysCommonEdit(CEditTransaction* transaction, int type, CMidiMeasure* measure, int32_t time,
                                        const std::vector<uint8_t>& bytes);

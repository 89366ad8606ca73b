#pragma once
// MIDI events: the leaves of the MIDI grid, each in one MIDI measure.

#include <cstdint>

#include "midi/MidiObject.h"

class CMidi;
class CMidiMeasure;

class CMidiTrackEvent : public CMidiObject {
public:
    explicit CMidiTrackEvent(int32_t id) : CMidiObject(id) {}
    ~CMidiTrackEvent() override = default;

    CMidiMeasure* GetMeasure() const { return m_measure; }
    void SetMeasure(CMidiMeasure* measure) { m_measure = measure; }
    // Time from the start of the bar, in MIDI ticks.
    int32_t GetTime() const { return m_time; }
    void SetTime(int32_t time) { m_time = time; }

private:
    CMidiMeasure* m_measure = nullptr;
    int32_t m_time = 0;
};

class CMidiMetaEvent : public CMidiTrackEvent {
public:
    CMidiMetaEvent(int32_t id, int kind) : CMidiTrackEvent(id), m_kind(kind) {}
    int GetKind() const { return m_kind; }

private:
    int m_kind;
};

// A tempo change, in microseconds per quarter note.
class CMidiTempo : public CMidiMetaEvent {
public:
    static constexpr int kKind = 0x51;

    // The MIDI document is told when the event goes, in case it is its initial tempo.
    CMidiTempo(int32_t id, CMidi* document) : CMidiMetaEvent(id, kKind), m_document(document) {}
    ~CMidiTempo() override;

    uint32_t GetMicrosecondsPerQuarter() const { return m_microsecondsPerQuarter; }
    void SetMicrosecondsPerQuarter(uint32_t value) { m_microsecondsPerQuarter = value; }
    // 60000000 / quarter notes per minute; 0 for a tempo that is not positive.
    void SetQuarterTempo(int quarterNotesPerMinute);

private:
    CMidi* m_document;
    uint32_t m_microsecondsPerQuarter = 500000;
};

#pragma once
// In-process ports: an output that keeps what it is sent with the clock's
// time, and an input that a program feeds itself (tests, benchmarks).

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/TimerLibrary.h"

class CCaptureMidiOut : public IMidiOutPort {
public:
    struct Entry {
        int64_t micros;
        uint32_t message; // status | data 1 << 8 | data 2 << 16
    };

    CCaptureMidiOut(std::string name, const ITimerClock& clock) : m_name(std::move(name)), m_clock(clock) {}
    std::string GetName() const override { return m_name; }
    bool Open() override { return true; }
    void Close() override {}
    void Send(const uint8_t* bytes, size_t count) override;
    std::vector<Entry> Entries() const;
    size_t Count() const;
    void Clear();

private:
    std::string m_name;
    const ITimerClock& m_clock;
    mutable std::mutex m_lock;
    std::vector<Entry> m_entries;
    std::atomic<size_t> m_count{0};
};

class CScriptedMidiIn : public IMidiInPort {
public:
    explicit CScriptedMidiIn(std::string name) : m_name(std::move(name)) {}
    std::string GetName() const override { return m_name; }
    bool Open(Receiver receiver) override;
    void Close() override;
    // Hands the bytes to the library as if a device had sent them; false while closed.
    bool Feed(const std::vector<uint8_t>& bytes);

private:
    std::string m_name;
    std::mutex m_lock;
    Receiver m_receiver;
};

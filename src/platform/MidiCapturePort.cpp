/*
 * Stands in for MIDI ports in memory: the output records timestamped messages, and the input
 * delivers bytes that are fed to it. A mutex in each guards its list or its receiver.
 */
#include "platform/MidiCapturePort.h"

void CCaptureMidiOut::Send(const uint8_t* bytes, size_t count)
{
    uint32_t message = 0;
    // Packs the first byte lowest: 90 3C 40 becomes 0x00403C90. Bytes after the third are dropped,
    // and missing ones stay 0.
    for (size_t i = 0; i < count && i < 3; ++i)
        message |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries.push_back({m_clock.NowMicros(), message});
    m_count = m_entries.size();
}

std::vector<CCaptureMidiOut::Entry> CCaptureMidiOut::Entries() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_entries;
}

size_t CCaptureMidiOut::Count() const
{
    return m_count;
}

void CCaptureMidiOut::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries.clear();
    m_count = 0;
}

bool CScriptedMidiIn::Open(Receiver receiver)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_receiver = std::move(receiver);
    return true;
}

void CScriptedMidiIn::Close()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_receiver = nullptr;
}

bool CScriptedMidiIn::Feed(const std::vector<uint8_t>& bytes)
{
    Receiver receiver;
    {
        // The receiver is copied under the lock and called without it, so it may itself call Open,
        // Close or Feed without deadlock.
        std::lock_guard<std::mutex> guard(m_lock);
        receiver = m_receiver;
    }
    if (!receiver || bytes.empty())
        return false;
    receiver(bytes.data(), bytes.size());
    return true;
}

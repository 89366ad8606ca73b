// The machine's MIDI ports through RtMidi.
#include <unistd.h>

#include <chrono>
#include <thread>

#include <RtMidi.h>

#include "platform/TimerLibrary.h"

namespace {

// Our own client; its ports are never listed as devices.
constexpr const char* kClientName = "Melvora playback";
// Virtual ports live under a client of their own, so the listing shows them.
constexpr const char* kVirtualClientName = "Melvora ports";

// Takes ALSA when its sequencer device can be read and written, otherwise JACK. The choice is made
// anew at each call, so it follows the machine's present state.
RtMidi::Api ChosenApi()
{
    return access("/dev/snd/seq", R_OK | W_OK) == 0 ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK;
}

// With a callback set, RtMidi hands its errors here instead of printing or throwing them; Open
// then judges success by isPortOpen.
void IgnoreError(RtMidiError::Type, const std::string&, void*) {}

bool IsOwnPort(const std::string& name)
{
    return name.find(kClientName) != std::string::npos;
}

// Finds a port by name (the numbering changes as devices come and go); -1 when gone.
template <typename Rt>
int FindPort(Rt& rt, const std::string& name)
{
    const unsigned count = rt.getPortCount();
    // When two ports share a name, the lower number wins.
    for (unsigned i = 0; i < count; ++i)
        if (rt.getPortName(i) == name)
            return static_cast<int>(i);
    return -1;
}

// One output, remembered by name and looked up again at each Open. A null m_out means closed, and
// Send then drops its message.
class CRtOutPort : public IMidiOutPort {
public:
    explicit CRtOutPort(std::string name, bool isVirtual = false) : m_name(std::move(name)), m_virtual(isVirtual) {}
    // The qualified call names this class's own Close, which is what a virtual call from a
    // destructor would reach at this level.
    ~CRtOutPort() override { CRtOutPort::Close(); }
    std::string GetName() const override { return m_name; }
    bool Open() override
    {
        try {
            // The constructor runs before the error callback is set and may throw; the catch below
            // turns that into false.
            m_out = std::make_unique<RtMidiOut>(ChosenApi(), m_virtual ? kVirtualClientName : kClientName);
            m_out->setErrorCallback(&IgnoreError, nullptr);
            if (m_virtual) {
                m_out->openVirtualPort(m_name);
                return true;
            }
            const int index = FindPort(*m_out, m_name);
            if (index < 0) {
                m_out.reset();
                return false;
            }
            m_out->openPort(static_cast<unsigned>(index), "out");
            return m_out->isPortOpen();
        } catch (...) {
            m_out.reset();
            return false;
        }
    }
    void Close() override
    {
        try {
            // RtMidi's JACK output frees its ring buffer before it closes the
            // client, so a process cycle still running can read freed memory:
            // close the port (later cycles then skip it) and let that cycle end.
            if (m_out && m_out->getCurrentApi() == RtMidi::UNIX_JACK) {
                m_out->closePort();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            m_out.reset();
        } catch (...) {
        }
    }
    void Send(const uint8_t* bytes, size_t count) override
    {
        if (!m_out)
            return;
        // An exception leaving here would pass through the timer library's SendRaw and end its
        // thread, which has no handler.
        try {
            m_out->sendMessage(bytes, count);
        } catch (...) {
        }
    }

private:
    std::string m_name;
    bool m_virtual;
    std::unique_ptr<RtMidiOut> m_out;
};

// One input. RtMidi calls OnMessage for each incoming message, and that passes the bytes to the
// receiver given to Open.
class CRtInPort : public IMidiInPort {
public:
    explicit CRtInPort(std::string name, bool isVirtual = false) : m_name(std::move(name)), m_virtual(isVirtual) {}
    ~CRtInPort() override { CRtInPort::Close(); }
    std::string GetName() const override { return m_name; }
    bool Open(Receiver receiver) override
    {
        try {
            m_receiver = std::move(receiver);
            m_in = std::make_unique<RtMidiIn>(ChosenApi(), m_virtual ? kVirtualClientName : kClientName);
            m_in->setErrorCallback(&IgnoreError, nullptr);
            // Set before the port opens, and after the receiver is stored, so the first message
            // already finds both in place.
            m_in->setCallback(&CRtInPort::OnMessage, this);
            if (m_virtual) {
                m_in->openVirtualPort(m_name);
                return true;
            }
            const int index = FindPort(*m_in, m_name);
            if (index < 0) {
                m_in.reset();
                return false;
            }
            m_in->openPort(static_cast<unsigned>(index), "in");
            return m_in->isPortOpen();
        } catch (...) {
            m_in.reset();
            return false;
        }
    }
    void Close() override
    {
        try {
            m_in.reset();
        } catch (...) {
        }
    }

private:
    static void OnMessage(double, std::vector<unsigned char>* message, void* self)
    {
        // self is the port given to setCallback, so the object must stay at its address while m_in
        // exists; the destructor closes m_in first.
        auto* port = static_cast<CRtInPort*>(self);
        if (message && !message->empty() && port->m_receiver)
            port->m_receiver(message->data(), message->size());
    }

    std::string m_name;
    bool m_virtual;
    Receiver m_receiver;
    std::unique_ptr<RtMidiIn> m_in;
};

class CRtMidiPorts : public IMidiPortSource {
public:
    std::vector<std::unique_ptr<IMidiOutPort>> ListOutputs() override
    {
        std::vector<std::unique_ptr<IMidiOutPort>> ports;
        // A backend that cannot start gives an empty list, not an exception.
        try {
            RtMidiOut probe(ChosenApi(), kClientName);
            probe.setErrorCallback(&IgnoreError, nullptr);
            const unsigned count = probe.getPortCount();
            // At most 31, because entry 0 of the timer library's output list is the mapper and its
            // port masks have 32 bits: these ports take bits 1 to 31.
            for (unsigned i = 0; i < count && ports.size() < 31; ++i) {
                const std::string name = probe.getPortName(i);
                // Leaving out our own client's ports keeps the program from being offered a
                // connection to itself.
                if (!IsOwnPort(name))
                    ports.push_back(std::make_unique<CRtOutPort>(name));
            }
        } catch (...) {
        }
        return ports;
    }
    std::vector<std::unique_ptr<IMidiInPort>> ListInputs() override
    {
        std::vector<std::unique_ptr<IMidiInPort>> ports;
        try {
            RtMidiIn probe(ChosenApi(), kClientName);
            probe.setErrorCallback(&IgnoreError, nullptr);
            const unsigned count = probe.getPortCount();
            for (unsigned i = 0; i < count && ports.size() < 31; ++i) {
                const std::string name = probe.getPortName(i);
                if (!IsOwnPort(name))
                    ports.push_back(std::make_unique<CRtInPort>(name));
            }
        } catch (...) {
        }
        return ports;
    }
};

} // namespace

std::unique_ptr<IMidiPortSource> CreateSystemMidiPorts()
{
    return std::make_unique<CRtMidiPorts>();
}

std::string SystemMidiBackendName()
{
    return ChosenApi() == RtMidi::LINUX_ALSA ? "ALSA" : "JACK";
}

std::unique_ptr<IMidiOutPort> CreateVirtualMidiOutput(const std::string& name)
{
    auto port = std::make_unique<CRtOutPort>(name, true);
    // Opened right away, so that other programs can connect before the first message; null when
    // the port cannot be made.
    return port->Open() ? std::move(port) : nullptr;
}

std::unique_ptr<IMidiInPort> CreateVirtualMidiInput(const std::string& name)
{
    // Left closed, since Open needs a receiver; the port becomes visible to other programs once
    // someone opens it.
    return std::make_unique<CRtInPort>(name, true);
}

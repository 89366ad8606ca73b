#pragma once
// The machine's MIDI ports for tests: the ALSA sequencer when the machine has
// one, else a JACK server of the test's own on a dummy driver.

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/TimerLibrary.h"

extern char** environ;

namespace port_test {

// A note-on crosses a JACK port within a period; the thread sanitizer's
// slower clients need a longer one to keep up with the server.
#if defined(__SANITIZE_THREAD__)
constexpr const char* kJackPeriod = "1024";
#else
constexpr const char* kJackPeriod = "64";
#endif

inline pid_t Spawn(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Starts jackd under a server name of its own when there is no ALSA sequencer.
class CPortBackend {
public:
    CPortBackend()
    {
        // One test process at a time owns the ports: two JACK servers coming up
        // together, or two suites on one sequencer, disturb each other.
        m_lock = open("/tmp/melvora-real-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lock >= 0)
            flock(m_lock, LOCK_EX);
        if (SystemMidiBackendName() == "ALSA")
            return;
        m_server = "melvora-test-" + std::to_string(getpid());
        setenv("JACK_DEFAULT_SERVER", m_server.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        // A long client timeout: under a loaded test run a client may take seconds to open.
        m_jackd = Spawn({"jackd", "-n", m_server, "--no-realtime", "-t", "10000", "-d", "dummy", "-p", kJackPeriod});
        if (m_jackd <= 0) {
            m_error = "jackd could not be started";
            return;
        }
        const pid_t wait = Spawn({"jack_wait", "-s", m_server, "-w", "-t", "10"});
        int status = 0;
        if (wait <= 0 || waitpid(wait, &status, 0) != wait || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            m_error = "jackd did not come up";
    }
    ~CPortBackend()
    {
        if (m_jackd > 0) {
            kill(m_jackd, SIGTERM);
            int status = 0;
            waitpid(m_jackd, &status, 0);
        }
        if (m_lock >= 0)
            close(m_lock);
    }
    const std::string& Error() const { return m_error; }

private:
    std::string m_server;
    std::string m_error;
    pid_t m_jackd = -1;
    int m_lock = -1;
};

} // namespace port_test

/*
 * Builds a temporary's name from the final path, the process id and a serial, fills that file, and
 * puts it in the target's place with a rename. The calls must come in the order Create, Write,
 * Commit; without a successful Commit the destructor deletes the temporary.
 */
#include "platform/ReplacementFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace {

std::atomic<unsigned> g_serial{0};

}  // namespace

CReplacementFile::CReplacementFile(std::string finalPath) : m_finalPath(std::move(finalPath)) {}

CReplacementFile::~CReplacementFile()
{
    Close();
    if (!m_committed && !m_tempPath.empty())
        ::unlink(m_tempPath.c_str());
}

int CReplacementFile::Create()
{
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        // Process 4242 saving "a.mel" tries "a.mel.4242-0.tmp", then the next serial if that name
        // exists; any other error ends the loop at once.
        m_tempPath = m_finalPath + "." + std::to_string(::getpid()) + "-" +
                     std::to_string(g_serial.fetch_add(1)) + ".tmp";
        // Exclusive, so a name someone else placed there is never followed.
        m_fd = ::open(m_tempPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0)
        m_tempPath.clear();
    return m_fd;
}

bool CReplacementFile::Write(const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    // After an interrupted or partial write the loop goes on from the first byte not yet written.
    while (size > 0) {
        const ssize_t written = ::write(m_fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= size_t(written);
    }
    return true;
}

bool CReplacementFile::Close()
{
    if (m_fd < 0)
        return true;
    const int result = ::close(m_fd);
    // Cleared whatever close reports, so the descriptor is not closed twice.
    m_fd = -1;
    return result == 0;
}

bool CReplacementFile::Commit()
{
    // The new content reaches the disk before it takes the old file's place.
    if (m_fd >= 0 && ::fsync(m_fd) != 0)
        return false;
    if (m_tempPath.empty() || !Close())
        return false;
    m_committed = std::rename(m_tempPath.c_str(), m_finalPath.c_str()) == 0;
    return m_committed;
}

#pragma once
// A file written beside its final path and renamed into place only when the
// whole write succeeded, so a failed save leaves the old file as it was.

#include <string>

class CReplacementFile {
public:
    explicit CReplacementFile(std::string finalPath);
    ~CReplacementFile();  // removes the temporary unless committed
    CReplacementFile(const CReplacementFile&) = delete;
    CReplacementFile& operator=(const CReplacementFile&) = delete;

    // Creates the temporary; the descriptor, or -1.
    int Create();
    // Writes all bytes to the temporary's descriptor.
    bool Write(const void* data, size_t size);
    // Closes the descriptor unless someone else (libtiff) took it over.
    bool Close();
    void ForgetDescriptor() { m_fd = -1; }
    // Renames the temporary over the final path.
    bool Commit();

    const std::string& TempPath() const { return m_tempPath; }

private:
    std::string m_finalPath;
    std::string m_tempPath;
    int m_fd = -1;
    bool m_committed = false;
};

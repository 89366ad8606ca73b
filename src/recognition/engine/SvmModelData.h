#pragma once
// Reading the classifiers' model blobs (built into the program from
// resources/models/). Every blob starts with a four-letter magic and an int32
// version; numbers follow in the machine's byte order. A blob that does not match
// its layout raises CModelDataError; nothing is read past its end.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class CModelDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CModelReader {
public:
    CModelReader(std::span<const uint8_t> bytes, std::string_view what) : m_bytes(bytes), m_what(what) {}

    void ExpectHeader(std::string_view magic, int32_t version);
    int32_t ReadInt32();
    double ReadDouble();
    void ReadInt32s(int32_t* out, size_t count);
    void ReadDoubles(double* out, size_t count);
    // A fixed-width, NUL-padded name.
    std::string ReadName(size_t width);
    // Throws unless count items of itemSize bytes are left; guards sizes read from the blob.
    void Require(uint64_t count, size_t itemSize) const;
    void ExpectEnd() const;
    [[noreturn]] void Fail(const std::string& why) const;

private:
    void Take(void* out, size_t size);

    std::span<const uint8_t> m_bytes;
    size_t m_position = 0;
    std::string m_what;
};

/*
 * Walks a byte blob once from front to back, copying values out and moving a single position
 * forward. The typed reads go through one bounds-checked copy, so callers must ask for fields in
 * stored order. Mismatches end in Fail, which throws with the blob's label and the byte offset.
 */
#include "recognition/engine/SvmModelData.h"

#include <cstring>

void CModelReader::Fail(const std::string& why) const
{
    throw CModelDataError(m_what + ": " + why + " (at byte " + std::to_string(m_position) + ")");
}

void CModelReader::Require(uint64_t count, size_t itemSize) const
{
    // Take checks before it advances, so the position never passes the end and this subtraction
    // cannot wrap.
    const uint64_t left = m_bytes.size() - m_position;
    // Dividing avoids an overflow in count * itemSize: with 20 bytes left, two doubles fit and
    // three fail.
    if (itemSize != 0 && count > left / itemSize)
        Fail("data ends early");
}

void CModelReader::Take(void* out, size_t size)
{
    Require(size, 1);
    if (size != 0)
        std::memcpy(out, m_bytes.data() + m_position, size);
    m_position += size;
}

void CModelReader::ExpectHeader(std::string_view magic, int32_t version)
{
    char found[4] = {};
    Take(found, sizeof found);
    if (magic.size() != sizeof found || std::memcmp(found, magic.data(), sizeof found) != 0)
        Fail("not a model of this kind");
    if (ReadInt32() != version)
        Fail("unknown version");
}

int32_t CModelReader::ReadInt32()
{
    int32_t value = 0;
    Take(&value, sizeof value);
    return value;
}

double CModelReader::ReadDouble()
{
    double value = 0.0;
    Take(&value, sizeof value);
    return value;
}

void CModelReader::ReadInt32s(int32_t* out, size_t count)
{
    Require(count, sizeof(int32_t));
    Take(out, count * sizeof(int32_t));
}

void CModelReader::ReadDoubles(double* out, size_t count)
{
    Require(count, sizeof(double));
    Take(out, count * sizeof(double));
}

std::string CModelReader::ReadName(size_t width)
{
    std::string name(width, '\0');
    Take(name.data(), width);
    // The string's own terminator stops strlen when a name fills the whole width.
    name.resize(std::strlen(name.c_str()));
    return name;
}

void CModelReader::ExpectEnd() const
{
    if (m_position != m_bytes.size())
        Fail("unexpected data after the model");
}

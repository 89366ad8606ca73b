#pragma once
// Reading ENF files of versions below 512: the page-oriented form that
// describes each part page by page and each line of music as a list of
// graphical elements in pixels. The reader creates the current objects with
// pending ids; the main reader links, renumbers and fixes them up.

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "score/ScoreObject.h"

class CEnfReadStream;
class CScore;

// The vertical distance table of an older file's header.
struct CLegacyPairTable {
    static constexpr int kCapacity = 16;
    int count = 0;
    std::array<std::pair<uint16_t, uint16_t>, kCapacity> pairs{};
};

// Reads a signed 16-bit count and that many pairs of 16-bit values. A count
// below 0 or above the table's room throws CCorruptFileError.
class CLegacyPairTableReader {
public:
    CLegacyPairTableReader(CLegacyPairTable& table, CEnfReadStream& stream);
};

// value x to / from in 64 bits, clamped to 32 bits; the value itself when
// the two are equal or from is 0.
int32_t ScaleByRatio(int32_t value, int32_t from, int32_t to);
// The barline kind of a barline code of the interchange format.
int NiffBarlineKind(int code);
// The stored size of an item of the interchange format.
int NiffItemSize(int type, bool flag);
// The barline kind of an older file's barline code.
int OldBarlineKind(int code);

// Older files: every stem re-arranges its heads and re-lays its stem once
// the pending ids are resolved.
void LinkOlderObjects(const ScoreObjectList& objects);

class CLegacyEnfReader {
public:
    // The stream stands after the file header. Objects are appended to the
    // list and part ids to the vector as they are made.
    CLegacyEnfReader(CEnfReadStream& stream, CScore& score, ScoreObjectList& loaded,
                     std::vector<int32_t>& partIds);
    ~CLegacyEnfReader();
    CLegacyEnfReader(const CLegacyEnfReader&) = delete;
    CLegacyEnfReader& operator=(const CLegacyEnfReader&) = delete;

    // Reads the body; false when the file is damaged (the objects made so
    // far stay in the list for the caller to delete).
    bool Run();

private:
    class CImpl;
    std::unique_ptr<CImpl> m_impl;
};

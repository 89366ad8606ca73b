#include "score/records/PaletteState.h"

#include "score/stream/EnfStream.h"

namespace {

constexpr int kPlaceSize = 8; // x and y after a set flag

// A list count from the file; the answer says whether it is the expected one.
bool ReadCount(CEnfReadStream& stream, uint32_t expected, uint32_t& count)
{
    count = stream.ReadU32();
    return count == expected;
}

void SkipBytes(CEnfReadStream& stream, uint64_t bytes)
{
    if (bytes > static_cast<uint64_t>(stream.Remaining()))
        throw CCorruptFileError("palette list longer than the data");
    stream.Skip(static_cast<int>(bytes));
}

template <std::size_t N>
bool ReadPlaces(CEnfReadStream& stream, std::array<PaletteState::Place, N>& places)
{
    uint32_t count = 0;
    if (!ReadCount(stream, N, count)) {
        // Each skipped place is a flag byte, with x and y when it is set.
        if (count > static_cast<uint32_t>(stream.Remaining()))
            throw CCorruptFileError("palette list longer than the data");
        for (uint32_t i = 0; i < count; ++i)
            if (stream.ReadU8() != 0)
                stream.Skip(kPlaceSize);
        return false;
    }
    for (PaletteState::Place& place : places) {
        place = {};
        place.shown = stream.ReadU8() != 0;
        if (place.shown) {
            place.x = stream.ReadI32();
            place.y = stream.ReadI32();
        }
    }
    return true;
}

} // namespace

void PaletteState::Read(CEnfReadStream& stream)
{
    valid = stream.ReadU8() != 0;
    if (!valid)
        return;
    mode = stream.ReadU32();

    uint32_t count = 0;
    if (ReadCount(stream, kCommandCount, count)) {
        for (bool& flag : checked)
            flag = stream.ReadU8() != 0;
    } else {
        SkipBytes(stream, count);
        valid = false;
    }

    if (ReadCount(stream, kCustomValueCount, count)) {
        for (uint16_t& value : custom)
            value = stream.ReadU16();
    } else {
        SkipBytes(stream, uint64_t{count} * 2);
        valid = false;
    }

    // Both lists are read even when the first is wrong, to stay in step.
    const bool palettesRead = ReadPlaces(stream, palettes);
    const bool flyoutsRead = ReadPlaces(stream, flyouts);
    valid = valid && palettesRead && flyoutsRead;
}

void PaletteState::Write(CEnfWriteStream& stream) const
{
    stream.WriteU8(0);
}

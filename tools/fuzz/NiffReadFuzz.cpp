// The NIFF file reader alone: load, then every walk the import makes over
// the index, the staff chunks, their tags, fields and strings.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "import/niff/NiffRead.h"

// Loads the bytes into one reader and, if it accepts them, asks for everything the loaded file
// offers. Parts, fonts and info children come first, then one cursor goes through pages, systems,
// staves, chunks and tags in nested loops. The values read are thrown away, so an input counts
// only by how the reads themselves behave.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    CNiffRead read;
    if (!read.LoadBytes(std::vector<uint8_t>(data, data + size), "fuzz.nif"))
        return 0;
    for (int n = 0; n < read.GetPartCount(); ++n) {
        int64_t at = 0;
        int v = 0;
        // The result is not tested here, so if no offset is delivered the string at 0 is requested
        // instead.
        read.GetStringOffset(read.GetPart(n), 10, at);
        (void)read.GetString(at);
        read.FieldS8(read.GetPart(n), 21, v);
    }
    for (int n = 0; n < read.GetFontCount(); ++n) {
        int64_t at = 0;
        read.GetStringOffset(read.GetFont(n), 8, at);
        (void)read.GetString(at);
    }
    for (NiffChunk c = read.NextChild(read.GetInfo(), {}); c; c = read.NextChild(read.GetInfo(), c))
        (void)read.ChunkText(c, 8);
    const int cursor = read.OpenCursor();
    const int clone = read.CloneCursor(cursor);
    while (read.SeekPage(cursor, CNiffRead::kNext) >= 0) {
        // The inner position is cleared on entering each page, system or staff, before its kNext
        // loop starts; a negative seek result ends that loop.
        read.SeekSystem(cursor, CNiffRead::kClear);
        while (read.SeekSystem(cursor, CNiffRead::kNext) >= 0) {
            read.SeekStaff(cursor, CNiffRead::kClear);
            while (read.SeekStaff(cursor, CNiffRead::kNext) >= 0) {
                read.NextChunk(cursor, CNiffRead::kClear);
                for (NiffChunk c = read.NextChunk(cursor, CNiffRead::kNext); c;
                     c = read.NextChunk(cursor, CNiffRead::kNext)) {
                    int32_t x = 0, y = 0;
                    read.GetPlacement(cursor, x, y);
                    int v = 0;
                    int64_t at = 0;
                    // Offset 8 is read as several types whatever the chunk's kind, so field reads
                    // also meet chunks not laid out for them.
                    read.FieldU8(c, 8, v);
                    read.FieldS16(c, 8, v);
                    if (read.GetStringOffset(c, 8, at))
                        (void)read.GetString(at);
                    for (NiffTag t = read.NextTag(c, {}); t; t = read.NextTag(c, t)) {
                        read.TagU8(t, 1, v);
                        read.TagS16(t, 2, v);
                        (void)read.TagId(t);
                    }
                }
            }
        }
    }
    read.CloseCursor(clone);
    read.CloseCursor(cursor);
    return 0;
}

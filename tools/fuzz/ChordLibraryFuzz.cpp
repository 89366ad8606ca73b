// The chord library's file reader and packed-form reader on bytes in memory;
// the records read are sorted, counted, drawn and edited as the chord editor does.
#include <cstddef>
#include <cstdint>
#include <string>

#include "score/records/ChordLibrary.h"
#include "layout/GuitarChordDrawer.h"
#include "layout/RecordingDeviceContext.h"
#include "score/symbols/GuitarChord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20) || size < 1)
        return 0;
    CGuchLibrary library;
    // The first byte picks the form.
    if (data[0] & 1)
        library.ReadBytes(data + 1, size - 1, CGuchLibrary::Messages::Quiet);
    else
        library.LoadPacked(data + 1, size - 1);
    library.Sort();
    CRecordingDeviceContext dc;
    for (int i = 0; i < library.Count() && i < 32; ++i) {
        int rank = i;
        library.CountVariants(rank);
        CGuitarChunkData record;
        library.GetChordData(i, record);
        library.FindExact(record);
        CGuitarChordChunk chord;
        chord.SetData(record, 0);
        CGuitarChunkData drawn = record;
        CGuitarChordChunkDrawer drawer(&drawn, chord.BuildChordName(i & 1), DefaultLogFont(), 0);
        std::vector<int> strings, rows;
        drawer.Draw(&dc, nullptr, 100, 200, 100, 1.0, &strings, &rows, 0, 0, 0, CGuitarChordChunkDrawer::kDrawAll);
        dc.Clear();
        chord.SetStringFret(i, i + 2, 0x10);
        chord.SetStringFinger(i + 1, i);
        chord.SetBarre(i, i + 3);
        chord.ClearFretFlags();
        chord.ClearString(i + 5);
    }
    library.ShiftBarreRows(-1);
    library.ShiftBarreRows(1);
    return 0;
}

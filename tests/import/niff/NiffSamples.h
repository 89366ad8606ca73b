/*
 * Assembles one whole file in memory through nested calls on a single writer: chunks into staves,
 * staves into systems, systems into pages, then Build. The writer collects strings and fixed
 * lengths along the way, so all pieces must come from that one writer and Build must come last.
 * The flags change the string offset width, the staff header tags and the number of pages; the
 * music stays the same.
 */
#pragma once
// A NIFF file with every staff chunk kind the import converts, narrow or
// wide, with complete staff headers or left to the geometry estimate, on one
// or two pages: the fuzzer's seeds and a test of the whole import.

#include "import/niff/NiffWriter.h"

inline Bytes NiffSample(bool wide, bool headers, bool twoPages)
{
    NiffWriter w;
    // Set before any chunk is made: it changes fixed lengths, and the writer throws if an id turns
    // up with two of them.
    w.wide = wide;
    w.parts = {{"Piano", "Pno.", 0}, {"Clarinet", "Cl.", -2}};
    w.fonts = {{"Serif", 200, 2}, {"Serif", 200, 2}};
    w.info = {{"INAM", "Seed"}, {"IART", "Writer"}};
    auto staff = [&](int y, bool upper) {
        // Tag 18 repeats a number on chunks in different events: 1 on two slurs, 4 on two tupl
        // chunks, 9 on two lyrics. Change both together.
        std::vector<Bytes> c{w.MeasureStart(0, 60), w.Clef(upper ? 1 : 2, 0, 0), w.Key(2), w.Time(3, 4),
                             w.Event(150), w.Stem({Tag16(47, {0}), Tag8(22, {0, 1}), Tag16(17, {40})}),
                             w.C("beam", {0, 1}), w.Note(4, 0), w.C("augd", {}), w.ByteChunk("acdl", 4),
                             w.ByteChunk("pren", 7), w.S16Chunk("artc", 1), w.S16Chunk("ornm", 7, {NTag(28, {}), Tag16(48, {200})}),
                             w.ByteChunk("tmlo", 2), w.C("slur", {}, {Tag16(18, {1}), NTag(28, {})}),
                             w.C("tupl", {}, {Tag16(18, {4}), Tag16(28, {3}), Tag16(45, {3, 8, 2, 8})}),
                             w.Lyric("Hal\\-le", 1, {Tag16(18, {9})}),
                             w.Event(300), w.Stem({Tag16(47, {0}), Tag8(22, {0, 1}), Tag16(17, {40})}),
                             w.C("beam", {1, 0}), w.Note(4, 1), w.C("tie ", {}, {NTag(28, {}), Tag8(44, {1})}),
                             w.C("tupl", {}, {Tag16(18, {4})}), w.Lyric("", 1, {Tag16(18, {9})}),
                             w.Event(450), w.Stem({NTag(14, {}), Tag8(22, {0, 1}), Tag16(17, {40})}), w.Note(4, 3),
                             w.Event(600), w.Rest(4, {Tag16(47, {1})}), w.S16Chunk("artc", 8),
                             w.ByteChunk("dynm", 5, {Place(0, 80)}), w.ByteChunk("hrpn", 1, {Place(0, 80), Tag16(48, {200}), Tag16(17, {20})}),
                             w.ByteChunk("pdlp", 1), w.ByteChunk("fing", 3, {Place(0, -20), TagId(3, "tmsl")}),
                             w.TextChunk("text", "dolce", {Place(0, -40), Tag16(13, {1})}),
                             w.Tempo("Allegro", 0, 0, 0), w.Tempo("", 1, 4, 120),
                             w.Grid(5, 6, "032010", {Place(0, -60)}), w.TextChunk("chrd", "F#m7b5/E", {TagId(3, "gtgr")}),
                             w.C("octv", {1, 1}, {Place(0, -50), Tag16(48, {300})}),
                             w.S16Chunk("rept", 20, {Place(0, -30)}),
                             w.Event(975), w.S16Chunk("rept", 10), w.Barline(1), w.Barline(2), w.Ending(1, "1."),
                             w.MeasureStart(975, 60), w.Event(100), w.Stem({Tag8(22, {0, 2}), Tag16(17, {40})}),
                             w.C("slur", {}, {Tag16(18, {1})}), w.Note(3, -2), w.Note(3, 2),
                             w.Event(500), w.Rest(12, {Tag16(35, {4})})};
        // The short form has no placement, width or height, which leaves the geometry to the
        // estimate; y is then unused.
        Bytes header = headers ? w.StaffHeader(300, y, 1950, 60, {Tag16(32, {upper ? 0 : 1})})
                               : w.C("sthd", {}, {Tag16(32, {upper ? 0 : 1})});
        return w.Staff(header, c);
    };
    auto system = [&](int y) { return w.System({staff(y, true), staff(y + 200, false)}); };
    std::vector<Bytes> pages{w.Page(2550, 3300, {system(300), system(900)})};
    // One system of two staves still gives the estimate a divisor of 1 + 2 - 2 = 1.
    if (twoPages)
        pages.push_back(w.Page(2550, 3300, {system(300)}));
    return w.Build(pages);
}

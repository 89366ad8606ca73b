// Writes seed files for the fuzzer of older ENF files into a folder: the
// files of the older-file tests, in the fuzzer's form (the two version bytes
// and the body after the file header).

#include <cstdio>
#include <fstream>
#include <string>

#include "score/LegacyEnfFile.h"

namespace {

legacy::File SeedFile(uint16_t version, bool spans)
{
    legacy::Writer w(version);
    legacy::Pool pool;
    const int lyric = pool.AddLyric({{"Hal", 0x0C}, {"", 0x0F}, {"lo", 0x01}});
    const int text = pool.AddText("Allegro", 2);
    legacy::List first;
    first.elements = {w.Simple("sbeg", 0), w.ByteAndSkip("clef", 5, 2), w.Key(20, 16, 2), w.Time(40, 3, 4),
                      w.Event(100, pool.Offset(lyric)), w.Stem(4, 1, 0x08, 1, {0xC0, 0x80, 0xC0, 0x80, 0x03, 0x02}),
                      w.Note(4, 128), w.Text(120, pool.Offset(text))};
    if (spans) {
        const legacy::Element more[] = {
            w.Arc("tieb", 3, 0, 0, 10, {0, 0, 0, 5, 10, 5, 10, 0}), w.Beam(7, true), w.Tuplet(9, 3, 2),
            w.Arpeggio(4, 1, 0), w.Event(150), w.Stem(4, 0, 8, 0), w.Note(0), w.Arc("tie-", 3, 0, 0, 10, {}),
            w.Beam(7, false), w.TupletEnd(9), w.Arpeggio(4, 0, 1), w.Stem(12, 0, 0, 0),
            w.Arc("slur", 1, 40, 0, 100, {0, 0, 30, -10, 70, -10, 100, 0}), w.Span("dyna", 40, 0, 100, 1, 2),
            w.Span("cres", 40, 0, 100, 1), w.Span("all8", 40, 0, 100, 4096), w.Span("acct", 40, 0, 100, 4),
            w.Span("ritt", 40, 0, 100, 0), w.Span("tril", 40, 0, 100, 2), w.LongPedal(5, 40, 0, 100, 3, 16),
            w.PedalStep(5, 0, 16, 50), w.ByteAndSkip("dyns", 60, 5), w.Temp(60, 2), w.OneByte("pedl", 60, 1),
            w.OneByte("brth", 60, 1), w.OneByte("fing", 60, 3), w.Chord(60, "m"), w.TempoMark(60, 0x0104, 96),
            w.ByteAndSkip("repe", 60, 3), w.ByteAndSkip("repe", 800, 10)};
        first.elements.insert(first.elements.end(), std::begin(more), std::end(more));
    }
    first.elements.push_back(w.Barline(500, 132, 0x13, 2));
    first.elements.push_back(w.Event(600));
    first.elements.push_back(w.Stem(4, 0, 0, 0));
    first.elements.push_back(w.Simple("send", 0));
    first.extra = {w.ByteAndSkip("clef", 10, 1)};
    first.declaredTotal = static_cast<int>(first.elements.size());
    first.pool = pool.bytes;
    legacy::List second;
    second.elements = {w.Simple("sbeg", 0), w.ByteAndSkip("clef", 5, 3), w.Event(700), w.Stem(5, 0, 0x08, 0),
                       w.Note(2), w.Simple("send", 0)};

    legacy::File file;
    file.version = version;
    file.styles = {{"first", 14, 6, "A"}, {"second", 16, 7, "B"}, {"third", 18, 8, "C"}};
    file.instruments = {"Flute"};
    file.pairs = {{0, 48}, {0, 64}};
    legacy::Part part;
    part.staves.assign(2, legacy::Staff());
    part.staves[1].templateNumber = 0;
    legacy::Page page;
    page.imagePath = "C:\\scans\\page.tif";
    legacy::Line line;
    line.rows = {{0, 0, 100}, {1, 1, 300}};
    line.lists = {first, second};
    page.lines = {line, line};
    part.pages = {page};
    file.parts = {part, part};
    return file;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    int count = 0;
    for (const uint16_t version : {0, 265, 266, 273, 276, 285, 290, 297, 298, 299, 511}) {
        for (const bool spans : {false, true}) {
            legacy::Writer writer(version);
            const legacy::Bytes bytes = writer.Write(SeedFile(version, spans));
            const std::string path = std::string(argv[1]) + "/seed-" + std::to_string(version) + (spans ? "-spans" : "");
            std::ofstream out(path, std::ios::binary);
            // The fuzzer's form: the version, then the body.
            out.write(reinterpret_cast<const char*>(bytes.data()) + 4, static_cast<std::streamsize>(bytes.size() - 4));
            ++count;
        }
    }
    std::printf("%d seeds\n", count);
    return 0;
}

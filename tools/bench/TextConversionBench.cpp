// Text conversion: reading each word list, CorrectText per word, the conversion of
// a page's text lines into score objects (target: 10 ms a page) and the net step of
// the pre-pass (merge of net symbols and the punctuation clean-up over a page of
// about 600 glyphs). The nets themselves run only once trained; their merge is timed.

#include <benchmark/benchmark.h>

#include <boost/shared_ptr.hpp>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "recognition/engine/SvmOcrEngine.h"
#include "recognition/engine/SymbolData.h"
#include "recognition/build/PageScoreBuilder.h"
#include "recognition/page/StaveTable.h"
#include "recognition/text/TextRecognizer.h"
#include "recognition/text/WordDictionary.h"
#include "score/PageFormat.h"

namespace {

// Times four parts of text handling: loading word lists, correcting single words, turning a page's
// text lines into score objects, and merging net symbols with the punctuation clean-up. The first
// two need the built word lists and skip with an error when these are absent. The last two make
// their own input in code and build a new recogniser in each iteration with the timer paused, so
// no iteration works on the results of the one before. Inputs are fixed or come from a fixed seed,
// which keeps runs comparable.
std::string WordListPath(const char* name)
{
    return (std::filesystem::path(MELVORA_BUILD_DATA_DIR) / name).string();
}

// A file that cannot be opened gives an empty string, which the caller takes as a list that was
// not built.
std::string ReadAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void BM_LoadWordList(benchmark::State& state, const char* name)
{
    const std::string text = ReadAll(WordListPath(name));
    if (text.empty()) {
        state.SkipWithError("word list not built");
        return;
    }
    // The file is already in memory, so disk access is not timed, but creating and destroying the
    // dictionary is.
    for (auto _ : state) {
        CWordListDictionary d;
        d.LoadFromText(text);
        benchmark::DoNotOptimize(d.WordCount());
    }
    // Lets the library report bytes per second, so lists of different lengths can be compared.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK_CAPTURE(BM_LoadWordList, en, "en.dic")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadWordList, ger, "ger.dic")->Unit(benchmark::kMillisecond);

// Words as the reader leaves them: one in four with a wildcard, one in four with
// "rn" read as "m", the rest as listed.
void BM_CorrectTextPerWord(benchmark::State& state)
{
    CWordListDictionary d;
    // An empty dictionary must be refused here too, because the word count is the divisor when
    // words are picked below.
    if (!d.Load(WordListPath("en.dic")) || d.WordCount() == 0) {
        state.SkipWithError("word list not built");
        return;
    }
    // The raw generator output for a given seed is fixed by the C++ standard, so the same list
    // always gives the same 2000 words.
    std::mt19937 random(11);
    std::vector<std::string> words;
    for (int i = 0; i < 2000; ++i) {
        std::string w = d.GetWord(int(random() % uint32_t(d.WordCount())), false);
        // The index picks the wildcard in turn: i = 0, 4, 8 and 12 give *, @, ^ and $, then it
        // repeats. Words under five letters stay as listed. The inner loop runs at most once, so
        // only the first "rn" is replaced, as in "corner" to "comer".
        if (w.size() >= 5 && i % 4 == 0)
            w[w.size() / 2] = "*@^$"[i % 16 / 4];
        else if (i % 4 == 1)
            for (size_t at = w.find("rn"); at != std::string::npos; at = std::string::npos)
                w.replace(at, 2, "m");
        words.push_back(w);
    }
    size_t next = 0;
    for (auto _ : state) {
        // CorrectText works on the string it is given, so each call gets a copy and the prepared
        // words stay damaged for the next round. The copy is part of the timing.
        std::string text = words[next++ % words.size()];
        d.CorrectText(text);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_CorrectTextPerWord)->Unit(benchmark::kMicrosecond);

// The list must not be empty, since the line's first box is taken from its first word. Words are
// 12 pixels wide per character, so "cresc." covers 72.
CTextLine MakeLine(const std::vector<std::pair<std::string, int>>& words, int top)
{
    CTextLine line(LTRBRect{words.front().second, top, words.front().second + 40, top + 30});
    for (const auto& [text, left] : words) {
        CTextItem item;
        item.rect = {left, top, left + 12 * int(text.size()), top + 30};
        item.text = text;
        item.status = 1;
        item.confidence = 10;
        line.AddWord(item);
    }
    return line;
}

// A letter page of eight two-stave systems, each with a chord line, an expression
// line, two verses of lyrics under notes and a free text.
void BM_ConvertPageText(benchmark::State& state)
{
    for (auto _ : state) {
        // The conversion adds to the builder, so the whole page is set up anew, untimed, for each
        // iteration.
        state.PauseTiming();
        CPageScoreBuilder builder;
        builder.CreatePart();
        CPageFormat format;
        // 2550 by 3300 pixels at 300 dpi is 8.5 by 11 inches.
        format.SetSizeFromPixels(2550, 3300, 300);
        builder.Start("page.tif", 0, format, 300, 3300);
        CStaveTable table;
        for (int s = 0; s < 8; ++s)
            for (int k = 0; k < 2; ++k) {
                // Systems are 400 rows apart and the second stave lies 160 below the first, so the
                // bottom line of the second system's lower stave is at 200 + 400 + 160 + 80 = 840.
                CStaveRecord& r = table.records[size_t(table.count++)];
                r.spacing = 20;
                r.startX = 100;
                r.endX = 2400;
                r.sampleCount = 2;
                if (k == 0)
                    r.systemLinks |= 4;
                for (int c = 0; c < 2; ++c) {
                    r.samples[c].x = c ? 2400 : 100;
                    r.samples[c].lineCount = 5;
                    for (int l = 0; l < 5; ++l)
                        r.samples[c].lineY[l] = 200 + s * 400 + k * 160 + l * 20;
                }
            }
        builder.TakeStaveTable(table);
        for (int s = 0; s < 8; ++s) {
            // Staves are stored two per system, so 2 * s is the upper stave of system s. The stave
            // table has to be handed over before this.
            builder.SeekCursor(0, 2 * s);
            for (int x = 200; x < 2300; x += 100)
                builder.AddRest(0, x, 4, 0, x - 10, 230 + s * 400, x + 10, 250 + s * 400);
        }
        CTextRecognizer text(nullptr, &builder);
        std::vector<std::pair<CTextLine, int>> lines;
        for (int s = 0; s < 8; ++s) {
            const int top = 200 + s * 400;
            std::vector<std::pair<std::string, int>> chords, verse1, verse2;
            for (int x = 200, i = 0; x < 2300; x += 200, ++i) {
                chords.push_back({i % 3 == 0 ? "C" : i % 3 == 1 ? "G7" : "Am", x});
                // Starting at x - 10 lines each syllable up with the left edge of every second
                // rest added above.
                verse1.push_back({i % 2 ? "lem" : "on", x - 10});
                verse2.push_back({i % 2 ? "sing" : "song", x - 10});
            }
            lines.push_back({MakeLine(chords, top - 60), top - 60});
            lines.push_back({MakeLine({{"mf", 300}, {"cresc.", 800}, {"rit.", 1500}}, top + 100), top + 100});
            lines.push_back({MakeLine(verse1, top + 110), top + 110});
            lines.push_back({MakeLine(verse2, top + 140), top + 140});
            lines.push_back({MakeLine({{"Verse", 300}, {"two", 400}}, top + 330), top + 330});
        }
        // Only the 40 line conversions and the clean-up of this iteration's locals fall into the
        // timed part.
        state.ResumeTiming();
        for (auto& [line, y] : lines)
            text.ConvertLineAt(line, y, 30, nullptr);
        benchmark::DoNotOptimize(text.ObjectsMade());
    }
}
BENCHMARK(BM_ConvertPageText)->Unit(benchmark::kMillisecond);

// 600 glyph items in 15 lines and one net symbol over each, one in ten of them a
// merge of fragments, with dots over some letters for the clean-up.
void BM_NetStep(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        CTextRecognizer text(nullptr, nullptr);
        // A reference to the recogniser's own list, so the items pushed here are the ones the
        // merge will work on.
        std::vector<CTextItem>& items = text.Ocr().TextItems();
        for (int line = 0; line < 15; ++line)
            for (int g = 0; g < 40; ++g) {
                CTextItem item;
                const int left = g * 24 + line * 3, top = line * 60;
                item.rect = {left, top, left + 16, top + 20};
                item.text = g % 10 == 0 ? "r" : "a";
                item.status = 1;
                items.push_back(item);
                if (g % 7 == 0) {
                    // The same item is reused after its copy was stored. The dot lies inside the
                    // letter's box, at its lower edge, which gives the clean-up an overlap; six
                    // per line make 90 dots.
                    item.rect = {left + 6, top + 16, left + 10, top + 20};
                    item.text = ".";
                    items.push_back(item);
                }
            }
        // Each line is shifted by three pixels, so sorting by left edge mixes the lines; the
        // stable sort keeps equal edges in line order.
        std::stable_sort(items.begin(), items.end(),
                         [](const CTextItem& a, const CTextItem& b) { return a.rect.left < b.rect.left; });
        for (const CTextItem& item : items) {
            boost::shared_ptr<tessel::ComplexSymbolData> s(
                new tessel::ComplexSymbolData({item.rect.left, item.rect.top, item.Width(), item.Height()}, 2));
            s->SetAlternative(0, {66, 0.95f, 0});
            s->SetAlternative(1, {80, 0.01f, 0});
            text.NetSymbols().push_back(s);
        }
        std::stable_sort(text.NetSymbols().begin(), text.NetSymbols().end(),
                         [](const auto& a, const auto& b) { return a->x != b->x ? a->x < b->x : a->y < b->y; });
        state.ResumeTiming();
        // The merge comes first, so the clean-up sees the merged items.
        text.MergeNetSymbols();
        text.RemoveOverlappingPunctuation();
        benchmark::DoNotOptimize(text.GetTextItemList().size());
    }
}
BENCHMARK(BM_NetStep)->Unit(benchmark::kMillisecond);

}  // namespace

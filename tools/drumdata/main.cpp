// Writes the program's drum styles and tablature tunings into a data folder:
// drumdata <folder>.

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "score/records/DrumData.h"
#include "dialogs/instruments/TemplateFiles.h"

namespace {

// One hit: pattern measure, start in beats (whole and thousandths), key,
// length in thousandths of a beat and velocity.
struct Hit {
    // Counted from 0, so 1 is the second measure of the pattern.
    int measure;
    double start;
    int key;
    // A hit of 250 lasts a quarter of a beat and one of 1000 a full beat.
    int length;
    int velocity;
};

// Repeats a key at each of the starts in every measure.
void Every(std::vector<Hit>& hits, int measures, std::initializer_list<double> starts, int key, int length,
           int velocity)
{
    // Fills measures 0 to measures - 1, which may be fewer than the style has; a style can so
    // repeat a groove in its first measure and leave the next one to single hits. Hits are
    // appended key by key, not in time order.
    for (int m = 0; m < measures; ++m)
        for (double start : starts)
            hits.push_back({m, start, key, length, velocity});
}

struct Style {
    // Also the stem of the style's file name, so it must be unique and valid as a file name.
    const char* name;
    int category;
    // Beats per measure; starts in hits are expected to stay below it.
    int beats;
    // Length of the pattern in measures, given by hand and not derived from hits, so it has to
    // exceed the highest measure index used there.
    int measures;
    std::vector<Hit> hits;
};

// Builds the styles afresh on each call. Each block fills a local Style and moves it into the
// list, and main writes them in this order.
std::vector<Style> Styles()
{
    std::vector<Style> styles;
    {
        Style s{"Straight Rock", 0, 4, 1, {}};
        Every(s.hits, 1, {0, 2, 2.5}, 36, 250, 110);
        Every(s.hits, 1, {1, 3}, 38, 250, 105);
        Every(s.hits, 1, {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5}, 42, 250, 80);
        styles.push_back(std::move(s));
    }
    {
        Style s{"Rock Tom Fill", 0, 4, 2, {}};
        // The groove is confined to measure 0 by the count of 1, although the style is two
        // measures long.
        Every(s.hits, 1, {0, 2}, 36, 250, 110);
        Every(s.hits, 1, {1, 3}, 38, 250, 100);
        Every(s.hits, 1, {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5}, 42, 250, 78);
        s.hits.push_back({1, 0, 49, 1000, 115});
        s.hits.push_back({1, 0, 35, 250, 110});
        // From beat 1 of the second measure one hit falls on each half beat, stepping down from
        // key 50 to key 41.
        s.hits.push_back({1, 1, 50, 250, 100});
        s.hits.push_back({1, 1.5, 48, 250, 100});
        s.hits.push_back({1, 2, 47, 250, 100});
        s.hits.push_back({1, 2.5, 45, 250, 100});
        s.hits.push_back({1, 3, 43, 250, 105});
        s.hits.push_back({1, 3.5, 41, 250, 110});
        styles.push_back(std::move(s));
    }
    {
        Style s{"Pop Groove", 1, 4, 2, {}};
        Every(s.hits, 2, {0, 1.75, 2.5}, 36, 250, 105);
        Every(s.hits, 2, {1, 3}, 40, 250, 100);
        // Stops at beat 3, leaving the last half beat to key 46 in the next call.
        Every(s.hits, 2, {0, 0.5, 1, 1.5, 2, 2.5, 3}, 42, 250, 75);
        Every(s.hits, 2, {3.5}, 46, 250, 85);
        Every(s.hits, 2, {1, 3}, 54, 250, 70);
        styles.push_back(std::move(s));
    }
    {
        Style s{"Blues Shuffle", 4, 4, 1, {}};
        Every(s.hits, 1, {0, 2}, 36, 333, 100);
        Every(s.hits, 1, {1, 3}, 38, 333, 95);
        // The off-beat hits start two thirds into the beat and last one third, so each ends as the
        // next beat begins: 0.667 + 0.333 = 1.
        Every(s.hits, 1, {0, 0.667, 1, 1.667, 2, 2.667, 3, 3.667}, 59, 333, 80);
        Every(s.hits, 1, {1, 3}, 44, 250, 70);
        styles.push_back(std::move(s));
    }
    {
        Style s{"Disco Floor", 6, 4, 1, {}};
        Every(s.hits, 1, {0, 1, 2, 3}, 36, 250, 112);
        Every(s.hits, 1, {1, 3}, 39, 250, 100);
        Every(s.hits, 1, {0.5, 1.5, 2.5, 3.5}, 46, 250, 85);
        // Each pair covers the beat and its first quarter, which leaves the half beat to key 46
        // above; the length of 125 ends each hit halfway to the next quarter.
        Every(s.hits, 1, {0, 0.25, 1, 1.25, 2, 2.25, 3, 3.25}, 42, 125, 65);
        styles.push_back(std::move(s));
    }
    {
        Style s{"Bossa Light", 9, 4, 2, {}};
        Every(s.hits, 2, {0, 1.5, 2, 3.5}, 35, 250, 90);
        // Key 37 plays a different rhythm in each measure, so its hits are listed singly; Every
        // would repeat the same starts in both.
        s.hits.push_back({0, 0, 37, 250, 85});
        s.hits.push_back({0, 0.75, 37, 250, 85});
        s.hits.push_back({0, 1.5, 37, 250, 85});
        s.hits.push_back({0, 2.5, 37, 250, 85});
        s.hits.push_back({1, 0.5, 37, 250, 85});
        s.hits.push_back({1, 1.5, 37, 250, 85});
        s.hits.push_back({1, 2.75, 37, 250, 85});
        Every(s.hits, 2, {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5}, 70, 250, 60);
        Every(s.hits, 2, {0, 0.75, 1.5, 2.5, 3}, 75, 250, 70);
        styles.push_back(std::move(s));
    }
    {
        Style s{"Waltz Brush", 23, 3, 1, {}};
        Every(s.hits, 1, {0}, 36, 500, 95);
        Every(s.hits, 1, {1, 2}, 40, 250, 70);
        Every(s.hits, 1, {1, 2}, 44, 250, 65);
        styles.push_back(std::move(s));
    }
    {
        Style s{"Jazz Waltz", 7, 3, 2, {}};
        Every(s.hits, 2, {0, 1, 1.667, 2}, 51, 333, 80);
        Every(s.hits, 2, {1}, 44, 250, 70);
        s.hits.push_back({0, 0, 35, 333, 85});
        s.hits.push_back({1, 2.667, 38, 333, 70});
        s.hits.push_back({1, 0, 53, 333, 85});
        styles.push_back(std::move(s));
    }
    {
        // Six beats make the measure here, so starts run from 0 to 5 and the hit on 3 opens the
        // second half.
        Style s{"Six Eight Ballad", 11, 6, 1, {}};
        Every(s.hits, 1, {0}, 36, 500, 100);
        Every(s.hits, 1, {3}, 38, 500, 95);
        Every(s.hits, 1, {0, 1, 2, 3, 4, 5}, 42, 500, 75);
        Every(s.hits, 1, {5}, 52, 500, 60);
        Every(s.hits, 1, {0}, 55, 500, 70);
        Every(s.hits, 1, {0}, 57, 1000, 80);
        styles.push_back(std::move(s));
    }
    {
        Style s{"Afro Cuban Bell", 21, 6, 1, {}};
        Every(s.hits, 1, {0, 2, 4, 5}, 56, 500, 95);
        Every(s.hits, 1, {0, 2.5, 4}, 60, 500, 85);
        Every(s.hits, 1, {1, 3.5, 5}, 61, 500, 80);
        Every(s.hits, 1, {0, 3}, 62, 500, 90);
        Every(s.hits, 1, {2}, 63, 500, 90);
        Every(s.hits, 1, {5}, 64, 500, 95);
        Every(s.hits, 1, {0, 1, 2, 3, 4, 5}, 69, 500, 60);
        Every(s.hits, 1, {3}, 58, 1000, 70);
        styles.push_back(std::move(s));
    }
    {
        Style s{"World Percussion", 12, 4, 2, {}};
        Every(s.hits, 2, {0, 2}, 65, 500, 90);
        Every(s.hits, 2, {1, 3}, 66, 500, 90);
        Every(s.hits, 2, {0, 1}, 67, 500, 80);
        Every(s.hits, 2, {0.5, 1.5}, 68, 500, 80);
        // Keys 71 and 72 sound only in measure 0; keys 78 and 79 take the same starts, 0 and 2, in
        // measure 1.
        Every(s.hits, 1, {0}, 71, 500, 75);
        Every(s.hits, 1, {2}, 72, 1000, 75);
        Every(s.hits, 2, {2.5}, 73, 250, 70);
        Every(s.hits, 2, {3}, 74, 750, 70);
        Every(s.hits, 2, {0.5, 2.5}, 76, 250, 80);
        Every(s.hits, 2, {1.5, 3.5}, 77, 250, 80);
        s.hits.push_back({1, 0, 78, 500, 75});
        s.hits.push_back({1, 2, 79, 500, 75});
        Every(s.hits, 2, {0, 1, 2, 3}, 80, 250, 60);
        Every(s.hits, 2, {3.5}, 81, 500, 70);
        styles.push_back(std::move(s));
    }
    return styles;
}

TabTemplates Tunings()
{
    TabTemplates templates;
    // The name is used twice, as the map key and, through StoredTemplateName, inside the template.
    // The count is taken first because the keys are moved away on the next line. Adding a name
    // again would replace the earlier tuning.
    auto add = [&templates](const std::string& name, std::vector<int> keys) {
        const int count = static_cast<int>(keys.size());
        templates[name] = TabTemplate{StoredTemplateName(name), count, std::move(keys), false};
    };
    // String 1 first, in written pitch (a guitar sounds an octave lower).
    add("Guitar Standard", {76, 71, 67, 62, 57, 52});
    // Differs from the standard tuning only in its last string, two semitones lower: 50 instead of
    // 52.
    add("Guitar Drop D", {76, 71, 67, 62, 57, 50});
    add("Guitar DADGAD", {74, 69, 67, 62, 57, 50});
    add("Guitar Open G", {74, 71, 67, 62, 55, 50});
    add("Guitar 7 strings", {76, 71, 67, 62, 57, 52, 47});
    add("Bass 4 strings", {55, 50, 45, 40});
    add("Bass 5 strings", {55, 50, 45, 40, 35});
    // The keys follow string order, not pitch: string 4 at 67 lies above string 3 at 60, so the
    // list must not be sorted.
    add("Ukulele", {69, 64, 60, 67});
    add("Mandolin", {76, 69, 62, 55});
    add("Banjo", {74, 71, 67, 62, 67});
    return templates;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: drumdata <data folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    // Creates the data folder as well, as the parent of Style. With an error code the call reports
    // failure without throwing, and an existing folder is no error; the save results below decide
    // the exit status.
    std::filesystem::create_directories(folder / "Style", error);
    for (const Style& style : Styles()) {
        CDrumData data;
        data.SetName(style.name);
        data.SetCategory(static_cast<uint8_t>(style.category));
        for (const Hit& hit : style.hits) {
            DrumPatternEntry entry;
            entry.measure = static_cast<uint16_t>(hit.measure);
            // The cast drops the fraction, so a start of 2.5 gives beat 2, and the next line
            // stores the remaining 500 thousandths.
            entry.beat = static_cast<uint8_t>(hit.start);
            // Adding 0.5 rounds to the nearest thousandth. 1.667 - 1 need not be exactly 0.667 in
            // binary, and plain truncation could store 666. Starts with up to three decimals keep
            // the result at 999 or below.
            entry.fraction = static_cast<uint16_t>((hit.start - entry.beat) * 1000 + 0.5);
            entry.key = static_cast<uint8_t>(hit.key);
            entry.duration = static_cast<uint16_t>(hit.length);
            entry.velocity = static_cast<uint8_t>(hit.velocity);
            data.AddEntry(entry);
        }
        data.SetMinMeasures(style.measures);
        data.SetBeats(static_cast<uint16_t>(style.beats));
        // A failed save ends the run at once: styles already written stay in the folder, and the
        // tunings are not written.
        if (!data.SaveTo(folder / "Style" / (std::string(style.name) + ".mvd"))) {
            std::fprintf(stderr, "drumdata: cannot write style %s\n", style.name);
            return 1;
        }
    }
    if (!WriteTabTemplates(Tunings(), folder / "tab_templates.dat")) {
        std::fprintf(stderr, "drumdata: cannot write tab_templates.dat\n");
        return 1;
    }
    return 0;
}

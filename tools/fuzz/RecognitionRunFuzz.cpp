// Feeds arbitrary bytes, as an image file, through page preparation and a
// one-worker recognition run into a score: every input must end in a score
// or a refusal, never a crash. The layout stave finder (tablature fret
// numbers, percussion and split systems) and the chord-diagram search run.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "score/edit/ScoreDocModel.h"
#include "recognition/driver/RecogPageList.h"
#include "recognition/driver/RecognitionJob.h"
#include "recognition/driver/RecognitionProgress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/melvora-run-fuzz-" + std::to_string(::getpid());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    CRecogList pages;
    pages.Add(CRecogItem::MakeGroup("fuzz"));
    int count = 0;
    if (CountImagePages(path, &count) != 0)
        count = 1;  // the run refuses it as a failed page
    for (int page = 1; page <= std::min(count, 3); ++page)
        pages.Add(std::make_unique<CRecogItem>(path, page));
    MeasureLargestPageSize(pages);
    CScoreDocModel document;
    CHeadlessRecognitionProgress job(1);
    // Every pass a setting can switch on runs; the suppressions stay off.
    RecognitionOptions options;
    options.text = true;
    options.lyricsOutsideSystems = true;
    options.tuplets = true;
    options.hymnalFonts = true;
    options.pedals = true;
    options.bowings = true;
    options.ossias = true;
    options.layoutStaveFinder = true;
    options.fourLinePercussion = true;
    RecognizeIntoNewScore(job, document, &pages, nullptr, options, nullptr);
    return 0;
}

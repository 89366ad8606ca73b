#pragma once
// Page lists, documents and jobs for the tests of the recognition run.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "score/edit/ScoreDocModel.h"
#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "recognition/driver/RecogPageList.h"
#include "recognition/driver/RecognitionProgress.h"
#include "recognition/driver/RecognitionRun.h"
#include "recognition/page/SyntheticPage.h"
#include "score/Measure.h"
#include "score/Score.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/VerticalEvent.h"
#include "support/TestSupport.h"
#include "support/TestPaths.h"

inline std::string PageFixture(const char* name) {
    return TestSourceDir() + "/tests/fixtures/pages/" + name;
}

// The run's options without the text pre-pass, for tests that do not look at text.
inline RecognitionOptions WithoutText() {
    RecognitionOptions options;
    options.text = false;
    return options;
}

// A document with an empty score, as the recognition job makes it.
struct RunDocument {
    CScoreDocModel doc;
    CScore* score = nullptr;
    RunDocument() {
        doc.SetScore(std::make_unique<CScore>(doc.NewObjectId(), &doc));
        score = doc.GetScore();
    }
};

// A page list: Group("name") then pages.
struct PageList {
    CRecogList list;
    PageList& Group(const std::string& name) {
        list.Add(CRecogItem::MakeGroup(name));
        return *this;
    }
    PageList& Page(const std::string& path, int page = 1) {
        list.Add(std::make_unique<CRecogItem>(path, page));
        return *this;
    }
};

// Recognises one page fixture, in a group of its own, into the document's score.
inline void RecognisePageFixture(RunDocument& document, const char* group, const char* name,
                                 const RecognitionOptions& options = {}) {
    PageList pages;
    pages.Group(group).Page(PageFixture(name));
    CRecognitionRun run(*document.score, &pages.list, nullptr, options);
    CHeadlessRecognitionProgress job(1);
    CScriptedMessages messages;
    run.RunRecognition(job);
}

// Each voice member of a measure's columns, column by column and slot by
// slot; grace columns are passed over. A null measure has none.
template <class Visit>
void ForEachColumnMember(const CMeasure* measure, Visit&& visit) {
    for (CMeasureChunk* chunk : measure ? measure->GetChunks() : ChunkList{}) {
        const auto* event = dynamic_cast<const CVerticalEventChunk*>(chunk);
        if (!event || event->IsGrace()) continue;
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
            if (const CDurationChunk* member = event->GetVoiceChunk(slot)) visit(*member);
    }
}

// Writes a synthetic page as a one-page file (300 dpi unless stated).
inline void WriteSyntheticPage(const SyntheticPage& page, const std::string& path, int32_t ppm = 11811,
                               int code = FORMAT_BMP) {
    ImagePtr record(NewBilevelImage(page.Height(), page.Width()));
    ASSERT_TRUE(record);
    const int stride = GetImageStride(record.get());
    const int pageStride = int(page.Bits().size() / size_t(page.Height()));
    for (int y = 0; y < page.Height(); ++y)
        std::memcpy(GetImageBits(record.get()) + size_t(y) * size_t(stride),
                    page.Bits().data() + size_t(y) * size_t(pageStride), size_t(std::min(stride, pageStride)));
    SetImageXPelsPerMeter(record.get(), ppm);
    SetImageYPelsPerMeter(record.get(), ppm);
    ASSERT_EQ(SaveImage(path.c_str(), record.get(), code), 0);
}

// Writes the fixture's first page `count` times into one file.
inline void WriteRepeatedPages(const std::string& fixture, int count, const std::string& path) {
    int code = 0;
    ShellPtr shell(LoadImageShell(fixture.c_str(), &code));
    ASSERT_TRUE(shell && shell->count > 0);
    std::vector<const ImageRecord*> pages(size_t(count), GetShellImage(shell.get(), 0));
    ASSERT_EQ(SaveImages(path.c_str(), pages.data(), count, FORMAT_TIFF_G4), 0);
}

/*
 * Cuts a scanned page of four known text lines into glyphs and passes them through the character
 * engine. One test checks the cutting alone, against the number of letters in each text and the
 * order of the glyphs. The other feeds the finder's glyphs to an engine with untrained models,
 * then assembles lines. Each test loads the page anew, because the finder takes the image over.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "recognition/engine/GlyphImage.h"
#include "recognition/engine/SvmOcrEngine.h"
#include "recognition/text/BlobFinder.h"
#include "support/TestPaths.h"

namespace {

// tests/fixtures/text/text-lines.tif, drawn by scripts/make-text-fixture: one line
// each of these texts (Liberation Serif 12 pt, Liberation Sans 10 pt, DejaVu Sans
// 14 pt, DejaVu Serif 11 pt) at 300 dpi.
const char* const kFixtureLines[] = {"Allegro con brio", "Andante cantabile", "Tempo primo", "Lento assai"};

// Returns null when the file cannot be loaded or holds no image, so callers must check before they
// use it.
std::unique_ptr<CImage> LoadFixture()
{
    const std::string path = TestSourceDir() + "/tests/fixtures/text/text-lines.tif";
    int code = 0;
    ShellPtr shell(LoadImageShell(path.c_str(), &code));
    if (!shell || shell->count < 1)
        return nullptr;
    return std::make_unique<CImage>(GetShellImage(shell.get(), 0));
}

// Only spaces are left out: "Tempo primo" counts 10, the number of glyphs its line must yield.
size_t LetterCount(const char* text)
{
    size_t letters = 0;
    for (const char* c = text; *c != '\0'; ++c)
        letters += *c != ' ' ? 1 : 0;
    return letters;
}

}  // namespace

TEST(TextFixture, GlyphFinderCutsTheLines)
{
    std::unique_ptr<CImage> page = LoadFixture();
    ASSERT_NE(page, nullptr);
    ASSERT_GT(page->GetWidth(), 0);
    CBlobFinder finder;
    finder.SetImage(std::move(page));
    finder.Segment();
    const auto& lines = finder.GetLines();
    // This has to stop the test on a mismatch, since the loop uses the same index for the found
    // lines and the expected texts.
    ASSERT_EQ(lines.size(), std::size(kFixtureLines));
    int32_t previousTop = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Every letter is one glyph: the dots of the i join their stems.
        EXPECT_EQ(lines[i]->glyphs.size(), LetterCount(kFixtureLines[i])) << kFixtureLines[i];
        // Starting at -1 lets a glyph at x = 0 pass; after it each glyph must begin strictly
        // further right.
        int32_t lastX = -1;
        for (const CBlob& glyph : lines[i]->glyphs) {
            EXPECT_GT(glyph.x, lastX) << kFixtureLines[i];
            lastX = glyph.x;
        }
        EXPECT_GT(lines[i]->glyphs.front().y, previousTop);
        previousTop = lines[i]->glyphs.front().y;
    }
}

TEST(TextFixture, EngineReadsEveryGlyphIntoLines)
{
    // Untrained models read every glyph "*"; the pipeline still runs end to end.
    std::unique_ptr<CImage> page = LoadFixture();
    ASSERT_NE(page, nullptr);
    // The engine needs a page image of its own to point at, and this one has to be made before the
    // move below empties the pointer.
    const CImage source(page->GetRecord());
    CBlobFinder finder;
    finder.SetImage(std::move(page));
    finder.Segment();
    COcrModels models;
    COcrEngine engine(models);
    engine.SetPageImage(&source, 0, 0);
    size_t glyphCount = 0;
    for (const auto& line : finder.GetLines()) {
        for (const CBlob& glyph : line->glyphs) {
            const CImage ink = glyph.InkImage();
            CTextItem item;
            item.inkCount = ink.CountInk(0, 0, glyph.width, glyph.height);
            // The finder gives position and size, the engine wants edges: hence x + width and y +
            // height, in page coordinates.
            engine.RecognizeGlyph(ink, glyph.x, glyph.y, glyph.x + glyph.width, glyph.y + glyph.height, item, true);
            ++glyphCount;
        }
    }
    // A lower bound: each glyph must leave at least one item, even when it is rejected.
    EXPECT_GE(engine.GetTextItems().size(), glyphCount);
    engine.AssembleLines();
    EXPECT_TRUE(engine.GetWords().empty()) << "rejected glyphs make no words";
}

// Page images of a score made through the model, saved and read back.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "EnfRender.h"
#include "layout/SonatinaScore.h"
#include "layout/LineStaff.h"
#include "layout/MusicGlyphShapes.h"
#include "layout/PageLine.h"
#include "layout/RecordingDeviceContext.h"
#include "layout/ScorePage.h"
#include "layout/ScorePainter.h"

namespace {

// Sizes kSyllables too: a larger count without more words would leave null pointers at its end,
// which the tests go on to read as strings. The expected number of lines also depends on it.
constexpr int kBars = 6;
// The rendered files, the images probed here and the scale for their coordinates share this
// resolution; with different values the probes would look at the wrong pixels.
constexpr int kDpi = 100;
// One syllable under the first chord of every bar.
constexpr const char* kSyllables[kBars] = {"Sing", "a", "song", "of", "six", "bars"};

// The process id keeps test runs going on at the same time apart. An existing directory of that
// name is emptied first, so files found in it later come from the current test.
std::filesystem::path TempDir(const char* name)
{
    const auto dir = std::filesystem::temp_directory_path() / ("melvora-render-" + std::to_string(::getpid())) / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Points outside the image count as light, so callers may probe past its edge. The limit of 160
// lets partly covered pixels pass as ink: black over half a white pixel gives about 127 and is
// dark, over a quarter about 191 and is not.
bool Dark(const QImage& image, int x, int y)
{
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return false;
    return qGray(image.pixel(x, y)) < 160;
}

} // namespace

class EnfRender : public ::testing::Test {
protected:
    // The font is loaded once for the whole suite. Without a font file the pointer stays null, and
    // the assertion in SetUp then fails each test before its body runs.
    static void SetUpTestSuite()
    {
        if (const auto file = CMusicGlyphShapes::FindFontFile())
            s_shapes = CMusicGlyphShapes::Load(*file);
    }
    static void TearDownTestSuite() { s_shapes.reset(); }
    // Missing fonts fail here: scripts/deps installs them.
    void SetUp() override { ASSERT_TRUE(s_shapes) << "the music font (package lilypond-fonts) is not installed"; }

    static inline std::shared_ptr<const CMusicGlyphShapes> s_shapes;
};

TEST_F(EnfRender, ModelScoreRendersOnePngPerPageWithStavesHeadsAndRests)
{
    const std::vector<uint8_t> bytes = MakeSonatinaFile(kBars, kSyllables);
    const auto dir = TempDir("model");
    const auto file = dir / "sonatina.enf";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the renderer opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    const EnfRenderResult result = RenderEnfFile(file.string(), (dir / "out").string(), kDpi);
    ASSERT_TRUE(result.ok) << result.message;

    // The same file read again, to look at each page's geometry and ink.
    CScoreDocModel doc;
    doc.SetScore(std::make_unique<CScore>(0, &doc));
    CEnfReadStream stream(bytes, 0, &doc);
    ASSERT_TRUE(doc.GetScore()->LoadEnf(&doc, stream));
    CScore& score = *doc.GetScore();
    // Comes before the part and its pages are looked up, so that the reference and the page count
    // below belong to the refreshed parts.
    score.RefreshParts(nullptr);
    const CPart& part = *score.GetPart(0);
    // Has to be fatal, because the loop below uses the page number as an index into the files.
    ASSERT_EQ(result.files.size(), static_cast<std::size_t>(part.GetPageCount()));
    int lines = 0;
    int items = 0;
    CScorePainter painter(&score.GetTextStyles());
    for (int n = 0; n < part.GetPageCount(); ++n) {
        CScorePage& page = *part.GetPage(n);
        EXPECT_TRUE(std::filesystem::exists(result.files[static_cast<std::size_t>(n)]));
        // Rendering also leaves the page's staff geometry in the painter, where the checks below
        // look it up; it must come before FindStaffRecord.
        const QImage image = RenderPage(page, kDpi, s_shapes, painter);
        const double scale = ScaleForDpi(kDpi);
        for (int l = 0; l < page.GetLineCount(); ++l, ++lines) {
            const CPageLine& line = *page.GetLine(l);
            ASSERT_EQ(line.GetLineStaffCount(), 2);
            for (int k = 0; k < line.GetLineStaffCount(); ++k) {
                CLineStaff& staff = *line.GetLineStaff(k);
                const auto [p, s] = painter.FindStaffRecord(&staff);
                ASSERT_GE(s, 0);
                const StaffGeometry& geometry = painter.Pages()[static_cast<std::size_t>(p)].staves[static_cast<std::size_t>(s)];
                // Two pixels are trimmed from either end, so rounding at the ends of the staff
                // lines does not count as a gap.
                const int x0 = static_cast<int>(staff.GetXStart() * scale / 100) + 2;
                const int x1 = static_cast<int>(staff.GetXEnd() * scale / 100) - 2;
                ASSERT_LT(x0, x1);
                ASSERT_LT(x1, image.width());
                for (int i = 0; i < 5; ++i) {
                    const int y = geometry.topLineY + i * geometry.space;
                    // Dark answers false below the image, so without this check a staff running
                    // off the page would be reported as gaps in its lines.
                    ASSERT_LT(y + 1, image.height());
                    // A column is a gap only when the expected row and both its neighbours are
                    // light, which allows a line to lie one pixel off.
                    int gaps = 0;
                    for (int x = x0; x <= x1; ++x)
                        gaps += !(Dark(image, x, y - 1) || Dark(image, x, y) || Dark(image, x, y + 1));
                    EXPECT_EQ(gaps, 0) << "page " << n << " line " << l << " staff " << k << " line " << i;
                    if (i < 4) {
                        // The row halfway between two lines may be crossed by heads, stems and
                        // barlines, but must stay mostly light, or a solid black block would pass
                        // as five unbroken lines. With x0 10 and x1 210, 99 dark pixels pass and
                        // 100 fail.
                        int dark = 0;
                        const int mid = y + geometry.space / 2;
                        for (int x = x0; x <= x1; ++x)
                            dark += Dark(image, x, mid);
                        EXPECT_LT(dark * 2, x1 - x0) << "page " << n << " staff " << k << " space " << i;
                    }
                }
                // Ink at every placed head and rest.
                painter.SelectStaffGeometry(&staff);
                // The conversions of item positions below work from the painter's current staff
                // and origin, so both are set before the items are visited.
                painter.SetOriginFromStaff();
                for (const int32_t index : staff.GetRectItems()) {
                    const CChunkRect& item = (*staff.GetRectPool())[index];
                    // An item without a chunk gets tag 0 and is passed over like the other kinds
                    // that are neither note nor rest.
                    const Tag tag = item.GetChunk() ? item.GetChunk()->GetTag() : 0;
                    if (tag != CNoteChunk::kTag && tag != CRestChunk::kTag)
                        continue;
                    ++items;
                    const int left = painter.DeviceX(item.Left()) - 1;
                    const int right = painter.DeviceX(item.Right()) + 1;
                    // The shift drops the low eight bits of the position word and leaves the step
                    // that YOfPosition takes, as 0x08800400 becomes 0x88004. The greater word is
                    // the higher place and so the smaller y. One pixel is added on each side for
                    // rounding.
                    const int top = painter.YOfPosition(item.TopWord() >> 8) - 1;
                    const int bottom = painter.YOfPosition(item.BottomWord() >> 8) + 1;
                    bool ink = false;
                    for (int x = left; x <= right && !ink; ++x)
                        for (int y = top; y <= bottom && !ink; ++y)
                            ink = Dark(image, x, y);
                    EXPECT_TRUE(ink) << "page " << n << " item at " << item.Left();
                }
            }
        }
    }
    // Counted over all pages together, since the inner loop advances it and no page resets it.
    EXPECT_EQ(lines, 3);

    // Every syllable is drawn once.
    std::vector<std::string> sung;
    // Draws the pages again into a recorder, which keeps texts as strings instead of pixels. The
    // syllables all differ, so a text matches at most one of them, and other texts are left out.
    for (int n = 0; n < part.GetPageCount(); ++n) {
        CScorePage& page = *part.GetPage(n);
        CRecordingDeviceContext recording;
        DrawPage(page, kDpi, recording, painter);
        for (const RecordedPrimitive& text : recording.OfKind(RecordedPrimitive::Text))
            for (const char* syllable : kSyllables)
                if (text.text == syllable)
                    sung.push_back(text.text);
    }
    // Comparing whole lists checks the order as well: a missing, repeated or misplaced syllable
    // fails.
    EXPECT_EQ(sung, std::vector<std::string>(std::begin(kSyllables), std::end(kSyllables)));
    // Two bars of each staff hold three heads, a rest and a beamed pair...
    EXPECT_GE(items, kBars * 7);
}

TEST_F(EnfRender, ACutFileIsRefusedWithTheReadersMessage)
{
    const std::vector<uint8_t> bytes = MakeSonatinaFile(kBars, kSyllables);
    const auto dir = TempDir("cut");
    const auto file = dir / "cut.enf";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size() / 2));
    // Half of the bytes are on disk, so the reader runs out of data partway. TempDir made only the
    // parent of the output directory; finding "out" afterwards would mean that rendering had begun
    // writing before the file was refused.
    const EnfRenderResult result = RenderEnfFile(file.string(), (dir / "out").string(), kDpi);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.message.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

// Key changes inside a line of an imported file, drawn into the recording
// device: clear of the barline before them, one staff space per accidental,
// and the bar number still centred on that barline.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "EnfRender.h"
#include "GlyphInk.h"
#include "import/musicxml/MusicXmlTestSupport.h"
#include "layout/MusicGlyphShapes.h"
#include "layout/MusicGlyphs.h"
#include "layout/RecordingDeviceContext.h"
#include "layout/ScorePage.h"
#include "layout/ScorePainter.h"
#include "support/TestPaths.h"

namespace {

struct Accidental {
    int x = 0; // the glyph's drawing point (its centre)
    double left = 0;
    double right = 0;
    int glyph = 0;
};

} // namespace

TEST(ImportedKeyChanges, StartAfterTheHeadGapAndStepOneStaffSpacePerAccidental)
{
    const auto shapes = CMusicGlyphShapes::Installed();
    if (!shapes)
        GTEST_SKIP() << "the music font (package lilypond-fonts) is not installed";
    const std::filesystem::path file = std::filesystem::path(TestMusicXmlSuite()) / "13a-KeySignatures.xml";
    if (TestMusicXmlSuite().empty() || !std::filesystem::exists(file))
        GTEST_SKIP() << "the MusicXML test suite is not here";
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    auto imported = ImportText(text.str(), true);
    ASSERT_TRUE(imported->ok) << imported->error;
    CScore& score = imported->Score();
    score.RefreshParts(nullptr);
    ASSERT_GT(imported->part->GetPageCount(), 0);
    CRecordingDeviceContext dc;
    CScorePainter painter(&score.GetTextStyles());
    painter.SetDocumentModel(score.GetDocument());
    DrawPage(*imported->part->GetPage(0), 200, dc, painter);

    // Staff lines: each line's five tops, in order down the page.
    std::vector<int> lines;
    for (const RecordedPrimitive& p : dc.OfKind(RecordedPrimitive::FillRect))
        if (p.rect.right - p.rect.left > 100 && p.rect.bottom - p.rect.top <= 3)
            lines.push_back(p.rect.top);
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    ASSERT_GE(lines.size(), 5u);
    const int s = lines[1] - lines[0];
    ASSERT_GT(s, 8);

    struct Change {
        const char* bar;
        int first; // the glyph of the first accidental
        int count; // naturals and accidentals of the change
    };
    // Bar 3: six flats after seven (a natural, then six flats); bar 19: two
    // sharps after one.
    for (const Change& c : {Change{"3", kGlyphNatural, 7}, Change{"19", kGlyphSharp, 2}}) {
        SCOPED_TRACE(std::string("bar ") + c.bar);
        const RecordedPrimitive* number = nullptr;
        for (const RecordedPrimitive& p : dc.Primitives())
            if (p.kind == RecordedPrimitive::Text && p.text == c.bar)
                number = &p;
        ASSERT_NE(number, nullptr) << "no bar number";
        // The number stands over the top line of its staff.
        const int top = number->At().y, bottom = top + 6 * s;
        int barline = -1;
        for (const RecordedPrimitive& p : dc.OfKind(RecordedPrimitive::FillRect))
            if (p.rect.bottom - p.rect.top >= 3 * s && p.rect.right - p.rect.left <= 6 && p.rect.top >= top &&
                p.rect.top <= bottom && std::abs((p.rect.left + p.rect.right) / 2 - number->At().x) <= 2)
                barline = p.rect.right;
        ASSERT_GE(barline, 0) << "no barline under the bar number";

        std::vector<Accidental> change;
        for (const RecordedPrimitive& p : dc.OfKind(RecordedPrimitive::Glyphs)) {
            if (!p.font.music || p.glyphs.size() != 1 || p.At().y < top - 2 * s || p.At().y > bottom)
                continue;
            const int glyph = p.glyphs.front();
            if (glyph != kGlyphFlat && glyph != kGlyphNatural && glyph != kGlyphSharp)
                continue;
            const MusicGlyphShape* shape = shapes->Shape(glyph);
            ASSERT_NE(shape, nullptr);
            const GlyphInkSpan ink = GlyphInkOf(p, *shape);
            const Accidental a{p.At().x, ink.left, ink.right, glyph};
            if (a.right > barline - s && a.left < barline + (c.count + 1) * s)
                change.push_back(a);
        }
        std::sort(change.begin(), change.end(), [](const Accidental& a, const Accidental& b) { return a.left < b.left; });
        ASSERT_EQ(static_cast<int>(change.size()), c.count);
        EXPECT_EQ(change[0].glyph, c.first);
        // Half a staff space of head gap, then the first accidental.
        EXPECT_GE(change[0].left, barline + s / 2.0) << "barline at " << barline;
        for (std::size_t i = 1; i < change.size(); ++i) {
            EXPECT_NEAR(change[i].x - change[i - 1].x, s, 1) << i;
        }
        // The bar number, centred on the barline, ends before the first accidental
        // (a digit of the number's face is under half its cell height wide).
        EXPECT_NEAR(number->At().x, (barline + barline - 1) / 2.0, 2);
        const double half = 0.5 * number->font.height * static_cast<double>(std::string(c.bar).size()) / 2;
        EXPECT_LT(number->At().x + half, change[0].left);
    }
}

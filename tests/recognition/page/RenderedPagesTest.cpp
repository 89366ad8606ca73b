// Page analysis on pages engraved by LilyPond (tests/fixtures/pages, made by
// scripts/make-page-fixtures): the staves, systems and barlines found against
// the truth read from the engraver's own drawing of the same page.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "PageTruth.h"
#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "recognition/page/StaveExpectations.h"
#include "support/TestPaths.h"

namespace {

struct TrueBarline {
    int x0 = 0;
    int x1 = 0;
};

struct PageTruth {
    std::vector<StaveTruth> staves;
    std::vector<std::vector<TrueBarline>> barlines;  // per stave
};

std::string FixturePath(const std::string& name, const char* suffix) {
    return TestSourceDir() + "/tests/fixtures/pages/" + name + suffix;
}

PageTruth LoadTruth(const std::string& name) {
    PageTruth truth;
    pagetruth::TruthPage page;
    pagetruth::ReadPageTruth(FixturePath(name, ".truth"), page);
    for (const pagetruth::TruthStave& stave : page.staves) {
        StaveTruth st;
        st.left = stave.left;
        st.right = stave.right;
        st.lineY = stave.lineY;
        if (st.lineY.size() > 1)
            st.spacing = (st.lineY.back() - st.lineY.front() + int(st.lineY.size() - 1) / 2) / int(st.lineY.size() - 1);
        truth.staves.push_back(st);
        truth.barlines.emplace_back();
        for (const auto& [x0, x1] : stave.bars)
            truth.barlines.back().push_back(TrueBarline{x0, x1});
    }
    return truth;
}

// Loads the page through the image library and runs the run-length stage
// with the chosen finder, as omrpages does.
int AnalyseFixture(CPageRecognizer& page, const std::string& name, bool layout) {
    int code = 0;
    ShellPtr shell(LoadImageShellBilevel(FixturePath(name, ".tif").c_str(), 0, &code));
    const ImageRecord* record = shell ? GetShellImage(shell.get(), 0) : nullptr;
    if (!record || GetImageKind(record) != IMAGE_BILEVEL) return -1;
    page.options.layoutStaveFinder = layout;
    page.SetPageValues(*GetImageHeader(record));
    const std::vector<uint8_t> bits = PageRowsFromImage(*record, page.imageInfo);
    return page.BuildPageRuns(bits.data(), bits.size());
}

const char* const kPages[] = {"staves-6", "staves-10", "staves-12", "piano"};

}  // namespace

TEST(RenderedPages, TruthFilesDescribeThePages) {
    const int staves[] = {6, 10, 12, 8};
    for (size_t i = 0; i < std::size(kPages); ++i) {
        PageTruth truth = LoadTruth(kPages[i]);
        EXPECT_EQ(int(truth.staves.size()), staves[i]) << kPages[i];
        for (size_t k = 0; k < truth.staves.size(); ++k) {
            EXPECT_EQ(truth.staves[k].lineY.size(), 5u) << kPages[i];
            EXPECT_FALSE(truth.barlines[k].empty()) << kPages[i] << " stave " << k;
        }
    }
}

// The truth of the pages the scan set is made from puts each stave line on
// the middle row of its ink: the median middle of the short ink runs through
// the line's row (or a row within two) lies within half a pixel of it.
TEST(RenderedPages, TruthLinesLieOnTheMiddleOfTheirInk) {
    const char* const sources[] = {"staves-6", "keys-tenor", "keys-alto", "notes-12", "ottava", "choir-lyrics",
                                   "voices-piano", "tuplets-tie-break", "bass-sizes", "one-stave"};
    for (const char* name : sources) {
        int code = 0;
        ShellPtr shell(LoadImageShellBilevel(FixturePath(name, ".tif").c_str(), 0, &code));
        const ImageRecord* record = shell ? GetShellImage(shell.get(), 0) : nullptr;
        ASSERT_TRUE(record && GetImageKind(record) == IMAGE_BILEVEL) << name;
        const int w = GetImageWidth(record), h = GetImageHeight(record);
        auto ink = [&](int x, int y) { return y >= 0 && y < h && (GetImageRow(record, y)[x / 8] & (0x80 >> (x % 8))); };
        pagetruth::TruthPage page;
        pagetruth::ReadPageTruth(FixturePath(name, ".truth"), page);
        ASSERT_FALSE(page.staves.empty()) << name;
        for (const pagetruth::TruthStave& st : page.staves)
            for (int y : st.lineY) {
                std::vector<double> middles;
                for (int x = std::max(0, st.left); x < std::min(w, st.right); x += 3) {
                    int at = -1;
                    for (int d : {0, -1, 1, -2, 2})
                        if (ink(x, y + d)) {
                            at = y + d;
                            break;
                        }
                    if (at < 0) continue;
                    int top = at, bottom = at;
                    while (ink(x, top - 1)) --top;
                    while (ink(x, bottom + 1)) ++bottom;
                    if (bottom - top < 8) middles.push_back((top + bottom) / 2.0);
                }
                ASSERT_FALSE(middles.empty()) << name << " line " << y;
                std::nth_element(middles.begin(), middles.begin() + middles.size() / 2, middles.end());
                EXPECT_LE(std::abs(middles[middles.size() / 2] - y), 0.5) << name << " line " << y;
            }
    }
}

TEST(RenderedPages, BothFindersGiveEveryStaveAndItsLines) {
    for (const char* name : kPages) {
        for (bool layout : {false, true}) {
            SCOPED_TRACE(std::string(name) + (layout ? " layout" : " classic"));
            PageTruth truth = LoadTruth(name);
            CPageRecognizer page;
            ASSERT_EQ(AnalyseFixture(page, name, layout), 1);
            ExpectStavesMatch(page.Staves(), truth.staves, 1);
            EXPECT_EQ(page.Staves().skew, 0);
        }
    }
}

// closing-unjoined: two staves joined through the gaps whose closing line is
// drawn stave by stave; each stave still holds its thin and thick line.
TEST(RenderedPages, EveryTrueBarlineIsInItsStavesTable) {
    for (const char* name : {"staves-6", "staves-10", "staves-12", "piano", "closing-unjoined"}) {
        for (bool layout : {false, true}) {
            SCOPED_TRACE(std::string(name) + (layout ? " layout" : " classic"));
            PageTruth truth = LoadTruth(name);
            CPageRecognizer page;
            ASSERT_EQ(AnalyseFixture(page, name, layout), 1);
            ASSERT_EQ(page.Staves().count, int(truth.staves.size()));
            ASSERT_EQ(page.GetBarlines(), 1);
            const int tolerance = 2 * page.thicknessUnit;
            for (size_t k = 0; k < truth.staves.size(); ++k) {
                const BarlineTable& table = page.Barlines(int(k));
                for (const TrueBarline& bar : truth.barlines[k]) {
                    bool found = false;
                    for (int j = 1; j < table.Count() && !found; ++j)
                        found = std::abs(table[j].x0 - bar.x0) <= tolerance && std::abs(table[j].x1 - bar.x1) <= tolerance;
                    EXPECT_TRUE(found) << "stave " << k << " barline " << bar.x0 << "-" << bar.x1;
                }
            }
        }
    }
}

TEST(RenderedPages, ThePianoPageLinksEveryPairAtTheRight) {
    for (bool layout : {false, true}) {
        SCOPED_TRACE(layout ? "layout" : "classic");
        CPageRecognizer page;
        ASSERT_EQ(AnalyseFixture(page, "piano", layout), 1);
        const CStaveTable& table = page.Staves();
        ASSERT_EQ(table.count, 8);
        for (size_t k = 0; k < 8; k += 2) {
            EXPECT_TRUE(table.records[k].endLinks & LINK_NEXT) << k;
            EXPECT_TRUE(table.records[k + 1].endLinks & LINK_PREVIOUS) << k;
            EXPECT_TRUE(table.records[k].systemLinks & LINK_NEXT) << k;
            EXPECT_TRUE(table.records[k + 1].systemLinks & LINK_PREVIOUS) << k;
            EXPECT_FALSE(table.records[k + 1].systemLinks & LINK_NEXT) << k;
        }
    }
}

// The flats of a key signature and the stroke of a cut-time sign, aligned in
// every stave of a system, are no barlines: each stave's table holds the true
// barlines and nothing else.
TEST(RenderedPages, StrokesOfSignsAreNoBarlines) {
    for (bool layout : {false, true}) {
        SCOPED_TRACE(layout ? "layout" : "classic");
        const PageTruth truth = LoadTruth("quartet-flats");
        CPageRecognizer page;
        ASSERT_EQ(AnalyseFixture(page, "quartet-flats", layout), 1);
        ASSERT_EQ(page.Staves().count, int(truth.staves.size()));
        ASSERT_EQ(page.GetBarlines(), 1);
        const int tolerance = 2 * page.thicknessUnit;
        for (size_t k = 0; k < truth.staves.size(); ++k) {
            const BarlineTable& table = page.Barlines(int(k));
            auto onTrueBarline = [&](int x0) {
                return std::any_of(truth.barlines[k].begin(), truth.barlines[k].end(), [&](const TrueBarline& b) {
                    return x0 >= b.x0 - tolerance && x0 <= b.x1 + tolerance;
                });
            };
            int found = 0;
            for (int j = 1; j < table.Count(); ++j) {
                EXPECT_TRUE(onTrueBarline(table[j].x0)) << "stave " << k << ": a barline at " << table[j].x0;
                found += onTrueBarline(table[j].x0);
            }
            EXPECT_GE(found, int(truth.barlines[k].size())) << "stave " << k;
        }
    }
}

// Cautionary accidentals in parentheses: the sign inside them is read for its
// head, not the closing parenthesis taken for a flat or no sign found at all.
TEST(RenderedPages, CautionaryAccidentalsAreReadInsideTheirParentheses) {
    CPageRecognizer page;
    ASSERT_EQ(AnalyseFixture(page, "cautionary", false), 1);
    ASSERT_EQ(page.Staves().count, 2);
    struct Case {
        int stave;
        ShortRect head;  // the search edge at its left
        int step, code;  // 8 natural, 32 flat, 128 sharp
    } cases[] = {
        {0, {871, 138, 899, 156}, 133, 8},      // (natural) c'' in D major
        {0, {2244, 211, 2267, 230}, 126, 128},  // (sharp) c' below the stave
        {1, {585, 2435, 608, 2453}, 129, 8},    // (natural) f'
        {1, {1172, 2393, 1200, 2411}, 133, 128},  // (sharp) c''
        {0, {1369, 149, 1397, 168}, 132, 32},   // a plain flat stays one
    };
    std::vector<int16_t> buffer(8192);
    for (const Case& c : cases) {
        CStaveCut cut{};
        cut.x = int16_t((c.head.left + c.head.right) / 2);
        InterpolateStaveCut(cut, page.Staves().records[size_t(c.stave)]);
        ShortRect rect = c.head;
        int32_t value = c.step;
        page.FindHeadAccidentals(&rect, &value, 1, buffer.data(), int(buffer.size()), cut);
        EXPECT_EQ(value, c.code) << "head at " << c.head.left;
        if (value) {
            EXPECT_LT(rect.right, c.head.left - page.Staves().records[size_t(c.stave)].spacing / 3);
        }
    }
}

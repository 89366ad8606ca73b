/*
 * Draws degenerate pages (solid ink, noise, extreme sizes and resolutions) and checks that
 * analysis keeps its stave table within bounds. Each case is drawn once, then analysed twice from
 * the same bitmap, once per finder. The cases expect no particular stave count, only limits that
 * must hold whatever was found.
 */
#include <gtest/gtest.h>

#include "recognition/page/SyntheticPage.h"

// Pages no stage should trust: each runs through both finders and the
// barline finder, leaves a
// consistent table and never more than 36 staves.
TEST(HostilePages, RunThroughBothFinders) {
    struct Case {
        const char* name;
        int width, height, dpi;
        // A plain function pointer, so the lambdas below can't capture; they take sizes from the
        // page or repeat them as literals.
        void (*draw)(SyntheticPage&);
    } cases[] = {
        {"all ink", 700, 900, 300, [](SyntheticPage& s) { s.Fill(0, 0, s.Width(), s.Height()); }},
        {"noise", 800, 1000, 300, [](SyntheticPage& s) { s.Noise(7, 300); }},
        {"staves under heavy noise", 1200, 1400, 300,
         [](SyntheticPage& s) {
             for (int k = 0; k < 5; ++k) s.DrawStave(100, 1100, 100 + 250 * k, 20, 3);
             s.Noise(11, 80);
         }},
        {"1200 dpi", 1600, 2400, 1200,
         [](SyntheticPage& s) {
             // Spacing 80 at 1200 dpi is the same printed size as 20 at 300 dpi.
             for (int k = 0; k < 3; ++k) s.DrawStave(100, 1500, 200 + 700 * k, 80, 12);
         }},
        {"60 staves", 1000, 9000, 300,
         [](SyntheticPage& s) {
             // The last top line is at 60 + 148 * 59 = 8792, so all 60 staves fit in the height of
             // 9000.
             for (int k = 0; k < 60; ++k) s.DrawStave(80, 920, 60 + 148 * k, 16, 2);
         }},
        {"one pixel", 1, 1, 300, [](SyntheticPage& s) { s.Set(0, 0); }},
        {"72 dpi thin strip", 3000, 40, 72, [](SyntheticPage& s) { s.DrawStave(0, 3000, 5, 6, 1); }},
        {"vertical stripes", 900, 900, 300,
         [](SyntheticPage& s) {
             for (int x = 0; x < 900; x += 6) s.VerticalLine(x, 0, 900, 3);
         }},
    };
    for (const Case& c : cases) {
        SyntheticPage s(c.width, c.height);
        c.draw(s);
        for (bool layout : {false, true}) {
            // A new recognizer per run keeps one finder's staves out of the other's checks.
            CPageRecognizer page;
            if (s.Analyse(page, c.dpi, layout)) {
                EXPECT_EQ(page.GetBarlines(), 1) << c.name;
            }
            // Checked even when Analyse returns 0, since the table must stay consistent then too.
            const CStaveTable& t = page.Staves();
            EXPECT_GE(t.count, 0) << c.name;
            EXPECT_LE(t.count, kMaxStaves) << c.name;
            for (int k = 0; k < t.count; ++k) {
                const CStaveRecord& st = t.records[size_t(k)];
                EXPECT_GE(st.sampleCount, 1) << c.name;
                EXPECT_LE(st.sampleCount, kMaxSamples) << c.name;
                EXPECT_LE(st.samples[0].lineCount, kMaxCutLines) << c.name;
            }
        }
    }
}

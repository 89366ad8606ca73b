// The time-signature manager: structural and net entries, their merging,
// the courtesy signature at a line's end, the net pass and the region tests.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "recognition/StaveRecords.h"
#include "recognition/engine/Nets.h"
#include "recognition/engine/Tessel.h"
#include "recognition/signs/LocMgrTimeSign.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/build/PageScoreBuilder.h"
#include "score/PageFormat.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/TimeSignature.h"

namespace {

constexpr int kFirstNumberClass = 172;  // shows 1

// The number net answers by the box's place: above the stave's middle the
// upper number, below it the lower; the symbol net answers one class.
class TimeEngine : public tessel::Tessel {
public:
    int upper = 0, lower = 0, symbol = 0;
    int middleY = 0;
    int symbolCalls = 0;

protected:
    tessel::SymbolData Classify(tessel::LearnedNet& net, const XYWHRect& rect) override {
        tessel::SymbolData d;
        if (dynamic_cast<tessel::SemicircleTimeSignNet*>(&net)) {
            ++symbolCalls;
            d.classCode = symbol;
        } else if (dynamic_cast<tessel::TimeSignNumbersNet*>(&net)) {
            const int n = rect.y + rect.height / 2 < middleY ? upper : lower;
            d.classCode = n ? kFirstNumberClass + n - 1 : 0;
        }
        return d;
    }
};

// Staves of spacing 20 with lines three rows thick, 1200 wide; the staves of
// a system are linked.
struct TimePage {
    CPageRecognizer rec;
    std::vector<uint8_t> bits;
    std::unique_ptr<CPageLocalizer> loc;
    TimeEngine engine;
    int width = 1200, height;
    explicit TimePage(std::vector<int> tops, int lines = 5, bool linked = true)
        : height(tops.back() + 200) {
        rec.imageInfo.width = uint16_t(width);
        rec.imageInfo.height = uint16_t(height);
        rec.imageInfo.stride = PageStride(width);
        rec.imageInfo.size = rec.imageInfo.stride * height;
        bits.assign(size_t(rec.imageInfo.size), 0);
        rec.SetResolution(300);
        for (size_t k = 0; k < tops.size(); ++k) {
            CStaveRecord& r = AppendStave(rec.Staves(), tops[k], 20, 100, 1100, lines);
            r.columnBackground = 3 * lines;
            if (linked && k + 1 < tops.size()) r.systemLinks |= LINK_NEXT;
            for (int l = 0; l < lines; ++l) Fill(100, tops[k] + 20 * l - 1, 1101, tops[k] + 20 * l + 2);
        }
    }
    void Set(int x, int y) { bits[size_t((height - 1 - y) * rec.imageInfo.stride + x / 8)] |= uint8_t(0x80 >> (x % 8)); }
    void Fill(int l, int t, int r, int b) {
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) Set(x, y);
    }
    // The page score of this page's staves, at 300 dpi.
    void StartScore(CPageScoreBuilder& builder) {
        builder.CreatePart();
        CPageFormat format;
        format.SetSizeFromPixels(width, height, 300);
        builder.Start("", 0, format, 300, height);
        builder.TakeStaveTable(rec.Staves());
    }
    void Load() {
        ASSERT_EQ(rec.bitmap.Encode(rec.imageInfo, bits.data()), 1);
        rec.engine = &engine;
        loc = std::make_unique<CPageLocalizer>(rec);
        for (int k = 0; k < rec.Staves().count; ++k) {
            CStaveLocalizer* s = loc->GetOrCreateStave(k);
            s->params.Init(&rec.Staves().records[size_t(k)], &rec.imageInfo, 24, 24, 0);
            s->params.transferBuffers = &loc->transfer;
        }
        for (int b = 0; b < kTransferBufferCount - 1; ++b) loc->transfer.buffers[size_t(b)].assign(4096, 0);
    }
    CLocMgrTimeSign& Times() { return loc->timeSigns; }
};

TEST(TimeSignManager, StructuralEntriesJoinTheirSystem) {
    TimePage page({100, 300});
    page.Load();
    CLocMgrTimeSign& times = page.Times();
    times.AddComponent(true, 0, {200, 100, 230, 181}, 3, 4);
    times.AddComponent(false, 1, {202, 300, 230, 381}, 3, 4);
    times.AddComponent(false, 1, {400, 300, 430, 381}, 6, 8);  // other values: nothing
    ASSERT_EQ(times.GetCount(), 1);
    EXPECT_EQ(times.Entry(0).components.size(), 2u);
    EXPECT_EQ(times.Entry(0).rect, (LTRBRect{200, 100, 230, 381}));
    LTRBRect probe{225, 350, 228, 352};
    EXPECT_TRUE(times.FindAt(probe));
    EXPECT_EQ(probe, (LTRBRect{202, 300, 230, 381}));
    LTRBRect elsewhere{600, 100, 610, 110};
    EXPECT_FALSE(page.loc->MatchTimeSignature(elsewhere));
    times.AddComponent(false, 0, {500, 100, 530, 181}, 2, 4);  // without a first: a new entry
    page.loc->ResetAll();
    EXPECT_EQ(page.loc->timeSigns.GetCount(), 0);
}

// A numeral block of ink over all four spaces of each stave, from x to x + 30.
void DrawNumerals(TimePage& page, int x, const std::vector<int>& tops) {
    for (int top : tops) page.Fill(x, top, x + 30, top + 81);
}

TEST(TimeSignManager, NetFindsOnNeighbouringStavesBecomeOneEntry) {
    TimePage page({100, 300});
    DrawNumerals(page, 400, {100, 300});
    page.Load();
    // A box whose middle lies above its stave's middle line is the upper number.
    class Engine : public tessel::Tessel {
    protected:
        tessel::SymbolData Classify(tessel::LearnedNet& net, const XYWHRect& rect) override {
            tessel::SymbolData d;
            if (!dynamic_cast<tessel::TimeSignNumbersNet*>(&net)) return d;
            const int mid = rect.y + rect.height / 2;
            const bool upper = (mid > 100 && mid < 140) || (mid > 300 && mid < 340);
            d.classCode = kFirstNumberClass + (upper ? 6 : 8) - 1;
            return d;
        }
    } engine;
    page.Times().LocateByNets(&engine);
    ASSERT_EQ(page.Times().GetCount(), 1);
    const auto& entry = page.Times().Entry(0);
    EXPECT_EQ(entry.numerator, 6);
    EXPECT_EQ(entry.denominator, 8);
    ASSERT_EQ(entry.components.size(), 2u);
    EXPECT_EQ(entry.components[0].byNets, 1);
    EXPECT_LE(entry.rect.left, 400);
    EXPECT_GE(entry.rect.right, 430);
    // Unlinked staves are two systems: two entries.
    TimePage apart({100, 300}, 5, false);
    DrawNumerals(apart, 400, {100, 300});
    apart.Load();
    apart.Times().LocateByNets(&engine);
    EXPECT_EQ(apart.Times().GetCount(), 2);
    // Without an engine nothing is found.
    apart.Times().Clear();
    apart.Times().LocateByNets(nullptr);
    EXPECT_EQ(apart.Times().GetCount(), 0);
}

// A repeat's thick line, thin line and dots run together by a scan (a column
// apart) fill every space over more than a spacing: the nets' numerals, or from
// the dots on a C, would be read there unless the barline's columns bound the
// candidates. Numerals beside a barline are read.
TEST(TimeSignManager, NoNumeralsAreReadOnABarline) {
    enum Drawn { kRepeatStart, kRepeatEnd, kNumeralsAfterThinLine, kNumeralsTouchingThinLine };
    const struct {
        Drawn drawn;
        bool barlineKnown;
        int symbol;  // the symbol net's answer; then the number net reads none
        int found;
    } cases[] = {
        {kRepeatStart, false, 0, 1},  {kRepeatStart, true, 0, 0},
        {kRepeatEnd, false, 0, 1},    {kRepeatEnd, true, 0, 0},
        {kRepeatEnd, false, 126, 1},  {kRepeatEnd, true, 126, 0},
        {kNumeralsAfterThinLine, true, 0, 1}, {kNumeralsTouchingThinLine, true, 0, 1},
    };
    for (const auto& c : cases) {
        TimePage page({100});
        std::pair<int, int> barline;
        auto dots = [&](int x) {
            page.Fill(x, 125, x + 9, 135);
            page.Fill(x, 145, x + 9, 155);
        };
        switch (c.drawn) {
            case kRepeatStart:
                page.Fill(500, 99, 510, 182), page.Fill(511, 99, 514, 182), dots(515);
                barline = {500, 513};
                break;
            case kRepeatEnd:
                dots(491), page.Fill(501, 99, 504, 182), page.Fill(505, 99, 515, 182);
                barline = {501, 514};
                break;
            case kNumeralsAfterThinLine:
                page.Fill(400, 99, 403, 182), DrawNumerals(page, 408, {100});
                barline = {400, 402};
                break;
            case kNumeralsTouchingThinLine:
                page.Fill(400, 99, 403, 182), DrawNumerals(page, 403, {100});
                barline = {400, 402};
                break;
        }
        page.Load();
        page.engine.upper = page.engine.lower = c.symbol ? 0 : 4;
        page.engine.symbol = c.symbol, page.engine.middleY = 140;
        std::vector<CLocMgrTimeSign::BarlineSpans> barlines;
        if (c.barlineKnown) barlines.push_back({barline});
        page.Times().LocateByNets(&page.engine, barlines);
        ASSERT_EQ(page.Times().GetCount(), c.found) << c.drawn << " " << c.barlineKnown << " " << c.symbol;
        if (c.found && c.barlineKnown) {
            EXPECT_GT(page.Times().Entry(0).rect.left, barline.second) << c.drawn;
        }
    }
}

TEST(TimeSignManager, TheNetsEntryWinsOverTheStructuralOne) {
    TimePage page({100});
    DrawNumerals(page, 400, {100});
    page.Load();
    page.Times().AddComponent(true, 0, {400, 100, 430, 181}, 4, 4);
    page.engine.upper = 3, page.engine.lower = 4, page.engine.middleY = 140;
    page.Times().LocateByNets(&page.engine);
    ASSERT_EQ(page.Times().GetCount(), 1);
    EXPECT_EQ(page.Times().Entry(0).numerator, 3);
    EXPECT_EQ(page.Times().Entry(0).denominator, 4);
    // The same values join: the net's component is added only where it is new.
    TimePage same({100});
    DrawNumerals(same, 400, {100});
    same.Load();
    same.Times().AddComponent(true, 0, {400, 100, 430, 181}, 3, 4);
    same.engine.upper = 3, same.engine.lower = 4, same.engine.middleY = 140;
    same.Times().LocateByNets(&same.engine);
    ASSERT_EQ(same.Times().GetCount(), 1);
    EXPECT_EQ(same.Times().Entry(0).components.size(), 1u);
}

// A worn stave whose joined digits the nets read otherwise than the other
// staves does not outvote the system: the signature the nets read on more
// staves stays, though the structural entry read it too.
TEST(TimeSignManager, TheNetsReadingOnMoreStavesWins) {
    TimePage page({100, 300, 500});
    DrawNumerals(page, 400, {100, 300, 500});
    page.Load();
    for (int k = 0; k < 3; ++k)
        page.Times().AddComponent(k == 0, k, {400, int16_t(100 + 200 * k), 430, int16_t(181 + 200 * k)}, 3, 4);
    // 3/4 on the first two staves, 4/4 on the third.
    class Engine : public tessel::Tessel {
    protected:
        tessel::SymbolData Classify(tessel::LearnedNet& net, const XYWHRect& rect) override {
            tessel::SymbolData d;
            if (!dynamic_cast<tessel::TimeSignNumbersNet*>(&net)) return d;
            const int mid = rect.y + rect.height / 2, top = (mid - 60) / 200 * 200 + 100;
            d.classCode = kFirstNumberClass + (mid < top + 40 && top < 500 ? 3 : 4) - 1;
            return d;
        }
    } engine;
    page.Times().LocateByNets(&engine);
    ASSERT_EQ(page.Times().GetCount(), 1);
    EXPECT_EQ(page.Times().Entry(0).numerator, 3);
    EXPECT_EQ(page.Times().Entry(0).denominator, 4);
    EXPECT_EQ(page.Times().Entry(0).components.size(), 3u);
}

// A stem crossing the numerals and reaching above the stave means a note, not
// a time signature; a stem standing in the gap above (a copy from the stave
// above) is clear of it.
TEST(TimeSignManager, OnlyStemsCrossingTheNumeralsRefuseThem) {
    const struct {
        LTRBRect stem;
        int found;
    } cases[] = {{{405, 20, 408, 90}, 1}, {{405, 60, 408, 150}, 0}, {{405, 110, 408, 170}, 1}};
    for (const auto& c : cases) {
        TimePage page({100});
        DrawNumerals(page, 400, {100});
        page.Load();
        page.loc->GetStaveAt(0)->AddStemSorted(c.stem);
        page.engine.upper = 3, page.engine.lower = 4, page.engine.middleY = 140;
        page.Times().LocateByNets(&page.engine);
        EXPECT_EQ(page.Times().GetCount(), c.found) << c.stem.top;
    }
}

TEST(TimeSignManager, SymbolCandidatesOnlyOnFiveLineStaves) {
    // A C: ink in the two middle spaces only, its right side ending in a drop.
    auto drawC = [](TimePage& page, int top, int lines) {
        const int mid = top + 20 * (lines / 2);
        page.Fill(400, mid - 18, 412, mid + 19);  // the back
        page.Fill(412, mid - 18, 440, mid - 12);  // the top bow
        page.Fill(412, mid + 13, 440, mid + 19);  // the lower bow
    };
    TimePage five({100});
    drawC(five, 100, 5);
    five.Load();
    five.engine.symbol = 125;
    five.Times().LocateByNets(&five.engine);
    EXPECT_GT(five.engine.symbolCalls, 0);
    ASSERT_EQ(five.Times().GetCount(), 1);
    EXPECT_EQ(five.Times().Entry(0).numerator, 0);
    EXPECT_EQ(five.Times().Entry(0).denominator, 4);
    TimePage four({100}, 4);
    drawC(four, 100, 4);
    four.Load();
    four.engine.symbol = 125;
    four.Times().LocateByNets(&four.engine);
    EXPECT_EQ(four.engine.symbolCalls, 0);
    EXPECT_EQ(four.Times().GetCount(), 0);
}

TEST(TimeSignManager, ALastSignatureAtTheLinesEndIsMarkedNotEmitted) {
    TimePage page({100});
    page.Load();
    CPageScoreBuilder builder;
    page.StartScore(builder);
    // One at the start, one ending at the stave's right end (x 1100).
    page.Times().AddComponent(true, 0, {160, 100, 190, 181}, 3, 4);
    page.Times().AddComponent(true, 0, {1075, 100, 1098, 181}, 2, 4);
    EXPECT_FALSE(page.Times().IsCourtesy(0));
    EXPECT_TRUE(page.Times().IsCourtesy(1));
    page.Times().EmitAll(builder, 0);
    ASSERT_FALSE(builder.PageSystems().empty());
    const CTimeSignatureChunk* time = builder.PageSystems()[0]->GetTimeSignature();
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->GetNumerator(), 3);
    EXPECT_EQ(time->GetDenominator(), 4);
}

TEST(TimeSignManager, AMetreRestatedAfterAnotherInTheLineIsKept) {
    // Two lines: 4/4 at the first's start; 3/8 and then 4/4 again in the second.
    TimePage page({100, 300}, 5, false);
    page.Load();
    CPageScoreBuilder builder;
    page.StartScore(builder);
    ASSERT_TRUE(builder.SeekCursor(0, 1));
    // Barlines at page x 750 and 450 (the stave starts at 100).
    for (int x : {650, 350}) ASSERT_NE(builder.AddBarline(0, x, -1), nullptr);
    page.Times().AddComponent(true, 0, {160, 100, 190, 181}, 4, 4);
    page.Times().AddComponent(true, 1, {460, 300, 490, 381}, 3, 8);
    page.Times().AddComponent(true, 1, {760, 300, 790, 381}, 4, 4);
    page.Times().EmitAll(builder, 0);
    CSystemManager& bars = builder.GetPart()->GetSystemManager();
    ASSERT_EQ(bars.GetSystemCount(), 4);
    const int expected[4][2] = {{4, 4}, {4, 4}, {3, 8}, {4, 4}};
    for (int k = 0; k < 4; ++k) {
        const CTimeSignatureChunk* time = bars.GetSystem(k)->GetTimeSignature();
        ASSERT_NE(time, nullptr) << k;
        EXPECT_EQ(time->GetNumerator(), expected[k][0]) << k;
        EXPECT_EQ(time->GetDenominator(), expected[k][1]) << k;
    }
}

TEST(TimeSignManager, SpaceDensityRule) {
    // 12 ink pixels over 2 columns and 11 rows: 545 per mille, filled for every thickness.
    const int density = 12 * 1000 / (2 * 11);
    EXPECT_EQ(density, 545);
    for (int t : {50, 100, 110, 120, 139, 140, 150, 229, 230, 240, 400})
        EXPECT_TRUE(CLocMgrTimeSign::DensityFills(density, t, false)) << t;
    EXPECT_TRUE(CLocMgrTimeSign::DensityFills(18 * 1000 / (3 * 11), 240, true));
    struct Case {
        int t, density;
        bool filled;
    };
    for (const Case& c : {Case{120, 260, true}, Case{100, 210, true}, Case{150, 300, false}, Case{120, 250, false},
                          Case{100, 200, false}, Case{109, 201, true}, Case{110, 201, false}, Case{230, 450, false},
                          Case{229, 351, true}})
        EXPECT_EQ(CLocMgrTimeSign::DensityFills(c.density, c.t, false), c.filled) << c.t << " " << c.density;
    EXPECT_FALSE(CLocMgrTimeSign::DensityFills(500, 100, true));
}

TEST(TimeSignManager, KeptColumnInksAnswerAsTheDirectCount) {
    TimePage page({100});
    page.Fill(400, 90, 404, 170);
    page.Fill(402, 125, 430, 131);
    page.Load();
    const CPageBitmap& bitmap = page.rec.bitmap;
    CColumnBandInk ink;
    EXPECT_FALSE(ink.Active());
    ink.Reset(&bitmap);
    ASSERT_TRUE(ink.Active());
    // Bands that move, come back and differ between slots, over the same columns.
    const int bands[][2] = {{99, 121}, {100, 121}, {99, 121}, {119, 141}, {0, 1}, {0, page.height}, {130, 130}};
    for (int round = 0; round < 2; ++round)
        for (const auto& band : bands)
            for (int slot : {1, 3, CColumnBandInk::kSlots - 1})
                for (int x : {0, 99, 100, 401, 403, 404, 429, 430, page.width - 1})
                    EXPECT_EQ(ink.Ink(slot, x, band[0], band[1]),
                              CPageBitmap::CountInkInRecord(band[0], band[1], bitmap.ColumnRecord(x)))
                        << slot << " " << x << " " << band[0] << "-" << band[1];
    EXPECT_EQ(ink.Ink(3, 401, 90, 170), 80);
    EXPECT_EQ(ink.Ink(3, 420, 90, 170), 6 + 4 * 3);  // the bar and four lines
    ink.Reset(nullptr);
    EXPECT_FALSE(ink.Active());
}

TEST(TimeSignManager, RegionTestsOnADigit) {
    TimePage page({100});
    // A digit 24 wide over the stave whose lowest space is empty left of its middle.
    page.Fill(400, 100, 424, 160);
    page.Fill(412, 160, 424, 181);
    page.Load();
    const CStaveLocalizer& stave = *page.loc->GetStaveAt(0);
    CStaveCut cut;
    ASSERT_TRUE(stave.CutAt(410, cut));
    EXPECT_TRUE(page.Times().IsSpaceFilled(stave, cut, 410, 1, false));
    EXPECT_FALSE(page.Times().IsSpaceFilled(stave, cut, 600, 1, false));
    EXPECT_TRUE(page.Times().AnySpaceFilledAt(stave, 405));
    EXPECT_FALSE(page.Times().AnySpaceFilledAt(stave, 700));
    EXPECT_TRUE(page.Times().SpacesFilledAcross(stave, {400, 100, 24, 81}));
    // An empty stretch through the upper spaces fails.
    EXPECT_FALSE(page.Times().SpacesFilledAcross(stave, {380, 100, 44, 81}));
    // Boxes around the middle line and a square on the stave.
    const XYWHRect upper = CLocMgrTimeSign::SplitUpper({400, 100, 24, 81}, cut, 20);
    const XYWHRect lower = CLocMgrTimeSign::SplitLower({400, 100, 24, 81}, cut, 20);
    EXPECT_EQ(upper, (XYWHRect{395, 95, 34, 51}));
    EXPECT_EQ(lower, (XYWHRect{395, 135, 34, 51}));
    EXPECT_EQ(page.Times().SquareOnStave({400, 120, 24, 41}, stave), (XYWHRect{372, 100, 81, 81}));
    EXPECT_EQ(page.Times().SquareOnStave({400, 120, 100, 41}, stave), (XYWHRect{400, 91, 100, 100}));
}

}  // namespace

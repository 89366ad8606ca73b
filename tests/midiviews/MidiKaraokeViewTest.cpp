// The karaoke view: lines of syllables from MIDI lyric events and from the
// verses of a score, positions in time, the alignment of ball scrolling, the
// bouncing ball, paging, painting and the menu commands.

#include <gtest/gtest.h>

#include <map>
#include <random>

#include <QAbstractButton>
#include <QApplication>

#include "dialogs/instruments/ui/ColorDialog.h"
#include "score/edit/EditTransaction.h"
#include "midi/MidiMetaEvents.h"
#include "midi/MidiPlayOrder.h"
#include "midi/SyncedScore.h"
#include "midiviews/MidiKaraokeView.h"
#include "playback/PlayHints.h"
#include "score/symbols/Barline.h"
#include "settings/PropertiesOwner.h"
#include "support/ModalScript.h"
#include "MidiViewTestSupport.h"

using namespace sync_test;

namespace {

// The karaoke settings at their defaults, kept in memory.
class CKaraokeSettings : public IPropertiesOwner {
public:
    // Defines the eight keys with defaults, which the tests then override one at a time. Colours
    // hold blue in the high byte and red in the low one, so 0x8000FF is red 255, green 0, blue
    // 128, and the lyric colour 0x800040 is red 64, green 0, blue 128.
    CKaraokeSettings()
    {
        BeginPrefSet(false);
        DefineDword(kKaraokeBackground, false, 0xFFFFFF);
        DefineDword(kKaraokeCurrentColour, false, 0x8000FF);
        DefineDword(kKaraokeLyricColour, false, 0x800040);
        DefineBool(kKaraokeShowDashes, false, false);
        DefineInt(kKaraokeScrolling, false, 0);
        DefineInt(kKaraokeBallFrequency, false, 0);
        DefineInt(kKaraokeTextSize, false, 2);
        DefineInt(kKaraokeBallImage, false, 0);
    }
};

// Puts a MIDI lyric event ("lo-", "la ") into the track at an absolute time.
void AddLyric(CTestMidiDoc& doc, int trackIndex, int32_t time, const char* text)
{
    CMidiTrack* track = doc.part->GetTrack(trackIndex);
    // The time must fall inside a bar of the document, because the bar found here is used without
    // a null test.
    CMidiMeasure* bar = track->GetMeasureAtTime(time, false);
    auto lyric = std::make_unique<CMidiLyricText>(doc.NewObjectId());
    // The event is stored relative to its bar. A lyric at 2 * bar + 120 lands in the third bar
    // with the time 120.
    const int32_t inBar = time - bar->GetSystem()->GetStartTime();
    lyric->SetTimeAndData(inBar, inBar);
    lyric->SetText(text);
    bar->AddEvent(std::move(lyric));
}

// The size is set before the initial update, so the view has its real width and height when it
// first sets itself up. The model may be null, which gives a view without a document. Model and
// settings stay owned by the caller and must outlive the view.
std::unique_ptr<CMidiKaraokeView> MakeView(CScoreDocModel* model, IPropertiesOwner* settings, int width = 1000,
                                           int height = 300)
{
    auto view = std::make_unique<CMidiKaraokeView>(nullptr, model, settings);
    view->resize(width, height);
    view->OnInitialUpdate();
    return view;
}

// Searches by track and returns a pointer into the view's own list, or null if the track has no
// line. A command that rebuilds the lines can leave the pointer stale, so the tests look the line
// up again afterwards.
const CKaraokeLine* LineOf(const CMidiKaraokeView& view, const CMidiTrack* track)
{
    for (const CKaraokeLine& line : view.GetLines())
        if (line.track == track)
            return &line;
    return nullptr;
}

// Collects the displayed texts in singing order, gaps included as empty strings, so that a whole
// line can be compared at once.
std::vector<std::string> Shown(const CKaraokeLine& line)
{
    std::vector<std::string> texts;
    for (const CKaraokeSyllable& syllable : line.syllables)
        texts.push_back(syllable.shown);
    return texts;
}

// A score of one staff whose columns carry the given verses (one list per column, at x
// 1000, 4000, 7000 of a bar); with repeat the whole score is played twice.
struct VerseScore {
    // The nesting is bar, then column, then verse, so bars[0][1][1] is the second verse of the
    // second column in the first bar. A column may carry fewer verses than its neighbours.
    VerseScore(const std::vector<std::vector<std::vector<CLyricRecord>>>& bars, bool repeat)
        : s(1, static_cast<int>(bars.size()))
    {
        for (std::size_t b = 0; b < bars.size(); ++b)
            for (std::size_t c = 0; c < bars[b].size(); ++c) {
                // The columns stand 3000 apart from 1000 on, so column 2 is at x 7000.
                CNoteChunk* note = s.AddNote(&s.Direct(), static_cast<int>(b), 0, 1000 + 3000 * static_cast<int32_t>(c),
                                             kQuarter, static_cast<int>(c));
                CVerticalEventChunk* column = note->GetStem()->GetVerticalEvent();
                for (std::size_t v = 0; v < bars[b][c].size(); ++v)
                    column->SetLyric(bars[b][c][v], static_cast<int>(v));
            }
        // A right repeat on the last bar with no left repeat before it sends the playing back to
        // the start of the score.
        if (repeat)
            s.System(static_cast<int>(bars.size()) - 1)
                ->GetEndBarline()
                ->SetParam(CBarlineChunk::kParamKind, CBarlineChunk::kRightRepeat);
        // The MIDI form is regenerated from queues. Without the flush a view made next would not
        // yet see the notes, verses and repeat entered above.
        s.Midi().FlushRegenerationQueues();
    }
    CMidiTrack* Track() { return s.MidiMeasure(0, 0)->GetTrack(); }
    CSyncedScore s;
};

// The separator tells how the syllable ends: '-' joins it to the next one, a space ends the word.
CLyricRecord Lyric(const char* text, uint8_t separator = ' ')
{
    CLyricRecord record;
    record.Set(text, separator, 0);
    return record;
}

} // namespace

TEST(KaraokeLines, MidiLyricsMakeALineAndAnEmptyBarAGapOfAHundredPixels)
{
    CKaraokeSettings settings;
    CTestMidiDoc doc(4, 2);
    // The start of the second bar doubles as the length of a bar, since the first one starts at 0
    // and the bars are equally long.
    const int32_t bar = doc.part->GetSystem(1)->GetStartTime();
    AddLyric(doc, 1, 60, "Hal-");
    AddLyric(doc, 1, 240, "lo ");
    AddLyric(doc, 1, 2 * bar + 120, "world ");
    auto view = MakeView(&doc, &settings);
    // The base track and the other track have no lyric: fillers only, no height.
    const CKaraokeLine* line = LineOf(*view, doc.part->GetTrack(1));
    ASSERT_NE(line, nullptr);
    EXPECT_GT(line->height, 0);
    EXPECT_EQ(LineOf(*view, doc.part->GetTrack(0))->height, 0);
    EXPECT_EQ(LineOf(*view, doc.part->GetTrack(2))->height, 0);
    // Four bars give two syllables, a gap, one syllable and a gap. The silence before "world" in
    // its own bar adds no entry of its own.
    ASSERT_EQ(line->syllables.size(), 5u); // Hal lo | gap | world | gap
    EXPECT_EQ(Shown(*line), (std::vector<std::string>{"Hal", "lo ", "", "world ", ""}));
    const CKaraokeSyllable& gap = line->syllables[2];
    EXPECT_EQ(gap.time, bar);
    EXPECT_EQ(gap.duration, bar);
    // The width of a gap is fixed and does not depend on the length of the bar, unlike its
    // duration, which is the whole bar.
    EXPECT_EQ(gap.xEnd - gap.x, 100);
    EXPECT_EQ(gap.x, line->syllables[1].xEnd);
    EXPECT_EQ(line->syllables[3].time, 2 * bar + 120);
    EXPECT_EQ(line->width, line->syllables.back().xEnd);
    // The syllables stand one after another without gaps.
    for (std::size_t i = 1; i < line->syllables.size(); ++i)
        EXPECT_EQ(line->syllables[i].x, line->syllables[i - 1].xEnd);
}

TEST(KaraokeLines, PositionsBeforeBetweenAndAfterTheSyllables)
{
    CKaraokeSettings settings;
    CTestMidiDoc doc(4, 1);
    const int32_t bar = doc.part->GetSystem(1)->GetStartTime();
    AddLyric(doc, 1, 100, "la ");
    AddLyric(doc, 1, 200, "li ");
    auto view = MakeView(&doc, &settings);
    // A copy, because PositionAt takes the line by non-const reference and updates its current
    // syllable. The view's own line stays as it was.
    CKaraokeLine line = *LineOf(*view, doc.part->GetTrack(1));
    const CKaraokeSyllable& la = line.syllables[0];
    const CKaraokeSyllable& li = line.syllables[1];
    const CKaraokeSyllable& gap = line.syllables[2];
    // One pixel a tick towards the first syllable.
    EXPECT_EQ(view->PositionAt(line, 0, true), la.x - 100);
    // The value -1 means that no syllable has been reached yet. At time 0 the first one, at time
    // 100, is still 100 pixels away.
    EXPECT_EQ(line.current, -1);
    EXPECT_EQ(view->PositionAt(line, 70, false), la.x - 30);
    // Between two syllables: linear from one start to the next.
    EXPECT_EQ(view->PositionAt(line, 150, true), la.x + (li.x - la.x) / 2);
    // Time 150 is halfway from 100 to 200, so the position is halfway too, while "la" remains the
    // current syllable.
    EXPECT_EQ(line.current, 0);
    // The gap of an empty bar is timed over the whole bar.
    EXPECT_EQ(view->PositionAt(line, bar + bar / 4, true), gap.x + 25);
    // After the last syllable's end it keeps that syllable's speed.
    const CKaraokeSyllable& last = line.syllables.back();
    // The last entry is the gap of the fourth bar: 100 pixels over one bar. Half a bar past its
    // end therefore adds 50 pixels.
    const int32_t end = last.time + last.duration;
    EXPECT_EQ(view->PositionAt(line, end, true), last.xEnd);
    // Past the end the index equals the number of syllables, so it must not be used to index the
    // list without a check.
    EXPECT_EQ(line.current, static_cast<int>(line.syllables.size()));
    EXPECT_EQ(view->PositionAt(line, end + bar / 2, true), last.xEnd + 50);
    // Going back from the remembered syllable.
    EXPECT_EQ(view->PositionAt(line, 200, true), li.x);
    // The search starts from the remembered index, which stood past the end here, so it has to be
    // able to walk backwards as well as forwards.
    EXPECT_EQ(line.current, 1);
}

TEST(KaraokeLines, DisplayTextsWithAndWithoutDashes)
{
    // One bar with three columns: a syllable joined to the next, a word's end, and the underscore.
    VerseScore score({{{Lyric("lo", '-')}, {Lyric("la", ' ')}, {Lyric("_", ' ')}}}, false);
    for (const bool dashes : {false, true}) {
        SCOPED_TRACE(dashes);
        CKaraokeSettings settings;
        settings.SetPrefBool(kKaraokeShowDashes, dashes);
        // A new view for each mode, so that the texts are built under the setting just made.
        auto view = MakeView(&score.s.doc, &settings);
        const CKaraokeLine* line = LineOf(*view, score.Track());
        ASSERT_NE(line, nullptr);
        ASSERT_EQ(line->syllables.size(), 3u);
        EXPECT_EQ(line->syllables[0].shown, dashes ? "lo-" : "lo");
        // The setting affects the displayed text alone; the stored text has no dash in either
        // mode.
        EXPECT_EQ(line->syllables[0].text, "lo");
        // A word's end is followed by a space in either mode.
        EXPECT_EQ(line->syllables[1].shown.substr(0, 3), "la ");
        // Just the beginning and the last character are compared, which leaves room for more than
        // one space after the word.
        EXPECT_EQ(line->syllables[1].shown.back(), ' ');
        // "_" shows nothing but spaces.
        EXPECT_EQ(line->syllables[2].shown.find_first_not_of(' '), std::string::npos);
    }
}

TEST(KaraokeLines, VersesFollowThePassesAndFallBackToTheLastVerse)
{
    // Bar 0: a (two verses), b (one verse), c (two verses); bar 1: d (two verses); all repeated.
    VerseScore score({{{Lyric("a1"), Lyric("a2")}, {Lyric("b1")}, {Lyric("c1"), Lyric("c2")}},
                      {{Lyric("d1"), Lyric("d2")}}},
                     true);
    CKaraokeSettings settings;
    auto view = MakeView(&score.s.doc, &settings);
    // In the second pass "b" has no verse 2 and falls back to verse 1. "c" stays there although it
    // has a verse 2, but "d" in the next bar sings verse 2 again, so the lowering ends with the
    // bar.
    const CKaraokeLine* line = LineOf(*view, score.Track());
    ASSERT_NE(line, nullptr);
    // First pass sings verse 1, the second verse 2; b has one verse, and c keeps the lowered verse.
    EXPECT_EQ(Shown(*line), (std::vector<std::string>{"a1 ", "b1 ", "c1 ", "d1 ", "a2 ", "b1 ", "c1 ", "d2 "}));
    // The second pass starts when the first has been played.
    const std::unique_ptr<CMidiPlayOrder> order = score.s.Midi().GetPart(0)->BuildPlayOrder();
    // The play order is bar 0, bar 1, bar 0, bar 1. Entry 2 is thus the first bar's second
    // playing, which is where syllable 4, "a2", starts.
    ASSERT_EQ(order->GetCount(), 4);
    EXPECT_EQ(line->syllables[4].time - line->syllables[0].time, order->GetStartTimeOfEntry(2));
    EXPECT_LT(line->syllables[0].time, line->syllables[1].time);
    EXPECT_GT(line->syllables[0].duration, 0);
}

namespace {

// The alignment as the rule reads, key by key, to hold the fast one to.
void AlignNaively(std::vector<CKaraokeLine>& lines)
{
    // Maps a time to the x that the lines share there. The values must not decrease with time, and
    // the steps below keep it so.
    std::map<int32_t, int64_t> map;
    // The x of the latest key at or before t, or 0 if t lies before all keys: nothing at t may
    // stand further left than this.
    const auto floorValue = [&map](int32_t t) -> int64_t {
        auto it = map.upper_bound(t);
        return it == map.begin() ? 0 : std::prev(it)->second;
    };
    // The x of the first key at or after t. Behind the last key it gives the last value, and 0 for
    // an empty map.
    const auto ceilingValue = [&map](int32_t t) -> int64_t {
        if (map.empty())
            return 0;
        auto it = map.lower_bound(t);
        return it == map.end() ? map.rbegin()->second : it->second;
    };
    // Moves t and everything later to the right by d, which keeps the distances between the later
    // keys.
    const auto addFrom = [&map](int32_t t, int64_t d) {
        for (auto it = map.lower_bound(t); it != map.end(); ++it)
            it->second += d;
    };
    // Starts at 1, so the first syllable of a line takes no part in the alignment. Lines with
    // fewer than two syllables add nothing.
    for (const CKaraokeLine& line : lines)
        for (std::size_t i = 1; i < line.syllables.size(); ++i) {
            const CKaraokeSyllable& s = line.syllables[i];
            // With the keys 60 at 40 and 120 at 90, a syllable at time 60 with x 55 exceeds the
            // value there by 15. Both keys move, to 55 and 105, so the later one keeps its
            // distance of 50.
            const int64_t x = std::max<int64_t>(s.x, floorValue(s.time));
            if (x - ceilingValue(s.time) > 0)
                addFrom(s.time, x - ceilingValue(s.time));
            map[s.time] = x;
            // Without a duration, start and end share one time and one key could not hold two
            // positions, so no end is entered.
            if (s.duration) {
                const int32_t end = s.time + s.duration;
                const int64_t e = std::max<int64_t>(x + (s.xEnd - s.x), floorValue(end));
                if (e - ceilingValue(end) > 0)
                    addFrom(end, e - ceilingValue(end));
                map[end] = e;
            }
        }
    if (map.empty())
        return;
    for (CKaraokeLine& line : lines)
        for (std::size_t i = 1; i < line.syllables.size(); ++i) {
            CKaraokeSyllable& s = line.syllables[i];
            // The key exists for each syllable visited here, because the first pass entered the
            // start times of the same syllables. A syllable moves right or stays, but does not
            // move left.
            const int32_t x = static_cast<int32_t>(std::max<int64_t>(s.x, map[s.time]));
            const int32_t shift = x - s.x;
            s.x = x;
            // The end moves with the start and may be stretched further. If x goes from 10 to 30,
            // an end at 50 moves to 70, and a shared value of 85 at the end time stretches it to
            // 85.
            s.xEnd = s.duration ? static_cast<int32_t>(std::max<int64_t>(s.xEnd + shift, floorValue(s.time + s.duration)))
                                : s.xEnd + shift;
        }
}

} // namespace

TEST(KaraokeAlignment, TheRunningOffsetsGiveTheSameLinesAsKeyByKeyAdditions)
{
    // A fixed seed gives the same sequence on each run, so a round named in a failure message can
    // be reproduced.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<CKaraokeLine> lines(1 + random() % 4);
        for (CKaraokeLine& line : lines) {
            int32_t time = static_cast<int32_t>(random() % 50);
            int32_t x = 0;
            // From 0 to 11 syllables, so empty lines and lines with a single syllable, which the
            // alignment leaves alone, occur as well.
            const int count = static_cast<int>(random() % 12);
            for (int i = 0; i < count; ++i) {
                CKaraokeSyllable s;
                s.time = time;
                // About a third of the durations are forced to zero to exercise syllables without
                // an end.
                s.duration = random() % 3 == 0 ? 0 : static_cast<int32_t>(random() % 60);
                s.x = x;
                s.xEnd = x + static_cast<int32_t>(random() % 80);
                x = s.xEnd;
                // Steps run from 0 to 39 and durations up to 59, so a line can have several
                // syllables at one time and syllables that overlap the next.
                time += static_cast<int32_t>(random() % 40);
                line.syllables.push_back(s);
            }
        }
        // Both alignments change their lines in place, so the copy must be taken before the first
        // one runs.
        std::vector<CKaraokeLine> naive = lines;
        AlignKaraokeLines(lines);
        AlignNaively(naive);
        for (std::size_t l = 0; l < lines.size(); ++l)
            for (std::size_t i = 0; i < lines[l].syllables.size(); ++i) {
                ASSERT_EQ(lines[l].syllables[i].x, naive[l].syllables[i].x) << round << " " << l << " " << i;
                ASSERT_EQ(lines[l].syllables[i].xEnd, naive[l].syllables[i].xEnd) << round << " " << l << " " << i;
            }
    }
}

TEST(KaraokeAlignment, SyllablesSungTogetherStandOneAboveTheOther)
{
    CKaraokeSettings settings;
    // The value 1 selects ball scrolling, where the lines are aligned with each other; 0 is text
    // scrolling.
    settings.SetPrefInt(kKaraokeScrolling, 1);
    CTestMidiDoc doc(2, 2);
    const char* first[] = {"Sup-", "er-", "ca-", "lif-", "rag "};
    const char* second[] = {"a ", "b ", "c ", "d ", "e "};
    for (int i = 0; i < 5; ++i) {
        AddLyric(doc, 1, 60 * i, first[i]);
        AddLyric(doc, 2, 60 * i, second[i]);
    }
    auto view = MakeView(&doc, &settings);
    const CKaraokeLine* a = LineOf(*view, doc.part->GetTrack(1));
    const CKaraokeLine* b = LineOf(*view, doc.part->GetTrack(2));
    // The comparison starts at 1 because the first syllable of a line is left out of the
    // alignment.
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(a->syllables[static_cast<std::size_t>(i)].x, b->syllables[static_cast<std::size_t>(i)].x) << i;
    // Text scrolling keeps each line's own widths.
    view->OnCommand(ID_KARAOKE_SCROLL_LYRICS);
    EXPECT_EQ(settings.GetPrefInt(kKaraokeScrolling), 0);
    // Both lines are looked up again after the command. The two syllables before this one have
    // different widths in the two lines, so without alignment the positions differ.
    EXPECT_NE(LineOf(*view, doc.part->GetTrack(1))->syllables[2].x, LineOf(*view, doc.part->GetTrack(2))->syllables[2].x);
}

TEST(KaraokeBall, RestsAtEvenAndPeaksAtOddMultiplesOfThePeriod)
{
    struct Case {
        int frequencySetting;
        int period;
    };
    CTestMidiDoc doc(2, 1);
    const int quarter = doc.GetMidi()->GetTicksPerQuarter();
    // Each step of the setting halves the period: a quarter, an eighth, a sixteenth.
    for (const Case c : {Case{0, quarter}, Case{1, quarter / 2}, Case{2, quarter / 4}}) {
        SCOPED_TRACE(c.frequencySetting);
        CKaraokeSettings settings;
        settings.SetPrefInt(kKaraokeBallFrequency, c.frequencySetting);
        auto view = MakeView(&doc, &settings, 600, 300);
        EXPECT_EQ(view->BallPeriod(), c.period);
        // The lyrics begin at a third of the window height, 300 / 3.
        const int lyricTop = 100;
        for (int n = 0; n < 4; ++n) {
            // At 0, 2 and 4 periods the ball, 32 pixels high, rests on the text with its top at
            // 100 - 32 = 68. At 1, 3 and 5 periods its top reaches the window's upper edge.
            view->RenderAt(2 * n * c.period);
            EXPECT_EQ(view->GetPaintRecord().ballY, lyricTop - 32) << n;
            view->RenderAt((2 * n + 1) * c.period);
            EXPECT_EQ(view->GetPaintRecord().ballY, 0) << n;
        }
        // In text scrolling the ball stands still at a tenth of the width, here 600 / 10.
        EXPECT_EQ(view->GetPaintRecord().ballX, 60);
    }
    // A time base below the frequency: the period counts as one tick.
    doc.GetMidi()->SetTicksPerQuarter(2);
    CKaraokeSettings settings;
    settings.SetPrefInt(kKaraokeBallFrequency, 2);
    auto view = MakeView(&doc, &settings, 600, 300);
    // Two ticks divided by four bounces is 0 in whole numbers. The period is held at 1 or more so
    // that it can be divided by.
    EXPECT_EQ(view->BallPeriod(), 1);
    // With a period of one tick, time 3 is an odd multiple, so the ball is at its peak.
    view->RenderAt(3);
    EXPECT_EQ(view->GetPaintRecord().ballY, 0);
}

TEST(KaraokeBall, TheBallImageShowsThroughItsMagentaKey)
{
    for (const int id : {366, 267}) {
        const QImage ball = DrawKaraokeBall(id);
        EXPECT_EQ(ball.size(), QSize(32, 32));
        EXPECT_EQ(ball.pixelColor(0, 0), QColor(255, 0, 255));
        EXPECT_NE(ball.pixelColor(16, 16), QColor(255, 0, 255));
    }
    CKaraokeSettings settings;
    CTestMidiDoc doc(2, 1);
    auto view = MakeView(&doc, &settings, 600, 300);
    const QImage& image = view->RenderAt(0);
    const CKaraokePaintRecord& record = view->GetPaintRecord();
    // The recorded position is the top left corner of the ball image. The key colour there is left
    // out, so the white background shows, while the centre of the ball is painted.
    EXPECT_EQ(image.pixelColor(record.ballX, record.ballY), QColor(Qt::white));
    EXPECT_NE(image.pixelColor(record.ballX + 16, record.ballY + 16), QColor(Qt::white));
}

TEST(KaraokeSettings, FrequencyAndTextSizeFollowTheirSettings)
{
    CTestMidiDoc doc(2, 1);
    AddLyric(doc, 1, 0, "la ");
    const int sizes[] = {20, 30, 40, 50, 60};
    int lastHeight = 0;
    for (int setting = 0; setting < 5; ++setting) {
        CKaraokeSettings settings;
        settings.SetPrefInt(kKaraokeTextSize, setting);
        auto view = MakeView(&doc, &settings);
        EXPECT_EQ(view->GetTextSize(), sizes[setting]);
        const int height = LineOf(*view, doc.part->GetTrack(1))->height;
        // Checks that the line height grows strictly from setting to setting, without tying the
        // test to the metrics of a font.
        EXPECT_GT(height, lastHeight);
        lastHeight = height;
    }
    for (int setting = 0; setting < 3; ++setting) {
        CKaraokeSettings settings;
        settings.SetPrefInt(kKaraokeBallFrequency, setting);
        // The frequency is the number of bounces in a quarter: 1, 2 and 4 for the settings 0, 1
        // and 2.
        EXPECT_EQ(MakeView(&doc, &settings)->GetBallFrequency(), 1 << setting);
    }
}

TEST(KaraokePaging, TheTextPagesWhenTheBallLeavesItsMargins)
{
    CKaraokeSettings settings;
    settings.SetPrefInt(kKaraokeScrolling, 1);
    CTestMidiDoc doc(40, 1);
    const int32_t bar = doc.part->GetSystem(1)->GetStartTime();
    // No lyrics: every bar is a gap of 100 pixels; one lyric keeps the line shown.
    AddLyric(doc, 1, 0, "go ");
    auto view = MakeView(&doc, &settings, 1000, 300);
    const CKaraokeLine line = *LineOf(*view, doc.part->GetTrack(1));
    // Painting itself turns the page, so the result depends on the offset left by the calls
    // before. The times have to be passed in playing order.
    const auto ballAt = [&](int32_t t) {
        view->RenderAt(t);
        return view->GetPaintRecord().ballX;
    };
    // At the start the ball falls left of its margin: the text pages right, but only to -100.
    EXPECT_EQ(ballAt(0), 99);
    EXPECT_EQ(view->GetPageOffset(), -100);
    // Walk forward: the ball stays left of the right margin and the text pages left by 900.
    int32_t t = 0;
    int pages = 0;
    // A quarter of a bar is 25 pixels inside a gap, far less than a page, so at most one page turn
    // is expected per step.
    for (; t < 30 * bar; t += bar / 4) {
        const int before = view->GetPageOffset();
        const int x = ballAt(t);
        EXPECT_LE(x, 900) << t;
        EXPECT_GE(x, 0) << t;
        // Paging forward from -100 by 900 gives 800, 1700 and so on, so the offset plus 100 is a
        // multiple of 900.
        EXPECT_EQ((view->GetPageOffset() + 100) % 900, 0) << t;
        if (view->GetPageOffset() != before) {
            EXPECT_EQ(view->GetPageOffset() - before, 900) << t;
            ++pages;
        }
    }
    EXPECT_GE(pages, 2);
    // Back: pages right by the same step; a page that would put the ball beyond the right
    // margin is taken back at once, so the ball runs to the left edge first. Never beyond -100.
    int backPages = 0;
    for (; t >= 0; t -= bar / 4) {
        const int before = view->GetPageOffset();
        const int x = ballAt(t);
        if (view->GetPageOffset() != before) {
            // The last page back is cut off at -100. Coming from 800 that is 800 + 100 = 900, the
            // same as a full step.
            EXPECT_EQ(before - view->GetPageOffset(), view->GetPageOffset() == -100 ? before + 100 : 900) << t;
            ++backPages;
        }
        EXPECT_GE(x, 0) << t;
        EXPECT_LE(x, 900) << t;
    }
    EXPECT_EQ(backPages, pages);
    EXPECT_EQ(view->GetPageOffset(), -100);
    // One bar holds the lyric and the other 39 are gaps of 100 pixels: 4000 - 100, plus the end of
    // "go ".
    EXPECT_EQ(line.width, 100 * 40 - 100 + line.syllables[0].xEnd);
}

TEST(KaraokePainting, SungSyllablesFadeAndTheCurrentOneHasItsColour)
{
    CKaraokeSettings settings;
    CTestMidiDoc doc(2, 1);
    const char* words[] = {"one ", "two ", "three ", "four ", "five "};
    for (int i = 0; i < 5; ++i)
        AddLyric(doc, 1, 60 * i, words[i]);
    auto view = MakeView(&doc, &settings, 1000, 300);
    view->RenderAt(130); // "three" is being sung
    const CKaraokePaintRecord& record = view->GetPaintRecord();
    // The line is read after painting, because it is the painting that sets its current syllable
    // and its offset.
    const CKaraokeLine* line = LineOf(*view, doc.part->GetTrack(1));
    EXPECT_EQ(line->current, 2);
    // Keyed by syllable index alone, which is enough because a single line of this document has
    // lyrics to draw.
    std::map<int, CKaraokePaintRecord::Drawn> drawn;
    for (const auto& d : record.drawn)
        drawn[d.syllable] = d;
    EXPECT_EQ(drawn.at(2).colour, ColorRefToQColor(0x8000FF));
    EXPECT_EQ(drawn.at(3).colour, ColorRefToQColor(0x800040));
    // The singing stands under the ball (text scrolling).
    EXPECT_EQ(line->offset, view->PositionAt(*const_cast<CKaraokeLine*>(line), 130, false) - 100);
    // Faded: between background and lyric colour, by the distance to the ball.
    for (int i : {0, 1}) {
        const auto& d = drawn.at(i);
        // The centre of the syllable in window pixels. The 1 is added because QRect::right() is
        // the last column inside the rectangle, not the edge behind it.
        const int w = (d.rect.left() + d.rect.right() + 1) / 2;
        // A syllable whose centre has reached the left edge of the window has faded fully into the
        // background.
        if (w <= 0) {
            EXPECT_EQ(d.colour, QColor(Qt::white));
            continue;
        }
        // The red part runs from 255 in the background to 64 in the lyric colour as the centre
        // goes from 0 to 100. At 50 it is 255 - 95 = 160, as the division drops the fraction.
        EXPECT_EQ(d.colour.red(), std::clamp(255 + (64 - 255) * w / 100, 0, 255)) << i;
    }
    // Lines stand below the top third; the copy ends at the last line.
    EXPECT_EQ(drawn.at(2).rect.top(), 100);
    EXPECT_EQ(record.copiedHeight, 100 + line->height);
}

TEST(KaraokePainting, NoDocumentPaintsTheBackgroundOnly)
{
    CKaraokeSettings settings;
    // With red in the low byte this is pure red, which cannot be confused with the white default.
    settings.SetPrefDword(kKaraokeBackground, 0x0000FF);
    auto view = MakeView(nullptr, &settings, 200, 100);
    const QImage& image = view->RenderAt(10);
    EXPECT_FALSE(view->GetPaintRecord().hadDocument);
    // Without lines to end at, the whole window height is copied.
    EXPECT_EQ(view->GetPaintRecord().copiedHeight, 100);
    for (int y = 0; y < image.height(); y += 9)
        for (int x = 0; x < image.width(); x += 9)
            ASSERT_EQ(image.pixelColor(x, y), QColor(255, 0, 0));
}

TEST(KaraokeUpdates, PlayTimeHintsPaintOnceAndTextSizeRebuildsAtOnce)
{
    CKaraokeSettings settings;
    CTestMidiDoc doc(2, 1);
    AddLyric(doc, 1, 0, "la ");
    auto view = MakeView(&doc, &settings);
    view->show();
    // Showing the window causes paints of its own. They are worked off here, so the count taken
    // below changes through the hints alone.
    QApplication::processEvents();
    const auto send = [&](int32_t time) {
        CPlayTimeHint hint(doc.GetMidi(), {}, time, true, 0, true);
        view->OnUpdate(nullptr, kMidiHintPlayTime, static_cast<CHint*>(&hint));
    };
    const int before = view->GetPaintCount();
    send(30);
    EXPECT_EQ(view->GetPaintCount(), before + 1);
    EXPECT_EQ(view->GetCurrentTime(), 30);
    // Neither a repeated time nor -1 may paint, and -1 does not replace the current time, so the
    // view stays at the place where playing stopped.
    send(30); // the same time
    send(-1); // stopped
    EXPECT_EQ(view->GetPaintCount(), before + 1);
    EXPECT_EQ(view->GetCurrentTime(), 30);

    // The height is copied as a number because the command below rebuilds the lines.
    const int medium = LineOf(*view, doc.part->GetTrack(1))->height;
    view->OnCommand(ID_KARAOKE_LARGEST);
    EXPECT_EQ(settings.GetPrefInt(kKaraokeTextSize), 4);
    EXPECT_EQ(view->GetTextSize(), 60);
    EXPECT_GT(LineOf(*view, doc.part->GetTrack(1))->height, medium);
    EXPECT_EQ(view->UpdateCommand(ID_KARAOKE_LARGEST)->checked, 1);
    EXPECT_EQ(view->UpdateCommand(ID_KARAOKE_MEDIUM)->checked, 0);
    // The command stores the setting 2, which stands for 1 << 2 = 4 bounces in a quarter.
    view->OnCommand(ID_KARAOKE_SIXTEENTH);
    EXPECT_EQ(settings.GetPrefInt(kKaraokeBallFrequency), 2);
    EXPECT_EQ(view->GetBallFrequency(), 4);
    view->OnCommand(ID_KARAOKE_DASHES);
    EXPECT_TRUE(settings.GetPrefBool(kKaraokeShowDashes));
    EXPECT_EQ(view->UpdateCommand(ID_KARAOKE_DASHES)->checked, 1);
}

TEST(KaraokeUpdates, ARemovedTracksLineGoes)
{
    CKaraokeSettings settings;
    CTestMidiDoc doc(2, 2);
    AddLyric(doc, 2, 0, "la ");
    auto view = MakeView(&doc, &settings);
    CMidiTrack* track = doc.part->GetTrack(2);
    ASSERT_NE(LineOf(*view, track), nullptr);
    CMidiTrackRemoveHint hint(kMidiHintTrackRemoving, track, track->GetId());
    // The hint goes out while the track still exists, and the line must be gone when the call
    // returns. Otherwise the view would hold a pointer to a track that the next step removes.
    view->OnUpdate(nullptr, kMidiHintTrackRemoving, static_cast<CHint*>(&hint));
    EXPECT_EQ(LineOf(*view, track), nullptr);
    doc.part->RemoveTrack(track, true);
    view->OnUpdate(nullptr, kMidiHintFull, nullptr);
    // Painting after the removal shows that no line left over refers to the removed track. The
    // remaining tracks have no lyrics, so nothing is drawn.
    view->RenderAt(0);
    for (const auto& drawn : view->GetPaintRecord().drawn)
        EXPECT_NE(view->GetLines()[static_cast<std::size_t>(drawn.line)].track, nullptr);
    EXPECT_TRUE(view->GetPaintRecord().drawn.empty());
}

TEST(KaraokeUpdates, AColourFromTheMenuIsStoredAndCancelChangesNothing)
{
    CKaraokeSettings settings;
    CTestMidiDoc doc(2, 1);
    auto view = MakeView(&doc, &settings);
    // The answer is set up before the command, because the modal dialog would otherwise hold up
    // the test inside OnCommand.
    OnNextModal<CMVColorDlg>([](CMVColorDlg& dialog) { dialog.reject(); });
    view->OnCommand(ID_KARAOKE_BACKGROUND);
    EXPECT_EQ(settings.GetPrefDword(kKaraokeBackground), 0xFFFFFFu);
    OnNextModal<CMVColorDlg>([](CMVColorDlg& dialog) {
        dialog.setCurrentColor(QColor(10, 20, 30));
        dialog.accept();
    });
    view->OnCommand(ID_KARAOKE_BACKGROUND);
    // QColor(10, 20, 30) is 0A, 14 and 1E in hexadecimal, stored with blue first.
    EXPECT_EQ(settings.GetPrefDword(kKaraokeBackground), 0x1E140Au);
    EXPECT_EQ(view->GetBackgroundColour(), 0x1E140Au);
    EXPECT_EQ(view->RenderAt(0).pixelColor(5, 5), QColor(10, 20, 30));
}

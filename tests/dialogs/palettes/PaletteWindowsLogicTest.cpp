// The palette set driving palette windows: showing, recycling, cascading,
// positions in the profile, and a document's palette layout.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "dialogs/palettes/PaletteLayout.h"
#include "dialogs/palettes/PaletteSet.h"
#include "platform/Profile.h"
#include "score/records/PaletteState.h"
#include "support/TestSupport.h"

using namespace palette_layout;

namespace {

// Palettes and fly-outs as rectangles; every call is recorded.
class FakeWindows final : public IPaletteWindows {
public:
    // Corner, size and visibility change apart from each other: a palette can be moved while
    // hidden, and moving or showing it leaves the width and height from the constructor as they
    // are.
    struct Window {
        PaletteRect rect;
        bool shown = false;
    };
    std::array<Window, 7> palettes;
    std::array<Window, 18> flyouts;
    // Presses in call order, as palette index and command. Only a test empties the list, so one
    // that looks at a single stage has to clear it first.
    std::vector<std::pair<int, int>> pressed;
    // The last checked and enabled state reported per command. A command not yet reported has no
    // entry, and reading it with [] would add one as false, false, so its presence has to be
    // tested first.
    std::map<int, std::pair<bool, bool>> buttons;
    PaletteRect work{0, 0, 1600, 1000};
    bool minimised = false, shiftCtrl = false;
    int beeps = 0, closes = 0, resets = 0;
    // Neither 0 nor 1 until UpdateRehearsalMarkButtons stores its bool, so a missing call can't
    // pass for either style.
    int rehearsal = -1;

    // The sizes feed expected numbers further down: the clamping test works with frames of 50 by
    // 120. A test that needs other heights overwrites them before placing.
    FakeWindows()
    {
        for (auto& window : palettes)
            window.rect = {0, 0, 50, 120};
        for (auto& window : flyouts)
            window.rect = {0, 0, 100, 27};
    }
    bool CreatePalettes() override { return true; }
    // Range check for callers; the other palette methods index the array directly and need p from
    // 0 to 6.
    bool HasPalette(int p) const override { return p >= 0 && p < 7; }
    bool IsPaletteShown(int p) const override { return palettes[p].shown; }
    void ShowPalette(int p, bool show) override { palettes[p].shown = show; }
    PaletteRect FrameRect(int p) const override { return palettes[p].rect; }
    // Moves the corner only and leaves the palette hidden or shown as it was, so showing takes a
    // separate call.
    void FloatPalette(int p, int x, int y) override
    {
        palettes[p].rect.x = x;
        palettes[p].rect.y = y;
    }
    void PressCommand(int p, int c) override { pressed.emplace_back(p, c); }
    void ShowButtonState(int c, bool checked, bool enabled) override { buttons[c] = {checked, enabled}; }
    bool HasFlyout(int f) const override { return f >= 0 && f < 18; }
    bool IsFlyoutShown(int f) const override { return flyouts[f].shown; }
    PaletteRect FlyoutRect(int f) const override { return flyouts[f].rect; }
    // Unlike a palette, a fly-out is placed and made visible in one call.
    void ShowFlyoutAt(int f, int x, int y) override
    {
        flyouts[f].rect.x = x;
        flyouts[f].rect.y = y;
        flyouts[f].shown = true;
    }
    void HideFlyout(int f) override { flyouts[f].shown = false; }
    // Counts the call even if no fly-out was open.
    void CloseFlyouts() override
    {
        ++closes;
        for (auto& window : flyouts)
            window.shown = false;
    }
    void ResetControls() override { ++resets; }
    void UpdateRehearsalMarkButtons(bool letters) override { rehearsal = letters; }
    PaletteRect WorkArea() const override { return work; }
    bool IsMainMinimised() const override { return minimised; }
    bool ShiftAndCtrlHeld() const override { return shiftCtrl; }
    void Beep() override { ++beeps; }

    // Moves a window without telling the palette set, much as a user dragging it would. The
    // position words in the set keep their old values until the set records the windows.
    void Place(int p, int x, int y, bool shown)
    {
        palettes[p].rect.x = x;
        palettes[p].rect.y = y;
        palettes[p].shown = shown;
    }
};

// The windows are declared before the set, so they are built first and destroyed last, and the
// pointer handed to the set stays valid for its whole life.
struct Fixture {
    FakeWindows windows;
    CPaletteSet set;
    Fixture() { set.SetWindows(&windows); }
};

} // namespace

// Compares the layout with a full copy of the expected numbers, so a change to a palette, a button
// order or a bitmap base has to be made here as well.
TEST(PaletteLayout, EveryPaletteAndFlyout)
{
    struct Row {
        int windowId, cellWidth, cellHeight, columns;
        std::vector<std::pair<int, int>> buttons; // command, base
        std::vector<int> flyouts;                 // title id per button, 0 for none
    };
    // Row i is palette i, and the window ids run from 16384 to 16390 in that order, so a palette's
    // index is its window id minus 16384. The flyouts list has to be as long as the buttons list,
    // because the loop indexes both with b and checks only the number of buttons.
    const Row rows[] = {
        {16384, 23, 23, 2,
         {{16403, 41012}, {16409, 41036}, {16425, 41205}, {16499, 41165}, {16410, 41044}, {16413, 41052},
          {16432, 41056}, {16415, 41068}, {16416, 41072}, {16421, 41092}},
         {16378, 0, 16377, 16376, 16375, 0, 16374, 16373, 16372, 0}},
        {16385, 23, 36, 2,
         {{16456, 41441}, {16457, 41449}, {16459, 41373}, {16460, 41377}, {16461, 41381}, {16458, 41385},
          {16468, 41389}, {16469, 41393}, {16473, 41397}, {16467, 41425}},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 16379}},
        {16386, 23, 36, 2, {{16447, 41229}, {16546, 41261}, {16479, 41297}, {16490, 41317}},
         {16383, 16382, 16381, 16380}},
        {16387, 23, 23, 2,
         {{16436, 41097}, {16563, 41724}, {16548, 41101}, {16439, 41105}, {16434, 41109}, {16435, 41113},
          {16437, 41117}, {16438, 41121}, {16440, 41125}, {16416, 41072}, {16418, 41080}, {16420, 41088},
          {16441, 41129}, {16443, 41137}, {16556, 41153}, {16557, 41157}},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16371, 16370, 0, 0}},
        {16388, 47, 21, 1,
         {{16504, 41561}, {16505, 41565}, {16506, 41501}, {16507, 41505}, {16513, 41537}, {16516, 41553},
          {16517, 41557}},
         {0, 0, 0, 0, 16367, 0, 0}},
        {16389, 69, 21, 1, {{16528, 41497}, {16522, 41469}, {16527, 41489}}, {0, 16369, 16368}},
        {16390, 23, 23, 2,
         {{16529, 41569}, {16530, 41573}, {16531, 41669}, {32957, 41673}, {16536, 41577}, {16551, 41681},
          {16534, 41657}, {16535, 41689}, {16532, 41685}, {16533, 41677}, {16549, 41661}, {16550, 41665}},
         {0, 0, 0, 0, 16366, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (int i = 0; i < kPaletteCount; ++i) {
        SCOPED_TRACE(i);
        const Palette& palette = GetPalette(i);
        const Row& row = rows[i];
        EXPECT_EQ(palette.windowId, row.windowId);
        EXPECT_EQ(palette.cellWidth, row.cellWidth);
        EXPECT_EQ(palette.cellHeight, row.cellHeight);
        EXPECT_EQ(palette.columns, row.columns);
        // Stops here on a different count, since the loop would otherwise read past the end of the
        // shorter list.
        ASSERT_EQ(palette.buttons.size(), row.buttons.size());
        for (std::size_t b = 0; b < row.buttons.size(); ++b) {
            EXPECT_EQ(palette.buttons[b].command, row.buttons[b].first);
            EXPECT_EQ(palette.buttons[b].base, row.buttons[b].second);
            EXPECT_EQ(palette.buttons[b].flyout, row.flyouts[b]);
        }
    }
    // Fly-outs: title, columns, commands with bases.
    struct FlyRow {
        // Columns is 0 in all rows but 16380, which has 8. Taken eight at a time, its 16 entries
        // make two rows, the second opening with the -1 place holder.
        int title, columns;
        std::vector<std::pair<int, int>> buttons;
    };
    std::vector<std::pair<int, int>> rehearsal;
    // The bases lie 8 apart because a mark owns two sets of four bitmaps: for 16536 these are
    // 41577 to 41580 for numbers and 41581 to 41584 for letters.
    for (int k = 0; k < 10; ++k)
        rehearsal.emplace_back(16536 + k, 41577 + 8 * k);
    const FlyRow flys[] = {
        {16366, 0, rehearsal},
        {16367, 0, {{16555, 41549}, {16515, 41545}, {16514, 41541}, {16513, 41537}, {16512, 41533}, {16558, 41529},
                    {16511, 41525}, {16510, 41521}, {16509, 41517}, {16508, 41513}, {16554, 41509}}},
        {16368, 0, {{16527, 41489}, {16552, 41493}, {16526, 41485}}},
        {16369, 0, {{16518, 41453}, {16519, 41457}, {16520, 41461}, {16521, 41465}, {16522, 41469}, {16523, 41473},
                    {16524, 41477}, {16525, 41481}, {16562, 41693}}},
        {16370, 0, {{16443, 41137}, {16444, 41141}, {16445, 41145}, {16446, 41149}, {16564, 41728}, {16565, 41732},
                    {16566, 41736}, {16567, 41740}}},
        {16371, 0, {{16441, 41129}, {16442, 41133}}},
        {16372, 0, {{16416, 41072}, {16417, 41076}, {16418, 41080}, {16419, 41084}, {16420, 41088}}},
        {16373, 0, {{16414, 41064}, {16415, 41068}}},
        {16374, 0, {{16432, 41056}, {16433, 41060}}},
        {16375, 0, {{16410, 41044}, {16412, 41040}, {16411, 41048}}},
        {16376, 0, {{16498, 41161}, {16499, 41165}, {16500, 41169}, {16501, 41173}, {16502, 41177}, {16561, 41181},
                    {16503, 41185}}},
        {16377, 0, {{16431, 41189}, {16422, 41193}, {16423, 41197}, {16424, 41201}, {16425, 41205}, {16426, 41209},
                    {16427, 41213}, {16428, 41217}, {16429, 41221}, {16430, 41225}}},
        {16378, 0, {{16400, 41000}, {16401, 41004}, {16402, 41008}, {16403, 41012}, {16404, 41016}, {16405, 41020},
                    {16406, 41024}, {16407, 41028}, {16408, 41032}}},
        {16379, 0, {{16465, 41401}, {16463, 41409}, {16470, 41413}, {16462, 41405}, {16464, 41417}, {16559, 41421},
                    {16560, 41445}, {16467, 41425}, {16466, 41429}, {16471, 41433}, {16472, 41437}}},
        {16380, 8, {{16482, 41313}, {16483, 41321}, {16484, 41329}, {16485, 41337}, {16486, 41345}, {16487, 41353},
                    {16488, 41361}, {16489, 41369}, {-1, 41744}, {16490, 41317}, {16491, 41325}, {16492, 41333},
                    {16493, 41341}, {16494, 41349}, {16495, 41357}, {16496, 41365}}},
        {16381, 0, {{16474, 41277}, {16475, 41281}, {16476, 41285}, {16477, 41289}, {16478, 41293}, {16479, 41297},
                    {16480, 41301}, {16481, 41305}, {16497, 41309}}},
        {16382, 0, {{16546, 41261}, {16547, 41265}}},
        {16383, 0, {{16447, 41229}, {16452, 41245}, {16453, 41249}, {16448, 41233}, {16454, 41253}, {16455, 41257},
                    {16450, 41237}, {16451, 41269}, {16449, 41273}}},
    };
    for (const FlyRow& row : flys) {
        SCOPED_TRACE(row.title);
        const Flyout* flyout = GetFlyout(row.title);
        // Has to be an ASSERT: an unknown title yields null, and the lines below dereference the
        // pointer.
        ASSERT_NE(flyout, nullptr);
        EXPECT_EQ(flyout->columns, row.columns);
        ASSERT_EQ(flyout->buttons.size(), row.buttons.size());
        for (std::size_t b = 0; b < row.buttons.size(); ++b) {
            EXPECT_EQ(flyout->buttons[b].command, row.buttons[b].first);
            EXPECT_EQ(flyout->buttons[b].base, row.buttons[b].second);
        }
    }
    // Both ids lie just outside the fly-out titles, which run from 16366 to 16383; 16384 is
    // already the window id of palette 0.
    EXPECT_EQ(GetFlyout(16365), nullptr);
    EXPECT_EQ(GetFlyout(16384), nullptr);
    // The list holds window ids, not indexes, and does not follow the index order: palette 2 comes
    // first, then 1 and 0, and palette 5 comes before 4.
    EXPECT_EQ(CreationOrder(), (std::array<int, 7>{16386, 16385, 16384, 16387, 16389, 16388, 16390}));
    // Normal, hover, disabled, pressed; the place holder shows one bitmap in all four.
    EXPECT_EQ(ButtonBitmaps(16403, 41012), (std::array<int, 4>{41012, 41015, 41014, 41013}));
    // The place holder is the entry with command -1, between 16489 and 16490 in fly-out 16380. The
    // real command above uses base + 0, + 3, + 2 and + 1, so its list is not ascending.
    EXPECT_EQ(ButtonBitmaps(-1, 41744), (std::array<int, 4>{41744, 41744, 41744, 41744}));
}

TEST(PaletteLayout, RehearsalBitmapsAndFunctionKeys)
{
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(RehearsalBase(16536 + k, false), 41577 + 8 * k);
        // The letter bitmaps follow the four for numbers, hence base + 4: for command 16537 that
        // is 41585 for numbers and 41589 for letters.
        EXPECT_EQ(RehearsalBase(16536 + k, true), 41581 + 8 * k);
    }
    // Indexed by the key's number, with palette indexes as values. Keys 6 and 9 both lead to
    // palette 5, while 0, 1 and 10 have no palette and give -1.
    const int expected[] = {-1, -1, 0, 3, 2, 1, 5, 6, 4, 5, -1};
    for (int key = 0; key <= 10; ++key)
        EXPECT_EQ(PaletteOfFunctionKey(key), expected[key]) << key;
    // The text is split at the line break, prompt before it and tip after it; without a break the
    // whole text serves as both.
    EXPECT_EQ(PromptAndTip("Dot\nDot (D)"), (std::pair<std::string, std::string>{"Dot", "Dot (D)"}));
    EXPECT_EQ(PromptAndTip("Treble Clef"), (std::pair<std::string, std::string>{"Treble Clef", "Treble Clef"}));
}

TEST(PaletteLayout, PositionWords)
{
    // 12-bit fields, negatives stored as 0, bit 31 for shown.
    EXPECT_EQ(PackPosition(4095, 4095, false), 0x00FFFFFFu);
    // An x that is too large is cut to its low 12 bits, not clamped: 4096 becomes 0, and the
    // 0x1000 in the result is y = 1. Negative numbers need their own rule, since cutting -1 the
    // same way would give 4095.
    EXPECT_EQ(PackPosition(4096, 1, true), 0x80001000u);
    EXPECT_EQ(PackPosition(-1, -5, true), 0x80000000u);
    // The shift binds tighter than the or, so x fills bits 0 to 11 and y bits 12 to 23.
    EXPECT_EQ(PackPosition(101, 136, false), 101u | 136u << 12);
    EXPECT_EQ(PositionX(0x80123456u), 0x456);
    EXPECT_EQ(PositionY(0x80123456u), 0x123);
    EXPECT_TRUE(PositionShown(0x80123456u));
    // Bit 31 alone means shown at 0,0; a word of plain 0 would be the same place, hidden.
    EXPECT_EQ(DefaultPositions()[0], 0x80000000u);
    EXPECT_EQ(DefaultPositions()[1], PackPosition(0, 224, true));
    EXPECT_EQ(DefaultPositions()[6], PackPosition(233, 136, false));
}

TEST(PaletteWindows, RecycleReplacesTheHighestShownPalette)
{
    Fixture f;
    f.windows.Place(0, 10, 10, true);
    f.windows.Place(2, 10, 200, true);
    // Palette 5 starts hidden at a place of its own, 400,400, which has to give way to the corner
    // of the palette it replaces, 10,200.
    f.windows.Place(5, 400, 400, false);
    // The second argument is a command to press on the palette; 16528 is the first button of
    // 16389, which is palette 5.
    EXPECT_TRUE(f.set.TogglePalette(16389, 16528));
    EXPECT_FALSE(f.windows.palettes[2].shown);
    EXPECT_TRUE(f.windows.palettes[0].shown);
    EXPECT_TRUE(f.windows.palettes[5].shown);
    EXPECT_EQ(f.windows.FrameRect(5).x, 10);
    EXPECT_EQ(f.windows.FrameRect(5).y, 200);
    // Palettes 0 and 5 are shown now, and the next target is palette 0, not the one just opened.
    EXPECT_EQ(f.set.GetReplaceTarget(), 0);
    EXPECT_EQ(f.windows.pressed.front(), (std::pair<int, int>{5, 16528}));
    // Shown: hides.
    f.set.TogglePalette(16389, 0);
    EXPECT_FALSE(f.windows.palettes[5].shown);
}

TEST(PaletteWindows, ShiftAndCtrlBeepAndCascade)
{
    Fixture f;
    f.windows.Place(0, 10, 10, true);
    // One cascade step, 16 both ways, from palette 0, so the search has to move on twice. A spot
    // counts as taken by its corner, not by overlap: the resulting 42,42 still lies inside both 50
    // by 120 frames.
    f.windows.Place(2, 26, 26, true);
    f.windows.Place(5, 10, 10, false);
    // Recycling is on in a new set, as the test above relies on; the held keys override it for
    // this toggle.
    f.windows.shiftCtrl = true;
    f.set.TogglePalette(16389, 0);
    EXPECT_EQ(f.windows.beeps, 1);
    EXPECT_TRUE(f.windows.palettes[2].shown) << "nothing recycled";
    EXPECT_TRUE(f.windows.palettes[5].shown);
    // 10,10 meets palette 0, 26,26 palette 2, then 42,42 is free.
    EXPECT_EQ(f.windows.FrameRect(5), (PaletteRect{42, 42, 50, 120}));
    // Recycle off cascades too, and a free corner stays.
    Fixture g;
    g.set.SetRecycle(false);
    g.windows.Place(0, 10, 10, true);
    // Shares y = 10 with palette 0 but not x, so its corner is free and no step is taken.
    g.windows.Place(4, 300, 10, false);
    g.set.TogglePalette(16388, 0);
    EXPECT_TRUE(g.windows.palettes[0].shown);
    EXPECT_EQ(g.windows.FrameRect(4).x, 300);
    // The beep belongs to the held keys, not to cascading as such.
    EXPECT_EQ(g.windows.beeps, 0);
}

TEST(PaletteWindows, ShowAllHideAllAndHidePalettes)
{
    Fixture f;
    f.set.ShowAllPalettes(true);
    // The flag behind ArePalettesShown and the visibility of the windows are two things:
    // HidePalettes clears both, while ShowAllPalettes(false) hides the windows only.
    EXPECT_TRUE(f.set.ArePalettesShown());
    for (const auto& window : f.windows.palettes)
        EXPECT_TRUE(window.shown);
    f.set.ShowAllPalettes(false);
    for (const auto& window : f.windows.palettes)
        EXPECT_FALSE(window.shown);
    EXPECT_TRUE(f.set.ArePalettesShown()) << "Hide All keeps the flag";
    // One palette and one fly-out are made visible again, so that HidePalettes has something to
    // record and to close.
    f.windows.Place(3, 77, 88, true);
    f.windows.flyouts[4].shown = true;
    f.set.HidePalettes();
    EXPECT_FALSE(f.set.ArePalettesShown());
    EXPECT_FALSE(f.windows.palettes[3].shown);
    EXPECT_FALSE(f.windows.flyouts[4].shown);
    EXPECT_EQ(f.set.GetPosition(3), PackPosition(77, 88, true)) << "recorded before hiding";
}

TEST(PaletteWindows, PlacingKeepsFramesInsideTheWorkArea)
{
    Fixture f;
    // The right edge is 900 and the bottom edge 650. With frames of 50 by 120 the largest x is 900
    // - 50 = 850 and the largest y is 650 - 60 = 590.
    f.windows.work = {100, 50, 800, 600};
    f.set.SetPosition(0, PackPosition(0, 0, true));        // left of and above the area
    f.set.SetPosition(1, PackPosition(2000, 2000, false)); // right of and below it
    f.set.SetPosition(2, PackPosition(300, 300, true));    // inside
    f.set.SetPosition(3, PackPosition(850, 590, true));    // half the height may hang below
    // false moves the windows to the stored words, true records the windows into the words. The
    // result tells whether it was done.
    EXPECT_TRUE(f.set.SyncPalettePositions(false));
    EXPECT_EQ(f.windows.FrameRect(0), (PaletteRect{100, 50, 50, 120}));
    EXPECT_TRUE(f.windows.palettes[0].shown);
    // A hidden palette is clamped as well: 2000,2000 becomes 850,590 although the window is not
    // shown.
    EXPECT_EQ(f.windows.FrameRect(1), (PaletteRect{850, 590, 50, 120}));
    EXPECT_FALSE(f.windows.palettes[1].shown);
    EXPECT_EQ(f.windows.FrameRect(2), (PaletteRect{300, 300, 50, 120}));
    EXPECT_EQ(f.windows.FrameRect(3), (PaletteRect{850, 590, 50, 120}));
    // Minimised: neither direction does anything.
    f.windows.minimised = true;
    f.set.SetPosition(2, PackPosition(400, 400, true));
    EXPECT_FALSE(f.set.SyncPalettePositions(false));
    // The window keeps its earlier place; the new word 400,400 is held in the set but not applied.
    EXPECT_EQ(f.windows.FrameRect(2).x, 300);
    // Recording also needs the palettes shown, so they are shown first, which leaves the minimised
    // window as the reason for the refusal.
    f.set.ShowAllPalettes(true);
    EXPECT_FALSE(f.set.SyncPalettePositions(true));
    // The window still stands at 300,300, and recording it would have overwritten this word.
    EXPECT_EQ(f.set.GetPosition(2), PackPosition(400, 400, true));
    // Recording needs the palettes shown.
    f.windows.minimised = false;
    // Clears the shown flag, so this time the refusal comes from the palettes and not from the
    // main window.
    f.set.HidePalettes();
    EXPECT_FALSE(f.set.SyncPalettePositions(true));
}

TEST(PaletteWindows, PositionsRoundTripThroughTheProfile)
{
    CTempProfile profile;
    Fixture f;
    f.windows.work = {20, 30, 1000, 800};
    // Missing value: the defaults plus the work area's corner.
    f.set.ExchangePositions(false);
    // The corner 20,30 is added to the default words field by field: 0,224 becomes 20,254 for
    // palette 1, and 233,136 becomes 253,166 for palette 6, which stays hidden.
    EXPECT_EQ(f.set.GetPosition(0), PackPosition(20, 30, true));
    EXPECT_EQ(f.set.GetPosition(1), PackPosition(20, 254, true));
    EXPECT_EQ(f.set.GetPosition(6), PackPosition(253, 166, false));
    // Stored and loaded back whole (28 bytes, little-endian).
    for (int p = 0; p < 7; ++p)
        f.set.SetPosition(p, PackPosition(100 * p, 4095 - p, p % 2 == 0));
    // true stores. Word 0 is 0x80FFF000 (x 0, y 4095, shown) and word 1 is 0x00FFE064 (x 100, y
    // 4094, hidden). Low byte first they give 00 F0 FF 80 and 64 E0 FF 00, from which the checks
    // below pick.
    f.set.ExchangePositions(true);
    const auto bytes = CProfile::App().GetProfileBinary("ControlBars", "Palettes");
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), 28u);
    EXPECT_EQ((*bytes)[4], 100u);
    EXPECT_EQ((*bytes)[7], 0x00u);
    EXPECT_EQ((*bytes)[2], 0xFFu) << "the top of y";
    EXPECT_EQ((*bytes)[3], 0x80u) << "bit 31";
    // A fresh set, so the words compared below can come only from the profile. They match
    // unchanged, so the work area's corner is added to defaults and not to stored words.
    CPaletteSet other;
    other.SetWindows(&f.windows);
    other.ExchangePositions(false);
    for (int p = 0; p < 7; ++p)
        EXPECT_EQ(other.GetPosition(p), f.set.GetPosition(p)) << p;
    // A shorter value overwrites only its bytes.
    CProfile::App().WriteProfileBinary("ControlBars", "Palettes", {0x05, 0x00, 0x00, 0x00, 0x09});
    // Loading starts again from the defaults plus corner and lays the five bytes over them. Word 0
    // is replaced whole and becomes 5,0, hidden. Of word 1 only the low byte changes, so 20,254
    // becomes 9,254, still shown. Word 2 keeps its default.
    other.ExchangePositions(false);
    EXPECT_EQ(other.GetPosition(0), 5u);
    EXPECT_EQ(other.GetPosition(1), (PackPosition(20, 254, true) & ~0xFFu) | 9u);
    EXPECT_EQ(other.GetPosition(2), PackPosition(20, 170, true));
}

TEST(PaletteWindows, ToolsShowTheirPaletteAndButtonsFollowTheStateBytes)
{
    Fixture f;
    // A dot leaves its hidden palette hidden; other tools show theirs.
    EXPECT_TRUE(f.set.SelectTool(palette_cmd::kDot));
    EXPECT_FALSE(f.windows.palettes[0].shown);
    EXPECT_TRUE(f.set.SelectTool(palette_cmd::kNoteEighth));
    EXPECT_TRUE(f.windows.palettes[0].shown);
    // The first button of palette 6, which is still hidden at this point.
    EXPECT_TRUE(f.set.SelectTool(16529));
    EXPECT_TRUE(f.windows.palettes[6].shown);
    // The button states follow the state bytes after every choice.
    for (int tool : {16404, 16410, 16432, 16425, 16447}) {
        f.set.SelectTool(tool);
        // The windows are compared with the set's own answers, not with fixed numbers. This checks
        // that the reports are complete and current, not which buttons a tool ought to check.
        for (int c = palette_cmd::kFirst; c <= palette_cmd::kLast; ++c) {
            ASSERT_TRUE(f.windows.buttons.count(c)) << c;
            EXPECT_EQ(f.windows.buttons[c].first, f.set.IsChecked(c)) << tool << " " << c;
            EXPECT_EQ(f.windows.buttons[c].second, f.set.IsEnabled(c)) << tool << " " << c;
        }
    }
}

TEST(PaletteWindows, CustomDialogsOpenOnceAndNeverWhileRestoring)
{
    for (int tool : {palette_cmd::kMultiRest, palette_cmd::kCustomTime, palette_cmd::kCustomGroup}) {
        SCOPED_TRACE(tool);
        // A new set per tool, since the checked tool and the restoring bit would carry over into
        // the next round.
        Fixture f;
        std::vector<int> opened;
        f.set.SetCustomDialog([&opened](int command, std::array<uint16_t, 5>&) {
            opened.push_back(command);
            return false;
        });
        f.set.SelectTool(tool);
        EXPECT_EQ(opened, std::vector<int>{tool});
        f.set.SelectTool(tool); // unchecks it: no dialog
        EXPECT_EQ(opened.size(), 1u);
        // The mask comes first, then the new bits. The tool is unchecked at this point, so
        // choosing it again would open the dialog if the restoring bit were not set.
        f.set.SetModeBits(edit_mode::kRestoring, edit_mode::kRestoring);
        f.set.SelectTool(tool);
        EXPECT_EQ(opened.size(), 1u);
    }
    EXPECT_EQ(CPaletteSet::GetCustomRange(palette_cmd::kMultiRest).minimum, 1);
    // The dialog's values are uint16_t, whose largest number is 65535; a custom group stops far
    // below that.
    EXPECT_EQ(CPaletteSet::GetCustomRange(palette_cmd::kMultiRest).maximum, 65535);
    EXPECT_EQ(CPaletteSet::GetCustomRange(palette_cmd::kCustomTime).maximum, 65535);
    EXPECT_EQ(CPaletteSet::GetCustomRange(palette_cmd::kCustomGroup).maximum, 64);
}

TEST(PaletteWindows, ViewStateBringsBackToolsLayoutAndModes)
{
    Fixture f;
    f.windows.work = {40, 0, 1600, 1000};
    PaletteState record;
    f.set.AttachViewState(&record);
    EXPECT_TRUE(f.set.ArePalettesShown());
    f.set.SetCustomDialog([](int, std::array<uint16_t, 5>& values) {
        // Only the first of the five values is filled in. With true returned the set takes it
        // over, which is what GetCustom(0) finds after the record is attached again.
        values[0] = 12;
        return true;
    });
    f.set.SelectTool(palette_cmd::kMultiRest);
    f.set.SetModeBits(edit_mode::kAutoBeaming, edit_mode::kAutoBeaming);
    f.windows.Place(1, 500, 60, true);
    f.windows.Place(4, 10, 70, true); // left of the work area
    f.windows.Place(6, 0, 0, false);
    f.windows.ShowFlyoutAt(14, 700, 300);
    f.set.SaveAttachedState();
    ASSERT_TRUE(record.valid);
    EXPECT_EQ(record.palettes[1], (PaletteState::Place{true, 500, 60}));
    EXPECT_FALSE(record.palettes[6].shown);
    EXPECT_EQ(record.flyouts[14], (PaletteState::Place{true, 700, 300}));

    // Another document changes everything; coming back restores it.
    PaletteState other;
    // The changes below are made while the other record is attached, so the first one keeps what
    // was just saved. They touch the tool, the custom value, a mode bit, two palettes and the
    // fly-outs, all of which have to come back.
    f.set.AttachViewState(&other);
    f.set.UncheckTools(true);
    f.set.SetCustom(0, 3);
    f.set.SetModeBits(edit_mode::kAutoBeaming, 0);
    f.windows.Place(1, 900, 900, false);
    f.windows.Place(6, 0, 0, true);
    f.windows.CloseFlyouts();
    // Presses from the earlier steps would otherwise mix with those made while restoring.
    f.windows.pressed.clear();
    f.set.AttachViewState(&record);
    EXPECT_EQ(f.set.GetCurrentTool(), palette_cmd::kMultiRest);
    EXPECT_TRUE(f.windows.buttons[palette_cmd::kMultiRest].first);
    EXPECT_EQ(f.set.GetCustom(0), 12);
    EXPECT_TRUE(f.set.GetMode() & edit_mode::kAutoBeaming);
    EXPECT_EQ(f.windows.FrameRect(1).x, 500);
    EXPECT_TRUE(f.windows.palettes[1].shown);
    EXPECT_EQ(f.windows.FrameRect(4).x, 40) << "x at least the work area's left";
    EXPECT_FALSE(f.windows.palettes[6].shown);
    EXPECT_TRUE(f.windows.flyouts[14].shown);
    EXPECT_EQ(f.windows.FlyoutRect(14).x, 700);
    // Checked tools go to the first five palettes only.
    std::set<int> palettes;
    // Collected in a set because only the palettes matter, not how often or in what order the
    // command was pressed.
    for (const auto& [p, c] : f.windows.pressed)
        if (c == palette_cmd::kMultiRest)
            palettes.insert(p);
    EXPECT_EQ(palettes, (std::set<int>{0, 1, 2, 3, 4}));
}

// Default places that would make palettes overlap (their frames are taller
// than the places allow) move the lower palette of a column down; a user's
// own places stay, overlapping or not.
TEST(PaletteWindows, PalettesAtTheirDefaultPlacesDoNotOverlap)
{
    Fixture f;
    f.windows.work = {0, 0, 1600, 1000};
    // Palette 2 at 140 now reaches down to 240 and covers the default 224 of palette 1, which
    // moves to 240. That one ends at 340, above 430, so palette 3 can stay.
    for (auto& window : f.windows.palettes)
        window.rect.height = 100; // 0-100, 140-240 over 224, 430
    f.set.ResetPalettePositions();
    PaletteState record;
    // The record is not valid, so attaching it places the palettes by the default words.
    f.set.AttachViewState(&record);
    const auto column = [&f](int p) { return std::pair{f.windows.FrameRect(p).y, f.windows.FrameRect(p).height}; };
    EXPECT_EQ(column(0).first, 0);
    EXPECT_EQ(column(2).first, 140);
    EXPECT_EQ(column(1).first, 240) << "below the clefs palette";
    EXPECT_EQ(column(3).first, 430);
    EXPECT_EQ(f.windows.FrameRect(4).y, 136) << "another column";

    // Moved by the user over the clefs palette: kept there.
    f.windows.Place(1, 0, 150, true);
    // Recording makes 0,150 the stored place; placing from it then leaves the palette there
    // although palette 2 covers 140 to 240. Both calls are needed, as only the second moves
    // windows.
    ASSERT_TRUE(f.set.SyncPalettePositions(true));
    ASSERT_TRUE(f.set.SyncPalettePositions(false));
    EXPECT_EQ(f.windows.FrameRect(1).y, 150);
}

TEST(PaletteWindows, NotValidRecordAndNoRecord)
{
    Fixture f;
    f.windows.work = {0, 0, 1600, 1000};
    // Palette 2 ends at 140 + 80 = 220, above palette 1 at 224, so the default words can be
    // compared without a shift.
    for (auto& window : f.windows.palettes)
        window.rect.height = 80; // the default places leave room for these
    f.set.ResetPalettePositions();
    // Unlike the default of palette 0 in place and visibility, so the loop below shows that
    // attaching goes back to the defaults and ignores what the set held.
    f.set.SetPosition(0, PackPosition(999, 999, false));
    f.windows.flyouts[3].shown = true;
    PaletteState record; // not valid, as read with a palette count of 6
    f.set.AttachViewState(&record);
    for (int p = 0; p < 7; ++p) {
        const uint32_t word = DefaultPositions()[static_cast<std::size_t>(p)];
        EXPECT_EQ(f.windows.palettes[p].shown, PositionShown(word)) << p;
        EXPECT_EQ(f.windows.FrameRect(p).x, PositionX(word)) << p;
        EXPECT_EQ(f.windows.FrameRect(p).y, PositionY(word)) << p;
    }
    EXPECT_FALSE(f.windows.flyouts[3].shown);
    // Attaching none hides the palettes.
    f.set.AttachViewState(nullptr);
    EXPECT_FALSE(f.set.ArePalettesShown());
    for (const auto& window : f.windows.palettes)
        EXPECT_FALSE(window.shown);
    EXPECT_TRUE(record.valid) << "saved on the way out";
}

TEST(PaletteWindows, SmartPalettesOffKeepsTheToolsAcrossDocuments)
{
    Fixture f;
    // With this off, the attached record no longer decides the tool: the half note was chosen
    // under the first record, yet coming back to it keeps the whole rest chosen under the second.
    f.set.SetSmartPalettes(false);
    PaletteState first, second;
    f.set.AttachViewState(&first);
    f.set.SelectTool(palette_cmd::kNoteHalf);
    f.set.AttachViewState(&second);
    f.set.SelectTool(palette_cmd::kRestWhole);
    f.set.AttachViewState(&first);
    EXPECT_EQ(f.set.GetCurrentTool(), palette_cmd::kRestWhole);
    // Detaching another document's record leaves the palettes alone.
    f.set.DetachViewState(&second);
    EXPECT_TRUE(f.set.ArePalettesShown());
    EXPECT_EQ(f.set.GetAttached(), &first);
    f.set.DetachViewState(&first);
    EXPECT_FALSE(f.set.ArePalettesShown());
    EXPECT_EQ(f.set.GetAttached(), nullptr);
}

TEST(PaletteWindows, RehearsalButtonsFollowTheStyle)
{
    Fixture f;
    // Setting the style and updating the buttons are separate calls. The recorded value goes from
    // -1 to 1 and then to 0.
    f.set.SetRehearsalLetters(true);
    f.set.UpdateRehearsalMarkButtons();
    EXPECT_EQ(f.windows.rehearsal, 1);
    f.set.SetRehearsalLetters(false);
    f.set.UpdateRehearsalMarkButtons();
    EXPECT_EQ(f.windows.rehearsal, 0);
}

// The tool state: toggling, dots, beams, enabling, modes, cursors and the
// saved tool state of temporary modes.

#include <gtest/gtest.h>

#include "dialogs/palettes/PaletteSet.h"
#include "score/records/PaletteState.h"

using namespace palette_cmd;

namespace {

// Walks the whole command range, both ends included. The result is in rising order and names every
// checked tool, so a comparison also catches a tool left on by mistake.
std::vector<int> Checked(const CPaletteSet& set)
{
    std::vector<int> out;
    for (int c = kFirst; c <= kLast; ++c)
        if (set.IsChecked(c))
            out.push_back(c);
    return out;
}

} // namespace

TEST(PaletteSet, InitialStateBytes)
{
    CPaletteSet set;
    // The low bits give the palette: 0xC0 belongs to palette 0 and 0xC2 to palette 2.
    EXPECT_EQ(set.StateByte(kNoteQuarter), 0xC0);
    EXPECT_EQ(set.StateByte(kRightBeam), 0x00);
    EXPECT_EQ(set.StateByte(kGraceNote), 0x00);
    EXPECT_EQ(set.StateByte(kParenthesis), 0x40);
    EXPECT_EQ(set.StateByte(16553), 0xC2) << "percussion clef: palette 2";
    EXPECT_EQ(set.StateByte(16418), 0xC0) << "accidentals belong to palette 0";
    EXPECT_EQ(set.StateByte(16573), 0x40);
    EXPECT_EQ(set.StateByte(16540), 0xC6);
    EXPECT_EQ(set.GetMode(), edit_mode::kInsert);
    EXPECT_EQ(set.GetCurrentTool(), 0);
}

TEST(PaletteSet, DotsStayWithTheNoteValueAndGoWithAnother)
{
    CPaletteSet set;
    set.SelectTool(kNoteQuarter);
    set.SelectTool(kDot);
    EXPECT_EQ(Checked(set), (std::vector<int>{kNoteQuarter, kDot}));
    // Choosing another value replaces the quarter and takes its dot away.
    set.SelectTool(kNoteEighth);
    EXPECT_EQ(Checked(set), (std::vector<int>{kNoteEighth}));

    CPaletteSet again;
    again.SelectTool(kNoteQuarter);
    again.SelectTool(kDot);
    // Only the note value goes off; the dot stays because no other value has replaced it.
    again.SelectTool(kNoteQuarter);
    EXPECT_EQ(Checked(again), (std::vector<int>{kDot})) << "clicking the checked value again unchecks it";

    CPaletteSet breve;
    breve.SelectTool(kNoteQuarter);
    breve.SelectTool(kDot);
    breve.SelectTool(kNoteBreve);
    EXPECT_EQ(Checked(breve), (std::vector<int>{kNoteBreve})) << "the breve drops the dot";
}

TEST(PaletteSet, BeamsAndGraceNoteFollowTheNoteValue)
{
    CPaletteSet set;
    set.SelectTool(kNoteQuarter);
    // A quarter note has no flags to join, so beams and the grace note are off until a shorter
    // value is chosen.
    for (int c : {kRightBeam, kMiddleBeam, kLeftBeam, kGraceNote})
        EXPECT_FALSE(set.IsEnabled(c)) << c;
    set.SelectTool(kNoteEighth);
    for (int c : {kRightBeam, kMiddleBeam, kLeftBeam, kGraceNote})
        EXPECT_TRUE(set.IsEnabled(c)) << c;
    set.SelectTool(kNote64th);
    EXPECT_TRUE(set.IsEnabled(kRightBeam));
    EXPECT_FALSE(set.IsEnabled(kGraceNote)) << "no beam: grace notes up to 1/32 only";
    // The beam is checked after the 1/64, so the value is clicked off and on again to choose it
    // with the beam already there. The beam must survive both clicks for the grace note to become
    // available.
    set.SelectTool(kRightBeam);
    set.SelectTool(kNote64th); // unchecks it (clicked again)
    set.SelectTool(kNote64th);
    EXPECT_TRUE(set.IsChecked(kRightBeam));
    EXPECT_TRUE(set.IsEnabled(kGraceNote)) << "with a beam checked, 1/64 enables the grace note";
}

TEST(PaletteSet, TheLeftBeamReplacesTheRightAndAgainUnchecksIt)
{
    CPaletteSet set;
    set.SelectTool(kNoteEighth);
    set.SelectTool(kRightBeam);
    set.SelectTool(kLeftBeam);
    EXPECT_FALSE(set.IsChecked(kRightBeam));
    EXPECT_TRUE(set.IsChecked(kLeftBeam));
    EXPECT_TRUE(set.IsChecked(kNoteEighth)) << "beams are not exclusive tools";
    set.SelectTool(kLeftBeam);
    EXPECT_FALSE(set.IsChecked(kLeftBeam));
}

TEST(PaletteSet, OutsideThePaletteCommandsNothingChanges)
{
    CPaletteSet set;
    set.SelectTool(kNoteQuarter);
    // The ids just below and just above the range, and one more outside it, must return false and
    // leave the quarter checked.
    for (int c : {kFirst - 1, kLast + 1, 16574})
        EXPECT_FALSE(set.SelectTool(c));
    EXPECT_EQ(Checked(set), (std::vector<int>{kNoteQuarter}));
    // The last id is itself a command, so the end of the range is included.
    EXPECT_TRUE(set.SelectTool(kLast));
}

TEST(PaletteSet, CursorsOfToolsAndModes)
{
    struct Case {
        const char* name;
        uint32_t mode;
        std::vector<int> tools;
        ToolCursor cursor;
        bool noToolCursor;
    };
    using K = ToolCursor;
    // Each case clicks its tools in the listed order and sets the mode afterwards; an empty list
    // leaves no tool selected.
    const Case cases[] = {
        {"delete with Sharp", edit_mode::kDelete, {kSharp}, {K::Library, 16928}, false},
        {"insert, 1/8, stem down, middle beam", edit_mode::kInsert | edit_mode::kStemDown,
         {kNoteEighth, kMiddleBeam}, {K::Library, 19284}, false},
        {"insert, 1/8, right beam", edit_mode::kInsert, {kNoteEighth, kRightBeam}, {K::Library, 16404 + 768}, false},
        {"insert, 1/4, stem down", edit_mode::kInsert | edit_mode::kStemDown, {kNoteQuarter}, {K::Library, 18451}, false},
        {"delete without tool", edit_mode::kDelete, {}, {K::Program, 20602}, false},
        {"zoom", edit_mode::kZoom, {kNoteQuarter}, {K::Program, 20603}, true},
        {"paste", edit_mode::kPasteReplace, {}, {K::Program, 165}, false},
        {"select", edit_mode::kSelect, {}, {K::Program, 19353}, false},
        {"properties", edit_mode::kProperties, {kNoteQuarter}, {K::Arrow, 0}, false},
        {"hand", edit_mode::kHand, {}, {K::Program, 342}, false},
        {"nudge", edit_mode::kNudge, {}, {K::Program, 212}, false},
        {"hidden symbols without tool", edit_mode::kInsert | edit_mode::kHiddenSymbols, {}, {K::Program, 20607}, false},
        {"insert without tool", edit_mode::kInsert, {}, {K::Arrow, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPaletteSet set;
        for (int tool : c.tools)
            set.SelectTool(tool);
        // The mask covers all bits, so the whole mode word is replaced and nothing set while the
        // tools were clicked remains.
        set.SetModeBits(0xFFFFFFFF, c.mode);
        EXPECT_EQ(set.ChooseCursor(false, false, false), c.cursor);
        // No case puts this bit in its mode, so where it is expected, as for zoom, the palette set
        // must have added it itself.
        EXPECT_EQ((set.GetMode() & edit_mode::kNoToolCursor) != 0, c.noToolCursor);
    }
    CPaletteSet set;
    EXPECT_EQ(set.ChooseCursor(true, true, false), (ToolCursor{K::Program, 221}));
    // Only the bits of the mode group are replaced, while the other mode bits stay. The third
    // argument then changes the hand cursor from 342, as in the table, to 343.
    set.SetModeBits(edit_mode::kGroup, edit_mode::kHand);
    EXPECT_EQ(set.ChooseCursor(false, false, true), (ToolCursor{K::Program, 343}));
    set.SetCursorLibraryLoaded(false);
    set.SetModeBits(edit_mode::kGroup, edit_mode::kInsert);
    set.SelectTool(kNoteQuarter);
    // The default ToolCursor is the arrow, used here although a tool is selected.
    EXPECT_EQ(set.ChooseCursor(false, false, false), ToolCursor{}) << "no library: the arrow";
}

TEST(PaletteSet, RehearsalLettersUseTheirOwnCursors)
{
    CPaletteSet set;
    set.SetRehearsalLetters(true);
    set.SelectTool(16536);
    EXPECT_EQ(set.ChooseCursor(false, false, false), (ToolCursor{ToolCursor::Library, 20011}));
    // The tool stays selected and only the mode changes, which is enough to go from cursor 20011
    // to 20001.
    set.SetModeBits(edit_mode::kGroup, edit_mode::kDelete);
    EXPECT_EQ(set.ChooseCursor(false, false, false), (ToolCursor{ToolCursor::Library, 20001}));
}

TEST(PaletteSet, SavedToolStateComesBackWithoutTheCustomDialog)
{
    CPaletteSet set;
    int dialogs = 0;
    // Counts its calls and returns true as an accepted dialog would; the value it writes is what
    // GetCustom(0) gives back.
    set.SetCustomDialog([&dialogs](int, std::array<uint16_t, 5>& values) {
        ++dialogs;
        values[0] = 7;
        return true;
    });
    set.SelectTool(kMultiRest);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(set.GetCustom(0), 7);
    // The order matters: the tool state is saved first, then the tools are cleared and the
    // temporary mode is set, so there is something to bring back.
    set.SaveToolState();
    set.UncheckTools(true);
    set.SetModeBits(edit_mode::kGroup, edit_mode::kNudge | edit_mode::kTempNudge);
    // While the first argument is true the temporary mode goes on. The next call with false ends
    // it and brings back the tool and the insert mode.
    EXPECT_TRUE(set.CheckShiftOrCapsLock(true, false));
    EXPECT_FALSE(set.CheckShiftOrCapsLock(false, false));
    EXPECT_EQ(set.GetCurrentTool(), kMultiRest);
    EXPECT_EQ(set.GetMode() & edit_mode::kGroup, edit_mode::kInsert);
    // The restoring mark must be gone afterwards, or later clicks would still count as part of the
    // restoring.
    EXPECT_EQ(set.GetMode() & edit_mode::kRestoring, 0u);
    EXPECT_EQ(dialogs, 1) << "restoring keeps the dialog closed";
    EXPECT_TRUE(set.CheckShiftOrCapsLock(false, true)) << "then Caps Lock answers";
}

TEST(PaletteSet, EachDocumentKeepsItsOwnTools)
{
    CPaletteSet set;
    PaletteState first, second;
    set.AttachViewState(&first);
    set.SelectTool(kNoteEighth);
    // Attaching another state first stores the current tools in the one attached before, which
    // makes it valid.
    set.AttachViewState(&second);
    EXPECT_TRUE(first.valid);
    set.UncheckTools(true);
    set.SelectTool(kRestWhole);
    // Coming back reads the first state again: the eighth note returns although a whole rest was
    // chosen meanwhile.
    set.AttachViewState(&first);
    EXPECT_EQ(set.GetCurrentTool(), kNoteEighth);
    // Detaching the attached state leaves none behind, and the palettes then count as not shown.
    set.DetachViewState(&first);
    EXPECT_EQ(set.GetAttached(), nullptr);
    EXPECT_FALSE(set.ArePalettesShown());
}

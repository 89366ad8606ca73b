// The Text Styles dialog's rules: the working copy, deleting inherited and
// new styles, names of new styles, the written result, and the library chooser.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/palettes/TextStyleEditing.h"
#include "score/records/TextStyles.h"

namespace {

tagETextStyle Named(std::string name, int32_t height = -20)
{
    tagETextStyle style = CETextStyleMgr().GetAt(0);
    style.name = std::move(name);
    style.font.lfHeight = height;
    return style;
}

// The five standard styles and two of the score's own.
CETextStyleMgr ScoreStyles()
{
    CETextStyleMgr table;
    table.AddStyle(Named("Tempo", -20));
    table.AddStyle(Named("Expression", -14));
    return table;
}

std::vector<std::string> Names(const CETextStyleMgr& table)
{
    std::vector<std::string> names;
    for (int i = 0; i < table.GetSize(); ++i)
        names.push_back(table.GetAt(i).name);
    return names;
}

} // namespace

TEST(TextStylesWork, ListIsSortedByNameWithTheWorkingIndex)
{
    const TextStyleListItems items = SortedStyleItems(ScoreStyles());
    const TextStyleListItems expected = {{" Composer", 3}, {" Part names", 4}, {" Title", 2}, {"Default", 0},
                                         {"Expression", 6}, {"Lyric", 1}, {"Tempo", 5}};
    EXPECT_EQ(items, expected);
    // Case does not order names.
    CETextStyleMgr table;
    table.SetSize(0);
    table.AddStyle(Named("beta"));
    table.AddStyle(Named("Alpha"));
    EXPECT_EQ(SortedStyleItems(table).front().first, "Alpha");
}

TEST(TextStylesWork, DeleteOnlyAfterTheStandardStyles)
{
    CTextStylesWork work(ScoreStyles());
    for (int index = 0; index < 7; ++index) {
        work.SetCurrent(index);
        EXPECT_EQ(work.CanDelete(), index > 4) << index;
        EXPECT_EQ(work.CanSave(), index > 4) << index;
    }
    work.SetCurrent(4);
    EXPECT_FALSE(work.DeleteCurrent());
    EXPECT_EQ(work.Working().GetSize(), 7);
    EXPECT_FALSE(work.IsChanged());
}

TEST(TextStylesWork, DeletedInheritedStyleKeepsItsSlotAndNoIndexMoves)
{
    const CETextStyleMgr caller = ScoreStyles();
    CTextStylesWork work(caller);
    work.SetCurrent(5); // "Tempo"
    ASSERT_TRUE(work.DeleteCurrent());
    EXPECT_TRUE(work.IsChanged());
    EXPECT_EQ(work.DeletedCallerIndexes(), std::vector<int>{5});
    // The list item at the same place is current: "Tempo" was last, so the one before it.
    EXPECT_EQ(work.CurrentStyle().name, "Lyric");

    // A modified inherited style and a new one.
    work.SetCurrent(5); // "Expression", now at working index 5
    LOGFONT bigger = work.CurrentStyle().font;
    bigger.lfHeight = -40;
    work.ModifyCurrent(bigger, 0x000000FF);
    const int added = work.AddStyle(bigger, 0x0000FF00, "Swing");
    EXPECT_EQ(added, 6);
    EXPECT_EQ(work.Current(), 6);

    CETextStyleMgr result = caller;
    work.ApplyTo(result);
    EXPECT_EQ(Names(result), (std::vector<std::string>{"Default", "Lyric", " Title", " Composer", " Part names",
                                                        "Tempo", "Expression", "Swing"}));
    EXPECT_EQ(result.GetAt(5), caller.GetAt(5));
    EXPECT_EQ(result.GetAt(6).font.lfHeight, -40);
    EXPECT_EQ(result.GetAt(6).colour, 0x000000FFu);
    // The current style answers its index in the result, not in the working copy.
    EXPECT_EQ(work.ResultIndex(work.Current()), 7);
    EXPECT_EQ(work.ResultIndex(5), 6);
    EXPECT_EQ(work.ResultIndex(0), 0);
}

TEST(TextStylesWork, AStyleAddedAndDeletedNeverReachesTheResult)
{
    const CETextStyleMgr caller = ScoreStyles();
    CTextStylesWork work(caller);
    work.SetCurrent(1);
    work.AddStyle(work.CurrentStyle().font, 0, "Passing");
    ASSERT_EQ(work.Current(), 7);
    ASSERT_TRUE(work.DeleteCurrent());
    EXPECT_TRUE(work.DeletedCallerIndexes().empty());
    CETextStyleMgr result = caller;
    work.ApplyTo(result);
    EXPECT_EQ(result, caller);
}

TEST(TextStylesWork, NewNamesDifferWithoutRegardToCase)
{
    CTextStylesWork work(ScoreStyles());
    struct Case {
        std::string name;
        bool accepted;
    };
    const Case cases[] = {
        {"", false},         {"lyric", false},    {"LYRIC", false},   {"Lyric", false},
        {" title", false},   {"tempo", false},    {"Lyrics", true},   {"Title", true},
        {"Ständchen", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(work.IsNewName(c.name), c.accepted) << c.name;
    // Case folds over the whole of Unicode.
    work.AddStyle(work.CurrentStyle().font, 0, "Ständchen");
    EXPECT_FALSE(work.IsNewName("STÄNDCHEN"));
    // A name is cut to its field: a long name equal to an existing one after cutting is refused.
    const std::string longName(63, 'n');
    work.AddStyle(work.CurrentStyle().font, 0, longName + "tail");
    EXPECT_EQ(work.CurrentStyle().name, longName);
    EXPECT_FALSE(work.IsNewName(longName + "other"));
    // Cut on a character boundary in its 1252 length.
    work.AddStyle(work.CurrentStyle().font, 0, std::string(62, 'e') + "éé");
    EXPECT_EQ(work.CurrentStyle().name, std::string(62, 'e') + "é");
}

TEST(TextStylesWork, LockedAddKeepsTheCurrentStyleAndLoadingAppendsOnlyUnknownStyles)
{
    CTextStylesWork work(ScoreStyles());
    work.SetCurrent(5);
    work.SetLocked(true);
    work.AddStyle(work.CurrentStyle().font, 0, "Quiet");
    EXPECT_EQ(work.Current(), 5);
    work.SetLocked(false);

    CETextStyleMgr chosen;
    chosen.SetSize(0);
    chosen.AddStyle(ScoreStyles().GetAt(6)); // held already
    chosen.AddStyle(Named("Coda", -30));
    EXPECT_EQ(work.AppendStyles(chosen), 1);
    EXPECT_EQ(work.Working().GetAt(work.Working().GetSize() - 1).name, "Coda");
    EXPECT_EQ(work.Current(), 5);
}

TEST(TextStyleLibraryChoice, RemoveThenCancelPutsStylesBackAtTheEnd)
{
    CETextStyleMgr library;
    library.SetSize(0);
    for (const char* name : {"Tempo", "Coda", "Fine", "Coda"})
        library.AddStyle(Named(name));
    {
        CTextStyleLibraryChoice choice(library);
        choice.Remove({"Coda"});
        EXPECT_EQ(Names(library), (std::vector<std::string>{"Tempo", "Fine"}));
        EXPECT_EQ(choice.Removed().GetSize(), 2);
        choice.Cancel();
    }
    EXPECT_EQ(Names(library), (std::vector<std::string>{"Tempo", "Fine", "Coda", "Coda"}));

    CTextStyleLibraryChoice choice(library);
    choice.Remove({"Tempo"});
    choice.Choose({"Coda", "Fine"});
    // Chosen in library order; removals stay removed on OK.
    EXPECT_EQ(Names(choice.Chosen()), (std::vector<std::string>{"Fine", "Coda", "Coda"}));
    EXPECT_EQ(Names(library), (std::vector<std::string>{"Fine", "Coda", "Coda"}));
}

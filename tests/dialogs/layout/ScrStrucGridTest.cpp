// The score-structure grid: filling from documents, the editing operations,
// Join, and the checks run before new documents are built.

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "dialogs/layout/ScrStrucGrid.h"
#include "dialogs/layout/ScrStrucModel.h"
#include "dialogs/layout/StructureScores.h"

namespace {

using G = CScrStrucGrid;

// Appends an item the way the base grid holds it: its own id as its source.
int32_t Add(G& grid, int column, int32_t parent, const std::string& line, int row = 0, uint32_t colour = 0)
{
    CScrStrucItem item;
    item.parent = parent;
    item.row = row;
    item.colour = colour;
    item.lines = {line};
    // NextId only reads the counter and Append then gives out that same number, so the source
    // equals the id the item is about to receive. The read has to come before the Append.
    item.sources = {static_cast<int16_t>(grid.NextId(column))};
    const int index = grid.Append(column, item);
    // The id is read back from the stored item because Append returns a position in the column,
    // not an id. The two drift apart once items are removed.
    return grid.Column(column)[static_cast<std::size_t>(index)].id;
}

const CScrStrucItem& At(const G& grid, int column, int32_t id)
{
    // The id must exist in the column. FindById answers -1 for an unknown id, and the cast would
    // turn that into a huge index.
    return grid.Column(column)[static_cast<std::size_t>(grid.FindById(column, id))];
}

std::vector<const CScrStrucItem*> Children(const G& grid, int column, int32_t parent)
{
    // The children live one column to the right, so column must not be the last one. The pointers
    // lead into the grid's own column and hold only until that column is changed.
    std::vector<const CScrStrucItem*> children;
    for (const CScrStrucItem& item : grid.Column(column + 1))
        if (item.parent == parent)
            children.push_back(&item);
    return children;
}

using Lines = std::vector<std::string>;
using Sources = std::vector<int16_t>;

TEST(ScrStrucGrid, NoOpenDocumentGivesEmptyGridThatPassesAndBuildsNothing)
{
    G grid;
    // A model made without documents still fills the grid, and both checks must pass on the empty
    // result instead of reporting a missing child. BuildDocList also succeeds, with nothing in its
    // list.
    CScrStrucModel model(grid, {});
    EXPECT_EQ(grid.GetRowCount(), 0);
    for (int c = 0; c < G::kColumnCount; ++c)
        EXPECT_EQ(grid.Count(c), 0);
    EXPECT_EQ(grid.CheckLinks().code, 0);
    EXPECT_EQ(grid.CheckVoiceOrigins(model.Reference()).code, 0);
    std::vector<CScrStrucDoc> list;
    EXPECT_TRUE(model.BuildDocList(grid, list));
    EXPECT_TRUE(list.empty());
}

TEST(ScrStrucGrid, FillNamesBoxesAndMapsIds)
{
    CStructureDoc one, two;
    one.AddPart("", {{"Flute", 0b0101}, {"Oboe", 0b0001}}, 2);
    two.AddPart("", {{"Horn", 0b0001}}, 1);
    two.AddPart("", {{"Tuba", 0b0010}}, 1);
    G grid;
    CScrStrucModel model(grid, {{&one.doc, "One"}, {&two.doc, "Two"}});

    ASSERT_EQ(grid.Count(G::kDocuments), 2);
    // All three score parts are unnamed, one in the first document and two in the second. Only the
    // very first one gets a text; the others keep an empty line.
    EXPECT_EQ(grid.Column(G::kScoreParts)[0].lines, Lines{"Super System"});
    EXPECT_EQ(grid.Column(G::kScoreParts)[1].lines, Lines{""});
    EXPECT_EQ(grid.Column(G::kScoreParts)[2].lines, Lines{""});
    ASSERT_EQ(grid.Count(G::kParts), 4);
    EXPECT_EQ(grid.Column(G::kParts)[1].lines, Lines{"Oboe"});
    // Flute's voices 1 and 3, Oboe's 1, Horn's 1, Tuba's 2.
    ASSERT_EQ(grid.Count(G::kVoices), 5);
    EXPECT_EQ(grid.Column(G::kVoices)[1].lines, Lines{"Voice 3"});
    // Voice numbers count from zero. Item 1 of the voices column is the Flute's second used voice,
    // from bit 2 of 0b0101, so VoiceOf gives 2 while the box reads "Voice 3".
    EXPECT_EQ(model.VoiceOf(1), 2);
    // Staff and score-part indexes are local to their owner. Tuba is item 3 of the parts column
    // but staff 0 of its score part, and score part item 2 is index 1 within the second document.
    EXPECT_EQ(model.StaffOf(3), 0);
    EXPECT_EQ(model.ScorePartOf(2), 1);
    EXPECT_EQ(model.DocumentOf(1), &two.doc);
    // Voices take their number's colour, so Join pairs voices of one number.
    EXPECT_EQ(grid.Column(G::kVoices)[0].colour, grid.Column(G::kVoices)[2].colour);
    // Items 0 and 2 are voice 1 of Flute and of Oboe, whereas item 1 is the Flute's voice 3, hence
    // the different colour.
    EXPECT_NE(grid.Column(G::kVoices)[0].colour, grid.Column(G::kVoices)[1].colour);
    // Dense ids: item n at index n, its source itself.
    for (int c = 0; c < G::kColumnCount; ++c)
        for (int i = 0; i < grid.Count(c); ++i) {
            EXPECT_EQ(grid.Column(c)[static_cast<std::size_t>(i)].id, i);
            EXPECT_EQ(grid.Column(c)[static_cast<std::size_t>(i)].sources, Sources{static_cast<int16_t>(i)});
        }
}

TEST(ScrStrucGrid, InsertMovesTheCoveringBoxOneRowAndRefusesRowsPastTheLimit)
{
    G grid;
    Add(grid, G::kParts, 0, "A", 0);
    const int32_t two = Add(grid, G::kParts, 0, "B", 1);
    grid.Column(G::kParts)[1].lines = {"B", "B2"}; // rows 1 and 2
    // Each line has one source beside it, and -1 marks a line with no source. Lines and sources
    // have to be changed together to stay the same length.
    grid.Column(G::kParts)[1].sources = {1, -1};
    grid.RecountRows();
    // Row 2 is the second row of B, not its first, so B counts as covering it and moves from row 1
    // to row 2. A at row 0 lies above and stays.
    const int index = grid.InsertItem(G::kParts, 2);
    ASSERT_GE(index, 0);
    EXPECT_EQ(At(grid, G::kParts, two).row, 2);
    EXPECT_EQ(At(grid, G::kParts, 0).row, 0);
    // An inserted item stands for nothing in the documents: it has one empty line, with -1 as its
    // source.
    EXPECT_EQ(grid.Column(G::kParts)[static_cast<std::size_t>(index)].sources, Sources{-1});
    EXPECT_EQ(grid.Column(G::kParts)[static_cast<std::size_t>(index)].lines, Lines{""});
    // A free row moves nothing.
    grid.InsertItem(G::kParts, 10);
    EXPECT_EQ(At(grid, G::kParts, two).row, 2);

    // NextId does not advance the counter, so it can be compared before and after. Each of the two
    // refused rows still uses up an id, which gives the counter plus 2.
    const int32_t counter = grid.NextId(G::kParts);
    EXPECT_EQ(grid.InsertItem(G::kParts, G::kMaxRow + 1), -1);
    EXPECT_EQ(grid.InsertItem(G::kParts, -1), -1);
    EXPECT_EQ(grid.NextId(G::kParts), counter + 2);
    // kMaxRow itself is still a valid row; the first refused one is kMaxRow + 1.
    EXPECT_GE(grid.InsertItem(G::kParts, G::kMaxRow), 0);
    EXPECT_EQ(grid.InsertItem(7, 0), -1);
}

TEST(ScrStrucGrid, RemovingADocumentRemovesEverythingBelowItAndIdsKeepGrowing)
{
    CStructureDoc one, two;
    one.AddPart("", {{"Flute", 0b0011}, {"Oboe", 0b0001}}, 1);
    two.AddPart("", {{"Horn", 0b0001}}, 1);
    G grid;
    CScrStrucModel model(grid, {{&one.doc, "One"}, {&two.doc, "Two"}});
    // The count covers the whole branch: one document, one score part, two parts and three voices,
    // two of the Flute and one of the Oboe, so 7 in all.
    EXPECT_EQ(grid.RemoveItem({G::kDocuments, 0}), 1 + 1 + 2 + 3);
    EXPECT_EQ(grid.Count(G::kDocuments), 1);
    EXPECT_EQ(grid.Count(G::kParts), 1);
    EXPECT_EQ(grid.Column(G::kParts)[0].lines, Lines{"Horn"});
    EXPECT_EQ(grid.Count(G::kVoices), 1);
    const int index = grid.InsertItem(G::kDocuments, 0);
    // Filling gave out ids 0 and 1. Removing document 0 does not free its id, so the new document
    // gets 2 and cannot be taken for the removed one.
    EXPECT_EQ(grid.Column(G::kDocuments)[static_cast<std::size_t>(index)].id, 2);
}

TEST(ScrStrucGrid, MergingDocumentsGathersScorePartsAndLeavesAChildlessOneUnselected)
{
    G grid;
    const int32_t a = Add(grid, G::kDocuments, -1, "A");
    const int32_t b = Add(grid, G::kDocuments, -1, "B");
    const int32_t c = Add(grid, G::kDocuments, -1, "C");
    Add(grid, G::kScoreParts, a, "A1");
    Add(grid, G::kScoreParts, c, "C1");
    Add(grid, G::kScoreParts, c, "C2");
    for (CScrStrucItem& item : grid.Column(G::kDocuments))
        item.SetSelected(true);
    grid.MergeSelected();
    // A takes over the score parts of C, and C disappears. B has no score parts and survives the
    // merge untouched, although it was selected too.
    ASSERT_EQ(grid.Count(G::kDocuments), 2);
    EXPECT_EQ(At(grid, G::kDocuments, b).lines, Lines{"B"});
    EXPECT_FALSE(At(grid, G::kDocuments, b).IsSelected());
    EXPECT_FALSE(At(grid, G::kDocuments, a).IsSelected());
    EXPECT_EQ(grid.FindById(G::kDocuments, c), -1);
    std::vector<std::pair<Lines, Sources>> gathered;
    for (const CScrStrucItem* part : Children(grid, G::kDocuments, a))
        gathered.emplace_back(part->lines, part->sources);
    // Sorting keeps the test independent of the order in which the gathered score parts stand in
    // their column.
    std::sort(gathered.begin(), gathered.end());
    // Only the parent changes in a merge: each score part keeps its single line and its own
    // source, 0, 1 and 2 in the order they were added.
    const std::vector<std::pair<Lines, Sources>> expected = {{{"A1"}, {0}}, {{"C1"}, {1}}, {{"C2"}, {2}}};
    EXPECT_EQ(gathered, expected);
}

// A (Flute, Oboe) joined with B (Oboe, Horn), each part with voice 1.
struct JoinGrid {
    JoinGrid()
    {
        doc = Add(grid, G::kDocuments, -1, "D");
        a = Add(grid, G::kScoreParts, doc, "A");
        b = Add(grid, G::kScoreParts, doc, "B");
        // The parts get ids 0 to 3 in this order, and so do their voices, since each part is
        // followed by one voice. The expected sources in the Join test are these ids.
        for (auto [parent, name] : {std::pair{a, "Flute"}, {a, "Oboe"}, {b, "Oboe"}, {b, "Horn"}}) {
            const int32_t part = Add(grid, G::kParts, parent, name);
            Add(grid, G::kVoices, part, "Voice 1", 0, 0x0000CC);
        }
        grid.Arrange();
        // The copy is taken before any Join. Joined items name their sources by id, and
        // CheckVoiceOrigins needs the unjoined grid to look those ids up.
        base = grid;
    }
    void Join()
    {
        // Positions 0 and 1 are A and B only while both exist. After a Join one score part is
        // left, so this helper can run once per JoinGrid.
        grid.Column(G::kScoreParts)[0].SetSelected(true);
        grid.Column(G::kScoreParts)[1].SetSelected(true);
        grid.JoinSelected();
    }
    G grid, base;
    int32_t doc, a, b;
};

TEST(ScrStrucGrid, JoinPairsPartsByNameWithFillersWhereAScorePartLacksOne)
{
    JoinGrid j;
    j.Join();
    ASSERT_EQ(j.grid.Count(G::kScoreParts), 1);
    const CScrStrucItem& a = j.grid.Column(G::kScoreParts)[0];
    // Slot k of sources and lines belongs to the k-th joined score part, here A in slot 0 and B in
    // slot 1. The parts and voices below follow the same order.
    EXPECT_EQ(a.sources, (Sources{0, 1}));
    EXPECT_EQ(a.lines, (Lines{"A", "B"}));
    const auto parts = Children(j.grid, G::kScoreParts, j.a);
    ASSERT_EQ(parts.size(), 3u);
    std::vector<std::tuple<Sources, Lines>> got;
    for (const CScrStrucItem* part : parts)
        got.emplace_back(part->sources, part->lines);
    // Flute exists only in A, so B's slot holds -1 and "---"; Horn is the reverse. Oboe is item 1
    // in A and item 2 in B, and the shared name puts both in one row.
    const std::vector<std::tuple<Sources, Lines>> expected = {
        {{0, -1}, {"Flute", "---"}}, {{1, 2}, {"Oboe", "Oboe"}}, {{-1, 3}, {"---", "Horn"}}};
    EXPECT_EQ(got, expected);
    // The Oboe's voices joined by colour; every voice holds one entry per score part.
    const auto oboeVoices = Children(j.grid, G::kParts, parts[1]->id);
    ASSERT_EQ(oboeVoices.size(), 1u);
    EXPECT_EQ(oboeVoices[0]->sources, (Sources{1, 2}));
    for (const CScrStrucItem& voice : j.grid.Column(G::kVoices))
        EXPECT_EQ(voice.SourceCount(), 2);
    EXPECT_EQ(j.grid.CheckLinks().code, 0);
    EXPECT_EQ(j.grid.CheckVoiceOrigins(j.base).code, 0);
    // The Horn's voice moved under the Flute: one part with voices of two staves.
    const auto hornVoices = Children(j.grid, G::kParts, parts[2]->id);
    ASSERT_EQ(hornVoices.size(), 1u);
    // Children hands out const pointers, but the grid behind them is not const, so the cast may be
    // used to write. Flute then holds a voice from part 0 and one from part 3.
    const_cast<CScrStrucItem*>(hornVoices[0])->parent = parts[0]->id;
    const CScrStrucCheck mixed = j.grid.CheckVoiceOrigins(j.base);
    EXPECT_EQ(mixed.code, 6);
    // The check reports the part that holds the mixed voices, not the voice that was moved, and
    // leaves that part selected.
    EXPECT_EQ(j.grid.Item(mixed.item)->id, parts[0]->id);
    EXPECT_TRUE(j.grid.Item(mixed.item)->IsSelected());
}

TEST(ScrStrucGrid, JoinMatchesRepeatedNamesInOrderAndASecondJoinTheSame)
{
    G grid;
    const int32_t doc = Add(grid, G::kDocuments, -1, "D");
    std::vector<int32_t> scoreParts;
    for (const char* name : {"A", "B", "C", "D"}) {
        scoreParts.push_back(Add(grid, G::kScoreParts, doc, name));
        Add(grid, G::kParts, scoreParts.back(), "Violin");
        Add(grid, G::kParts, scoreParts.back(), "Violin");
    }
    // Round 0 joins A with B and round 1 joins C with D. The second round shows that an earlier
    // Join does not disturb the matching.
    for (int round = 0; round < 2; ++round) {
        const int32_t first = scoreParts[static_cast<std::size_t>(2 * round)];
        grid.DeselectAll();
        // Positions have to be looked up by id, because the first Join removed a score part and
        // moved the later ones forward. The ids are consecutive, so first + 1 is the partner.
        grid.Column(G::kScoreParts)[static_cast<std::size_t>(grid.FindById(G::kScoreParts, first))].SetSelected(true);
        grid.Column(G::kScoreParts)[static_cast<std::size_t>(grid.FindById(G::kScoreParts, first + 1))].SetSelected(
            true);
        grid.JoinSelected();
        const auto parts = Children(grid, G::kScoreParts, first);
        ASSERT_EQ(parts.size(), 2u) << round;
        // Each score part added two Violins, so round 0 pairs ids 0 with 2 and 1 with 3, and round
        // 1 pairs 4 with 6 and 5 with 7. First goes with first, second with second.
        const int16_t base = static_cast<int16_t>(4 * round);
        EXPECT_EQ(parts[0]->sources, (Sources{base, static_cast<int16_t>(base + 2)})) << round;
        EXPECT_EQ(parts[1]->sources, (Sources{static_cast<int16_t>(base + 1), static_cast<int16_t>(base + 3)}))
            << round;
    }
}

struct CheckCase {
    const char* name;
    int column; // whose item gets the children
    int children;
    int code;
};

TEST(ScrStrucGrid, CheckLinksLimitsChildrenAndSelectsTheOffender)
{
    // The cases come in pairs, the last allowed count and the first refused one: 32 score parts in
    // a document, 100 parts in a score part and 4 voices in a part.
    const CheckCase cases[] = {
        {"32 score parts", G::kDocuments, 32, 0}, {"33 score parts", G::kDocuments, 33, 3},
        {"100 parts", G::kScoreParts, 100, 0},    {"101 parts", G::kScoreParts, 101, 4},
        {"4 voices", G::kParts, 4, 0},            {"5 voices", G::kParts, 5, 5},
    };
    for (const CheckCase& c : cases) {
        G grid;
        // The loop builds a single chain from a document down to the tested column and leaves
        // parent at its last item. Documents have no parent and take -1.
        int32_t parent = -1;
        for (int column = 0; column <= c.column; ++column)
            parent = Add(grid, column, parent, "x");
        for (int k = 0; k < c.children; ++k) {
            const int32_t child = Add(grid, c.column + 1, parent, "y");
            // Every score part below needs a child of its own.
            if (c.column + 1 == G::kScoreParts)
                Add(grid, G::kParts, child, "z");
        }
        const CScrStrucCheck check = grid.CheckLinks();
        EXPECT_EQ(check.code, c.code) << c.name;
        if (c.code != 0) {
            // The chain has one item per column, so the overfull item is at position 0.
            EXPECT_EQ(check.item, (CScrStrucPos{c.column, 0})) << c.name;
            EXPECT_EQ(grid.FirstSelected(), check.item) << c.name;
            EXPECT_EQ(grid.CountSelected(), 1) << c.name;
        }
    }
}

TEST(ScrStrucGrid, CheckLinksFindsOrphansAndChildlessItemsFirst)
{
    G grid;
    const int32_t doc = Add(grid, G::kDocuments, -1, "D");
    const int32_t empty = Add(grid, G::kDocuments, -1, "E");
    const int32_t part = Add(grid, G::kScoreParts, doc, "P");
    // This part has no voices, and that is no error; only documents and score parts need a child.
    // The childless document E is therefore the one to be found.
    Add(grid, G::kParts, part, "S");
    // An earlier selection must not survive a failed check, or the user would see two marked
    // items. The count of 1 below shows that it is cleared.
    grid.Column(G::kDocuments)[0].SetSelected(true);
    CScrStrucCheck check = grid.CheckLinks();
    EXPECT_EQ(check.code, 2);
    EXPECT_EQ(check.item, (CScrStrucPos{G::kDocuments, grid.FindById(G::kDocuments, empty)}));
    EXPECT_EQ(grid.CountSelected(), 1);
    EXPECT_TRUE(At(grid, G::kDocuments, empty).IsSelected());

    // E is still childless, yet the voice with parent -1 is reported: code 1 takes precedence over
    // code 2.
    Add(grid, G::kVoices, -1, "V");
    check = grid.CheckLinks();
    EXPECT_EQ(check.code, 1);
    EXPECT_EQ(check.item.column, G::kVoices);
    // A parent id that matches nothing is no error.
    grid.Column(G::kVoices)[0].parent = 99;
    // With the voice no longer counted as an orphan, the childless E is the first error again.
    EXPECT_EQ(grid.CheckLinks().code, 2);
}

TEST(ScrStrucGrid, MoveSelectedRowsStepsOneRowPerCallAndStopsAtTheTop)
{
    G grid;
    for (int row = 0; row < 4; ++row)
        Add(grid, G::kParts, 0, std::to_string(row), row);
    grid.RecountRows();
    grid.Column(G::kParts)[1].SetSelected(true);
    // Only the sign of the amount matters: 5 moves one row down and -3 one row up. The neighbour
    // in the target row changes places with the moved item.
    EXPECT_TRUE(grid.MoveSelectedRows(G::kParts, 5));
    EXPECT_EQ(grid.Column(G::kParts)[1].row, 2);
    EXPECT_EQ(grid.Column(G::kParts)[2].row, 1);
    EXPECT_TRUE(grid.MoveSelectedRows(G::kParts, -3));
    EXPECT_TRUE(grid.MoveSelectedRows(G::kParts, -3));
    EXPECT_EQ(grid.Column(G::kParts)[1].row, 0);
    EXPECT_EQ(grid.Column(G::kParts)[0].row, 1);
    // Item 1 has reached row 0 after two steps up, and a further step returns false and leaves the
    // rows as they are.
    EXPECT_FALSE(grid.MoveSelectedRows(G::kParts, -1));
    EXPECT_EQ(grid.Column(G::kParts)[1].row, 0);
    grid.SetShownColumns(3);
    EXPECT_FALSE(grid.MoveSelectedRows(G::kVoices, 1));
    // The selected item could still step down from row 0, so it is the amount of 16384 itself that
    // is refused.
    EXPECT_FALSE(grid.MoveSelectedRows(G::kParts, 16384));
}

TEST(ScrStrucGrid, ArrangeStacksChildrenAndCentresParentsOnThem)
{
    CStructureDoc one;
    one.AddPart("", {{"Flute", 0b0111}, {"Oboe", 0b0001}}, 1);
    G grid;
    CScrStrucModel model(grid, {{&one.doc, "One"}});
    grid.Arrange();
    // GetRowCount is read further down, so the rows are recounted once Arrange has placed the
    // items.
    grid.RecountRows();
    std::vector<int> voiceRows, partRows;
    for (const CScrStrucItem& item : grid.Column(G::kVoices))
        voiceRows.push_back(item.row);
    for (const CScrStrucItem& item : grid.Column(G::kParts))
        partRows.push_back(item.row);
    EXPECT_EQ(voiceRows, (std::vector<int>{0, 1, 2, 3}));
    // Flute's three voices fill rows 0 to 2, which centres it on 1, and Oboe sits beside its only
    // voice in row 3. The score part is then centred between 1 and 3, on 2.
    EXPECT_EQ(partRows, (std::vector<int>{1, 3}));
    EXPECT_EQ(grid.Column(G::kScoreParts)[0].row, 2);
    EXPECT_EQ(grid.Column(G::kDocuments)[0].row, 2);
    EXPECT_EQ(grid.GetRowCount(), 4);
    // Three shown columns: the parts keep their stacked rows.
    grid.SetShownColumns(3);
    grid.Arrange();
    EXPECT_EQ(grid.Column(G::kParts)[0].row, 0);
    EXPECT_EQ(grid.Column(G::kParts)[1].row, 1);
}

TEST(ScrStrucGrid, BuildDocListResolvesSourcesThroughTheReferenceAndRecordsWhatFillersStandFor)
{
    CStructureDoc one, two;
    one.AddPart("Wind", {{"Flute", 0b0001}, {"Oboe", 0b0001}}, 2);
    two.AddPart("Wind", {{"Oboe", 0b0001}, {"Horn", 0b0011}}, 2);
    G grid;
    CScrStrucModel model(grid, {{&one.doc, "One"}, {&two.doc, "Two"}});
    // The Join turns four parts, with ids 0 to 3, into three: Flute, Oboe from both documents, and
    // Horn.
    grid.Column(G::kScoreParts)[0].SetSelected(true);
    grid.Column(G::kScoreParts)[1].SetSelected(true);
    grid.JoinSelected();
    std::vector<CScrStrucDoc> list;
    model.BuildDocList(grid, list);
    // The second document lost its score part to the first but stays in the list, empty, so list
    // positions still match the documents.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[1].scoreParts.empty());
    ASSERT_EQ(list[0].scoreParts.size(), 1u);
    const CScrStrucScorePart& joined = list[0].scoreParts[0];
    EXPECT_EQ(joined.name, "Wind / Wind");
    ASSERT_EQ(joined.parts.size(), 3u);
    const CScrStrucPart& horn = joined.parts[2];
    // Horn is missing in the first document, so its index is -1 and its document null. In the
    // second it is staff 1, below the Oboe.
    EXPECT_EQ(horn.staffIndexes, (std::vector<int>{-1, 1}));
    EXPECT_EQ(horn.documents, (std::vector<CScoreDocModel*>{nullptr, &two.doc}));
    // The filler still records which document and score part it stands in for, though it has no
    // staff there.
    EXPECT_EQ(horn.spanDocuments[0], &one.doc);
    EXPECT_EQ(horn.spanScorePartIndexes[0], 0);
    ASSERT_EQ(horn.voices.size(), 2u);
    EXPECT_EQ(horn.voices[1].voice, 1);
    EXPECT_EQ(horn.voices[1].document, &two.doc);
    // Both start at -1, so the staff index 1 checked below can only have been written by the call.
    int part = -1, staff = -1;
    EXPECT_EQ(horn.SourceScore(0, &part, &staff), two.doc.GetScore());
    EXPECT_EQ(staff, 1);
    // An item whose parent is gone is dropped.
    grid.Column(G::kParts)[0].parent = 77;
    // The list still holds the first result. Getting two parts, not three, shows that the call
    // replaces old contents instead of adding to them.
    model.BuildDocList(grid, list);
    EXPECT_EQ(list[0].scoreParts[0].parts.size(), 2u);
}

} // namespace

// Lyric records of a column, their editing and layout, visiting columns of
// cross-staff heads, and the dynamics mark each column plays under.

#include <gtest/gtest.h>

#include <vector>

#include "score/edit/PlacedOperations.h"
#include "score/EnfTestScore.h"
#include "score/symbols/Clef.h"
#include "score/symbols/Note.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/Stem.h"
#include "score/symbols/SymbolFixture.h"

namespace {

// The line number goes into the record itself as well as to SetLyric, so callers pass the same
// number twice and the two have to agree.
CLyricRecord Syllable(const std::string& text, char separator, int line)
{
    CLyricRecord record;
    record.Set(text, static_cast<uint8_t>(separator), line);
    return record;
}

// Empty records are shown as "." so that padding lines stay visible in a comparison: a column with
// only its second line filled reads {".", "a"}.
std::vector<std::string> Texts(const CVerticalEventChunk& column)
{
    std::vector<std::string> texts;
    for (const CLyricRecord& record : column.GetLyrics())
        texts.push_back(record.empty ? "." : record.text);
    return texts;
}

} // namespace

TEST(Lyrics, LineThreeOfAnEmptyColumnAndTrailingEmptiesTrimmed)
{
    CSymbolFixture grid;
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 1000);
    column->SetLyric(CLyricRecord(), 2); // empty beyond the end: nothing
    EXPECT_EQ(column->GetLyricCount(), 0);
    column->SetLyric(Syllable("la", ' ', 3), 3);
    ASSERT_EQ(column->GetLyricCount(), 4);
    for (int line = 0; line < 3; ++line) {
        EXPECT_TRUE(column->GetLyric(line).empty);
        // Padding records carry a space as separator, not a zero byte.
        EXPECT_EQ(column->GetLyric(line).separator, ' ');
    }
    // CountLyrics leaves the padding out, while GetLyricCount includes it: 1 against 4 here.
    EXPECT_EQ(column->CountLyrics(), 1);
    // The measure's line count comes from the records its columns hold, padding included, so it
    // falls to 2 below once the column is trimmed.
    EXPECT_EQ(grid.Measure(0, 0)->GetLyricLineCount(), 4);
    column->SetLyric(Syllable("a", '-', 1), 1);
    column->SetLyric(CLyricRecord(), 3);
    EXPECT_EQ(Texts(*column), (std::vector<std::string>{".", "a"}));
    EXPECT_EQ(grid.Measure(0, 0)->GetLyricLineCount(), 2);
    // Reading past the last record is allowed and gives an empty record and a width of 0.
    EXPECT_TRUE(column->GetLyric(9).empty);
    EXPECT_EQ(column->GetLyricWidth(9), 0);
}

TEST(Lyrics, TheStoredFormsLimitOf255RecordsHolds)
{
    CSymbolFixture grid;
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 1000);
    column->SetLyric(Syllable("x", ' ', 255), 255);
    EXPECT_EQ(column->GetLyricCount(), 0);
    column->SetLyric(Syllable("x", ' ', 254), 254);
    EXPECT_EQ(column->GetLyricCount(), 255);
    // A full column takes no inserted line.
    EXPECT_FALSE(column->InsertLyricLineUndoable(nullptr, 0));
    // The refused insertion must leave the last record where it was, neither shifted nor cut off.
    EXPECT_EQ(column->GetLyric(254).text, "x");
    // Written and read back whole.
    CVerticalEventChunk read(99);
    CEnfReadStream stream(BodyOf(*column), 586);
    read.Read(stream);
    // The comparison covers the whole list, so the 254 empty records have to survive the round
    // trip along with the filled one at the end.
    EXPECT_EQ(read.GetLyrics(), column->GetLyrics());
}

TEST(Lyrics, InsertAndRemoveLinesUndone)
{
    CSymbolFixture grid;
    CVerticalEventChunk* column = grid.AddColumn(grid.Measure(0, 0), 1000);
    column->SetLyric(Syllable("one", ' ', 0), 0);
    column->SetLyric(Syllable("two", '-', 1), 1);
    const std::vector<CLyricRecord> before = column->GetLyrics();
    grid.Act([&](CEditTransaction* t) { column->InsertLyricLineUndoable(t, 1); });
    EXPECT_EQ(Texts(*column), (std::vector<std::string>{"one", ".", "two"}));
    // The line number stored in a record has to follow its index whenever lines shift.
    EXPECT_EQ(column->GetLyric(2).line, 2);
    grid.Act([&](CEditTransaction* t) { column->RemoveLyricLineUndoable(t, 0); });
    EXPECT_EQ(Texts(*column), (std::vector<std::string>{".", "two"}));
    EXPECT_EQ(column->GetLyric(1).line, 1);
    grid.Act([&](CEditTransaction* t) { column->RemoveLyricLineUndoable(t, 5); });
    EXPECT_EQ(column->GetLyricCount(), 2);
    // Three undo calls answer the three edits above, the one past the end included, and have to
    // land on the starting records.
    grid.History().Undo();
    grid.History().Undo();
    grid.History().Undo();
    EXPECT_EQ(column->GetLyrics(), before);
    // A text edit replaces the separator together with the text, here a space by "_".
    grid.Act([&](CEditTransaction* t) { column->SetLyricTextUndoable(t, 0, "uno", '_'); });
    EXPECT_EQ(column->GetLyric(0).separator, '_');
}

TEST(Lyrics, AppendJoinsRecords)
{
    CLyricRecord empty;
    // The result tells whether the joined record holds text, not whether the call changed it: two
    // empty records give false, while appending an empty one to "Halle" below gives true.
    EXPECT_FALSE(empty.Append(CLyricRecord()));
    EXPECT_TRUE(empty.Append(Syllable("Hal", '-', 0)));
    EXPECT_EQ(empty.text, "Hal");
    EXPECT_TRUE(empty.Append(Syllable("le", ' ', 0)));
    EXPECT_EQ(empty.text, "Halle");
    // The separator comes from the appended record, since the end of "le" is now the end of the
    // joined syllable. The "-" that followed "Hal" is gone.
    EXPECT_EQ(empty.separator, ' ');
    EXPECT_TRUE(empty.Append(CLyricRecord()));
    EXPECT_EQ(empty.text, "Halle");
}

TEST(Lyrics, HyphensAndExtendersAlongALine)
{
    CSymbolFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CVerticalEventChunk* a = grid.AddColumn(measure, 1000);
    CVerticalEventChunk* b = grid.AddColumn(measure, 2000);
    CVerticalEventChunk* c = grid.AddColumn(measure, 3000);
    a->SetLyric(Syllable("Glo", '-', 0), 0);
    b->SetLyric(Syllable("-", '-', 0), 0);
    c->SetLyric(Syllable("ri", '_', 0), 0);
    // Widths are set by hand so that the positions below can be worked out: a text reaches half
    // its width to each side of its column's x, 20 for a and c and 5 for b.
    for (CVerticalEventChunk* column : {a, b, c})
        column->SetLyricWidth(0, 40);
    b->SetLyricWidth(0, 10);

    // Before a "-" syllable no hyphen is added; the "-" itself adds none either.
    const auto atA = a->PlanLyrics(100, nullptr, 0, b, 200, 1000);
    ASSERT_EQ(atA.size(), 1u);
    EXPECT_EQ(atA[0].kind, CLyricPiece::kSyllable);
    const auto atB = b->PlanLyrics(200, a, 100, c, 300, 1000);
    ASSERT_EQ(atB.size(), 1u);
    EXPECT_EQ(atB[0].text, "-");

    // At the end of the line a "_" separator runs from the right edge to t:
    // halfway between the column's x and the line's end.
    const auto atC = c->PlanLyrics(300, b, 200, nullptr, 0, 1000);
    ASSERT_EQ(atC.size(), 2u);
    // The right edge is 300 + 20 = 320 and the far end is (300 + 1000) / 2 = 650.
    EXPECT_EQ(atC[1], (CLyricPiece{CLyricPiece::kExtender, 0, 320, 650, {}}));

    // A "_" syllable in the middle runs from the previous syllable's right edge to x.
    b->SetLyric(Syllable("_", ' ', 0), 0);
    const auto extender = b->PlanLyrics(200, a, 100, c, 300, 1000);
    ASSERT_EQ(extender.size(), 1u);
    // The previous syllable is centred on 100 and 40 wide, so the extender starts at 120. It ends
    // at this column's own x, 200, and no text piece is made for the "_".
    EXPECT_EQ(extender[0], (CLyricPiece{CLyricPiece::kExtender, 0, 120, 200, {}}));
    // A hyphen between ordinary syllables sits between the right edge and t.
    const auto hyphen = a->PlanLyrics(100, nullptr, 0, c, 300, 1000);
    ASSERT_EQ(hyphen.size(), 2u);
    // With c as the next column, t is the left edge of its text, 300 - 20 = 280. The right edge of
    // "Glo" is 120, so the hyphen stands at 200.
    EXPECT_EQ(hyphen[1], (CLyricPiece{CLyricPiece::kHyphen, 0, (100 + 20 + 280) / 2, 0, "-"}));
    // Without a previous column the left limit is half the column's x.
    const auto first = b->PlanLyrics(200, nullptr, 0, c, 300, 1000);
    EXPECT_EQ(first[0].x, 100);
    // The verse under edit is left out.
    a->SetVerseUnderEdit(0);
    EXPECT_TRUE(a->PlanLyrics(100, nullptr, 0, c, 300, 1000).empty());
}

TEST(Lyrics, AColumnWithLyricsAndGraceDeletedAndUndone)
{
    CSymbolFixture grid;
    CMeasure* measure = grid.Measure(0, 0);
    CVerticalEventChunk* column = grid.AddColumn(measure, 1000);
    grid.AddRest(column, 0, 5);
    column->SetGrace(true);
    column->SetLyric(Syllable("Ky", '-', 0), 0);
    column->SetLyric(Syllable("ri", ' ', 2), 2);
    // Comparing the stored bytes of the whole measure covers the rest, the grace flag and each
    // lyric record at once.
    const std::vector<uint8_t> before = CSymbolFixture::Image(*measure);
    grid.Act([&](CEditTransaction* t) { column->DeleteUndoable(t, 0); });
    EXPECT_EQ(measure->CountVerticalEvents(), 0);
    grid.History().Undo();
    EXPECT_TRUE(SameBytes(CSymbolFixture::Image(*measure), before));
}

// ---------------------------------------------------------------- visiting columns

TEST(VisitingColumns, ACrossStaffHeadSoundsThroughTheOtherStaff)
{
    // Two staves of one bar. The fixture takes the staff count first, while Measure takes the bar
    // first and then the staff.
    CSymbolFixture grid(2, 1);
    CMeasure* upper = grid.Measure(0, 0);
    CMeasure* lower = grid.Measure(0, 1);
    // The lower staff reads bass clef with a sharp on F written into its measure.
    grid.Act([&](CEditTransaction* t) { lower->SetStartClefKindUndoable(t, 2); });
    CVerticalEventChunk* home = nullptr;
    CNoteChunk* down = nullptr;
    CNoteChunk* own = nullptr;
    grid.Act([&](CEditTransaction* t) {
        // The order matters: the stem is made in the column and both heads are then added to that
        // stem.
        home = InsertVerticalEventUndoable(t, upper, 6000);
        CStemChunk* stem = GetOrInsertVoiceStem(t, home, 0, 4);
        // Both heads have the same position, 0x8004, and differ in the staff code alone. The
        // middle line reads B4, 71, under the treble clef and D3, 50, under the bass clef.
        own = InsertNoteUndoable(t, stem, kOwnStaffCode | 0x8004);  // B4 on treble
        down = InsertNoteUndoable(t, stem, kStaffBelowCode | 0x8004); // D3 on bass
    });
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(own->GetMidiPitch(true), 71);
    EXPECT_EQ(down->GetMidiPitch(true), 50);
    // After the insertion a column stands in the lower measure at the home column's x, and the
    // lower head takes its clef from that staff.
    CVisitingVe* visiting = home->GetVisitingVe(kStaffBelowCode);
    ASSERT_NE(visiting, nullptr);
    EXPECT_EQ(visiting->GetMeasure(), lower);
    EXPECT_EQ(visiting->GetXPosition(), 6000);
    EXPECT_EQ(down->GetClef()->GetKind(), 2);
    // A head on the staff above the first staff has no neighbour there.
    EXPECT_EQ(home->GetOrCreateVisitingVe(kStaffAboveCode), nullptr);
    // Heads on the own staff stand in the home column itself, so null here means that no visiting
    // column is needed.
    EXPECT_EQ(home->GetOrCreateVisitingVe(kOwnStaffCode), nullptr);

    // Moving the column moves its visiting column in the same undo step.
    grid.Act([&](CEditTransaction* t) { home->MoveUndoable(t, 9000); });
    EXPECT_EQ(visiting->GetXPosition(), 9000);
    grid.History().Undo();
    EXPECT_EQ(home->GetXPosition(), 6000);
    EXPECT_EQ(visiting->GetXPosition(), 6000);
    // Visiting columns are never stored.
    const std::vector<uint8_t> image = CSymbolFixture::Image(*lower);
    EXPECT_EQ(std::search(image.begin(), image.end(), std::begin("vis~"), std::begin("vis~") + 4), image.end());
    // Deleting the home column takes its visiting column along.
    grid.Act([&](CEditTransaction* t) { home->DeleteUndoable(t, 0); });
    EXPECT_EQ(lower->GetChunkCount(), 1); // the bass clef
}

TEST(VisitingColumns, TheOtherStaffsAccidentalsApply)
{
    CSymbolFixture grid(2, 1);
    CMeasure* upper = grid.Measure(0, 0);
    CMeasure* lower = grid.Measure(0, 1);
    CNoteChunk* sharp = nullptr;
    CNoteChunk* down = nullptr;
    grid.Act([&](CEditTransaction* t) {
        CVerticalEventChunk* first = InsertVerticalEventUndoable(t, lower, 2000);
        // Both staves read treble here and both heads use position 0x8004, so without an
        // accidental each would sound 71.
        sharp = InsertNoteUndoable(t, GetOrInsertVoiceStem(t, first, 0, 4), kOwnStaffCode | 0x8004);
        CVerticalEventChunk* later = InsertVerticalEventUndoable(t, upper, 8000);
        down = InsertNoteUndoable(t, GetOrInsertVoiceStem(t, later, 0, 4), kStaffBelowCode | 0x8004);
    });
    // The sharp at x 2000 comes before the cross-staff head at 8000, so it raises both from 71 to
    // 72 although the second head's column belongs to the upper staff.
    grid.Act([&](CEditTransaction* t) { sharp->ChangeAccidentalUndoable(t, 128); });
    // The clef and key context is refreshed in the lower measure, where the accidental stands,
    // before either pitch is read.
    lower->UpdateClefAndKeyContext();
    EXPECT_EQ(sharp->GetMidiPitch(true), 72);
    EXPECT_EQ(down->GetMidiPitch(true), 72);
}

// ---------------------------------------------------------------- dynamics chain

TEST(DynamicsChain, ColumnsPlayUnderTheMarkInEffect)
{
    CSymbolFixture grid(1, 3);
    CVerticalEventChunk* early = grid.AddColumn(grid.Measure(0, 0), 1000);
    CVerticalEventChunk* late = grid.AddColumn(grid.Measure(0, 0), 9000);
    CVerticalEventChunk* next = grid.AddColumn(grid.Measure(1, 0), 1000);
    // The mark goes in after the columns exist and falls between 1000 and 9000, so inserting it
    // has to update columns already there.
    CDynaSymbolChunk* piano = InsertDynamicsUndoable(nullptr, grid.Measure(0, 0), 5, 5000);
    EXPECT_EQ(early->GetDynamicsMark(), nullptr);
    EXPECT_EQ(late->GetDynamicsMark(), piano);
    EXPECT_EQ(next->GetDynamicsMark(), piano);
    EXPECT_EQ(grid.Measure(2, 0)->GetStartDynamics(), piano);
    EXPECT_EQ(piano->GetColumns().size(), 2u);
    // The mark is in effect at the start of bars 1 and 2. Passing true adds the bar it stands in,
    // which makes 3.
    EXPECT_EQ(piano->GetMeasures(false).size(), 2u);
    EXPECT_EQ(piano->GetMeasures(true).size(), 3u);

    CDynaSymbolChunk* forte = nullptr;
    // At x 500 the new mark comes before the column at 1000 in its bar and takes it over from
    // piano, which keeps only the late column of bar 0.
    grid.Act([&](CEditTransaction* t) { forte = InsertDynamicsUndoable(t, grid.Measure(1, 0), 8, 500); });
    EXPECT_EQ(next->GetDynamicsMark(), forte);
    EXPECT_EQ(piano->GetColumns().size(), 1u);
    grid.Act([&](CEditTransaction* t) { forte->DeleteUndoable(t, 0); });
    EXPECT_EQ(next->GetDynamicsMark(), piano);
    grid.History().Undo();
    // The restored mark is looked up in the measure by its tag, so the test does not use the old
    // forte pointer after the deletion.
    auto* back = static_cast<CDynaSymbolChunk*>(grid.Measure(1, 0)->FindFirstChunk(CDynaSymbolChunk::kTag));
    EXPECT_EQ(next->GetDynamicsMark(), back);
    // A column going leaves the mark's list; a mark going leaves the columns.
    grid.Measure(0, 0)->RemoveChunk(late);
    EXPECT_TRUE(piano->GetColumns().empty());
    grid.Measure(0, 0)->RemoveChunk(piano);
    // The chain is recomputed for the whole staff after the mark is taken out. Bar 2 then starts
    // under the mark of bar 1, and the early column still has no mark before it.
    grid.Staff(0)->RecomputeDynamics();
    EXPECT_EQ(grid.Measure(2, 0)->GetStartDynamics(), back);
    EXPECT_EQ(early->GetDynamicsMark(), nullptr);
}

TEST(DynamicsChain, MeasurePassesOverMarksOfAKind)
{
    CSymbolFixture grid(1, 1);
    CMeasure* measure = grid.Measure(0, 0);
    CDynaSymbolChunk* a = InsertDynamicsUndoable(nullptr, measure, 5, 1000);
    CDynaSymbolChunk* b = InsertDynamicsUndoable(nullptr, measure, 8, 2000);
    auto* word = static_cast<CTempoSymbolChunk*>(InsertSimpleChunkUndoable(nullptr, measure, CTempoSymbolChunk::kTag, 2, 3000));
    grid.Act([&](CEditTransaction* t) {
        // The value comes first and the kind second, so 33 reaches the mark of kind 5 and leaves
        // the one of kind 8 at its 95.
        measure->SetDynamicsVolumeUndoable(t, 33, 5);
        measure->SetTempoUndoable(t, 77, 2);
        // The measure has no tempo word of kind 3, so this call finds nothing and must not
        // overwrite the 77 set just before.
        measure->SetTempoUndoable(t, 99, 3);
    });
    EXPECT_EQ(a->GetVolume(), 33);
    EXPECT_EQ(b->GetVolume(), 95);
    EXPECT_EQ(word->GetTempoValue(), 77);
    // All three changes were made in one Act, so a single undo restores both the volume and the
    // tempo.
    grid.History().Undo();
    EXPECT_EQ(a->GetVolume(), 65);
    EXPECT_EQ(word->GetTempoValue(), 0);
}

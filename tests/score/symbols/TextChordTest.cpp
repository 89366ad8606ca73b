// Text blocks and guitar chords: line editing, stored forms, paste under a
// style map, chord names, diagrams and library matching.

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <vector>

#include "score/edit/MeasureOperations.h"
#include "score/edit/PlacedOperations.h"
#include "score/EnfTestScore.h"
#include "score/records/ChordLabels.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/RecordingPasteMap.h"
#include "score/symbols/SymbolFixture.h"
#include "score/symbols/TextChunk.h"

namespace {


// Builds a diagram with one entry per string. The string count goes into the high four bits of
// stringsAndFrets and a fixed fret count of 5 into the low four, so six entries give 0x65. Entries
// are copied raw, so a caller can pass flag bits along with the fret number, as in 0x1004.
CGuitarChunkData Shape(std::vector<int> frets, int baseFret = 1)
{
    CGuitarChunkData data;
    data.stringsAndFrets = static_cast<uint8_t>((frets.size() << 4) | 5);
    data.baseFret = static_cast<uint8_t>(baseFret);
    for (std::size_t i = 0; i < frets.size(); ++i)
        data.strings[i] = static_cast<uint16_t>(frets[i]);
    return data;
}

// Offers a list as a chord library: its size and a lookup that copies entry i. The lambda holds
// its own copy of the list, so the library stays usable after a temporary argument is gone. An
// index outside the list returns false and leaves data untouched.
CGuitarChordLibrary LibraryOf(const std::vector<CGuitarChunkData>& entries)
{
    return {static_cast<int>(entries.size()), [entries](int i, CGuitarChunkData& data) {
                if (i < 0 || i >= static_cast<int>(entries.size()))
                    return false;
                data = entries[static_cast<std::size_t>(i)];
                return true;
            }};
}

} // namespace

TEST(TextLines, SplitAndJoinGiveBackTheLine)
{
    CTextLines text({"Allegro", "below"}, 0);
    // The column comes first here and the line second, while DeleteChar and InsertChar below take
    // the line first.
    text.SplitLine(3, 0);
    ASSERT_EQ(text.GetLineCount(), 3);
    EXPECT_EQ(text.GetLines()[0], "All");
    EXPECT_EQ(text.GetLines()[1], "egro");
    EXPECT_EQ(text.GetLines()[2], "below");
    text.JoinLines(0);
    EXPECT_EQ(text.GetLines(), (std::vector<std::string>{"Allegro", "below"}));
    // Joining the last line or positions outside change nothing.
    text.JoinLines(1);
    text.DeleteChar(5, 0);
    EXPECT_EQ(text.GetLineCount(), 2);
    // Column 99 lies past the seven characters of the line and is taken as its end, so the
    // character is appended.
    text.InsertChar('!', 0, 99);
    EXPECT_EQ(text.GetLines()[0], "Allegro!");
    EXPECT_FALSE(text.IsEmpty());
    EXPECT_TRUE(CTextLines().IsEmpty());
    // A default text has one blank line and still counts as empty, so a line count of 1 says
    // nothing about content.
    EXPECT_EQ(CTextLines().GetLineCount(), 1);
}

TEST(TextChunks, ANewTextIsUnmeasuredAndItsContentReadsBack)
{
    CChunkRect::Pool pool;
    CTextChunk text(1);
    EXPECT_EQ(text.GetContent().GetLineCount(), 1);
    EXPECT_EQ(text.GetContent().GetStyle(), 0);
    // A size of -1 marks a text that has not been measured yet.
    EXPECT_EQ(text.GetMeasuredWidth(), -1);
    EXPECT_EQ(text.GetMeasuredHeight(), -1);
    EXPECT_EQ(text.GetPositionWord(), 0x08801000);

    text.SetContent(CTextLines({"one", "two", "three", "four"}, 77));
    CTextChunk read(2);
    CEnfReadStream stream(BodyOf(text), 586);
    read.Read(stream);
    // The comparison covers the style number 77 as well as the four lines.
    EXPECT_EQ(read.GetContent(), text.GetContent());
    // Four lines at a font height of 30 run 120 units down.
    read.SetMeasuredSize(200, 120);
    std::vector<int32_t> items;
    read.CreateRectItem(pool, 50, 60, items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(pool[items[0]].Right(), 250);
    // The right edge is the given x of 50 plus the width of 200. Downwards, 120 units at a line
    // spacing of 60 are 120 * 512 / 60 = 1024 position units, which gives 0x08800C00.
    EXPECT_EQ(pool[items[0]].BottomWord(), 0x08801000 - 120 * 512 / 60);
}

TEST(TextChunks, DeleteAndUndoBringBackTheTextAndPasteMapsTheStyle)
{
    // The fixture takes staves first and bars second, but Measure() takes the bar first: this is
    // one staff with two bars, and Measure(1, 0) is the second bar.
    CSymbolFixture grid(1, 2);
    CMeasure* measure = grid.Measure(0, 0);
    CTextChunk* text = nullptr;
    grid.Act([&](CEditTransaction* t) {
        text = InsertTextUndoable(t, measure, 900);
        // A fatal assertion inside the lambda leaves just the lambda; the test body runs on after
        // it.
        ASSERT_NE(text, nullptr);
        text->ChangeTextUndoable(t, CTextLines({"con brio"}, 5));
    });
    const std::vector<uint8_t> before = CSymbolFixture::Image(*measure);
    grid.Act([&](CEditTransaction* t) { text->DeleteUndoable(t, 0); });
    EXPECT_EQ(measure->FindFirstChunk(CTextChunk::kTag), nullptr);
    grid.History().Undo();
    EXPECT_TRUE(SameBytes(CSymbolFixture::Image(*measure), before));

    // The chunk is looked up again after the undo, because the deletion may have left the earlier
    // pointer invalid.
    auto* restored = static_cast<CTextChunk*>(measure->FindFirstChunk(CTextChunk::kTag));
    CRecordingPasteMap map;
    map.styles[5] = 2;
    CTextChunk* copy = nullptr;
    // The last argument shifts the copy to the right: 900 + 100 = 1000. The map turns style 5 into
    // 2 for the copy, while the original keeps 5.
    grid.Act([&](CEditTransaction* t) { copy = restored->CloneIntoMeasureUndoable(grid.Measure(1, 0), t, &map, 100); });
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetContent().GetStyle(), 2);
    EXPECT_EQ(copy->GetContent().GetLines()[0], "con brio");
    EXPECT_EQ(copy->GetXPosition(), 1000);
    // The map notes the style after mapping, and files the copy under the id of the original.
    EXPECT_EQ(map.used, std::vector<int>{2});
    EXPECT_EQ(map.copies.at(restored->GetId()), copy);

    // Measure-wide style passes.
    grid.Act([&](CEditTransaction* t) { measure->RemapTextStyles(t, {{5, 3}}); });
    EXPECT_EQ(restored->GetContent().GetStyle(), 3);
    // This pass sets the style whatever it was. It runs in an Act of its own, so one undo goes
    // back to 3 and not to 5.
    grid.Act([&](CEditTransaction* t) { measure->SetTextStyleUndoable(t, 1); });
    EXPECT_EQ(restored->GetContent().GetStyle(), 1);
    grid.History().Undo();
    EXPECT_EQ(restored->GetContent().GetStyle(), 3);
}

TEST(TextChunks, ScoreWideStylePassesReachEveryBarAndKeepOtherStyles)
{
    CSymbolFixture grid(2, 2);
    std::vector<CTextChunk*> texts;
    grid.Act([&](CEditTransaction* t) {
        const int styles[] = {5, 6, 5, 1};
        for (int i = 0; i < 4; ++i) {
            // i / 2 is the bar and i % 2 the staff, so the four texts cover both staves of both
            // bars: styles 5 and 6 in the first bar, 5 and 1 in the second.
            CTextChunk* text = InsertTextUndoable(t, grid.Measure(i / 2, i % 2), 900);
            text->ChangeTextUndoable(t, CTextLines({"x"}, styles[i]));
            texts.push_back(text);
        }
    });
    const auto styles = [&texts] {
        std::vector<int> out;
        for (const CTextChunk* text : texts)
            out.push_back(text->GetContent().GetStyle());
        return out;
    };
    CScore& score = *grid.doc.GetScore();
    // Resetting means style 0. The texts with styles 6 and 1 show that others are left alone.
    grid.Act([&](CEditTransaction* t) { score.ResetTextsOfStyle(t, 5); });
    EXPECT_EQ(styles(), (std::vector<int>{0, 6, 0, 1}));
    texts[1]->Select();
    texts[3]->Select();
    grid.Act([&](CEditTransaction* t) { score.SetTextStyleOfSelectedUndoable(t, 7); });
    EXPECT_EQ(styles(), (std::vector<int>{0, 7, 0, 7}));
    // The two style passes were separate Acts, so two undos are needed. The texts themselves stay,
    // since they were inserted in an earlier Act.
    grid.History().Undo();
    grid.History().Undo();
    EXPECT_EQ(styles(), (std::vector<int>{5, 6, 5, 1}));
}

// ---------------------------------------------------------------- chords

TEST(GuitarChords, NamesShortAndLong)
{
    CGuitarChordChunk chord(1);
    // The low bits of a root or bass hold the letter index, with 1 for C, 5 for G and 6 for A;
    // 0x40 adds a sharp and 0x80 a flat. So 0x45 is G# and 0x46 is A#.
    ASSERT_TRUE(chord.SetChord(0x45, 0x46, "m", "7", nullptr));
    EXPECT_EQ(chord.BuildChordName(false), "G#m7/A#");
    EXPECT_EQ(chord.BuildChordName(true), "G#min7/A#");
    // The quality "min" is another spelling of the stored "m", so nothing changes and the call
    // returns false.
    EXPECT_FALSE(chord.SetChord(0x45, 0x46, "min", "7", nullptr));
    // A letter index of 8 or more is blank; flats.
    chord.SetChord(0x88, 0, "maj", "", "add9");
    // Index 8 gives no letter but the flat sign is still written, then "maj" in its short form M,
    // then "add9".
    EXPECT_EQ(chord.BuildChordName(false), "bMadd9");
    EXPECT_EQ(NormalizeChordQuality("mi", false), "m");
    EXPECT_EQ(NormalizeChordQuality("ma", true), "maj");
    EXPECT_EQ(NormalizeChordQuality("dim", true), "dim");
    // Each text is cut to its field less one.
    chord.SetChord(1, 0, "augmented", "1234567", "abcdefghijkl");
    EXPECT_EQ(chord.BuildChordName(false), "Caug12345abcdefghi");
}

TEST(GuitarChords, FourStringsAreStoredInEightBytesAndOldFilesHaveNoMode)
{
    CGuitarChordChunk chord(1);
    // The last string has a value in its top four bits besides fret 4, so the record must keep all
    // sixteen bits.
    CGuitarChunkData data = Shape({1, 2, 3, 0x1004});
    chord.SetData(data, 3);
    const std::vector<uint8_t> body = BodyOf(chord);
    // Base part 13, root, bass, three strings of 3 + 4, 6, 10 bytes, 2 bytes, 4 entries, mode.
    EXPECT_EQ(body.size(), 13u + 2 + (3 + 4) + (3 + 6) + (3 + 10) + 2 + 8 + 1);
    CGuitarChordChunk read(2);
    CEnfReadStream stream(body, 586);
    read.Read(stream);
    EXPECT_EQ(read.GetData(), data);
    EXPECT_EQ(read.GetDisplayModeOverride(), 3);

    // A version-514 body: no hidden byte in the base part (before 582) and no mode byte.
    std::vector<uint8_t> old = body;
    old.pop_back();
    // Index 12 is the last of the 13 base bytes. Removing the mode byte from the back first does
    // not shift it.
    old.erase(old.begin() + 12);
    // Nor encoding bytes in front of the three strings (before 583).
    for (const std::ptrdiff_t at : {14, 20, 28})
        old.erase(old.begin() + at);
    CGuitarChordChunk older(3);
    CEnfReadStream oldStream(old, 514);
    older.Read(oldStream);
    // Nothing may be left over: a field read or skipped wrongly for this version would show here.
    EXPECT_EQ(oldStream.Remaining(), 0);
    EXPECT_EQ(older.GetDisplayModeOverride(), 0);
    EXPECT_EQ(older.GetData(), data);
}

TEST(GuitarChords, ALongStoredStringIsCutToItsFieldWithATerminator)
{
    CGuitarChordChunk chord(1);
    chord.SetChord(2, 0, "m", "7", "");
    std::vector<uint8_t> body = BodyOf(chord);
    // Replace the quality's 4-byte field by a 9-byte text.
    const std::size_t at = 13 + 2;
    // An encoding byte, the length 9 with its high byte first, then nine letters.
    const std::vector<uint8_t> longField = {3, 0, 9, 'd', 'i', 'm', 'i', 'n', 'i', 's', 'h', 'd'};
    // Seven bytes go: three in front of the text and its field of four.
    body.erase(body.begin() + static_cast<std::ptrdiff_t>(at), body.begin() + static_cast<std::ptrdiff_t>(at + 7));
    body.insert(body.begin() + static_cast<std::ptrdiff_t>(at), longField.begin(), longField.end());
    CGuitarChordChunk read(2);
    CEnfReadStream stream(body, 586);
    read.Read(stream);
    // Three letters fit beside the terminator. The "7" after them shows that the reader still
    // passed over all nine stored letters.
    EXPECT_EQ(read.BuildChordName(false), "Ddim7");
    EXPECT_EQ(read.GetData().quality[3], '\0');
}

TEST(GuitarChords, DiagramEditsAndBounds)
{
    CGuitarChordChunk chord(1);
    chord.ResetDiagram();
    // With a fret count of 5 the highest fret is 4, so 9 becomes 4. The third argument shows up as
    // the 0x10 bit.
    chord.SetStringFret(2, 9, 1);
    EXPECT_EQ(chord.GetStringFret(2), 4 | 0x10); // below the fret count of 5
    chord.SetStringFinger(2, 3);
    chord.SetBarre(2, 4);
    // A barre is stored in the top four bits of the string it starts on, as the index of the
    // string it ends on.
    EXPECT_EQ(chord.GetData().strings[2] >> 12, 4);
    chord.SetStringFinger(2, 1); // a finger removes the barre
    EXPECT_EQ(chord.GetData().strings[2] >> 12, 0);
    chord.SetBarre(9, 9); // clamped to the second-to-last and last strings
    EXPECT_EQ(chord.GetData().strings[4] >> 12, 5);
    chord.ClearFretFlags();
    // The finger set above is gone, while the fret and its 0x10 bit stay.
    EXPECT_EQ(chord.GetData().strings[2], 4 | 0x10);
    // The reset diagram has six strings, 0 to 5, so 6 is the first index outside it.
    EXPECT_THROW(chord.GetStringFret(6), std::out_of_range);
    EXPECT_THROW(chord.GetStringFret(-1), std::out_of_range);
}

TEST(GuitarChords, ShiftedShapesMatchWhenTheLibraryChordLiesAtOrAbove)
{
    CGuitarChordChunk chord(1);
    chord.SetData(Shape({0, 3, 2, 0, 1, 0}), 0);
    EXPECT_TRUE(chord.ShapeMatches(Shape({0, 3, 2, 0, 1, 0}, 0)));
    // Fretted strings lie two higher (3 to 5, 2 to 4, 1 to 3) and open strings stay 0, so the
    // shape is the same.
    EXPECT_TRUE(chord.ShapeMatches(Shape({0, 5, 4, 0, 3, 0}, 0)));
    // Here the frets are equal and the base fret alone moves the library chord up.
    EXPECT_TRUE(chord.ShapeMatches(Shape({0, 3, 2, 0, 1, 0}, 2)));
    CGuitarChordChunk high(2);
    high.SetData(Shape({0, 5, 4, 0, 3, 0}), 0);
    // The same pair the other way round: the library chord would lie below, which is no match.
    EXPECT_FALSE(high.ShapeMatches(Shape({0, 3, 2, 0, 1, 0}, 0)));
    EXPECT_FALSE(chord.ShapeMatches(Shape({0, 3, 2, 0, 1})));
    // One string differs by 1 and the others by 0, so no single shift fits.
    EXPECT_FALSE(chord.ShapeMatches(Shape({0, 3, 3, 0, 1, 0})));
}

TEST(GuitarChords, LibraryMatchingByShapeAndName)
{
    // The first three entries share one shape and differ in their root, so the result shows which
    // of them the search picks.
    CGuitarChunkData flat = Shape({0, 3, 2, 0, 1, 0});
    flat.root = 0x87; // Bb
    CGuitarChunkData plain = Shape({0, 3, 2, 0, 1, 0});
    plain.root = 1; // C
    CGuitarChunkData sharp = Shape({0, 3, 2, 0, 1, 0});
    sharp.root = 0x41; // C#
    const CGuitarChordLibrary library = LibraryOf({flat, plain, sharp, Shape({1, 1, 1, 1, 1, 1})});

    CGuitarChordChunk chord(1);
    chord.SetData(Shape({0, 3, 2, 0, 1, 0}), 0);
    EXPECT_TRUE(FindGuitarChordInLibrary(chord, library, false, false));
    EXPECT_EQ(chord.GetData().root, 0x87);
    // With the third argument true the search passes over the equal shapes of Bb and C and takes
    // C#.
    EXPECT_TRUE(FindGuitarChordInLibrary(chord, library, true, false));
    EXPECT_EQ(chord.GetData().root, 0x41);

    EXPECT_TRUE(MatchGuitarChordName(chord, library, "C#"));
    EXPECT_EQ(chord.GetData().root, 0x41);
    const CGuitarChunkData before = chord.GetData();
    // A name that is not in the library must leave the chord as it was.
    EXPECT_FALSE(MatchGuitarChordName(chord, library, "Xm"));
    EXPECT_EQ(chord.GetData(), before);
}

TEST(GuitarChords, DeleteAndUndoRestoreTheChordToTheByte)
{
    CSymbolFixture grid(1, 1);
    CMeasure* measure = grid.Measure(0, 0);
    // The chord is inserted and filled without a transaction, so the deletion is the one step in
    // the history.
    CGuitarChordChunk* chord = InsertGuitarChord(*measure, grid.doc.NewObjectId(), 4000);
    CGuitarChunkData data = Shape({3, 2, 0, 0, 0, 3});
    data.root = 5;
    chord->SetData(data, 2);
    // Position, display mode and root are set before the image is taken, so the undo has to bring
    // them back too.
    chord->SetPositionWord(0x08800E00);
    const std::vector<uint8_t> before = CSymbolFixture::Image(*measure);
    grid.Act([&](CEditTransaction* t) { chord->DeleteUndoable(t, 0); });
    EXPECT_EQ(measure->GetChunkCount(), 0);
    grid.History().Undo();
    EXPECT_TRUE(SameBytes(CSymbolFixture::Image(*measure), before));
    grid.History().Redo();
    EXPECT_EQ(measure->GetChunkCount(), 0);
}

// Automatic drum track: the styles listed, the section commands and the
// results; generating a style from the drum notes of a MIDI document.

#include <gtest/gtest.h>

#include <fstream>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "../UserDataFixture.h"
#include "score/records/DrumData.h"
#include "dialogs/instruments/ui/DrumTrackCreateDialog.h"
#include "dialogs/instruments/ui/SelectAutoDrumPtrn.h"
#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "Specimen.h"
#include "support/ModalScript.h"
#include "support/TestSupport.h"

namespace {

// Covers two dialogs: one arranges drum styles into sections of measures, the other makes a style
// from the drum notes of a MIDI document. SaveStyle writes a one-note style to the user's folder
// and has to run before the dialog opens and lists the styles. Row turns a style name into the
// index that SelectStyle takes, and ExpectGapFree checks the section list after each group of
// commands. For generating, the fixture builds a two-measure document; the tests add notes, accept
// the dialog and load the saved style to compare its entries.
void SaveStyle(const std::string& name, int beats, int measures)
{
    CDrumData style;
    style.SetName(name);
    style.SetBeats(static_cast<uint16_t>(beats));
    style.SetMinMeasures(measures);
    style.AddEntry({0, 0, 0, 36, 500, 100});
    ASSERT_TRUE(style.Save());
}

// The list's invariants: from measure 0 to the open end without gaps, and
// no two neighbours of one name.
void ExpectGapFree(const CDrumDataList& list)
{
    // The next section must start here. It is 64 bits wide so that adding one to the open end
    // cannot overflow.
    int64_t next = 0;
    const std::string* previous = nullptr;
    for (const CDrumData& section : list.Sections()) {
        // Measures count from 0 in the list and from 1 on screen: sections shown as 1 - 8 and 9 -
        // 16 are held as 0 to 7 and 8 to 15.
        EXPECT_EQ(section.GetFirstMeasure(), next);
        EXPECT_GE(section.GetLastMeasure(), section.GetFirstMeasure());
        if (previous) {
            EXPECT_NE(*previous, section.GetName());
        }
        previous = &section.GetName();
        next = int64_t{section.GetLastMeasure()} + 1;
    }
    // This also catches an empty list, where the loop never runs and next stays 0.
    EXPECT_EQ(next, int64_t{kOpenEndMeasure} + 1);
}

// The comparison is case-sensitive, and -1 means not listed. The index fits both Styles() and the
// rows of the list widget, but only until the next sort, so look it up again after sorting.
int Row(const CSelectAutoDrumPtrn& dialog, const std::string& name)
{
    const auto& styles = dialog.Styles();
    for (std::size_t i = 0; i < styles.size(); ++i)
        if (styles[i].name == name)
            return static_cast<int>(i);
    return -1;
}

class AutoDrumTrack : public UserDataTest {
protected:
    void Open(std::vector<std::string> parts = {"Piano"})
    {
        dialog.m_partNames = std::move(parts);
        dialog.OnInitDialog();
    }
    // The measure is the number shown to the user, counted from 1. Style and measure are both set
    // first because OnInsert takes no arguments and reads them from the dialog.
    void Insert(const std::string& style, int measure)
    {
        dialog.SelectStyle(Row(dialog, style));
        dialog.SetInsertMeasure(measure);
        dialog.OnInsert();
    }
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        for (int i = 0; i < dialog.SectionList()->count(); ++i)
            lines.push_back(dialog.SectionList()->item(i)->text().toStdString());
        return lines;
    }
    CSelectAutoDrumPtrn dialog;
};

} // namespace

TEST_F(AutoDrumTrack, StylesAreSortedByBeatsThenNameAndListedOnce)
{
    SaveStyle("Zed", 4, 1);
    SaveStyle("Waltz Brush", 3, 5);   // a program style of the same beats
    SaveStyle("straight rock", 4, 3); // a program style's name in other case
    Open();
    const auto& styles = dialog.Styles();
    ASSERT_FALSE(styles.empty());
    for (std::size_t i = 1; i < styles.size(); ++i) {
        SCOPED_TRACE(styles[i].name);
        // Both keys run downwards at first: more beats come earlier, and within one beat count the
        // later name. Names compare by character code here, so "straight rock" stands before
        // "Zed". The strict comparison also rules out two equal entries.
        EXPECT_TRUE(styles[i - 1].beats > styles[i].beats
                    || (styles[i - 1].beats == styles[i].beats && styles[i - 1].name > styles[i].name));
    }
    EXPECT_EQ(styles.front().beats, 6);
    ASSERT_GE(Row(dialog, "Waltz Brush"), 0);
    // Five measures is the value saved above, so the user's style has taken the place of the
    // program's.
    EXPECT_EQ(styles[static_cast<std::size_t>(Row(dialog, "Waltz Brush"))].measures, 5);
    EXPECT_GE(Row(dialog, "straight rock"), 0);
    // The two spellings count as one style, and the user's is the one listed.
    EXPECT_EQ(Row(dialog, "Straight Rock"), -1);
    const QTreeWidgetItem* zed = dialog.StyleList()->topLevelItem(Row(dialog, "Zed"));
    // SaveStyle sets nothing for this column, which then reads "Rock".
    EXPECT_EQ(zed->text(1), "Rock");
    EXPECT_EQ(zed->text(2), "4");

    // A header click sorts by that column, ascending.
    dialog.SortByColumn(0);
    // The reference taken before sorting sees the new order, since the dialog sorts its styles in
    // place. Unlike the opening order, this one ignores case.
    for (std::size_t i = 1; i < styles.size(); ++i)
        EXPECT_LE(QString::fromStdString(styles[i - 1].name)
                      .compare(QString::fromStdString(styles[i].name), Qt::CaseInsensitive),
                  0);
    dialog.SortByColumn(3);
    // Many styles can share a measure count, so neighbours may be equal.
    for (std::size_t i = 1; i < styles.size(); ++i)
        EXPECT_LE(styles[i - 1].measures, styles[i].measures);
    EXPECT_EQ(dialog.StyleList()->topLevelItem(0)->text(0).toStdString(), styles.front().name);
}

TEST_F(AutoDrumTrack, SectionCommandsKeepTheListGapFree)
{
    Open();
    Insert("Straight Rock", 0); // measure 0 counts as 1
    EXPECT_EQ(Lines(), std::vector<std::string>{"  1 - ...\tStraight Rock"});
    // Inserting cuts the section that covered the measure: the first style ran to the open end and
    // now stops at 8, while the new one takes over the open end.
    Insert("Pop Groove", 9);
    dialog.SetInsertMeasure(17);
    // A silent section is one with an empty name. It runs to the open end until the insertion at
    // 21 cuts it to 17 - 20.
    dialog.OnInsertSilents();
    Insert("Disco Floor", 21);
    ExpectGapFree(dialog.m_list);
    dialog.SelectSection(1);
    Specimen(dialog, "automatic-drum-track.png");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"  1 - 8  \tStraight Rock", "  9 - 16 \tPop Groove",
                                                 " 17 - 20 \t", " 21 - ...\tDisco Floor"}));

    dialog.SelectSection(1);
    // The end moves from 16 to 18, and the silent section gives up two measures to become 19 - 20.
    dialog.SetEnd(18); // grows into the silent section
    ExpectGapFree(dialog.m_list);
    EXPECT_EQ(Lines()[1], "  9 - 18 \tPop Groove");
    dialog.SelectSection(1);
    // Moving the start from 9 to 5 shortens the section before it to 1 - 4, and the selection
    // stays on the moved section.
    dialog.SetBegin(5);
    ExpectGapFree(dialog.m_list);
    EXPECT_EQ(Lines()[0], "  1 - 4  \tStraight Rock");
    EXPECT_EQ(dialog.SectionList()->currentRow(), 1);

    // Only the invariants are checked after the swap, not which neighbour changed place.
    dialog.OnSwap(true);
    ExpectGapFree(dialog.m_list);
    dialog.SelectSection(0);
    dialog.OnDelete();
    ExpectGapFree(dialog.m_list);
    dialog.OnDeleteAll();
    ExpectGapFree(dialog.m_list);
    // Deleting everything leaves one section from measure 0 to the open end, so the list still
    // covers all measures.
    EXPECT_EQ(dialog.m_list.GetCount(), 1);
}

TEST_F(AutoDrumTrack, ThePartListShowsForTwoPartsAndOkReturnsTheSectionsAndThePart)
{
    Open();
    EXPECT_TRUE(Child<QComboBox>(dialog, 2076)->isHidden());
    EXPECT_TRUE(Child<QLabel>(dialog, 2077)->isHidden());

    CSelectAutoDrumPtrn two;
    // The second part has no name, and its label is then the bare number without a colon. Labels
    // count from 1, m_partIndex from 0.
    two.m_partNames = {"Piano", ""};
    two.m_partIndex = 0;
    two.OnInitDialog();
    auto* parts = Child<QComboBox>(two, 2076);
    EXPECT_FALSE(parts->isHidden());
    EXPECT_EQ(parts->itemText(0), "1: Piano");
    EXPECT_EQ(parts->itemText(1), "2");
    parts->setCurrentIndex(1);
    two.SelectStyle(0);
    two.OnInsert();
    two.accept();
    EXPECT_EQ(two.result(), 1);
    EXPECT_EQ(two.m_partIndex, 1);
    EXPECT_TRUE(two.m_list.IsActive());
}

TEST_F(AutoDrumTrack, ModifyLoadsTheStyleAndNewPatternEnds2126)
{
    Open();
    dialog.SelectStyle(Row(dialog, "Rock Tom Fill"));
    QTest::mouseClick(Child<QPushButton>(dialog, 2125), Qt::LeftButton);
    // The button closes the dialog with a code of its own instead of 1, so the caller can tell
    // editing a style from accepting the sections. The style to edit is already loaded into
    // m_modify.
    EXPECT_EQ(dialog.result(), CSelectAutoDrumPtrn::kModify);
    EXPECT_EQ(dialog.m_modify.GetName(), "Rock Tom Fill");
    EXPECT_TRUE(dialog.m_modify.HasEntries());
    EXPECT_EQ(dialog.m_modify.GetMeasures(), 2);

    CSelectAutoDrumPtrn other;
    other.OnInitDialog();
    QTest::mouseClick(Child<QPushButton>(other, 2126), Qt::LeftButton);
    EXPECT_EQ(other.result(), CSelectAutoDrumPtrn::kNewPattern);
}

TEST_F(AutoDrumTrack, EveryShippedStyleLoads)
{
    Open();
    int shipped = 0;
    for (const auto& record : dialog.Styles()) {
        CDrumData style;
        style.SetName(record.name);
        ASSERT_TRUE(style.Load(true)) << record.name;
        EXPECT_TRUE(style.HasEntries()) << record.name;
        for (const DrumPatternEntry& entry : style.GetEntries()) {
            EXPECT_GE(entry.key, 35);
            EXPECT_LE(entry.key, 81);
            // Beats count from 0, so a style of four beats uses 0 to 3.
            EXPECT_LT(entry.beat, style.GetBeats());
        }
        ++shipped;
    }
    EXPECT_GE(shipped, 10);
}

// ---------------------------------------------------------------- generating a style

namespace {

class GenerateStyle : public UserDataTest {
protected:
    // The two systems serve as the two measures of the tests. They must exist before the beat is
    // taken, which is a quarter of the first one's played length.
    GenerateStyle()
    {
        part = doc.GetMidi()->AddPart(0);
        part->AppendSystem(true);
        part->AppendSystem(true);
        track = part->GetTrack(0);
        drums = doc.GetInstrumentList().CreateInstrument();
        drums->SetDrumFlag(true);
        piano = doc.GetInstrumentList().CreateInstrument();
        beat = part->GetSystem(0)->GetPlayedLength() / 4;
    }
    // The bar counts from 0 and the time from the start of that bar. The measure takes ownership
    // of the note, so the pointer returned is valid only while the document keeps it.
    CMidiNote* Note(int bar, int32_t time, int key, int32_t length, CMidiInstrument* instrument)
    {
        CMidiMeasure* measure = part->GetSystem(bar)->GetMeasureOfTrack(track);
        auto* note = static_cast<CMidiNote*>(
            measure->AddEvent(std::make_unique<CMidiNote>(doc.NewObjectId(), key, 90, time, length)));
        note->SetInstrument(instrument);
        return note;
    }
    void Open(const std::string& name)
    {
        dialog.m_name = name;
        dialog.OnInitDialog();
    }
    bool StyleFileExists(const std::string& name) { return std::filesystem::exists(UserFolder() / "Style" / (name + ".mvd")); }

    CScoreDocModel doc;
    CMidiPart* part;
    CMidiTrack* track;
    CMidiInstrument* drums;
    CMidiInstrument* piano;
    int32_t beat;
    // Must stay below doc, which is used to construct it. The part is added later, in the
    // constructor's body, so the dialog starts with a document that has no part yet and finds the
    // measures when OnInitDialog runs.
    CDrumTrackCreateDialog dialog{*doc.GetMidi()};
    CScriptedMessages messages;
};

} // namespace

TEST_F(GenerateStyle, TheRangeIsClampedToThePartsMeasures)
{
    dialog.m_begin = 5;
    Open("Groove");
    // The start counts from 1. With two measures, 5 becomes 2, and only one measure is left for
    // the length.
    EXPECT_EQ(dialog.m_begin, 2);
    EXPECT_EQ(dialog.m_length, 1);
    EXPECT_EQ(Child<QLineEdit>(dialog, 1167)->text(), "2");
    Child<QLineEdit>(dialog, 1167)->setText("1");
    Child<QLineEdit>(dialog, 1169)->setText("0");
    // The length is corrected as soon as the field changes, without accept: 0 is raised to 1, and
    // from measure 1 onwards 7 is cut to 2.
    EXPECT_EQ(dialog.m_length, 1);
    Child<QLineEdit>(dialog, 1169)->setText("7");
    EXPECT_EQ(dialog.m_length, 2);
    // The tracks, then "All", which is chosen.
    EXPECT_EQ(dialog.TrackCombo()->count(), part->GetTrackCount() + 1);
    EXPECT_EQ(dialog.TrackCombo()->currentText(), "All");
}

TEST_F(GenerateStyle, ATiedDrumNoteGivesOneEntryOfItsWholeTie)
{
    // The tie crosses the bar line: a full beat at the end of the first measure and half a beat at
    // the start of the second.
    CMidiNote* first = Note(0, 3 * beat, 38, beat, drums);
    CMidiNote* second = Note(1, 0, 38, beat / 2, drums);
    first->SetTieNext(second);
    Note(1, beat, 36, beat, drums);
    Note(1, 0, 60, beat, piano);
    Open("Tied");
    dialog.m_length = 2;
    Child<QLineEdit>(dialog, 1169)->setText("2");
    dialog.accept();
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_TRUE(messages.Messages().empty());
    CDrumData style;
    style.SetName("Tied");
    ASSERT_TRUE(style.Load(true));
    // Four notes give two entries: the second tied note is absorbed by the first, and the piano
    // note is left out because its instrument has no drum flag.
    ASSERT_EQ(style.GetEntries().size(), 2u);
    const DrumPatternEntry& tied = style.GetEntries()[0];
    EXPECT_EQ(tied.key, 38);
    EXPECT_EQ(tied.measure, 0);
    EXPECT_EQ(tied.beat, 3);
    // One and a half beats, which puts a beat at 1000 units whatever its length in the document.
    EXPECT_EQ(tied.duration, 1500);
    EXPECT_EQ(style.GetEntries()[1].measure, 1);
    EXPECT_EQ(style.GetBeats(), 4);
    EXPECT_EQ(style.GetMeasures(), 2);
}

TEST_F(GenerateStyle, RefusedNamesAndRegionsWriteNothing)
{
    Note(0, 0, 60, beat, piano);
    struct Case {
        std::string name;
        uint32_t message;
    };
    // An empty name, a path separator and a control character are refused with one message.
    // "Melody" passes as a name but fails on the region, which holds only a piano note.
    for (const Case& c : {Case{"", 61467}, Case{"../Up", 61467}, Case{"Sub/Style", 61467},
                          Case{std::string("Bell\x07"), 61467}, Case{"Melody", 61469}}) {
        SCOPED_TRACE(c.name);
        // A fresh recorder for each case keeps the count at one message; the fixture's own would
        // add them up.
        CScriptedMessages shown;
        Open(c.name);
        dialog.accept();
        EXPECT_NE(dialog.result(), 1);
        ASSERT_EQ(shown.Messages().size(), 1u);
        EXPECT_EQ(shown.Messages()[0].id, c.message);
    }
    EXPECT_FALSE(std::filesystem::exists(UserFolder() / "Style" / "Melody.mvd"));
    // Taken from the Style folder, "../Up" would end one level higher, so that is where a stray
    // file is looked for.
    EXPECT_FALSE(std::filesystem::exists(UserFolder() / "Up.mvd"));
}

TEST_F(GenerateStyle, AnExistingStyleIsKeptOnNoAndAFailedSaveKeepsTheDialogOpen)
{
    Note(0, 0, 36, beat, drums);
    SaveStyle("Kept", 3, 1);
    // The bytes are read before the dialog runs, so the comparison below shows that answering No
    // left the file as it was.
    const auto kept = ReadFileBytes((UserFolder() / "Style" / "Kept.mvd").string());
    messages.Answer(IDNO);
    Open("Kept");
    dialog.accept();
    EXPECT_NE(dialog.result(), 1);
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].id, 61468u);
    EXPECT_EQ(ReadFileBytes((UserFolder() / "Style" / "Kept.mvd").string()), kept);

    // A folder where the file should go: the save fails.
    std::filesystem::create_directories(UserFolder() / "Style" / "Blocked.mvd");
    Open("New");
    // Typing into the name field replaces "New", the name the dialog was opened with.
    Child<QLineEdit>(dialog, 1172)->setText("Blocked");
    dialog.accept();
    EXPECT_NE(dialog.result(), 1);
    // The recorder runs through both halves of the test: index 0 is the question about "Kept", 1
    // the one about "Blocked" and 2 the failed save.
    ASSERT_EQ(messages.Messages().size(), 3u); // asked to overwrite, then the failure
    EXPECT_EQ(messages.Messages()[2].id, 24680u);
}

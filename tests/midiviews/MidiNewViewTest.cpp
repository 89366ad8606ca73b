#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>

#include "midiviews/MidiNewView.h"
#include "MidiViewTestSupport.h"

// The widgets environment is the one the view tests install.

TEST(MidiNewView, ListsFollowTheKind)
{
    CTestMidiDoc doc; // part 1: base track and two tracks
    CMidiPart* second = doc.GetMidi()->AddPart(1);
    second->AppendTrack(std::make_unique<CMidiTrack>(doc.NewObjectId(), second));
    CMidiNewView dialog(doc.GetMidi());
    auto labels = [&dialog] {
        std::vector<std::string> rows;
        for (int i = 0; i < dialog.List().count(); ++i)
            rows.push_back(dialog.List().item(i)->text().toStdString());
        return rows;
    };
    // Piano roll: no file's track 0 (the data keeps the format-1 flag).
    dialog.SetKind(0);
    const auto roll = labels();
    ASSERT_EQ(roll.size(), 3u);
    EXPECT_EQ(dialog.GetChosen(), doc.part->GetTrack(1));
    EXPECT_EQ(dialog.List().currentRow(), 0);
    // Event list: track 0 of the first part only.
    dialog.SetKind(1);
    const auto list = labels();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(dialog.GetChosen(), doc.part->GetTrack(0));
    // Overview: the parts.
    dialog.SetKind(2);
    EXPECT_EQ(labels().size(), 2u);
    EXPECT_EQ(dialog.GetChosen(), doc.part);
    EXPECT_TRUE(dialog.List().isEnabled());
    dialog.SetKind(3);
    EXPECT_FALSE(dialog.List().isEnabled());
    dialog.SetKind(2);
    EXPECT_TRUE(dialog.List().isEnabled());
    EXPECT_EQ(dialog.TypeCombo().currentIndex(), 2);
}

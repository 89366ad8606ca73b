// The bracketing dialog: setting and clearing groups, repairs, break rules,
// enabling and the check on OK.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include "dialogs/instruments/ui/BracketDlg.h"
#include "platform/MessageService.h"
#include "support/ModalScript.h"
#include "support/TestSupport.h"


namespace {

struct Brackets {
    std::vector<CBracketEntry> entries;
    CBracketDlg dialog;

    explicit Brackets(std::vector<uint32_t> words = std::vector<uint32_t>(5, 0))
        : entries(Make(words)), dialog(entries)
    {
        dialog.OnInitDialog();
    }
    static std::vector<CBracketEntry> Make(const std::vector<uint32_t>& words)
    {
        std::vector<CBracketEntry> out;
        for (std::size_t n = 0; n < words.size(); ++n)
            out.push_back({"Staff " + std::to_string(n + 1), words[n]});
        return out;
    }
    // Rows counted from 1.
    void Select(std::initializer_list<int> rows)
    {
        dialog.List()->clearSelection();
        for (int row : rows)
            dialog.List()->item(row - 1)->setSelected(true);
    }
    void Press(int id) { Child<QPushButton>(dialog, id)->click(); }
    void Tick(int id) { QTest::mouseClick(Child<QCheckBox>(dialog, id), Qt::LeftButton); }
    uint32_t Word(int row) const { return entries[static_cast<std::size_t>(row - 1)].word; }
};

TEST(BracketDlg, SettingOnTwoRowsMakesFirstAndLastAndTheRepairSplitsThem)
{
    {
        Brackets b;
        b.Tick(1040); // correction off
        b.Select({2, 4});
        b.Press(1024);
        EXPECT_EQ(b.Word(2), 0x30u);
        EXPECT_EQ(b.Word(3), 0u);
        EXPECT_EQ(b.Word(4), 0x50u);
        // OK finds row 3 inside the open group.
        CScriptedMessages messages;
        messages.Answer(IDRETRY);
        b.dialog.accept();
        ASSERT_TRUE(messages.Shown(118));
        EXPECT_EQ(messages.Messages().back().text, "Error at part 3 (\"Staff 3\")");
        EXPECT_EQ(b.dialog.result(), 0); // Retry keeps it open
        EXPECT_TRUE(b.dialog.List()->item(2)->isSelected());
        EXPECT_EQ(b.dialog.List()->selectedItems().size(), 1);
    }
    Brackets b; // correction on
    b.Select({2, 4});
    b.Press(1024);
    EXPECT_EQ(b.Word(2), 0x70u);
    EXPECT_EQ(b.Word(3), 0u);
    EXPECT_EQ(b.Word(4), 0x70u);
    b.dialog.accept();
    EXPECT_EQ(b.dialog.result(), 1);
}

TEST(BracketDlg, OneRowGivesAGroupOfOneAndClearingKeepsOtherBits)
{
    Brackets b({0x1000, 0, 0});
    b.Select({1});
    b.Press(1025);
    EXPECT_EQ(b.Word(1), 0x1700u);
    b.Press(1030);
    EXPECT_EQ(b.Word(1), 0x1000u);
    b.Select({1, 2, 3});
    b.Press(1024);
    b.Press(1025);
    EXPECT_EQ(b.Word(2), 0x110u);
    b.Select({2});
    b.Press(1026); // clear selected parts: bracket and brace bits only
    EXPECT_EQ(b.Word(2), 0u);
}

TEST(BracketDlg, BreakRulesAndEnabling)
{
    Brackets b({0x70, 0, 0});
    auto* setBar = Child<QPushButton>(b.dialog, 1027);
    auto* clearAll = Child<QPushButton>(b.dialog, 1028);
    EXPECT_FALSE(Child<QPushButton>(b.dialog, 1024)->isEnabled());
    EXPECT_TRUE(clearAll->isEnabled());
    b.Select({1});
    EXPECT_TRUE(setBar->isEnabled());
    b.Tick(1042);
    EXPECT_FALSE(clearAll->isEnabled());
    EXPECT_FALSE(setBar->isEnabled());
    for (int row = 1; row <= 3; ++row)
        EXPECT_EQ(b.Word(row) & 7u, 7u) << row;
    // The other rule unticks this one and groups by brackets.
    b.Tick(1041);
    EXPECT_FALSE(Child<QCheckBox>(b.dialog, 1042)->isChecked());
    b.Tick(1041); // unticking changes no bits
    EXPECT_TRUE(clearAll->isEnabled());
    b.Press(1028);
    for (int row = 1; row <= 3; ++row)
        EXPECT_EQ(b.Word(row) & 7u, 0u);
    EXPECT_EQ(b.Word(1), 0x70u);
}

TEST(BracketDlg, BreakByBracketsStartsAGroupWhereTheBracketsChange)
{
    // Rows 1-2 a bracket group, row 3 none, rows 4-5 a brace group.
    Brackets b({0x30, 0x50, 0, 0x300, 0x500});
    b.Tick(1041);
    const uint32_t expected[5] = {3, 5, 7, 3, 5};
    for (int row = 1; row <= 5; ++row)
        EXPECT_EQ(b.Word(row) & 7u, expected[row - 1]) << row;
}

TEST(BracketDlg, SettingABarlineGroupNormalises)
{
    Brackets b;
    b.Tick(1040);
    b.Select({2, 3});
    b.Press(1027);
    // Every row becomes a member: the row above the set group closes, the
    // set group runs to row 3 and the rows below form one more group.
    const uint32_t expected[5] = {7, 3, 5, 3, 5};
    for (int row = 1; row <= 5; ++row)
        EXPECT_EQ(b.Word(row) & 7u, expected[row - 1]) << row;
}

TEST(BracketDlg, CancelOnTheMessageClosesCancelled)
{
    Brackets b({0, 0, 0x10, 0});
    CScriptedMessages messages;
    messages.Answer(IDCANCEL);
    b.dialog.accept();
    EXPECT_EQ(b.dialog.result(), 2);
    EXPECT_EQ(messages.Messages().back().text, "Error at part 3 (\"Staff 3\")");
}

TEST(BracketDlg, ShapesFollowTheBits)
{
    // Fill colour counted in a 20x24 row: a closed box fills less than a middle piece.
    const auto filled = [](uint32_t word) {
        QImage image(40, 24, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        CBracketDlg::DrawGroupShape(painter, word, kBracketBits, QRect(8, 2, 20, 20), QRect(0, 0, 40, 24),
                                    Qt::yellow);
        painter.end();
        int count = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 40; ++x)
                count += image.pixelColor(x, y) == QColor(Qt::yellow);
        return count;
    };
    EXPECT_EQ(filled(0), 0);
    EXPECT_GT(filled(0x10), filled(0x30));
    EXPECT_GT(filled(0x30), filled(0x70));
    EXPECT_EQ(filled(0x30), filled(0x50));
}

} // namespace

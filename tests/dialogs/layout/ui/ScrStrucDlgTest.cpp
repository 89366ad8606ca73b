// The Score Structure dialog driven by mouse events on its control: the
// buttons' states, Add and its menu, drags, re-links, renaming and accepting.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include "dialogs/layout/ScrStrucModel.h"
#include "dialogs/layout/StructureScores.h"
#include "dialogs/layout/ui/ScrStrucDlg.h"
#include "settings/PropertiesOwner.h"
#include "support/ModalScript.h"
#include "support/TestSupport.h"

namespace {

using G = CScrStrucGrid;
using D = CScrStrucDlg;

// Holds the one preference that decides whether the refused voice move shows its hint, so a test
// can watch it turn false once the hint's check box has been answered.
class CStructureSettings final : public IPropertiesOwner {
public:
    CStructureSettings()
    {
        BeginPrefSet(false);
        DefineBool(D::kWarnVoiceMovePreference, false, true);
    }
};

// Each test sends mouse events to the dialog's control and then reads the working grid, so every
// check covers the way from pixels to items. Positions are worked out from the rows the items hold
// at that moment. The indexes in the tests rest on SetUp: parts are Flute 0, Oboe 1 and Horn 2,
// and voices are the Flute's 0 and 1, the Oboe's 2 and the Horn's 3.
class ScrStrucDlgTest : public ::testing::Test {
protected:
    // A (Flute with voices 1 and 2, Oboe with voice 1) and B (Horn with voice 1).
    void SetUp() override
    {
        a.AddPart("", {{"Flute", 0b0011}, {"Oboe", 0b0001}}, 1);
        b.AddPart("", {{"Horn", 0b0001}}, 1);
        // The model gets the dialog's base grid and both documents before the dialog is shown,
        // because the opening test expects the working grid to match an arranged copy of that base
        // grid.
        model = std::make_unique<CScrStrucModel>(dialog.BaseGrid(),
                                                 std::vector<CScrStrucSource>{{&a.doc, "A"}, {&b.doc, "B"}});
        dialog.show();
        // Lets the pending show and resize events run, so that the column width read by Cell() is
        // the final one.
        QApplication::processEvents();
    }

    // The grid that the mouse and the buttons edit. BaseGrid() is a separate grid, which the last
    // test reads after the dialog has been accepted.
    G& Grid() { return dialog.WorkingGrid(); }
    QPushButton* Button(int id) { return Child<QPushButton>(dialog, id); }

    // The middle of the box of the item at index `index` of the column.
    QPoint Cell(int column, int row)
    {
        // The column width includes the gap for the links at its right, so the gap is taken off
        // before halving. With a width of 120 and a gap of 20, say, column 1 gives x = 120 + 50 =
        // 170. Taking off ViewTop() turns the grid's y into the control's y when the view is
        // scrolled.
        const int w = dialog.Control()->ColumnWidth();
        return {column * w + (w - CScrStrucCtrl::kLinkGap) / 2, row * CScrStrucCtrl::kRowHeight + 9 - dialog.Control()->ViewTop()};
    }
    QPoint ItemCell(int column, int index)
    {
        // An index is a place in the column's vector, not a row. The row is read at each call
        // because drags and insertions change it while the index stays.
        return Cell(column, Grid().Column(column)[static_cast<std::size_t>(index)].row);
    }

    void Send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        QWidget* control = dialog.Control();
        // sendEvent delivers the event before it returns, so a test can check the grid on the next
        // line without running the event loop.
        QMouseEvent event(type, QPointF(at), QPointF(control->mapToGlobal(at)), button, buttons, keys);
        QApplication::sendEvent(control, &event);
    }
    void Press(QPoint at, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        Send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, keys);
    }
    // Qt reports no causing button for a move; only the held buttons tell a drag from plain
    // hovering.
    void Move(QPoint at) { Send(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
    void Release(QPoint at, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        // The held buttons of a release are those still down afterwards, hence none here although
        // the left button caused the event.
        Send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, keys);
    }
    void Click(QPoint at, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        Press(at, keys);
        Release(at, keys);
    }

    // The order of these members matters. The dialog takes the address of the settings and the
    // model is built from the dialog's grid and both documents, so what is used is declared first
    // and destroyed last.
    CScriptedMessages messages;
    CStructureSettings settings;
    CStructureDoc a, b;
    D dialog{&settings};
    std::unique_ptr<CScrStrucModel> model;
};

TEST_F(ScrStrucDlgTest, OpensArrangedWithVoicesShown)
{
    EXPECT_TRUE(Child<QCheckBox>(dialog, D::kShowVoices)->isChecked());
    // Arranges a copy, so the base grid itself stays as the model left it and the comparison shows
    // what opening the dialog did.
    G arranged = dialog.BaseGrid();
    arranged.Arrange();
    for (int c = 0; c < G::kColumnCount; ++c)
        for (int i = 0; i < arranged.Count(c); ++i)
            EXPECT_EQ(Grid().Column(c)[static_cast<std::size_t>(i)].row, arranged.Column(c)[static_cast<std::size_t>(i)].row);
    // Four rows match the four voices: two of the Flute, one of the Oboe and one of the Horn.
    EXPECT_EQ(Grid().GetRowCount(), 4);
    // Nothing selected: Add and Arrange only.
    EXPECT_TRUE(Button(D::kAdd)->isEnabled());
    EXPECT_FALSE(Button(D::kRemove)->isEnabled());
    EXPECT_FALSE(Button(D::kMerge)->isEnabled());
}

TEST_F(ScrStrucDlgTest, AddOpensTheInsertMenuOrInsertsAtTheSelectedItem)
{
    QTest::mouseClick(Button(D::kAdd), Qt::LeftButton);
    ASSERT_TRUE(dialog.InsertMenu()->isVisible());
    const QPoint corner = Button(D::kAdd)->mapToGlobal(Button(D::kAdd)->rect().bottomLeft());
    // The menu must open at the button's lower left corner; x and y together may be off by two
    // pixels at most.
    EXPECT_LE((dialog.InsertMenu()->pos() - corner).manhattanLength(), 2);
    dialog.InsertMenu()->hide();

    // The Oboe (part 1) selected: a new part at its row, the Oboe one row down.
    const int oboeRow = Grid().Column(G::kParts)[1].row;
    Click(ItemCell(G::kParts, 1));
    ASSERT_TRUE(Grid().Column(G::kParts)[1].IsSelected());
    QTest::mouseClick(Button(D::kAdd), Qt::LeftButton);
    ASSERT_EQ(Grid().Count(G::kParts), 4);
    // The new part is appended to the vector as index 3 although its row lies between the others,
    // so the Oboe keeps index 1 while its row goes down by one.
    const CScrStrucItem& added = Grid().Column(G::kParts)[3];
    EXPECT_EQ(added.row, oboeRow);
    EXPECT_TRUE(added.IsSelected());
    // A part added by hand has the single source entry -1 but is still linked to a parent.
    EXPECT_EQ(added.sources, std::vector<int16_t>{-1});
    EXPECT_NE(added.parent, -1);
    EXPECT_EQ(Grid().Column(G::kParts)[1].row, oboeRow + 1);
    EXPECT_FALSE(Grid().Column(G::kParts)[1].IsSelected());
}

TEST_F(ScrStrucDlgTest, ButtonsFollowTheSelection)
{
    // A voice: Add, Duplicate, Merge and Join off, also once the voices are hidden.
    Click(ItemCell(G::kVoices, 0));
    EXPECT_FALSE(Button(D::kAdd)->isEnabled());
    EXPECT_FALSE(Button(D::kDuplicate)->isEnabled());
    EXPECT_TRUE(Button(D::kRemove)->isEnabled());
    // Hiding the column brings the shown columns down to 3, yet the button states still answer to
    // the voice chosen before, so Add and Duplicate must not come back on.
    QTest::mouseClick(Child<QCheckBox>(dialog, D::kShowVoices), Qt::LeftButton);
    EXPECT_EQ(Grid().GetShownColumns(), 3);
    EXPECT_FALSE(Button(D::kAdd)->isEnabled());
    EXPECT_FALSE(Button(D::kDuplicate)->isEnabled());
    // Two documents: Merge, not Join.
    Click(ItemCell(G::kDocuments, 0));
    Click(ItemCell(G::kDocuments, 1), Qt::ControlModifier);
    // The plain click on the first document has to drop the voice in the hidden column as well;
    // otherwise the Ctrl click would bring the count to 3 instead of 2.
    EXPECT_FALSE(Grid().AnySelectedIn(G::kVoices));
    EXPECT_EQ(Grid().CountSelected(), 2);
    EXPECT_TRUE(Button(D::kMerge)->isEnabled());
    EXPECT_FALSE(Button(D::kJoin)->isEnabled());
    EXPECT_FALSE(Button(D::kAdd)->isEnabled());
    // Two score parts: both.
    Click(ItemCell(G::kScoreParts, 0));
    Click(ItemCell(G::kScoreParts, 1), Qt::ControlModifier);
    EXPECT_TRUE(Button(D::kMerge)->isEnabled());
    EXPECT_TRUE(Button(D::kJoin)->isEnabled());
    QTest::mouseClick(Button(D::kJoin), Qt::LeftButton);
    EXPECT_EQ(Grid().Count(G::kScoreParts), 1);
    // Joining keeps one line for each joined score part, even where the lines are equal, so two
    // parts named alike give the same line twice.
    EXPECT_EQ(Grid().Column(G::kScoreParts)[0].lines, (std::vector<std::string>{"Super System", "Super System"}));
}

TEST_F(ScrStrucDlgTest, DragMovesOneRowPerMouseMoveAndStopsAtTheTop)
{
    const int row = Grid().Column(G::kParts)[0].row;
    const QPoint start = ItemCell(G::kParts, 0);
    Press(start);
    // The pointer jumps five rows but the item follows by one row for each move event. For an item
    // starting at row 0, pointer rows 5 and 6 put it at rows 1 and 2.
    Move(Cell(G::kParts, row + 5));
    EXPECT_EQ(Grid().Column(G::kParts)[0].row, row + 1);
    Move(Cell(G::kParts, row + 6));
    EXPECT_EQ(Grid().Column(G::kParts)[0].row, row + 2);
    // Walks the pointer up a row at a time, because a single jump to the top would move the item
    // by one row only.
    for (int up = row + 1; up >= 0; --up)
        Move(Cell(G::kParts, up));
    // One more move, three pixels away but still in the top row, must leave the item at row 0
    // instead of pushing it above the grid.
    Move(Cell(G::kParts, 0) + QPoint(0, 3));
    EXPECT_EQ(Grid().Column(G::kParts)[0].row, 0);
    Release(Cell(G::kParts, 0));
    // A drag keeps the selection.
    EXPECT_TRUE(Grid().Column(G::kParts)[0].IsSelected());
}

TEST_F(ScrStrucDlgTest, VoiceDraggedOntoAnotherStaffsPartIsUndoneWithAHint)
{
    // The Horn's voice (index 3) onto the Flute (part 0), which holds voices of its own staff.
    const G before = Grid();
    // Queued ahead of time: the message comes up inside the release, and this answer ticks its
    // check box.
    messages.AnswerCheck(1);
    Press(ItemCell(G::kVoices, 3));
    Move(ItemCell(G::kParts, 0));
    // The link is already refused while the button is down, but the hint waits for the release, so
    // no message may interrupt the drag.
    EXPECT_EQ(Grid().Column(G::kVoices)[3].parent, before.Column(G::kVoices)[3].parent);
    EXPECT_TRUE(messages.Messages().empty());
    Release(ItemCell(G::kParts, 0));
    ASSERT_TRUE(messages.Shown(1164));
    EXPECT_EQ(messages.Messages().back().checkText, "Do not display this information in the future");
    // The ticked check box is stored as false, since the preference says whether to warn.
    EXPECT_FALSE(settings.GetPrefBool(D::kWarnVoiceMovePreference));
    // Silenced: the next refusal shows nothing.
    Press(ItemCell(G::kVoices, 3));
    Move(ItemCell(G::kParts, 0));
    Release(ItemCell(G::kParts, 0));
    // The count stays at the one message of the first refusal.
    EXPECT_EQ(messages.Messages().size(), 1u);

    // Onto a part without voices: accepted.
    dialog.AddItemAt(G::kParts, 0);
    // New items go to the end of the vector whatever row they get, so the added part is the last
    // index.
    const int empty = Grid().Count(G::kParts) - 1;
    // A parent link holds the id of the item, not its index, so the id is what the voice is
    // compared with at the end.
    const int32_t emptyId = Grid().Column(G::kParts)[static_cast<std::size_t>(empty)].id;
    Press(ItemCell(G::kVoices, 3));
    Move(ItemCell(G::kParts, empty));
    Release(ItemCell(G::kParts, empty));
    EXPECT_EQ(Grid().Column(G::kVoices)[3].parent, emptyId);
}

TEST_F(ScrStrucDlgTest, SecondClickOnTheOnlySelectedItemUnselectsIt)
{
    Click(ItemCell(G::kScoreParts, 1));
    EXPECT_TRUE(Grid().Column(G::kScoreParts)[1].IsSelected());
    Click(ItemCell(G::kScoreParts, 1));
    EXPECT_FALSE(Grid().Column(G::kScoreParts)[1].IsSelected());
    EXPECT_EQ(Grid().CountSelected(), 0);
}

TEST_F(ScrStrucDlgTest, RenamingAJoinedPartKeepsOneLine)
{
    Click(ItemCell(G::kScoreParts, 0));
    Click(ItemCell(G::kScoreParts, 1), Qt::ControlModifier);
    QTest::mouseClick(Button(D::kJoin), Qt::LeftButton);
    // Flute, Oboe and the Horn (with a filler) under the joined score part.
    int horn = -1;
    // The Horn is found by its last line, because the filler put in by the join stands before the
    // name. If none matches, the index stays -1 and the assertion stops the test before it is
    // used.
    for (int i = 0; i < Grid().Count(G::kParts); ++i)
        if (Grid().Column(G::kParts)[static_cast<std::size_t>(i)].lines.back() == "Horn")
            horn = i;
    ASSERT_GE(horn, 0);
    Click(ItemCell(G::kParts, horn));
    std::string offered, origin;
    // The handler has to be registered before the command runs, because the command opens a modal
    // dialog and returns only when that is closed. The locals captured by reference are still
    // alive then.
    OnNextModal<CScrStrucInfoDlg>([&](CScrStrucInfoDlg& info) {
        offered = info.Name();
        origin = info.findChild<QWidget*>(QStringLiteral("1153"))->property("plainText").toString().toStdString();
        info.NameEdit()->setText(QStringLiteral("Horn in F"));
        info.accept();
    });
    dialog.OnCommand(D::kProperties);
    // The two lines of the part, filler and name, are offered as one text with a slash between
    // them.
    EXPECT_EQ(offered, "--- / Horn");
    EXPECT_NE(origin.find("Item is new"), std::string::npos);
    EXPECT_EQ(Grid().Column(G::kParts)[static_cast<std::size_t>(horn)].lines, std::vector<std::string>{"Horn in F"});
    // The new name replaces both lines by one, but the part keeps both its source entries.
    EXPECT_EQ(Grid().Column(G::kParts)[static_cast<std::size_t>(horn)].SourceCount(), 2);

    // A voice: the name field is off; Cancel changes nothing.
    Click(ItemCell(G::kVoices, 0));
    const std::vector<std::string> lines = Grid().Column(G::kVoices)[0].lines;
    // Starts as true so that the check below fails if the handler never runs.
    bool enabled = true;
    OnNextModal<CScrStrucInfoDlg>([&](CScrStrucInfoDlg& info) {
        enabled = info.NameEdit()->isEnabled();
        // setText works on a disabled field too, so there is a changed text for Cancel to throw
        // away.
        info.NameEdit()->setText(QStringLiteral("x"));
        info.reject();
    });
    dialog.OnCommand(D::kProperties);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(Grid().Column(G::kVoices)[0].lines, lines);
}

TEST_F(ScrStrucDlgTest, AcceptingRefusesADocumentWithoutScorePartAndSelectsIt)
{
    dialog.OnCommand(D::kInsertDocument);
    // Each column counts its own ids, and the newest item has the one before the next. If the next
    // id is 3, the document just inserted has 2.
    const int32_t id = Grid().NextId(G::kDocuments) - 1;
    int scorePart = -1;
    for (int i = 0; i < Grid().Count(G::kScoreParts); ++i)
        if (Grid().Column(G::kScoreParts)[static_cast<std::size_t>(i)].parent == id)
            scorePart = i;
    ASSERT_GE(scorePart, 0);
    // Its new score part goes: the document is left without one.
    Click(ItemCell(G::kScoreParts, scorePart));
    QTest::mouseClick(Button(D::kRemove), Qt::LeftButton);
    // Child 1 is the OK button. The refusal leaves the dialog open, shows message 1153 and makes
    // the faulty document the only selected item, so that Remove can act on it straight away.
    QTest::mouseClick(Child<QPushButton>(dialog, 1), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_TRUE(messages.Shown(1153));
    EXPECT_EQ(Grid().CountSelected(), 1);
    const CScrStrucPos first = Grid().FirstSelected();
    EXPECT_EQ(Grid().Item(first)->id, id);
    // Removing it lets the grid pass into the base grid.
    QTest::mouseClick(Button(D::kRemove), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(dialog, 1), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The inserted document is gone again, so A and B are what reaches the base grid.
    EXPECT_EQ(dialog.BaseGrid().Count(G::kDocuments), 2);
}

} // namespace

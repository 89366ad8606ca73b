// Percussion map: the fields of each staff, dragging links, audition, tabs,
// defaults and templates; the template load and save dialogs.

#include <gtest/gtest.h>

#include <fstream>

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include "../UserDataFixture.h"
#include "dialogs/instruments/ui/DrumSetDlg.h"
#include "Specimen.h"
#include "support/ModalScript.h"

namespace {

// Exercises the percussion map by sending mouse events to the centres of its fields and reading
// back which key each position slot holds. Open sets the line count before OnInitDialog builds the
// map; Drag links a key field and a position field, and Positions finds the slots of a key. Edits
// live in the map's working copy, reach the dialog's set through onLinkChanged, and arrive in
// m_result on accept. Heard replaces the audition while it lives, so sounds can be compared as a
// list of keys.
QPoint Centre(const CDrumField& field)
{
    return {(field.left + field.right) / 2, (field.top + field.bottom) / 2};
}

// Records auditions in place of sounding them. The callbacks capture this object, so the
// destructor must put the previous audition back before they dangle.
struct Heard {
    std::vector<int> keys; // -1 for a stop
    DrumAudition previous;
    Heard()
    {
        previous = SetDrumAudition({[this](int key) { keys.push_back(key); }, [this] { keys.push_back(-1); }});
    }
    ~Heard() { SetDrumAudition(previous); }
};

class DrumMap : public UserDataTest {
protected:
    void Open(int lines)
    {
        dialog.m_lines = lines;
        dialog.OnInitDialog();
    }
    CDrumStatic& Map() { return *dialog.Static(); }
    QPoint Key(int key) { return Centre(*Map().KeyField(key)); }
    QPoint Position(int index) { return Centre(Map().PositionFields()[static_cast<std::size_t>(index)]); }
    // Points are in the map widget's own coordinates. Tests that need to look at the state in
    // mid-drag send the three events themselves.
    void Drag(QPoint from, QPoint to)
    {
        QTest::mousePress(&Map(), Qt::LeftButton, {}, from);
        QTest::mouseMove(&Map(), to);
        QTest::mouseRelease(&Map(), Qt::LeftButton, {}, to);
    }
    void ShiftMove(QPoint to)
    {
        // QTest::mouseMove takes no modifiers, so the event is built by hand. A move has no button
        // of its own; the held left button goes into the button state instead.
        QMouseEvent move(QEvent::MouseMove, to, Map().mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::ShiftModifier);
        QApplication::sendEvent(&Map(), &move);
    }
    // Returns the slots in ascending order, and an empty list for a key without a link. It scans
    // all slots, so a leftover second link would show up too.
    std::vector<int> Positions(int key)
    {
        std::vector<int> found;
        for (int i = 0; i < CDrumMapSet::kSlotCount; ++i)
            if (Map().WorkingMap()[static_cast<std::size_t>(i)] == key)
                found.push_back(i);
        return found;
    }

    CDrumSetDlg dialog;
};

} // namespace

TEST_F(DrumMap, PositionFieldsFollowTheLineCount)
{
    struct Case {
        int lines, below, on;
    };
    // The fields outside the long run are split evenly, so twice the second number plus the third
    // gives 25: five lines have 8 + 9 + 8, one line has 12 + 1 + 12.
    for (const Case& c : {Case{5, 8, 9}, Case{1, 12, 1}, Case{2, 10, 5}, Case{3, 10, 5}, Case{4, 9, 7}}) {
        SCOPED_TRACE(c.lines);
        CDrumMapSet set;
        CDrumStatic map;
        map.Setup(&set, c.lines);
        const auto& fields = map.PositionFields();
        ASSERT_EQ(fields.size(), 25u);
        int below = 0, on = 0, above = 0;
        for (const CDrumField& f : fields) {
            // A field starting at x 168 belongs to the long run. The others count as below until
            // the first long one is met and as above afterwards, which relies on the order of the
            // list.
            const bool longField = f.left == 168;
            if (longField)
                ++on;
            else
                (on == 0 ? below : above)++;
        }
        EXPECT_EQ(below, c.below);
        EXPECT_EQ(on, c.on);
        EXPECT_EQ(above, c.below);
        // Index 12 is the middle of the 25 fields and stays at the same height for every line
        // count tried.
        EXPECT_EQ(Centre(fields[12]).y(), 200);
        EXPECT_EQ(map.KeyFields().size(), 47u);
    }
}

TEST_F(DrumMap, DraggingLinksAKeyToOnePositionOnly)
{
    Open(5);
    int notified = 0;
    // The dialog's own handler is kept and called from the counting one; replacing it outright
    // would cut the dialog off from the change checked in its shown set below.
    auto linked = Map().onLinkChanged;
    Map().onLinkChanged = [&] {
        ++notified;
        linked();
    };
    Drag(Key(38), Position(10));
    EXPECT_EQ(Positions(38), std::vector<int>{10});
    EXPECT_EQ(notified, 1);
    // From the position onto another key: the position takes that key.
    Drag(Position(10), Key(56));
    // A slot holds one key, so 56 pushes 38 out of slot 10 and leaves 38 without a link.
    EXPECT_EQ(Positions(56), std::vector<int>{10});
    EXPECT_TRUE(Positions(38).empty());
    EXPECT_EQ(dialog.ShownSet().GetMap(5)[10], 56);

    // Over another key field there is no target, and releasing changes nothing.
    const CDrumMapSet::Map before = Map().WorkingMap();
    QTest::mousePress(&Map(), Qt::LeftButton, {}, Key(38));
    QTest::mouseMove(&Map(), Key(60));
    EXPECT_TRUE(Map().IsDragging());
    EXPECT_FALSE(Map().HasTarget());
    QTest::mouseRelease(&Map(), Qt::LeftButton, {}, Key(60));
    EXPECT_EQ(Map().WorkingMap(), before);
    EXPECT_EQ(notified, 2);
}

TEST_F(DrumMap, RightClickUnlinksPositionsOnly)
{
    Open(1);
    int notified = 0;
    Map().onLinkChanged = [&] { ++notified; };
    const int linked = 12; // the default 1-line map links the line
    // Without a link to begin with, finding 0 after the click would prove nothing.
    ASSERT_NE(Map().WorkingMap()[linked], 0);
    QTest::mouseClick(&Map(), Qt::RightButton, {}, Position(linked));
    EXPECT_EQ(Map().WorkingMap()[linked], 0);
    EXPECT_EQ(notified, 1);
    // An unlinked position only notifies; a key field does nothing.
    QTest::mouseClick(&Map(), Qt::RightButton, {}, Position(0));
    EXPECT_EQ(notified, 2);
    const CDrumMapSet::Map before = Map().WorkingMap();
    QTest::mouseClick(&Map(), Qt::RightButton, {}, Key(40));
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(Map().WorkingMap(), before);
}

TEST_F(DrumMap, ShiftClickSoundsTheLinkedKeyAndLeavingEveryFieldStopsIt)
{
    Open(1);
    Heard heard;
    Drag(Key(38), Position(10));
    QTest::mousePress(&Map(), Qt::LeftButton, Qt::ShiftModifier, Position(10));
    ShiftMove(Position(0)); // unlinked: key 0
    ShiftMove(QPoint(130, 395));
    QTest::mouseRelease(&Map(), Qt::LeftButton, {}, QPoint(130, 395));
    // 38 comes from the press, 0 from the unlinked position and -1 from the point outside the
    // fields. Recording began before the plain drag, so the list also shows that linking makes no
    // sound and that the release adds no second stop.
    EXPECT_EQ(heard.keys, (std::vector<int>{38, 0, -1}));
}

TEST_F(DrumMap, TabsKeepTheEditsOfEveryLineCount)
{
    Open(5);
    Drag(Key(38), Position(10));
    // Tabs count from 0, lines from 1: tab 0 shows one line, tab 4 five.
    dialog.SelectTab(0);
    EXPECT_EQ(Map().Lines(), 1);
    dialog.SelectTab(4);
    EXPECT_EQ(Positions(38), std::vector<int>{10});
    // Accepting from another tab shows that the result takes in maps that are not on screen.
    dialog.SelectTab(0);
    dialog.accept();
    EXPECT_EQ(dialog.m_result.GetMap(5)[10], 38);
}

TEST_F(DrumMap, DefaultReturnsTheDefaultMapOfTheShownTab)
{
    CDrumMapSet custom;
    // Empty maps for all five line counts match no template, hence the empty name after opening.
    // They also differ from the defaults, so the end of the test can tell which map was reset.
    for (int kind = 1; kind <= 5; ++kind)
        SetDrumMap(custom, kind, CDrumMapSet::Map{});
    dialog.m_result = custom;
    Open(3);
    EXPECT_EQ(dialog.TemplateName(), "");
    QTest::mouseClick(Child<QPushButton>(dialog, 1024), Qt::LeftButton);
    EXPECT_EQ(dialog.TemplateName(), "<default>");
    dialog.accept();
    EXPECT_EQ(dialog.m_result.GetMap(3), CDrumMapSet().GetMap(3));
    EXPECT_EQ(dialog.m_result.GetMap(5), custom.GetMap(5));
}

TEST_F(DrumMap, TemplatesAreSavedWithUnderscoresAndLoadedWithBlanks)
{
    Open(5);
    Drag(Key(38), Position(10));
    OnNextModal<CDrumSetSaveTemplateDlg>([](CDrumSetSaveTemplateDlg& saver) {
        EXPECT_EQ(saver.Combo()->currentIndex(), -1);
        saver.Combo()->setEditText(QStringLiteral("  My Kit "));
        saver.accept();
    });
    dialog.OnSaveTemplate();
    EXPECT_EQ(dialog.TemplateName(), "My Kit");
    std::ifstream file(UserFolder() / "drumset_templates.dat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The newline and the blank tie the match to a whole name at the start of a line, and require
    // an earlier line in the file.
    EXPECT_NE(text.find("\nMy_Kit "), std::string::npos);

    // Back to the defaults, then the template again.
    dialog.OnDefault();
    OnNextModal<CDrumSetLoadTemplateDlg>([](CDrumSetLoadTemplateDlg& loader) {
        // A failed ASSERT leaves only this lambda, not the test around it.
        ASSERT_EQ(loader.Combo()->count(), 2);
        EXPECT_EQ(loader.Combo()->currentText(), "<default>");
        loader.Combo()->setCurrentIndex(1);
        EXPECT_EQ(loader.Combo()->currentText(), "My Kit");
        loader.accept();
    });
    dialog.OnLoadTemplate();
    EXPECT_EQ(dialog.TemplateName(), "My Kit");
    EXPECT_EQ(Positions(38), std::vector<int>{10});
}

TEST_F(DrumMap, TheSaveDialogStaysOpenOnABlankNameAndTheEmptyLoaderChangesNothing)
{
    CDrumSetSaveTemplateDlg saver;
    saver.OnInitDialog();
    saver.Combo()->setEditText(QStringLiteral("   "));
    saver.accept();
    EXPECT_EQ(saver.result(), 0);
    EXPECT_TRUE(saver.m_name.empty());

    // With no names to choose from, accept still closes the dialog as Accepted. A caller has to
    // look at m_name to know whether a template was chosen.
    struct EmptyLoader final : CLoadTemplateDlg {
        std::vector<std::string> TemplateNames() override { return {}; }
    } loader;
    loader.OnInitDialog();
    loader.accept();
    EXPECT_EQ(loader.result(), QDialog::Accepted);
    EXPECT_TRUE(loader.m_name.empty());
}

TEST_F(DrumMap, DraggingPaintsTheLinkInTheHighlight)
{
    Open(5);
    QTest::mousePress(&Map(), Qt::LeftButton, {}, Key(38));
    QTest::mouseMove(&Map(), Position(10));
    // Draws into the picture directly, without waiting for a paint event, while the button is
    // still down.
    Map().Render();
    const QImage& picture = Map().Picture();
    ASSERT_EQ(picture.size(), QSize(460, 400));
    // The position's frame is blue.
    const CDrumField& target = Map().PositionFields()[10];
    // Twenty pixels in from the left on the top row lies on the frame's upper edge, clear of the
    // corner.
    EXPECT_EQ(picture.pixelColor(target.left + 20, target.top), QColor(0, 0, 255));
    Specimen(dialog, "percussion-map-drag.png");
    QTest::mouseRelease(&Map(), Qt::LeftButton, {}, Position(10));
}

// Sizing windows by the dragged edge: the edge read from the geometry, the
// dragged side moved to keep a window's least size, and the effect-parameter
// dialog's layout on it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include "playback/ui/VstWindows.h"
#include "playback/ui/WindowSizing.h"

namespace {

// QRect's right() and bottom() are inclusive, so this rectangle has right 100 + 400 - 1 = 499 and
// bottom 200 + 300 - 1 = 499.
const QRect kBefore(100, 200, 400, 300);

// A drag of `edge` proposing `proposed`, and the geometry the window takes.
struct SizingCase {
    const char* name;
    QRect proposed;
    SizingEdge edge;
    QRect expected;
};

} // namespace

// A side counts as dragged when it moves while its opposite stays put; two opposite sides moving
// by the same amount are a move of the whole window and give no edge on that axis. The axes are
// judged separately, so a sideways move can still come with a dragged bottom.
TEST(WindowSizing, TheDraggedEdgeIsTheSideThatMovedWithoutItsOpposite)
{
    struct Case {
        const char* name;
        // In pixels, positive to the right and down, so a positive left or top shrinks the window
        // while a positive right or bottom grows it.
        int left, top, right, bottom; // moves of each side
        SizingEdge edge;
    };
    const Case cases[] = {
        {"nothing", 0, 0, 0, 0, kSizingNone},
        {"left out", -10, 0, 0, 0, kSizingLeft},
        {"left in", 10, 0, 0, 0, kSizingLeft},
        {"right", 0, 0, 7, 0, kSizingRight},
        {"top", 0, -3, 0, 0, kSizingTop},
        {"bottom", 0, 0, 0, 5, kSizingBottom},
        {"top left", -4, -4, 0, 0, kSizingTopLeft},
        {"top right", 0, 6, -6, 0, kSizingTopRight},
        {"bottom left", 2, 0, 0, 9, kSizingBottomLeft},
        {"bottom right", 0, 0, 3, -3, kSizingBottomRight},
        {"moved", 20, 30, 20, 30, kSizingNone},
        {"moved sideways, bottom dragged", 15, 0, 15, 12, kSizingBottom},
        {"moved down, left dragged", -8, 40, 0, 40, kSizingLeft},
    };
    for (const Case& c : cases) {
        // Built from two corner points because those are inclusive like right() and bottom(): zero
        // moves give back kBefore exactly. For "moved sideways, bottom dragged" the sides become
        // 115, 200, 514 and 511.
        const QRect proposed(QPoint(kBefore.left() + c.left, kBefore.top() + c.top),
            QPoint(kBefore.right() + c.right, kBefore.bottom() + c.bottom));
        EXPECT_EQ(InferSizingEdge(kBefore, proposed), c.edge) << c.name;
    }
}

// The side opposite the dragged one is the anchor. "Short at the top" has its lower end at 20 +
// 200 = 220, so the top becomes 220 - 250 = -30. With no edge the top left corner is the anchor
// and the size grows right and down.
TEST(WindowSizing, TheDraggedSideMovesOutToTheLeastSizeAndTheOtherStays)
{
    const QSize least(300, 250);
    // The upper bound works the same way in reverse: "too wide on the left" ends at 10 + 700 =
    // 710, so the left side comes in to 710 - 600 = 110.
    const QSize most(600, 500);
    const SizingCase cases[] = {
        {"fits", QRect(10, 20, 400, 300), kSizingLeft, QRect(10, 20, 400, 300)},
        {"at the least", QRect(10, 20, 300, 250), kSizingTopLeft, QRect(10, 20, 300, 250)},
        {"one short on the left", QRect(10, 20, 299, 300), kSizingLeft, QRect(9, 20, 300, 300)},
        {"one short on the right", QRect(10, 20, 299, 300), kSizingRight, QRect(10, 20, 300, 300)},
        {"short at the top", QRect(10, 20, 400, 200), kSizingTop, QRect(10, -30, 400, 250)},
        {"short at the top right", QRect(10, 20, 250, 200), kSizingTopRight, QRect(10, -30, 300, 250)},
        {"short at the bottom left", QRect(10, 20, 250, 200), kSizingBottomLeft, QRect(-40, 20, 300, 250)},
        {"short without an edge", QRect(10, 20, 250, 200), kSizingNone, QRect(10, 20, 300, 250)},
        {"too wide on the left", QRect(10, 20, 700, 300), kSizingLeft, QRect(110, 20, 600, 300)},
        {"too high at the bottom", QRect(10, 20, 400, 501), kSizingBottom, QRect(10, 20, 400, 500)},
    };
    for (const SizingCase& c : cases)
        EXPECT_EQ(FitAtDraggedEdge(c.proposed, c.edge, least, most), c.expected) << c.name;
}

TEST(EffectParamsSizing, TheControlsFollowTheEdgesAndTheButtonsStayCentred)
{
    const EffectParamsLayout small = CalcEffectParamsLayout(QSize(400, 300));
    // An odd width next to the even 400 brings out the rounding of the halves.
    const EffectParamsLayout large = CalcEffectParamsLayout(QSize(601, 380));
    // The labels split the width in the middle.
    EXPECT_EQ(small.pluginLabel.left(), large.pluginLabel.left());
    // One pixel column at width / 2 stays free between the labels: column 200 for a width of 400,
    // column 300 for 601, where the division drops the half.
    EXPECT_EQ(small.pluginLabel.right(), 199);
    EXPECT_EQ(small.vendorLabel.left(), 201);
    EXPECT_EQ(large.pluginLabel.right(), 299);
    EXPECT_EQ(large.vendorLabel.left(), 301);
    EXPECT_EQ(400 - small.vendorLabel.right(), 601 - large.vendorLabel.right());
    // The panel and the scroll bar follow the right and bottom edges.
    EXPECT_EQ(small.panel.topLeft(), large.panel.topLeft());
    EXPECT_EQ(400 - small.panel.right(), 601 - large.panel.right());
    EXPECT_EQ(300 - small.panel.bottom(), 380 - large.panel.bottom());
    // right() is the panel's last column, so the + 1 puts the scroll bar directly against it with
    // neither gap nor overlap.
    EXPECT_EQ(small.scrollBar.left(), small.panel.right() + 1);
    EXPECT_EQ(400 - small.scrollBar.right(), 601 - large.scrollBar.right());
    EXPECT_EQ(small.scrollBar.bottom(), small.panel.bottom());
    // The buttons keep their sizes, their gap and their distance from the bottom,
    // centred as a pair.
    EXPECT_EQ(small.ok.size(), large.ok.size());
    EXPECT_EQ(small.cancel.size(), large.cancel.size());
    EXPECT_EQ(small.cancel.left() - small.ok.right(), large.cancel.left() - large.ok.right());
    EXPECT_EQ(300 - small.ok.bottom(), 380 - large.ok.bottom());
    // Compares the free columns left of OK with those right of Cancel. They may differ by one,
    // since an odd remainder can't be split evenly.
    for (const auto& [layout, width] : {std::pair{small, 400}, std::pair{large, 601}})
        EXPECT_LE(std::abs(layout.ok.left() - (width - 1 - layout.cancel.right())), 1) << width;
    EXPECT_EQ(small.missing, QSize(0, 0));
}

TEST(EffectParamsSizing, ASizeTooSmallMovesTheDraggedEdgeOutByWhatIsMissing)
{
    // The least size: a panel of 26 pixels and room for the pair of buttons.
    const QRect fine(100, 100, 400, 300);
    // The panel takes up the change in height, so the least height is 300 less whatever the panel
    // has beyond 26. A panel of 200 would give 300 - 174 = 126.
    const int lowest = 300 - (CalcEffectParamsLayout(fine.size()).panel.height() - 26);
    const EffectParamsLayout at = CalcEffectParamsLayout(fine.size());
    // The width of the button pair, counted inclusively, plus the plugin label's left margin on
    // both sides.
    const int narrowest = at.cancel.right() - at.ok.left() + 1 + 2 * at.pluginLabel.left();
    // These four checks pin the limits from both sides: nothing is missing at the limit, and one
    // pixel less misses exactly one on that axis alone. They are assertions because the cases
    // below are computed from both limits.
    ASSERT_EQ(CalcEffectParamsLayout(QSize(400, lowest)).missing, QSize(0, 0));
    ASSERT_EQ(CalcEffectParamsLayout(QSize(400, lowest - 1)).missing, QSize(0, 1));
    ASSERT_EQ(CalcEffectParamsLayout(QSize(narrowest, 300)).missing, QSize(0, 0));
    ASSERT_EQ(CalcEffectParamsLayout(QSize(narrowest - 1, 300)).missing, QSize(1, 0));
    // Rectangles dragged from the top end at 360 + 40 = 400 and those dragged from the left at 450
    // + 50 = 500; these sums are the fixed ends in the expected values.
    const SizingCase cases[] = {
        {"fits", fine, kSizingBottomRight, fine},
        {"lowest", QRect(100, 100, 400, lowest), kSizingBottom, QRect(100, 100, 400, lowest)},
        {"low from the bottom", QRect(100, 100, 400, 40), kSizingBottom, QRect(100, 100, 400, lowest)},
        {"low from the top", QRect(100, 360, 400, 40), kSizingTop, QRect(100, 400 - lowest, 400, lowest)},
        {"low from the top left", QRect(100, 360, 400, 40), kSizingTopLeft, QRect(100, 400 - lowest, 400, lowest)},
        {"narrow from the left", QRect(450, 100, 50, 300), kSizingLeft, QRect(500 - narrowest, 100, narrowest, 300)},
        {"narrow from the right", QRect(100, 100, 50, 300), kSizingRight, QRect(100, 100, narrowest, 300)},
        {"both from the bottom left", QRect(450, 100, 50, 40), kSizingBottomLeft,
            QRect(500 - narrowest, 100, narrowest, lowest)},
        {"both from the top right", QRect(100, 360, 50, 40), kSizingTopRight,
            QRect(100, 400 - lowest, narrowest, lowest)},
    };
    for (const SizingCase& c : cases)
        EXPECT_EQ(FitEffectParamsRect(c.proposed, c.edge), c.expected) << c.name;
}

TEST(EffectParamsSizing, TheDialogKeepsItsLeastSizeAtTheEdgeDraggedInTheWindow)
{
    CNativeEffectParamsDialog dialog(nullptr, nullptr);
    dialog.show();
    QApplication::processEvents();
    const QRect start(200, 200, 500, 300);
    dialog.setGeometry(start);
    QApplication::processEvents();
    // setGeometry names no edge, so the drags below only make sense as changes from a known
    // geometry; the test stops here if the window did not take it.
    ASSERT_EQ(dialog.geometry(), start);
    // A one-pixel proposal is short on both axes, so the result has the least width and height.
    // Only its size is used.
    const QRect least = FitEffectParamsRect(QRect(0, 0, 1, 1), kSizingNone);

    // The left edge dragged far right: the left edge comes back out, the right
    // edge stays.
    dialog.setGeometry(QRect(650, 200, 50, 300));
    // The proposal ends at 650 + 50 = 700, the same right end as the start's 200 + 500, so only
    // the left side has moved.
    QApplication::processEvents();
    EXPECT_EQ(dialog.geometry(), QRect(700 - least.width(), 200, least.width(), 300));
    // The top edge dragged far down: the top comes back up, the bottom stays.
    const QRect now = dialog.geometry();
    // Keeps the current left and width so that only the top moves: 480 + 20 = 500 is the lower end
    // the window already had.
    dialog.setGeometry(QRect(now.left(), 480, now.width(), 20));
    QApplication::processEvents();
    EXPECT_EQ(dialog.geometry(), QRect(now.left(), 500 - least.height(), now.width(), least.height()));
    // The controls are laid out for the size kept.
    const EffectParamsLayout layout = CalcEffectParamsLayout(dialog.size());
    // The Cancel button is looked up by its object name, "2".
    EXPECT_EQ(dialog.findChild<QPushButton*>("2")->geometry(), layout.cancel);
    EXPECT_EQ(dialog.ScrollBar()->geometry(), layout.scrollBar);
    // At the least height the panel is down to the 26 pixels from which the previous test derives
    // its limit.
    EXPECT_EQ(dialog.Panel()->height(), 26);
}

// The frame's splitter: an image pane taken out stays owned by the frame
// until its deferred delete, so a frame that goes first takes it along.

#include <gtest/gtest.h>

#include <QPointer>
#include <QWidget>

#include "dialogs/layout/ui/EMFFrame.h"

namespace {

class CPane : public QWidget, public IPaneView {
public:
    void SetPaneInfo(int, int) override {}
    QWidget* Widget() override { return this; }
};

} // namespace

TEST(EMFSplitter, ARemovedImagePaneGoesWithItsFrame)
{
    auto frame = std::make_unique<QWidget>();
    auto* splitter = new CEMFSplitter([] { return new CPane; }, frame.get());
    ASSERT_TRUE(splitter->SplitAt(50));
    ASSERT_NE(splitter->ImagePane(), nullptr);
    QPointer<QWidget> image = splitter->ImagePane()->Widget();
    splitter->DeleteImagePane();
    EXPECT_EQ(splitter->PaneCount(), 1);
    EXPECT_EQ(splitter->ImagePane(), nullptr);
    ASSERT_FALSE(image.isNull()) << "the delete is deferred";
    frame.reset();
    EXPECT_TRUE(image.isNull());
}

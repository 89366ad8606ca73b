/*
 * Shows a document in one pane or two and switches the arrangement by command id. The frame turns
 * commands into calls on its splitter, which makes views through the factory and tells them their
 * position. The score view stays from construction on, while the image view comes and goes with
 * the second pane. Every change of panes or mode ends in AssignPaneInfo, so the views' idea of
 * their place follows count() and m_image.
 */
#include "dialogs/layout/ui/EMFFrame.h"

#include <algorithm>

#include <QVBoxLayout>

namespace {

constexpr int kViewTiffAndEnf = 33218;
constexpr int kViewEnfOnly = 33219;
constexpr int kViewTiffOnly = 33220;
constexpr int kHorizontal = 852;
constexpr int kVertical = 853;

} // namespace

CEMFSplitter::CEMFSplitter(ViewFactory factory, QWidget* parent)
    : QSplitter(Qt::Vertical, parent), m_factory(std::move(factory))
{
    setChildrenCollapsible(false);
    m_score = m_factory();
    addWidget(m_score->Widget());
    AssignPaneInfo();
}

IPaneView* CEMFSplitter::Pane(int index) const
{
    // A lone pane is the score at index 0; once split, the score moves to index 1.
    if (count() == 1)
        return index == 0 ? m_score : nullptr;
    if (index == 0)
        return m_image;
    return index == 1 ? m_score : nullptr;
}

IPaneView* CEMFSplitter::ImagePane() const
{
    return count() == 2 ? m_image : nullptr;
}

IPaneView* CEMFSplitter::ScorePane() const
{
    return m_score;
}

void CEMFSplitter::AssignPaneInfo()
{
    if (count() == 2 && m_image) {
        m_image->SetPaneInfo(2, 0);
        m_score->SetPaneInfo(2, 1);
    } else {
        m_score->SetPaneInfo(1, 0);
    }
}

bool CEMFSplitter::SplitAt(int position)
{
    if (count() >= 2)
        return false;
    m_image = m_factory();
    if (!m_image)
        return false;
    // The image pane goes on top (rows) or on the right (columns).
    if (m_mode == 0)
        insertWidget(0, m_image->Widget());
    else
        addWidget(m_image->Widget());
    const int total = m_mode == 0 ? height() : width();
    // The upper bound is never below 10, as std::clamp needs low <= high. With a height of 600,
    // position 300 gives 300 and 300, and position 5 gives 10 and 590.
    const int first = std::clamp(position, 10, std::max(10, total - 10));
    if (m_mode == 0)
        setSizes({first, std::max(10, total - first)});
    else
        setSizes({first, std::max(10, total - first)});
    AssignPaneInfo();
    return true;
}

void CEMFSplitter::DeleteImagePane()
{
    if (count() < 2 || !m_image)
        return;
    // The setParent below takes the widget out of the splitter at once, so count() is already 1
    // for AssignPaneInfo and for a SplitAt that follows directly; deleteLater alone would leave
    // two panes until the event loop runs.
    QWidget* widget = m_image->Widget();
    m_image = nullptr;
    widget->hide();
    // Out of the splitter but still owned by the frame: a frame that goes before
    // the deferred delete takes the pane with it.
    widget->setParent(parentWidget());
    widget->deleteLater();
    AssignPaneInfo();
}

void CEMFSplitter::ApplyMode(int mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    setOrientation(mode == 0 ? Qt::Vertical : Qt::Horizontal);
    if (count() == 2 && m_image) {
        // Image on top in rows, on the right in columns; each pane gets half.
        if (mode == 0)
            insertWidget(0, m_image->Widget());
        else
            addWidget(m_image->Widget());
        const int half = std::max(10, (mode == 0 ? height() : width()) / 2);
        setSizes({half, half});
    }
    AssignPaneInfo();
}

void CEMFSplitter::SetRowMode()
{
    ApplyMode(0);
}

void CEMFSplitter::SetColumnMode()
{
    ApplyMode(1);
}

CEMFFrame::CEMFFrame(CEMFSplitter::ViewFactory factory, QWidget* parent)
    : QWidget(parent), m_splitter(new CEMFSplitter(std::move(factory), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);
}

double CEMFFrame::FirstPaneShare() const
{
    const QList<int> sizes = m_splitter->sizes();
    int total = 0;
    for (int size : sizes)
        total += size;
    // Sizes 150 and 450 give 0.25; a splitter with no extent yet counts as one full pane.
    return total > 0 && !sizes.isEmpty() ? static_cast<double>(sizes.front()) / total : 1.0;
}

bool CEMFFrame::OnCommand(int id)
{
    const bool columns = m_splitter->GetMode() == 1;
    const int extent = columns ? m_splitter->width() : m_splitter->height();
    switch (id) {
    case kViewTiffAndEnf:
        // SplitAt refuses while two panes exist, so the old image pane goes first and a new view
        // is made each time.
        m_splitter->DeleteImagePane();
        m_splitter->SplitAt(extent / 2);
        return true;
    case kViewEnfOnly:
        m_splitter->DeleteImagePane();
        return true;
    case kViewTiffOnly:
        m_splitter->DeleteImagePane();
        // The score is left a thin strip: 20 pixels on the left in columns, 40 at the bottom in
        // rows.
        m_splitter->SplitAt(columns ? 20 : extent - 40);
        return true;
    case kHorizontal:
        m_splitter->SetRowMode();
        return true;
    case kVertical:
        m_splitter->SetColumnMode();
        return true;
    default:
        return false;
    }
}

bool CEMFFrame::IsCommandChecked(int id) const
{
    const bool two = m_splitter->PaneCount() == 2;
    const bool rows = m_splitter->GetMode() == 0;
    const double share = FirstPaneShare();
    switch (id) {
    case kViewTiffAndEnf: return two && share > 0.2 && share < 0.8;
    // The first pane is the image in rows but the score in columns, so the tests are mirrored. In
    // rows, a height of 600 split at 560 gives about 0.93 and checks kViewTiffOnly.
    case kViewEnfOnly: return !two || (rows ? share < 0.2 : share > 0.8);
    case kViewTiffOnly: return two && (rows ? share > 0.8 : share < 0.2);
    case kHorizontal: return rows;
    case kVertical: return !rows;
    default: return false;
    }
}

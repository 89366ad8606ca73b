/*
 * Stacks one or two MIDI views in a vertical splitter inside a frame and keeps the two panes in
 * step. The frame builds the first pane from a factory in its constructor; the second comes later
 * through SplitRow, from a factory shared by all frames. When one pane changes, the frame's Sync
 * methods copy its state to the other, and a shared flag stops the receiving pane from echoing the
 * change back.
 */
#include "midiviews/MidiFrame.h"

#include <QResizeEvent>
#include <QVBoxLayout>

#include "midiviews/MidiViewBase.h"

namespace {
MidiPaneFactory& SecondRowClass()
{
    // Starts empty, and SplitRow refuses to split while its copy of the factory is empty.
    static MidiPaneFactory factory;
    return factory;
}
constexpr int kSmallestPane = 10;
} // namespace

// ---- CMidiBaseFrame

CMidiBaseFrame::CMidiBaseFrame(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void CMidiBaseFrame::SetView(QWidget* view)
{
    m_view = view;
    if (view)
        layout()->addWidget(view);
}

// ---- CMidiSplitter

CMidiSplitter::CMidiSplitter(QWidget* parent) : QSplitter(Qt::Vertical, parent)
{
    setChildrenCollapsible(false);
}

void CMidiSplitter::SetRowClasses(MidiPaneFactory first, MidiPaneFactory second)
{
    m_first = std::move(first);
    m_second = std::move(second);
}

// Null for a row out of range, and also for a widget that is not a CMidiViewBase.
CMidiViewBase* CMidiSplitter::GetPane(int row) const
{
    return row >= 0 && row < count() ? dynamic_cast<CMidiViewBase*>(widget(row)) : nullptr;
}

CMidiViewBase* CMidiSplitter::CreateView(int row, CDocument* document, CScoreDocModel* model)
{
    auto* frame = dynamic_cast<CMidiFrame*>(parentWidget());
    const MidiPaneFactory& factory = row == 0 ? m_first : m_second;
    if (!factory)
        return nullptr;
    CMidiViewBase* first = row > 0 ? GetPane(0) : nullptr;
    const int firstScroll = first ? first->GetScrollPosition().x() : 0;
    // Sync calls the new view makes while being built return at once, so its initial state cannot
    // overwrite the first pane's.
    if (frame)
        frame->SetSyncing(true);
    CMidiViewBase* view = factory(document, model, this);
    if (view) {
        view->setMinimumSize(kSmallestPane, kSmallestPane);
        view->SetFrame(frame);
        addWidget(view);
    }
    if (frame)
        frame->SetSyncing(false);
    if (view && first && frame) {
        // Part and track go first, so the full update works on the right data; scroll and zoom are
        // copied again after it.
        frame->SyncPartAndTrack(first);
        view->OnUpdate(nullptr, kMidiHintFull, nullptr);
        frame->SyncScrollAndZoom(first);
        // Puts the first pane back where it stood before the split.
        first->ScrollHorizontal(firstScroll);
    }
    return view;
}

bool CMidiSplitter::SplitRow(int position)
{
    if (count() != 1 || !m_second)
        return false;
    CMidiViewBase* view = CreateView(1, m_document, m_model);
    if (!view)
        return false;
    const int total = height();
    // A position outside the splitter's height is ignored and the default division stays.
    if (position > 0 && position < total)
        setSizes({position, total - position});
    return true;
}

bool CMidiSplitter::DeleteRow(int /*row*/)
{
    if (count() != 2)
        return false;
    QWidget* second = widget(1);
    second->hide();
    second->setParent(nullptr);
    delete second;
    return true;
}

// Keeps the ratio c0:c1. With 600 available and old heights 400 and 200, h1 = 600 / (2 + 1) = 200
// and h0 = 400. A zero c1 avoids the division and gives m1.
void CMidiSplitter::RowHeights(int available, int c0, int m0, int c1, int m1, int& h0, int& h1)
{
    h1 = c1 > 0 ? static_cast<int>(available / (static_cast<double>(c0) / c1 + 1) + 0.5) : m1;
    if (h1 < m1 && available > m0 + m1)
        h1 = m1;
    h0 = std::max(available - h1, m0);
}

void CMidiSplitter::resizeEvent(QResizeEvent* event)
{
    // Must be read before the base class handles the resize, which redistributes the heights.
    const QList<int> before = sizes();
    QSplitter::resizeEvent(event);
    if (count() != 2 || before.size() != 2)
        return;
    const int available = event->size().height() - handleWidth();
    int h0, h1;
    RowHeights(available, before[0], kSmallestPane, before[1], kSmallestPane, h0, h1);
    setSizes({h0, h1});
}

// ---- CMidiFrame

void CMidiFrame::SetSecondRowClass(MidiPaneFactory factory)
{
    SecondRowClass() = std::move(factory);
}

const MidiPaneFactory& CMidiFrame::GetSecondRowClass()
{
    return SecondRowClass();
}

CMidiFrame::CMidiFrame(CDocument* document, CScoreDocModel* model, MidiPaneFactory firstRow, QWidget* parent)
    : CMidiBaseFrame(parent), m_splitter(new CMidiSplitter(this))
{
    layout()->addWidget(m_splitter);
    m_splitter->m_document = document;
    m_splitter->m_model = model;
    // The second factory is copied here, so a later SetSecondRowClass affects only frames created
    // afterwards.
    m_splitter->SetRowClasses(std::move(firstRow), SecondRowClass());
    // Assigned directly because SetView would move the pane out of the splitter into the frame's
    // layout.
    m_view = m_splitter->CreateView(0, document, model);
}

CMidiViewBase* CMidiFrame::GetOtherPane(const QWidget* view) const
{
    CMidiViewBase* first = m_splitter->GetPane(0);
    if (view == first)
        return m_splitter->GetPane(1);
    return first;
}

// Returns false without running the step when a sync is already under way or there is no other
// pane.
bool CMidiFrame::WithOtherPane(CMidiViewBase* view, const std::function<void(CMidiViewBase* other)>& step)
{
    if (m_syncing)
        return false;
    CMidiViewBase* other = GetOtherPane(view);
    if (!other || other == view)
        return false;
    m_syncing = true;
    step(other);
    m_syncing = false;
    return true;
}

void CMidiFrame::SyncScrollAndZoom(CMidiViewBase* view)
{
    WithOtherPane(view, [view](CMidiViewBase* other) {
        other->SetHeaderWidth(view->GetHeaderWidth());
        other->SetTimeScale(view->GetTimeScale());
        other->ScrollHorizontal(view->GetScrollPosition().x());
        other->viewport()->update();
    });
}

void CMidiFrame::SyncEditMode(CMidiViewBase* view)
{
    WithOtherPane(view, [view](CMidiViewBase* other) {
        other->SetEditMode(view->GetEditMode());
        other->UpdateView(view, kMidiHintFull, nullptr);
    });
}

void CMidiFrame::SyncPartAndTrack(CMidiViewBase* view)
{
    const bool synced = WithOtherPane(view, [view](CMidiViewBase* other) {
        other->SetPart(view->GetPart());
        auto* from = dynamic_cast<CMidiPerTrackView*>(view);
        auto* to = dynamic_cast<CMidiPerTrackView*>(other);
        if (from && to)
            to->SetTrack(from->GetTrack());
    });
    if (!synced)
        return;
    // These run after the step because inside it the flag is still set and both would do nothing.
    SyncEditMode(view);
    SyncScrollAndZoom(view);
}

QRect KaraokeFrameRect(const QRect& mainClient)
{
    return QRect(0, 0, mainClient.width(), mainClient.height() / 3);
}

#pragma once
// The score document's frame: a splitter of at most two panes. With two,
// pane 0 shows the page images (on top in row mode, on the right in
// column mode) and pane 1 the score.

#include <functional>

#include <QSplitter>
#include <QWidget>

// A view that a splitter pane holds.
class IPaneView {
public:
    virtual ~IPaneView() = default;
    virtual void SetPaneInfo(int count, int index) = 0;
    virtual QWidget* Widget() = 0;
};

class CEMFSplitter final : public QSplitter {
public:
    using ViewFactory = std::function<IPaneView*()>;

    CEMFSplitter(ViewFactory factory, QWidget* parent);

    // 0 rows (panes one above the other), 1 columns (side by side).
    int GetMode() const { return m_mode; }
    void SetRowMode();
    void SetColumnMode();
    int PaneCount() const { return count(); }
    IPaneView* Pane(int index) const;
    // The image pane (index 0 of two), else null.
    IPaneView* ImagePane() const;
    // The score pane: the single pane, or index 1 of two.
    IPaneView* ScorePane() const;
    // Splits at x (column mode) or y (row mode) when there is one pane.
    bool SplitAt(int position);
    // Removes the image pane when there are two.
    void DeleteImagePane();

private:
    void AssignPaneInfo();
    void ApplyMode(int mode);

    ViewFactory m_factory;
    int m_mode = 0;
    IPaneView* m_score = nullptr;
    IPaneView* m_image = nullptr;
};

class CEMFFrame final : public QWidget {
public:
    CEMFFrame(CEMFSplitter::ViewFactory factory, QWidget* parent = nullptr);

    CEMFSplitter& GetSplitter() { return *m_splitter; }
    // 33218-33220, 852, 853; false for other ids.
    bool OnCommand(int id);
    // Check mark of one of those commands.
    bool IsCommandChecked(int id) const;

private:
    // Share of pane (0,0) of the splitter's area, 0 to 1.
    double FirstPaneShare() const;

    CEMFSplitter* m_splitter;
};

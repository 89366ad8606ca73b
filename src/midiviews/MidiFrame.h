#pragma once
// The frames of the MIDI windows: the base frame of every MIDI view, the
// frame with a splitter of at most two rows whose panes are kept in step,
// and the karaoke frame across the top of the main window.

#include <functional>

#include <QPointer>
#include <QSplitter>
#include <QWidget>

class CMidiViewBase;
class CDocument;
class CScoreDocModel;

class CMidiBaseFrame : public QWidget {
public:
    explicit CMidiBaseFrame(QWidget* parent = nullptr);
    // The frame's one view (row 0).
    QWidget* GetView() const { return m_view; }
    void SetView(QWidget* view);

protected:
    QWidget* m_view = nullptr;
};

// Makes the view of a row for a document.
using MidiPaneFactory = std::function<CMidiViewBase*(CDocument* document, CScoreDocModel* model, QWidget* parent)>;

class CMidiSplitter : public QSplitter {
public:
    explicit CMidiSplitter(QWidget* parent = nullptr);
    void SetRowClasses(MidiPaneFactory first, MidiPaneFactory second);
    bool HasSecondRowClass() const { return static_cast<bool>(m_second); }
    int GetRowCount() const { return count(); }
    // Only while there is one row and a second-row class.
    bool SplitRow(int position);
    // With two rows the second goes, whatever row is asked for.
    bool DeleteRow(int row);
    CMidiViewBase* GetPane(int row) const;
    // Creates the view of a row; the first pane's content is copied to a second.
    CMidiViewBase* CreateView(int row, CDocument* document, CScoreDocModel* model);
    // Keeps the proportion of the two rows at the available height.
    static void RowHeights(int available, int c0, int m0, int c1, int m1, int& h0, int& h1);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    MidiPaneFactory m_first;
    MidiPaneFactory m_second;
    CDocument* m_document = nullptr;
    CScoreDocModel* m_model = nullptr;
    friend class CMidiFrame;
};

class CMidiFrame : public CMidiBaseFrame {
public:
    // The second-row class of the program; unset until the controllers view exists.
    static void SetSecondRowClass(MidiPaneFactory factory);
    static const MidiPaneFactory& GetSecondRowClass();

    CMidiFrame(CDocument* document, CScoreDocModel* model, MidiPaneFactory firstRow, QWidget* parent = nullptr);
    CMidiSplitter& GetSplitter() { return *m_splitter; }
    CMidiViewBase* GetOtherPane(const QWidget* view) const;
    void SyncScrollAndZoom(CMidiViewBase* view);
    void SyncEditMode(CMidiViewBase* view);
    void SyncPartAndTrack(CMidiViewBase* view);
    bool IsSyncing() const { return m_syncing; }
    void SetSyncing(bool syncing) { m_syncing = syncing; }

private:
    // Runs step on the other pane, guarded against its echo; false without one.
    bool WithOtherPane(CMidiViewBase* view, const std::function<void(CMidiViewBase* other)>& step);

    CMidiSplitter* m_splitter;
    bool m_syncing = false;
};

class CMidiKaraokeFrame : public CMidiBaseFrame {
public:
    using CMidiBaseFrame::CMidiBaseFrame;
};

// The karaoke frame: at the top of the main window's client area, full width, a third high.
QRect KaraokeFrameRect(const QRect& mainClient);

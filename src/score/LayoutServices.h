#pragma once
// What the model asks of layout: laying a part out in pages, the page lines'
// results some edits read, the width edits that need those lines, measuring
// texts on open and drawing the frame of a missing page image. Layout
// registers its implementation once at start-up; until then (a program
// without layout) a part has no pages and these calls do nothing. Edits made
// through it are recorded in the caller's transaction.

#include <cstdint>
#include <memory>
#include <vector>

class CChunkItem;
class CEditTransaction;
class CPageImage;
class CPart;
class CScore;
class CScorePage;
class CStaleMark;
class CSystem;
class IProgressJob;
class QImage;

// Keeps a part's systems in proportion to their lines across a change of its
// page formats: Capture before, Apply after.
class ISystemWidthSnapshot {
public:
    virtual ~ISystemWidthSnapshot() = default;
    virtual void Capture(bool paginateFirst) = 0;
    virtual void Apply(CEditTransaction* transaction) = 0;
};

class ILayoutServices {
public:
    // The part's bars into lines and the lines onto pages, from scratch.
    virtual void Paginate(CPart& part) = 0;
    // The page lines of the systems the mark names lay out again, and the
    // lines after them as far as their breaks moved; false, with nothing
    // changed, when the parts must be paginated.
    virtual bool RefreshStaleLines(CScore& score, const CStaleMark& mark) = 0;
    virtual void DeletePage(CScorePage* page) = 0;
    // Each page learns its number in the score, its index in the list.
    virtual void NumberPages(const std::vector<CScorePage*>& pages) = 0;
    // Every line of the pages lays out again and rebuilds its items.
    virtual void ResetLines(const std::vector<CScorePage*>& pages) = 0;
    // The first system of each page line of the part, page by page.
    virtual std::vector<const CSystem*> LineStarts(const CPart& part) = 0;
    // The first system of each page of the part.
    virtual std::vector<const CSystem*> PageStarts(const CPart& part) = 0;
    virtual std::unique_ptr<ISystemWidthSnapshot> SnapshotSystemWidths(IProgressJob* progress, CPart& part) = 0;
    // From system first to last, a page line at a time: its systems, per
    // line of them at most, share its width.
    virtual void DivideSystemWidthsUndoable(CPart& part, CEditTransaction* transaction, int first, int last,
                                            int perLine) = 0;
    // The systems of the item's line take their shown widths; with `stretch`
    // they are then scaled by (available + delta) / available.
    virtual void ResizeLineSystemsUndoable(CEditTransaction* transaction, const CChunkItem* item, bool stretch,
                                           int32_t delta) = 0;

    // Texts and lyrics measured with the device of the document's first
    // view; false when there is none (nothing is measured then).
    virtual bool MeasureTextsWithFirstView(CScore& score) = 0;
    // The frame and text shown for a page image that is not loaded, drawn
    // on a white canvas of the display size.
    virtual void DrawMissingPageImage(QImage& canvas, const CPageImage& image) = 0;

protected:
    ~ILayoutServices() = default;
};

// The registered services, or ones that do nothing.
ILayoutServices& LayoutServices();
void RegisterLayoutServices(ILayoutServices* services);

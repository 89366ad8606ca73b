/*
 * Gives the model its way to layout: LayoutServices returns the registered implementation, or a
 * do-nothing object while none is registered, so callers need no null test. The page deleter takes
 * the same way, so pages are destroyed by the side that implements layout.
 */
#include "score/LayoutServices.h"

#include "score/ScorePageList.h"

namespace {

// Given out in place of null, so Capture and Apply can be called without a test.
class CNoSnapshot final : public ISystemWidthSnapshot {
public:
    void Capture(bool) override {}
    void Apply(CEditTransaction*) override {}
};

// Without layout no page is ever made.
class CNoLayout final : public ILayoutServices {
public:
    void Paginate(CPart&) override {}
    bool RefreshStaleLines(CScore&, const CStaleMark&) override { return false; }
    void DeletePage(CScorePage*) override {}
    void NumberPages(const std::vector<CScorePage*>&) override {}
    void ResetLines(const std::vector<CScorePage*>&) override {}
    std::vector<const CSystem*> LineStarts(const CPart&) override { return {}; }
    std::vector<const CSystem*> PageStarts(const CPart&) override { return {}; }
    std::unique_ptr<ISystemWidthSnapshot> SnapshotSystemWidths(IProgressJob*, CPart&) override
    {
        return std::make_unique<CNoSnapshot>();
    }
    void DivideSystemWidthsUndoable(CPart&, CEditTransaction*, int, int, int) override {}
    void ResizeLineSystemsUndoable(CEditTransaction*, const CChunkItem*, bool, int32_t) override {}
    bool MeasureTextsWithFirstView(CScore&) override { return false; }
    void DrawMissingPageImage(QImage&, const CPageImage&) override {}
};

CNoLayout g_noLayout;
// Not owned: the registered object must outlive its last use here.
ILayoutServices* g_services = nullptr;

} // namespace

ILayoutServices& LayoutServices()
{
    return g_services ? *g_services : g_noLayout;
}

void RegisterLayoutServices(ILayoutServices* services)
{
    // Null brings back the do-nothing object.
    g_services = services;
}

void CScorePageDeleter::operator()(CScorePage* page) const
{
    if (page)
        LayoutServices().DeletePage(page);
}

// The layout passes a system and the system manager run over their bars:
// horizontal spacing and automatic beaming.

#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/SpacingEngine.h"
#include "score/System.h"
#include "score/SystemManager.h"

namespace {

constexpr int kAllStaves = 0x7FFFFFFF;

} // namespace

void CSystem::Respace(CEditTransaction* transaction)
{
    // The measures are recomputed first, so the spacing engine on the next line runs on up-to-date
    // ones; swapping the two would space the system from old values.
    RecomputeMeasures();
    CSpacingEngine(*this, transaction, true, 0, kAllStaves).Run();
}

void CSystem::AutoBeam(CEditTransaction* transaction)
{
    // Slots without a measure and ossia measures are passed over; the rest are beamed whether
    // selected or not.
    for (int slot = 0; slot < GetMeasureCount(); ++slot)
        if (CMeasure* measure = GetMeasure(slot); measure && !measure->IsOssia())
            measure->AutoBeamMeasure(transaction);
}

// The result tells that at least one selected, non-ossia measure was handed to the beamer, not
// that its beams came out different.
bool CSystem::AutoBeamSelected(CEditTransaction* transaction)
{
    bool any = false;
    for (int slot = 0; slot < GetMeasureCount(); ++slot)
        if (CMeasure* measure = GetMeasure(slot); measure && !measure->IsOssia() && measure->IsMeasureSelected()) {
            measure->AutoBeamMeasure(transaction);
            any = true;
        }
    return any;
}

bool CSystemManager::RespaceAll(CEditTransaction* transaction)
{
    Respace(transaction);
    return true;
}

// One selected measure is enough to respace its whole system, because CSystem::Respace has no
// narrower range than all staves. Systems without a selection keep their spacing.
bool CSystemManager::RespaceSelected(CEditTransaction* transaction)
{
    bool any = false;
    for (int n = 0; n < GetSystemCount(); ++n)
        if (CSystem* system = GetSystem(n); system->HasSelectedMeasure()) {
            system->Respace(transaction);
            any = true;
        }
    return any;
}

void CSystemManager::Respace(CEditTransaction* transaction)
{
    for (int n = 0; n < GetSystemCount(); ++n)
        GetSystem(n)->Respace(transaction);
}

bool CSystemManager::AutoBeamSelected(CEditTransaction* transaction)
{
    bool any = false;
    // The |= evaluates its right side even when any is already true, so later systems are still
    // beamed; a short-circuiting || would stop at the first hit.
    for (int n = 0; n < GetSystemCount(); ++n)
        any |= GetSystem(n)->AutoBeamSelected(transaction);
    return any;
}

// Ossia measures take part here, unlike in the beaming passes; only empty slots are skipped.
void CSystem::MergeNearbyChords(CEditTransaction* transaction)
{
    for (int slot = 0; slot < GetMeasureCount(); ++slot)
        if (CMeasure* measure = GetMeasure(slot))
            measure->MergeNearbyChords(transaction);
}

bool CScore::AutoBeamSelected(CEditTransaction* transaction)
{
    bool any = false;
    for (int n = 0; n < GetPartCount(); ++n)
        if (CPart* part = GetPart(n))
            any |= part->GetSystemManager().AutoBeamSelected(transaction);
    return any;
}

// Empty part slots are skipped, and the call runs for the remaining parts even after one has
// reported a change.
bool CScore::RespaceSelected(CEditTransaction* transaction)
{
    bool any = false;
    for (int n = 0; n < GetPartCount(); ++n)
        if (CPart* part = GetPart(n))
            any |= part->GetSystemManager().RespaceSelected(transaction);
    return any;
}

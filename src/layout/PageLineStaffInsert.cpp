// Inserting a staff from a page line: where a new normal or ossia staff
// goes next to a staff of the line, or which hidden staff is shown instead.

#include <vector>

#include "layout/LineStaff.h"
#include "layout/PageLine.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"

// Picks either an insertion index or an existing staff to reuse, then makes the edits. Returns the
// staff used, or null when the reference is not on this line, has no part behind it, or the kind
// is unknown; those cases are refused before anything is edited.
CStaff* CPageLine::InsertStaffUndoable(CEditTransaction* transaction, const CLineStaff* reference, bool below,
                                       int kind, int32_t x)
{
    if (!reference || IndexOfLineStaff(reference) < 0 || !reference->GetStaff())
        return nullptr;
    CStaff* referenceStaff = reference->GetStaff();
    CSystemManager* manager = referenceStaff->GetSystemManager();
    CPart* part = manager ? manager->GetPart() : nullptr;
    if (!part)
        return nullptr;
    const int c = manager->GetStaffIndex(referenceStaff);
    const int n = manager->GetStaffCount();
    if (c < 0 || c >= n)
        return nullptr;

    const auto shownHere = [this](const CStaff* staff) {
        const int slot = staff->GetStaffIndex();
        // One shown measure in any system of the line is enough.
        for (int k = 0; k < GetSystemCount(); ++k)
            if (const CMeasure* measure = GetSystem(k)->GetMeasure(slot); measure && measure->IsShown())
                return true;
        return false;
    };
    // Shown in the line with an ossia piece in the bar under x.
    const auto ossiaAt = [this, x](const CStaff* staff) {
        const int slot = staff->GetStaffIndex();
        for (int k = 0; k < GetSystemCount(); ++k) {
            const CSystem* system = GetSystem(k);
            const CMeasure* measure = system->GetMeasure(slot);
            if (!measure || !measure->IsShown())
                continue;
            const int32_t left = measure->GetXOffset();
            // The right edge is excluded, so an x on the border of two bars belongs to the later
            // one: left 1000 and width 500 cover 1000 to 1499.
            if (x >= left && x < left + system->GetEffectiveWidth())
                return measure->HasChunkWithTag(kOssiaPieceTag);
        }
        return false;
    };

    CStaff* reused = nullptr;
    int index = c;
    if (kind == CStaff::kNormalStaff) {
        if (!below) {
            // Here 0 also means that no place was found yet, which works because i + 1 is at least
            // 1. Below-ossias stay with the staff above them: with 0 normal, 1 a below-ossia, 2 an
            // above-ossia and 3 the reference, the new staff goes to 2.
            index = 0;
            for (int i = c - 1; i >= 0; --i) {
                CStaff* staff = manager->GetStaff(i);
                if (staff->IsOssia()) {
                    if (staff->GetOssiaKind() == CStaff::kOssiaBelow && index == 0)
                        index = i + 1;
                    continue;
                }
                // The nearest normal staff ends the search either way: hidden it is reused, shown
                // it bounds the place.
                if (!shownHere(staff))
                    reused = staff;
                else if (index == 0)
                    index = i + 1;
                break;
            }
        } else {
            // Mirrors the search above: above-ossias stay with the staff under them, so the new
            // staff goes before the first of them. Without a further normal staff it goes last.
            index = n;
            int ossiaAbove = -1;
            for (int i = c + 1; i < n; ++i) {
                CStaff* staff = manager->GetStaff(i);
                if (staff->IsOssia()) {
                    if (staff->GetOssiaKind() == CStaff::kOssiaAbove && ossiaAbove < 0)
                        ossiaAbove = i;
                    continue;
                }
                if (!shownHere(staff))
                    reused = staff;
                else
                    index = ossiaAbove >= 0 ? ossiaAbove : i;
                break;
            }
        }
    } else if (kind == CStaff::kOssiaAbove) {
        if (below) {
            index = c + 1;
        } else if (c == 0) {
            index = 0;
        } else {
            CStaff* previous = manager->GetStaff(c - 1);
            // The adjacent above-ossia is reused unless it already has a piece in the bar under x;
            // only then is another staff inserted.
            if (previous->GetOssiaKind() == CStaff::kOssiaAbove && !(shownHere(previous) && ossiaAt(previous)))
                reused = previous;
            index = c;
        }
    } else if (kind == CStaff::kOssiaBelow) {
        if (!below) {
            index = c;
        } else if (c + 1 < n) {
            CStaff* next = manager->GetStaff(c + 1);
            // The same rule for the below-ossia directly under the reference.
            if (next->GetOssiaKind() == CStaff::kOssiaBelow && !(shownHere(next) && ossiaAt(next)))
                reused = next;
            index = c + 1;
        } else {
            index = n;
        }
    } else {
        return nullptr;
    }

    // A new staff lays the part out again, which deletes this line; its
    // systems belong to the system manager and stay.
    std::vector<CSystem*> systems;
    systems.reserve(GetSystemCount());
    for (int k = 0; k < GetSystemCount(); ++k)
        systems.push_back(GetSystem(k));
    CStaff* staff = reused ? reused : part->InsertStaffUndoable(transaction, index, kind, referenceStaff);
    if (!staff)
        return nullptr;
    if (kind == CStaff::kNormalStaff) {
        // Read after the insertion, which settles the staff's index. Only this line's systems are
        // made to show the staff, and measures already shown get no edit.
        const int slot = staff->GetStaffIndex();
        for (CSystem* system : systems)
            if (CMeasure* measure = system->GetMeasure(slot); measure && !measure->IsShown())
                measure->SetVisibleUndoable(transaction, true);
    }
    // Runs for a reused staff as well as a new one, and for ossias too.
    staff->CopySpacingToLeadingHiddenUndoable(transaction);
    return staff;
}

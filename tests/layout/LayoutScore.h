/*
 * Builds a CScoreDocModel that holds one score and paginates it on request. The constructor
 * creates the score and adds a part whose grid grows through recorded edits, while widths,
 * parameters and visibility are then written straight to the model. A test picks a page format
 * with SetPrintable, adjusts systems or measures, calls Layout and reads the pages back through
 * Shape or Lines, so Layout has to follow the changes it should reflect. Undoable edits go through
 * Act, which brackets them in one transaction of the document.
 */
#pragma once
// A one-part score made through the model for the page-layout tests: n
// staves, m bars of a given width, one page format whose printable area the
// test chooses.

#include <functional>
#include <memory>
#include <vector>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "layout/LineStaff.h"
#include "layout/PageLine.h"
#include "layout/ScorePage.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Barline.h"

class CLayoutScore {
public:
    CLayoutScore(int staves, int bars, int32_t barWidth = 5000)
    {
        // The score must be in place before AddPart runs, because AddPart reaches it through
        // Score(), which dereferences the document's pointer.
        doc.SetScore(std::make_unique<CScore>(0, &doc));
        part = AddPart(staves, bars, barWidth);
    }

    CPart* AddPart(int staves, int bars, int32_t barWidth)
    {
        CScore& score = Score();
        // C++ leaves the evaluation order of arguments open, so which fresh id lands in which
        // parameter is not fixed.
        CPart* added = score.InsertPart(score.GetPartCount(), doc.NewObjectId(), doc.NewObjectId(),
                                        doc.NewObjectId(), doc.NewObjectId(), doc.NewObjectId(),
                                        doc.NewObjectId());
        CSystemManager& grid = added->GetSystemManager();
        // Both loops start at 1 because a new part already has one staff and one system. For 2
        // staves and 3 bars they insert one staff and two systems, in one transaction.
        Act([&](CEditTransaction* t) {
            for (int staff = 1; staff < staves; ++staff)
                grid.InsertStaffUndoable(t, CStaff::kNormalStaff, staff);
            for (int system = 1; system < bars; ++system)
                grid.InsertSystemUndoable(t, system, false);
        });
        for (int system = 0; system < grid.GetSystemCount(); ++system) {
            grid.GetSystem(system)->SetWidth(barWidth);
            // Zeroed parameters give a known start, so margins, indents and extras read later are
            // just what a test or an edit set.
            for (int n = 0; n < CSystem::kParamCount; ++n)
                grid.GetSystem(system)->SetParam(n, 0);
            // Inserted staves start hidden.
            for (int staff = 0; staff < staves; ++staff)
                grid.GetSystem(system)->GetMeasure(staff)->SetShown(true);
        }
        return added;
    }

    CScore& Score() { return *doc.GetScore(); }
    CSystemManager& Grid() { return part->GetSystemManager(); }
    CSystem* System(int n) { return Grid().GetSystem(n); }
    CMeasure* Measure(int system, int staff) { return System(system)->GetMeasure(staff); }

    // One format for every page: printable width and height as given.
    void SetPrintable(int32_t width, int32_t height, int32_t margin = 1000)
    {
        for (int index = 0; index < Score().GetPartCount(); ++index) {
            CPageTemplates& templates = Score().GetPart(index)->GetPageTemplates();
            CPageFormat format;
            format.leftMargin = format.rightMargin = format.topMargin = format.bottomMargin = margin;
            // The margin is added on both sides: a printable width of 12000 with the default
            // margin gives paper 14000 wide.
            format.paperWidth = width + 2 * margin;
            format.paperHeight = height + 2 * margin;
            templates.SetFormat(0, format);
            templates.SetMode(1);
        }
    }

    // Every measure of the staff gets the spacing.
    void SetSpacing(int staff, int32_t above, int32_t below, int32_t space)
    {
        for (int system = 0; system < Grid().GetSystemCount(); ++system) {
            CMeasure* measure = Measure(system, staff);
            measure->SetParam(CMeasure::kSpaceAbove, above);
            measure->SetParam(CMeasure::kSpaceBelow, below);
            measure->SetParam(CMeasure::kLineSpacing, space);
        }
    }

    void Layout() { Score().RefreshParts(nullptr); }

    // Systems of every line of the part, page by page.
    std::vector<std::vector<std::vector<int>>> Shape() const
    {
        std::vector<std::vector<std::vector<int>>> pages;
        for (const auto& page : part->GetPages()) {
            // The reference stays valid for this pass, since pages grows again only on the next
            // one.
            auto& lines = pages.emplace_back();
            for (int l = 0; l < page->GetLineCount(); ++l) {
                auto& systems = lines.emplace_back();
                for (const PlacementEntry& entry : page->GetLine(l)->GetEntries())
                    systems.push_back(entry.system->GetSystemIndex());
            }
        }
        return pages;
    }

    // Every line of the part, page by page.
    std::vector<CPageLine*> Lines() const
    {
        std::vector<CPageLine*> lines;
        for (const auto& page : part->GetPages())
            for (int n = 0; n < page->GetLineCount(); ++n)
                lines.push_back(page->GetLine(n));
        return lines;
    }

    void Act(const std::function<void(CEditTransaction*)>& edit)
    {
        CEditTransaction& transaction = *doc.GetEditTransaction();
        transaction.Begin(44164);
        edit(&transaction);
        transaction.End();
    }

    CScoreDocModel doc;
    // Points into the score that doc owns, so it must not outlive that score.
    CPart* part = nullptr;
};

/*
 * Builds new scores by copying chosen voices out of the staves of existing ones. ApplyToNew stores
 * a description, raises a request bit and runs the application's New command; BuildDocument then
 * works down from score parts to staves. Within a staff the sources follow one another in time,
 * and a running bar offset tells where the next one starts. The target document and the instrument
 * index maps are shared between the steps, so BuildDocument sets the one and empties the other
 * before the work begins.
 */
#include "app/ScoreStructure.h"

#include <algorithm>

#include "app/Melvora4App.h"
#include "app/Melvora4Doc.h"
#include "app/ProgressJob.h"
#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "score/records/InstrumentTable.h"
#include "editing/paste/ScorePaster.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/PasteContext.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/StaffVoices.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/LongChunk.h"

namespace {

// The builder constructed last; a newer one simply takes the place of an older one.
CScoreStructure4* g_registered = nullptr;

// Systems the part's music takes once its multi-bar rests are written out.
int BarSpan(const CPart& part)
{
    const CSystemManager& manager = part.GetSystemManager();
    int span = 0;
    for (int index = 0; index < manager.GetSystemCount(); ++index) {
        const CSystem* system = manager.GetSystem(index);
        // A missing system or a rest count of 0 still takes one place: counts of 0, 4 and 1 give 1
        // + 4 + 1 = 6.
        span += system ? std::max(1, static_cast<int>(system->GetMultiRest())) : 1;
    }
    return span;
}

// Gives null for a missing document or score and for an index out of range. BuildPart depends on
// this to recognise a source that is absent.
CPart* SourcePart(CScoreDocModel* document, int scorePartIndex)
{
    CScore* score = document ? document->GetScore() : nullptr;
    if (!score || scorePartIndex < 0 || scorePartIndex >= score->GetPartCount())
        return nullptr;
    return score->GetPart(scorePartIndex);
}

// Symbols in the staves' long chunks are deselected one by one after the manager's own pass, so
// that an earlier selection does not travel with the copy.
void ClearSelection(CPart& part)
{
    CSystemManager& manager = part.GetSystemManager();
    manager.DeselectAll();
    for (int index = 0; index < manager.GetStaffCount(); ++index)
        if (CStaff* staff = manager.GetStaff(index))
            for (const auto& data : staff->GetLongChunkData())
                data->Deselect();
}

// The chosen voices of one staff of the part (and every symbol of no voice)
// become the paster's fragment; false when nothing was copied.
bool CopyVoices(CScorePaster& paster, CPart& part, CStaff& staff, const std::vector<int>& voices)
{
    // The copy works from the selection, so the old one is cleared first and the marks are brought
    // up to date before copying. Both are cleared again afterwards; a selection the source had
    // before is not restored.
    ClearSelection(part);
    SelectVoices(staff, voices.data(), static_cast<int>(voices.size()));
    part.UpdateMarked();
    const bool copied = paster.CopyPartForConversion(part, false, staff.GetIndex());
    ClearSelection(part);
    part.UpdateMarked();
    // Multi-bar rests become single bars, which makes the fragment as long as BarSpan counts it.
    if (copied)
        paster.ExpandMultiRests();
    return copied;
}

CPasteContext PasteOptions(bool first)
{
    CPasteContext options;
    options.ResetInstrumentMap();
    options.beforeBarline = true;
    // True until the first source that has a staff is done, its ossia staves included; later
    // sources paste without it.
    options.insertNewBars = first;
    // Clefs, keys and measure spacing travel with the copied measures, and
    // every bar takes its source bar's width and spacing.
    options.fullCopy = true;
    options.replace = true;
    return options;
}

} // namespace

CScoreStructure4::CScoreStructure4()
{
    g_registered = this;
}

CScoreStructure4::~CScoreStructure4()
{
    // An older builder may be destroyed after a newer one has registered; the newer one must then
    // stay.
    if (g_registered == this)
        g_registered = nullptr;
}

CScoreStructure4* CScoreStructure4::Registered()
{
    return g_registered;
}

// A document that fails makes the result false, but the remaining descriptions are still tried. An
// empty list gives true.
bool CScoreStructure4::ApplyToNew(CMelvora4App& app, const std::vector<CScrStrucDoc>& list)
{
    bool all = true;
    for (const CScrStrucDoc& description : list) {
        SetDescription(description);
        // The bit is up just for this one New command and is taken down after success and failure
        // alike; left standing, it would make a later ordinary New build from the description.
        app.SetRequestFlags(app.GetRequestFlags() | kScoreStructureRequest);
        if (!app.OnFileNew())
            all = false;
        app.SetRequestFlags(app.GetRequestFlags() & ~kScoreStructureRequest);
    }
    return all;
}

int CScoreStructure4::BuildDocument(CScoreDocModel* document)
{
    m_document = document;
    // The maps hold indexes into the previous target's instrument table and mean nothing for
    // another document.
    m_indexMaps.clear();
    if (!document || !document->GetScore())
        return 0;
    CProgressJob job([this](CProgressJob& progress) { return BuildScoreParts(&progress); });
    return job.Run();
}

// Needs the document set by BuildDocument and accepts a null progress. The result is 1 once the
// list has been walked, whatever the single score parts returned.
int CScoreStructure4::BuildScoreParts(IProgressJob* progress)
{
    if (!m_document || !m_document->GetScore())
        return 0;
    if (progress)
        progress->BeginSubRange(static_cast<int>(m_description.scoreParts.size()));
    for (const CScrStrucScorePart& scorePart : m_description.scoreParts) {
        BuildScorePart(m_document, scorePart, progress);
        if (progress)
            progress->Step();
    }
    if (progress)
        progress->EndSubRange();
    return 1;
}

const std::vector<int>& CScoreStructure4::IndexMapOf(const CScore* source)
{
    const auto found = m_indexMaps.find(source);
    if (found != m_indexMaps.end())
        return found->second;
    // The entry is stored before it is filled, so a source used by several staves is merged once
    // and its instruments are not added again. References into an unordered_map survive later
    // insertions, so callers may keep the result.
    std::vector<int>& map = m_indexMaps[source];
    if (m_document && m_document->GetScore())
        m_document->GetScore()->GetInstrumentTable().MergeFrom(source->GetInstrumentTable(), map);
    return map;
}

int CScoreStructure4::BuildScorePart(CScoreDocModel* document, const CScrStrucScorePart& description,
                                     IProgressJob* progress)
{
    CScore* score = document ? document->GetScore() : nullptr;
    if (!score)
        return 0;
    m_document = document;
    auto made = std::make_unique<CPart>(document->NewObjectId());
    made->CreateEmptySystemManager(score);
    // The score takes ownership here; the returned pointer is what the rest of the method works
    // with.
    CPart* part = score->AddPart(std::move(made));
    if (progress)
        progress->BeginSubRange(static_cast<int>(description.parts.size()));
    for (const CScrStrucPart& staff : description.parts) {
        // The first source's instruments are merged before its staff is built; BuildPart later
        // finds the same map already stored.
        if (const CScore* source = staff.SourceScore(0))
            IndexMapOf(source);
        BuildPart(part, document, staff, progress);
        part->SetName(description.name);
        if (progress)
            progress->Step();
    }
    // A local transaction, separate from the document's own, that draws its ids from the
    // document's counter.
    CEditTransaction direct(document, nullptr, document->GetIdCounter());
    direct.Begin(0);
    part->NormaliseBracketingUndoable(&direct);
    CSystemManager& manager = part->GetSystemManager();
    for (int index = 0; index < manager.GetStaffCount(); ++index) {
        CStaff* staff = manager.GetStaff(index);
        const CMeasure* first = staff && !staff->Measures().empty() ? staff->Measures().front() : nullptr;
        // BuildPart hides the bars of a stretch that has no source staff. If that stretch opens
        // the staff, its start signatures sit in a hidden bar and have to be hoisted.
        if (first && !first->IsShown())
            staff->HoistStartSignaturesUndoable(&direct);
    }
    direct.End();
    if (progress)
        progress->EndSubRange();
    return 1;
}

// Works in two passes: the first looks up the source staves and counts their ossias, the second
// pastes them one after another into the new staves.
int CScoreStructure4::BuildPart(CPart* part, CScoreDocModel* document, const CScrStrucPart& description,
                                IProgressJob* progress)
{
    if (!part || !document)
        return 0;
    CEditTransaction direct(document, nullptr, document->GetIdCounter());
    direct.Begin(0);
    const int sources = description.SourceCount();

    // The source staves; the new block takes as many ossia staves as the largest run.
    std::vector<CPart*> sourceParts(static_cast<std::size_t>(sources), nullptr);
    std::vector<CStaff*> sourceStaves(static_cast<std::size_t>(sources), nullptr);
    int above = 0, below = 0;
    for (int n = 0; n < sources; ++n) {
        const std::size_t at = static_cast<std::size_t>(n);
        CPart* source = SourcePart(description.documents[at], description.scorePartIndexes[at]);
        sourceParts[at] = source;
        // The null entries left in both lists mark a gap for the second pass.
        if (!source)
            continue;
        CStaff* staff = source->GetSystemManager().GetNonOssiaStaff(description.staffIndexes[at]);
        sourceStaves[at] = staff;
        if (staff) {
            above = std::max(above, staff->CountOssiaAbove());
            below = std::max(below, staff->CountOssiaBelow());
        }
    }
    CSystemManager& manager = part->GetSystemManager();
    // Appends at the end, so the order of the calls below is the order of the staves: ossias
    // above, the main staff, ossias below.
    const auto addStaff = [&](int32_t kind) {
        CStaff* staff = manager.InsertStaff(direct.NewObjectId(), kind, manager.GetStaffCount());
        staff->CreateMissingMeasures(&direct);
        staff->ShowAllMeasuresUndoable(&direct);
        return staff;
    };
    for (int k = 0; k < above; ++k)
        addStaff(CStaff::kOssiaAbove);
    CStaff* main = addStaff(CStaff::kNormalStaff);
    for (int k = 0; k < below; ++k)
        addStaff(CStaff::kOssiaBelow);

    std::vector<int> voices;
    for (const CScrStrucVoice& voice : description.voices)
        if (voice.voice >= 0)
            voices.push_back(voice.voice);

    // The bar at which the current source starts. Sources of 8 and 4 bars are pasted at 0 and 8
    // and leave it at 12.
    int offset = 0;
    bool first = true;
    int32_t firstTemplate = -1;
    std::string firstName, firstAbbreviation;
    for (int n = 0; n < sources; ++n) {
        const std::size_t at = static_cast<std::size_t>(n);
        CPart* source = sourceParts[at];
        CStaff* staff = sourceStaves[at];
        if (source && staff) {
            CScoreDocModel* owner = description.documents[at];
            CScorePaster paster;
            CPasteContext options = PasteOptions(first);
            if (progress)
                progress->BeginSubRange(5);
            // The source is laid out with the new part's page templates while
            // it is copied; its own transaction takes them back.
            CEditTransaction* own = owner->GetEditTransaction();
            own->Begin(0);
            source->ApplyPageTemplatesUndoable(own, part->GetPageTemplates(), true, nullptr);
            if (progress)
                progress->Step();
            // The copied bars bring their widths along, so the source must be laid out under the
            // new templates before it is copied.
            source->RefreshLayout();
            if (progress)
                progress->Step();
            const bool copied = CopyVoices(paster, *source, *staff, voices);
            if (progress)
                progress->Step();
            own->Cancel();
            source->RefreshLayout();
            source->RefreshLayout();
            if (progress)
                progress->Step();
            // The stretch's bars are made at the end in one pass; the paste
            // shapes each like its source bar.
            const int span = BarSpan(*source);
            // The paste starts at `offset` and needs its bars in place; only those still missing
            // are added.
            while (manager.GetSystemCount() < offset + span)
                manager.InsertSystemAt(manager.GetSystemCount(), CSystem::kDefaultWidth);
            if (copied)
                paster.PasteStaff(main, &direct, options, offset);
            // Ossias are paired by position. The new block has at least as many as this source,
            // because the first pass took the maximum. Each copy refills the same paster, so it
            // must be pasted before the next one.
            for (int k = 0; k < staff->CountOssiaAbove(); ++k)
                if (CStaff* ossia = staff->GetOssiaAbove(k); ossia && CopyVoices(paster, *source, *ossia, voices))
                    paster.PasteStaff(main->GetOssiaAbove(k), &direct, options, offset);
            for (int k = 0; k < staff->CountOssiaBelow(); ++k)
                if (CStaff* ossia = staff->GetOssiaBelow(k); ossia && CopyVoices(paster, *source, *ossia, voices))
                    paster.PasteStaff(main->GetOssiaBelow(k), &direct, options, offset);
            // Template and names come from the first source that has a staff, which need not be
            // the first in the list.
            if (first) {
                const std::vector<int>& map = IndexMapOf(owner->GetScore());
                const int32_t number = staff->GetTemplateNumber();
                // Translates the source's template number into the new score's table. With a map
                // of {0, 3}, number 1 becomes 3, while number 2 is out of range and leaves -1, so
                // no template is applied.
                if (number >= 0 && number < static_cast<int32_t>(map.size()) && map[static_cast<std::size_t>(number)] >= 0)
                    firstTemplate = map[static_cast<std::size_t>(number)];
                if (firstTemplate >= 0)
                    main->ApplyTemplateUndoable(&direct, firstTemplate);
                firstName = staff->GetName();
                firstAbbreviation = staff->GetAbbreviation();
                first = false;
            }
            // Advances even if nothing was copied, so that later sources keep their place in time.
            offset += span;
            if (progress) {
                progress->Step();
                progress->EndSubRange();
            }
            continue;
        }
        const int previous = offset;
        // A source part that merely lacks the staff still sets the length of the gap.
        if (source) {
            offset += BarSpan(*source);
        } else if (CPart* span = SourcePart(description.spanDocuments[at], description.spanScorePartIndexes[at])) {
            // The stretch of the joined score part this source stands for.
            offset += BarSpan(*span);
        } else if (offset == 0) {
            // With no known length, a gap at the very start takes one bar; further on it adds
            // none.
            offset = 1;
        }
        while (manager.GetSystemCount() < offset)
            manager.InsertSystemAt(manager.GetSystemCount(), CSystem::kDefaultWidth);
        const std::vector<CMeasure*>& measures = main->Measures();
        // Hides the bars of the gap: from 8 to an offset of 12 these are bars 8 to 11. The second
        // limit covers a staff with fewer measures than systems.
        for (int bar = previous; bar < offset && bar < static_cast<int>(measures.size()); ++bar)
            if (CMeasure* measure = measures[static_cast<std::size_t>(bar)])
                measure->SetVisibleUndoable(&direct, false);
    }
    // Later sources pasted their own staff's template and names over the first's.
    if (!first && sources > 1) {
        // Applied before the names, as in the loop, so the first source's names are the last thing
        // written.
        if (firstTemplate >= 0)
            main->ApplyTemplateUndoable(&direct, firstTemplate);
        main->SetNameAndAbbreviationUndoable(&direct, firstName, firstAbbreviation);
    }
    direct.End();
    return 1;
}

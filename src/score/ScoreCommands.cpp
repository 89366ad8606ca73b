// Commands over every part and every staff: clef and key clean-ups,
// velocity and tempo edits, the properties of spanning symbols, parts from
// the new-score settings and the page setup of every part.

#include <algorithm>

#include "score/LayoutServices.h"
#include "score/edit/EditTransaction.h"
#include "score/NewScoreSettings.h"
#include "score/Part.h"
#include "score/ProgressJob.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/SystemManager.h"

namespace {

// The numbers go to CEditTransaction::Begin as the label of an edit. Commands of one kind share a
// label: smoothing and resetting velocities use kChangeVelocityLabel, deleting and smoothing tempo
// marks kEditTempoLabel, hairpins and crescendos kDynamicsPropertiesLabel.
constexpr int32_t kRemoveUselessClefsLabel = 44094;
constexpr int32_t kChangeVelocityLabel = 44130;
constexpr int32_t kEditTempoLabel = 63503;
constexpr int32_t kDynamicsPropertiesLabel = 44104;
constexpr int32_t kSlurPropertiesLabel = 44105;
constexpr int32_t kTrillPropertiesLabel = 44107;
constexpr int32_t kAccelerandoPropertiesLabel = 44108;
constexpr int32_t kDynamicSymbolPropertiesLabel = 44109;
constexpr int32_t kTempoPropertiesLabel = 44111;
constexpr int32_t kInsertPartLabel = 44121;
constexpr Tag kGuitarChordTag = MakeTag("guch");

// Opens a labelled level of the transaction for the scope, when there is one.
class CLabelScope {
public:
    // A null transaction is accepted and makes the scope do nothing. The pointer is only borrowed,
    // so the transaction must outlive the scope.
    CLabelScope(CEditTransaction* transaction, int32_t label) : m_transaction(transaction)
    {
        if (m_transaction)
            m_transaction->Begin(label);
    }
    // Runs on every way out of the enclosing block, so each Begin gets its End even after an early
    // return. Scopes may nest; the inner level closes first.
    ~CLabelScope()
    {
        if (m_transaction)
            m_transaction->End();
    }
    // A copy would call End a second time for a single Begin.
    CLabelScope(const CLabelScope&) = delete;
    CLabelScope& operator=(const CLabelScope&) = delete;

private:
    CEditTransaction* m_transaction;
};

// Runs the edit on every staff of the part; true when any staff answered true.
template <class Edit>
bool AnyStaff(CPart& part, Edit edit)
{
    // The result is gathered in a flag instead of returned at the first success, because the edit
    // has to reach every staff. With three staves answering true, false, true, all three are
    // edited and the answer is true.
    bool any = false;
    CSystemManager& manager = part.GetSystemManager();
    // The count is read again on each pass and staves are reached by index, so an edit that
    // removed a staff here would make the loop skip the one after it.
    for (int index = 0; index < manager.GetStaffCount(); ++index)
        if (edit(*manager.GetStaff(index)))
            any = true;
    return any;
}

// Adapts an edit without a result to AnyStaff: the wrapper answers false for each staff, and the
// overall answer is dropped.
template <class Edit>
void EveryStaff(CPart& part, Edit edit)
{
    AnyStaff(part, [&](CStaff& staff) {
        edit(staff);
        return false;
    });
}

} // namespace

// ------------------------------------------------------------ part commands

void CPart::RemoveRedundantClefsUndoable(CEditTransaction* transaction, IProgressJob* progress)
{
    // Progress moves one step per staff, not per part. No sub-range is opened here, so a caller
    // that passes a job must have allowed for the staff count; CScore::RemoveUselessClefsUndoable
    // passes null and counts parts itself.
    EveryStaff(*this, [&](CStaff& staff) {
        staff.RemoveRedundantClefsUndoable(transaction);
        if (progress)
            progress->Step();
    });
}

// Steps the job once per staff and opens no sub-range, like RemoveRedundantClefsUndoable.
void CPart::RemoveDuplicateKeySignaturesUndoable(CEditTransaction* transaction, IProgressJob* progress)
{
    EveryStaff(*this, [&](CStaff& staff) {
        staff.RemoveDuplicateKeySignaturesUndoable(transaction);
        if (progress)
            progress->Step();
    });
}

void CPart::ResetKeySignaturesUndoable(CEditTransaction* transaction)
{
    EveryStaff(*this, [&](CStaff& staff) { staff.ResetKeySignatureUndoable(transaction); });
}

// Without parseForChanges each staff resets its clef with no knowledge of the page layout. With
// it, the staves also receive the systems that begin a page line, so the result depends on the
// current layout and the part should be laid out first.
void CPart::ResetClefsUndoable(CEditTransaction* transaction, bool parseForChanges)
{
    if (!parseForChanges) {
        EveryStaff(*this, [&](CStaff& staff) { staff.ResetClefUndoable(transaction); });
        return;
    }
    // The first bar of each page line, sorted for the staves' look-ups.
    std::vector<const CSystem*> lineStarts = LayoutServices().LineStarts(*this);
    // The first system is added whatever LineStarts returned, so it may stand in the list twice. A
    // part without systems adds nothing.
    if (const CSystem* first = GetSystemManager().GetFirstSystem())
        lineStarts.push_back(first);
    // The order is that of the pointers, not of the bars in the music. The list can therefore tell
    // whether a system starts a line, but not which line comes first.
    std::sort(lineStarts.begin(), lineStarts.end());
    // The staves get a pointer to this local list, which is valid only during the call and must
    // not be kept.
    EveryStaff(*this, [&](CStaff& staff) { staff.ResetClefUndoable(transaction, &lineStarts); });
}

bool CPart::SmoothVelocitiesUndoable(CEditTransaction* transaction, double factor)
{
    return AnyStaff(*this, [&](CStaff& staff) { return staff.SmoothVelocitiesUndoable(transaction, factor); });
}

bool CPart::ResetVelocitiesUndoable(CEditTransaction* transaction)
{
    return AnyStaff(*this, [&](CStaff& staff) { return staff.ResetVelocitiesUndoable(transaction); });
}

bool CPart::DeleteTempoMarksUndoable(CEditTransaction* transaction)
{
    return AnyStaff(*this, [&](CStaff& staff) { return staff.DeleteTempoMarksUndoable(transaction); });
}

bool CPart::SmoothTempoMarksUndoable(CEditTransaction* transaction, double factor)
{
    return AnyStaff(*this, [&](CStaff& staff) { return staff.SmoothTempoMarksUndoable(transaction, factor); });
}

void CPart::ChangeHairpinVelocityUndoable(CEditTransaction* transaction, int32_t begin, int32_t end, int kind)
{
    EveryStaff(*this, [&](CStaff& staff) { staff.ChangeHairpinVelocityUndoable(transaction, begin, end, kind); });
}

void CPart::ChangeCrescendoVelocityUndoable(CEditTransaction* transaction, int32_t begin, int32_t end, int kind)
{
    EveryStaff(*this, [&](CStaff& staff) { staff.ChangeCrescendoVelocityUndoable(transaction, begin, end, kind); });
}

void CPart::ChangeSlurExtendUndoable(CEditTransaction* transaction, int value, bool enabled)
{
    EveryStaff(*this, [&](CStaff& staff) { staff.ChangeSlurExtendUndoable(transaction, value, enabled); });
}

void CPart::ChangeTrillValueUndoable(CEditTransaction* transaction, int32_t value)
{
    EveryStaff(*this, [&](CStaff& staff) { staff.ChangeTrillValueUndoable(transaction, value); });
}

void CPart::ChangeAccelerandoUndoable(CEditTransaction* transaction, int32_t begin, int32_t end, int kind)
{
    EveryStaff(*this, [&](CStaff& staff) { staff.ChangeAccelerandoUndoable(transaction, begin, end, kind); });
}

void CPart::SetDynamicsVelocityUndoable(CEditTransaction* transaction, int kind, int velocity)
{
    // The staff method takes velocity before kind, the reverse of this method. Both are int, so
    // the compiler would not notice a swap.
    EveryStaff(*this, [&](CStaff& staff) { staff.SetDynamicsVelocityUndoable(transaction, velocity, kind); });
}

void CPart::SetTempoSymbolValueUndoable(CEditTransaction* transaction, int kind, int32_t value)
{
    // Value and kind change places here too, and the integer types convert silently if they are
    // mixed up.
    EveryStaff(*this, [&](CStaff& staff) { staff.SetTempoSymbolValueUndoable(transaction, value, kind); });
}

void CPart::SetArpeggioValueUndoable(CEditTransaction* transaction, int value)
{
    EveryStaff(*this, [&](CStaff& staff) { staff.SetArpeggioValueUndoable(transaction, value); });
}

void CPart::CopySpacingToLeadingHiddenUndoable(CEditTransaction* transaction)
{
    EveryStaff(*this, [&](CStaff& staff) { staff.CopySpacingToLeadingHiddenUndoable(transaction); });
}

// ------------------------------------------------------------ score commands

namespace {

// Runs the edit on every part inside the label; true when any part answered true.
template <class Edit>
bool AnyPart(CScore& score, CEditTransaction* transaction, int32_t label, Edit edit)
{
    // The level opens before the first part and closes after the last, so the edits of all parts
    // fall under one label. It is opened even when the score has no parts or no part changes
    // anything.
    CLabelScope action(transaction, label);
    bool any = false;
    // As in AnyStaff, a true answer does not end the loop; later parts still get the edit.
    for (int index = 0; index < score.GetPartCount(); ++index)
        if (edit(*score.GetPart(index)))
            any = true;
    return any;
}

} // namespace

void CScore::RemoveUselessClefsUndoable(CEditTransaction* transaction, IProgressJob* progress)
{
    if (progress)
        progress->BeginSubRange(GetPartCount());
    // The part gets no progress job because the sub-range is sized in parts. Three parts of four
    // staves each make three steps; passing the job down would add twelve more.
    AnyPart(*this, transaction, kRemoveUselessClefsLabel, [&](CPart& part) {
        part.RemoveRedundantClefsUndoable(transaction, nullptr);
        if (progress)
            progress->Step();
        // The command reports no result, so the answer only satisfies AnyPart.
        return false;
    });
    if (progress)
        progress->EndSubRange();
}

bool CScore::SmoothVelocitiesUndoable(CEditTransaction* transaction, double factor)
{
    return AnyPart(*this, transaction, kChangeVelocityLabel,
                   [&](CPart& part) { return part.SmoothVelocitiesUndoable(transaction, factor); });
}

bool CScore::ResetVelocitiesUndoable(CEditTransaction* transaction)
{
    return AnyPart(*this, transaction, kChangeVelocityLabel,
                   [&](CPart& part) { return part.ResetVelocitiesUndoable(transaction); });
}

bool CScore::DeleteTempoMarksUndoable(CEditTransaction* transaction)
{
    return AnyPart(*this, transaction, kEditTempoLabel,
                   [&](CPart& part) { return part.DeleteTempoMarksUndoable(transaction); });
}

bool CScore::SmoothTempoMarksUndoable(CEditTransaction* transaction, double factor)
{
    return AnyPart(*this, transaction, kEditTempoLabel,
                   [&](CPart& part) { return part.SmoothTempoMarksUndoable(transaction, factor); });
}

void CScore::ChangeHairpinVelocityUndoable(CEditTransaction* transaction, int32_t begin, int32_t end, int kind)
{
    AnyPart(*this, transaction, kDynamicsPropertiesLabel, [&](CPart& part) {
        part.ChangeHairpinVelocityUndoable(transaction, begin, end, kind);
        return false;
    });
}

void CScore::ChangeCrescendoVelocityUndoable(CEditTransaction* transaction, int32_t begin, int32_t end, int kind)
{
    AnyPart(*this, transaction, kDynamicsPropertiesLabel, [&](CPart& part) {
        part.ChangeCrescendoVelocityUndoable(transaction, begin, end, kind);
        return false;
    });
}

void CScore::ChangeSlurExtendUndoable(CEditTransaction* transaction, int value, bool enabled)
{
    AnyPart(*this, transaction, kSlurPropertiesLabel, [&](CPart& part) {
        part.ChangeSlurExtendUndoable(transaction, value, enabled);
        return false;
    });
}

void CScore::ChangeTrillValueUndoable(CEditTransaction* transaction, int32_t value)
{
    AnyPart(*this, transaction, kTrillPropertiesLabel, [&](CPart& part) {
        part.ChangeTrillValueUndoable(transaction, value);
        return false;
    });
}

void CScore::ChangeAccelerandoUndoable(CEditTransaction* transaction, int32_t begin, int32_t end, int kind)
{
    AnyPart(*this, transaction, kAccelerandoPropertiesLabel, [&](CPart& part) {
        part.ChangeAccelerandoUndoable(transaction, begin, end, kind);
        return false;
    });
}

void CScore::SetDynamicsVelocityUndoable(CEditTransaction* transaction, int kind, int velocity)
{
    AnyPart(*this, transaction, kDynamicSymbolPropertiesLabel, [&](CPart& part) {
        part.SetDynamicsVelocityUndoable(transaction, kind, velocity);
        return false;
    });
}

void CScore::SetTempoSymbolValueUndoable(CEditTransaction* transaction, int kind, int32_t value)
{
    AnyPart(*this, transaction, kTempoPropertiesLabel, [&](CPart& part) {
        part.SetTempoSymbolValueUndoable(transaction, kind, value);
        return false;
    });
}

void CScore::SetArpeggioValueUndoable(CEditTransaction* transaction, int value)
{
    // No label is opened here, so the edits are recorded in whatever level the caller has open.
    for (int index = 0; index < GetPartCount(); ++index)
        GetPart(index)->SetArpeggioValueUndoable(transaction, value);
}

void CScore::CopySpacingToLeadingHiddenUndoable(CEditTransaction* transaction)
{
    // Opens no level of its own either; FinishRecognition calls it inside the level it has begun.
    for (int index = 0; index < GetPartCount(); ++index)
        GetPart(index)->CopySpacingToLeadingHiddenUndoable(transaction);
}

// ------------------------------------------------------------ parts from the new-score settings

CPart* CScore::InsertPartFromSettingsUndoable(int index, CEditTransaction* transaction,
                                             const CNewScoreSettings& settings)
{
    // Declared outside the block because it is still needed after the label scope has closed.
    CPart* part = nullptr;
    {
        // The inner block ends this level before the layout runs, so inserting and configuring the
        // part share one label and RefreshParts stays outside it.
        CLabelScope action(transaction, kInsertPartLabel);
        part = InsertPartUndoable(transaction, index);
        if (part)
            part->ConfigureFromSettings(this, transaction, settings);
    }
    // Null means every part is laid out again, not just the new one. This also happens when no
    // part was inserted, and the method then returns null.
    RefreshParts(nullptr);
    return part;
}

void CScore::ApplyNewScoreSettings(CEditTransaction* transaction, const CPageSetup& setup, bool reformat,
                                   IProgressJob* progress)
{
    if (progress)
        progress->BeginSubRange(GetPartCount());
    for (int index = 0; index < GetPartCount(); ++index) {
        CPart* part = GetPart(index);
        // A working copy: the setters below change only this object, and the part takes the values
        // through ApplyPageTemplatesUndoable. Whatever the setup does not set keeps the part's own
        // value.
        CPageTemplates templates = part->GetPageTemplates();
        templates.SetMode(setup.values[0]);
        templates.SetPaper(setup.values[1], setup.values[2]);
        // Entry n of the setup's formats goes to slot n. With three formats, slots 0 to 2 are
        // written and any later slot stays as the part had it.
        for (int slot = 0; slot < static_cast<int>(setup.formats.size()); ++slot)
            templates.SetFormat(slot, setup.formats[static_cast<std::size_t>(slot)]);
        part->ApplyPageTemplatesUndoable(transaction, templates, reformat, progress);
        if (progress)
            progress->Step();
    }
    if (progress)
        progress->EndSubRange();
}

// Works in two stages. The staff templates are applied first, outside the transaction made below;
// then measures and layout are renewed, so that the clean-up edits work on up-to-date bars.
void CScore::FinishRecognition(CWordDictionary* dictionary, IProgressJob* progress)
{
    if (progress)
        progress->BeginSubRange(GetPartCount());
    for (int index = 0; index < GetPartCount(); ++index) {
        GetPart(index)->ApplyDefaultStaffTemplates(dictionary, progress);
        if (progress)
            progress->Step();
    }
    if (progress)
        progress->EndSubRange();
    RecomputeAllMeasures();
    RefreshParts(nullptr);
    // A transaction local to this method, drawing new ids from the document's counter.
    // GetIdCounter answers null when the score has no document.
    CEditTransaction transaction(m_document, nullptr, GetIdCounter());
    // This outer level encloses all the clean-up steps; RemoveUselessClefsUndoable opens its own
    // labelled level inside it. Begin and End are paired by hand here, so a return added between
    // them would leave the level open.
    transaction.Begin(0);
    // The progress sub-range is already closed, so no job is passed.
    RemoveUselessClefsUndoable(&transaction, nullptr);
    CopySpacingToLeadingHiddenUndoable(&transaction);
    SetCutTimeTempoUndoable(&transaction);
    // False for selectedOnly: the chunks with this tag are aligned whether selected or not, each
    // part to its own lowest position.
    AlignLowestPositions(&transaction, kGuitarChordTag, false);
    transaction.End();
}

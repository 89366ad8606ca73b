// Edits that change what a part holds: staff insertion, multi-bar rests
// written out, a new part from the new-score settings, the staff templates
// and names of a recognised part, and taking over another part's bars.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "score/edit/EditTransaction.h"
#include "score/edit/GridOperations.h"
#include "score/edit/ScoreOperations.h"
#include "platform/StringTable.h"
#include "score/LayoutServices.h"
#include "score/Measure.h"
#include "score/NewScoreSettings.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/StaffGroups.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/TimeSignature.h"

namespace {

constexpr int32_t kCreateStaffLabel = 44112;
constexpr int32_t kChangeBracketingLabel = 44106;
constexpr uint32_t kPartNameString = 63524;
constexpr uint32_t kPartAbbreviationString = 63525;
// Program settings: the staff templates of a recognised part of 1 to 4 staves.
constexpr uint32_t kTemplateSettingsByCount[] = {0, 1872, 1873, 1875, 1878};
// Highest index of the table above, which is read by staff count. Its entry 0 only fills the place
// of a count that is never looked up.
constexpr int kMaxTemplatedStaves = 4;
constexpr int32_t kSixStringTemplate = 9;
constexpr int32_t kOtherStringTemplate = 13;
constexpr int kSixStrings = 6;
// A new part's bars: the first one's indent, every bar's parameter 3.
constexpr int32_t kFirstBarIndent = 6705;
constexpr int32_t kBarParam3 = -4572;
constexpr int32_t kCommonTimeNumerator = 4;
constexpr int32_t kSymbolDenominator = 0;
// Points to score units.
constexpr double kUnitsPerPoint = 127.0;
constexpr int kPanKind = 1;

// The text with its first "%i" replaced by the number.
std::string FormatNumber(const std::string& pattern, int number)
{
    std::string text = pattern;
    const std::size_t at = text.find("%i");
    // A pattern without the mark comes back unchanged, and the number is dropped.
    if (at != std::string::npos)
        text.replace(at, 2, std::to_string(number));
    return text;
}

// The transaction hands out the id whenever there is one, whether or not it records. The manager's
// own counter serves only calls without a transaction.
int32_t NewObjectId(CEditTransaction* transaction, CSystemManager& manager)
{
    return transaction ? transaction->NewObjectId() : manager.NewId();
}

// A table entry for staff i: staves beyond the table take its last entry.
int32_t TableEntry(const std::array<int32_t, CNewScoreSettings::kTableSize>& table, int index)
{
    // A negative index takes the first entry.
    return table[static_cast<std::size_t>(std::clamp(index, 0, CNewScoreSettings::kTableSize - 1))];
}

} // namespace

// ------------------------------------------------------------ staves

CStaff* CPart::InsertStaffUndoable(CEditTransaction* transaction, int position, int32_t ossiaKind,
                                   CStaff* templateStaff)
{
    CSystemManager& manager = *m_systemManager;
    // The refusal comes before any transaction level is opened, so this early return leaves
    // nothing to close.
    if (!manager.CanAddStaff())
        return nullptr;
    // A position equal to the staff count is allowed and puts the new staff after the last one.
    position = std::clamp(position, 0, manager.GetStaffCount());
    if (transaction)
        transaction->Begin(kCreateStaffLabel);
    // The group model is built while the part still lacks the new staff. It learns of the staff
    // through its own InsertStaff below, so this line must stay ahead of the insertion.
    CStaffGroupModel groups(*this);
    // The id is fixed before the staff exists because both branches below, and then the measure
    // creation, refer to the staff by it.
    const int32_t id = NewObjectId(transaction, manager);
    if (CEditTransaction::Records(transaction))
        transaction->Record(std::make_unique<COpStaffIns>(*this, position, id, ossiaKind));
    else
        manager.InsertStaff(id, ossiaKind, position);
    CStaff* staff = manager.CreateStaffMeasuresFromTemplateUndoable(transaction, id, templateStaff);
    if (staff) {
        staff->HideAllMeasuresUndoable(transaction);
        groups.InsertStaff(position, staff, templateStaff);
        // The bracketing gets a level of its own inside the staff creation level. Each Begin here
        // needs its End, and the outer level is closed even when no staff came back.
        if (transaction)
            transaction->Begin(kChangeBracketingLabel);
        groups.Apply(transaction);
        if (transaction)
            transaction->End();
    }
    if (transaction)
        transaction->End();
    return staff;
}

void CPart::SetSystemAndMeasureDistancesUndoable(CEditTransaction* transaction, int32_t systemValue, int32_t first,
                                                 int32_t second)
{
    CSystemManager& manager = *m_systemManager;
    manager.SetSystemSpacingUndoable(transaction, systemValue);
    // SetSpacingUndoable takes all three distances at once, so the line distance is read from each
    // measure and handed back to keep it. Slots without a measure are passed over.
    for (int index = 0; index < manager.GetSystemCount(); ++index)
        for (int slot = 0; slot < manager.GetSystem(index)->GetMeasureCount(); ++slot)
            if (CMeasure* measure = manager.GetSystem(index)->GetMeasure(slot))
                measure->SetSpacingUndoable(transaction, first, second, measure->GetParam(CMeasure::kLineSpacing));
}

void CPart::SetThirdMeasureDistanceUndoable(CEditTransaction* transaction, int32_t value)
{
    CSystemManager& manager = *m_systemManager;
    for (int index = 0; index < manager.GetSystemCount(); ++index)
        for (int slot = 0; slot < manager.GetSystem(index)->GetMeasureCount(); ++slot)
            if (CMeasure* measure = manager.GetSystem(index)->GetMeasure(slot))
                measure->SetSpacingUndoable(transaction, measure->GetParam(CMeasure::kSpaceAbove),
                                            measure->GetParam(CMeasure::kSpaceBelow), value);
}

void CPart::NormaliseBracketingUndoable(CEditTransaction* transaction)
{
    // The normalising works on the group model, and Apply then carries the result over with the
    // transaction. No level is opened here, unlike the bracketing step of InsertStaffUndoable.
    CStaffGroupModel groups(*this);
    groups.NormaliseAll();
    groups.Apply(transaction);
}

void CPart::ExpandMultiRestsUndoable(CEditTransaction* transaction)
{
    CSystemManager& manager = *m_systemManager;
    for (int index = 0; index < manager.GetSystemCount(); ++index) {
        CSystem* system = manager.GetSystem(index);
        // Values of 0 and 1 mark an ordinary bar, which is left untouched.
        const int32_t bars = system->GetMultiRest();
        if (bars < 2)
            continue;
        // The bar itself stays as the first of the k bars, so only k - 1 are inserted, directly
        // behind it and in ascending positions.
        for (int32_t added = 1; added < bars; ++added) {
            CSystem* inserted = manager.InsertSystemUndoable(transaction, index + added, true);
            if (!inserted)
                break;
            inserted->InsertMeasureRests(transaction);
            inserted->ShowAllMeasuresUndoable(transaction);
        }
        system->SetMultiRestUndoable(transaction, 0);
        system->InsertMeasureRests(transaction);
        system->ShowAllMeasuresUndoable(transaction);
        // Steps over the bars just inserted. A bar at index 2 standing for 4 gets new bars at 3, 4
        // and 5; the index becomes 5 and the loop goes on at 6. The system count is read anew each
        // round, so the grown list is covered.
        index += bars - 1;
    }
}

// ------------------------------------------------------------ a new part from the settings

void CPart::ConfigureFromSettings(CScore* score, CEditTransaction* transaction, const CNewScoreSettings& settings)
{
    (void)score;
    CSystemManager& manager = *m_systemManager;
    SetParamUndoable(transaction, 0, settings.titleFlag ? 1 : 0);
    SetParamUndoable(transaction, 1, settings.composerFlag ? 1 : 0);
    SetNameUndoable(transaction, settings.partName);

    // Counts below 1 are taken as 1, and the product is formed in 64 bits so that two large
    // settings cannot overflow it. 3 lines of 4 measures give 12 bars, 0 lines of 4 give 4.
    const int64_t bars = int64_t{std::max(settings.lineCount, 1)} * std::max(settings.measuresPerLine, 1);
    // A difference of 10 gives 635 and one of 3 gives 190, the half being cut off. The result is
    // negative when the second spacing is the smaller one.
    const int32_t spacing = (settings.secondSpacing - settings.firstSpacing) * 127 / 2;
    for (int64_t i = 0; i < bars; ++i) {
        // The part's existing first system is reused as bar 0. The others go in at index 1, right
        // behind it; they all receive the same parameters, so their order of insertion does not
        // matter.
        CSystem* system = i == 0 ? manager.GetFirstSystem() : manager.InsertSystemUndoable(transaction, 1, true);
        if (!system)
            break;
        system->SetParamUndoable(transaction, 1, i == 0 ? kFirstBarIndent : 0);
        system->SetParamUndoable(transaction, 3, kBarParam3);
        system->SetParamUndoable(transaction, 0, spacing);
    }

    // Entries beyond the manager's limit are ignored. With an empty list the loop does not run and
    // the existing staff keeps its template and bracketing.
    const int staffCount = std::min(static_cast<int>(settings.staves.size()), CSystemManager::kMaxStaves);
    for (int i = 0; i < staffCount; ++i) {
        CStaff* staff = i == 0 ? manager.GetStaff(0)
                               : manager.InsertStaffUndoable(transaction, CStaff::kNormalStaff, CSystemManager::kNotListed);
        if (!staff)
            break;
        const CNewScoreStaff& entry = settings.staves[static_cast<std::size_t>(i)];
        // The bars were made before the staves, so a staff added here can be given its measures
        // for all of them before the template is applied.
        staff->CreateMissingMeasures(transaction);
        staff->ShowAllMeasuresUndoable(transaction);
        staff->SetBracketingUndoable(transaction, entry.bracketing);
        staff->ApplyTemplateUndoable(transaction, entry.templateNumber);
    }

    if (CSystem* first = manager.GetFirstSystem())
        if (CTimeSignatureChunk* time =
                InsertTimeSignatureUndoable(transaction, first, NewObjectId(transaction, manager)))
            time->ChangeUndoable(transaction, kCommonTimeNumerator, kSymbolDenominator, true);

    ApplyStaffSettings(transaction, settings);

    {
        // The widths are captured before the page templates change and applied after, so the
        // replacement has to stay between the two calls.
        const std::unique_ptr<ISystemWidthSnapshot> snapshot = LayoutServices().SnapshotSystemWidths(nullptr, *this);
        snapshot->Capture(true);
        if (CEditTransaction::Records(transaction))
            transaction->Record(std::make_unique<COpPartPageTemplates>(*this, settings.pageTemplates));
        else
            m_pageTemplates = settings.pageTemplates;
        snapshot->Apply(transaction);
    }

    if (m_score)
        m_score->RefreshParts(this);
    LayoutServices().DivideSystemWidthsUndoable(*this, transaction, 0, CSystemManager::kNotListed,
                                                settings.measuresPerLine);
    // Panning needs exactly two staves that are not ossias; with other counts the setting has no
    // effect here.
    if (settings.kind == kPanKind && manager.GetNonOssiaStaffCount() == 2)
        manager.PanStaffPairUndoable(transaction, manager.GetNonOssiaStaff(1), manager.GetNonOssiaStaff(0));
}

void CPart::ApplyStaffSettings(CEditTransaction* transaction, const CNewScoreSettings& settings)
{
    CSystemManager& manager = *m_systemManager;
    // Turns tenths of a point into score units, cutting off the fraction. 200 gives 20 * 127 =
    // 2540; a first spacing of 70 is halved to 35 and gives 444.
    const auto toUnits = [](double tenths) { return static_cast<int32_t>(std::trunc(tenths / 10 * kUnitsPerPoint)); };
    const int32_t space = toUnits(settings.firstSpacing * 0.5);
    const int32_t size = toUnits(settings.staffSize);
    const bool unpitched = settings.kind == CNewScoreSettings::kUnpitchedKind;
    for (int i = 0; i < manager.GetStaffCount(); ++i) {
        CStaff* staff = manager.GetStaff(i);
        staff->SetSpacingUndoable(transaction, space, space, size);
        CMeasure* first = staff->GetMeasure(0);
        // Unpitched parts use clef entry 1 for every staff, the others the entry of the staff's
        // own index.
        if (first && settings.insertClefs)
            if (CClefChunk* clef = InsertClefUndoable(transaction, first, 0, NewObjectId(transaction, manager)))
                clef->ChangeKindUndoable(transaction, TableEntry(settings.clefCodes, unpitched ? 1 : i));
        // The sign of the table value picks the kind and its size the number of accidentals: 2
        // means two sharps, -3 three flats, and 0 is passed as zero with the flat kind. Unpitched
        // parts get no key signature at all.
        if (first && !unpitched) {
            const int32_t key = TableEntry(settings.keyValues, i);
            if (CKeySignatureChunk* signature =
                    InsertKeySignatureUndoable(transaction, NewObjectId(transaction, manager), first))
                signature->ChangeUndoable(transaction, std::abs(key), key > 0 ? kSharpKind : kFlatKind, true);
        }
        // Runs after the distances, clef and key are in place, and also for a staff that has no
        // first measure.
        staff->FixUpAfterLoad();
    }
}

// ------------------------------------------------------------ recognised parts

void CPart::ApplyDefaultStaffTemplates(CWordDictionary* dictionary, IProgressJob* progress)
{
    CSystemManager& manager = *m_systemManager;
    // The transaction is local to this call and draws ids from the manager's counter, so new
    // objects continue the part's numbering. A part without a score works with a null document.
    CEditTransaction transaction(m_score ? m_score->GetDocument() : nullptr, nullptr, manager.GetIdCounter());
    transaction.Begin(0);
    manager.FinishRecognition(&transaction, dictionary, progress);
    const int count = manager.GetNonOssiaStaffCount();
    // The staff count selects the first of a run of consecutive settings, one for each staff.
    // Three staves read 1875, 1876 and 1877; four start at 1878.
    if (count >= 1 && count <= kMaxTemplatedStaves) {
        const uint32_t setting = kTemplateSettingsByCount[count];
        for (int i = 0; i < count; ++i) {
            CStaff* staff = manager.GetNonOssiaStaff(i);
            staff->ApplyTemplateUndoable(&transaction,
                                         CMeasure::ModelSettingOf(staff->GetMeasure(0), setting + static_cast<uint32_t>(i)));
        }
        // Must follow the loop above, because the pairs are recognised by the template numbers it
        // has just applied.
        if (count >= 2)
            PanStaffPairs(&transaction);
    } else {
        // Larger parts get numbered names instead of templates, counted from 1. With no staves the
        // loop does nothing.
        for (int i = 0; i < count; ++i)
            manager.GetNonOssiaStaff(i)->SetNameAndAbbreviationUndoable(
                &transaction, FormatNumber(LoadResString(kPartNameString), i + 1),
                FormatNumber(LoadResString(kPartAbbreviationString), i + 1));
    }
    manager.LinkOssiaSpanData();
    // This pass goes over every staff, ossias included, and comes last so that tablature staves
    // lose the name and template given above.
    for (int i = 0; i < manager.GetStaffCount(); ++i) {
        CStaff* staff = manager.GetStaff(i);
        if (!staff->IsTablatureStaff())
            continue;
        staff->SetNameAndAbbreviationUndoable(&transaction, std::string(), std::string());
        const CMeasure* first = staff->GetMeasure(0);
        // A staff without a first measure takes the template for other string counts.
        staff->ApplyTemplateUndoable(&transaction, first && first->GetLineCount() == kSixStrings ? kSixStringTemplate
                                                                                                 : kOtherStringTemplate);
    }
    manager.ReassignVoicesFromTop(&transaction);
    transaction.End();
}

void CPart::PanStaffPairs(CEditTransaction* transaction)
{
    CSystemManager& manager = *m_systemManager;
    const int count = manager.GetNonOssiaStaffCount();
    // Stepping by one cannot pan a staff twice, since its template is either 0 or 1. Templates 0,
    // 1, 0, 1 match at i = 0 and 2, while i = 1 sees 1 followed by 0 and is passed over.
    for (int i = 0; i + 1 < count; ++i) {
        CStaff* upper = manager.GetNonOssiaStaff(i);
        CStaff* lower = manager.GetNonOssiaStaff(i + 1);
        if (upper->GetTemplateNumber() == 0 && lower->GetTemplateNumber() == 1)
            manager.PanStaffPairUndoable(transaction, upper, lower);
    }
    // Depends on the count alone, so two staves get the brackets even when their templates did not
    // match.
    if (count == 2)
        manager.SetGrandStaffBracketsUndoable(transaction);
}

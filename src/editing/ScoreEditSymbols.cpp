// Click insertion of placed symbols: dynamics, tempo words, pedal, breath
// and rehearsal marks, clefs, key and time signatures, jumps, barlines,
// measure repeats and multi-measure rests.

#include <algorithm>
#include <iterator>

#include "dialogs/palettes/PaletteSet.h"
#include "score/edit/EditTransaction.h"
#include "score/edit/GridOperations.h"
#include "editing/ScoreEditController.h"
#include "editing/EditToolIds.h"
#include "layout/LineStaff.h"
#include "score/ChunkItems.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Clef.h"
#include "score/symbols/Jump.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/TimeSignature.h"

namespace {

namespace label {
// Each number is handed to Begin as the label of the transaction that the matching edit opens. The
// placed symbols carry their labels in the rule table instead.
constexpr int32_t kInsertBarline = 44012, kTimeSignature = 44068, kKeySignature = 44069, kInsertClef = 44070,
                  kInsertJump = 44083, kRepeatLast = 44086, kChangeBarline = 44117;
} // namespace label


} // namespace

// The search runs over a static table, so the returned pointer stays valid for the whole run. A
// tool without a row gives null, which InsertSymbol takes as nothing to insert.
const CScoreEditController::PlacedSymbolRule* CScoreEditController::FindPlacedSymbolRule(int tool)
{
    static constexpr Tag kDynamics = MakeTag("dyns"), kTempo = MakeTag("temp"), kPedal = MakeTag("pedl"),
                         kRehearsal = MakeTag("fing"), kBreath = MakeTag("brth");
    // A row gives the tool, the transaction label, the chunk tag and the kind: tool 16554 begins
    // label 44017 and inserts a dynamics chunk of kind 13. Kinds do not run in step with the tool
    // numbers, so they have to be looked up, not computed.
    static const PlacedSymbolRule kRules[] = {
        {16554, 44017, kDynamics, 13}, {16508, 44018, kDynamics, 3},  {16509, 44019, kDynamics, 4},
        {16510, 44020, kDynamics, 5},  {16511, 44021, kDynamics, 6},  {16558, 44022, kDynamics, 15},
        {16512, 44023, kDynamics, 7},  {16513, 44024, kDynamics, 8},  {16514, 44025, kDynamics, 9},
        {16515, 44026, kDynamics, 10}, {16555, 44027, kDynamics, 14}, {16518, 44028, kTempo, 1},
        {16519, 44029, kTempo, 2},     {16520, 44030, kTempo, 3},     {16521, 44031, kTempo, 4},
        {16522, 44032, kTempo, 5},     {16523, 44033, kTempo, 6},     {16524, 44034, kTempo, 7},
        {16525, 44035, kTempo, 8},     {16562, 44185, kTempo, 9},     {16532, 44036, kPedal, 1},
        {16533, 44037, kPedal, 0},     {16536, 44039, kRehearsal, 0}, {16537, 44039, kRehearsal, 1},
        {16538, 44039, kRehearsal, 2}, {16539, 44039, kRehearsal, 3}, {16540, 44039, kRehearsal, 4},
        {16541, 44039, kRehearsal, 5}, {16542, 44039, kRehearsal, 6}, {16543, 44039, kRehearsal, 7},
        {16544, 44039, kRehearsal, 8}, {16545, 44039, kRehearsal, 9}, {16551, 44038, kBreath, 0},
    };
    const auto* found = std::find_if(std::begin(kRules), std::end(kRules),
                                     [tool](const PlacedSymbolRule& rule) { return rule.tool == tool; });
    return found == std::end(kRules) ? nullptr : found;
}

// The kinds do not follow the tool numbers (16464 gives 2, 16463 gives 3), so a subtraction would
// not do. No tool here yields kind 10, and a tool that is not listed falls back to kind 1.
int CScoreEditController::JumpKindOfTool(int tool)
{
    switch (tool) {
    case 16462: return 1;
    case 16464: return 2;
    case 16463: return 3;
    case 16465: return 4;
    case 16466: return 5;
    case 16467: return 6;
    case 16470: return 7;
    case 16471: return 8;
    case 16472: return 9;
    case 16559: return 11;
    case 16560: return 12;
    default: return 1;
    }
}

// Searches the current staff row for the measure at x and converts the offset found there into a
// position in that measure. With no row or no measure the result is null and position is still
// set, to 0.
CMeasure* CScoreEditController::MeasureAt(int32_t x, bool clamp, int32_t& position)
{
    CLineStaff* row = GetCurrentStaffRow();
    int32_t offset = 0;
    CMeasure* measure = row ? row->FindMeasureAt(x, clamp, offset) : nullptr;
    position = measure ? MeasurePositionOf(*measure, offset) : 0;
    return measure;
}

// With a hot simple chunk that sits in a measure, the new symbol replaces it and takes over its
// place; otherwise x picks the measure and position. The rule is looked up before Begin, so an
// unknown tool opens no transaction.
void CScoreEditController::InsertSymbol(int tool, int32_t x, int32_t positionWord, bool hidden, CChunkRect* hot)
{
    const PlacedSymbolRule* rule = FindPlacedSymbolRule(tool);
    if (!rule || !m_transaction)
        return;
    m_transaction->Begin(rule->label);
    auto* old = hot ? dynamic_cast<CSimpleMeasureChunk*>(hot->GetChunk()) : nullptr;
    CMeasure* measure = nullptr;
    int32_t position = 0;
    if (old && old->GetMeasure()) {
        // Measure, position and position word are read before the deletion, so nothing is asked of
        // the old chunk afterwards. The caller's position word is overwritten here.
        measure = old->GetMeasure();
        position = old->GetXPosition();
        positionWord = old->GetPositionWord();
        old->DeleteUndoable(m_transaction, 0);
    } else {
        measure = MeasureAt(x, true, position);
        // A measure that is not shown is made visible in the same transaction, so one undo takes
        // back both steps.
        if (measure && !measure->IsShown())
            measure->SetVisibleUndoable(m_transaction, true);
    }
    if (measure) {
        if (CSimpleMeasureChunk* chunk = InsertSimpleChunkUndoable(m_transaction, measure, rule->tag, rule->kind,
                                                                   position)) {
            if (hidden)
                chunk->SetHiddenUndoable(m_transaction, true);
            chunk->SetPositionUndoable(m_transaction, positionWord);
        }
    }
    m_transaction->End();
}

// The clef to change comes from one of three places: the hot item, the measure's own start clef,
// or a new insertion. All three then pass through the same steps for hiding and kind.
void CScoreEditController::InsertClef(int32_t x, int tool, bool hidden, CChunkRect* hot)
{
    CLineStaff* row = GetCurrentStaffRow();
    if (!row || !m_transaction)
        return;
    const bool percussion = row->GetStaff() && row->GetStaff()->IsPercussionStaff();
    CClefChunk* clef = nullptr;
    // The tag comparison is what justifies the static_cast. Off percussion staves, flag 0x80 on
    // the hot item rules out its reuse, and x then decides.
    if (hot && hot->GetChunk() && hot->GetChunk()->GetTag() == CClefChunk::kTag
        && (percussion || !(hot->Flags() & 0x80)))
        clef = static_cast<CClefChunk*>(hot->GetChunk());
    // A percussion staff lets an existing clef be changed but takes no new one. Returning here,
    // before Begin, leaves no empty transaction.
    if (percussion && !clef)
        return;
    m_transaction->Begin(label::kInsertClef);
    if (!clef) {
        int32_t position = 0;
        if (CMeasure* measure = MeasureAt(x, false, position)) {
            // At the measure's start its own clef is reused if it has one, which avoids a second
            // clef at the same place. A negative position is raised to 0 for a new clef.
            if (position <= 0)
                clef = measure->GetOwnStartClef();
            if (!clef)
                clef = InsertClefUndoable(m_transaction, measure, std::max<int32_t>(position, 0),
                                          m_transaction->NewObjectId());
        }
    }
    if (clef) {
        if (clef->IsHidden() != hidden)
            clef->SetHiddenUndoable(m_transaction, hidden);
        // The kind is the distance from tool 16446, so tool 16448 gives kind 2. The tool has to
        // come from the clef range, as nothing here checks it.
        clef->ChangeKindUndoable(m_transaction, tool - 16446);
    }
    m_transaction->End();
    RefreshCurrentPart();
}

// Every refusal comes before Begin: no staff, a percussion or tablature staff, a tool outside the
// key range, or no measure at x. The position within the measure is not used, since the signature
// belongs to the measure as a whole.
void CScoreEditController::InsertKeySignature(int32_t x, int tool, bool hidden)
{
    CLineStaff* row = GetCurrentStaffRow();
    CStaff* staff = row ? row->GetStaff() : nullptr;
    if (!staff || !m_transaction || staff->IsPercussionStaff() || staff->IsTablatureStaff())
        return;
    if (tool < kFirstKeyTool || tool > kLastKeyTool)
        return;
    int32_t position = 0;
    CMeasure* measure = MeasureAt(x, false, position);
    if (!measure)
        return;
    // Tools 16483 to 16489 count 1 to 7 with kind 128, and tools from 16490 count up from 1 with
    // kind 32. So 16485 gives 3 and 128, while 16492 gives 3 and 32. Lower key tools keep 0 and 0.
    int count = 0, kind = 0;
    if (tool >= 16483 && tool <= 16489) {
        count = tool - 16482;
        kind = 128;
    } else if (tool >= 16490) {
        count = tool - 16489;
        kind = 32;
    }
    m_transaction->Begin(label::kKeySignature);
    // A signature the measure owns is changed in place; a new one is inserted only when it has
    // none of its own.
    CKeySignatureChunk* key = measure->OwnsKeySignature()
                                  ? measure->GetKeySignature()
                                  : InsertKeySignatureUndoable(m_transaction, m_transaction->NewObjectId(), measure);
    if (key) {
        if (key->IsHidden() != hidden)
            key->SetHiddenUndoable(m_transaction, hidden);
        key->ChangeUndoable(m_transaction, count, kind, true);
    }
    m_transaction->End();
    // Rechaining follows the recorded change and precedes the refresh, so the refresh works on the
    // rechained signatures.
    if (measure->GetSystem() && measure->GetSystem()->GetSystemManager())
        measure->GetSystem()->GetSystemManager()->RechainSignatures();
    RefreshCurrentPart();
}

// A tool from the time range overrides the numerator and denominator passed in; with another tool
// they are used as given. The signature belongs to the system, so the measure at x serves only to
// find it.
void CScoreEditController::InsertTimeSignature(int32_t x, int tool, int32_t numerator, int32_t denominator,
                                               bool hidden)
{
    // The index is the tool's distance from kFirstTimeTool, so the fourth tool gives 2 and 4. Each
    // tool up to kLastTimeTool needs its row here, in the same order.
    static constexpr std::pair<int32_t, int32_t> kValues[] = {{4, 0}, {2, 0}, {2, 2}, {2, 4},
                                                              {3, 4}, {4, 4}, {3, 8}, {6, 8}};
    if (tool >= kFirstTimeTool && tool <= kLastTimeTool) {
        numerator = kValues[tool - kFirstTimeTool].first;
        denominator = kValues[tool - kFirstTimeTool].second;
    }
    int32_t position = 0;
    CMeasure* measure = MeasureAt(x, false, position);
    CSystem* system = measure ? measure->GetSystem() : nullptr;
    if (!system || !m_transaction)
        return;
    m_transaction->Begin(label::kTimeSignature);
    CTimeSignatureChunk* signature = system->OwnsTimeSignature()
                                         ? system->GetTimeSignature()
                                         : InsertTimeSignatureUndoable(m_transaction, system,
                                                                       m_transaction->NewObjectId());
    if (signature) {
        signature->ChangeUndoable(m_transaction, numerator, denominator, true);
        if (signature->IsHidden() != hidden)
            signature->SetHiddenUndoable(m_transaction, hidden);
        // A change at the first system also lets the score adjust its tempo, inside the same
        // transaction so that both are undone together.
        if (system->IsFirstSystem() && m_score)
            m_score->SetCutTimeTempoUndoable(m_transaction);
    }
    m_transaction->End();
    if (system->GetSystemManager())
        system->GetSystemManager()->RechainSignatures();
    RefreshCurrentPart();
}

void CScoreEditController::InsertJump(CBarlineChunk* barline, int tool, bool hidden)
{
    if (!barline || !m_transaction)
        return;
    m_transaction->Begin(label::kInsertJump);
    // The id is drawn before the operation is recorded, because it is the handle by which the new
    // jump is found again on the barline.
    const int32_t id = m_transaction->NewObjectId();
    m_transaction->Record(std::make_unique<COpJumpSymbolIns>(*barline, id, JumpKindOfTool(tool)));
    if (CJumpChunk* jump = barline->FindJumpById(id); jump && hidden)
        jump->HideUndoable(m_transaction, true);
    m_transaction->End();
}

// Splits the system at x, sets the kind on the barline at the cut, then beams and spaces both
// halves as the palette mode asks. The transaction is opened and closed even when no split
// follows.
void CScoreEditController::InsertBarline(int32_t x, int kind)
{
    EnsureSynced();
    if (!m_transaction)
        return;
    CLineStaff* row = GetCurrentStaffRow();
    int32_t offset = 0;
    CMeasure* measure = row ? row->FindMeasureAt(x, false, offset) : nullptr;
    CSystem* system = measure ? measure->GetSystem() : nullptr;
    m_transaction->Begin(label::kInsertBarline);
    if (system && measure->GetScaledSystemWidth() > 0) {
        // The offset is measured in the scaled width and carried over to the system's own width:
        // offset 150 of 300 in a system 1000 wide splits at 500. The product is formed in 64 bits
        // to avoid overflow, and the test above rules out a division by zero.
        const int32_t split = static_cast<int32_t>(int64_t{offset} * system->GetWidth()
                                                   / measure->GetScaledSystemWidth());
        // A cut at either end would leave one half without width, so it is passed over.
        if (split > 0 && split < system->GetWidth()) {
            if (CSystem* created = system->SplitUndoable(split, m_transaction)) {
                // The left half's end barline is preferred, and the right half's start barline is
                // used when there is none.
                CBarlineChunk* barline = system->GetEndBarline() ? system->GetEndBarline()
                                                                 : created->GetStartBarline();
                if (barline && barline->GetParam(0) != kind)
                    barline->ChangeParamUndoable(m_transaction, 0, kind);
                RefreshCurrentPart();
                const uint32_t mode = CPaletteSet::Get().GetMode();
                for (CSystem* each : {system, created}) {
                    if (mode & edit_mode::kAutoBeaming)
                        each->AutoBeam(m_transaction);
                    if (mode & edit_mode::kAutoSpacing)
                        each->Respace(m_transaction);
                }
            }
        }
    }
    if (system && system->GetSystemManager())
        system->GetSystemManager()->RechainSignatures();
    m_transaction->End();
    RebuildSelectionFromBand();
}

// At a system edge a barline of kind 4, 7 or 8 stays within that group: asked kinds 1, 2 and 3
// become 4, 7 and 8. Current 7 with asked 3 gives 8, but current 0 with asked 3 stays 3.
int CScoreEditController::EdgeBarlineKind(int current, int kind, bool atSystemEdge)
{
    if (atSystemEdge && (current == 4 || current == 7 || current == 8)) {
        if (kind == 1)
            return 4;
        if (kind == 2)
            return 7;
        if (kind == 3)
            return 8;
    }
    return kind;
}

void CScoreEditController::ChangeBarlineKind(CBarlineChunk* barline, int kind, bool atSystemEdge)
{
    EnsureSynced();
    if (!barline || !m_transaction)
        return;
    m_transaction->Begin(label::kChangeBarline);
    const int next = EdgeBarlineKind(barline->GetParam(0), kind, atSystemEdge);
    // The comparison uses the mapped kind: an edge barline of kind 4 asked for kind 1 maps to 4
    // again, and no change is recorded.
    if (barline->GetParam(0) != next)
        barline->ChangeParamUndoable(m_transaction, 0, next);
    m_transaction->End();
    RebuildSelectionFromBand();
}

void CScoreEditController::InsertRepeatLastMeasure(int32_t x)
{
    int32_t position = 0;
    CMeasure* measure = MeasureAt(x, false, position);
    if (!measure || !m_transaction)
        return;
    m_transaction->Begin(label::kRepeatLast);
    measure->InsertRepeatLastUndoable(m_transaction);
    m_transaction->End();
}

// A count below 1 is refused. No Begin or End is called here, unlike in the other insertions; the
// system receives the transaction as it is.
void CScoreEditController::InsertMultiRest(int32_t x, int count)
{
    int32_t position = 0;
    CMeasure* measure = MeasureAt(x, false, position);
    if (!measure || !measure->GetSystem() || !m_transaction || count < 1)
        return;
    measure->GetSystem()->SetMultiRestUndoable(m_transaction, count);
}

/*
 * Carries out undoable edits of a score's settings, of values of its parts, and of whole parts. A
 * value operation reads the old value when it is built and keeps it beside the new one; Execute
 * writes the new one, and CreateInverse makes the undoing operation from the same pair. Setting
 * operations write straight to the score they hold, while part operations first resolve their
 * stored path and return false, changing nothing, when that fails. Insertion and deletion create
 * each other as inverses and pass on the index, the skeleton ids and, from deletion to insertion,
 * the part's records.
 */
#include "score/edit/ScoreOperations.h"

#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Barline.h"

namespace {

// Position 0 is the unit, 1 the dots and 2 the tempo; COpScoreDefaultTempo::Execute reads them by
// position, so both places must keep this order.
DefaultTempo CurrentTempo(const CScore& score)
{
    int unit = 0;
    int dots = 0;
    int tempo = 0;
    score.GetDefaultTempo(unit, dots, tempo);
    return {unit, dots, tempo};
}

// The cast is unchecked: pass only the kPart entry of a path that Resolve() has just accepted.
CPart* PathPart(CScoreObject* object)
{
    return static_cast<CPart*>(object);
}

} // namespace

// ------------------------------------------------------------ the score

COpScoreDefaultTempo::COpScoreDefaultTempo(CScore& score, int32_t unit, int32_t dots, int32_t tempo)
    : CScoreSettingOperation(score, CurrentTempo(score), {unit, dots, tempo})
{
}

bool COpScoreDefaultTempo::Execute()
{
    m_target.SetTempo(m_newValue[0], m_newValue[1], m_newValue[2]);
    return true;
}

std::unique_ptr<COperation> COpScoreDefaultTempo::CreateInverse()
{
    return std::make_unique<COpScoreDefaultTempo>(*this, true);
}

// The old value is read here, so build the operation before the parameter changes. The number
// stays outside the value pair because the inverse needs the same one.
COpScoreParam::COpScoreParam(CScore& score, int number, int32_t value)
    : CScoreSettingOperation(score, score.GetParam(number), value), m_number(number)
{
}

bool COpScoreParam::Execute()
{
    m_target.SetParam(m_number, m_newValue);
    return true;
}

std::unique_ptr<COperation> COpScoreParam::CreateInverse()
{
    return std::make_unique<COpScoreParam>(*this, true);
}

// The part is kept by id and not by pointer, so the setting can still find it after a deletion and
// its undo have replaced the part object.
COpScoreDrumTrack::COpScoreDrumTrack(CScore& score, const CDrumDataList& settings, CPart* part)
    : CScoreSettingOperation(score,
                             {score.GetDrumDataList(), score.GetDrumTrackPart() ? score.GetDrumTrackPart()->GetId() : -1},
                             {settings, part ? part->GetId() : -1})
{
}

bool COpScoreDrumTrack::Execute()
{
    // A part id that names no part (-1 among them) leaves the score without a drum-track part.
    m_target.SetDrumTrack(&m_newValue.settings, m_target.FindPartById(m_newValue.partId));
    return true;
}

std::unique_ptr<COperation> COpScoreDrumTrack::CreateInverse()
{
    return std::make_unique<COpScoreDrumTrack>(*this, true);
}

// Old and new are whole style sets, not a list of differences, so executing replaces the set as a
// unit.
COpScoreTextStylesChange::COpScoreTextStylesChange(CScore& score, const CETextStyleMgr& styles)
    : CScoreSettingOperation(score, score.GetTextStyles(), styles)
{
}

bool COpScoreTextStylesChange::Execute()
{
    m_target.SetTextStyles(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpScoreTextStylesChange::CreateInverse()
{
    return std::make_unique<COpScoreTextStylesChange>(*this, true);
}

COpScoreTitleComposer::COpScoreTitleComposer(CScore& score, const std::string& title, const std::string& composer)
    : CScoreSettingOperation(score, {score.GetTitle(), score.GetComposer()}, {title, composer})
{
}

bool COpScoreTitleComposer::Execute()
{
    // Both texts form one value, so a single undo step brings back title and composer together,
    // even if only one of them changed.
    m_target.SetTitle(m_newValue.title);
    m_target.SetComposer(m_newValue.composer);
    return true;
}

std::unique_ptr<COperation> COpScoreTitleComposer::CreateInverse()
{
    return std::make_unique<COpScoreTitleComposer>(*this, true);
}

COpScoreVoicesChange::COpScoreVoicesChange(CScore& score, const CInstrumentTable& table)
    : CScoreSettingOperation(score, score.GetInstrumentTable(), table)
{
}

bool COpScoreVoicesChange::Execute()
{
    m_target.SetInstrumentTable(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpScoreVoicesChange::CreateInverse()
{
    return std::make_unique<COpScoreVoicesChange>(*this, true);
}

// ------------------------------------------------------------ parts

COpPartName::COpPartName(CPart& part, const std::string& name) : CScoreValueOperation(part.GetName(), name)
{
    SetPathFromPart(&part);
}

bool COpPartName::Execute()
{
    // The path must be resolved before PathObject is asked for the part; on failure the name stays
    // as it was.
    if (!Resolve())
        return false;
    PathPart(PathObject(kPart))->SetName(m_newValue);
    return true;
}

std::unique_ptr<COperation> COpPartName::CreateInverse()
{
    return std::make_unique<COpPartName>(*this, true);
}

// Reads the old value from the live part now, but Execute finds the part again through the path.
COpPartParam::COpPartParam(CPart& part, int number, int32_t value)
    : CScoreValueOperation(part.GetParam(number), value), m_number(number)
{
    SetPathFromPart(&part);
}

bool COpPartParam::Execute()
{
    if (!Resolve())
        return false;
    PathPart(PathObject(kPart))->SetParam(m_number, m_newValue);
    return true;
}

std::unique_ptr<COperation> COpPartParam::CreateInverse()
{
    return std::make_unique<COpPartParam>(*this, true);
}

COpPartPageTemplates::COpPartPageTemplates(CPart& part, const CPageTemplates& templates)
    : CScoreValueOperation(part.GetPageTemplates(), templates)
{
    SetPathFromPart(&part);
}

bool COpPartPageTemplates::Execute()
{
    if (!Resolve())
        return false;
    // Assigns through the reference that the getter returns, which replaces all the templates at
    // once.
    PathPart(PathObject(kPart))->GetPageTemplates() = m_newValue;
    return true;
}

std::unique_ptr<COperation> COpPartPageTemplates::CreateInverse()
{
    return std::make_unique<COpPartPageTemplates>(*this, true);
}

PartSkeletonIds SkeletonIdsOf(const CPart& part)
{
    PartSkeletonIds ids;
    ids.part = part.GetId();
    const CSystemManager& manager = part.GetSystemManager();
    // Only the first staff, system and measure are looked at. Without a system, the measure and
    // both barline ids stay 0 as well.
    if (const CStaff* staff = manager.GetStaff(0))
        ids.staff = staff->GetId();
    if (const CSystem* system = manager.GetSystem(0)) {
        ids.system = system->GetId();
        if (const CMeasure* measure = system->GetMeasure(0))
            ids.measure = measure->GetId();
        if (const CBarlineChunk* barline = system->GetStartBarline())
            ids.startBarline = barline->GetId();
        if (const CBarlineChunk* barline = system->GetEndBarline())
            ids.endBarline = barline->GetId();
    }
    return ids;
}

bool COpPartIns::Execute()
{
    CScore* score = GetScore();
    if (!score)
        return false;
    // Only an insertion that undoes a deletion carries records. If no part can be rebuilt from
    // them, control falls through to the plain skeleton insertion, which still uses the recorded
    // ids.
    if (!m_records.empty()) {
        if (std::unique_ptr<CPart> part = CPart::FromRecords(score, m_records)) {
            score->InsertPartAndSync(m_index, std::move(part));
            return true;
        }
    }
    // The given ids are used again rather than new ones, so operations that recorded them can find
    // the same objects after a redo.
    score->InsertPart(m_index, m_skeleton.part, m_skeleton.staff, m_skeleton.system, m_skeleton.measure,
                      m_skeleton.startBarline, m_skeleton.endBarline);
    return true;
}

std::unique_ptr<COperation> COpPartIns::CreateInverse()
{
    // No records are handed over: the deletion collects them itself when it executes.
    return std::make_unique<COpPartDel>(*this, m_index, m_skeleton);
}

COpPartDel::COpPartDel(const CPart& part)
    : m_index(part.GetScore() ? part.GetScore()->GetPartIndex(&part) : part.GetPartIndex()),
      m_skeleton(SkeletonIdsOf(part))
{
}

bool COpPartDel::Execute()
{
    // Without a score, the part's own idea of its index has to serve.
    CScore* score = GetScore();
    // The index alone could name another part once the history and the
    // score disagree; deleting that one would lose it for good.
    const CPart* part = score ? score->GetPart(m_index) : nullptr;
    if (!part || part->GetId() != m_skeleton.part)
        return false;
    // What the part still holds (page images, the settings of its staff and
    // system) exists nowhere else once it is gone; undo needs it back.
    CEnfWriteStream records;
    // A failed write drops the bytes gathered so far, so undo never reads half a part. The
    // deletion still goes ahead, and its inverse then builds a bare skeleton.
    try {
        part->Write(records, 0);
        m_records = records.Bytes();
    } catch (const CEnfWriteError&) {
        m_records.clear();
    }
    // This comes after the writing, since the part pointer is of no use once the score has dropped
    // the part.
    score->DeletePart(m_index);
    return true;
}

std::unique_ptr<COperation> COpPartDel::CreateInverse()
{
    // Execute fills the records, so an inverse created before it has run carries none and inserts
    // only the skeleton.
    return std::make_unique<COpPartIns>(*this, m_index, m_skeleton, m_records);
}

// The NIFF part builder: bars, staves and every chunk of the import.

#include "import/niff/NiffPartBuilder.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>

#include "platform/Saturate.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/edit/EditTransaction.h"
#include "score/records/InstrumentTable.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Clef.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/Jump.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/Note.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/Rest.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/SpanLines.h"
#include "score/symbols/Stem.h"
#include "score/symbols/TextChunk.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/Tuplet.h"
#include "score/symbols/VerticalEvent.h"

namespace {

constexpr int32_t kLastPosition = kMeasureWidthUnits - 1;
// A clef this close to the bar's start (a fifth of the bar) opens it.
constexpr int32_t kClefStartZone = 6553;

} // namespace

CNiffPartBuilder::CNiffPartBuilder(CEditTransaction* transaction, CScore& score, CPart& part)
    : m_transaction(transaction), m_score(score), m_part(part), m_manager(part.GetSystemManager())
{
    m_manager.SetIdCounter(transaction->GetIdCounter());
    m_transaction->Begin(0);
}

CNiffPartBuilder::~CNiffPartBuilder()
{
    for (int i = 0; i < m_manager.GetStaffCount(); ++i) {
        CStaff* staff = m_manager.GetStaff(i);
        staff->RecomputeClefs();
        staff->ChainKeySignatures();
        // Each span built only its own pieces when it was made: all are laid out once here.
        staff->UpdateLongChunkData();
    }
    m_manager.ChainTimeSignatures();
    m_score.RefreshParts(nullptr);
    for (int i = 0; i < m_manager.GetStaffCount(); ++i) {
        CStaff* staff = m_manager.GetStaff(i);
        staff->RemoveDuplicateKeySignaturesUndoable(m_transaction);
        staff->RemoveRedundantClefsUndoable(m_transaction);
    }
    m_manager.SetIdCounter(nullptr);
    m_transaction->End();
}

int32_t CNiffPartBuilder::NewId()
{
    return m_transaction->NewObjectId();
}

// ---------------------------------------------------------------- bars and staves

CSystem* CNiffPartBuilder::NewSystem()
{
    CSystem* bar = nullptr;
    if (m_bars.empty()) {
        bar = m_manager.GetSystem(0);
    } else {
        bar = m_manager.InsertSystem(NewId(), 0, m_manager.GetSystemCount(), false);
    }
    if (!bar)
        return nullptr;
    bar->CreateMissingMeasures();
    for (int slot = 0; slot < bar->GetMeasureCount(); ++slot)
        if (CMeasure* m = bar->GetMeasure(slot))
            m->SetShown(false);
    m_bars.push_back(bar);
    m_cacheSystem = -1;
    m_staffRects.emplace_back();
    m_system = int(m_bars.size()) - 1;
    return bar;
}

bool CNiffPartBuilder::EnsureStaves(int n)
{
    while (m_manager.GetStaffCount() <= n) {
        if (!m_manager.CanAddStaff())
            return false;
        CStaff* staff = m_manager.InsertStaff(NewId(), 0, m_manager.GetStaffCount());
        if (!staff)
            return false;
        staff->CreateMissingMeasures(m_transaction);
        for (int s = 0; s < m_manager.GetSystemCount(); ++s)
            if (CMeasure* m = staff->GetMeasure(s))
                m->SetShown(false);
    }
    return true;
}

CMeasure* CNiffPartBuilder::AddStaffMeasure(int n, const NiffRect& r)
{
    if (m_system < 0 || !EnsureStaves(n))
        return nullptr;
    CSystem* bar = m_bars[size_t(m_system)];
    CMeasure* measure = bar->GetMeasure(n);
    if (!measure)
        return nullptr;
    measure->SetShown(true);
    measure->SetParam(CMeasure::kLineSpacing, ClampToInt32((int64_t{r.bottom} - r.top) / 4));
    bar->SetWidth(std::max<int32_t>(bar->GetWidth(), ClampToInt32(int64_t{r.right} - r.left)));
    m_cacheSystem = -1;
    m_staffRects[size_t(m_system)].push_back(r);
    return measure;
}

bool CNiffPartBuilder::NextSystem()
{
    if (m_system + 1 >= int(m_bars.size()))
        return false;
    ++m_system;
    m_staff = -1;
    return true;
}

bool CNiffPartBuilder::NextStaff()
{
    if (m_system < 0)
        return false;
    CSystem* bar = m_bars[size_t(m_system)];
    for (int slot = m_staff + 1; slot < bar->GetMeasureCount(); ++slot) {
        const CMeasure* m = bar->GetMeasure(slot);
        if (m && m->IsShown()) {
            m_staff = slot;
            return true;
        }
    }
    m_staff = bar->GetMeasureCount();
    return false;
}

NiffRect CNiffPartBuilder::GetScoreStaffRect() const
{
    if (m_system < 0 || m_staff < 0)
        return {};
    // The k-th present staff pairs with the k-th staff recorded.
    const CSystem* bar = m_bars[size_t(m_system)];
    int k = 0;
    for (int slot = 0; slot < m_staff; ++slot)
        if (const CMeasure* m = bar->GetMeasure(slot); m && m->IsShown())
            ++k;
    const std::vector<NiffRect>& rects = m_staffRects[size_t(m_system)];
    return size_t(k) < rects.size() ? rects[size_t(k)] : NiffRect{};
}

CSystem* CNiffPartBuilder::StopBar(int s) const
{
    return size_t(s) + 1 < m_bars.size() ? m_bars[size_t(s) + 1] : nullptr;
}

void CNiffPartBuilder::RefreshBarCache() const
{
    if (m_cacheSystem == m_system)
        return;
    m_cacheBars.clear();
    m_cacheStarts.clear();
    m_cacheSystem = m_system;
    if (m_system < 0)
        return;
    CSystem* stop = StopBar(m_system);
    int64_t start = 0;
    for (CSystem* bar = m_bars[size_t(m_system)]; bar && bar != stop; bar = bar->GetNext()) {
        m_cacheBars.push_back(bar);
        m_cacheStarts.push_back(start);
        start += bar->GetWidth();
    }
}

size_t CNiffPartBuilder::CachedBarAt(int64_t x) const
{
    const auto after = std::upper_bound(m_cacheStarts.begin(), m_cacheStarts.end(), x);
    return after == m_cacheStarts.begin() ? 0 : size_t(after - m_cacheStarts.begin()) - 1;
}

CSystem* CNiffPartBuilder::FindBar(int32_t x, int32_t& offset) const
{
    offset = x;
    if (m_system < 0)
        return nullptr;
    RefreshBarCache();
    if (m_cacheBars.empty())
        return nullptr;
    if (x < 0)
        return m_cacheBars.front();
    // A bar holds s <= x < s + w; from the end of the last bar on, the last bar at its width.
    const size_t i = CachedBarAt(x);
    CSystem* bar = m_cacheBars[i];
    const int64_t inside = int64_t{x} - m_cacheStarts[i];
    offset = ClampToInt32(i + 1 == m_cacheBars.size() ? std::min<int64_t>(inside, bar->GetWidth()) : inside);
    return bar;
}

CBarlineChunk* CNiffPartBuilder::GetBarlineAt(int32_t x)
{
    if (m_system < 0)
        return nullptr;
    RefreshBarCache();
    if (m_cacheBars.empty())
        return nullptr;
    const CMeasure* first = m_cacheBars.front()->GetMeasure(0);
    const int64_t tolerance = first ? first->GetSymbolWidthFraction() : 0;
    // The walk from the first bar, begun at the first bar that can answer.
    for (size_t i = CachedBarAt(int64_t{x} - tolerance); i < m_cacheBars.size(); ++i) {
        CSystem* bar = m_cacheBars[i];
        const int64_t start = m_cacheStarts[i];
        const int64_t width = bar->GetWidth();
        if (start - tolerance > x)
            break;
        if (std::llabs(start - x) <= tolerance)
            return bar->GetStartBarline();
        if (std::llabs(start + width - x) <= tolerance)
            return bar->GetEndBarline();
        if (start < x && x < start + width) {
            CSystem* made = m_manager.InsertSystem(NewId(), 0, bar->GetIndex() + 1, true);
            if (!made)
                return nullptr;
            made->CreateMissingMeasures();
            bar->CopyParamsFromUndoable(made, m_transaction, true, false);
            made->SetWidth(ClampToInt32(start + width - x));
            bar->SetWidth(ClampToInt32(x - start));
            m_cacheBars.insert(m_cacheBars.begin() + long(i) + 1, made);
            m_cacheStarts.insert(m_cacheStarts.begin() + long(i) + 1, x);
            return bar->GetEndBarline();
        }
    }
    return nullptr;
}

CMeasure* CNiffPartBuilder::StaffMeasure(CSystem* bar) const
{
    return bar && m_staff >= 0 ? bar->GetMeasure(m_staff) : nullptr;
}

bool CNiffPartBuilder::Place(int32_t x, CMeasure*& measure, int32_t& position) const
{
    int32_t offset = 0;
    measure = StaffMeasure(FindBar(x, offset));
    if (!measure)
        return false;
    position = std::clamp(measure->XToPosition(offset), 0, kLastPosition);
    return true;
}

CMeasureChunk* CNiffPartBuilder::Insert(int32_t x, CMeasureChunk* chunk, bool)
{
    std::unique_ptr<CMeasureChunk> owned(chunk);
    CMeasure* measure = nullptr;
    int32_t position = 0;
    if (!Place(x, measure, position))
        return nullptr;
    owned->SetXPosition(position);
    return measure->InsertChunk(std::move(owned));
}

// ---------------------------------------------------------------- events

CVerticalEventChunk* CNiffPartBuilder::CreateEvent(int32_t x, bool grace)
{
    auto event = std::make_unique<CVerticalEventChunk>(NewId());
    if (grace)
        event->SetGrace(true);
    return static_cast<CVerticalEventChunk*>(Insert(x, event.release()));
}

CStemChunk* CNiffPartBuilder::CreateStem(CVerticalEventChunk* event, int voice, int code, bool up, bool beamContinues,
                                         int32_t x)
{
    if (!event)
        return nullptr;
    auto made = std::make_unique<CStemChunk>(NewId(), std::clamp(code, 1, 9), 0);
    CStemChunk* stem = made.get();
    std::unique_ptr<CDurationChunk> member = std::move(made);
    if (!event->AddMember(member, voice) && (voice == -1 || !event->AddMember(member, -1)))
        return nullptr;
    stem->SetPageRect(CPageRect().Set(0, {x, 0, x, 0}));
    if (event->IsGrace()) {
        stem->SetHeight(CStemChunk::kDefaultHeight / 2);
        stem->RearrangeNoteHeads();
    }
    if (!up)
        stem->FlipUndoable(m_transaction, false);
    if (beamContinues) {
        CMeasure* measure = stem->GetMeasure();
        CDurationChunk* previous = measure ? measure->FindPreviousVoiceChunk(stem, stem->GetVoice()) : nullptr;
        auto* previousStem = dynamic_cast<CStemChunk*>(previous);
        if (previousStem && previousStem->GetDurationCode() > 4) {
            CBeamChunkData* beam = previousStem->GetBeam();
            if (!beam) {
                beam = CreateBeamDataUndoable(m_transaction, measure->GetStaff());
                if (beam)
                    beam->AddStem(previousStem);
            }
            if (beam) {
                beam->AddStem(stem);
                beam->FitToStems(m_transaction);
            }
        }
    }
    return stem;
}

CNoteChunk* CNiffPartBuilder::CreateNote(CStemChunk* stem, int32_t pitch)
{
    if (!stem)
        return nullptr;
    CNoteChunk* note = stem->CreateNote(NewId());
    if (!note)
        return nullptr;
    note->SetPitchWord(pitch, true);
    if (CBeamChunkData* beam = stem->GetBeam())
        beam->FitToStems(m_transaction);
    return note;
}

CRestChunk* CNiffPartBuilder::CreateRest(CVerticalEventChunk* event, int voice, int code, int32_t x)
{
    if (code >= 0x80) {
        int32_t offset = 0;
        if (CSystem* bar = FindBar(x, offset))
            bar->SetMultiRest(code - 0x80);
        return nullptr;
    }
    if (!event)
        return nullptr;
    auto made = std::make_unique<CRestChunk>(NewId(), code, 0);
    CRestChunk* rest = made.get();
    std::unique_ptr<CDurationChunk> member = std::move(made);
    if (!event->AddMember(member, voice))
        return nullptr;
    rest->SetPageRect(CPageRect().Set(0, {x, 0, x, 0}));
    return rest;
}

void CNiffPartBuilder::CreateSlur(CStemChunk* first, CStemChunk* last, bool below)
{
    CVerticalEventChunk* a = first ? first->GetVerticalEvent() : nullptr;
    CVerticalEventChunk* b = last ? last->GetVerticalEvent() : nullptr;
    if (!a || !b || !a->GetMeasure() || !b->GetMeasure())
        return;
    CSlurChunkData* slur =
        CSlurChunkData::CreateSlurUndoable(m_transaction, *a->GetMeasure(), std::max(0, a->GetXPosition() - 1),
                                           *b->GetMeasure(), std::min(kLastPosition, b->GetXPosition() + 1));
    if (slur)
        slur->PlaceAboveOrBelow(m_transaction, below);
}

void CNiffPartBuilder::CreateTuplet(int id, CStemChunk* stem, int normal, int actual)
{
    CVerticalEventChunk* event = stem ? stem->GetVerticalEvent() : nullptr;
    if (!event || !event->GetMeasure())
        return;
    Tuplet& t = m_tuplets[id];
    t = Tuplet{nullptr, event, event, actual, normal, stem->GetVoice()};
    CMeasure* measure = event->GetMeasure();
    t.data = CreateTupletUndoable(m_transaction, measure, std::max(0, event->GetXPosition() - 1), measure,
                                  std::min(kLastPosition, event->GetXPosition() + 1));
    if (!t.data)
        return;
    t.data->SetRatio(actual, normal, DefaultTupletLabel(normal, actual));
    t.data->SetVoice(t.voice);
    t.data->RebuildMeasureChunks();
}

void CNiffPartBuilder::ExtendTuplet(int id, CStemChunk* stem)
{
    auto found = m_tuplets.find(id);
    CVerticalEventChunk* event = stem ? stem->GetVerticalEvent() : nullptr;
    if (found == m_tuplets.end() || !found->second.data || !event || !event->GetMeasure())
        return;
    Tuplet& t = found->second;
    CMeasure* endMeasure = event->GetMeasure();
    CMeasure* lastMeasure = t.last->GetMeasure();
    const CSystem* a = lastMeasure ? lastMeasure->GetSystem() : nullptr;
    const CSystem* b = endMeasure->GetSystem();
    const bool later =
        a && b && (b->GetIndex() > a->GetIndex() || (b == a && event->GetXPosition() > t.last->GetXPosition()));
    if (!later)
        return;
    // The end moves: the tuplet is made again over the longer stretch.
    t.data->DeleteUndoable(m_transaction);
    t.last = event;
    CMeasure* startMeasure = t.first->GetMeasure();
    t.data = CreateTupletUndoable(m_transaction, startMeasure, std::max(0, t.first->GetXPosition() - 1), endMeasure,
                                  std::min(kLastPosition, event->GetXPosition() + 1));
    if (!t.data)
        return;
    t.data->SetRatio(t.actual, t.normal, DefaultTupletLabel(t.normal, t.actual));
    t.data->SetVoice(t.voice);
    t.data->RebuildMeasureChunks();
}

CLongChunkData* CNiffPartBuilder::Span(uint32_t tag, int kind, int32_t start, int32_t end)
{
    CMeasure *from = nullptr, *to = nullptr;
    int32_t a = 0, b = 0;
    if (!Place(start, from, a) || !Place(end, to, b))
        return nullptr;
    if (tag == MakeTag("tri-"))
        return CTrillChunkData::CreateTrillUndoable(m_transaction, *from, a, *to, b);
    if (tag == MakeTag("dyn-"))
        return CHairpinChunkData::CreateHairpinUndoable(m_transaction, *from, a, *to, b, kind);
    if (tag == MakeTag("al8-"))
        return CAll8ChunkData::CreateOctaveLineUndoable(m_transaction, *from, a, *to, b, kind);
    if (tag == MakeTag("acc-"))
        return CAccelerandoChunkData::CreateAccelerandoUndoable(m_transaction, *from, a, *to, b, kind);
    return nullptr;
}

CLongChunkData* CNiffPartBuilder::CreateTrill(int32_t start, int32_t end)
{
    return Span(MakeTag("tri-"), 0, start, end);
}

void CNiffPartBuilder::TieNote(CNoteChunk* note, bool belowOrFree, bool hidden)
{
    if (note)
        note->TieToMatchingNoteUndoable(m_transaction, hidden, belowOrFree);
}

// ---------------------------------------------------------------- signs and marks

CMeasureChunk* CNiffPartBuilder::CreateClef(int32_t x, int kind)
{
    CMeasure* measure = nullptr;
    int32_t position = 0;
    if (!Place(x, measure, position))
        return nullptr;
    if (position < kClefStartZone)
        position = 0;
    CClefChunk* clef = nullptr;
    if (position == 0) {
        CSystem* bar = measure->GetSystem();
        bar->SetContentLeft(
            std::max<int32_t>(bar->GetContentLeft(), ClampToInt32(int64_t{3} * measure->GetLineSpacing())));
        clef = measure->SetStartClefKindUndoable(m_transaction, kind);
    } else {
        clef = InsertClefUndoable(m_transaction, measure, position, NewId());
        if (clef)
            clef->SetKind(kind);
    }
    return clef;
}

CChunk* CNiffPartBuilder::CreateKey(int32_t x, int kind, int count)
{
    CMeasure* measure = nullptr;
    int32_t position = 0;
    if (!Place(x, measure, position))
        return nullptr;
    return measure->SetKeySignatureUndoable(m_transaction, count, kind, false);
}

CChunk* CNiffPartBuilder::CreateTime(int32_t x, int top, int bottom)
{
    int32_t offset = 0;
    CSystem* bar = FindBar(x, offset);
    if (!bar)
        return nullptr;
    if (bar->GetTimeSignature() && bar->OwnsTimeSignature())
        return bar->GetTimeSignature();
    return bar->SetTimeSignatureUndoable(m_transaction, top, bottom);
}

CMeasureChunk* CNiffPartBuilder::CreateDynamic(int32_t x, int kind)
{
    return Insert(x, new CDynaSymbolChunk(NewId(), kind));
}

CLongChunkData* CNiffPartBuilder::CreateCrescendo(int32_t x, int kind)
{
    CMeasure* measure = nullptr;
    int32_t position = 0;
    if (!Place(x, measure, position))
        return nullptr;
    return CCrescendoChunkData::CreateCrescendoUndoable(m_transaction, *measure, position, *measure, kMeasureWidthUnits,
                                                        kind);
}

CLongChunkData* CNiffPartBuilder::CreateHairpin(int32_t start, int32_t end, int kind)
{
    return Span(MakeTag("dyn-"), kind, start, end);
}

CLongChunkData* CNiffPartBuilder::CreateOctaveLine(int32_t start, int32_t end, int kind)
{
    return Span(MakeTag("al8-"), kind, start, end);
}

CMeasureChunk* CNiffPartBuilder::CreateTempoWord(int32_t x, int word, bool hidden)
{
    CMeasureChunk* made = Insert(x, new CTempoSymbolChunk(NewId(), word));
    if (made)
        made->SetHidden(hidden);
    return made;
}

CMeasureChunk* CNiffPartBuilder::CreateTempoMark(int32_t x, int unit, bool dotted, int bpm, bool hidden)
{
    auto* made = static_cast<CTempoMarkChunk*>(Insert(x, new CTempoMarkChunk(NewId())));
    if (!made)
        return nullptr;
    made->SetTempo(unit, dotted ? 1 : 0, bpm, !hidden);
    made->SetHidden(hidden);
    return made;
}

CLongChunkData* CNiffPartBuilder::CreateAccelerando(int32_t x, int kind)
{
    CMeasure* measure = nullptr;
    int32_t position = 0;
    if (!Place(x, measure, position))
        return nullptr;
    return Span(MakeTag("acc-"), kind, x, ClampToInt32(int64_t{x} + int64_t{6} * measure->GetLineSpacing()));
}

CMeasureChunk* CNiffPartBuilder::CreateBreath(int32_t x)
{
    return Insert(x, new CBreathChunk(NewId()));
}

CMeasureChunk* CNiffPartBuilder::CreatePedal(int32_t x, int kind)
{
    return Insert(x, new CPedalChunk(NewId(), kind));
}

CMeasureChunk* CNiffPartBuilder::CreateFingering(int32_t x, int value)
{
    return Insert(x, new CRehearsalChunk(NewId(), value));
}

CGuitarChordChunk* CNiffPartBuilder::CreateGuitarChord(int32_t x)
{
    return static_cast<CGuitarChordChunk*>(Insert(x, new CGuitarChordChunk(NewId())));
}

CMeasureChunk* CNiffPartBuilder::CreateText(int32_t x, const std::string& text, int style)
{
    auto* made = new CTextChunk(NewId());
    made->SetContent(CTextLines({text}, style));
    return Insert(x, made);
}

void CNiffPartBuilder::CreateJump(int32_t x, int kind)
{
    int32_t offset = 0;
    CSystem* bar = FindBar(x, offset);
    CMeasure* measure = StaffMeasure(bar);
    if (!measure)
        return;
    const int32_t position = std::clamp(measure->XToPosition(offset), 0, kLastPosition);
    CBarlineChunk* barline = position < kMeasureWidthUnits / 2 ? bar->GetStartBarline() : bar->GetEndBarline();
    if (barline)
        barline->AddJump(std::make_unique<CJumpChunk>(NewId(), kind));
}

void CNiffPartBuilder::SetMeasureRepeat(int32_t x)
{
    CMeasure* measure = nullptr;
    int32_t position = 0;
    if (Place(x, measure, position))
        measure->SetRepeatLast(true);
}

void CNiffPartBuilder::SetStaffName(const std::string& text)
{
    CStaff* staff = m_staff >= 0 ? m_manager.GetStaff(m_staff) : nullptr;
    if (!staff)
        return;
    const int entry = m_score.GetInstrumentTable().FindByName(text);
    if (entry >= 0)
        staff->SetInstrumentIndex(entry);
    else
        staff->SetNameAndAbbreviationUndoable(m_transaction, text, text);
}

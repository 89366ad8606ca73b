// Tempo words and metronome marks: their stored bodies, the tempo they give
// the MIDI model in quarter notes per minute, and their undoable changes.

#include <algorithm>

#include "score/edit/EditTransaction.h"
#include "score/edit/MeasureOperations.h"
#include "score/edit/PlacedOperations.h"
#include "midi/MidiGrid.h"
#include "midi/MidiEvent.h"
#include "midi/ScoreSync.h"
#include "platform/Saturate.h"
#include "score/Measure.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/PlacedMarks.h"

namespace {

// Keeps two kinds of tempo mark that both answer their tempo in quarter notes per minute. A tempo
// word stores that figure itself, with 0 meaning the score's default, while a metronome mark
// stores a beat unit, dots and a count and converts on demand. Changes become records when the
// transaction records and go straight to the setters otherwise. The setters for tempo data store
// first and then refresh the MIDI partner. Each Read takes its fields in the order WriteBody puts
// them, so the two must change together.
constexpr int kDeleteSymbolLabel = 44040;    // "Delete symbol"
constexpr int kRemoveTempoMarkLabel = 44097; // "Remove tempo mark"
constexpr int kTempoMarkLabel = 44116;       // "Tempo mark properties"
// Older streams have no box byte, and their marks are read as boxed.
constexpr uint16_t kFirstVersionWithBoxFlag = 522;
// A power of two, so halving for shorter units and dots stays exact.
constexpr int64_t kQuarterBeat = 16384;

// The width applies only while the mark has no text of its own; the setting is the key for the
// word's default tempo.
struct TempoWord {
    const char* text;
    int width;
    uint32_t setting;
    int32_t tool;
};

// Kind k is row k - 1, so kind 5 gives "Allegro". Reordering rows would change the word, default
// tempo and tool of existing kinds.
constexpr TempoWord kTempoWords[] = {
    {"Lento", 5, 1053, 16518},   {"Largo", 5, 1054, 16519},      {"Adagio", 6, 1055, 16520},
    {"Andante", 7, 1056, 16521}, {"Allegro", 6, 1057, 16522},    {"Allegretto", 8, 1058, 16523},
    {"Presto", 5, 1059, 16524},  {"Prestissimo", 10, 1060, 16525}, {"a tempo", 6, 1067, 16562},
};

const TempoWord& WordOf(int kind)
{
    return kTempoWords[std::clamp(kind, 1, CTempoSymbolChunk::kATempo) - 1];
}

// Multiplies before dividing, in 64 bits, so fractions of a beat are not lost early. 60 dotted
// quarters give 60 * 24576 / 16384 = 90; 100 eighths give 50.
int32_t QuarterTempo(int64_t beatsPerMinute, int unit, int dots)
{
    return ClampToInt32(beatsPerMinute * TempoBeatLength(unit, dots) / kQuarterBeat);
}

// Does nothing while the chunk has no measure or the measure has no MIDI side. A chunk without a
// tempo partner passes null on.
void RefreshTempoTwin(CMeasureChunk& chunk)
{
    if (CMeasure* measure = chunk.GetMeasure())
        if (CMidiMeasure* midiMeasure = measure->GetMidiMeasure())
            SyncTempoChunk(&chunk, midiMeasure, dynamic_cast<CMidiTrackEvent*>(chunk.GetMidiPartner()));
}

} // namespace

// The length is in units of 16384 to the quarter, and code 0 counts as a quarter. A double-dotted
// quarter is 16384 + 8192 + 4096 = 28672. The clamps keep the result above zero, which
// SetTempoUndoable relies on when it divides by it.
int64_t TempoBeatLength(int code, int dots)
{
    // A stored code or dot count from a damaged file must not shift past the value.
    code = code == 0 ? 4 : std::clamp(code, 1, 9);
    dots = std::clamp(dots, 0, 6);
    // Each higher code halves the length: code 1 is 131072, code 4 is 16384, code 9 is 512.
    const int64_t base = code <= 4 ? kQuarterBeat << (4 - code) : kQuarterBeat >> (code - 4);
    int64_t length = base;
    // Dot k adds the base divided by 2 to the power k, so each dot adds half of what the one
    // before it added.
    for (int k = 1; k <= dots; ++k)
        length += base >> k;
    return length;
}

// Answers true when the chunk already stands at the right place, and false when it has no measure
// or the other system has none at its staff index.
bool MoveChunkToMidiTime(CMeasureChunk& chunk, CEditTransaction* transaction,
                         CMidiMeasure* midiMeasure, int32_t time)
{
    CMeasure* measure = chunk.GetMeasure();
    if (!measure)
        return false;
    if (midiMeasure && midiMeasure->GetSystem()) {
        // If the MIDI system belongs to another score system, the chunk first changes to the same
        // staff's measure there.
        auto* system = dynamic_cast<CSystem*>(midiMeasure->GetSystem()->GetScorePartner());
        if (system && system != measure->GetSystem()) {
            CMeasure* target = system->GetMeasure(measure->GetStaffIndex());
            if (!target)
                return false;
            chunk.ChangeMeasureUndoable(transaction, target);
            measure = target;
        }
    }
    // The time is converted in the measure the chunk ends up in, so this must follow the change of
    // measure.
    const int32_t x = measure->TimeToPosition(time);
    if (x == chunk.GetXPosition())
        return true;
    return chunk.MoveUndoable(transaction, x);
}

// ---------------------------------------------------------------- tempo word

CTempoSymbolChunk::CTempoSymbolChunk(int32_t id, int kind)
    : CSimpleMeasureChunk(kTag, id, std::clamp(kind, 1, kATempo))
{
    UpdateWidth();
}

int CTempoSymbolChunk::NormaliseKind(int kind) const
{
    return std::clamp(kind, 1, kATempo);
}

const char* CTempoSymbolChunk::KindText(int kind)
{
    return WordOf(kind).text;
}

int32_t CTempoSymbolChunk::DefaultTempo(const CMeasure* measure, int kind)
{
    return CMeasure::ModelSettingOf(measure, WordOf(kind).setting);
}

void CTempoSymbolChunk::Read(CEnfReadStream& stream)
{
    // The fields are set directly, without refreshing the MIDI partner. The width comes last
    // because it depends on the text.
    CSimpleMeasureChunk::Read(stream);
    m_tempoValue = stream.ReadU16();
    m_text = stream.ReadString();
    SetHidden(stream.ReadU8() != 0);
    UpdateWidth();
}

void CTempoSymbolChunk::WriteBody(CEnfWriteStream& stream, uint32_t flags)
{
    CSimpleMeasureChunk::WriteBody(stream, flags);
    // Only the low 16 bits are stored, so values from 0 to 65535 survive a round trip.
    stream.WriteU16(static_cast<uint32_t>(m_tempoValue) & 0xFFFF);
    stream.WriteString(m_text);
    stream.WriteFlag(IsHidden());
}

bool CTempoSymbolChunk::DeleteUndoable(CEditTransaction* transaction, uint32_t)
{
    // Without recording the chunk is removed at once, and nothing of this object is touched after
    // that.
    if (!CEditTransaction::Records(transaction)) {
        DeleteSimpleMeasureChunk(*this);
        return true;
    }
    transaction->Begin(kDeleteSymbolLabel);
    // These changes are recorded ahead of the deletion. Undo runs backwards, so the chunk returns
    // first and then gets its hidden flag, text, tempo and position back.
    SetPositionUndoable(transaction, GetPositionWord());
    ChangeTempoUndoable(transaction, m_tempoValue);
    SetUncommonNameUndoable(transaction, std::string());
    SetHiddenUndoable(transaction, false);
    transaction->Record(std::make_unique<COpSimpleMeasureChunkDel>(*this));
    transaction->End();
    return true;
}

int32_t CTempoSymbolChunk::GetToolCommandId() const
{
    // Checked before the lookup, because WordOf would clamp a bad kind to the first or last word
    // instead of giving Allegro's tool.
    const int kind = GetKind();
    if (kind < 1 || kind > kATempo)
        return 16522;
    return WordOf(kind).tool;
}

CSimpleMeasureChunk* CTempoSymbolChunk::CloneIntoMeasureUndoable(CMeasure* measure,
                                                                 CEditTransaction* transaction,
                                                                 ISpanMeasureMap* map,
                                                                 int32_t xOffset) const
{
    auto* copy = static_cast<CTempoSymbolChunk*>(
        CSimpleMeasureChunk::CloneIntoMeasureUndoable(measure, transaction, map, xOffset));
    // The text and tempo are added to the copy here, in the same transaction.
    if (copy) {
        copy->SetUncommonNameUndoable(transaction, m_text);
        copy->ChangeTempoUndoable(transaction, m_tempoValue);
    }
    return copy;
}

void CTempoSymbolChunk::UpdateWidth()
{
    // Own text counts one unit of width per byte.
    SetWidth(m_text.empty() ? WordOf(GetKind()).width : static_cast<int32_t>(m_text.size()));
}

int32_t CTempoSymbolChunk::GetTempo() const
{
    // Zero means the word has no tempo of its own. The score's default is then used, or 120
    // quarters when there is no score to ask.
    if (m_tempoValue != 0)
        return m_tempoValue;
    int unit = 4;
    int dots = 0;
    int tempo = 120;
    if (const CMeasure* measure = GetMeasure())
        if (const CScore* score = measure->GetScore())
            score->GetDefaultTempo(unit, dots, tempo);
    return QuarterTempo(tempo, unit, dots);
}

bool CTempoSymbolChunk::SetTempoUndoable(CEditTransaction* transaction, int32_t quarterTempo)
{
    return ChangeTempoUndoable(transaction, quarterTempo);
}

bool CTempoSymbolChunk::MoveToTimeUndoable(CEditTransaction* transaction, CMidiMeasure* measure,
                                           int32_t time)
{
    return MoveChunkToMidiTime(*this, transaction, measure, time);
}

void CTempoSymbolChunk::SetText(const std::string& text)
{
    m_text = text;
    UpdateWidth();
}

void CTempoSymbolChunk::SetTempoValue(int32_t value)
{
    m_tempoValue = value;
    RefreshTempoTwin(*this);
}

bool CTempoSymbolChunk::ChangeTempoUndoable(CEditTransaction* transaction, int32_t value)
{
    if (CEditTransaction::Records(transaction))
        return transaction->Record(std::make_unique<COpChangeTempo>(*this, value));
    SetTempoValue(value);
    return true;
}

const CPlacedToolRule& CTempoSymbolChunk::ToolRule() const
{
    // The ranges cover exactly the tool ids in kTempoWords.
    static const CPlacedToolRule rule{{{16518, 16525}, {16562, 16562}}, false, true, true, true};
    return rule;
}

// ---------------------------------------------------------------- metronome mark

CTempoMarkChunk::CTempoMarkChunk(int32_t id) : CMeasureSimplePosChunk(kTag, id, kDefaultPositionWord) {}

void CTempoMarkChunk::Read(CEnfReadStream& stream)
{
    CMeasureSimplePosChunk::Read(stream);
    // The bytes are kept as stored; the beat length clamps where it is used.
    m_unit = stream.ReadU8();
    m_dots = stream.ReadU8();
    m_beatsPerMinute = stream.ReadU16();
    SetHidden(stream.ReadU8() != 0);
    m_boxed = stream.Version() >= kFirstVersionWithBoxFlag ? stream.ReadU8() != 0 : true;
}

void CTempoMarkChunk::WriteBody(CEnfWriteStream& stream, uint32_t flags)
{
    CMeasureSimplePosChunk::WriteBody(stream, flags);
    stream.WriteU8(static_cast<uint32_t>(m_unit) & 0xFF);
    stream.WriteU8(static_cast<uint32_t>(m_dots) & 0xFF);
    stream.WriteU16(static_cast<uint32_t>(m_beatsPerMinute) & 0xFFFF);
    stream.WriteFlag(IsHidden());
    stream.WriteFlag(m_boxed);
}

bool CTempoMarkChunk::DeleteUndoable(CEditTransaction* transaction, uint32_t hint)
{
    // Only the recording path needs the extra records; otherwise the base deletes directly.
    if (!CEditTransaction::Records(transaction))
        return CMeasureSimplePosChunk::DeleteUndoable(transaction, hint);
    transaction->Begin(kRemoveTempoMarkLabel);
    // The data is recorded unchanged before the deletion, so that undo can give it back once the
    // mark exists again.
    transaction->Record(std::make_unique<COpTempoMarkData>(*this, m_unit, m_dots, m_beatsPerMinute, m_boxed));
    SetHiddenUndoable(transaction, false);
    CMeasureSimplePosChunk::DeleteUndoable(transaction, hint);
    transaction->End();
    return true;
}

bool CTempoMarkChunk::AcceptsTool(const CChunkRect*, uint32_t queryFlags, int32_t tool,
                                  uint32_t options)
{
    static const CPlacedToolRule rule{{{16518, 16528}, {16562, 16562}}, false, true, true, true};
    return AcceptsPlacedTool(rule, queryFlags, tool, options);
}

void CTempoMarkChunk::CreateRectItem(CChunkRect::Pool& pool, int32_t originX, int32_t unit,
                                     std::vector<int32_t>& items)
{
    // Only a boxed mark gets a rectangle. It runs from half a unit left of the origin to eight
    // units right, so origin 100 and unit 8 give 96 to 164. The sums are made in 64 bits and
    // clamped, so extreme positions cannot overflow.
    if (!m_boxed)
        return;
    const int32_t index = pool.Take();
    const int64_t word = GetPositionWord();
    pool[index].Set(this, ClampToInt32(int64_t{originX} - unit / 2), ClampToInt32(word + 1536),
                    ClampToInt32(int64_t{originX} + int64_t{unit} * 8), static_cast<int32_t>(word), originX);
    AddDisplayItem(&pool, index);
    items.push_back(index);
}

int32_t CTempoMarkChunk::GetTempo() const
{
    return QuarterTempo(m_beatsPerMinute, m_unit, m_dots);
}

// The inverse of GetTempo with unit and dots kept. The division truncates: a quarter tempo of 100
// on a dotted quarter stores 66 beats, which reads back as 99.
bool CTempoMarkChunk::SetTempoUndoable(CEditTransaction* transaction, int32_t quarterTempo)
{
    const int64_t beats = int64_t{quarterTempo} * kQuarterBeat / TempoBeatLength(m_unit, m_dots);
    return ChangeTempoUndoable(transaction, m_unit, m_dots, ClampToInt32(beats));
}

bool CTempoMarkChunk::MoveToTimeUndoable(CEditTransaction* transaction, CMidiMeasure* measure,
                                         int32_t time)
{
    return MoveChunkToMidiTime(*this, transaction, measure, time);
}

// All four fields are replaced before the single refresh, so the MIDI side never sees a
// half-changed mark.
void CTempoMarkChunk::SetTempo(int unit, int dots, int32_t beatsPerMinute, bool boxed)
{
    m_unit = unit;
    m_dots = dots;
    m_beatsPerMinute = beatsPerMinute;
    m_boxed = boxed;
    RefreshTempoTwin(*this);
}

bool CTempoMarkChunk::ChangeTempoUndoable(CEditTransaction* transaction, int unit, int dots,
                                          int32_t beatsPerMinute)
{
    // Both paths pass the present box flag along, so a tempo change leaves the box as it is.
    if (!CEditTransaction::Records(transaction)) {
        SetTempo(unit, dots, beatsPerMinute, m_boxed);
        return true;
    }
    transaction->Begin(kTempoMarkLabel);
    const bool done = transaction->Record(
        std::make_unique<COpTempoMarkData>(*this, unit, dots, beatsPerMinute, m_boxed));
    transaction->End();
    return done;
}

CTempoMarkChunk* InsertTempoMarkUndoable(CEditTransaction* transaction, CMeasure* measure, int32_t x,
                                         int32_t id)
{
    if (!measure)
        return nullptr;
    if (CEditTransaction::Records(transaction))
        transaction->Record(std::make_unique<COpMeasureChunkIns>(*measure, id, CTempoMarkChunk::kTag, x, 0));
    else
        CreateMeasureChunk(*measure, CTempoMarkChunk::kTag, id, x, 0);
    // Both paths are answered by looking the id up in the measure; the result is null if no
    // metronome mark is found under it.
    return dynamic_cast<CTempoMarkChunk*>(measure->FindChunkById(id));
}

// A click in properties mode: the property dialog of the symbol, staff or
// multi-measure rest under the mouse, applied on OK as one step.

#include <algorithm>
#include <array>

#include "dialogs/palettes/PaletteSet.h"
#include "dialogs/palettes/PropertyDialogs.h"
#include "editing/EditorDialogs.h"
#include "editing/EditToolIds.h"
#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "editing/ScoreEditController.h"
#include "layout/LineStaff.h"
#include "layout/PageLine.h"
#include "layout/PartWidths.h"
#include "layout/ScorePainter.h"
#include "layout/SystemWidthSnapshot.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "score/ProgressJob.h"
#include "score/ChunkItems.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Arpeggio.h"
#include "score/symbols/Barline.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/Note.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/Rest.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/SpanLines.h"
#include "score/symbols/Stem.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/Tuplet.h"
#include "score/symbols/VerticalEvent.h"

using namespace edit_mode;

namespace {

// Properties ANDs the palette mode with this mask before its hit test, so a mode bit missing here
// cannot make a symbol answer the click.
constexpr uint32_t kPropertiesMask = 0x0130BF58;
// Dialog results. kIdCancel also stands in for a dialog that is not installed, so anything other
// than kIdOk has to leave the score alone.
constexpr int kIdOk = 1, kIdCancel = 2;
// When the staff dialog returns kSpacingResult, nothing is applied and kStaffSpacingCommand goes
// to the command sink instead.
constexpr int kSpacingResult = 2014, kStaffSpacingCommand = 35025;
constexpr int32_t kPropertiesLabel = 44164, kArpeggioLabel = 44163, kDynamicsLabel = 44104,
                  kSlurLabel = 44105, kTrillLabel = 44107, kTempoLineLabel = 44108, kDynamicLabel = 44109,
                  kTempoLabel = 44111, kTempoMarkLabel = 44116, kStaffLabel = 44151;
// Ids of document settings. The notice setting works as a switch: zero means hiding a staff no
// longer asks for confirmation.
constexpr uint32_t kArpeggioSetting = 1062, kTrillSetting = 1030, kHideNotice = 1063;
constexpr uint32_t kPlayAsWritten = 8321;
// Tablature uses twice the line spacing of a normal staff (2 * 457 = 914). EditStaffProperties has
// to switch between the two whenever a conversion crosses that border.
constexpr int32_t kTabLineSpacing = 914, kNormalLineSpacing = 457;
constexpr uint32_t kProcessingText = 268;
constexpr uint32_t kHideMessage = 52037, kDontShowAgain = 124, kAppTitle = 57344;
// Either bit on the clicked item turns off splitting in the barline dialog.
constexpr uint32_t kItemAtSystemEdge = 0x4 | 0x8;

// A staff job under the progress runner, or here with the document busy.
void RunStaffJob(const CScoreEditController::JobRunner& runner, CScoreDocModel* document,
                 const std::function<void(IProgressJob*)>& job)
{
    // With a runner, the busy flag is left alone and the runner supplies the progress object. The
    // jobs passed in here capture their caller's locals by reference and are followed at once by a
    // refresh, so the runner must finish the job before it returns.
    if (runner) {
        runner(job);
        return;
    }
    if (document)
        document->SetBusy(true);
    // Without a runner there is no progress object, so each job has to test the pointer before
    // using it.
    job(nullptr);
    if (document)
        document->SetBusy(false);
}

// An empty dialog function counts as Cancel. Callers therefore need one comparison with kIdOk,
// made before they open a transaction step, to cover both a missing dialog and a dismissed one.
template <typename Values>
int Run(const std::function<int(Values&)>& dialog, Values& values)
{
    return dialog ? dialog(values) : kIdCancel;
}

// Leads from the clicked piece of a long symbol to the data behind it. A null chunk or one of
// another class gives null, and since a dynamic_cast of null is null too, callers check once,
// after casting the result to the data class they need.
CLongChunkData* DataOf(CChunk* chunk)
{
    auto* piece = dynamic_cast<CLongChunk*>(chunk);
    return piece ? piece->GetData() : nullptr;
}

// Every column of the staff, measure by measure.
template <typename Visit>
void ForEachColumn(const CStaff& staff, Visit&& visit)
{
    // A slot may hold no measure for this staff; such slots are skipped and the walk goes on.
    for (int slot = 0; slot < staff.GetMeasureCount(); ++slot)
        if (const CMeasure* measure = staff.GetMeasure(slot))
            for (CVerticalEventChunk* column : measure->GetVerticalEvents())
                visit(*column);
}

} // namespace

// ------------------------------------------------------------ settings

int32_t CScoreEditController::GetTempoWordDefault(int kind) const
{
    // An id of zero means the kind has no setting of its own, and 120 is returned. Otherwise
    // ModelSettingOf answers, and it is also asked when there is no transaction, with a null
    // document.
    const uint32_t id = CDynaChunkProp::TempoWordSetting(kind);
    if (!id)
        return 120;
    return CScoreDocModel::ModelSettingOf(m_transaction ? m_transaction->GetDocument() : nullptr, id);
}

void CScoreEditController::SetTempoWordDefault(int kind, int32_t value)
{
    // Does nothing for a kind without a setting or when there is no document, so callers need not
    // check either.
    const uint32_t id = CDynaChunkProp::TempoWordSetting(kind);
    if (CScoreDocModel* document = m_transaction ? m_transaction->GetDocument() : nullptr; id && document)
        document->SetModelSetting(id, value);
}

namespace {

// The returned reader holds the document pointer, not the transaction, and looks the setting up on
// each call. It must not outlive the document, and it sees values written after it was made.
SettingReader ReaderOf(CEditTransaction* transaction)
{
    CScoreDocModel* document = transaction ? transaction->GetDocument() : nullptr;
    return [document](uint32_t id) { return CScoreDocModel::ModelSettingOf(document, id); };
}

// An id of zero, a null transaction or a missing document makes this a no-op, which lets
// EditSpanValues pass on a symbol's setting ids unchecked. The value goes straight to the document
// instead of through one of the Undoable calls.
void WriteSetting(CEditTransaction* transaction, uint32_t id, int32_t value)
{
    if (CScoreDocModel* document = transaction && id ? transaction->GetDocument() : nullptr)
        document->SetModelSetting(id, value);
}

} // namespace

// ------------------------------------------------------------ the click

bool CScoreEditController::Properties(const SelectionPoint& point)
{
    // In print preview the click counts as handled although no dialog opens.
    if (m_printPreview)
        return true;
    // The hot item, staff row and transaction are looked at only after this call.
    EnsureSynced();
    if (!m_transaction)
        return false;
    CChunkRect* hot = GetHotItem();
    if (!hot) {
        // With nothing hot, a click left of where the current row starts is meant for the staff
        // itself. Further right, the click falls through to the multi-measure rest test below.
        CLineStaff* row = GetCurrentStaffRow();
        if (row && row->GetStaff() && point.scoreX < row->GetXStart()) {
            EditStaffProperties(row, false);
            return true;
        }
    }
    // A hot item counts only if it also passes the hit test for the current tool under the masked
    // mode. If it fails, chunk is null and the click is treated like one on empty staff.
    CChunk* chunk = hot && hot->HitTest(CPaletteSet::Get().GetMode() & kPropertiesMask,
                                        CPaletteSet::Get().GetCurrentTool(), 0)
                        ? hot->GetChunk()
                        : nullptr;
    if (chunk) {
        // The tag picks the editor, and most editors check the class again for themselves. Their
        // results are dropped: the return value tells whether the click was taken, not whether the
        // user pressed OK, so a cancelled dialog still returns true.
        switch (chunk->GetTag()) {
        case MakeTag("acc~"): EditTempoLine(chunk); return true;
        case MakeTag("arpg"): EditArpeggio(chunk); return true;
        case MakeTag("brln"): EditBarline(hot); return true;
        case MakeTag("cre~"): EditCrescendoWords(chunk); return true;
        case MakeTag("dyns"): EditDynamic(chunk); return true;
        case MakeTag("dyn~"): EditHairpin(chunk); return true;
        // Expressions and guitar chords return false even though their editor has been called,
        // unlike the other cases that open one.
        case MakeTag("expr"): EditExpression(point.scoreX, 0, chunk); return false;
        case MakeTag("guch"):
            EditGuitarChord(static_cast<CGuitarChordChunk*>(chunk), 0,
                            (CPaletteSet::Get().GetMode() & kHiddenSymbols) != 0, true);
            return false;
        case MakeTag("kysg"): EditKeySignature(chunk); return true;
        case MakeTag("note"):
        case MakeTag("rest"): EditStemOrRest(chunk); return true;
        case MakeTag("slu~"): EditSlur(chunk); return true;
        case MakeTag("temk"): EditTempoMark(chunk); return true;
        case MakeTag("temp"): EditTempoWord(chunk); return true;
        case MakeTag("tmsg"): EditTimeSignature(chunk); return true;
        case MakeTag("tri~"): EditTrill(chunk); return true;
        case MakeTag("tup~"): EditTuplet(chunk); return true;
        default: break;
        }
    } else {
        // A multi-measure rest: a click inside the staff band of its measure.
        int32_t position = 0;
        CMeasure* measure = MeasureAt(point.scoreX, false, position);
        CSystem* system = measure ? measure->GetSystem() : nullptr;
        CLineStaff* row = GetCurrentStaffRow();
        // A first member of -1 marks a missing row, and the step then falls back to 0.
        const std::pair<int, int> record = row ? m_painter->FindStaffRecord(row) : std::pair<int, int>{-1, 0};
        // Only the low 16 bits are kept. A negative step turns into a large number, -1 into 65535
        // for example, and so lands above the band tested below.
        const int32_t step =
            record.first < 0 ? 0 : (m_painter->StepAtY(point.pixelY, record.first, record.second) & 0xFFFF);
        // The band runs from one step under the line base up to twice the line count above that,
        // both ends included. With a base of 1 and five lines, steps 0 to 10 are accepted. Without
        // a measure the value does not matter, because system is null and the test fails first.
        const int32_t bottom = measure ? measure->GetLineBase() - 1 : 0;
        if (system && system->GetMultiRest() > 0 && step >= bottom
            && step <= bottom + 2 * measure->GetLineCount()) {
            EditMultiRest(system);
            return true;
        }
    }
    return false;
}

// ------------------------------------------------------------ the two-slider dialog

bool CScoreEditController::EditHairpin(CChunk* chunk)
{
    return EditDynamicsSpan(chunk, false);
}

// Shares its path with the hairpins; the flag demands data carrying the crescendo-text tag, so
// each entry point turns down the other's symbols.
bool CScoreEditController::EditCrescendoWords(CChunk* chunk)
{
    return EditDynamicsSpan(chunk, true);
}

// Picks the property record from two facts, words or hairpin and growing or fading, then leaves
// dialog, settings and transaction to EditSpanValues. Kind 1 grows and kind 2 fades; other kinds
// are refused before anything opens.
bool CScoreEditController::EditDynamicsSpan(CChunk* chunk, bool words)
{
    auto* data = dynamic_cast<CDynamicsChunkData*>(DataOf(chunk));
    if (!data || (data->GetKind() != 1 && data->GetKind() != 2) || (data->GetTag() == CCrescendoChunkData::kTag) != words)
        return false;
    using Symbol = CDynaChunkProp::Symbol;
    const bool up = data->GetKind() == 1;
    const Symbol symbol = words ? (up ? Symbol::kCrescendoText : Symbol::kDecrescendoText)
                                : (up ? Symbol::kHairpinCrescendo : Symbol::kHairpinDecrescendo);
    // The lambda captures locals by reference, which holds because EditSpanValues calls it before
    // returning. It runs inside the open step. "Apply to all" hands over the kind as well, so
    // growing and fading marks are changed separately.
    return EditSpanValues(*data, CDynaChunkProp::For(symbol, ReaderOf(m_transaction)), kDynamicsLabel,
                          [&](bool all, int start, int end) {
                              if (all && words)
                                  m_score->ChangeCrescendoVelocityUndoable(m_transaction, start, end, data->GetKind());
                              else if (all)
                                  m_score->ChangeHairpinVelocityUndoable(m_transaction, start, end, data->GetKind());
                              else
                                  data->ChangeVelocityUndoable(m_transaction, start, end);
                          });
}

// Common course for symbols with a start and an end value: fill the record, run the dialog, store
// defaults, then make the edit as one step. The caller's apply function does the actual value
// change and must not call Begin or End itself.
bool CScoreEditController::EditSpanValues(CLongChunkData& data, CDynaChunkProp p, int32_t label,
                                          const std::function<void(bool, int, int)>& apply)
{
    int32_t start = 0, end = 0;
    data.GetSpanValues(start, end);
    p.start = start;
    p.end = end;
    // Only symbols whose record shows the name field take part in renaming. For the others the
    // name stays empty, and without this flag that empty string would be taken for a new text.
    const bool named = (p.shown & CDynaChunkProp::kNameEdit) != 0;
    p.name = named ? data.GetText() : std::string();
    if (Run(GetPropertyDialogs().twoSlider, p) != kIdOk)
        return false;
    // Comes after OK and before any value is read, as in the other two-slider editors.
    p.Accept();
    // Reset is written before the "future files" values, so if both are set the values from the
    // dialog replace the factory ones.
    if (p.resetPressed) {
        WriteSetting(m_transaction, p.startSetting, p.factoryStart);
        WriteSetting(m_transaction, p.endSetting, p.factoryEnd);
    }
    if (p.futureFiles) {
        WriteSetting(m_transaction, p.startSetting, p.start);
        WriteSetting(m_transaction, p.endSetting, p.end);
    }
    // Compared before SetTextUndoable changes the text, because the answer is needed twice: for
    // the edit itself and for choosing the refresh afterwards.
    const bool renamed = named && p.name != data.GetText();
    m_transaction->Begin(label);
    if (renamed)
        data.SetTextUndoable(m_transaction, p.name);
    apply(p.applyAll, p.start, p.end);
    m_transaction->End();
    // New text changes what is drawn, so the part is refreshed. A tempo line with unchanged text
    // needs only the tempo refresh, and a dynamics span with new velocities alone needs none.
    if (renamed)
        RefreshCurrentPart();
    else if (data.GetTag() == CAccelerandoChunkData::kTag)
        RefreshAfterTempoEdit();
    return true;
}

// A slur has a single value, so start and end of the two-slider record are loaded alike and only
// the end is read back.
bool CScoreEditController::EditSlur(CChunk* chunk)
{
    auto* data = dynamic_cast<CSlurChunkData*>(DataOf(chunk));
    if (!data)
        return false;
    CDynaChunkProp p = CDynaChunkProp::For(CDynaChunkProp::Symbol::kSlur, ReaderOf(m_transaction));
    p.start = p.end = data->GetExtendValue();
    p.none = data->GetExtendFlag();
    if (Run(GetPropertyDialogs().twoSlider, p) != kIdOk)
        return false;
    p.Accept();
    // The sign is dropped: an end value of -40 is kept as 40.
    const int extend = std::abs(p.end);
    if (p.resetPressed)
        WriteSetting(m_transaction, 1027, 25);
    // Value and flag share one setting: 30 is stored as 30, or as 158 with "none" set. The two can
    // be told apart only while the value stays below 128.
    if (p.futureFiles)
        WriteSetting(m_transaction, 1027, extend + (p.none ? 128 : 0));
    m_transaction->Begin(kSlurLabel);
    if (p.applyAll)
        m_score->ChangeSlurExtendUndoable(m_transaction, extend, !p.none);
    else
        data->ChangeExtendUndoable(m_transaction, extend, !p.none);
    m_transaction->End();
    // Playback values only: the layout stands.
    return true;
}

bool CScoreEditController::EditTempoLine(CChunk* chunk)
{
    auto* data = dynamic_cast<CAccelerandoChunkData*>(DataOf(chunk));
    if (!data)
        return false;
    using Symbol = CDynaChunkProp::Symbol;
    const int kind = data->GetKind();
    // Kinds other than decelerando and ritenuto are shown as accelerando. The score-wide change
    // still gets the original kind, not the symbol chosen here.
    const Symbol symbol = kind == CAccelerandoChunkData::kDecelerando ? Symbol::kDecelerando
                          : kind == CAccelerandoChunkData::kRitenuto  ? Symbol::kRitenuto
                                                                      : Symbol::kAccelerando;
    return EditSpanValues(*data, CDynaChunkProp::For(symbol, ReaderOf(m_transaction)), kTempoLineLabel,
                          [&](bool all, int start, int end) {
                              if (all)
                                  m_score->ChangeAccelerandoUndoable(m_transaction, start, end, kind);
                              else
                                  data->ChangeBeginEndUndoable(m_transaction, start, end);
                          });
}

bool CScoreEditController::EditDynamic(CChunk* chunk)
{
    auto* mark = dynamic_cast<CDynaSymbolChunk*>(chunk);
    if (!mark)
        return false;
    const int code = mark->GetKind();
    // The code selects the defaults offered in the dialog, with the mark's built-in volume as the
    // factory value.
    CDynaChunkProp p = CDynaChunkProp::For(CDynaChunkProp::Symbol::kDynamic, ReaderOf(m_transaction), code, 120,
                                           CDynaSymbolChunk::DefaultVolume(code));
    p.start = p.end = mark->GetVolume();
    p.name = mark->GetText();
    if (Run(GetPropertyDialogs().twoSlider, p) != kIdOk)
        return false;
    p.Accept();
    // Taken before the rename below, since it also decides on the refresh after the step is
    // closed.
    const bool renamed = p.name != mark->GetText();
    m_transaction->Begin(kDynamicLabel);
    if (renamed)
        mark->SetUncommonNameUndoable(m_transaction, p.name);
    // Only codes 0 to 15 have a default volume, stored under consecutive ids: code 3 lives at
    // kFirstVolumeSetting + 3. The range check keeps other codes from writing into unrelated
    // settings. If reset and "future files" are both set, the dialog's value wins.
    if ((p.futureFiles || p.resetPressed) && code >= 0 && code <= 15)
        WriteSetting(m_transaction, CDynaSymbolChunk::kFirstVolumeSetting + static_cast<uint32_t>(code),
                     p.futureFiles ? p.end : p.factoryEnd);
    if (p.applyAll)
        m_score->SetDynamicsVelocityUndoable(m_transaction, code, p.end);
    else
        mark->ChangeVolumeUndoable(m_transaction, p.end);
    m_transaction->End();
    if (renamed)
        RefreshCurrentPart(true); // a velocity alone leaves the layout standing
    return true;
}

bool CScoreEditController::EditTempoWord(CChunk* chunk)
{
    auto* word = dynamic_cast<CTempoSymbolChunk*>(chunk);
    if (!word)
        return false;
    // The score's tempo is what the sliders show for a word that carries no tempo of its own.
    int unit = 4, dots = 0, scoreTempo = 120;
    m_score->GetDefaultTempo(unit, dots, scoreTempo);
    const int kind = word->GetKind();
    CDynaChunkProp p =
        CDynaChunkProp::For(CDynaChunkProp::Symbol::kTempoWord, ReaderOf(m_transaction), kind, scoreTempo);
    // A stored tempo of 0 means the word sets no tempo. The slider then shows the score tempo, say
    // 96, and "none" is ticked; if it stays ticked, 0 is written back and not 96.
    p.none = word->GetTempoValue() == 0;
    p.start = p.end = p.none ? scoreTempo : word->GetTempoValue();
    p.name = word->GetText();
    if (Run(GetPropertyDialogs().twoSlider, p) != kIdOk)
        return false;
    p.Accept();
    const int32_t tempo = p.none ? 0 : p.end;
    const bool renamed = p.name != word->GetText();
    m_transaction->Begin(kTempoLabel);
    if (renamed)
        word->SetUncommonNameUndoable(m_transaction, p.name);
    // The order matters when both are set: the chosen tempo becomes the default, and the factory
    // value is used only for a reset without "future files".
    if (p.futureFiles)
        SetTempoWordDefault(kind, tempo);
    else if (p.resetPressed)
        SetTempoWordDefault(kind, CDynaChunkProp::TempoWordFactory(kind));
    if (p.applyAll)
        m_score->SetTempoSymbolValueUndoable(m_transaction, kind, tempo);
    else
        word->ChangeTempoUndoable(m_transaction, tempo);
    m_transaction->End();
    // New text needs a new layout; a changed number alone needs only the tempo refresh.
    if (renamed)
        RefreshCurrentPart(true);
    else
        RefreshAfterTempoEdit();
    return true;
}

// ------------------------------------------------------------ the small dialogs

bool CScoreEditController::EditTempoMark(CChunk* chunk)
{
    auto* mark = dynamic_cast<CTempoMarkChunk*>(chunk);
    // Asks for the dialog first, so a missing one ends here with nothing touched.
    if (!mark || !HasTempoDialog())
        return false;
    TempoDialogValues values;
    values.unit = mark->GetBeatUnit();
    values.dots = mark->GetDots();
    values.beatsPerMinute = mark->GetBeatsPerMinute();
    if (!RunTempoDialog(values))
        return false;
    m_transaction->Begin(kTempoMarkLabel);
    mark->ChangeTempoUndoable(m_transaction, values.unit, values.dots, values.beatsPerMinute);
    m_transaction->End();
    RefreshCurrentPart(true);
    return true;
}

bool CScoreEditController::EditArpeggio(CChunk* chunk)
{
    auto* arpeggio = dynamic_cast<CArpeggioChunk*>(chunk);
    if (!arpeggio)
        return false;
    CArpeggioPropValues values;
    // The dialog works with slider positions, the symbol with stored values; PositionOf and
    // ValueOf translate on the way in and out.
    values.position = CArpeggioPropValues::PositionOf(arpeggio->GetSpread());
    CEditTransaction* t = m_transaction;
    // These callbacks work on the setting while the dialog is still open. A default written
    // through writeDefault is therefore in the document even if the dialog then ends with Cancel.
    // They capture the transaction pointer by value and do not refer to this function's locals.
    values.readDefault = [t] { return ReaderOf(t)(kArpeggioSetting); };
    values.writeDefault = [t](int32_t value) { WriteSetting(t, kArpeggioSetting, value); };
    if (Run(GetPropertyDialogs().arpeggio, values) != kIdOk)
        return false;
    const int value = CArpeggioPropValues::ValueOf(values.position);
    t->Begin(kArpeggioLabel);
    if (values.applyAll)
        m_score->SetArpeggioValueUndoable(t, value);
    else
        arpeggio->ChangePropertyUndoable(t, value);
    if (values.futureFiles)
        WriteSetting(t, kArpeggioSetting, value);
    t->End();
    // Playback values only: the layout stands.
    return true;
}

bool CScoreEditController::EditTrill(CChunk* chunk)
{
    auto* data = dynamic_cast<CTrillChunkData*>(DataOf(chunk));
    if (!data)
        return false;
    CTrillPropValues values;
    values.value = data->GetValue();
    CEditTransaction* t = m_transaction;
    // Only the low six bits are used for the trill value, 0 to 63, and the same mask is applied to
    // the dialog's result: 69 would come out as 5.
    values.readDefault = [t] { return ReaderOf(t)(kTrillSetting) & 0x3F; };
    values.writeDefault = [t](int32_t value) { WriteSetting(t, kTrillSetting, value); };
    if (Run(GetPropertyDialogs().trill, values) != kIdOk)
        return false;
    const int32_t value = values.value & 0x3F;
    if (values.futureFiles)
        WriteSetting(t, kTrillSetting, value);
    t->Begin(kTrillLabel);
    if (values.applyAll)
        m_score->ChangeTrillValueUndoable(t, value);
    else
        data->ChangeValueUndoable(t, value);
    t->End();
    // Playback values only: the layout stands.
    return true;
}

// The dialog shows count and kind as one list index, made by IndexOf and taken apart by KeyOf. Its
// tick box says "hide" while the symbol stores "show", hence the negation in both directions.
bool CScoreEditController::EditKeySignature(CChunk* chunk)
{
    auto* key = dynamic_cast<CKeySignatureChunk*>(chunk);
    if (!key)
        return false;
    CKeySignaturePropValues values;
    values.index = CKeySignaturePropValues::IndexOf(key->GetClampedCount(), key->GetKind());
    values.hideChange = !key->GetShowChange();
    if (Run(GetPropertyDialogs().keySignature, values) != kIdOk)
        return false;
    const auto [count, kind] = CKeySignaturePropValues::KeyOf(values.index);
    m_transaction->Begin(kPropertiesLabel);
    key->ChangeUndoable(m_transaction, count, kind, !values.hideChange);
    m_transaction->End();
    // Systems refer to the signatures in force, so the chain is renewed once the step is closed
    // and before the refresh lays the part out from it.
    if (m_part)
        m_part->GetSystemManager().RechainSignatures();
    RefreshCurrentPart();
    return true;
}

bool CScoreEditController::EditTimeSignature(CChunk* chunk)
{
    auto* time = dynamic_cast<CTimeSignatureChunk*>(chunk);
    if (!time)
        return false;
    CTimeSignaturePropValues values;
    values.text = CTimeSignaturePropValues::TextOf(time->GetNumerator(), time->GetDenominator());
    values.hideChange = !time->GetShowChange();
    if (Run(GetPropertyDialogs().timeSignature, values) != kIdOk)
        return false;
    // Both start as the present signature, so a part that Parse does not set keeps its old value.
    int numerator = time->GetNumerator(), denominator = time->GetDenominator();
    CTimeSignaturePropValues::Parse(values.text, numerator, denominator, CTimeSignatureChunk::kMaxNumerator);
    m_transaction->Begin(kPropertiesLabel);
    time->ChangeUndoable(m_transaction, numerator, denominator, !values.hideChange);
    m_transaction->End();
    if (m_part)
        m_part->GetSystemManager().RechainSignatures();
    RefreshCurrentPart();
    return true;
}

bool CScoreEditController::EditTuplet(CChunk* chunk)
{
    auto* data = dynamic_cast<CTupletChunkData*>(DataOf(chunk));
    if (!data)
        return false;
    CTupletPropValues values;
    values.actual = data->GetActualCount();
    values.normal = data->GetNormalCount();
    // A colon in the label is what tells a ratio from a plain number: "3:2" clears the option, "3"
    // sets it.
    values.numberOnly = data->GetLabel().find(':') == std::string::npos;
    values.hidden = data->IsHidden();
    if (Run(GetPropertyDialogs().tuplet, values) != kIdOk)
        return false;
    values.Accept();
    // The label is built after Accept, from the final counts, and the same text is used for this
    // tuplet and for the score-wide change.
    const std::string label = CTupletPropValues::Label(values.actual, values.normal, values.numberOnly);
    CStaff* staff = data->GetStaff();
    m_transaction->Begin(kPropertiesLabel);
    data->SetRatioUndoable(m_transaction, values.actual, values.normal, label);
    // Scope 1 hides or shows tuplets across the staff, and it is given the counts that
    // SetRatioUndoable has just stored, so it has to come after that call. Without a staff, only
    // this tuplet is changed.
    if (values.hiddenScope == 1 && staff)
        staff->SetTupletsHiddenUndoable(m_transaction, values.actual, values.normal,
                                        static_cast<CMeasureChunk*>(chunk), values.hidden);
    else
        data->SetHiddenUndoable(m_transaction, values.hidden);
    if (values.ratioScope == 1)
        m_score->ChangeTupletRatioUndoable(m_transaction, values.actual, values.normal, label);
    m_transaction->End();
    if (m_part)
        m_part->GetSystemManager().RechainSignatures();
    RefreshCurrentPart(true);
    return true;
}

// Barline settings live in two places: playback belongs to the system beside the barline, while
// page layout, hiding and repeat count belong to the barline. Both are changed in one step, so one
// undo takes back the whole dialog.
bool CScoreEditController::EditBarline(CChunkRect* item)
{
    auto* barline = item ? dynamic_cast<CBarlineChunk*>(item->GetChunk()) : nullptr;
    // The system the barline ends (the next one for a start barline).
    CSystem* system = !barline ? nullptr : barline->GetPreviousSystem() ? barline->GetPreviousSystem()
                                                                         : barline->GetNextSystem();
    if (!system)
        return false;
    CScoreDocModel* document = m_transaction->GetDocument();
    CBarlinePropValues values;
    // Playback can be edited unless the preference equals 1; without a document it stays enabled.
    values.playbackEnabled = !(document && document->GetPrefInt(kPlayAsWritten) == 1);
    values.splitEnabled = (item->Flags() & kItemAtSystemEdge) == 0;
    values.repeatEnabled = CBarlinePropValues::IsRepeatKind(barline->GetKind());
    // Parameter 5 runs opposite to the dialog index: stored 0 shows as 1, and anything else shows
    // as 0. Writing back below turns it round again, index 0 becoming 1.
    values.playback = system->GetParam(5) == 0 ? 1 : 0;
    const int32_t pageLayout = barline->GetParam(CBarlineChunk::kParamLineBreak);
    // Values other than 1 and 2 are shown as choice 0, and OK then stores that 0.
    values.pageLayout = pageLayout == 1 || pageLayout == 2 ? pageLayout : 0;
    values.hidden = barline->GetParam(CBarlineChunk::kParamHidden) != 0;
    // The list starts at two repeats: a count of 2 is index 0 and 8 is index 6. A count outside
    // that range shows the nearest entry, so 10 appears as 8.
    values.repeatIndex = std::clamp(barline->GetParam(CBarlineChunk::kParamRepeatCount) - 2, 0, 6);
    if (Run(GetPropertyDialogs().barline, values) != kIdOk)
        return false;
    CEditTransaction* t = m_transaction;
    t->Begin(kPropertiesLabel);
    // A disabled control must not write, or OK would replace a stored value that the user had no
    // way to edit. The repeat count below follows the same rule.
    if (values.playbackEnabled)
        system->SetParamUndoable(t, 5, values.playback == 0 ? 1 : 0);
    barline->ChangeParamUndoable(t, CBarlineChunk::kParamLineBreak, values.pageLayout);
    barline->ChangeParamUndoable(t, CBarlineChunk::kParamHidden, values.hidden ? 1 : 0);
    if (values.repeatEnabled)
        barline->ChangeParamUndoable(t, CBarlineChunk::kParamRepeatCount, values.repeatIndex + 2);
    // Splits only on request, away from the system edge and with a current line. It comes last in
    // the step, after the barline has its new parameters.
    if (values.split && values.splitEnabled && m_line)
        m_line->SplitAtBarlineUndoable(t, barline, 0);
    t->End();
    if (m_part)
        m_part->GetSystemManager().RechainSignatures();
    RefreshCurrentPart();
    return true;
}

bool CScoreEditController::EditMultiRest(CSystem* system)
{
    if (!system)
        return false;
    std::array<uint16_t, 5> values{};
    // The first entry carries the rest's length to the dialog and back. Clamping before the cast
    // matters because the array holds 16-bit numbers: 70000 becomes 65535, where a bare cast would
    // give 4464.
    values[0] = static_cast<uint16_t>(std::clamp<int32_t>(system->GetMultiRest(), 0, 0xFFFF));
    if (!CPaletteSet::Get().RunCustomDialog(palette_cmd::kMultiRest, values))
        return false;
    m_transaction->Begin(kPropertiesLabel);
    system->SetMultiRestUndoable(m_transaction, values[0]);
    m_transaction->End();
    RefreshCurrentPart();
    return true;
}

// ------------------------------------------------------------ the note dialog

bool CScoreEditController::EditStemOrRest(CChunk* chunk)
{
    // Finds the object whose duration is edited: the stem for a note, the rest itself for a rest.
    // A note without a stem yields null and leaves before a dialog opens, which is why later lines
    // may use stem freely once note is set.
    CNoteChunk* note = chunk && chunk->GetTag() == CNoteChunk::kTag ? static_cast<CNoteChunk*>(chunk) : nullptr;
    CStemChunk* stem = note ? note->GetStem() : nullptr;
    CDurationChunk* duration = stem;
    if (!note && chunk && chunk->GetTag() == CRestChunk::kTag)
        duration = static_cast<CRestChunk*>(chunk);
    if (!duration)
        return false;
    using Art = CStemArticulations;
    CStemProp p;
    p.hasStem = stem != nullptr;
    p.hasHead = note && stem->GetDurationCode() >= 3;
    // The dialog counts durations from 0, the score from 1: code 3 is index 2, and the index gets
    // its 1 back when it is written. Codes outside 1 to 9 show the nearest entry.
    p.duration = std::clamp(duration->GetDurationCode() - 1, 0, 8);
    p.dots = std::clamp(duration->GetDots(), 0, 6);
    p.halfBeamShown = stem && stem->GetDurationCode() >= 5;
    p.halfBeamEnabled = p.halfBeamShown;
    p.halfBeam = stem ? (stem->GetPartialBeamSide() ? 1 : 0) : 0;
    if (p.hasHead) {
        p.head = std::clamp(note->GetHeadKind(), 0, CNoteChunk::kMaxHeadKind);
        p.noteSelected = note->IsSelected();
        p.headSelected = p.noteSelected;
    }
    // Both arrays are indexed by tab. A rest fills in the fermata only; the other three come from
    // the stem's articulations and stay zero and absent without one.
    std::array<int, 4> bytes{};
    std::array<bool, 4> present{};
    bytes[CStemProp::kFermata] = duration->GetFermataPercent();
    present[CStemProp::kFermata] = duration->GetFermata() != 0;
    if (stem) {
        const Art& record = stem->GetArticulations();
        bytes[CStemProp::kStaccato] = record[Art::kStaccatoLength];
        bytes[CStemProp::kTenuto] = record[Art::kTenutoLength];
        bytes[CStemProp::kAccents] = record[Art::kAccentVelocity];
        present[CStemProp::kStaccato] = record[Art::kStaccato] != 0;
        present[CStemProp::kTenuto] = record[Art::kTenuto] != 0;
        present[CStemProp::kAccents] = record[Art::kAccent] != 0;
        // The dialog shows one ornament, so if several are set the turn wins over the mordent and
        // the mordent over the inverted one.
        if (record[Art::kTurn])
            p.ornament = CStemProp::kTurn;
        else if (record[Art::kMordent])
            p.ornament = CStemProp::kMordent;
        else if (record[Art::kInvertedMordent])
            p.ornament = CStemProp::kInvertedMordent;
        p.ornamentUp = CStemProp::OrnamentIndex(record[Art::kOrnamentAccidentalAbove]);
        p.ornamentDown = CStemProp::OrnamentIndex(record[Art::kOrnamentAccidentalBelow]);
    }
    p.SetTabs(stem != nullptr, bytes, present);
    CEditTransaction* t = m_transaction;
    // Lets the dialog read and write defaults while open; a write takes effect at once, whatever
    // button closes it.
    p.readSetting = ReaderOf(t);
    p.writeSetting = [t](uint32_t id, int32_t value) { WriteSetting(t, id, value); };
    if (Run(GetPropertyDialogs().note, p) != kIdOk)
        return false;

    CMeasure* measure = duration->GetMeasure();
    t->Begin(kPropertiesLabel);
    if (p.hasHead) {
        CStaff* staff = measure ? measure->GetStaff() : nullptr;
        // Passing the clicked note to every column lets each pick the heads that are like it. This
        // stays within the note's own staff, and without a staff only the note changes.
        if (p.headAllSimilar && staff)
            ForEachColumn(*staff, [&](CVerticalEventChunk& column) { column.SetHeadKindsUndoable(t, note, p.head); });
        else
            note->ChangeHeadKindUndoable(t, p.head);
        // The overload without a sample note is used for the selection, which may reach across
        // staves, so every staff of the part is walked.
        if (p.headSelected && m_part) {
            CSystemManager& manager = m_part->GetSystemManager();
            for (int s = 0; s < manager.GetStaffCount(); ++s)
                if (const CStaff* each = manager.GetStaff(s))
                    ForEachColumn(*each, [&](CVerticalEventChunk& column) { column.SetHeadKindsUndoable(t, p.head); });
        }
    }
    if (stem && p.halfBeamShown)
        stem->ChangeParamUndoable(t, CDurationChunk::kParamPartialBeamSide, p.halfBeam);
    // Duration and dots must be in place before the measure is beamed and spaced again just below,
    // as both depend on them.
    duration->ChangeDurationCodeUndoable(t, p.duration + 1);
    duration->ChangeDotsUndoable(t, p.dots, false);
    if (measure)
        AutoBeamAndSpace(measure);
    // Only tabs present in the record are written, so an articulation without a tab keeps its
    // value. "Apply to all" goes through the score; otherwise just this stem or rest is changed.
    for (CStemProp::Tab kind : {CStemProp::kFermata, CStemProp::kAccents, CStemProp::kStaccato, CStemProp::kTenuto}) {
        const CStemProp::TabState* tab = p.FindTab(kind);
        if (!tab)
            continue;
        const CStemProp::TabRule& rule = CStemProp::Rule(kind);
        const int byte = CStemProp::ValueByte(*tab);
        if (tab->applyAll)
            m_score->ChangeDurationParamUndoable(t, rule.code, byte, true, kind == CStemProp::kFermata);
        else
            duration->ChangeParamUndoable(t, rule.code, byte);
        if (tab->futureFiles)
            WriteSetting(t, rule.setting, byte);
    }
    if (stem) {
        // A fresh copy, taken after the tab loop because that loop may have changed articulation
        // bytes. Writing back the record read before the dialog would undo those changes. Only the
        // two accidental bytes are replaced, and an unchanged record is not written, which keeps
        // an empty change out of the step.
        Art record = stem->GetArticulations();
        record[Art::kOrnamentAccidentalAbove] = static_cast<uint8_t>(CStemProp::kOrnamentCodes[p.ornamentUp & 3]);
        record[Art::kOrnamentAccidentalBelow] = static_cast<uint8_t>(CStemProp::kOrnamentCodes[p.ornamentDown & 3]);
        if (!(record == stem->GetArticulations()))
            stem->ChangeArticulationsUndoable(t, record);
    }
    t->End();
    RefreshCurrentPart(true);
    return true;
}

// ------------------------------------------------------------ the staff dialog

int CScoreEditController::EditStaffPropertiesAt(int x, int y, bool tablature)
{
    if (!m_transaction)
        return kIdCancel;
    // The page is selected and the row under the point looked up first; m_staffRow is read only
    // after that.
    const SelectionPoint point = MakePoint(x, y);
    SelectPageAtPoint(x, y);
    HoverRow(point, false);
    m_dragState = 0;
    // A missing row has to be caught here, because EditStaffProperties takes null as "use the
    // current row" and would edit a staff away from the click.
    return m_staffRow ? EditStaffProperties(m_staffRow, tablature) : kIdCancel;
}

// Runs the staff dialog and applies it as one step in a job. A null row means the current one. The
// dialog's result is returned unchanged, so the caller can tell OK, Cancel and the spacing request
// apart.
int CScoreEditController::EditStaffProperties(CLineStaff* row, bool tablature)
{
    EnsureSynced();
    if (!row)
        row = GetCurrentStaffRow();
    CStaff* staff = row ? row->GetStaff() : nullptr;
    if (!staff || !m_part || !m_transaction)
        return kIdCancel;
    CScoreDocModel* document = m_transaction->GetDocument();
    CStaffProp p;
    p.name = staff->GetName();
    // The first measure stands for the whole staff when the dialog's type is preset, even if later
    // measures differ.
    const CMeasure* first = staff->GetMeasure(0);
    if (staff->IsPercussionStaff() && first)
        p.type = CStaffProp::TypeIndexOf(1, first->GetLineCount(), first->GetLineBase(), first->GetParam(6), false);
    else if (staff->IsTablatureStaff() && first)
        p.type = CStaffProp::TypeIndexOf(2, first->GetLineCount(), first->GetLineBase(), 0, false);
    p.wasTablature = staff->IsTablatureStaff();
    p.drumMaps = staff->GetDrumMaps();
    // Opened for tablature, the dialog starts with the guitar tablature type chosen and set to be
    // applied.
    if (tablature) {
        p.applyType = true;
        p.type = CStaffProp::kGuitarTab;
    }
    // Returning true lets the staff be hidden. The question is skipped without a document or once
    // the notice is switched off.
    p.confirmHide = [document] {
        if (!document || CScoreDocModel::ModelSettingOf(document, kHideNotice) == 0)
            return true;
        CheckedMessage question;
        question.textId = kHideMessage;
        question.caption = LoadResString(kAppTitle);
        question.text = LoadResString(kHideMessage);
        question.checkText = LoadResString(kDontShowAgain);
        question.style = MB_YESNO | MB_ICONQUESTION;
        int checkState = 0;
        const bool yes = ShowCheckedMessage(question, checkState) == IDYES;
        // The tick is honoured whatever the answer was, so "No" with the box ticked also silences
        // later questions.
        if (checkState)
            document->SetModelSetting(kHideNotice, 0);
        return yes;
    };
    const int result = Run(GetPropertyDialogs().staff, p);
    if (result == kSpacingResult) {
        if (m_commandSink)
            m_commandSink(kStaffSpacingCommand);
        return result;
    }
    if (result != kIdOk)
        return result;

    CSystemManager& manager = m_part->GetSystemManager();
    const int systems = manager.GetSystemCount();
    // Without a current line the range falls back to the first system.
    const int lineFirst = m_line && m_line->FirstSystem() ? manager.GetSystemIndex(m_line->FirstSystem()) : 0;
    const int lineLast = m_line && m_line->LastSystem() ? manager.GetSystemIndex(m_line->LastSystem()) : lineFirst;
    // Scopes 0 and 1 cover all systems, 2 runs from the current line to the end, and 3 covers the
    // current line alone. With 20 systems and a line holding 8 to 11, that gives 0 to 19, 8 to 19
    // and 8 to 11.
    const int firstSystem = p.scope >= 2 ? lineFirst : 0;
    const int lastSystem = p.scope == 3 ? lineLast : systems - 1;
    std::vector<CStaff*> staves;
    // Only scope 0 reaches the other staves; the rest differ just in the range of systems.
    if (p.scope == 0) {
        for (int s = 0; s < manager.GetStaffCount(); ++s)
            if (CStaff* each = manager.GetStaff(s))
                staves.push_back(each);
    } else {
        staves.push_back(staff);
    }
    const bool keepWidths = document && document->GetPrefBool(kMinimizeReformatting);
    CPart* part = m_part;
    CEditTransaction* t = m_transaction;
    const auto job = [&](IProgressJob* progress) {
        // Six steps: widths kept, line spacing, visibility, staff kind, drum map, widths back.
        const auto step = [progress] {
            if (progress)
                progress->Step();
        };
        if (progress) {
            progress->SetText(LoadResString(kProcessingText));
            // The count must match the calls to step() below, so a stage added to or removed from
            // the job changes this number too.
            progress->BeginSubRange(6);
        }
        // Widths have to be captured before the first edit, as they are what Apply restores once
        // the staff changes are done.
        CSystemWidthSnapshot snapshot(progress, *part);
        if (keepWidths)
            snapshot.Capture(true);
        step();
        t->Begin(kStaffLabel);
        // The dialog never offers its line spacing section: nothing to apply.
        step();
        if (p.visibility) {
            for (CStaff* each : staves) {
                // Showing takes the whole range in one call, while hiding goes measure by measure
                // and skips empty slots.
                if (p.show) {
                    each->ShowMeasuresUndoable(t, firstSystem, lastSystem, true);
                } else {
                    for (int slot = firstSystem; slot <= lastSystem; ++slot)
                        if (CMeasure* measure = each->GetMeasure(slot))
                            measure->SetVisibleUndoable(t, false);
                }
            }
        }
        step();
        if (p.applyType) {
            const CStaffProp::StaffType& type = CStaffProp::Type(p.type);
            for (CStaff* each : staves) {
                if (type.kind == 1) {
                    // A staff that is percussion already is not converted again; only its line
                    // parameters change, and only within the chosen systems.
                    if (!each->IsPercussionStaff())
                        each->ConvertToPercussionUndoable(t, nullptr);
                    each->SetParams456Undoable(t, firstSystem, lastSystem, type.lines, type.positionCode, type.flag);
                } else if (type.kind == 2) {
                    // A preset takes the staff's own tuning of its string count; Custom TAB the dialog's.
                    const bool custom = type.lines <= 0;
                    // A type with no line count of its own is the custom one; its string count is
                    // held between 2 and 20. For presets the null key pointer leaves the tuning to
                    // the conversion.
                    const int strings = custom ? std::clamp(p.strings, 2, 20) : type.lines;
                    const int* keys = custom ? p.tuning.data() : nullptr;
                    // A tablature staff finds its strings again only with "Convert fingerings".
                    each->ConvertToTablatureUndoable(t, strings, keys, p.convertFingerings, nullptr);
                    // Spacing is set over all systems whatever the scope, because the conversion
                    // above takes no range and applies to the staff as a whole.
                    each->SetParam2Undoable(t, kTabLineSpacing, 0, systems - 1);
                } else {
                    // Must be read before the conversion, which makes the staff normal. Only a
                    // former tablature gets its spacing put back; a percussion staff keeps the one
                    // it has.
                    const bool wasTab = each->IsTablatureStaff();
                    each->ConvertToNormalUndoable(t, nullptr);
                    if (wasTab)
                        each->SetParam2Undoable(t, kNormalLineSpacing, 0, systems - 1);
                }
            }
        }
        step();
        // After the staff kind, so that a staff just made percussion takes the edited map.
        if (p.drumMapsEdited)
            for (CStaff* each : staves)
                if (each->IsPercussionStaff())
                    each->ChangeDrumSetUndoable(t, p.drumMaps);
        step();
        if (keepWidths)
            snapshot.Apply(t);
        // Comes after the old widths are restored, so that the requested number of measures has
        // the last word. The range is the one the scope selected.
        if (p.setMeasures)
            DivideSystemWidthsUndoable(*part, t, firstSystem, lastSystem, std::clamp(p.measures, 1, 20));
        step();
        t->End();
        if (progress)
            progress->EndSubRange();
    };
    RunStaffJob(m_jobRunner, document, job);
    // Done once the job has closed its step, so the layout is built from the finished edit.
    RefreshCurrentPart();
    return result;
}

bool CScoreEditController::HasPercussionStaff() const
{
    if (!m_part)
        return false;
    CSystemManager& manager = m_part->GetSystemManager();
    for (int n = 0; n < manager.GetStaffCount(); ++n)
        if (const CStaff* staff = manager.GetStaff(n); staff && staff->IsPercussionStaff())
            return true;
    return false;
}

// Edits one drum map for all percussion staves of the part together. The first such staff supplies
// the starting map and line count, and on OK each of them receives the same result.
int CScoreEditController::EditPercussionMap()
{
    EnsureSynced();
    // The dialog is called directly further down instead of through Run, so its presence is
    // checked here; calling an empty std::function would throw.
    if (!m_part || !m_transaction || !GetPropertyDialogs().percussionMap)
        return kIdCancel;
    CSystemManager& manager = m_part->GetSystemManager();
    std::vector<CStaff*> percussion;
    for (int n = 0; n < manager.GetStaffCount(); ++n)
        if (CStaff* staff = manager.GetStaff(n); staff && staff->IsPercussionStaff())
            percussion.push_back(staff);
    if (percussion.empty())
        return kIdCancel;
    const CMeasure* first = percussion.front()->GetMeasure(0);
    int lines = first ? first->GetLineCount() : 5;
    if (first && first->GetParam(6) != 0)
        --lines; // the extra line of a 2-line staff
    CDrumMapSet maps = percussion.front()->GetDrumMaps();
    // Both arguments are read again after OK: the map goes to the staves and the line count picks
    // the staff type.
    const int result = GetPropertyDialogs().percussionMap(maps, lines);
    if (result != kIdOk)
        return result;
    // Staff types for 1 to 5 lines sit at indexes 5 to 9. A staff with three lines and parameter 6
    // set was counted as two above, so it leads to index 6.
    const CStaffProp::StaffType& type = CStaffProp::Type(4 + std::clamp(lines, 1, 5));
    CScoreDocModel* document = m_transaction->GetDocument();
    const int systems = manager.GetSystemCount();
    CEditTransaction* t = m_transaction;
    const auto job = [&](IProgressJob* progress) {
        if (progress)
            progress->SetText(LoadResString(kProcessingText));
        t->Begin(kStaffLabel);
        for (CStaff* staff : percussion) {
            const CMeasure* measure = staff->GetMeasure(0);
            // Line parameters are rewritten, over all systems, only where the first measure
            // differs from the chosen type. A change of sounds alone leaves the staff lines as
            // they were.
            if (measure && (measure->GetLineCount() != type.lines || measure->GetParam(6) != type.flag))
                staff->SetParams456Undoable(t, 0, systems - 1, type.lines, type.positionCode, type.flag);
            staff->ChangeDrumSetUndoable(t, maps);
        }
        t->End();
    };
    RunStaffJob(m_jobRunner, document, job);
    RefreshCurrentPart();
    return result;
}

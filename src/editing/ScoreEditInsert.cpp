// Click insertion: the dispatch of a click in insert mode by the palette
// tools, and the inserters of notes, rests and tablature notes.

#include <algorithm>
#include <functional>

#include "dialogs/palettes/PaletteSet.h"
#include "score/edit/EditTransaction.h"
#include "editing/ScoreEditController.h"
#include "editing/EditToolIds.h"
#include "editing/ScoreSelection.h"
#include "layout/LineStaff.h"
#include "layout/ScorePainter.h"
#include "score/ChunkItems.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/Staff.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Beam.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/Note.h"
#include "score/symbols/Rest.h"
#include "score/symbols/SpanLines.h"
#include "score/symbols/Stem.h"
#include "score/symbols/Tablature.h"
#include "score/symbols/VerticalEvent.h"

using namespace edit_mode;

namespace {

namespace label {
// Label ids handed to the transaction's Begin. The calls nest: InsertNoteAt opens 44009,
// InsertNote opens 44010 inside it, and AddNotehead opens 44007 inside that. A return after a
// Begin therefore has to close its own level first.
constexpr int32_t kAddNotehead = 44007, kDeleteNotehead = 44008, kInsertNoteAt = 44009, kInsertNote = 44010,
                  kInsertRestAt = 44013, kInsertRest = 44014, kFlipStems = 44092, kChangeNote = 44158,
                  kChangeRest = 44159;
} // namespace label

constexpr int32_t kDeleteNoteLabel = 44011, kTrillAccidentalLabel = 44078;
// The order of the ids matters, because a duration code is the tool id minus one less than the
// first id. 16400 gives code 1 and 16408 gives 9; the rest tools count the same way, from 16422 to
// 16430.
constexpr int kFirstNoteTool = 16400, kLastNoteTool = 16408, kClusterTool = 16409;
constexpr int kRightBeam = 16410, kMiddleBeam = 16411, kLeftBeam = 16412, kGraceTool = 16413;
constexpr int kTieTool = 16414, kMultipleTieTool = 16415;
constexpr int kSharpTool = 16416, kDoubleSharpTool = 16417, kFlatTool = 16418, kDoubleFlatTool = 16419,
              kNaturalTool = 16420, kParenthesisTool = 16421;
constexpr int kFirstRestTool = 16422, kLastRestTool = 16430;
constexpr int kDotTool = 16432, kDoubleDotTool = 16433, kFermataTool = 16439;
constexpr int kFirstTremoloTool = 16564, kLastTremoloTool = 16567;
constexpr int kPedalTool = 16534;
constexpr int kFirstBarlineTool = 16456, kLastBarlineTool = 16461;
constexpr int kFirstClefTool = 16447, kLastClefTool = 16455;
constexpr int kCustomTimeTool = 16497;
constexpr int kRepeatLastTool = 16473, kMultiRestTool = 16431;
constexpr int kTextTool = 16529, kLyricTool = 16530, kGlissandoTool = 16557;
constexpr int kJumpTools[] = {16559, 16560, 16462, 16463, 16464, 16465, 16466, 16467, 16470, 16471, 16472};

// A pitch word is this bit combined with a staff step in the low 16 bits. The two do not overlap,
// so step 0x8003 becomes 0x88003, words compare in step order, and setting the bit a second time
// changes nothing.
constexpr int32_t kPitchReference = 0x80000;
// Stem directions turn at this word. A pitch below it takes an upward stem by default, and a pitch
// equal to it already counts as upper.
constexpr int32_t kMiddleLineAbove = 0x88005;
// How many steps past the bottom and top of an ordinary row a note can still be clicked in.
// Tablature rows get no such margin.
constexpr int kRangeSteps = 11;

// The articulation tools of the dispatch (the tremolo strokes among them).
constexpr int kArticulationTools[] = {16434, 16435, 16437, 16438, 16441, 16442, 16443, 16444,
                                      16445, 16446, 16516, 16517, 16548, 16549, 16550};

// The tools that draw a band for a spanning symbol (the pedal only without a hot item).
constexpr int kShapeTools[] = {16436, 16556, 16504, 16505, 16506, 16507, 16526, 16527, 16552, 16546, 16547,
                               16440, 16498, 16499, 16500, 16501, 16502, 16561, 16503, 16535};

// The head kind tools in the order they apply, with their kinds.
constexpr std::pair<int, int> kHeadKindTools[] = {{16569, 1}, {16571, 3}, {16572, 4}, {16570, 2}, {16573, 5}};

bool AnyChecked(const CPaletteSet& palettes, int first, int last)
{
    return palettes.FindCheckedInRange(first, last) != 0;
}

// The first checked tool of a range, 0 with none.
int CheckedTool(const CPaletteSet& palettes, int first, int last)
{
    // The lowest checked id wins. Callers use the result directly as a condition, which works
    // because 0 is kept for "none".
    for (int tool = first; tool <= last; ++tool)
        if (palettes.IsChecked(tool))
            return tool;
    return 0;
}

} // namespace

// ------------------------------------------------------------ dispatch

void CScoreEditController::InsertAtPoint(const SelectionPoint& point, bool right)
{
    // The steps below are mostly separate tests, not one chain, so a single click can run several
    // of them, such as a note together with its accidental. Barlines come first, then notes and
    // rests, then whatever applies to the hot item. The text, lyric, band and hide cases leave
    // early; the other paths reach the refresh at the end.
    if (m_printPreview || !m_transaction)
        return;
    // The row, its steps and the staff record are all read from the layout, so the position has to
    // be up to date before any of them is asked for.
    EnsureSynced();
    CLineStaff* row = GetCurrentStaffRow();
    if (!row)
        return;
    // Read now: an insertion below may lay the part out again, which makes its rows anew.
    const bool tablatureRow = row->IsTablature(), ossiaRow = row->IsOssia();
    const int32_t bottomStep = row->GetBottomStep(), topStep = row->GetTopStep();
    CPaletteSet& palettes = CPaletteSet::Get();
    const uint32_t mode = palettes.GetMode();
    const bool hidden = (mode & kHiddenSymbols) != 0;
    const int32_t tool = palettes.GetCurrentTool();
    const std::pair<int, int> record = m_painter->FindStaffRecord(row);
    const auto stepAt = [&](int y) {
        // Without a staff record the step is 0. The mask keeps the step inside 16 bits, so it
        // cannot disturb the reference bit it is combined with below.
        return record.first < 0 ? 0 : (m_painter->StepAtY(y, record.first, record.second) & 0xFFFF);
    };
    const int32_t step = stepAt(point.pixelY);
    const int32_t position = kPitchReference | step;
    const int32_t placed = kPlacedReference | (step << 8);
    // The double dot is tested first, so it wins when both dot tools are active.
    const int dots = palettes.IsActive(kDoubleDotTool) ? 2 : palettes.IsActive(kDotTool) ? 1 : 0;

    CChunkRect* hot = GetHotItem();
    // Two views of the hot item are kept. The bare item serves the barline and ending steps, while
    // hotChunk is null unless the item passes the hit test for the current tool. A refused item
    // thus counts as empty space for notes and rests.
    const bool hotPasses = hot && hot->HitTest(mode & kGroup, tool, 0);
    CChunk* const hotChunk = hotPasses ? hot->GetChunk() : nullptr;
    // Above or below by the hot item's answer for the point.
    const bool below = hot && hot->IsCentreBelow(placed) == false;

    // Barlines.
    if (AnyChecked(palettes, kFirstBarlineTool, kLastBarlineTool)) {
        // Any checked tool brings the click here, but the kind comes from the active one: 16456
        // gives 1 and 16461 gives 6. Kind 1 stands when none of them is active.
        int kind = 1;
        for (int t = kFirstBarlineTool; t <= kLastBarlineTool; ++t)
            if (palettes.IsActive(t)) {
                kind = t - kFirstBarlineTool + 1;
                break;
            }
        // A hot barline changes its kind and a click on empty space inserts a new one. Any other
        // hot item blocks the insertion, so nothing happens.
        if (hot && IsTag(hot->GetChunk(), CBarlineChunk::kTag))
            ChangeBarlineKind(static_cast<CBarlineChunk*>(hot->GetChunk()), kind, (hot->Flags() & 0x8) != 0);
        else if (!hot)
            InsertBarline(point.scoreX, kind);
        // This sync stands before the deferral starts, so the steps that follow work with the
        // layout as it is after the barline edit.
        EnsureSynced();
    }
    // From here the steps' layouts wait for the one at the end.
    CDeferredRefresh refresh(*this);

    // Alternative endings: the start, then the end tool, by turns.
    if (hot && IsTag(hot->GetChunk(), CBarlineChunk::kTag)) {
        auto* barline = static_cast<CBarlineChunk*>(hot->GetChunk());
        // The else matters: a successful start selects the end tool, and two separate tests would
        // then mark the end on the same click. If the edit returns false, the start tool stays
        // selected for another try.
        if (palettes.IsActive(kAltStartTool)) {
            if (EditAlternativeEnding(barline))
                palettes.SelectTool(kAltEndTool);
        } else if (palettes.IsActive(kAltEndTool)) {
            MarkAlternativeEndingEnd(barline);
            palettes.SelectTool(kAltStartTool);
        }
    }

    const bool noteTool = AnyChecked(palettes, kFirstNoteTool, kLastNoteTool);
    const bool restTool = AnyChecked(palettes, kFirstRestTool, kLastRestTool);

    // Notes.
    if (noteTool) {
        const int code = CheckedTool(palettes, kFirstNoteTool, kLastNoteTool) - (kFirstNoteTool - 1);
        // While the ghost note is visible its height decides the pitch, so the note lands where
        // the ghost is drawn and not at the raw pointer position.
        const int32_t pitchStep = m_ghost.visible ? stepAt(m_ghost.pixelY) : step;
        const int32_t pitch = kPitchReference | pitchStep;
        const bool tablature = tablatureRow;
        // With a bottom step of 100 and a top step of 108, an ordinary row takes steps 89 to 119
        // and a tablature row 100 to 108. Outside the range no note is written, but the later
        // steps still run.
        const int32_t low = bottomStep - (tablature ? 0 : kRangeSteps);
        const int32_t high = topStep + (tablature ? 0 : kRangeSteps);
        if (pitchStep >= low && pitchStep <= high) {
            if (hotChunk) {
                // The kind of the hot chunk picks the edit. A column gets a new voice or tablature
                // note, a stem is changed or gains a head, a tablature stem changes its duration
                // and dots, and a tablature note waits for new digits. Other kinds are left alone;
                // no new column is made beside them.
                if (IsTag(hotChunk, CVerticalEventChunk::kTag)) {
                    auto* column = static_cast<CVerticalEventChunk*>(hotChunk);
                    if (tablature)
                        InsertTabNote(column, code, pitch, dots, right);
                    else
                        InsertNote(column, code, pitch, dots, right, hidden);
                } else if (IsTag(hotChunk, CStemChunk::kTag)) {
                    ChangeNote(static_cast<CStemChunk*>(hotChunk), code, pitch, dots, right, hidden);
                } else if (IsTag(hotChunk, CTabulatureStemChunk::kTag)) {
                    ChangeTabNote(static_cast<CTabulatureStemChunk*>(hotChunk), code, dots);
                } else if (IsTag(hotChunk, CTabulatureNoteChunk::kTag)) {
                    StartTabNoteWait(static_cast<CTabulatureNoteChunk*>(hotChunk), true);
                }
            } else if (tablature) {
                InsertTabNoteAt(point.scoreX, code, pitch, dots, right);
            } else {
                InsertNoteAt(point.scoreX, code, pitch, dots, right, palettes.IsActive(kGraceTool), hidden);
            }
        }
    }

    // Rests.
    if (restTool) {
        const int code = CheckedTool(palettes, kFirstRestTool, kLastRestTool) - (kFirstRestTool - 1);
        // Unlike the notes, a rest ignores hot items other than a column or a rest: a click on a
        // stem, for example, goes on to insert a new column at the clicked x.
        if (hotChunk && IsTag(hotChunk, CVerticalEventChunk::kTag))
            InsertRest(static_cast<CVerticalEventChunk*>(hotChunk), code, position, dots, hidden, right);
        else if (hotChunk && IsTag(hotChunk, CRestChunk::kTag))
            ChangeRest(static_cast<CRestChunk*>(hotChunk), code, dots, hidden);
        else
            InsertRestAt(point.scoreX, code, position, dots, hidden, right);
    }

    // Attributes on the hot item.
    CChunk* const chunk = GetHotItem() && GetHotItem()->HitTest(mode & kGroup, tool, 0) ? GetHotItem()->GetChunk()
                                                                                        : nullptr;
    // The hot item was asked for again because the note and rest steps above may have changed it.
    // The chunk can be null here, and the tests below count on IsTag answering false for that.
    auto* const stem = IsTag(chunk, CStemChunk::kTag) ? static_cast<CStemChunk*>(chunk) : nullptr;
    if (palettes.IsActive(kClusterTool) && stem)
        AddNotehead(stem, position);
    if (stem && std::any_of(std::begin(kArticulationTools), std::end(kArticulationTools),
                            [&](int t) { return palettes.IsChecked(t); }))
        ChangeArticulation(stem, tool, !below);
    // The stroke number counts from the first tremolo tool: 16564 gives 1 and 16567 gives 4.
    if (stem && AnyChecked(palettes, kFirstTremoloTool, kLastTremoloTool))
        InsertTremolo(stem, CheckedTool(palettes, kFirstTremoloTool, kLastTremoloTool) - (kFirstTremoloTool - 1));
    if (palettes.IsActive(kFermataTool) && chunk
        && (IsTag(chunk, CStemChunk::kTag) || IsTag(chunk, CRestChunk::kTag)
            || IsTag(chunk, CTabulatureStemChunk::kTag)))
        PlaceFermata(static_cast<CDurationChunk*>(chunk), below);
    // Together with a note or rest tool the dots were already passed on as part of the insertion.
    // Only when the dot tool is used without them does it change the chunk that was clicked.
    if (!noteTool && !restTool && chunk
        && (IsTag(chunk, CStemChunk::kTag) || IsTag(chunk, CRestChunk::kTag)
            || IsTag(chunk, CTabulatureStemChunk::kTag))) {
        if (palettes.IsActive(kDotTool))
            ChangeDots(static_cast<CDurationChunk*>(chunk), 1);
        else if (palettes.IsActive(kDoubleDotTool))
            ChangeDots(static_cast<CDurationChunk*>(chunk), 2);
    }
    if (IsTag(chunk, CNoteChunk::kTag)) {
        // The first checked tool in table order decides and the loop stops there. The parenthesis
        // tool adds its bit to that byte, so by itself it changes nothing.
        static constexpr std::pair<int, int> kAccidentals[] = {
            {kSharpTool, 128}, {kDoubleSharpTool, 192}, {kFlatTool, 32}, {kDoubleFlatTool, 48}, {kNaturalTool, 8}};
        for (const auto& [accidentalTool, byte] : kAccidentals)
            if (palettes.IsChecked(accidentalTool)) {
                ChangeAccidental(static_cast<CNoteChunk*>(chunk),
                                 byte | (palettes.IsActive(kParenthesisTool) ? kAccidentalCourtesyBit : 0));
                break;
            }
    }

    // Placed symbols.
    if (FindPlacedSymbolRule(tool)) {
        InsertSymbol(tool, point.scoreX, placed, hidden, GetHotItem());
        // Later steps that ask for the hot item now find none: a clef is inserted without one, for
        // instance. The chunk and stem read earlier keep their values.
        SetHotItem(nullptr);
    }
    if (palettes.IsActive(kTempoMarkTool))
        InsertTempoMarkAt(point.scoreX, hidden);
    if (const int clefTool = CheckedTool(palettes, kFirstClefTool, kLastClefTool))
        InsertClef(point.scoreX, clefTool, hidden, GetHotItem());

    // A trill takes three of the five accidentals. The chunk's own undoable call is used directly
    // here, so the step opens and closes a transaction around it.
    if (IsTag(chunk, CTrillChunk::kTag)) {
        static constexpr std::pair<int, int> kTrillAccidentals[] = {{kSharpTool, 128}, {kFlatTool, 32}, {kNaturalTool, 8}};
        for (const auto& [accidentalTool, byte] : kTrillAccidentals)
            if (palettes.IsActive(accidentalTool)) {
                m_transaction->Begin(kTrillAccidentalLabel);
                static_cast<CTrillChunk*>(chunk)->ChangeAccidentalUndoable(m_transaction, byte);
                m_transaction->End();
                break;
            }
    }

    // Guitar chords: a click on a chord edits it (from its own record on a left click).
    if (palettes.IsActive(kChordTool)) {
        // A chord that is hot but refused by the hit test does not count as clicked, and a new
        // chord is inserted instead.
        if (hotChunk && IsTag(hotChunk, CGuitarChordChunk::kTag))
            EditGuitarChord(static_cast<CGuitarChordChunk*>(hotChunk), position, hidden, !right);
        else
            InsertGuitarChordAt(point.scoreX, position, hidden);
    }

    if (palettes.IsActive(kExpressionTool)) {
        // An existing expression is edited with a placement of 0, whereas a new one gets the
        // placement worked out from the click.
        if (hotChunk && IsTag(hotChunk, MakeTag("expr")))
            EditExpression(point.scoreX, 0, hotChunk);
        else
            EditExpression(point.scoreX, placed, nullptr);
    }

    // Texts and lyrics open the in-score editor; the insertion ends there.
    if (palettes.IsActive(kTextTool) && !right && !ossiaRow) {
        // The deferral is ended by hand so that the waiting layouts are done before the editor
        // opens on the score. The return also skips the refresh at the end of the method.
        refresh.Finish();
        if (GetHotItem())
            OpenTextEditorOnText(point, GetHotItem());
        else
            OpenTextEditor(point);
        return;
    }
    // Lyrics need something to hang on. Without a hot item the click falls through to the
    // remaining steps.
    if (palettes.IsActive(kLyricTool) && GetHotItem()) {
        refresh.Finish();
        OpenLyricEditor(GetHotItem(), kFirstVerse);
        return;
    }

    // Shape tools: a band at the button-up makes the spanning symbol.
    const bool shapeTool = std::any_of(std::begin(kShapeTools), std::end(kShapeTools),
                                       [&](int t) { return palettes.IsActive(t); })
                           || (palettes.IsActive(kPedalTool) && !GetHotItem());
    if (shapeTool && !right) {
        // The selected flags are cleared while the selection still exists; only then is it
        // dropped.
        if (m_selection) {
            ClearSelectedFlags();
            m_selection.reset();
        }
        // State 5 marks this kind of band. The test further down looks for it and leaves without a
        // refresh while the band is being drawn.
        BeginBand(point, 5, false);
    }

    // This is the other half of the pedal tool. With no hot item it started a band above; with one
    // it writes a pedal change there, so the two do not both run.
    if (palettes.IsActive(kPedalTool) && GetHotItem())
        InsertPedalChange(GetHotItem(), point.scoreX);

    // Ties.
    if (chunk && palettes.IsActive(kTieTool) && IsTag(chunk, CNoteChunk::kTag)) {
        if (m_highlightSink)
            m_highlightSink(GetHotItem(), nullptr, false);
        TieToMatchingNote(static_cast<CNoteChunk*>(chunk), hidden, right);
    }
    // The single tie wants a note and this tool wants a stem. One chunk cannot be both, so at most
    // one of the two tie steps acts on a click.
    if (chunk && palettes.IsActive(kMultipleTieTool) && stem) {
        if (m_highlightSink)
            m_highlightSink(GetHotItem(), nullptr, false);
        TieAllNotes(stem, right);
    }

    if (chunk && palettes.IsActive(kGlissandoTool) && IsTag(chunk, CNoteChunk::kTag)) {
        if (m_highlightSink)
            m_highlightSink(GetHotItem(), nullptr, false);
        static_cast<CNoteChunk*>(chunk)->InsertGlissandoUndoable(m_transaction);
    }

    // Signatures, jumps and whole-measure signs.
    if (const int timeTool = CheckedTool(palettes, kFirstTimeTool, kLastTimeTool))
        InsertTimeSignature(point.scoreX, timeTool, 0, 0, hidden);
    else if (palettes.IsActive(kCustomTimeTool))
        InsertTimeSignature(point.scoreX, kCustomTimeTool, palettes.GetCustom(1), palettes.GetCustom(2), hidden);
    if (const int keyTool = CheckedTool(palettes, kFirstKeyTool, kLastKeyTool))
        InsertKeySignature(point.scoreX, keyTool, hidden);
    // A jump is attached to a barline, so it needs a hot barline that passed the hit test. There
    // is no insertion by x as there is for signatures.
    if (IsTag(chunk, CBarlineChunk::kTag)
        && std::any_of(std::begin(kJumpTools), std::end(kJumpTools), [&](int t) { return palettes.IsChecked(t); }))
        InsertJump(static_cast<CBarlineChunk*>(chunk), tool, hidden);
    // The limits were copied from the row at the start, because the row itself may have been
    // replaced since. Both ends are inclusive, and clicks outside them do nothing for the two
    // whole-measure tools.
    const bool onStaff = step >= bottomStep && step <= topStep;
    if (palettes.IsActive(kRepeatLastTool) && onStaff)
        InsertRepeatLastMeasure(point.scoreX);
    // The custom values are shared out by index: 0 goes to the multi-measure rest, while 1 and 2
    // go to the custom time signature.
    if (palettes.IsActive(kMultiRestTool) && onStaff)
        InsertMultiRest(point.scoreX, palettes.GetCustom(0));

    if (m_rubberBand && m_dragState == 5)
        return;
    // No tool at all in hidden-symbols mode: the click hides or shows the symbol.
    if (hidden && palettes.GetCurrentTool() == 0) {
        ToggleHidden(point);
        return;
    }
    // Signatures, clefs, barlines, endings and whole-measure signs reach past the line.
    const bool reaching = AnyChecked(palettes, kFirstBarlineTool, kLastBarlineTool)
                          || AnyChecked(palettes, kFirstClefTool, kLastClefTool)
                          || AnyChecked(palettes, kFirstTimeTool, kLastTimeTool) || palettes.IsActive(kCustomTimeTool)
                          || AnyChecked(palettes, kFirstKeyTool, kLastKeyTool) || palettes.IsActive(kAltStartTool)
                          || palettes.IsActive(kAltEndTool) || palettes.IsActive(kRepeatLastTool)
                          || palettes.IsActive(kMultiRestTool)
                          || std::any_of(std::begin(kJumpTools), std::end(kJumpTools),
                                         [&](int t) { return palettes.IsChecked(t); });
    // Both ending tools have to be in the test above, since the ending step may already have
    // switched from one to the other. A clef tool passes false here, a plain note tool passes
    // true.
    RefreshCurrentPart(!reaching);
}

// ------------------------------------------------------------ shared steps

CMeasure* CScoreEditController::PrepareInsertMeasure(int32_t x, int32_t& position)
{
    // Finds the measure under x and readies it for new content. The caller must have a transaction
    // open, since the changes are recorded in it and go back if it is cancelled. With null
    // returned, position is left untouched.
    CLineStaff* row = GetCurrentStaffRow();
    int32_t offset = 0;
    CMeasure* measure = row ? row->FindMeasureAt(x, false, offset) : nullptr;
    if (!measure)
        return nullptr;
    // Positions for insertion start at 1, so a click at the very start of the measure that works
    // out as 0 or less is moved up to 1.
    position = std::max<int32_t>(1, MeasurePositionOf(*measure, offset));
    // A hidden measure, a repeat sign or a multi-measure rest would stand in the way of the new
    // content, so each is undone before anything is written.
    if (!measure->IsShown())
        measure->SetVisibleUndoable(m_transaction, true);
    if (measure->IsRepeatLast())
        measure->SetRepeatLastUndoable(m_transaction, false);
    measure->EndMultiRestUndoable(m_transaction);
    return measure;
}

void CScoreEditController::AutoBeamAndSpace(CMeasure* measure, bool beam)
{
    if (!measure)
        return;
    const uint32_t mode = CPaletteSet::Get().GetMode();
    // Callers pass false for beam when the rhythm stays the same, as when a head is added or
    // removed. Beaming also needs its palette mode, and it comes before the spacing so that the
    // spacing sees the final beams.
    if (beam && (mode & kAutoBeaming))
        measure->AutoBeamMeasure(m_transaction);
    if ((mode & kAutoSpacing) && measure->GetSystem())
        measure->GetSystem()->Respace(m_transaction);
}

namespace {

// The beam tools after a stem was written: Left Beam and Right Beam hand over to each other.
void ApplyBeamTools(CEditTransaction* transaction, CStemChunk* stem)
{
    // The chain has to stay an else-if: selecting the right beam tool in the first branch would
    // otherwise trigger the second at once. Clicks then go left, right, left, while the middle
    // tool stays selected.
    CPaletteSet& palettes = CPaletteSet::Get();
    if (palettes.IsActive(kLeftBeam)) {
        stem->BeamLeftUndoable(transaction);
        palettes.SelectTool(kRightBeam);
    } else if (palettes.IsActive(kRightBeam)) {
        stem->BeamRightUndoable(transaction);
        palettes.SelectTool(kLeftBeam);
    } else if (palettes.IsActive(kMiddleBeam)) {
        stem->BeamMiddleUndoable(transaction);
    }
}

void SetHidden(CEditTransaction* transaction, CDurationChunk* chunk, bool hidden)
{
    // An undoable call is made just for a real change, which keeps empty steps out of the undo
    // record.
    if (chunk->IsHidden() != hidden)
        chunk->SetHiddenUndoable(transaction, hidden);
}

void SetDots(CEditTransaction* transaction, CDurationChunk* chunk, int dots)
{
    if (chunk->GetDots() != dots)
        chunk->ChangeDotsUndoable(transaction, dots, false);
}

} // namespace

// ------------------------------------------------------------ notes

void CScoreEditController::InsertIntoNewColumn(int32_t x, int32_t labelId, bool grace,
                                               const std::function<bool(CVerticalEventChunk*)>& fill)
{
    // Shared by the note, rest and tablature inserters. It opens the outer transaction, prepares
    // the measure, makes the column and lets fill write into it. The false that fill returns is
    // what triggers the cancel, so it has to report failure honestly and close its own nested
    // level first.
    if (!m_transaction)
        return;
    m_transaction->Begin(labelId);
    int32_t position = 0;
    if (CMeasure* measure = PrepareInsertMeasure(x, position)) {
        CVerticalEventChunk* column = InsertVerticalEventUndoable(m_transaction, measure, position);
        // The grace state has to be set before fill runs, because InsertNote reads it from the
        // column to choose the stem height.
        if (column && grace)
            column->SetGraceUndoable(m_transaction, true);
        // Nothing written: the column and the measure's changes go back.
        if (!column || !fill(column)) {
            // Cancel stands in for End on this path. When no measure lies under x, the code goes
            // to End instead, with nothing written.
            m_transaction->Cancel();
            return;
        }
    }
    m_transaction->End();
}

void CScoreEditController::InsertNoteAt(int32_t x, int code, int32_t pitch, int dots, bool right, bool grace,
                                        bool hidden)
{
    CLineStaff* row = GetCurrentStaffRow();
    if (!row)
        return;
    // The head centres under the pointer.
    const int32_t space = row->GetStaffSpace();
    // With a staff space of 16 the column moves left by 18, or by 9 for a grace note. Multiplying
    // before dividing matters in whole numbers: a space of 10 gives 11, while 10 * (9 / 8) would
    // give 10.
    InsertIntoNewColumn(x - (grace ? space * 9 / 16 : space * 9 / 8), label::kInsertNoteAt, grace,
                        [&](CVerticalEventChunk* column) {
                            return InsertNote(column, code, pitch, dots, right, hidden);
                        });
}

bool CScoreEditController::InsertNote(CVerticalEventChunk* column, int code, int32_t pitch, int dots, bool right,
                                      bool hidden)
{
    // A missing column and a column with all its voice slots taken both end up as -1 and are
    // refused before a transaction is opened.
    const int slot = column ? column->FindFreeVoiceSlot() : -1;
    if (slot < 0 || !m_transaction)
        return false;
    // The mouse button picks the stem direction: left for up, right for down. The reversed-stem
    // mode swaps the two.
    bool down = right;
    if (CPaletteSet::Get().GetMode() & kStemReversed)
        down = !down;
    m_transaction->Begin(label::kInsertNote);
    CStemChunk* stem = GetOrInsertVoiceStem(m_transaction, column, slot, code);
    if (!stem) {
        m_transaction->End();
        return false;
    }
    SetHidden(m_transaction, stem, hidden);
    AddNotehead(stem, pitch | kPitchReference);
    SetDots(m_transaction, stem, dots);
    // True when the wanted direction is the one the pitch would take anyway. A left click at
    // 0x88003 asks for up below the turning word, so the stem stays; the same click at 0x88007
    // gives false and the stem is flipped.
    const bool keep = (pitch | kPitchReference) < kMiddleLineAbove ? !down : down;
    if (column->IsGrace()) {
        // Grace stems get half the height. The negative sign turns the stem over in the same
        // write, so no separate flip is needed.
        const int32_t half = stem->GetHeight() / 2;
        stem->ChangeHeightUndoable(m_transaction, keep ? half : -half);
    } else if (!keep) {
        stem->FlipUndoable(m_transaction, true);
    }
    // The code joins the slot with the direction choice. Slot 0 gives 5 when the stem is kept and
    // 1 when it was flipped; slot 1 gives 6 or 2.
    const int voice = slot + 1 + (keep ? 4 : 0);
    if (stem->GetVoiceCode() != voice)
        stem->ChangeVoiceCodeUndoable(m_transaction, voice);
    CMeasure* measure = column->GetMeasure();
    if (measure)
        measure->ReassignVoicesHere(m_transaction);
    ApplyBeamTools(m_transaction, stem);
    AutoBeamAndSpace(measure);
    m_transaction->End();
    return true;
}

void CScoreEditController::ChangeNote(CStemChunk* stem, int code, int32_t pitch, int dots, bool right, bool hidden)
{
    if (!stem || !m_transaction)
        return;
    CMeasure* measure = stem->GetMeasure();
    // A right click on a stem just flips it; the duration, pitch and dots of the palette are
    // ignored.
    if (right) {
        m_transaction->Begin(label::kFlipStems);
        stem->FlipUndoable(m_transaction, true);
        m_transaction->End();
        return;
    }
    const int32_t word = pitch | kPitchReference;
    const int oldCode = stem->GetDurationCode();
    // A different duration, or a click on a pitch the chord already has, changes the whole stem.
    // The same duration at a new pitch adds a head instead. So clicking an existing head with the
    // same code is the way to apply new dots or the hidden state.
    if (code != oldCode || stem->FindNoteByPitch(word)) {
        m_transaction->Begin(label::kChangeNote);
        if (code != oldCode)
            stem->ChangeDurationCodeUndoable(m_transaction, code);
        SetHidden(m_transaction, stem, hidden);
        SetDots(m_transaction, stem, dots);
        // Codes 1 and 2 have a stem height of 0. Going from 2 to 4 sets the default height, and
        // going from 2 to 1 keeps 0.
        if (oldCode <= 2) {
            const int32_t height = code < 3 ? 0 : CStemChunk::kDefaultHeight;
            if (stem->GetHeight() != height)
                stem->ChangeHeightUndoable(m_transaction, height);
        }
        // The stem leaves its old beam before the beam tools and automatic beaming run, so those
        // can group it afresh with its new duration.
        if (stem->HasBeam()) {
            // Leaving its beam: the beam data goes when too few stems remain.
            stem->GetBeam()->DeassociateUndoable(m_transaction, stem);
        }
        if (oldCode <= 2) {
            // A stem that had no height before has no direction worth keeping, so the middle pitch
            // of the chord decides: 0x88005 turns it down, 0x88004 turns it up.
            const bool wantDown = stem->GetMiddlePitch() >= kMiddleLineAbove;
            if (stem->IsStemDown() != wantDown)
                stem->FlipUndoable(m_transaction, true);
        }
        if (measure)
            measure->ReassignVoicesHere(m_transaction);
        ApplyBeamTools(m_transaction, stem);
        AutoBeamAndSpace(measure);
    } else {
        m_transaction->Begin(label::kAddNotehead);
        AddNotehead(stem, word);
        AutoBeamAndSpace(measure);
    }
    m_transaction->End();
}

CNoteChunk* CScoreEditController::AddNotehead(CStemChunk* stem, int32_t pitch)
{
    if (!stem || !m_transaction)
        return nullptr;
    m_transaction->Begin(label::kAddNotehead);
    CNoteChunk* note = InsertNoteUndoable(m_transaction, stem, pitch | kPitchReference);
    if (note) {
        // A new outer head changes the extent of the chord, and the beam has to follow. A head
        // between two others leaves that extent as it was.
        if (stem->HasBeam() && (note == stem->GetFirstNote() || note == stem->GetLastNote()))
            stem->RefreshBeamAndColumn();
        const CPaletteSet& palettes = CPaletteSet::Get();
        // The loop has no break, so with two kind tools active both are applied and the one later
        // in the table remains.
        for (const auto& [tool, kind] : kHeadKindTools)
            if (palettes.IsActive(tool))
                note->ChangeHeadKindUndoable(m_transaction, kind);
        AutoBeamAndSpace(stem->GetMeasure(), false);
    }
    m_transaction->End();
    return note;
}

void CScoreEditController::DeleteNotehead(CNoteChunk* note)
{
    CStemChunk* stem = note ? note->GetStem() : nullptr;
    if (!stem || !m_transaction)
        return;
    // A stem is not left without heads: deleting the last one deletes the whole duration chunk.
    // With two heads, just the clicked one goes.
    if (stem->GetHeadCount() <= 1) {
        DeleteDurationChunk(stem, kDeleteNoteLabel, true);
        return;
    }
    CMeasure* measure = stem->GetMeasure();
    m_transaction->Begin(label::kDeleteNotehead);
    note->DeleteUndoable(m_transaction, 0);
    AutoBeamAndSpace(measure, false);
    m_transaction->End();
}

// ------------------------------------------------------------ rests

void CScoreEditController::InsertRestAt(int32_t x, int code, int32_t position, int dots, bool hidden, bool right)
{
    // The x is passed on as it is, without the shift to the left that the note inserters make.
    InsertIntoNewColumn(x, label::kInsertRestAt, false, [&](CVerticalEventChunk* column) {
        return InsertRest(column, code, position, dots, hidden, right);
    });
}

bool CScoreEditController::InsertRest(CVerticalEventChunk* column, int code, int32_t position, int dots, bool hidden,
                                      bool right)
{
    CMeasure* measure = column ? column->GetMeasure() : nullptr;
    if (!measure || !m_transaction)
        return false;
    int slot = column->FindFreeVoiceSlot();
    if (slot < 0)
        return false;
    // In tablature the button picks the voice, left for slot 0 and right for slot 1, and that very
    // slot must be free. On other staves the first free slot is used and the button has no effect.
    const bool tablature = measure->GetStaff() && measure->GetStaff()->IsTablatureStaff();
    if (tablature) {
        slot = right ? 1 : 0;
        if (!column->IsSlotFree(slot))
            return false;
    }
    m_transaction->Begin(label::kInsertRest);
    CRestChunk* rest = InsertRestUndoable(m_transaction, column, slot, code);
    if (!rest) {
        m_transaction->End();
        return false;
    }
    SetDots(m_transaction, rest, dots);
    SetHidden(m_transaction, rest, hidden);
    // The clicked height counts when the column holds more than one voice, to keep them apart. A
    // rest alone in its column stays at the position it was inserted with.
    if (column->CountVoices(false) > 1) {
        const int32_t word = position | kPitchReference;
        if (rest->GetPositionWord() != word)
            rest->ChangePitchUndoable(m_transaction, word);
    }
    // Tablature voices are fixed by the mouse button, so reassigning them here would undo that
    // choice.
    if (!tablature) {
        measure->ReassignVoicesHere(m_transaction);
        AutoBeamAndSpace(measure);
    } else {
        AutoBeamAndSpace(measure, false);
    }
    m_transaction->End();
    return true;
}

void CScoreEditController::ChangeRest(CRestChunk* rest, int code, int dots, bool hidden)
{
    if (!rest || !m_transaction)
        return;
    CMeasure* measure = rest->GetMeasure();
    m_transaction->Begin(label::kChangeRest);
    if (rest->GetDurationCode() != code)
        rest->ChangeDurationCodeUndoable(m_transaction, code);
    SetDots(m_transaction, rest, dots);
    SetHidden(m_transaction, rest, hidden);
    if (measure)
        measure->ReassignVoicesHere(m_transaction);
    AutoBeamAndSpace(measure);
    m_transaction->End();
}

// ------------------------------------------------------------ tablature

void CScoreEditController::InsertTabNoteAt(int32_t x, int code, int32_t pitch, int dots, bool right)
{
    CLineStaff* row = GetCurrentStaffRow();
    if (!row)
        return;
    InsertIntoNewColumn(x - row->GetStaffSpace() * 9 / 8, label::kInsertNoteAt, false,
                        [&](CVerticalEventChunk* column) { return InsertTabNote(column, code, pitch, dots, right); });
}

bool CScoreEditController::InsertTabNote(CVerticalEventChunk* column, int code, int32_t pitch, int dots, bool right)
{
    if (!column || !m_transaction)
        return false;
    // The button picks the voice as it does for tablature rests, but here the slot may be in use:
    // a tablature stem gains a note and a rest is accepted too. Anything else in the slot refuses
    // the click.
    const int slot = right ? 1 : 0;
    CDurationChunk* occupant = column->GetVoiceChunk(slot);
    if (occupant && !IsTag(occupant, CTabulatureStemChunk::kTag) && !IsTag(occupant, CRestChunk::kTag))
        return false;
    m_transaction->Begin(label::kInsertNote);
    // This has to be read before the next call, after which the slot holds a tablature stem in any
    // case. It keeps the palette's dots from overwriting those of a stem that was already there.
    const bool fresh = !IsTag(occupant, CTabulatureStemChunk::kTag);
    CTabulatureStemChunk* stem = GetOrInsertVoiceTabulatureStem(m_transaction, column, slot, code);
    if (!stem) {
        m_transaction->End();
        return false;
    }
    AddTabNote(stem, pitch | kPitchReference);
    if (fresh)
        SetDots(m_transaction, stem, dots);
    AutoBeamAndSpace(column->GetMeasure());
    m_transaction->End();
    return true;
}

void CScoreEditController::AddTabNote(CTabulatureStemChunk* stem, int32_t pitch)
{
    if (!stem || !m_transaction)
        return;
    m_transaction->Begin(label::kAddNotehead);
    CTabulatureNoteChunk* note = InsertTabulatureNoteAtPosition(m_transaction, stem, pitch | kPitchReference);
    AutoBeamAndSpace(stem->GetMeasure(), false);
    // The new note waits for fret digits; the first replaces its value.
    if (note)
        StartTabNoteWait(note, true);
    m_transaction->End();
}

void CScoreEditController::ChangeTabNote(CTabulatureStemChunk* stem, int code, int dots)
{
    if (!stem || !m_transaction)
        return;
    // Nothing to change means no transaction, so the click leaves no empty undo step.
    if (stem->GetDurationCode() == code && stem->GetDots() == dots)
        return;
    m_transaction->Begin(label::kChangeNote);
    if (stem->GetDurationCode() != code)
        stem->ChangeDurationCodeUndoable(m_transaction, code);
    SetDots(m_transaction, stem, dots);
    AutoBeamAndSpace(stem->GetMeasure());
    m_transaction->End();
}

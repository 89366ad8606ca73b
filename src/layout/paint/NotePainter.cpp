// Note heads, rests, stems with their heads, marks and dots, and the columns
// that hold them; the ledger lines beside the heads.

#include <array>
#include <vector>

#include "layout/ScorePainter.h"
#include "layout/paint/ChunkPaint.h"
#include "layout/paint/Painters.h"
#include "platform/Saturate.h"
#include "score/Measure.h"
#include "score/symbols/Beam.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/Note.h"
#include "score/symbols/Rest.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"
#include "settings/PropertiesOwner.h"

namespace {

// Tool layers of the articulations above and below the notes.
constexpr uint32_t kArticulationLayers = 0x200 | 0x400;
// A column draws its members only in a pass whose low byte is set.
constexpr int32_t kMemberPasses = 0xFF;
constexpr int kQuarterCode = 4;
// Two steps in 1/256 of a step.
constexpr int32_t kTwoSteps = 512;
// Ledger-line modes of the painter.
constexpr int kLedgerNormal = 0;
constexpr int kLedgerGrace = 1;
constexpr int kLedgerWide = 2;

// Document preference: the line style (0 solid, 1 dotted) of the lines that
// join a cross-staff chord to its voice.
constexpr uint32_t kPrefConnectorStyle = 8248;

// A neighbour of the voice that a connecting line may reach: on its own staff
// and drawn.
const CChunkRect* ConnectableRect(const CDurationChunk* neighbour)
{
    return neighbour && neighbour->IsOnOwnStaff() ? neighbour->GetFirstDisplayItem() : nullptr;
}

// An unbeamed chord wholly on a neighbouring staff is joined to the chunks
// before and after it in its voice, so the eye can follow the voice.
void PaintCrossStaffConnectors(CScorePainter& painter, const CStemChunk& stem, uint32_t flags)
{
    const bool above = stem.IsOnStaffAbove();
    if (stem.HasBeam() || (!above && !stem.IsOnStaffBelow()))
        return;
    const CMeasure* measure = stem.GetMeasure();
    const CChunkRect* own = stem.GetFirstDisplayItem();
    if (!measure || !own)
        return;
    CDurationChunk* before = nullptr;
    CDurationChunk* after = nullptr;
    measure->GetVoiceNeighbours(&stem, stem.GetVoiceSlot(), before, after);
    const IPropertiesOwner* settings = measure->GetDocumentProperties();
    const bool dashed = settings && settings->GetPrefInt(kPrefConnectorStyle) != 0;
    // Positions grow upwards: a chord above is met below its lowest point and
    // leaves the neighbours above their highest; a chord below the other way.
    const auto upper = [](const CChunkRect& rect) {
        return ClampToInt32(int64_t{rect.TopWord()} + kTwoSteps);
    };
    const auto lower = [](const CChunkRect& rect) {
        return ClampToInt32(int64_t{rect.BottomWord()} - kTwoSteps);
    };
    const int32_t chordEnd = above ? lower(*own) : upper(*own);
    const auto neighbourEnd = [&](const CChunkRect& rect) { return above ? upper(rect) : lower(rect); };
    const int voice = stem.GetVoiceSlot();
    if (const CChunkRect* rect = ConnectableRect(before))
        painter.DrawConnectingLine(rect->Right(), neighbourEnd(*rect), own->Left(), chordEnd, dashed, voice,
                                   flags);
    if (const CChunkRect* rect = ConnectableRect(after))
        painter.DrawConnectingLine(own->Right(), chordEnd, rect->Left(), neighbourEnd(*rect), dashed, voice,
                                   flags);
}

// The dot of a head on a line goes in the space above; one dot per row.
std::vector<int32_t> DotRows(const CStemChunk& stem)
{
    std::vector<int32_t> rows;
    for (const auto& head : stem.GetHeads()) {
        int32_t row = head->GetPitchWord();
        if (row % 2 == 0)
            ++row;
        if (rows.empty() || rows.back() != row)
            rows.push_back(row);
    }
    return rows;
}

void PaintStemLedgerLines(CScorePainter& painter, const CStemChunk& stem, int staffOffset)
{
    const CChunkRect* item = stem.GetFirstDisplayItem();
    if (!item || stem.GetHeads().empty() || staffOffset < -1 || staffOffset > 1)
        return;
    const CMeasure* measure = stem.GetMeasure();
    const auto staff = static_cast<std::size_t>(staffOffset + 1);
    const CStemChunk::HeadColumnExtents& columns = stem.GetHeadColumns();
    const auto& high = columns.highest;
    const auto& low = columns.lowest;
    const int code = stem.GetDurationCode();
    const int mode = stem.IsGrace() ? kLedgerGrace : code > CDurationChunk::kWholeNoteCode ? kLedgerNormal : kLedgerWide;
    const int32_t bottomLine = measure ? measure->GetLineBase() : CMeasure::kBottomLineStep;
    const int32_t lines = measure ? measure->GetLineCount() : CMeasure::kDefaultLineCount;
    // The line base and count are stored values: the top line is kept in range.
    const int32_t topLine = ClampToInt32(int64_t{bottomLine} + 2 * (int64_t{lines} - 1));
    constexpr auto left = static_cast<std::size_t>(CStemChunk::kLeftColumn);
    constexpr auto right = static_cast<std::size_t>(CStemChunk::kRightColumn);
    // Left-column heads end at the stem's x, right-column heads begin there.
    painter.DrawLedgerLines(item->ReferenceX(), low[left][staff], high[left][staff], low[right][staff],
                            high[right][staff], mode, bottomLine, topLine);
}

// The stems among the column's members; rests and tablature stems have no
// ledger lines.
void PaintColumnLedgerLines(CScorePainter& painter, const CVerticalEventChunk& column, int staffOffset)
{
    for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
        if (const CDurationChunk* member = column.GetVoiceChunk(slot);
            member && member->GetTag() == CStemChunk::kTag)
            PaintStemLedgerLines(painter, static_cast<const CStemChunk&>(*member), staffOffset);
}

} // namespace

void PaintNote(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra)
{
    const auto& note = static_cast<const CNoteChunk&>(chunk);
    const CStemChunk* stem = note.GetStem();
    // The accidental's own item serves hit tests only: the head item draws both.
    const uint32_t layer = static_cast<uint32_t>(extra) | item.Flags();
    if ((layer & CNoteChunk::kAccidentalLayer) != 0 || !stem)
        return;
    flags = WithObjectState(flags, note.IsSelected(), note.IsHidden());
    // The item's reference x is the stem's x; the painter puts a left-column
    // head left of it and a right-column head right of it.
    const int32_t x = item.ReferenceX();
    const int32_t accidentalX = note.GetAccidentalRight(x, stem->GetHeadWidth(-1));
    const bool stemAtRight = note.GetColumnSide() == CStemChunk::kLeftColumn;
    const int32_t pitchWord = note.GetPitchWord();
    const int accidental = note.GetAccidental();
    painter.PushStateColour(flags, note.GetVoice());
    if (note.IsGrace()) {
        painter.DrawGraceNote(x, pitchWord, stemAtRight);
        if (accidental != 0)
            painter.DrawGraceAccidental(accidentalX, pitchWord, accidental);
    } else {
        painter.DrawNote(x, stem->GetDurationCode(), pitchWord, stemAtRight, note.GetHeadKind());
        if (accidental != 0)
            painter.DrawNoteAccidental(accidentalX, pitchWord, accidental);
    }
    painter.PopColour(1);
}

void PaintRest(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra)
{
    if ((static_cast<uint32_t>(extra) & kArticulationLayers) != 0)
        return;
    const auto& rest = static_cast<const CRestChunk&>(chunk);
    flags = WithObjectState(flags, rest.IsSelected(), rest.IsHidden());
    const int code = rest.GetDurationCode();
    const CMeasure* measure = rest.GetMeasure();
    if (measure && measure->IsTablature()) {
        // Rhythm on tablature prints with the note values, as the tablature stems
        // do.
        if (!TablatureRhythmDrawn(painter, measure, flags))
            return;
        painter.PushStateColour(flags, rest.GetVoiceSlot());
        painter.DrawRestOutside(item.Left(), code, rest.GetDots(), rest.GetVoiceSlot() == 0);
        painter.PopColour(1);
        return;
    }
    const int32_t positionWord = rest.GetPositionWord();
    painter.PushStateColour(flags, rest.GetVoiceSlot());
    painter.DrawRest(item.Left(), code, positionWord);
    if (rest.GetDots() > 0) {
        const int32_t spacing = measure ? measure->GetDisplayLineSpacing() : 0;
        int32_t offset = spacing;
        if (code >= 1 && code <= 3)
            offset = spacing * 3 / 4;
        else if (code >= 4 && code <= 6)
            offset = spacing / 2;
        else if (code == 7)
            offset = 0;
        else if (code == 8 || code == 9)
            offset = spacing / 4;
        const std::array<int32_t, 1> row = {positionWord + (code > 6 ? 3 : 1)};
        painter.DrawDots(item.Right() + offset, rest.GetDots(), row);
    }
    if (rest.GetFermata() != 0)
        painter.DrawArticulations((item.Left() + item.Right()) / 2, rest.GetTop() / 256 + 2,
                                  rest.GetBottom() / 256 - 4, {}, static_cast<int8_t>(rest.GetFermata()));
    painter.PopColour(1);
}

void PaintStem(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra)
{
    // The items of the layers above and below serve hit tests: the chord's item
    // draws.
    if (((static_cast<uint32_t>(extra) | item.Flags()) & kArticulationLayers) != 0)
        return;
    const auto& stem = static_cast<const CStemChunk&>(chunk);
    flags = WithObjectState(flags, stem.IsSelected(), stem.IsHidden());
    painter.PushStateColour(flags, stem.GetVoiceSlot());

    const int code = stem.GetDurationCode();
    const int32_t bottomPitch = stem.GetBottomPitch();
    const int32_t topPitch = stem.GetTopPitch();
    const CStemArticulations& marks = stem.GetArticulations();
    // The item spans the heads; the stem stands at its reference x.
    const int32_t x = item.ReferenceX();
    const int32_t height = code <= CDurationChunk::kWholeNoteCode ? 0 : stem.GetEffectiveHeight();
    // A beam of several stems draws the flags itself.
    const bool inBeam = stem.HasBeam() && stem.GetBeam()->HasSeveralStems();
    painter.DrawStem(x, inBeam ? kQuarterCode : code, bottomPitch, topPitch, height, stem.IsGrace(),
                     marks.GetTremoloStrokes(), inBeam);

    int32_t halfHead = stem.GetHeadWidth(-1) / 2;
    if (stem.HasLeftColumnHeads())
        halfHead = -halfHead;
    const bool down = stem.IsStemDown();
    // Marks sit three steps beyond the stem's end (a height in 1/256 step).
    const int32_t upSteps = !down && code > CDurationChunk::kWholeNoteCode ? height / 256 : 0;
    const int32_t downSteps = down && code > CDurationChunk::kWholeNoteCode ? height / 256 : 0;
    painter.DrawArticulations(x + halfHead, ClampToInt32(int64_t{topPitch} + int64_t{upSteps} + 3),
                              ClampToInt32(int64_t{bottomPitch} + int64_t{downSteps} - 3), marks.bytes,
                              static_cast<int8_t>(stem.GetFermata()));

    if (extra != 0)
        for (const auto& head : stem.GetHeads())
            PaintChunkItem(painter, *head, item, flags, extra);

    if (stem.GetDots() > 0 && !stem.GetHeads().empty()) {
        const CMeasure* measure = stem.GetMeasure();
        const int32_t spacing = measure ? measure->GetDisplayLineSpacing() : 0;
        int32_t dotX = x + 3 * spacing / 4;
        if (stem.HasRightColumnHeads())
            dotX += spacing;
        painter.DrawDots(dotX, stem.GetDots(), DotRows(stem));
    }
    PaintCrossStaffConnectors(painter, stem, flags);
    painter.PopColour(1);
}

void PaintColumn(CScorePainter& painter, CChunk& chunk, CChunkRect& item, uint32_t flags, int32_t extra)
{
    if ((extra & kMemberPasses) == 0)
        return;
    const auto& column = static_cast<const CVerticalEventChunk&>(chunk);
    // A highlighted column shows its members as the highlighted event.
    if ((flags & kStateHighlighted) != 0)
        flags |= kStateHighlightedEvent;
    for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
        if (CDurationChunk* member = column.GetVoiceChunk(slot))
            PaintChunkItem(painter, *member, item, flags, extra);
}

void PaintLedgerLines(CScorePainter& painter, CChunk& chunk, int staffOffset)
{
    const Tag tag = chunk.GetTag();
    if (tag == CVerticalEventChunk::kTag) {
        PaintColumnLedgerLines(painter, static_cast<const CVerticalEventChunk&>(chunk), staffOffset);
    } else if (tag == CVisitingVe::kTag) {
        // A stand-in draws its home column's heads written on its staff.
        const auto& visiting = static_cast<const CVisitingVe&>(chunk);
        if (const CVerticalEventChunk* home = visiting.GetHome())
            PaintColumnLedgerLines(painter, *home, visiting.GetStaffCode() == kStaffAboveCode ? -1 : 1);
    } else if (tag == CStemChunk::kTag) {
        PaintStemLedgerLines(painter, static_cast<const CStemChunk&>(chunk), staffOffset);
    }
}

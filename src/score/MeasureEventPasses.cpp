// Measure-wide passes over the columns: splitting and merging columns, the
// merge of nearby chords after recognition, empty columns, tempo smoothing,
// beaming copied from another measure and the lyric lines for hyphenation.

#include <algorithm>
#include <array>

#include "score/edit/EditTransaction.h"
#include "score/LyricLines.h"
#include "score/Measure.h"
#include "score/System.h"
#include "score/symbols/Beam.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/Note.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/Rest.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace {

constexpr int kSlots = 4;
constexpr uint32_t kJoinOffsetVoicesSetting = 525;
constexpr Tag kEventTablatureStemTag = MakeTag("tstm");

bool HoldsTablatureStem(const CVerticalEventChunk& column)
{
    for (int slot = 0; slot < kSlots; ++slot)
        if (const CDurationChunk* member = column.GetVoiceChunk(slot); member && member->GetTag() == kEventTablatureStemTag)
            return true;
    return false;
}

// An empty column is not a rest column: the result is true only if at least one member was found
// and all of them are rests.
bool HoldsOnlyRests(const CVerticalEventChunk& column)
{
    bool any = false;
    for (int slot = 0; slot < kSlots; ++slot)
        if (const CDurationChunk* member = column.GetVoiceChunk(slot)) {
            if (member->GetTag() != CRestChunk::kTag)
                return false;
            any = true;
        }
    return any;
}

// Whole rests alone: the bar rest of a voice. Where its image meets a note's
// column that note is another voice's, and the rest keeps the bar's start.
bool HoldsOnlyWholeRests(const CVerticalEventChunk& column)
{
    if (!HoldsOnlyRests(column))
        return false;
    // One shorter or dotted rest among the members is enough to make the answer false.
    for (int slot = 0; slot < kSlots; ++slot)
        if (const CDurationChunk* member = column.GetVoiceChunk(slot))
            if (member->GetDurationCode() != CDurationChunk::kWholeNoteCode || member->GetDots() != 0)
                return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------- empty columns

void CMeasure::DeleteEmptyEventsUndoable(CEditTransaction* transaction)
{
    // The columns are fetched again after each deletion, so the search does not run on pointers
    // that the deletion may have made stale.
    for (;;) {
        CVerticalEventChunk* empty = nullptr;
        for (CVerticalEventChunk* column : GetVerticalEvents())
            if (!column->HasMembers()) {
                empty = column;
                break;
            }
        if (!empty)
            return;
        empty->DeleteUndoable(transaction, 0);
        // A column that stays (a refused deletion) must not hold the loop.
        if (ContainsChunk(empty))
            return;
    }
}

void CMeasure::DeleteEmptyEvents()
{
    for (CVerticalEventChunk* column : GetVerticalEvents())
        column->RemoveIfEmpty();
}

// ---------------------------------------------------------------- splitting

void CMeasure::SplitSelectedEvents(CEditTransaction* transaction)
{
    // Only columns with a selected member and more than one voice are split, since a single voice
    // leaves nothing to separate. Columns left without members are then removed through the same
    // transaction.
    for (CVerticalEventChunk* column : GetVerticalEvents())
        if (column->HasSelectedMember(0) && column->CountVoices(false) > 1)
            column->SplitVoices(transaction);
    DeleteEmptyEventsUndoable(transaction);
}

// ---------------------------------------------------------------- nearby chords

int32_t CMeasure::GetAverageHeadWidth() const
{
    // Averages the image width of the note heads outside grace columns. Heads without a page
    // rectangle have no image to measure and are left out of both sum and count.
    int64_t sum = 0;
    int64_t count = 0;
    for (const CVerticalEventChunk* column : GetVerticalEvents()) {
        if (column->IsGrace())
            continue;
        for (int slot = 0; slot < kSlots; ++slot) {
            const auto* stem = dynamic_cast<const CStemChunk*>(column->GetVoiceChunk(slot));
            if (!stem)
                continue;
            for (const auto& head : stem->GetHeads()) {
                const CPageRect& rect = head->GetPageRect();
                if (!rect.HasPage())
                    continue;
                sum += int64_t{rect.right} - rect.left;
                ++count;
            }
        }
    }
    // Without a measurable head the line spacing serves as the width, which also avoids dividing
    // by zero.
    return count == 0 ? m_lineSpacing : static_cast<int32_t>(sum / count);
}

int32_t CMeasure::GetMergeDistance(int32_t setting) const
{
    // Eighths of the head width for the list's entries 0 to 4; a whole head else.
    static constexpr std::array<int64_t, 5> kEighths{0, 1, 2, 4, 6};
    const int64_t eighths = setting >= 0 && setting < 5 ? kEighths[static_cast<std::size_t>(setting)] : 8;
    const int64_t base = GetAverageHeadWidth();
    // Adding 8 before dividing by 16 rounds to the nearest unit. A head width of 100 with setting
    // 3 gives (800 + 8) / 16 = 50, half a head, and setting 0 gives 0.
    return static_cast<int32_t>((base * eighths * 2 + 8) / 16);
}

// Walks the columns from left to right and keeps one as the anchor. A close enough column gives
// its members, lyrics and span markers to the anchor; any other becomes the new anchor. Measures
// with more than five lines are not touched.
void CMeasure::MergeCloseEvents(int32_t distance, CEditTransaction* transaction)
{
    if (m_lineCount > 5)
        return;
    const auto columns = GetVerticalEvents();
    auto it = std::find_if(columns.begin(), columns.end(), [](const CVerticalEventChunk* column) {
        return !column->IsGrace() && !HoldsTablatureStem(*column);
    });
    if (it == columns.end())
        return;
    CVerticalEventChunk* anchor = *it;
    int voice = 1;
    for (++it; it != columns.end(); ++it) {
        CVerticalEventChunk* column = *it;
        // These columns are passed over without becoming the anchor, so the columns on either side
        // of them can still be merged.
        if (column->IsGrace() || !column->HasMembers() || HoldsOnlyWholeRests(*column))
            continue;
        // A rest beside a column, clear of it, is the next beat of the same
        // voice: rests of another voice are moved up or down, not aside.
        const int64_t gap = int64_t{column->GetImageLeft()} - anchor->GetImageRight();
        // A negative gap means the images overlap, and then a rest may be merged like a note.
        const bool restBeside = gap >= 0 && (HoldsOnlyRests(*column) || HoldsOnlyRests(*anchor));
        // Overlapping columns pass the distance test even when distance is 0. An anchor made of
        // whole rests alone takes nothing in, so the next column replaces it.
        if (gap > distance || restBeside || HoldsOnlyWholeRests(*anchor) || !anchor->CanMergeWith(*column)) {
            anchor = column;
            voice = 1;
            continue;
        }
        const int32_t x = anchor->GetXPosition();
        column->ReanchorSpanMarkers(transaction, x);
        for (int slot = 0; slot < kSlots; ++slot) {
            CDurationChunk* member = column->GetVoiceChunk(slot);
            if (!member)
                continue;
            // The number runs on across all columns merged into one anchor: the first member moved
            // gets 1, the next 2, even if it comes from another column. A new anchor starts again
            // at 1.
            member->ChangeParamUndoable(transaction, CDurationChunk::kParamVoiceCode, voice++);
            member->ChangeVerticalEventUndoable(transaction, anchor);
        }
        anchor->LayoutVoices();
        const int lines = std::max(anchor->GetLyricCount(), column->GetLyricCount());
        for (int line = 0; line < lines; ++line) {
            const CLyricRecord theirs = column->GetLyric(line);
            if (theirs.empty)
                continue;
            CLyricRecord mine = anchor->GetLyric(line);
            // The anchor's own text comes first and the merged column's is appended to it on the
            // same line. Empty records are skipped above, so they cause no lyric change.
            mine.Append(theirs);
            anchor->ChangeLyricUndoable(transaction, line, mine);
        }
    }
    // Within a recording transaction the emptied columns go undoably, so that
    // undoing the moves finds them again.
    if (CEditTransaction::Records(transaction))
        DeleteEmptyEventsUndoable(transaction);
    else
        DeleteEmptyEvents();
}

void CMeasure::MergeNearbyChords(CEditTransaction* transaction)
{
    // A setting of -1 switches the merging off, but the lyric lines and durations are still
    // brought up to date. Both steps follow the merge because it moves members and lyrics between
    // columns.
    const int32_t setting = GetModelSetting(kJoinOffsetVoicesSetting);
    if (setting != -1)
        MergeCloseEvents(GetMergeDistance(setting), transaction);
    CompactLyricLines();
    RecomputeDurations(false);
}

// ---------------------------------------------------------------- tempo marks

bool CMeasure::SmoothTempoMarksUndoable(CEditTransaction* transaction, double factor)
{
    // Written as a negation so that a NaN factor is rejected along with 0, 1 and everything
    // outside them.
    if (!(factor > 0 && factor < 1))
        return false;
    std::vector<CTempoMarkChunk*> marks;
    for (CMeasureChunk* chunk : GetChunks())
        if (chunk->GetTag() == CTempoMarkChunk::kTag)
            marks.push_back(static_cast<CTempoMarkChunk*>(chunk));
    constexpr int64_t kSlowest = 30;
    constexpr int64_t kFastest = 200;
    // The extremes start crossed over, at 200 and 30. With no marks they stay so and the method
    // returns false, as it also does when all marks share one tempo within these limits.
    int64_t lowest = kFastest;
    int64_t highest = kSlowest;
    for (const CTempoMarkChunk* mark : marks) {
        lowest = std::min<int64_t>(lowest, mark->GetBeatsPerMinute());
        highest = std::max<int64_t>(highest, mark->GetBeatsPerMinute());
    }
    if (lowest >= highest)
        return false;
    const int64_t middle = (lowest + highest) / 2;
    bool changed = false;
    for (CTempoMarkChunk* mark : marks) {
        const int64_t tempo = mark->GetBeatsPerMinute();
        // Each mark moves part of the way to the middle of the extremes. With 80 and 120 the
        // middle is 100, and a factor of 0.5 raises the 80 by 10 to 90.
        const auto step = static_cast<int64_t>(factor * static_cast<double>(middle - tempo) + 0.5);
        const int64_t target = std::clamp(tempo + step, kSlowest, kFastest);
        // A mark whose tempo stays the same is not touched, so the result tells whether any change
        // was made.
        if (target != tempo) {
            mark->ChangeTempoUndoable(transaction, mark->GetBeatUnit(), mark->GetDots(), static_cast<int32_t>(target));
            changed = true;
        }
    }
    return changed;
}

// ---------------------------------------------------------------- beaming copied

void CMeasure::CopyBeamingFrom(CEditTransaction* transaction, const CMeasure& source)
{
    std::array<std::vector<CDurationChunk*>, kSlots> mine;
    for (CVerticalEventChunk* column : GetVerticalEvents())
        for (int slot = 0; slot < kSlots; ++slot)
            if (CDurationChunk* member = column->GetVoiceChunk(slot); member && member->GetTag() == CStemChunk::kTag)
                mine[static_cast<std::size_t>(slot)].push_back(member);
    for (int slot = 0; slot < kSlots; ++slot) {
        std::vector<const CBeamChunkData*> beams;
        for (const CVerticalEventChunk* column : source.GetVerticalEvents()) {
            const auto* stem = dynamic_cast<const CStemChunk*>(column->GetVoiceChunk(slot));
            const CBeamChunkData* beam = stem ? stem->GetBeam() : nullptr;
            // Every stem of a beam leads to the same beam, so it is collected only at its first
            // stem and handled once.
            if (beam && beam->GetFirstStem() == stem)
                beams.push_back(beam);
        }
        for (const CBeamChunkData* beam : beams) {
            const int32_t from = beam->GetStems().front()->GetTime();
            const int32_t to = beam->GetStems().back()->GetTime();
            std::vector<CDurationChunk*> stems;
            // Stems are matched by time and not by index, both ends included. The two measures may
            // therefore have different numbers of notes under one beam.
            for (CDurationChunk* stem : mine[static_cast<std::size_t>(slot)])
                if (stem->GetTime() >= from && stem->GetTime() <= to)
                    stems.push_back(stem);
            AutoBeam(transaction, stems);
        }
    }
}

// ---------------------------------------------------------------- lyric lines

void CMeasure::CollectLyricLines(std::vector<CLyricLine>& lines) const
{
    for (CVerticalEventChunk* column : GetVerticalEvents()) {
        const int count = column->GetLyricCount();
        // The list grows but does not shrink, and is kept at least one entry longer than the
        // column's line count, so the index below is valid.
        if (static_cast<std::size_t>(count) >= lines.size())
            lines.resize(static_cast<std::size_t>(count) + 1);
        for (int line = 0; line < count; ++line) {
            const CLyricRecord record = column->GetLyric(line);
            if (record.empty)
                continue;
            std::string text;
            // Blank and bar are the separators in the collected text, so they are taken out of the
            // syllable itself. Each piece thus ends in exactly one separator and belongs to the
            // entry of the same rank in events.
            for (const char c : record.text)
                if (c != ' ' && c != '|')
                    text.push_back(c);
            if (text.empty() || text == "_" || text == "-")
                continue;
            CLyricLine& target = lines[static_cast<std::size_t>(line)];
            target.text += text;
            // A word end or an extender closes the piece with a blank, anything else with a bar:
            // "Hal" with a hyphen followed by "lo" with a blank gives "Hal|lo ".
            target.text += record.separator == ' ' || record.separator == '_' ? " " : "|";
            target.events.push_back(column);
        }
    }
}

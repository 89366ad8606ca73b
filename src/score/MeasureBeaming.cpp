// Measure-wide passes over the columns: automatic beaming, velocity
// smoothing and the lyric lines of the measure.

#include <algorithm>
#include <array>
#include <climits>

#include "score/edit/EditTransaction.h"
#include "midi/BeatGrouping.h"
#include "score/Measure.h"
#include "score/System.h"
#include "score/symbols/Beam.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/Stem.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// Duration codes rise as notes get shorter, so a code below this one means a chunk too long to
// carry a beam.
constexpr int kEighthCode = 5;
constexpr int kDefaultVelocity = 85;
constexpr Tag kBeamTablatureStemTag = MakeTag("tstm");

// The column after the given one (the first without one), grace columns included.
CVerticalEventChunk* NextColumn(const CMeasure& measure, const CVerticalEventChunk* after)
{
    CMeasureChunk* chunk = after ? measure.FindNextChunk(after, CVerticalEventChunk::kTag)
                                 : measure.FindFirstChunk(CVerticalEventChunk::kTag);
    return static_cast<CVerticalEventChunk*>(chunk);
}

bool IsAnyStem(const CDurationChunk& chunk)
{
    return chunk.GetTag() == MakeTag("stem") || chunk.GetTag() == kBeamTablatureStemTag;
}

} // namespace

// ---------------------------------------------------------------- beaming

void CMeasure::BeamChunks(CEditTransaction* transaction, const std::vector<CDurationChunk*>& stems)
{
    // A beam needs two stems. Returning here lets AutoBeam hand over a run without checking its
    // size, even an empty one.
    if (stems.size() < 2)
        return;
    CBeamChunkData* beam = CreateBeamDataUndoable(transaction, m_staff);
    if (!beam)
        return;
    for (CDurationChunk* stem : stems)
        beam->AssociateUndoable(transaction, stem);
    // The fit comes last because it has to take in every stem that joined.
    beam->FitToStems(transaction);
}

void CMeasure::AutoBeam(CEditTransaction* transaction, const std::vector<CDurationChunk*>& chunks)
{
    std::vector<CDurationChunk*> run;
    for (CDurationChunk* chunk : chunks) {
        if (chunk->GetDurationCode() < kEighthCode) {
            BeamChunks(transaction, run);
            run.clear();
        } else if (!chunk->HasBeam()) {
            run.push_back(chunk);
        }
    }
    // The last run has no longer chunk behind it to end it, so it is beamed here.
    BeamChunks(transaction, run);
}

// The answer is at least one tick, which BeamByBeats relies on when it divides by it. The fallback
// unit, 0x54000 / 8, is 43008 ticks, a quarter of the 0x2A000 bar assumed without a time
// signature.
int32_t CMeasure::GetBeamingBeatLength() const
{
    // A quarter: the table's (4, 4) beat.
    const int32_t fallback = GetBeatGrouping(4, 4) * (0x54000 / 8);
    const CTimeSignatureChunk* signature = GetTimeSignature();
    if (!signature)
        return fallback;
    // Multiplied in 64 bits so that a large signature cannot overflow; the result is capped at
    // INT32_MAX below.
    const int64_t length = int64_t{GetBeatGrouping(signature->GetNumerator(), 0)} * signature->GetBeatLength();
    // A huge denominator leaves no ticks to a beat.
    if (length < 1)
        return fallback;
    return static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX));
}

// Stems must come in time order, since a group ends only where the beat index differs from the
// previous stem's. With a beat of 43008 ticks, stems at 0, 21504, 43008 and 64512 get the indexes
// 0, 0, 1, 1 and form two groups.
void CMeasure::BeamByBeats(CEditTransaction* transaction, const std::vector<CDurationChunk*>& stems)
{
    if (stems.size() < 2)
        return;
    const int32_t beat = GetBeamingBeatLength();
    std::vector<CDurationChunk*> group;
    int32_t current = 0;
    for (CDurationChunk* stem : stems) {
        const int32_t index = stem->GetTime() / beat;
        if (!group.empty() && index != current) {
            AutoBeam(transaction, group);
            group.clear();
        }
        current = index;
        group.push_back(stem);
    }
    AutoBeam(transaction, group);
}

void CMeasure::RemoveLoneBeams(CEditTransaction* transaction)
{
    for (CMeasureChunk* chunk : GetChunks()) {
        auto* piece = dynamic_cast<CBeamChunk*>(chunk);
        if (!piece || !ContainsChunk(chunk))
            continue;
        CBeamChunkData* beam = piece->GetBeamData();
        if (beam && beam->GetStemCount() <= 1 && !beam->IsSmall())
            beam->DeleteUndoable(transaction);
    }
}

void CMeasure::AutoBeamMeasure(CEditTransaction* transaction)
{
    // Must run first: AutoBeam leaves out stems that have a beam, so a stem alone in its beam
    // could not join a new one.
    RemoveLoneBeams(transaction);
    std::array<std::vector<CDurationChunk*>, 4> voices;
    for (CVerticalEventChunk* column : GetVerticalEvents()) {
        if (column->IsGrace())
            continue;
        for (int slot = 0; slot < 4; ++slot) {
            CDurationChunk* chunk = column->GetVoiceChunk(slot);
            // Rests do not enter the lists, so stems on both sides of a rest can still share a
            // beam within one beat.
            if (chunk && IsAnyStem(*chunk))
                voices[static_cast<std::size_t>(slot)].push_back(chunk);
        }
    }
    // Each voice slot is beamed on its own, so no new beam joins stems of different slots.
    for (const auto& stems : voices)
        BeamByBeats(transaction, stems);
}

void CMeasure::ReverseEvenVoiceStems(CEditTransaction* transaction)
{
    // Slots count from 0, so 1 and 3 are the second and fourth voices. The cast passes over empty
    // slots and chunks that are not stems.
    for (CVerticalEventChunk* column : GetVerticalEvents())
        for (int slot : {1, 3})
            if (auto* stem = dynamic_cast<CStemChunk*>(column->GetVoiceChunk(slot)))
                stem->FlipUndoable(transaction, true);
}

// Only the column directly behind is considered, so one without a selected member ends the merging
// into the current column. The loop ends because it stays on a column only after at least one
// member has moved.
void CMeasure::MergeSelectedEvents(CEditTransaction* transaction)
{
    CVerticalEventChunk* column = NextColumn(*this, nullptr);
    while (column) {
        // Looked up anew on each turn, because the previous neighbour may have been emptied and
        // deleted.
        CVerticalEventChunk* next = NextColumn(*this, column);
        if (next && column->HasSelectedMember(0) && column->CountVoices(false) < 4 && next->HasSelectedMember(0)
            && next->MoveSelectedMembersTo(transaction, *column) > 0) {
            if (!next->HasMembers())
                next->DeleteUndoable(transaction, 0);
            // Stay: the column may take in further columns.
            continue;
        }
        column = next;
    }
}

// ---------------------------------------------------------------- velocities

bool CMeasure::SmoothVelocitiesUndoable(CEditTransaction* transaction, double factor)
{
    // Written as a negated range test so that a NaN factor is refused as well.
    if (!(factor > 0 && factor < 1))
        return false;
    const auto columns = GetVerticalEvents();
    int lowest = 127;
    int highest = 0;
    for (const CVerticalEventChunk* column : columns) {
        const int velocity = column->GetAverageVelocity();
        lowest = std::min(lowest, velocity);
        highest = std::max(highest, velocity);
    }
    // Also catches a measure without columns, where the starting values 127 and 0 are still in
    // place.
    if (lowest >= highest)
        return false;
    const int middle = (lowest + highest) / 2;
    bool changed = false;
    for (CVerticalEventChunk* column : columns) {
        const int velocity = column->GetAverageVelocity();
        // Moves each column part of the way to the midpoint of the extremes; the cast truncates
        // toward zero. With averages 60 and 100 and factor 0.5 the middle is 80: 60 gets step 10
        // and becomes 70, 100 gets step -9 and becomes 91.
        const int step = static_cast<int>(factor * (middle - velocity) + 0.5);
        const int target = std::clamp(velocity + step, 0, 127);
        if (target != velocity) {
            column->SetVelocity(transaction, target);
            changed = true;
        }
    }
    return changed;
}

bool CMeasure::SetDefaultVelocityUndoable(CEditTransaction* transaction)
{
    bool changed = false;
    // Columns whose average is already the default are left alone and do not count as a change.
    for (CVerticalEventChunk* column : GetVerticalEvents())
        if (column->GetAverageVelocity() != kDefaultVelocity) {
            column->SetVelocity(transaction, kDefaultVelocity);
            changed = true;
        }
    return changed;
}

// ---------------------------------------------------------------- lyric lines

bool CMeasure::IsLyricLineEmpty(int line) const
{
    const auto columns = GetVerticalEvents();
    // A measure without columns counts as empty on every line.
    return std::all_of(columns.begin(), columns.end(),
                       [line](const CVerticalEventChunk* column) { return column->GetLyric(line).empty; });
}

void CMeasure::InsertLyricLineUndoable(CEditTransaction* transaction, int line)
{
    // All columns shift together, so a line number keeps meaning the same verse across the
    // measure.
    for (CVerticalEventChunk* column : GetVerticalEvents())
        column->InsertLyricLineUndoable(transaction, line);
    UpdateLyricLineCount();
}

void CMeasure::DeleteLyricLineUndoable(CEditTransaction* transaction, int line)
{
    for (CVerticalEventChunk* column : GetVerticalEvents())
        column->RemoveLyricLineUndoable(transaction, line);
    UpdateLyricLineCount();
}

void CMeasure::CompactLyricLines()
{
    const auto columns = GetVerticalEvents();
    int lines = 0;
    for (const CVerticalEventChunk* column : columns)
        lines = std::max(lines, column->GetLyricCount());
    // Runs from the last line down, so closing a gap shifts only lines that were already checked.
    for (int line = lines - 1; line >= 0; --line) {
        if (!IsLyricLineEmpty(line))
            continue;
        for (CVerticalEventChunk* column : columns) {
            const int count = column->GetLyricCount();
            for (int i = line; i + 1 < count; ++i)
                column->SetLyric(column->GetLyric(i + 1), i);
            // The shift leaves the last record doubled, so it is blanked. Columns that do not
            // reach this line are skipped, which also keeps count - 1 from becoming -1.
            if (line < count)
                column->SetLyric(CLyricRecord{}, count - 1);
        }
    }
    bool single = true;
    for (CVerticalEventChunk* column : columns) {
        column->TrimLyrics();
        if (column->CountLyrics() > 1) {
            single = false;
            break;
        }
    }
    if (single) {
        for (CVerticalEventChunk* column : columns) {
            for (int line = 1; line < column->GetLyricCount(); ++line) {
                const CLyricRecord record = column->GetLyric(line);
                if (record.empty)
                    continue;
                column->SetLyric(record, 0);
                column->SetLyric(CLyricRecord{}, line);
            }
            column->TrimLyrics();
        }
    }
    // The records were changed directly, so the measure's stored line count has to be renewed.
    UpdateLyricLineCount();
}

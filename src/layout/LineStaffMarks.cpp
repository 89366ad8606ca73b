// Dynamics, hairpins and chord names drawn clear of what lies under them.
// At their stored places they can print over heads, stems, beams and other
// marks of the row: the drawing moves each on its own side of the staff as
// far as needed, and chord names right of one another. The chunks keep their
// stored places; only their display items move.

#include "layout/LineStaff.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "platform/Saturate.h"
#include "score/Chunk.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/Note.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/SpanLines.h"

namespace {

constexpr Tag kWedgePieceTag = SpanTag(CHairpinChunkData::kTag, span::kPieceMark);
constexpr int64_t kOwnStaffFine = int64_t{kOwnStaffCode} << 8;
// A quarter space between a mark and what it clears.
constexpr int64_t kMarkGap = 128;

bool IsOnOwnStaff(int32_t word)
{
    return ((word >> 8) & kStaffCodeMask) == kOwnStaffCode;
}

bool IsOnOwnStaff(const CChunkRect& item)
{
    return IsOnOwnStaff(item.TopWord()) && IsOnOwnStaff(item.BottomWord());
}

bool SpansOverlap(const CChunkRect& a, int32_t left, int32_t right)
{
    return a.Left() < right && a.Right() > left;
}

} // namespace

void CLineStaff::PlaceMarksClear()
{
    if (!m_rects)
        return;
    CChunkRect::Pool& pool = *m_rects;
    std::vector<CChunkRect*> obstacles;
    std::vector<CChunkRect*> dynamics;
    std::vector<CChunkRect*> chords;
    // Hairpin pieces by hairpin: a wedge moves as one.
    std::map<const void*, std::vector<CChunkRect*>> hairpins;
    for (const int32_t index : m_rectItems) {
        CChunkRect& item = pool[index];
        const CChunk* chunk = item.GetChunk();
        if (!chunk || item.IsEmpty() || !IsOnOwnStaff(item))
            continue;
        const Tag tag = chunk->GetTag();
        if (tag == CDynaSymbolChunk::kTag)
            dynamics.push_back(&item);
        else if (tag == CGuitarChordChunk::kTag)
            chords.push_back(&item);
        else if (tag == kWedgePieceTag)
            hairpins[static_cast<const CSpanLinePiece*>(chunk)->GetSpan()].push_back(&item);
        else if (tag != kOssiaPieceTag)
            obstacles.push_back(&item);
    }
    const int64_t middle = kOwnStaffFine + ((int64_t{m_topStep} + m_bottomStep) << 7);
    const int64_t topLine = kOwnStaffFine + (int64_t{m_topStep} << 8);
    const auto above = [&](const CChunkRect& item) {
        return (int64_t{item.TopWord()} + item.BottomWord()) / 2 >= middle;
    };
    // The lift that takes boxes spanning left to right, bottom to top, clear
    // of the obstacles: up above the staff, down below it; 0 when clear.
    const auto clearance = [&](int32_t left, int32_t right, int64_t bottom, int64_t top, bool up,
                               const std::vector<CChunkRect*>& under) {
        int64_t lift = 0;
        for (const CChunkRect* other : under) {
            if (!SpansOverlap(*other, left, right))
                continue;
            if (up && other->TopWord() + kMarkGap > bottom && other->BottomWord() < top + kMarkGap)
                lift = std::max(lift, other->TopWord() + kMarkGap - bottom);
            else if (!up && other->BottomWord() - kMarkGap < top && other->TopWord() > bottom - kMarkGap)
                lift = std::min(lift, other->BottomWord() - kMarkGap - top);
        }
        return lift;
    };
    // Moves the boxes by the lift and counts them in for the marks after them.
    const auto settle = [&](const std::vector<CChunkRect*>& items, int64_t lift) {
        for (CChunkRect* item : items) {
            if (lift != 0)
                item->Lift(ClampToInt32(lift));
            obstacles.push_back(item);
        }
    };

    // Dynamics first, each clear of the notes and marks before it; "mf" at
    // its stored place may hide a dot or cross a beam.
    std::sort(dynamics.begin(), dynamics.end(),
              [](const CChunkRect* a, const CChunkRect* b) { return a->Left() < b->Left(); });
    std::unordered_set<const CChunkRect*> placedDynamics;
    for (CChunkRect* item : dynamics) {
        const bool up = above(*item);
        // Moved again until nothing under it is met: a move can reach the next obstacle.
        int64_t lift = 0;
        for (int round = 0; round < 8; ++round) {
            const int64_t more = clearance(item->Left(), item->Right(), int64_t{item->BottomWord()} + lift,
                                           int64_t{item->TopWord()} + lift, up, obstacles);
            if (more == 0)
                break;
            lift += more;
        }
        settle({item}, lift);
        placedDynamics.insert(item);
    }

    // Hairpins: clear of the notes and marks of their span but not of the
    // dynamics at their ends, which they meet by design. One above the staff
    // that would reach past the row's room (into the row above or its
    // lyrics) is drawn lower, but never into its own staff's notes.
    const int64_t ceiling = topLine + int64_t{m_spaceAbove} * 512 / std::max(m_staffSpace, 1);
    for (auto& [span, pieces] : hairpins) {
        int32_t left = pieces.front()->Left();
        int32_t right = pieces.front()->Right();
        int64_t bottom = pieces.front()->BottomWord();
        int64_t top = pieces.front()->TopWord();
        for (const CChunkRect* piece : pieces) {
            left = std::min(left, piece->Left());
            right = std::max(right, piece->Right());
        }
        const bool up = above(*pieces.front());
        std::vector<CChunkRect*> under;
        for (CChunkRect* other : obstacles) {
            // A dynamic meets the hairpin at its ends; one under its middle counts.
            const int32_t x = other->ReferenceX();
            if (!placedDynamics.count(other) || (x > left + m_staffSpace && x < right - m_staffSpace))
                under.push_back(other);
        }
        int64_t lift = 0;
        if (up) {
            // The lowest the wedge may stand: clear of everything under it
            // and of the staff's top line. It moves up only as far as
            // needed, and down to the row's room where it reaches past it.
            int64_t floor = topLine + kMarkGap;
            for (const CChunkRect* other : under)
                if (SpansOverlap(*other, left, right))
                    floor = std::max<int64_t>(floor, other->TopWord() + kMarkGap);
            lift = std::max<int64_t>(0, floor - bottom);
            if (top + lift > ceiling)
                lift = std::max(floor - bottom, ceiling - top);
        } else {
            for (int round = 0; round < 8; ++round) {
                const int64_t more = clearance(left, right, bottom + lift, top + lift, false, under);
                if (more == 0)
                    break;
                lift += more;
            }
        }
        settle(pieces, lift);
    }

    // Chord names above the notes and marks under their boxes, the names of
    // the row at one common height: the highest any of them needs.
    int64_t common = 0;
    bool any = false;
    for (const CChunkRect* item : chords) {
        const int64_t lift =
            clearance(item->Left(), item->Right(), item->BottomWord(), item->TopWord(), true, obstacles);
        common = any ? std::max(common, item->BottomWord() + lift) : item->BottomWord() + lift;
        any = true;
    }
    std::vector<CChunkRect*> placedChords;
    for (CChunkRect* item : chords) {
        const int64_t lift = std::max<int64_t>(0, common - item->BottomWord());
        if (lift != 0)
            item->Lift(ClampToInt32(lift));
        placedChords.push_back(item);
    }
    // Two names over each other: the right one moves right until a small
    // gap parts them. Of two at one place, the older stands right.
    std::sort(placedChords.begin(), placedChords.end(), [](const CChunkRect* a, const CChunkRect* b) {
        if (a->ReferenceX() != b->ReferenceX())
            return a->ReferenceX() < b->ReferenceX();
        return a->GetChunk()->GetId() > b->GetChunk()->GetId();
    });
    const int32_t gap = m_staffSpace / 2;
    for (std::size_t i = 1; i < placedChords.size(); ++i) {
        const CChunkRect& left = *placedChords[i - 1];
        CChunkRect& right = *placedChords[i];
        const bool stacked = left.BottomWord() < right.TopWord() && right.BottomWord() < left.TopWord();
        if (stacked && int64_t{left.Right()} + gap > right.Left())
            right.ShiftRight(ClampToInt32(int64_t{left.Right()} + gap - right.Left()));
    }
    settle(placedChords, 0);
}

void CLineStaff::FitSpacingToMarks()
{
    if (!m_rects)
        return;
    const int64_t top = kOwnStaffFine + (int64_t{m_topStep} << 8);
    const int64_t bottom = kOwnStaffFine + (int64_t{m_bottomStep} << 8);
    int64_t highest = top;
    int64_t lowest = bottom;
    for (const int32_t index : m_rectItems) {
        const CChunkRect& item = (*m_rects)[index];
        if (item.GetLift() == 0 || !IsOnOwnStaff(item))
            continue;
        highest = std::max<int64_t>(highest, item.TopWord());
        lowest = std::min<int64_t>(lowest, item.BottomWord());
    }
    // A moved mark keeps a quarter space clear of the next row.
    const auto room = [&](int64_t reach) { return ClampToInt32((reach + kMarkGap) * m_staffSpace / 512); };
    if (highest > top)
        m_spaceAbove = std::max(m_spaceAbove, room(highest - top));
    if (lowest < bottom)
        m_spaceBelow = std::max(m_spaceBelow, room(bottom - lowest));
}

#pragma once
// The note-head test: is there a filled or a hollow head at a place beside
// a stem, and how wide is it. Fuzzy rules over column and row profiles of
// the page bitmap; hollow heads may be confirmed by the note-head net.

#include <cstdint>
#include <functional>

#include "recognition/engine/Geometry.h"

class CPageBitmap;
struct CLocNoteHead;

// What the test reads of the stave.
struct NoteHeadStave {
    int filledWidth = 0;
    int hollowWidth = 0;
    int staveHeight = 0;
    int spacing = 0;
    int columnBackground = 0; // the summed thickness of the stave's lines
};

// The note-head net's class for a square of the page (169 hollow, 170
// filled, 171 none; 0 when there is no answer).
using NoteHeadNet = std::function<int(const XYWHRect& square)>;

inline constexpr int kNetHollowHead = 169;
inline constexpr int kNetFilledHead = 170;
inline constexpr int kNetNoHead = 171;

// The head found by one test, besides what goes into the slot.
struct NoteHeadMatch {
    int found = 0;
    int shapeOk = 0; // the hollow rules' first stage passed
};

// Tests searchRect (rows to look in; its stem-side edge is where the head
// begins, its width the expected head width). leftward: the head extends
// leftwards from the right edge. The slot receives taken (found), rect,
// side (leftward), filled, score and step. Answers 1 when a head was found.
int MatchNoteHead(CLocNoteHead& slot, const CPageBitmap& bitmap, bool leftward, int step, const LTRBRect& searchRect,
                  const NoteHeadStave& stave, bool netCheck = false, const NoteHeadNet& net = {},
                  NoteHeadMatch* match = nullptr);

// Smoothed ink counts of the rectangle's columns; answers the column count
// (at most capacity are written).
int HeadColumnProfile(const CPageBitmap& bitmap, const LTRBRect& rect, int16_t* buffer, int capacity);
int FilledHeadWidth(const int16_t* values, int count, int expected, int height, bool fromEnd);
int HollowHeadWidth(const int16_t* values, int count, int expected, bool fromEnd);

// The rule sets on a head rectangle whose profile starts at its left column:
// 1 when accepted, with the last fuzzy score in score.
int ScoreFilledHead(const CPageBitmap& bitmap, const LTRBRect& head, bool leftward, const int16_t* profile,
                    const NoteHeadStave& stave, double& score);
int ScoreHollowHead(const CPageBitmap& bitmap, const LTRBRect& head, bool leftward, int step, const int16_t* profile,
                    const NoteHeadStave& stave, double& score, int* shapeOk);

// The decisions at the rule sets' thresholds.
inline bool FilledHeadAccepted(double score)
{
    return score > 0.85;
}
inline bool HollowStageOnePasses(double score)
{
    return score >= 0.75;
}
inline bool HollowHeadAccepted(double score)
{
    return score > 0.9;
}

// The square the net classifies: side 2 * (3 * spacing / 2) around the head.
XYWHRect HeadSquare(const LTRBRect& head, int spacing);

// Whether a hollow head's far side from its stem (its left edge when the
// head stands left of the stem) is a straight line running a spacing d above
// and below it: the white between two lines and the stave lines, no ring.
bool RingSideIsALine(const CPageBitmap& bitmap, const LTRBRect& head, bool leftward, int d);

// Applies the net's answer to a found hollow head: 170 makes it filled,
// 171 takes it back; anything else leaves it.
void ApplyHeadNetClass(CLocNoteHead& slot, int netClass);

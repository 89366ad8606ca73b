#pragma once
// Tuplets whose number wore away: a bar too long by exactly what some beamed
// groups would give back as tuplets of a kind the part prints; a number misread
// as one that cannot count its beam.

#include <vector>

#include "score/PageRect.h"

class CEditTransaction;
class CPart;

// A tuplet number printed on a page that the run read and did not make a
// tuplet (a count the options leave out): the bracket's or beam's span across,
// its stave's band down, on the part's page.
struct RefusedTupletNumber {
    CPageRect place;
    int count = 0;
};

// A beam of n equal plain notes, where the part reads tuplets of n with their
// number (all of one ratio n:k), gives back n - k notes as such a tuplet; a
// beam of n - 1 such notes led by a rest of their value, when the part reads no
// tuplets of n - 1, gives back as the tuplet of n that starts with the rest. In a
// bar where one voice runs over its time and every other voice fills it, the
// one choice of that voice's groups whose giving back sums to the overrun
// becomes tuplets; none when no choice or several do. Where several voices run
// over by the same time (their shared columns carried late) and only one has
// such a choice, it is taken when every voice then fills the bar, a column
// the made tuplet's voice now waits in split where the heads stand apart.
// Else, where several voices run over, the one choice of their groups (up to
// four, each made in turn) after which every voice fills the bar is taken.
// Answers the tuplets made.
// Before that, a tuplet over exactly the m equal notes of one beam whose count
// neither divides m nor is divided by it (a worn 5 read as 3) takes the count m
// and its ratio, when the part reads tuplets of m.
// With tripletsOnly no tuplet of another count is made or recounted.
// A voice whose notes stand under a refused number runs over by what that
// number would give back: no tuplet is made in its bar, which stays wrong.
int MakeWornTuplets(CPart& part, CEditTransaction* transaction, bool tripletsOnly,
                    const std::vector<RefusedTupletNumber>& refused = {});

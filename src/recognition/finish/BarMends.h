#pragma once
// The mends of a recognised score that run after its pages are merged: the
// bar mends the manager runs while it finishes each part, and the passes
// over worn dots, beams, rests and tuplet numbers after it.

#include <vector>

#include "recognition/finish/WornTuplets.h"

class CEditTransaction;
class CPart;

// Installs the bar mends with the model (voices by stem, tuplets completed,
// staggered columns split, in that order).
void InstallRecognisedBarMends();

// The passes over a finished part, in order: dotted pairs, worn tuplets
// (with the tuplet option, triplets only with tripletsOnly), worn rests,
// crowded rests, worn dots. No worn tuplet is made in a bar the refused
// numbers explain.
void MendFinishedPart(CPart& part, CEditTransaction* transaction, bool tuplets, bool tripletsOnly,
                      const std::vector<RefusedTupletNumber>& refused = {});

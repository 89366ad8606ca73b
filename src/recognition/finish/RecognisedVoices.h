#pragma once
// Voices and tuplets of a recognised bar.

class CEditTransaction;
class CMeasure;

// In a bar where some column holds two members, stems up go to the first
// voice slot and stems down to the second; beamed stems follow their beam's
// first stem, rests and whole notes the other member of their column or
// their side of the middle line; of two members that point the same way the
// higher goes to the first voice, or the lower where the bar only fits so. The bar keeps the new slots only when its
// length then fits the bar at least as well, or when its voices then end
// together where they did not before. A head set aside beside the other
// voice's head (a second, a whole note) joins that head's column when its
// voice ends there; where such heads alone show two voices, the bar keeps
// them only when it then fits better. A dot printed once beside heads of
// both voices stays with the voice it lets fit the bar. A voice whose first
// note enters after the bar's start with nothing before it gets hidden rests
// for the wait; a bar without rests that runs over with stems both ways
// tries such a voice and keeps it only when the bar then fits better.
// A tuplet over columns of both voices keeps the voice on its bracket's side;
// one whose members went to both voices is completed from its own voice
// (as CompleteTuplets does) before the bar's fit is weighed.
// Answers whether it changed.
bool SeparateVoicesByStem(CMeasure& measure, CEditTransaction* transaction);

// A tuplet whose members, all of one voice, fall short of its count of their
// shortest value takes the chunk just before (else just after) them when it
// is a rest of just the missing length or a note of at most that length on
// the same beam, one chunk after another while it still falls short: a
// tuplet found from its beam leaves out a rest it starts or ends with, and
// the first note when that note shares its column with the other voice.
// Answers whether any tuplet changed.
bool CompleteTuplets(CMeasure& measure, CEditTransaction* transaction);

// A column holding two voices whose heads stand apart, not a step from each
// other, where the voice of the left member would wait before it (the
// column's time comes from the other voice): the left member sounds earlier,
// when its own voice reaches it, and goes into a column of its own just
// before. Kept only when the bar fits at least as well. Answers whether any
// column was split.
bool SplitStaggeredColumns(CMeasure& measure, CEditTransaction* transaction);

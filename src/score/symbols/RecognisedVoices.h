#pragma once
// Voices of a recognised bar that holds two voices on one staff.

class CEditTransaction;
class CMeasure;

// In a bar where some column holds two members, stems up go to the first
// voice slot and stems down to the second; beamed stems follow their beam's
// first stem, rests and whole notes the other member of their column or
// their side of the middle line. The bar keeps the new slots only when its
// length then fits the bar at least as well, or when its voices then end
// together where they did not before. A head set aside beside the other
// voice's head (a second, a whole note) joins that head's column when its
// voice ends there; where such heads alone show two voices, the bar keeps
// them only when it then fits better. A dot printed once beside heads of
// both voices stays with the voice it lets fit the bar. A voice whose first
// note enters after the bar's start with nothing before it gets hidden rests
// for the wait; a bar without rests that runs over with stems both ways
// tries such a voice and keeps it only when the bar then fits better.
// Answers whether it changed.
bool SeparateVoicesByStem(CMeasure& measure, CEditTransaction* transaction);

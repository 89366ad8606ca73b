#pragma once
// Rests read with the value of a rest of like height.

class CEditTransaction;
class CPart;

// A rest of two hooks or more, worn or blotted, loses or gains a hook: read
// one value longer or shorter. A sixteenth rest stands as tall as a quarter
// rest: its hooks worn, it is read as one. Where one voice misses its bar's
// time by exactly what one such rest read back gives, or several voices by
// that same time (a column they share carried late), every other voice
// filling the bar, that rest takes the value where it is the one such rest
// after which every voice fills the bar. Answers the rests changed.
int MendWornRests(CPart& part, CEditTransaction* transaction);

// A clef change or a grace note is set tight against the note it leads; a
// printed rest is given room of its own. Worn, such a sign may be read as a
// rest, which carries the rest of its voice late by its own length. Where one
// voice runs past the bar by exactly the length of a rest of it that stands
// closer to the voice's next note than half its own width or half a spacing,
// the one such rest, every other voice filling the bar, the rest goes with
// its column. Answers the rests dropped.
int DropCrowdedRests(CPart& part, CEditTransaction* transaction);

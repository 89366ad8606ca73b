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

// A rest read where none is printed, on ink crowded against the next note of
// its voice (a grace note's flag and slash, a worn sign), carries the rest of
// its voice late by its own length. Where one voice runs past the bar by
// exactly the length of one of its rests, of no other, every other voice
// filling the bar, and that rest stands closer to its voice's next note than
// half its own width (no printed rest is set so tight), the rest goes.
// Answers the rests dropped.
int DropCrowdedRests(CPart& part, CEditTransaction* transaction);

#pragma once
// Dotted pairs whose beams wore or were read twice.

class CEditTransaction;
class CPart;

// A dotted note followed under its beam by a plain note is a dotted pair: the
// plain note is worth half the dotted note's undotted value (a dotted eighth
// and a sixteenth). A pair read otherwise lost or gained a beam on one of its
// notes. Where a voice misses its bar's time by exactly what one
// mend of one such pair gives (the plain note takes half the dotted note's
// value, or the dotted note twice the plain note's), or by what one undotted
// note beamed with a shorter one gives when it takes the next shorter value
// (its secondary beam's stub worn), or, where neither fits, by what two plain
// quarters side by side give as eighths under one beam (a beam worn off
// whole; of several such, the pair standing clearly closest), and every other voice
// fills the bar, that mend is made; none when several mends or none fit.
// Answers the notes changed.
int MendDottedPairs(CPart& part, CEditTransaction* transaction);

// A speck beside a head is read as its dot, and a worn dot is lost. Where a
// voice runs over its bar's time by exactly one dotted note's dot (the note
// tied on to none: a tie starting at a dot was told from it), or falls
// short by exactly what a dot gives a plain note followed under its beam by a
// note of half its value (a dotted pair whose dot wore), every other voice
// filling the bar, that dot is dropped or given; none when several notes
// would fill it. Answers the notes changed.
int MendWornDots(CPart& part, CEditTransaction* transaction);

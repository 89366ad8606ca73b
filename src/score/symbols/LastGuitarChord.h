#pragma once
// The chord last used in the chord editor, process-wide: new chords start
// from it and a picked-up chord becomes it.

class CGuitarChordChunk;

// Its augmentation reads "undefined" until a chord was first used.
CGuitarChordChunk& LastUsedGuitarChord();
bool IsLastUsedGuitarChordUndefined();

#pragma once
// Naming a MIDI key in a key signature: the letter (step 0 to 6 for C to B),
// the octave and the accidental that notation writes for it.

struct MidiKeyName {
    int octave = 0;
    // 0 C, 1 D, 2 E, 3 F, 4 G, 5 A, 6 B.
    int step = 0;
    // The score's accidental byte: 0 none, 32 flat, 48 double flat, 128 sharp, 192 double sharp.
    int accidental = 0;
};

// The key named in a key signature of kind 32 (flats) or 128 (sharps) with
// count signs (kept to 0..7); any other kind names it as in C major. The
// octave is key / 12, one lower for a B sharp and one higher for a C flat,
// so that the name sounds the key.
MidiKeyName NameMidiKey(int key, int keySignatureKind, int keySignatureCount);

// The same naming in the form the score symbols ask for it.
inline void SpellPitchInKey(int pitch, int keyKind, int keyCount, int& octave, int& degree,
                            int& accidental)
{
    const MidiKeyName name = NameMidiKey(pitch, keyKind, keyCount);
    octave = name.octave;
    degree = name.step;
    accidental = name.accidental;
}

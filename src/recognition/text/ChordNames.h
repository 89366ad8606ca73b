#pragma once
// Chord names as printed above a stave ("C7", "F#m7(b5)", "Eb/G") read into
// the name fields of a chord record.

#include <string>

struct CGuitarChunkData;

// True when the whole text is a chord name; the record's name fields then hold it
// (on false they may hold a partial reading). "%" reads as a flat, "l" and "I" as "1".
bool ParseChordName(const std::string& text, CGuitarChunkData& chord);

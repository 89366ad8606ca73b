#pragma once
// Writes a score as partwise MusicXML 4.0: one part per instrument (a braced
// staff group of one name is one part of several staves) in the score's
// brackets and braces, with its bars, clefs, keys, times, notes, rests,
// chords, grace notes, voices lined up by forward and backup, ties, tuplets,
// beams, slurs, articulations, ornaments, lyrics, chord symbols, dynamics,
// hairpins, pedal marks, octave lines, texts, tempo and rehearsal marks, bar
// lines, repeats, endings and jumps, and the laid-out score's page size and
// line and page breaks as hints.

#include <cstdint>
#include <string>
#include <vector>

class CScore;
class IProgressJob;

// Counts by kind of what a write produced.
struct MusicXmlExportCounts {
    int parts = 0;
    int staves = 0;
    int measures = 0;
    int notes = 0;
    int rests = 0;
    int graceNotes = 0;
    int ties = 0;
    int slurs = 0;
    int tuplets = 0;
    int lyrics = 0;
    int directions = 0;
    int clefs = 0;
    // Symbols that cannot be written (no length, no pitch).
    int skipped = 0;
};

class CMusicXmlWriter {
public:
    explicit CMusicXmlWriter(const CScore& score, IProgressJob* job = nullptr);

    // The whole document as text; false with GetError() when cancelled.
    bool WriteText(std::string& out);
    // Writes beside `path` and renames into place: a failure leaves any file there untouched.
    // With `written`, the text written is kept there.
    bool WriteFile(const std::string& path, std::string* written = nullptr);

    const std::string& GetError() const { return m_error; }
    const MusicXmlExportCounts& GetCounts() const { return m_counts; }

private:
    const CScore& m_score;
    IProgressJob* m_job;
    std::string m_error;
    MusicXmlExportCounts m_counts;
};

// The child order MusicXML 4.0 prescribes, checked for every element that has
// one (note, attributes, direction, barline, score-part, print, the header and
// their parts). Each entry names an element out of order or unknown where it
// stands; empty when the document is in order.
std::vector<std::string> CheckMusicXmlElementOrder(const std::string& text);

/*
 * Builds a complete MusicXML document in memory as one string; nothing is random, so the same
 * measure count gives the same text. Each measure is written in three passes over the same stretch
 * of time: the first voice of staff 1, its second voice, then staff 2, with a step back between
 * them. Time is counted in sixths of a quarter, so each pass has to add up to 24 to fill a 4/4
 * measure. The pitches follow the measure index and repeat every seven measures, while clef
 * changes and dynamics keep cycles of their own.
 */
#pragma once
// A generated piano score in MusicXML for the import and export benchmarks:
// two staves, two voices a staff, chords, beams, slurs, ties, a tuplet,
// lyrics, dynamics and a clef change inside every fourth measure.

#include <sstream>
#include <string>

// With a count of zero the loop is skipped, and the part closes without a measure, key or clef.
inline std::string GeneratedScore(int measures)
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><score-partwise version=\"3.1\"><part-list>"
           "<score-part id=\"P1\"><part-name>Piano</part-name></score-part></part-list><part id=\"P1\">";
    const char* steps = "CDEFGAB";
    for (int m = 0; m < measures; ++m) {
        out << "<measure number=\"" << m + 1 << "\">";
        // These attributes hold until changed, so only the first measure writes them. Six
        // divisions split evenly by two and by three: an eighth is 3, a triplet eighth 2.
        if (m == 0)
            out << "<attributes><divisions>6</divisions><key><fifths>-2</fifths></key><time><beats>4</beats>"
                   "<beat-type>4</beat-type></time><staves>2</staves><clef number=\"1\"><sign>G</sign><line>2</line>"
                   "</clef><clef number=\"2\"><sign>F</sign><line>4</line></clef></attributes>";
        // Staff 1, voice 1: four beamed eighths with a lyric each, a triplet, a tied quarter.
        for (int i = 0; i < 4; ++i)
            out << "<note><pitch><step>" << steps[(m + i) % 7] << "</step><octave>5</octave></pitch><duration>3"
                << "</duration><voice>1</voice><type>eighth</type><staff>1</staff><beam number=\"1\">"
                << (i % 2 == 0 ? "begin" : "end") << "</beam>"
                << (i == 0 ? "<notations><slur number=\"1\" type=\"start\"/></notations>"
                           : i == 3 ? "<notations><slur number=\"1\" type=\"stop\"/></notations>" : "")
                << "<lyric number=\"1\"><syllabic>single</syllabic><text>la</text></lyric></note>";
        // Three eighths in the time of two last 3 * 2 / 3 = 2 divisions each. With 12 for the
        // beamed eighths and 6 for the quarter, the voice comes to 12 + 6 + 6 = 24.
        for (int i = 0; i < 3; ++i)
            out << "<note><pitch><step>" << steps[(m + 2 * i) % 7] << "</step><octave>4</octave></pitch><duration>2"
                << "</duration><voice>1</voice><type>eighth</type><time-modification><actual-notes>3</actual-notes>"
                << "<normal-notes>2</normal-notes></time-modification><staff>1</staff>"
                << (i == 0 ? "<notations><tuplet type=\"start\"/></notations>"
                           : i == 2 ? "<notations><tuplet type=\"stop\"/></notations>" : "")
                << "</note>";
        out << "<note><pitch><step>G</step><octave>4</octave></pitch><duration>6</duration>"
               "<tie type=\"stop\"/><tie type=\"start\"/><voice>1</voice><type>quarter</type><staff>1</staff></note>";
        // The step back must equal what the voice has written, or the next voice would not start
        // at the barline.
        out << "<backup><duration>24</duration></backup>";
        // Staff 1, voice 2: two half notes.
        for (int i = 0; i < 2; ++i)
            out << "<note><pitch><step>" << steps[(m + 3 * i) % 7] << "</step><octave>4</octave></pitch><duration>12"
                << "</duration><voice>2</voice><type>half</type><staff>1</staff></note>";
        out << "<backup><duration>24</duration></backup>";
        // Staff 2: quarter-note chords of three; every fourth measure changes
        // to the treble clef for its second half and back at its end.
        const bool clefs = m % 4 == 3;
        for (int i = 0; i < 4; ++i) {
            // A clef takes effect where it stands in the note order, so it goes between the second
            // and third chords, 12 divisions in.
            if (clefs && i == 2)
                out << "<attributes><clef number=\"2\"><sign>G</sign><line>2</line></clef></attributes>";
            // Chord notes after the first share its start and add no time. The octave stays fixed
            // while the step wraps: m + i = 3 gives F, A and C, with the C below the F.
            for (int k = 0; k < 3; ++k)
                out << "<note>" << (k ? "<chord/>" : "") << "<pitch><step>" << steps[(m + i + 2 * k) % 7]
                    << "</step><octave>" << (clefs && i >= 2 ? 4 : 3)
                    << "</octave></pitch><duration>6</duration><voice>5</voice><type>quarter</type>"
                       "<staff>2</staff>"
                    << (k == 0 && i == 0 ? "<notations><slur number=\"2\" type=\"start\"/></notations>"
                                         : k == 0 && i == 3 ? "<notations><slur number=\"2\" type=\"stop\"/></notations>"
                                                            : "")
                    << "</note>";
        }
        // The next measure writes no clef of its own at its start, so the bass clef has to be
        // restored here.
        if (clefs)
            out << "<attributes><clef number=\"2\"><sign>F</sign><line>4</line></clef></attributes>";
        // Falls in measures 1, 9, 17 and so on.
        if (m % 8 == 0)
            out << "<direction><direction-type><dynamics><mf/></dynamics></direction-type><staff>1</staff></direction>";
        out << "</measure>";
    }
    out << "</part></score-partwise>";
    return out.str();
}

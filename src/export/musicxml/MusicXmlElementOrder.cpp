// The child order of the MusicXML 4.0 schema, checked over a written document.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "export/musicxml/MusicXmlWriter.h"
#include "import/musicxml/XmlTree.h"

namespace {

// Per parent, its children in the order the schema gives them; names that
// share a rank (a choice) are joined by '|'.
const std::map<std::string_view, std::vector<std::string_view>>& OrderTable()
{
    // Built once, on the first call, and shared by all later ones; the views stay valid because
    // they point at string literals. A name's rank is the index of its entry: under "note",
    // "pitch", "unpitched" and "rest" all have rank 3 and "duration" has 4. Where a long choice is
    // split over source lines, the literals join into one string, so the '|' at the break must
    // stay or two names fuse into one. A comma there would instead start a new rank.
    static const std::map<std::string_view, std::vector<std::string_view>> table = {
        {"score-partwise",
         {"work", "movement-number", "movement-title", "identification", "defaults", "credit", "part-list", "part"}},
        {"work", {"work-number", "work-title", "opus"}},
        {"identification", {"creator", "rights", "encoding", "source", "relation", "miscellaneous"}},
        {"encoding", {"encoding-date|encoder|software|encoding-description|supports"}},
        {"credit", {"credit-type", "link", "bookmark", "credit-image|credit-words|credit-symbol"}},
        {"part-list", {"part-group|score-part"}},
        {"score-part",
         {"identification", "part-link", "part-name", "part-name-display", "part-abbreviation",
          "part-abbreviation-display", "group", "score-instrument", "player", "midi-device", "midi-instrument"}},
        {"score-instrument",
         {"instrument-name", "instrument-abbreviation", "instrument-sound", "solo|ensemble", "virtual-instrument"}},
        {"midi-instrument",
         {"midi-channel", "midi-name", "midi-bank", "midi-program", "midi-unpitched", "volume", "pan", "elevation"}},
        {"part-group",
         {"group-name", "group-name-display", "group-abbreviation", "group-abbreviation-display", "group-symbol",
          "group-barline", "group-time", "footnote", "level"}},
        {"defaults",
         {"scaling", "concert-score", "page-layout", "system-layout", "staff-layout", "appearance", "music-font",
          "word-font", "lyric-font", "lyric-language"}},
        {"scaling", {"millimeters", "tenths"}},
        {"page-layout", {"page-height", "page-width", "page-margins"}},
        {"page-margins", {"left-margin", "right-margin", "top-margin", "bottom-margin"}},
        {"system-layout", {"system-margins", "system-distance", "top-system-distance", "system-dividers"}},
        {"system-margins", {"left-margin", "right-margin"}},
        {"staff-layout", {"staff-distance"}},
        {"part", {"measure"}},
        {"measure",
         {"note|backup|forward|direction|attributes|harmony|figured-bass|print|sound|listening|barline|grouping|link|"
          "bookmark"}},
        {"attributes",
         {"footnote", "level", "divisions", "key", "time", "staves", "part-symbol", "instruments", "clef",
          "staff-details", "transpose|for-part", "directive", "measure-style"}},
        {"key", {"cancel", "fifths", "mode", "key-octave"}},
        {"measure-style", {"multiple-rest|measure-repeat|beat-repeat|slash"}},
        {"time", {"beats", "beat-type", "interchangeable"}},
        {"clef", {"sign", "line", "clef-octave-change"}},
        {"staff-details", {"staff-type", "staff-lines", "line-detail", "staff-tuning", "capo", "staff-size"}},
        {"staff-tuning", {"tuning-step", "tuning-alter", "tuning-octave"}},
        {"transpose", {"diatonic", "chromatic", "octave-change", "double"}},
        {"note",
         {"grace", "cue", "chord", "pitch|unpitched|rest", "duration", "tie", "instrument", "footnote", "level",
          "voice", "type", "dot", "accidental", "time-modification", "stem", "notehead", "notehead-text", "staff",
          "beam", "notations", "lyric", "play", "listen"}},
        {"pitch", {"step", "alter", "octave"}},
        {"unpitched", {"display-step", "display-octave"}},
        {"time-modification", {"actual-notes", "normal-notes", "normal-type", "normal-dot"}},
        {"notations",
         {"footnote", "level",
          "tied|slur|tuplet|glissando|slide|ornaments|technical|articulations|dynamics|fermata|arpeggiate|"
          "non-arpeggiate|accidental-mark|other-notation"}},
        {"technical", {"up-bow|down-bow|harmonic|open-string|thumb-position|fingering|pluck|double-tongue|"
                       "triple-tongue|stopped|snap-pizzicato|fret|string|hammer-on|pull-off|bend|tap|heel|toe|"
                       "fingernails|hole|arrow|handbell|brass-bend|flip|smear|open|half-muted|harmon-mute|golpe|"
                       "other-technical"}},
        {"ornaments",
         {"trill-mark|turn|delayed-turn|inverted-turn|delayed-inverted-turn|vertical-turn|inverted-vertical-turn|"
          "shake|wavy-line|mordent|inverted-mordent|schleifer|tremolo|haydn|other-ornament|accidental-mark"}},
        {"harmony",
         {"root|numeral|function", "kind", "inversion", "bass", "degree", "frame", "offset", "footnote", "level",
          "staff"}},
        {"root", {"root-step", "root-alter"}},
        {"bass", {"bass-separator", "bass-step", "bass-alter"}},
        {"degree", {"degree-value", "degree-alter", "degree-type"}},
        {"frame", {"frame-strings", "frame-frets", "first-fret", "frame-note"}},
        {"frame-note", {"string", "fret", "fingering", "barre"}},
        {"direction-type",
         {"rehearsal|segno|coda|words|symbol|wedge|dynamics|dashes|bracket|pedal|metronome|octave-shift|"
          "harp-pedals|damp|damp-all|eyeglasses|string-mute|scordatura|image|principal-voice|percussion|"
          "accordion-registration|staff-divide|other-direction"}},
        {"metronome", {"beat-unit", "beat-unit-dot", "per-minute"}},
        {"lyric", {"syllabic", "text", "extend", "end-line", "end-paragraph", "footnote", "level"}},
        {"backup", {"duration", "footnote", "level"}},
        {"forward", {"duration", "footnote", "level", "voice", "staff"}},
        {"direction",
         {"direction-type", "offset", "footnote", "level", "voice", "staff", "sound", "listening"}},
        {"barline",
         {"bar-style", "footnote", "level", "wavy-line", "segno", "coda", "fermata", "ending", "repeat"}},
        {"print",
         {"page-layout", "system-layout", "staff-layout", "measure-layout", "measure-numbering",
          "part-name-display", "part-abbreviation-display"}},
    };
    return table;
}

// Finds the entry that holds `name` and returns its index, or -1 when no entry does. Whole names
// are compared, so "tie" does not match the "tied" in "tied|slur".
int RankOf(const std::vector<std::string_view>& order, std::string_view name)
{
    for (std::size_t i = 0; i < order.size(); ++i) {
        std::string_view names = order[i];
        while (!names.empty()) {
            const std::size_t bar = names.find('|');
            // For the last or only name `bar` is npos, and substr then takes all that is left, so
            // that name needs no case of its own.
            if (names.substr(0, bar) == name)
                return static_cast<int>(i);
            // Must come before the prefix is removed: npos + 1 wraps to 0, nothing would be cut
            // off, and the loop would never end.
            if (bar == std::string_view::npos)
                break;
            // Cuts the name just tried together with its '|': "pitch|unpitched|rest" becomes
            // "unpitched|rest".
            names.remove_prefix(bar + 1);
        }
    }
    return -1;
}

// Judges the children of `element`, then descends into each, adding a message per misplaced child;
// `where` is the path of `element` itself. Only membership and order are tested: a missing child
// or one that occurs too often goes unreported.
void Check(const CMVXmlElement* element, const std::string& where, std::vector<std::string>& problems)
{
    const auto& table = OrderTable();
    // A parent that is not in the table has no order to hold its children to, but the walk still
    // goes through them to reach known parents further down.
    const auto found = table.find(element->name);
    // Highest rank accepted so far among these children; -1 lets a first child of rank 0 pass.
    int rank = -1;
    std::string_view previous;
    int index = 0;
    for (const CMVXmlElement* child = element->firstChild; child; child = child->nextSibling, ++index) {
        std::string place = where + "/" + std::string(child->name);
        // Parts and measures are labelled by their own id or number, which is easier to find in a
        // score than a position. A path can read score-partwise/part[P1]/measure[3]/note[2].
        // Without the attribute the name stands without brackets.
        if (child->name == "measure" || child->name == "part") {
            std::string id;
            if (child->GetAttribute(child->name == "part" ? "id" : "number", id))
                place += "[" + id + "]";
        } else {
            // The position counts from 1 over all siblings, whatever their names: note[2] is a
            // note that is the measure's second child, not its second note.
            place += "[" + std::to_string(index + 1) + "]";
        }
        if (found != table.end()) {
            // An equal rank passes, so repeated elements and the members of a choice may mix
            // freely, as note, backup, note do in a measure. A misplaced child leaves `rank` as it
            // was, so later ones are still held against the last accepted child: octave, step,
            // alter under "pitch" have ranks 2, 0, 1, and both step and alter are reported as
            // after <octave>.
            const int own = RankOf(found->second, child->name);
            if (own < 0)
                problems.push_back(place + ": not a child of <" + std::string(element->name) + ">");
            else if (own < rank)
                problems.push_back(place + ": after <" + std::string(previous) + ">");
            else
                rank = own, previous = child->name;
        }
        // Keeps a badly ordered document from producing an endless list. The limit stops the
        // descent only; loops already running still judge their remaining children, so the list
        // can end somewhat longer than 100.
        if (problems.size() < 100)
            Check(child, place, problems);
    }
}

} // namespace

// Parses the text and returns the problems in document order; an empty list means none was found.
// A text that does not parse, or one with another root, gives a single message and no order check.
std::vector<std::string> CheckMusicXmlElementOrder(const std::string& text)
{
    std::vector<std::string> problems;
    CMVXmlTree tree;
    if (!tree.ParseBytes(text.data(), text.size())) {
        problems.push_back("not well-formed: " + tree.GetError());
        return problems;
    }
    // The table nests measures inside parts, the layout of score-partwise, so no other root is
    // walked.
    const CMVXmlElement* root = tree.GetRoot();
    if (!root || root->name != "score-partwise") {
        problems.push_back("the root is not <score-partwise>");
        return problems;
    }
    // The root has no siblings to be told apart from, so its name starts each path without a
    // position.
    Check(root, "score-partwise", problems);
    return problems;
}

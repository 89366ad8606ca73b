/*
 * Turns a score into a MusicXML 4.0 partwise document, as a string or as a file. A writer first
 * reduces the score to a list of output parts and one sequence of bars, then writes header and
 * part list, and then walks the bars once per output part. Within a bar it keeps a time cursor in
 * divisions and writes voice after voice, stepping back or forward in time between them, with
 * directions placed last. Text goes into one output string; fragments such as directions and
 * notations are made by swapping that string out for a moment. The division unit, slur numbers,
 * tied pitches and open endings belong to the output part in progress and are reset before its
 * first bar. The public methods run the writer, report failure through an error text and put a
 * finished document in place of a file.
 */
#include "export/musicxml/MusicXmlWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "export/musicxml/ChordKind.h"
#include "midi/MidiInstrument.h"
#include "platform/ReplacementFile.h"
#include "score/LayoutServices.h"
#include "score/Measure.h"
#include "score/PageFormat.h"
#include "score/Part.h"
#include "score/ProgressJob.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/StaffGroups.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/Ticks.h"
#include "score/records/ChordLabels.h"
#include "score/symbols/Arpeggio.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Clef.h"
#include "score/symbols/Glissando.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/Jump.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/LongPedal.h"
#include "score/symbols/Note.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/Rest.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/SpanLines.h"
#include "score/symbols/Stem.h"
#include "score/symbols/Tablature.h"
#include "score/symbols/TextChunk.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/Tuplet.h"
#include "score/symbols/VerticalEvent.h"
#include "settings/PropertiesOwner.h"

namespace {

// ---------------------------------------------------------------- text output

class XmlOut {
public:
    // Keeps a reference to the string, so the string must outlive this object. Code that swaps the
    // string's contents thereby redirects the output without this object noticing.
    explicit XmlOut(std::string& text) : m_text(text) {}

    // The attributes go in as they are, so they must already be escaped and begin with a space, as
    // Attr returns them. Each Open needs a Close of the same name, because no list of open names
    // is kept.
    void Open(std::string_view name, std::string_view attributes = {})
    {
        Indent();
        m_text += '<';
        m_text += name;
        m_text += attributes;
        m_text += ">\n";
        ++m_depth;
    }
    // The depth drops before the indent is written, which puts the closing tag in the column of
    // its opening tag.
    void Close(std::string_view name)
    {
        --m_depth;
        Indent();
        m_text += "</";
        m_text += name;
        m_text += ">\n";
    }
    void Empty(std::string_view name, std::string_view attributes = {})
    {
        Indent();
        m_text += '<';
        m_text += name;
        m_text += attributes;
        m_text += "/>\n";
    }
    // Content and tags share one line without added spaces, since white space between them would
    // become part of the element's text. The content is escaped here, so callers pass plain text.
    void Leaf(std::string_view name, std::string_view text, std::string_view attributes = {})
    {
        Indent();
        m_text += '<';
        m_text += name;
        m_text += attributes;
        m_text += '>';
        AppendEscaped(m_text, text, false);
        m_text += "</";
        m_text += name;
        m_text += ">\n";
    }
    // The longest 64-bit value, with its minus sign, takes 20 characters, so 24 are enough.
    // std::to_chars writes no terminating zero, hence the explicit length taken from the returned
    // end.
    void Leaf(std::string_view name, int64_t value, std::string_view attributes = {})
    {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        Leaf(name, std::string_view(digits, static_cast<std::size_t>(end - digits)), attributes);
    }
    // Adds text without indent or escaping; the caller supplies finished markup with its line
    // ends.
    void Raw(const char* text) { m_text += text; }
    // Text written apart to be put inside an element not yet opened stands one level deeper.
    void Deepen(int levels) { m_depth += levels; }

    // The leading space lets results be joined with + and put directly behind an element name. An
    // empty string therefore stands for no attribute, which callers use for optional ones.
    static std::string Attr(const char* name, std::string_view value)
    {
        std::string out = " ";
        out += name;
        out += "=\"";
        AppendEscaped(out, value, true);
        out += '"';
        return out;
    }
    static std::string Attr(const char* name, int64_t value) { return Attr(name, std::to_string(value)); }

private:
    // Two spaces a level. The depth must not fall below zero: converted to an unsigned size it
    // would ask for an enormous run of spaces.
    void Indent() { m_text.append(static_cast<std::size_t>(m_depth) * 2, ' '); }
    // Text as XML: markup characters escaped (quotes too in an attribute value);
    // control characters other than tab and line ends, which are not XML, left out.
    // Runs of plain characters go in whole.
    static void AppendEscaped(std::string& out, std::string_view text, bool attribute)
    {
        // Start of the run not yet copied. For "a&b" the loop reaches i = 1, copies "a", adds
        // "&amp;" and sets this to 2; the append after the loop then copies "b".
        std::size_t plain = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            // Null means the character stays in the current run. An empty string, as set for
            // control characters, still counts as a replacement, so the run is cut there and the
            // character drops out.
            const char* replacement = nullptr;
            switch (c) {
            case '&': replacement = "&amp;"; break;
            case '<': replacement = "&lt;"; break;
            case '>': replacement = "&gt;"; break;
            case '"':
                if (attribute)
                    replacement = "&quot;";
                break;
            default:
                if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                    replacement = "";
            }
            if (replacement) {
                out.append(text, plain, i - plain);
                out += replacement;
                plain = i + 1;
            }
        }
        out.append(text, plain, text.size() - plain);
    }

    // The same string that Writer holds as m_out, so both can append to it in turn and the pieces
    // stay in order.
    std::string& m_text;
    int m_depth = 0;
};

// Invalid UTF-8 becomes '?', so that a reader never rejects a name or a syllable.
std::string CleanText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The length follows from the high bits of the first byte: 0xC3 >> 5 is 6, so two bytes;
        // 0xE2 >> 4 is 14, so three; 0xF0 >> 3 is 30, so four. A continuation byte such as 0x80
        // matches none and gets 0, which marks it invalid. A sequence cut off by the end of the
        // text fails the size test before its bytes are read.
        const int length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool valid = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
        for (int k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0xC0) == 0x80;
        if (valid) {
            out.append(text, i, static_cast<std::size_t>(length));
            i += static_cast<std::size_t>(length);
        } else {
            // Just one byte is passed over, so whatever follows is judged afresh. The byte 0xC3
            // followed by "A" becomes "?A" and the letter survives.
            out += '?';
            ++i;
        }
    }
    return out;
}

// ---------------------------------------------------------------- tables

const char* TypeName(int code)
{
    // Codes count from 1: 1 is a breve, 4 a quarter, 9 a 128th. Any other code gives null, which
    // WriteChunk takes as the sign that a chunk cannot be written.
    static const char* const names[] = {"breve", "whole", "half", "quarter", "eighth", "16th", "32nd", "64th", "128th"};
    return code >= 1 && code <= 9 ? names[code - 1] : nullptr;
}

// The lowest three bits are masked off before the comparison, so values differing only there share
// a name. Null means that there is no accidental to write.
const char* AccidentalName(int accidental)
{
    switch (accidental & ~0x07) {
    case kAccidentalNatural: return "natural";
    case kAccidentalFlat: return "flat";
    case kAccidentalDoubleFlat: return "flat-flat";
    case kAccidentalSharp: return "sharp";
    case kAccidentalDoubleSharp: return "double-sharp";
    default: return nullptr;
    }
}

// Document settings the writer reads: rehearsal marks as letters (1) or numbers, the tuplet bracket style.
constexpr uint32_t kRehearsalStyleSetting = 8224;
// Read when a tuplet starts; it decides whether the bracket attribute says yes or no.
constexpr uint32_t kTupletBracketSetting = 8208;

// Semitones of each natural step above C. It shares its index with kSteps, so the two tables must
// keep the same order.
constexpr int kScale[] = {0, 2, 4, 5, 7, 9, 11};
constexpr const char* kSteps[] = {"C", "D", "E", "F", "G", "A", "B"};

// Division that rounds down for negative numbers too, where the built-in operator rounds towards
// zero; b must be positive. FloorDiv(-1, 12) is -((1 + 11) / 12) = -1, and FloorDiv(-13, 12) is
// -(24 / 12) = -2.
int FloorDiv(int a, int b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// A MIDI key as a step (index into kSteps), a sharp or none, and an octave.
struct SharpSpelling {
    int step;
    bool alter;
    int octave;
};

// Key 61 has pitch class 1, so step 0 with a sharp, and octave 61 / 12 - 1 = 4: C sharp 4. Adding
// 12 before the second remainder keeps the pitch class in 0 to 11 for a negative key, so both
// tables are indexed within bounds.
SharpSpelling SpellWithSharps(int key)
{
    static const int stepOf[] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
    static const bool sharpOf[] = {false, true, false, true, false, false, true, false, true, false, true, false};
    const int pitchClass = ((key % 12) + 12) % 12;
    return {stepOf[pitchClass], sharpOf[pitchClass], FloorDiv(key, 12) - 1};
}

// ---------------------------------------------------------------- the score's shape

// One MusicXML part: one staff, or a braced group of staves of one name.
struct OutPart {
    // "P" and a number counted from 1. It also begins the instrument ids, such as "P1-I39", which
    // WriteScorePart declares and WriteNote refers to.
    std::string id;
    std::vector<int> staves; // indices in each CPart's system manager
};

// One bar of the output: a score part and the index of a system within that part. The index starts
// again at 0 in each score part, so it has meaning just together with its part.
struct Bar {
    const CPart* part;
    int system;
};

// A direction or chord symbol at an onset of a measure, as the text of its element.
struct Direction {
    // In divisions from the start of the bar, the unit in which MoveTo works.
    int64_t onset;
    std::string text;
};

// One end or step of a line over several columns, written as a direction of one element.
struct SpanMark {
    // A horizontal position, not a time. CollectDirections turns it into an onset with OnsetOfX
    // when the measure is written.
    int32_t x;
    const char* element; // "wedge", "octave-shift", "pedal"
    std::string attributes;
    const char* placement;
};

// Does one export. Run appends to the given string and the collected lists are not emptied again,
// so a new object is needed for each document; WriteText makes one per call. Score, counts and
// output string are held by reference and must outlive the object, and the job may be null.
class Writer {
public:
    Writer(const CScore& score, IProgressJob* job, MusicXmlExportCounts& counts, std::string& out)
        : m_score(score), m_job(job), m_counts(counts), m_out(out)
    {
    }

    bool Run(std::string& error);

private:
    void CollectShape();
    void WriteHeader();
    void WritePartList();
    void WriteScorePart(const OutPart& part);
    bool WritePart(const OutPart& part, std::string& error);
    void ChooseDivisions(const OutPart& part);
    // Answers the number the next bar takes (a bar of several rests takes several).
    int WriteMeasure(const OutPart& part, const Bar& bar, bool first, int number);
    void WriteDefaults();
    void WriteBarRest(int staffNumber, int64_t length);
    void WriteAttributes(const OutPart& part, const Bar& bar, int number, bool first);
    void WriteClef(const CClefChunk& clef, int staffNumber, int lineCount);
    void WriteStaffVoices(CMeasure* measure, int staffNumber);
    void WriteChunk(CDurationChunk* chunk, int staffNumber, int voice, bool grace);
    void WriteNote(CStemChunk* stem, CNoteChunk* head, bool firstHead, int staffNumber, int voice, int64_t length,
                   bool grace, const CVerticalEventChunk* event);
    void WriteRest(CRestChunk* rest, int staffNumber, int voice, int64_t length, bool wholeBar);
    void WriteDirections(std::vector<Direction>& directions);
    void CollectDirections(CMeasure* measure, int staffNumber, std::vector<Direction>& directions);
    // A direction of one direction-type, with a sound when `sound` holds its attributes.
    std::string DirectionText(const char* placement, const std::function<void()>& content, int staffNumber,
                              const std::string& sound = {});
    void WriteHarmony(const CGuitarChordChunk& chord, int staffNumber);
    // The jumps of a bar line of the kinds asked for.
    static constexpr int kJumpSigns = 1; // segno, coda
    // These two values are bits, so both kinds can be asked for with kJumpSigns | kJumpWords.
    static constexpr int kJumpWords = 2; // the others
    void WriteJumps(const CBarlineChunk* barline, int staffNumber, int kinds);
    void WriteTupletNotation(const CTupletChunkData& tuplet, const char* type, int number);
    // What `write` puts out, taken apart from the document.
    template <typename Write>
    std::string Render(const Write& write)
    {
        // The document is parked here while m_out, now empty, collects what `write` produces; the
        // last swap brings the document back with its reserved space. Calls may nest, since each
        // has its own parking string. `write` must close what it opens, because the indent depth
        // is not reset.
        std::string saved;
        saved.swap(m_out);
        write();
        std::string text;
        text.swap(m_out);
        m_out.swap(saved);
        return text;
    }
    void WriteLyrics(const CDurationChunk* chunk, int staffNumber);
    void WriteTimeModification(const CDurationChunk* chunk);
    void WriteTabNote(const CTabulatureStemChunk& stem, const CTabulatureNoteChunk& note, bool first,
                      int staffNumber, int voice, int64_t length);
    void WriteBarline(const CBarlineChunk* barline, bool left);
    void MoveTo(int64_t onset);
    // Model ticks in divisions.
    int64_t Divisions(int64_t ticks) const { return (ticks * m_scale + m_unit / 2) / m_unit; }
    // A chunk's length in fine units (ticks times m_scale), exact inside tuplets; 0 when it has none.
    int64_t FineLength(const CDurationChunk* chunk) const;
    static int64_t TupletProduct(const CDurationChunk* chunk, int64_t& normal);
    int64_t OnsetOfX(const CMeasure* measure, int32_t x) const;
    int64_t BarTicks(const CMeasure* measure) const;
    void CollectSpans(const OutPart& part);
    void ReserveAhead();

    const CScore& m_score;
    IProgressJob* m_job;
    MusicXmlExportCounts& m_counts;
    std::string& m_out;
    // Bound to m_out, which therefore has to be declared before it: members are initialised in the
    // order of their declaration.
    XmlOut m_xml{m_out};

    // The score parts that make up the output, in playing order. It is not empty when m_outParts
    // is not, which WriteDefaults, WritePartList and WriteScorePart rely on when they take its
    // front.
    std::vector<const CPart*> m_parts;
    // The bars of those score parts one after the other; the same list is walked again for each
    // output part, so that the parts agree in their number of bars.
    std::vector<Bar> m_bars;
    std::vector<OutPart> m_outParts;
    // Bars written over all parts so far.
    std::size_t m_barsWritten = 0;

    // Per part being written.
    // Tuplet lengths are exact in ticks times m_scale; a division is m_unit of those.
    int64_t m_scale = 1;
    // Divides the fine length of a quarter and of the chunks counted in ChooseDivisions, so note
    // lengths come out as whole divisions. It stays at 1 or more, as Divisions and WriteChunk
    // divide by it.
    int64_t m_unit = 1;
    // The time reached in the current bar, in divisions, as a reader of the file would reckon it
    // from the notes, backups and forwards written so far. Whatever writes a duration must also
    // move this.
    int64_t m_cursor = 0;
    // The furthest the measure's cursor went.
    int64_t m_measureEnd = 0;
    void Advance(int64_t length)
    {
        m_cursor += length;
        m_measureEnd = std::max(m_measureEnd, m_cursor);
    }
    // The number given to a slur when its start was written, kept until its stop is written with
    // the same number.
    std::map<const CSlurChunkData*, int> m_slurNumbers;
    // Keyed by the head that a tie leads to, with the pitch that head has to take over. The entry
    // is removed as soon as the head is written.
    std::unordered_map<const CNoteChunk*, int> m_tiedPitches;
    // Index n stands for slur number n + 1. WriteNote hands out the first six.
    std::array<bool, 16> m_slurInUse{};
    std::map<std::pair<int, int>, bool> m_hyphenOpen; // (staff number, verse) -> previous syllable hyphenated
    // Hairpins, octave lines and pedal lines of the current part, sorted by the measure in which
    // each mark falls, since directions are written measure by measure.
    std::unordered_map<const CMeasure*, std::vector<SpanMark>> m_spanMarks;
    // Systems that begin a line (1) or a page (2) of the laid-out score.
    std::unordered_map<const CSystem*, int> m_breaks;
    // Number of the alternative ending that is open, or 0. A left bar line sets it and a later
    // right bar line uses and clears it.
    int m_openEnding = 0;
    // Line count of the part's first staff in the bar before; -1 says that no bar has been written
    // yet.
    int m_lastLineCount = -1;
    // The number of staves in the part, set by WriteAttributes. Notes, directions and clefs name
    // their staff just when this is above 1, so WriteAttributes has to run before them.
    int m_measureVoiceStaffs = 1;
    std::string m_partId;
};

// CollectShape comes first because the header, the part list and the loops below all read the
// lists it fills. The result is false only when WritePart stops, with the reason in `error`; the
// text written up to then is left incomplete for the caller to drop.
bool Writer::Run(std::string& error)
{
    CollectShape();
    m_out.reserve(1 << 16);
    m_xml.Raw("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
              "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
              "\"http://www.musicxml.org/dtds/partwise.dtd\">\n");
    m_xml.Open("score-partwise", XmlOut::Attr("version", "4.0"));
    WriteHeader();
    WritePartList();
    if (m_job)
        m_job->BeginSubRange(static_cast<int>(std::max<std::size_t>(m_outParts.size(), 1)));
    if (m_outParts.empty() || m_bars.empty()) {
        // Nothing to write: each part still gets the one bar a reader needs.
        for (std::size_t i = 0; i < std::max<std::size_t>(m_outParts.size(), 1); ++i) {
            m_xml.Open("part", XmlOut::Attr("id", m_outParts.empty() ? std::string("P1") : m_outParts[i].id));
            m_xml.Open("measure", XmlOut::Attr("number", 1));
            m_xml.Open("attributes");
            m_xml.Leaf("divisions", 1);
            m_xml.Close("attributes");
            m_xml.Close("measure");
            m_xml.Close("part");
        }
        // Emptied so that the loop below does not write a second element for parts that have just
        // received their placeholder bar.
        m_outParts.clear();
    }
    for (const OutPart& part : m_outParts) {
        if (!WritePart(part, error)) {
            if (m_job)
                m_job->EndSubRange();
            return false;
        }
        if (m_job)
            m_job->Step(1);
    }
    if (m_job)
        m_job->EndSubRange();
    m_xml.Close("score-partwise");
    return true;
}

// A score part is passed over when it is null, is the drum track part or has no staves but ossias.
// The first one left sets the staff count for the others. With parts of 4, 4 and 3 staves and 30,
// 12 and 8 systems, m_bars gets 30 + 12 = 42 entries and the third part is left out.
void Writer::CollectShape()
{
    // The score's parts run one after the other when their staves agree; the
    // first part's staves give the MusicXML parts.
    const CPart* first = nullptr;
    for (int i = 0; i < m_score.GetPartCount(); ++i) {
        const CPart* part = m_score.GetPart(i);
        if (!part || part == m_score.GetDrumTrackPart() || part->GetSystemManager().GetNonOssiaStaffCount() == 0)
            continue;
        if (!first) {
            first = part;
        } else if (part->GetSystemManager().GetStaffCount() != first->GetSystemManager().GetStaffCount()) {
            continue;
        }
        // Equal staff counts are what makes it possible to use a staff index from the first part
        // with every part in this list.
        m_parts.push_back(part);
        for (int s = 0; s < part->GetSystemManager().GetSystemCount(); ++s)
            m_bars.push_back({part, s});
    }
    if (!first)
        return;
    for (const CPart* part : m_parts) {
        for (const CSystem* system : LayoutServices().LineStarts(*part))
            m_breaks[system] = 1;
        // Written after the line starts on purpose: a system that begins both a line and a page
        // ends up with 2, and the page break wins.
        for (const CSystem* system : LayoutServices().PageStarts(*part))
            m_breaks[system] = 2;
    }
    const CSystemManager& manager = first->GetSystemManager();
    for (int i = 0; i < manager.GetStaffCount(); ++i) {
        const CStaff* staff = manager.GetStaff(i);
        if (!staff || staff->IsOssia())
            continue;
        const int32_t bracketing = staff->GetBracketing();
        // Points into m_outParts, so it is good only until the push_back below, which may move the
        // elements. The comparison is with the last staff already taken, so a skipped ossia
        // between two staves does not keep them from joining.
        OutPart* previous = m_outParts.empty() ? nullptr : &m_outParts.back();
        const CStaff* previousStaff = previous ? manager.GetStaff(previous->staves.back()) : nullptr;
        // A brace that goes on from the previous staff under the same name joins its part.
        const bool joins = previousStaff && (bracketing & 0x100) && !(bracketing & 0x200) &&
                           (previousStaff->GetBracketing() & 0x100) && !(previousStaff->GetBracketing() & 0x400) &&
                           staff->GetName() == previousStaff->GetName() && previous->staves.size() < 16;
        // To join, both staves carry bit 0x100, this one lacks 0x200, the one before lacks 0x400,
        // their names are equal and the part has fewer than 16 staves so far. A seventeenth staff
        // would begin a part of its own.
        if (joins) {
            previous->staves.push_back(i);
        } else {
            OutPart part;
            part.id = "P" + std::to_string(m_outParts.size() + 1);
            part.staves.push_back(i);
            m_outParts.push_back(std::move(part));
        }
    }
}

// The order of the elements is fixed by the MusicXML schema: work, movement title, identification,
// defaults, credits, then the part list written by the next method. Empty texts leave their
// elements out.
void Writer::WriteHeader()
{
    const std::string title = CleanText(m_score.GetTitle());
    const std::string composer = CleanText(m_score.GetComposer());
    if (!title.empty()) {
        m_xml.Open("work");
        m_xml.Leaf("work-title", title);
        m_xml.Close("work");
        m_xml.Leaf("movement-title", title);
    }
    m_xml.Open("identification");
    if (!composer.empty())
        m_xml.Leaf("creator", composer, XmlOut::Attr("type", "composer"));
    m_xml.Open("encoding");
    m_xml.Leaf("software", "Melvora");
    // These entries tell a reader that accidentals, beams and stems are given explicitly in the
    // notes, so that it need not work them out itself when one is absent.
    m_xml.Empty("supports", XmlOut::Attr("element", "accidental") + XmlOut::Attr("type", "yes"));
    m_xml.Empty("supports", XmlOut::Attr("element", "beam") + XmlOut::Attr("type", "yes"));
    m_xml.Empty("supports", XmlOut::Attr("element", "stem") + XmlOut::Attr("type", "yes"));
    m_xml.Close("encoding");
    m_xml.Close("identification");
    // WriteDefaults measures the first score part and the first output part, so it must not run
    // when there is none.
    if (!m_outParts.empty())
        WriteDefaults();
    // Title and composer as they stand on the first page.
    if (!title.empty()) {
        m_xml.Open("credit", XmlOut::Attr("page", 1));
        m_xml.Leaf("credit-type", "title");
        m_xml.Leaf("credit-words", title, XmlOut::Attr("justify", "center") + XmlOut::Attr("valign", "top"));
        m_xml.Close("credit");
    }
    if (!composer.empty()) {
        m_xml.Open("credit", XmlOut::Attr("page", 1));
        m_xml.Leaf("credit-type", "composer");
        m_xml.Leaf("credit-words", composer, XmlOut::Attr("justify", "right") + XmlOut::Attr("valign", "top"));
        m_xml.Close("credit");
    }
}

// Staff groups are worked out as ranges of output parts first; then the parts are written in
// order, with group starts before and group stops after each of them.
void Writer::WritePartList()
{
    m_xml.Open("part-list");
    if (m_outParts.empty()) {
        // A reader needs one part: an empty score is one empty bar.
        m_xml.Open("score-part", XmlOut::Attr("id", "P1"));
        m_xml.Leaf("part-name", "");
        m_xml.Close("score-part");
    }
    // Staff groups over several parts: brackets and braces with their symbol, runs of joined
    // bar lines as the group's bar line (or as a group of their own).
    struct Group {
        std::size_t first;
        std::size_t last;
        const char* symbol;
        bool barline;
    };
    std::vector<Group> groups;
    if (!m_outParts.empty()) {
        // The staff indices in m_outParts were taken from this same first part, so they are looked
        // up here without a null check.
        const CSystemManager& manager = m_parts.front()->GetSystemManager();
        // The part of each staff, in staff order.
        std::vector<std::pair<std::size_t, int32_t>> staves; // part index, bracketing
        for (std::size_t p = 0; p < m_outParts.size(); ++p)
            for (int index : m_outParts[p].staves)
                staves.push_back({p, manager.GetStaff(index)->GetBracketing()});
        // Turns the flags of neighbouring staves into ranges of parts. A staff without the member
        // bit ends a run, one with the first bit begins a new run even if another is open, and one
        // with the last bit closes its run after being counted. Staves of parts 0, 0 and 1 in one
        // run give the range 0 to 1.
        auto runs = [&](const CStaffGroupBits& bits) {
            std::vector<std::pair<std::size_t, std::size_t>> found;
            bool open = false;
            for (std::size_t i = 0; i < staves.size(); ++i) {
                const int32_t flags = staves[i].second;
                if (!(flags & bits.member)) {
                    open = false;
                    continue;
                }
                if (!open || (flags & bits.first))
                    found.push_back({staves[i].first, staves[i].first});
                found.back().second = staves[i].first;
                open = !(flags & bits.last);
            }
            // A run inside a single part says nothing about several parts, for example the two
            // staves of one braced part, so it is dropped.
            std::erase_if(found, [](const auto& run) { return run.first == run.second; });
            return found;
        };
        const auto barlines = runs(kBarlineGroup);
        // True when one run of joined bar lines covers the whole range. For a group of parts 0 to
        // 3, a run from 0 to 5 is enough, while two runs 0 to 1 and 2 to 3 are not.
        auto joined = [&](std::size_t first, std::size_t last) {
            return std::any_of(barlines.begin(), barlines.end(),
                               [&](const auto& run) { return run.first <= first && last <= run.second; });
        };
        for (const auto& [first, last] : runs(kBracketGroup))
            groups.push_back({first, last, "bracket", joined(first, last)});
        for (const auto& [first, last] : runs(kGrandStaffGroup))
            groups.push_back({first, last, "brace", joined(first, last)});
        // A range that a bracket or brace already has is not repeated, since that group states its
        // bar line itself. The others become groups without a symbol.
        for (const auto& [first, last] : barlines)
            if (std::none_of(groups.begin(), groups.end(),
                             [&](const Group& g) { return g.first == first && g.last == last; }))
                groups.push_back({first, last, "none", true});
        // Outer groups open first and close last.
        std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
            return a.first != b.first ? a.first < b.first : a.last > b.last;
        });
        // Group numbers run from 1 to 16. With no more groups than that, the search below finds a
        // free number for each, even if all are open at once.
        if (groups.size() > 16)
            groups.resize(16);
    }
    // The number given to each group, 0 until it opens. The stop must repeat the number of the
    // start.
    std::vector<int> number(groups.size());
    std::array<bool, 17> inUse{};
    for (std::size_t p = 0; p < m_outParts.size(); ++p) {
        for (std::size_t g = 0; g < groups.size(); ++g)
            if (groups[g].first == p) {
                // Takes the lowest free number. With groups over parts 0-3, 0-1 and 2-3 the first
                // two get 1 and 2; 2 is released after part 1, and the third group takes it again.
                for (int n = 1; n <= 16 && number[g] == 0; ++n)
                    if (!inUse[static_cast<std::size_t>(n)])
                        number[g] = n;
                inUse[static_cast<std::size_t>(number[g])] = true;
                m_xml.Open("part-group", XmlOut::Attr("type", "start") + XmlOut::Attr("number", number[g]));
                m_xml.Leaf("group-symbol", groups[g].symbol);
                m_xml.Leaf("group-barline", groups[g].barline ? "yes" : "no");
                m_xml.Close("part-group");
            }
        WriteScorePart(m_outParts[p]);
        // Backwards through the sorted list, so that of several groups ending at the same part the
        // inner ones are closed before the outer ones.
        for (std::size_t g = groups.size(); g-- > 0;)
            if (groups[g].last == p) {
                m_xml.Empty("part-group", XmlOut::Attr("type", "stop") + XmlOut::Attr("number", number[g]));
                inUse[static_cast<std::size_t>(number[g])] = false;
            }
    }
    m_xml.Close("part-list");
}

// Name, abbreviation and instrument come from the part's first staff in the first score part;
// later score parts add nothing to them, except for the drum keys below.
void Writer::WriteScorePart(const OutPart& part)
{
    const CStaff* staff = m_parts.front()->GetSystemManager().GetStaff(part.staves.front());
    m_xml.Open("score-part", XmlOut::Attr("id", part.id));
    const std::string name = CleanText(staff->GetName());
    m_xml.Leaf("part-name", name);
    const std::string abbreviation = CleanText(staff->GetAbbreviation());
    if (!abbreviation.empty())
        m_xml.Leaf("part-abbreviation", abbreviation);
    ++m_counts.parts;
    // The keys are gathered over all score parts and staves, with the same clamp to 0 to 127 that
    // WriteNote applies. Thus the id "-I" and key + 1 that a percussion note refers to is one
    // declared here.
    if (staff->IsPercussionStaff()) {
        // One instrument per drum key the staff's notes sound.
        std::vector<int> keys;
        for (int index : part.staves)
            for (const CPart* p : m_parts) {
                const CStaff* s = p->GetSystemManager().GetStaff(index);
                for (int m = 0; s && m < s->GetMeasureCount(); ++m)
                    for (CVerticalEventChunk* event : s->GetMeasure(m)->GetVerticalEvents())
                        for (int slot = 0; slot < 4; ++slot)
                            if (auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(slot)))
                                for (const auto& head : stem->GetHeads())
                                    keys.push_back(std::clamp(head->GetMidiPitch(true), 0, 127));
            }
        // Sorting first is needed because std::unique removes equal neighbours only.
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        for (int key : keys) {
            m_xml.Open("score-instrument", XmlOut::Attr("id", part.id + "-I" + std::to_string(key + 1)));
            m_xml.Leaf("instrument-name", "Drum " + std::to_string(key));
            m_xml.Close("score-instrument");
        }
        // A second loop, as the schema wants the score-instrument elements of a part before its
        // midi-instrument elements.
        for (int key : keys) {
            m_xml.Open("midi-instrument", XmlOut::Attr("id", part.id + "-I" + std::to_string(key + 1)));
            m_xml.Leaf("midi-channel", 10);
            // MusicXML counts MIDI channels, programs and unpitched keys from 1, so key 38 is
            // written as 39.
            m_xml.Leaf("midi-unpitched", key + 1);
            m_xml.Close("midi-instrument");
        }
    } else if (const CMidiInstrument* instrument = staff->PeekVoiceRecord(0)) {
        const std::string id = part.id + "-I1";
        // The name falls back from the instrument to the staff and then to a fixed word, so the
        // element is not left blank.
        std::string instrumentName = CleanText(instrument->GetName());
        if (instrumentName.empty())
            instrumentName = name.empty() ? "Instrument" : name;
        m_xml.Open("score-instrument", XmlOut::Attr("id", id));
        m_xml.Leaf("instrument-name", instrumentName);
        m_xml.Close("score-instrument");
        m_xml.Open("midi-instrument", XmlOut::Attr("id", id));
        m_xml.Leaf("midi-channel", std::clamp<int>(instrument->GetChannel(), 0, 15) + 1);
        m_xml.Leaf("midi-program", std::clamp(instrument->GetEffectiveProgram(), 0, 127) + 1);
        // A quarter step inside the stored value, so that a reader truncating the product finds it again.
        char text[32];
        // Stored 64 without the added quarter would be 50.3937 per cent, and 50.3937 * 1.27 gives
        // 63.999999, which truncates to 63. With it the text is 50.5906, and the product is about
        // 64.25. The clamp catches 127, which would otherwise come out a little above 100.
        const double volume = std::clamp((instrument->GetMainVolume() + 0.25) * 100 / 127, 0.0, 100.0);
        std::snprintf(text, sizeof text, "%.4f", volume);
        m_xml.Leaf("volume", text);
        // Maps 0 to 127 onto -90 to 90 degrees around the middle 63.5. A stored 64 gives 0.75 * 90
        // / 63.5 = 1.0630; 127 would give slightly more than 90 and is clamped.
        const double pan = std::clamp((instrument->GetPan() + 0.25 - 63.5) * 90 / 63.5, -90.0, 90.0);
        std::snprintf(text, sizeof text, "%.4f", pan);
        m_xml.Leaf("pan", text);
        m_xml.Close("midi-instrument");
    }
    m_xml.Close("score-part");
}

// Multiplies the ratios of the nested tuplets around a chunk: a 3:2 inside a 3:2 returns 9 and
// sets `normal` to 4. A chunk without tuplets gives 1 and 1. A tuplet that would lift either
// product above 1000 is passed over, which keeps the later multiplications small.
int64_t Writer::TupletProduct(const CDurationChunk* chunk, int64_t& normal)
{
    int64_t actual = 1;
    normal = 1;
    for (const CTupletChunkData* tuplet : chunk->GetTuplets())
        if (tuplet && tuplet->ScalesLengths() && actual * tuplet->GetActualCount() <= 1000 &&
            normal * tuplet->GetNormalCount() <= 1000) {
            actual *= tuplet->GetActualCount();
            normal *= tuplet->GetNormalCount();
        }
    return actual;
}

// With m_scale 3, a value of 300 ticks in a 3:2 tuplet becomes 300 * 2 * (3 / 3) = 600 fine units,
// which is exactly 200 ticks. Keeping the factor 3 in the unit is what avoids rounding.
int64_t Writer::FineLength(const CDurationChunk* chunk) const
{
    int64_t normal = 1;
    const int64_t actual = TupletProduct(chunk, normal);
    int64_t length = NoteValueDuration(chunk->GetDurationCode(), chunk->GetDots());
    // Happens when ChooseDivisions refused a scale that would have grown too large. The model's
    // own length in whole ticks then stands in, so the result is still in fine units.
    if (m_scale % actual != 0)
        return int64_t{std::max(chunk->GetSoundingLength(true), 0)} * m_scale;
    length = length * normal * (m_scale / actual);
    // A chunk in a tremolo lasts half its written value.
    if (chunk->IsInTremolo())
        length /= 2;
    return length;
}

// Sets m_scale and then m_unit for one output part. The order matters, because FineLength in the
// second pass depends on the final m_scale. Both passes cover the part's bars in all score parts,
// since the divisions are stated once, in the first bar.
void Writer::ChooseDivisions(const OutPart& part)
{
    // Tuplets: ticks are scaled by the least common multiple of their ratios' first numbers.
    m_scale = 1;
    for (const Bar& bar : m_bars)
        for (int index : part.staves) {
            const CStaff* staff = bar.part->GetSystemManager().GetStaff(index);
            const CMeasure* measure = staff ? staff->GetMeasure(bar.system) : nullptr;
            if (!measure)
                continue;
            for (CVerticalEventChunk* event : measure->GetVerticalEvents())
                for (int slot = 0; slot < 4; ++slot)
                    if (const CDurationChunk* chunk = event->GetVoiceChunk(slot); chunk && !chunk->GetTuplets().empty()) {
                        int64_t normal = 1;
                        // Tuplets of 3:2 and 5:4 in one part give a scale of 15. A scale beyond
                        // 100000 is not taken over; the chunks it was meant for go through the
                        // fallback in FineLength.
                        const int64_t scale = std::lcm(m_scale, TupletProduct(chunk, normal));
                        if (scale <= 100000)
                            m_scale = scale;
                    }
        }
    // The largest unit that divides every length of the part and its bars (onsets,
    // sums of rounded tuplet lengths in the model, are rounded to it).
    int64_t g = int64_t{kQuarterNoteTicks} * m_scale;
    for (const Bar& bar : m_bars) {
        const CSystemManager& manager = bar.part->GetSystemManager();
        for (int index : part.staves) {
            const CStaff* staff = manager.GetStaff(index);
            const CMeasure* measure = staff ? staff->GetMeasure(bar.system) : nullptr;
            if (!measure)
                continue;
            // The bar length takes part, so that a rest filling the bar is exact as well. A length
            // of 0, here or below, leaves g as it is, since gcd(g, 0) is g.
            g = std::gcd(g, BarTicks(measure) * m_scale);
            for (CVerticalEventChunk* event : measure->GetVerticalEvents()) {
                // At 1 the unit cannot get any smaller, so the remaining chunks need no look.
                if (g == 1)
                    break;
                for (int slot = 0; slot < 4; ++slot)
                    if (const CDurationChunk* chunk = event->GetVoiceChunk(slot))
                        g = std::gcd(g, FineLength(chunk));
            }
        }
    }
    m_unit = std::max<int64_t>(g, 1);
}

// A negative length counts as 0, which callers treat as a bar without a set time.
int64_t Writer::BarTicks(const CMeasure* measure) const
{
    return std::max<int64_t>(measure->GetBarLength(), 0);
}

// Writes one output part over the whole bar list. The unit is chosen before the first bar, and
// anything carried from bar to bar is cleared, so a slur or ending left open in one part does not
// reach the next. Returns false only when the job was cancelled.
bool Writer::WritePart(const OutPart& part, std::string& error)
{
    ChooseDivisions(part);
    m_partId = part.id;
    m_slurNumbers.clear();
    m_tiedPitches.clear();
    m_slurInUse = {};
    m_hyphenOpen.clear();
    m_openEnding = 0;
    m_lastLineCount = -1;
    CollectSpans(part);
    m_xml.Open("part", XmlOut::Attr("id", part.id));
    m_counts.staves += static_cast<int>(part.staves.size());
    if (m_job)
        m_job->BeginSubRange(static_cast<int>(m_bars.size() / 64 + 1));
    int number = 1;
    for (std::size_t i = 0; i < m_bars.size(); ++i) {
        // True at bars 63, 127 and so on, so progress, cancelling and memory are looked after once
        // in 64 bars instead of at each bar. When cancelled, the sub-range opened above is closed
        // before returning, just as at the normal end.
        if ((i & 63) == 63) {
            ReserveAhead();
            if (m_job) {
                m_job->Step(1);
                if (m_job->IsCancelled()) {
                    m_job->EndSubRange();
                    error = "cancelled";
                    return false;
                }
            }
        }
        // The number comes back from the bar, because a bar of several rests uses up more than
        // one.
        number = WriteMeasure(part, m_bars[i], i == 0, number);
        ++m_barsWritten;
    }
    if (m_job)
        m_job->EndSubRange();
    m_xml.Close("part");
    return true;
}

void Writer::ReserveAhead()
{
    // Room for the rest of the document at the rate so far: a long score's text is
    // allocated, copied and first touched about once, not over a series of doublings.
    const std::size_t total = m_outParts.size() * m_bars.size();
    if (m_barsWritten == 0 || m_barsWritten >= total)
        return;
    // Average size of a bar so far times the number of bars. 126000 bytes after 63 bars make 2000
    // a bar; with 1000 bars in all that is 2000000, and 2500000 are reserved. The extra quarter
    // leaves room for later bars that are fuller than the average.
    const std::size_t expected = m_out.size() / m_barsWritten * total;
    if (expected > m_out.capacity())
        m_out.reserve(expected + expected / 4);
}

// Splits lines that reach over several measures into marks at their ends, filed under the measure
// each end stands in. It goes through the staves of the part in all score parts, before any bar is
// written.
void Writer::CollectSpans(const OutPart& part)
{
    m_spanMarks.clear();
    // The element and placement are kept as bare pointers in SpanMark, so callers must pass string
    // literals or other text that lasts as long as the marks.
    auto mark = [&](const CLongChunkEnd* end, const char* element, const std::string& attributes,
                    const char* placement) {
        if (end && end->GetMeasure())
            m_spanMarks[end->GetMeasure()].push_back({end->GetXPosition(), element, attributes, placement});
    };
    for (const CPart* p : m_parts)
        for (int index : part.staves) {
            const CStaff* staff = p->GetSystemManager().GetStaff(index);
            if (!staff)
                continue;
            for (const auto& data : staff->GetLongChunkData()) {
                const CLongChunkEnd* begin = data->GetBegin();
                const CLongChunkEnd* end = data->GetEnd();
                // A line with an end missing or not in a measure is dropped as a whole, so that no
                // start is written without its stop.
                if (!begin || !end || !begin->GetMeasure() || !end->GetMeasure())
                    continue;
                const Tag tag = data->GetTag();
                if (tag == CHairpinChunkData::kTag) {
                    mark(begin, "wedge", XmlOut::Attr("type", data->GetKind() == 2 ? "diminuendo" : "crescendo"),
                         "below");
                    mark(end, "wedge", XmlOut::Attr("type", "stop"), "below");
                } else if (tag == CAll8ChunkData::kTag) {
                    // An octave up is written an octave down from where it sounds.
                    const bool up = data->GetKind() != CAll8ChunkData::kBasso;
                    const char* placement = up ? "above" : "below";
                    mark(begin, "octave-shift", XmlOut::Attr("type", up ? "down" : "up") + XmlOut::Attr("size", 8),
                         placement);
                    mark(end, "octave-shift", XmlOut::Attr("type", "stop") + XmlOut::Attr("size", 8), placement);
                } else if (tag == CLongPedalChunkData::kTag) {
                    const std::string line = XmlOut::Attr("line", "yes");
                    mark(begin, "pedal", XmlOut::Attr("type", "start") + line, "below");
                    // The cast rests on the tag test just above. The two ends can turn up among
                    // the steps and are left out here, since they get their own start and stop
                    // marks.
                    for (const CLongPedalStepChunk* step : static_cast<const CLongPedalChunkData&>(*data).GetSteps())
                        if (step && step != begin && step != end && step->GetMeasure())
                            mark(step, "pedal", XmlOut::Attr("type", "change") + line, "below");
                    mark(end, "pedal", XmlOut::Attr("type", "stop") + line, "below");
                }
            }
        }
}

// Takes the first match, so it relies on the measure's columns coming in order of position. Grace
// columns are skipped because they have no time of their own.
int64_t Writer::OnsetOfX(const CMeasure* measure, int32_t x) const
{
    // The onset of the first column at or after x; the bar's end when none.
    for (CVerticalEventChunk* event : measure->GetVerticalEvents())
        if (!event->IsGrace() && event->GetXPosition() >= x)
            return Divisions(std::max(event->GetTime(), 0));
    // The later of the last sounding end and the bar's nominal length, so in an overfull bar a
    // mark behind the last column still lands after the music.
    int64_t end = 0;
    for (CVerticalEventChunk* event : measure->GetVerticalEvents())
        if (!event->IsGrace())
            end = std::max<int64_t>(end, int64_t{std::max(event->GetTime(), 0)} + event->GetLongestVoiceLength(true));
    return Divisions(std::max(end, BarTicks(measure)));
}

// Writes the difference between the wanted onset and the cursor: from 4 to 0 a backup of 4, from 4
// to 6 a forward of 2, and nothing when they agree. A forward also raises m_measureEnd, so
// WriteMeasure counts the time passed over as filled.
void Writer::MoveTo(int64_t onset)
{
    if (onset > m_cursor) {
        m_xml.Open("forward");
        m_xml.Leaf("duration", onset - m_cursor);
        m_xml.Close("forward");
    } else if (onset < m_cursor) {
        m_xml.Open("backup");
        m_xml.Leaf("duration", m_cursor - onset);
        m_xml.Close("backup");
    }
    m_cursor = onset;
    m_measureEnd = std::max(m_measureEnd, m_cursor);
}

// Goes in document order: page or line break, left bar line, attributes, count of rests, tempo,
// jumps, the staves' music, the filling up of the bar, further rest bars, closing jumps and the
// right bar line. WriteAttributes must precede the music because it sets the staff count that
// notes and directions consult.
int Writer::WriteMeasure(const OutPart& part, const Bar& bar, bool first, int number)
{
    const CSystemManager& manager = bar.part->GetSystemManager();
    const CSystem* system = manager.GetSystem(bar.system);
    const CMeasure* firstMeasure = manager.GetStaff(part.staves.front())
                                       ? manager.GetStaff(part.staves.front())->GetMeasure(bar.system)
                                       : nullptr;
    const bool firstPart = &part == &m_outParts.front();
    ++m_counts.measures;
    // A first bar shorter than its time is a pickup.
    std::string attributes = XmlOut::Attr("number", number);
    // End of the longest voice over all staves of the part, in ticks. Grace columns take no time
    // and do not count.
    int64_t content = 0;
    for (int index : part.staves)
        if (const CStaff* staff = manager.GetStaff(index))
            if (const CMeasure* measure = staff->GetMeasure(bar.system))
                for (CVerticalEventChunk* event : measure->GetVerticalEvents())
                    if (!event->IsGrace())
                        content = std::max<int64_t>(content, int64_t{std::max(event->GetTime(), 0)} +
                                                                 event->GetLongestVoiceLength(true));
    const int64_t barTicks = firstMeasure ? BarTicks(firstMeasure) : 0;
    // The margin of 64 ticks keeps a full bar with slightly rounded lengths from passing for a
    // pickup. An empty first bar has content 0 and is no pickup either, so it is filled to its
    // time further down.
    const bool pickup = first && content > 0 && content + 64 < barTicks;
    if (pickup)
        attributes += XmlOut::Attr("implicit", "yes");
    m_xml.Open("measure", attributes);
    m_cursor = 0;
    m_measureEnd = 0;

    // Where the laid-out score breaks its lines and pages, and the bar line's own break.
    const CBarlineChunk* start = system ? system->GetStartBarline() : nullptr;
    // The first bar begins a page and a line anyway and gets no print element.
    if (!first) {
        const auto found = m_breaks.find(system);
        const int layoutBreak = found != m_breaks.end() ? found->second : 0;
        const int barlineBreak = start ? start->GetLineBreak() : 0;
        // A page break from either source comes first, then a line break of the layout. The bar
        // line's value 2, which forbids a new line, counts only where the layout has no break.
        if (layoutBreak == 2 || barlineBreak == 1)
            m_xml.Empty("print", XmlOut::Attr("new-page", "yes"));
        else if (layoutBreak == 1)
            m_xml.Empty("print", XmlOut::Attr("new-system", "yes"));
        else if (barlineBreak == 2)
            m_xml.Empty("print", XmlOut::Attr("new-system", "no"));
    }
    if (start)
        WriteBarline(start, true);
    WriteAttributes(part, bar, number, first);
    // A bar of several rests: the count, then a bar of rests for each but the first.
    const int rests = system ? std::clamp<int32_t>(system->GetMultiRest(), 0, 0x7FFF) : 0;
    if (rests > 1) {
        m_xml.Open("attributes");
        m_xml.Open("measure-style");
        m_xml.Leaf("multiple-rest", rests);
        m_xml.Close("measure-style");
        m_xml.Close("attributes");
    }
    // The score's tempo, so that another program plays at it.
    if (first && firstPart)
        if (const int tempo = m_score.GetQuarterTempo(); tempo > 0 && tempo < 1000)
            m_xml.Empty("sound", XmlOut::Attr("tempo", tempo));
    // Jumps and signs stand once in the score, with the first part: the signs a jump goes to
    // where the bar begins, the jumps where it ends.
    if (start && firstPart)
        WriteJumps(start, 1, first ? kJumpSigns | kJumpWords : kJumpSigns);

    // Staves are numbered from 1 within the part. Each begins where the one before left the
    // cursor, and the MoveTo before its first chunk writes the step back.
    for (std::size_t k = 0; k < part.staves.size(); ++k) {
        const CStaff* staff = manager.GetStaff(part.staves[k]);
        CMeasure* measure = staff ? staff->GetMeasure(bar.system) : nullptr;
        if (measure)
            WriteStaffVoices(measure, static_cast<int>(k) + 1);
    }
    // Voices that do not fill their bar: the bar still lasts its time.
    if (!pickup && m_measureEnd < Divisions(barTicks))
        MoveTo(Divisions(barTicks));
    const CBarlineChunk* end = system ? system->GetEndBarline() : nullptr;
    // With rests = 3 and number = 5, this bar is 5, the loop adds bars 6 and 7, and the method
    // returns 8. The first measure is closed inside the loop, so the end bar line and its jumps,
    // written after it, stand in the last of the rest bars.
    for (int extra = 1; extra < rests; ++extra) {
        m_xml.Close("measure");
        m_xml.Open("measure", XmlOut::Attr("number", ++number));
        ++m_counts.measures;
        m_cursor = 0;
        m_measureEnd = 0;
        for (std::size_t k = 0; k < part.staves.size(); ++k) {
            // For the second staff and later ones this writes the backup to the start of the bar.
            MoveTo(0);
            WriteBarRest(static_cast<int>(k) + 1, Divisions(barTicks));
        }
    }
    // Signs at an end line are normally left out here. The last bar of its score part has no
    // following bar in that part whose start line could carry them, so it writes both kinds.
    if (end && firstPart)
        WriteJumps(end, 1, bar.system + 1 == manager.GetSystemCount() ? kJumpSigns | kJumpWords : kJumpWords);
    if (end)
        WriteBarline(end, false);
    m_xml.Close("measure");
    return number + 1;
}

// Fills one staff of an added rest bar, in the first voice of the staff: voice 1 for staff 1,
// voice 5 for staff 2. A bar without length gets no rest, as a duration must be positive.
void Writer::WriteBarRest(int staffNumber, int64_t length)
{
    if (length <= 0)
        return;
    m_xml.Open("note");
    m_xml.Empty("rest", XmlOut::Attr("measure", "yes"));
    m_xml.Leaf("duration", length);
    m_xml.Leaf("voice", (staffNumber - 1) * 4 + 1);
    if (m_measureVoiceStaffs > 1)
        m_xml.Leaf("staff", staffNumber);
    m_xml.Close("note");
    Advance(length);
    ++m_counts.rests;
}

// `kinds` is a mask of kJumpSigns and kJumpWords; a jump of a kind not asked for, or one missing
// from the table, is passed over. Each jump becomes a direction with a sound element, so a player
// can follow it as well.
void Writer::WriteJumps(const CBarlineChunk* barline, int staffNumber, int kinds)
{
    for (int i = 0; i < barline->GetJumpCount(); ++i) {
        const CJumpChunk* jump = barline->GetJumpAt(i);
        if (!jump)
            continue;
        // The words the score draws, and what a player does there.
        struct Row {
            int kind;
            const char* text;
            const char* sound;
            const char* value;
        };
        // A null text marks a sign, which is drawn by an element with the same name as its sound
        // attribute, such as segno. A row with a text is written as words.
        static const Row kRows[] = {
            {CJumpChunk::kDaCapoAlCoda, "d.c. al coda", "dacapo", "yes"},
            {CJumpChunk::kDalSegnoAlCoda, "d.s. al coda", "dalsegno", "segno"},
            {CJumpChunk::kDaCapoAlFine, "d.c. al fine", "dacapo", "yes"},
            {CJumpChunk::kDaCapoAlSegno, "d.c. al segno", "dacapo", "yes"},
            {CJumpChunk::kFine, "Fine", "fine", "yes"},
            {CJumpChunk::kSegno, nullptr, "segno", "segno"},
            {CJumpChunk::kDalSegnoAlFine, "d.s. al fine", "dalsegno", "segno"},
            {CJumpChunk::kCoda, nullptr, "coda", "coda"},
            {CJumpChunk::kToCoda, "To Coda", "tocoda", "coda"},
            {CJumpChunk::kDaCapo, "D.C.", "dacapo", "yes"},
            {CJumpChunk::kDalSegno, "D.S.", "dalsegno", "segno"},
        };
        const Row* row = nullptr;
        for (const Row& r : kRows)
            if (r.kind == jump->GetKind())
                row = &r;
        if (!row || !(kinds & (row->text ? kJumpWords : kJumpSigns)))
            continue;
        const std::string hidden = jump->IsHidden() ? XmlOut::Attr("print-object", "no") : std::string();
        m_out += DirectionText("above", [&] {
            if (row->text)
                m_xml.Leaf("words", row->text, hidden);
            else
                m_xml.Empty(row->sound, hidden);
        }, staffNumber, XmlOut::Attr(row->sound, row->value));
    }
}

// Writes nothing at all when the paper has no size. The caller must have made sure that there is
// at least one output part.
void Writer::WriteDefaults()
{
    // Sizes from the first page's format and the first staff's line spacing: 40 tenths a staff height.
    const CPart* part = m_parts.front();
    const CStaff* staff = part->GetSystemManager().GetStaff(m_outParts.front().staves.front());
    const CMeasure* measure = staff ? staff->GetMeasure(0) : nullptr;
    // The default spacing stands in for a missing or zero one, because the conversion below
    // divides by it.
    const int32_t spacing = measure && measure->GetLineSpacing() > 0 ? measure->GetLineSpacing()
                                                                        : CMeasure::kDefaultLineSpacing;
    const CPageFormat format = part->GetPageTemplates().GetPageFormat(0);
    if (format.paperWidth <= 0 || format.paperHeight <= 0)
        return;
    // Four line spacings are 40 tenths, so one spacing is 10. With a spacing of 25 units, 2100
    // units give 2100 * 10 / 25 = 840 tenths. Negative sizes become 0, and the 64-bit argument
    // keeps the product from overflowing.
    auto tenths = [&](int64_t units) { return std::max<int64_t>(units, 0) * 10 / spacing; };
    char millimetres[32];
    // The height of a staff in millimetres: four spacings, converted from page units. A reader
    // combines it with the 40 tenths to get real sizes.
    std::snprintf(millimetres, sizeof millimetres, "%.4f", 4.0 * spacing / kPageUnitsPerMillimetre);
    m_xml.Open("defaults");
    m_xml.Open("scaling");
    m_xml.Leaf("millimeters", millimetres);
    m_xml.Leaf("tenths", 40);
    m_xml.Close("scaling");
    m_xml.Open("page-layout");
    m_xml.Leaf("page-height", tenths(format.paperHeight));
    m_xml.Leaf("page-width", tenths(format.paperWidth));
    m_xml.Open("page-margins", XmlOut::Attr("type", "both"));
    m_xml.Leaf("left-margin", tenths(int64_t{format.leftMargin} + format.leftOffset));
    m_xml.Leaf("right-margin", tenths(int64_t{format.rightMargin} + format.rightOffset));
    m_xml.Leaf("top-margin", tenths(int64_t{format.topMargin} + format.topOffset));
    m_xml.Leaf("bottom-margin", tenths(int64_t{format.bottomMargin} + format.bottomOffset));
    m_xml.Close("page-margins");
    m_xml.Close("page-layout");
    // Between the first two staves: the space below the upper and above the lower.
    const CSystemManager& manager = part->GetSystemManager();
    // The next staff that is not an ossia, whether it belongs to the same output part or another.
    // It stays null in a score of one staff, and the distance is then left out.
    const CStaff* second = nullptr;
    for (int i = m_outParts.front().staves.front() + 1; i < manager.GetStaffCount() && !second; ++i)
        if (manager.GetStaff(i) && !manager.GetStaff(i)->IsOssia())
            second = manager.GetStaff(i);
    if (const CMeasure* below = second ? second->GetMeasure(0) : nullptr; below && measure) {
        m_xml.Open("staff-layout");
        m_xml.Leaf("staff-distance", tenths(int64_t{measure->GetSpaceBelow()} + below->GetSpaceAbove()));
        m_xml.Close("staff-layout");
    }
    m_xml.Close("defaults");
}

// One bar line kind can concern both neighbours. A double repeat, for instance, gives the backward
// repeat when written on the right of a bar and the forward repeat when written on the left of
// one. The left side also opens alternative endings and the right side closes them, so bars must
// be written in order.
void Writer::WriteBarline(const CBarlineChunk* barline, bool left)
{
    const int kind = barline->GetKind();
    std::string style;
    std::string repeat;
    std::string ending;
    if (left) {
        if (kind == CBarlineChunk::kLeftRepeat || kind == CBarlineChunk::kDoubleRepeat ||
            kind == CBarlineChunk::kDoubleThenLeftRepeat || kind == CBarlineChunk::kFinalThenLeftRepeat) {
            style = "heavy-light";
            repeat = XmlOut::Attr("direction", "forward");
            // Playing a passage twice is what a repeat means by itself, so the count is stated
            // from 3 upwards.
            if (barline->GetRepeatCount() > 2)
                repeat += XmlOut::Attr("times", barline->GetRepeatCount());
        }
        if (barline->GetAltEndingStart() > 0) {
            m_openEnding = barline->GetAltEndingStart();
            ending = XmlOut::Attr("number", m_openEnding) + XmlOut::Attr("type", "start");
        }
    } else {
        switch (kind) {
        case CBarlineChunk::kDouble:
        case CBarlineChunk::kDoubleThenLeftRepeat: style = "light-light"; break;
        case CBarlineChunk::kFinal:
        case CBarlineChunk::kFinalThenLeftRepeat: style = "light-heavy"; break;
        case CBarlineChunk::kRightRepeat:
        case CBarlineChunk::kDoubleRepeat:
            style = "light-heavy";
            repeat = XmlOut::Attr("direction", "backward");
            if (barline->GetRepeatCount() > 2)
                repeat += XmlOut::Attr("times", barline->GetRepeatCount());
            break;
        default: break;
        }
        if (barline->GetAltEndingEnd() && m_openEnding > 0) {
            // An ending that closes at a repeat is a "stop", drawn with its downward hook; one
            // that runs out without a repeat is a "discontinue", left open. The repeat text must
            // therefore be settled before this line.
            ending = XmlOut::Attr("number", m_openEnding) + XmlOut::Attr("type", repeat.empty() ? "discontinue" : "stop");
            m_openEnding = 0;
        }
    }
    // A plain line with no ending needs no element, as a reader draws it by default.
    if (style.empty() && repeat.empty() && ending.empty())
        return;
    // Inside the element the schema asks for style, ending and repeat in this order.
    m_xml.Open("barline", XmlOut::Attr("location", left ? "left" : "right"));
    if (!style.empty())
        m_xml.Leaf("bar-style", style);
    if (!ending.empty())
        m_xml.Empty("ending", ending);
    if (!repeat.empty())
        m_xml.Empty("repeat", repeat);
    m_xml.Close("barline");
}

// The number attribute tells a reader which staff the clef is for, and is left out in a part of
// one staff. Must be called inside an open attributes element.
void Writer::WriteClef(const CClefChunk& clef, int staffNumber, int lineCount)
{
    const std::string number = m_measureVoiceStaffs > 1 ? XmlOut::Attr("number", staffNumber) : std::string();
    const std::string hidden = clef.IsHidden() ? XmlOut::Attr("print-object", "no") : std::string();
    m_xml.Open("clef", number + hidden);
    // Sign, line and octave change of kinds 1 to 9; the octave clefs are G and F clefs an octave off.
    static const struct {
        const char* sign;
        int line;
        int octave;
    } kSigns[] = {{"G", 2, 0}, {"F", 4, 0}, {"C", 2, 0},  {"C", 3, 0}, {"C", 4, 0},
                  {"G", 2, 1}, {"G", 2, -1}, {"F", 4, 1}, {"F", 4, -1}};
    const int kind = clef.GetKind();
    if (kind == kClefPercussion) {
        m_xml.Leaf("sign", "percussion");
    } else if (kind == kClefTablature) {
        m_xml.Leaf("sign", "TAB");
        m_xml.Leaf("line", std::clamp(lineCount, 1, 9));
    } else {
        const auto& sign = kSigns[kind >= 1 && kind <= 9 ? kind - 1 : 0];
        m_xml.Leaf("sign", sign.sign);
        m_xml.Leaf("line", sign.line);
        if (sign.octave != 0)
            m_xml.Leaf("clef-octave-change", sign.octave);
    }
    m_xml.Close("clef");
    ++m_counts.clefs;
}

// Writes what takes effect at the start of a bar: in the first bar everything, later just what the
// bar itself sets anew. The order divisions, key, time, staves, clefs, staff details,
// transposition is that of the schema.
void Writer::WriteAttributes(const OutPart& part, const Bar& bar, int number, bool first)
{
    const CSystemManager& manager = bar.part->GetSystemManager();
    const CSystem* system = manager.GetSystem(bar.system);
    const CStaff* firstStaff = manager.GetStaff(part.staves.front());
    const CMeasure* measure = firstStaff ? firstStaff->GetMeasure(bar.system) : nullptr;
    m_measureVoiceStaffs = static_cast<int>(part.staves.size());
    // Length of the output before the element. If nothing goes into it, the text is cut back to
    // here at the end; by then Close has also brought the indent depth back.
    const std::size_t mark = m_out.size();
    bool any = false;
    m_xml.Open("attributes");
    if (first) {
        // Divisions per quarter. The division leaves no remainder, because ChooseDivisions starts
        // its common divisor from exactly this product.
        m_xml.Leaf("divisions", int64_t{kQuarterNoteTicks} * m_scale / m_unit);
        any = true;
    }
    const CKeySignatureChunk* key = measure ? measure->GetKeySignature() : nullptr;
    // After the first bar a key is repeated only where the measure has its own, and a percussion
    // staff gets none.
    if (key && (first || measure->OwnsKeySignature()) && !(firstStaff && firstStaff->IsPercussionStaff())) {
        const int count = std::clamp(key->GetCount(), 0, 7);
        m_xml.Open("key", key->IsHidden() ? XmlOut::Attr("print-object", "no") : std::string());
        // MusicXML counts sharps upwards and flats downwards from 0: three flats are -3.
        m_xml.Leaf("fifths", key->GetKind() == kSharpKind ? count : -count);
        m_xml.Close("key");
        any = true;
    }
    const CTimeSignatureChunk* time = system ? system->GetTimeSignature() : nullptr;
    if (time && (first || system->OwnsTimeSignature())) {
        std::string symbol;
        // A denominator of 0 marks a time drawn as a symbol, with numerator 2 for cut time and any
        // other for common time. The beats written below come from the fraction the model works
        // out for it.
        if (time->GetDenominator() == 0)
            symbol = XmlOut::Attr("symbol", time->GetNumerator() == 2 ? "cut" : "common");
        if (time->IsHidden())
            symbol += XmlOut::Attr("print-object", "no");
        const auto [beats, beatType] = time->GetTimeSignatureFraction();
        m_xml.Open("time", symbol);
        m_xml.Leaf("beats", std::max(beats, 1));
        m_xml.Leaf("beat-type", std::max(beatType, 1));
        m_xml.Close("time");
        any = true;
    }
    if (first && part.staves.size() > 1) {
        m_xml.Leaf("staves", static_cast<int64_t>(part.staves.size()));
        any = true;
    }
    // Clefs in force at the bar's start: the first bar's, and those standing before the first column.
    for (std::size_t k = 0; k < part.staves.size(); ++k) {
        const CStaff* staff = manager.GetStaff(part.staves[k]);
        const CMeasure* m = staff ? staff->GetMeasure(bar.system) : nullptr;
        if (!m)
            continue;
        const CClefChunk* clef = nullptr;
        if (first)
            clef = m->GetStartClef();
        else if (const CClefChunk* own = m->GetOwnStartClef())
            clef = own;
        if (clef) {
            WriteClef(*clef, static_cast<int>(k) + 1, m->GetLineCount());
            any = true;
        }
    }
    // Staff lines where they differ from five or change.
    for (std::size_t k = 0; k < part.staves.size(); ++k) {
        const CStaff* staff = manager.GetStaff(part.staves[k]);
        const CMeasure* m = staff ? staff->GetMeasure(bar.system) : nullptr;
        // One line count is remembered per part, so just the first staff is looked at.
        if (!m || k > 0)
            continue;
        const int lines = m->GetLineCount();
        const bool tablature = staff->IsTablatureStaff();
        // Five lines are the default and are not stated at the start. Line counts of 5, 5, 1, 1, 5
        // in successive bars write an element at the third and the fifth. A tablature staff states
        // its lines in the first bar in any case, since its tuning goes along with them.
        if (lines != m_lastLineCount && (lines != 5 || m_lastLineCount >= 0 || tablature)) {
            m_xml.Open("staff-details");
            m_xml.Leaf("staff-lines", lines);
            if (tablature)
                if (const CClefChunk* clef = m->GetStartClef())
                    for (int string = 0; string < lines && string < 16; ++string) {
                        const int key = clef->GetStringTuning(string);
                        m_xml.Open("staff-tuning", XmlOut::Attr("line", string + 1));
                        const SharpSpelling spelt = SpellWithSharps(key);
                        m_xml.Leaf("tuning-step", kSteps[spelt.step]);
                        if (spelt.alter)
                            m_xml.Leaf("tuning-alter", 1);
                        m_xml.Leaf("tuning-octave", spelt.octave);
                        m_xml.Close("staff-tuning");
                    }
            m_xml.Close("staff-details");
            any = true;
        }
        m_lastLineCount = lines;
    }
    if (first) {
        // The transposition is stated once, from the instrument of the part's first staff, in
        // semitones. Zero or a value beyond a MIDI range of 127 writes nothing.
        const CMidiInstrument* instrument = firstStaff ? firstStaff->PeekVoiceRecord(0) : nullptr;
        const int32_t transposition = instrument ? instrument->GetTransposition() : 0;
        if (transposition != 0 && transposition >= -127 && transposition <= 127) {
            m_xml.Open("transpose");
            m_xml.Leaf("chromatic", transposition);
            m_xml.Close("transpose");
            any = true;
        }
    }
    // Closed even when it is about to be cut away, so that the indent depth stays right.
    m_xml.Close("attributes");
    if (!any)
        m_out.resize(mark);
}

// Writes one staff of a bar: each voice from left to right, then clefs not yet placed, then
// directions. Between voices the cursor goes back through MoveTo. Directions come last because
// each of them may move the cursor anywhere in the bar.
void Writer::WriteStaffVoices(CMeasure* measure, int staffNumber)
{
    const std::vector<CVerticalEventChunk*> events = measure->GetVerticalEvents();
    // Mid-bar clefs, each written before the first note at or after it.
    struct PendingClef {
        int64_t onset;
        const CClefChunk* clef;
        bool written;
    };
    std::vector<PendingClef> clefs;
    // The clef at the start of the bar was already written by WriteAttributes and is kept out of
    // the list.
    const CClefChunk* startClef = measure->GetOwnStartClef();
    for (CMeasureChunk* chunk : measure->GetChunks())
        if (chunk->GetTag() == CClefChunk::kTag && chunk != startClef)
            clefs.push_back({OnsetOfX(measure, chunk->GetXPosition()), static_cast<const CClefChunk*>(chunk), false});
    // The flag makes each clef appear once, although every voice passes its onset. A clef that
    // falls inside a long note lies behind the cursor; MoveTo then steps back for it, and the
    // caller's next MoveTo returns to the note.
    auto writeClefsUpTo = [&](int64_t onset) {
        for (PendingClef& pending : clefs)
            if (!pending.written && pending.onset <= onset) {
                pending.written = true;
                MoveTo(pending.onset);
                m_xml.Open("attributes");
                WriteClef(*pending.clef, staffNumber, measure->GetLineCount());
                m_xml.Close("attributes");
            }
    };
    const CRestChunk* wholeRest = measure->GetWholeMeasureRest();
    for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot) {
        // Four voice numbers per staff: staff 1 has 1 to 4, and slot 0 of staff 2 is voice 5.
        // WriteBarRest uses the same numbering.
        const int voice = (staffNumber - 1) * 4 + slot + 1;
        // Grace chunks wait here until the next chunk with a length, and are written directly
        // before it at its onset, which is where a MusicXML reader expects them. Those left at the
        // end of the bar follow the voice's last note.
        std::vector<CDurationChunk*> graces;
        // A column a few ticks off the voice's end (rounded tuplet lengths) follows on at once.
        int64_t voiceEnd = -1;
        for (CVerticalEventChunk* event : events) {
            CDurationChunk* chunk = event->GetVoiceChunk(slot);
            if (!chunk)
                continue;
            if (event->IsGrace() || chunk->IsGrace()) {
                graces.push_back(chunk);
                continue;
            }
            // The column's time is rounded to divisions. If it lies within 64 ticks of where the
            // voice stopped, the voice's end is used instead, which avoids tiny forwards and
            // backups; the test is skipped before the first chunk, while voiceEnd is still -1.
            int64_t onset = Divisions(std::max(event->GetTime(), 0));
            if (voiceEnd >= 0 && std::abs(onset - voiceEnd) <= Divisions(64))
                onset = voiceEnd;
            writeClefsUpTo(onset);
            MoveTo(onset);
            for (CDurationChunk* grace : graces)
                WriteChunk(grace, staffNumber, voice, true);
            graces.clear();
            // A whole-bar rest lasts as long as the bar, whatever its own note value is. In a bar
            // without length it cannot be written and is counted as skipped.
            if (chunk == wholeRest) {
                const int64_t length = Divisions(BarTicks(measure));
                if (length > 0) {
                    WriteRest(static_cast<CRestChunk*>(chunk), staffNumber, voice, length, true);
                    Advance(length);
                } else {
                    ++m_counts.skipped;
                }
                voiceEnd = m_cursor;
                continue;
            }
            WriteChunk(chunk, staffNumber, voice, false);
            voiceEnd = m_cursor;
        }
        for (CDurationChunk* grace : graces)
            WriteChunk(grace, staffNumber, voice, true);
    }
    // Picks up clefs later than the last onset of any voice, for instance one standing at the end
    // of the bar, or clefs in a staff without notes.
    writeClefsUpTo(INT64_MAX);

    std::vector<Direction> directions;
    CollectDirections(measure, staffNumber, directions);
    WriteDirections(directions);
}

// Returns the element as text and leaves the document as it was, so directions can be sorted by
// onset before they go in. The indent is that of the moment of the call, so the text should be
// added at the same depth. Each call counts one direction, so it must not be used for text that is
// then thrown away.
std::string Writer::DirectionText(const char* placement, const std::function<void()>& content, int staffNumber,
                                  const std::string& sound)
{
    return Render([&] {
        m_xml.Open("direction", placement ? XmlOut::Attr("placement", placement) : std::string());
        m_xml.Open("direction-type");
        content();
        m_xml.Close("direction-type");
        if (m_measureVoiceStaffs > 1)
            m_xml.Leaf("staff", staffNumber);
        if (!sound.empty())
            m_xml.Empty("sound", sound);
        m_xml.Close("direction");
        ++m_counts.directions;
    });
}

// Fills the list without moving the cursor. The chunk types named here become directions or chord
// symbols; others, such as clefs, are passed over and are dealt with elsewhere or not written.
void Writer::CollectDirections(CMeasure* measure, int staffNumber, std::vector<Direction>& directions)
{
    // Marks, texts and chord symbols at their onsets, in the measure's order.
    auto add = [&](const CMeasureChunk* chunk, std::string text) {
        directions.push_back({OnsetOfX(measure, chunk->GetXPosition()), std::move(text)});
    };
    auto hidden = [](const CMeasureChunk* chunk) {
        return chunk->IsHidden() ? XmlOut::Attr("print-object", "no") : std::string();
    };
    // A text that is empty gives no direction, and its tempo sound, if it had one, goes with it.
    auto words = [&](const CMeasureChunk* chunk, const std::string& text, const char* placement,
                     const std::string& sound = {}) {
        const std::string clean = CleanText(text);
        if (!clean.empty())
            add(chunk, DirectionText(placement, [&] { m_xml.Leaf("words", clean, hidden(chunk)); }, staffNumber, sound));
    };
    const IPropertiesOwner* properties = m_score.GetDocProperties();
    // Without document settings, numbers are used.
    const bool rehearsalLetters = properties && properties->GetPrefInt(kRehearsalStyleSetting) == 1;
    for (CMeasureChunk* chunk : measure->GetChunks()) {
        const Tag tag = chunk->GetTag();
        if (tag == CDynaSymbolChunk::kTag) {
            // The model's own words of its kinds are MusicXML's dynamics elements.
            const int kind = static_cast<const CDynaSymbolChunk*>(chunk)->GetKind();
            // A kind outside the table gets an empty name and is not written, as the name becomes
            // the name of an element.
            const char* name = kind >= 0 && kind < CDynaSymbolChunk::kKindCount ? CDynaSymbolChunk::KindText(kind) : "";
            if (*name)
                add(chunk, DirectionText("below", [&] {
                        m_xml.Open("dynamics");
                        m_xml.Empty(name);
                        m_xml.Close("dynamics");
                    }, staffNumber));
        } else if (tag == CGuitarChordChunk::kTag) {
            // A chord without a usable root yields an empty text here, so it adds no element.
            add(chunk, Render([&] { WriteHarmony(*static_cast<const CGuitarChordChunk*>(chunk), staffNumber); }));
        } else if (tag == CExpressionChunk::kTag) {
            words(chunk, static_cast<const CExpressionChunk*>(chunk)->GetText(), "below");
        } else if (tag == CTextChunk::kTag) {
            // The line break goes between lines, and not before the first one that has text.
            std::string text;
            for (const std::string& line : static_cast<const CTextChunk*>(chunk)->GetContent().GetLines())
                text += (text.empty() ? "" : "\n") + line;
            words(chunk, text, "above");
        } else if (tag == CRehearsalChunk::kTag) {
            // The kind is held to 0 to 9, so letters run from A to J and numbers from 0 to 9; kind
            // 2 is "C" or "2".
            const int number = std::clamp(static_cast<const CSimpleMeasureChunk*>(chunk)->GetKind(), 0, 9);
            const std::string text = rehearsalLetters ? std::string(1, static_cast<char>('A' + number))
                                                      : std::to_string(number);
            add(chunk, DirectionText("above", [&] { m_xml.Leaf("rehearsal", text, hidden(chunk)); }, staffNumber));
        } else if (tag == CTempoSymbolChunk::kTag) {
            const auto* tempo = static_cast<const CTempoSymbolChunk*>(chunk);
            const int32_t quarters = tempo->GetTempo();
            words(chunk, tempo->HasCustomText() ? tempo->GetText() : CTempoSymbolChunk::KindText(tempo->GetKind()),
                  "above", quarters > 0 && quarters < 1000 ? XmlOut::Attr("tempo", quarters) : std::string());
        } else if (tag == CTempoMarkChunk::kTag) {
            const auto* tempo = static_cast<const CTempoMarkChunk*>(chunk);
            // Null for an unknown beat unit, in which case there is no metronome mark. The sound's
            // tempo counts quarters in MusicXML, while per-minute counts the shown beat unit, so
            // the two values can differ.
            const char* unit = TypeName(tempo->GetBeatUnit());
            const int32_t quarters = tempo->GetTempo();
            if (unit && tempo->GetBeatsPerMinute() > 0)
                add(chunk, DirectionText("above", [&] {
                        m_xml.Open("metronome", hidden(chunk));
                        m_xml.Leaf("beat-unit", unit);
                        for (int d = 0; d < std::min(tempo->GetDots(), 4); ++d)
                            m_xml.Empty("beat-unit-dot");
                        m_xml.Leaf("per-minute", tempo->GetBeatsPerMinute());
                        m_xml.Close("metronome");
                    }, staffNumber, quarters > 0 && quarters < 1000 ? XmlOut::Attr("tempo", quarters) : std::string()));
        } else if (tag == CPedalChunk::kTag) {
            const bool press = static_cast<const CPedalChunk*>(chunk)->GetKind() == CPedalBaseChunk::kPress;
            add(chunk, DirectionText("below", [&] {
                    // Line "no" asks for the pedal signs. The marks from CollectSpans use the same
                    // element with line "yes".
                    m_xml.Empty("pedal", XmlOut::Attr("type", press ? "start" : "stop") + XmlOut::Attr("line", "no"));
                }, staffNumber));
        }
    }
    if (auto found = m_spanMarks.find(measure); found != m_spanMarks.end())
        for (const SpanMark& mark : found->second)
            directions.push_back({OnsetOfX(measure, mark.x), DirectionText(mark.placement, [&] {
                                      m_xml.Empty(mark.element, mark.attributes);
                                  }, staffNumber)});
}

// Root and bass hold a step from 1 for C to 7 for B in their low six bits, and an alteration in
// the two above. A root outside that range ends the method before anything is written.
void Writer::WriteHarmony(const CGuitarChordChunk& chord, int staffNumber)
{
    const CGuitarChunkData& data = chord.GetData();
    const int letter = data.root & 0x3F;
    if (letter < 1 || letter > 7)
        return;
    // These fields are arrays of fixed size that may be filled to the last character, so the
    // length is searched for within the array's bounds.
    auto field = [](const auto& text) { return std::string(text.data(), strnlen(text.data(), text.size())); };
    const ChordKind kind = DescribeChordKind(NormalizeChordQuality(field(data.quality), true), field(data.extension),
                                             field(data.addition));
    // The caller must have checked the step, which is used as an index. Code 0x41 is C with an
    // alteration of 1, and 0x87 is B with -1.
    auto pitch = [&](const char* prefix, uint8_t code) {
        m_xml.Leaf((std::string(prefix) + "-step").c_str(), kSteps[(code & 0x3F) - 1]);
        if (code & 0xC0)
            m_xml.Leaf((std::string(prefix) + "-alter").c_str(), (code & 0x40) ? 1 : -1);
    };
    m_xml.Open("harmony", chord.IsHidden() ? XmlOut::Attr("print-object", "no") : std::string());
    m_xml.Open("root");
    pitch("root", data.root);
    m_xml.Close("root");
    std::string attributes;
    if (!kind.text.empty())
        attributes += XmlOut::Attr("text", CleanText(kind.text));
    if (kind.parenthesesDegrees)
        attributes += XmlOut::Attr("parentheses-degrees", "yes");
    m_xml.Leaf("kind", kind.kind, attributes);
    if (const int bass = data.bass & 0x3F; bass >= 1 && bass <= 7) {
        m_xml.Open("bass");
        pitch("bass", data.bass);
        m_xml.Close("bass");
    }
    for (const ChordDegree& degree : kind.degrees) {
        m_xml.Open("degree");
        m_xml.Leaf("degree-value", degree.value);
        m_xml.Leaf("degree-alter", degree.alter, degree.plusMinus ? XmlOut::Attr("plus-minus", "yes") : std::string());
        m_xml.Leaf("degree-type", degree.type);
        m_xml.Close("degree");
    }
    // The fret diagram where the chord shows one: each played string at its fret (0 open), barres
    // from their first to their last string.
    const int strings = data.StringCount();
    const int rows = data.RowCount();
    const int mode = chord.GetDisplayMode();
    bool played = false;
    for (int s = 0; s < strings; ++s)
        played = played || (data.strings[static_cast<std::size_t>(s)] & CGuitarChunkData::kPlayed);
    // A frame is drawn in display modes 0 and 1 only, and needs a string, two rows and at least
    // one played string. The last condition keeps empty diagrams out.
    if ((mode == 0 || mode == 1) && strings >= 1 && rows >= 2 && played) {
        m_xml.Open("frame");
        m_xml.Leaf("frame-strings", strings);
        m_xml.Leaf("frame-frets", rows - 1);
        const int first = data.BaseFret();
        if (first > 0)
            m_xml.Leaf("first-fret", first);
        // For each string, the row of a barre that ends there. It starts at -1, which no row can
        // equal, since rows are masked bits.
        std::array<int, CGuitarChunkData::kMaxStrings> barreStop{};
        barreStop.fill(-1);
        for (int s = 0; s < strings; ++s) {
            const uint16_t entry = data.strings[static_cast<std::size_t>(s)];
            if (!(entry & CGuitarChunkData::kPlayed))
                continue;
            const int row = entry & CGuitarChunkData::kFretMask;
            const int last = (entry >> CGuitarChunkData::kBarreLastShift) & 0x0F;
            // A barre has to end on a later string that exists; otherwise the entry is written as
            // a single note.
            const bool barre = (entry & CGuitarChunkData::kBarreStart) && last > s && last < strings;
            m_xml.Open("frame-note");
            // Entry 0 is the string with the highest number: of six strings, entry 0 is string 6
            // and entry 5 is string 1.
            m_xml.Leaf("string", strings - s);
            // Rows count from the base fret: with base fret 5, row 2 is fret 2 + 5 - 1 = 6. With
            // base 0, the row is the fret itself.
            m_xml.Leaf("fret", first == 0 ? row : row + first - 1);
            if (barre) {
                m_xml.Empty("barre", XmlOut::Attr("type", "start"));
                barreStop[static_cast<std::size_t>(last)] = row;
            } else if (barreStop[static_cast<std::size_t>(s)] == row) {
                m_xml.Empty("barre", XmlOut::Attr("type", "stop"));
            }
            m_xml.Close("frame-note");
        }
        m_xml.Close("frame");
    }
    if (m_measureVoiceStaffs > 1)
        m_xml.Leaf("staff", staffNumber);
    m_xml.Close("harmony");
}

void Writer::WriteDirections(std::vector<Direction>& directions)
{
    // A stable sort keeps directions at the same onset in the order in which they were collected,
    // while sorting saves needless steps back and forth.
    std::stable_sort(directions.begin(), directions.end(),
                     [](const Direction& a, const Direction& b) { return a.onset < b.onset; });
    for (const Direction& direction : directions) {
        MoveTo(direction.onset);
        m_out += direction.text;
    }
}

// Called from notes and rests alike. The test on lower slots makes sure that a column with several
// voices writes its lyrics once.
void Writer::WriteLyrics(const CDurationChunk* chunk, int staffNumber)
{
    // A column's lyrics go with the first head of its lowest voice.
    const CVerticalEventChunk* event = chunk->GetVerticalEvent();
    if (!event)
        return;
    for (int slot = 0; slot < chunk->GetVoice() && slot < 4; ++slot)
        if (event->GetVoiceChunk(slot))
            return;
    for (const CLyricRecord& record : event->GetLyrics()) {
        if (record.empty)
            continue;
        // State of this verse on this staff; a new entry starts as false. For "A-", "ma-", "zing"
        // the syllables become begin, middle and end, and a word without hyphens is single. It
        // lasts across bars, so a word may continue over a bar line.
        bool& open = m_hyphenOpen[{staffNumber, record.line}];
        const bool extend = record.separator == '_';
        const bool hyphen = record.separator == '-';
        std::string text = CleanText(record.text);
        // A lone underscore is a placeholder for the extender line, not a syllable, so just the
        // extend element is written and the hyphen state stays as it was.
        if (extend && text == "_")
            text.clear();
        if (text.empty() && !extend)
            continue;
        m_xml.Open("lyric", XmlOut::Attr("number", record.line + 1));
        if (!text.empty()) {
            m_xml.Leaf("syllabic", open ? (hyphen ? "middle" : "end") : (hyphen ? "begin" : "single"));
            m_xml.Leaf("text", text);
            open = hyphen;
        }
        if (extend)
            m_xml.Empty("extend");
        m_xml.Close("lyric");
        ++m_counts.lyrics;
    }
}

// Uses the same product as FineLength, so ratio and duration agree: a triplet inside a triplet is
// 9 notes in the time of 4. Equal numbers change nothing and are left out.
void Writer::WriteTimeModification(const CDurationChunk* chunk)
{
    int64_t normal = 1;
    const int64_t actual = TupletProduct(chunk, normal);
    if (actual == normal)
        return;
    m_xml.Open("time-modification");
    m_xml.Leaf("actual-notes", actual);
    m_xml.Leaf("normal-notes", normal);
    m_xml.Close("time-modification");
}

// Start and stop are matched by `number`, which the caller takes from the tuplet's place in the
// stem's list. The attributes for its look belong to the start alone.
void Writer::WriteTupletNotation(const CTupletChunkData& tuplet, const char* type, int number)
{
    std::string attributes = XmlOut::Attr("type", type) + XmlOut::Attr("number", number);
    if (std::string_view(type) == "start") {
        // The bracket as the document's style draws it, the number as the tuplet is labelled.
        const IPropertiesOwner* properties = m_score.GetDocProperties();
        const bool bracket = !properties || properties->GetPrefInt(kTupletBracketSetting) != CTupletChunkData::kNone;
        attributes += XmlOut::Attr("bracket", bracket ? "yes" : "no");
        const std::string& label = tuplet.GetLabel();
        // A label such as "3:2" shows both numbers, "3" the actual one, and an empty label none.
        const bool both = label.find(':') != std::string::npos;
        attributes += XmlOut::Attr("show-number", label.empty() ? "none" : both ? "both" : "actual");
        attributes += XmlOut::Attr("placement", tuplet.BracketIsBelow() ? "below" : "above");
    }
    m_xml.Empty("tuplet", attributes);
}

// Does not move the cursor; the caller has to call Advance with the same length. A rest for the
// whole bar gets no type, dots or ratio, because its note value does not tell its length.
void Writer::WriteRest(CRestChunk* rest, int staffNumber, int voice, int64_t length, bool wholeBar)
{
    m_xml.Open("note", rest->IsHidden() ? XmlOut::Attr("print-object", "no") : std::string());
    if (wholeBar)
        m_xml.Empty("rest", XmlOut::Attr("measure", "yes"));
    else
        m_xml.Empty("rest");
    m_xml.Leaf("duration", length);
    m_xml.Leaf("voice", voice);
    if (!wholeBar) {
        if (const char* type = TypeName(rest->GetDurationCode()))
            m_xml.Leaf("type", type);
        for (int d = 0; d < std::min(rest->GetDots(), 4); ++d)
            m_xml.Empty("dot");
        WriteTimeModification(rest);
    }
    if (m_measureVoiceStaffs > 1)
        m_xml.Leaf("staff", staffNumber);
    WriteLyrics(rest, staffNumber);
    m_xml.Close("note");
    ++m_counts.rests;
}

// The gate for everything with a duration. It sorts out what cannot be written and counts it,
// hands the rest to the method for its type and advances the cursor once for each chunk, however
// many heads it has.
void Writer::WriteChunk(CDurationChunk* chunk, int staffNumber, int voice, bool grace)
{
    const int64_t length = FineLength(chunk) / m_unit;
    // After this test the note value has a name, which WriteNote, WriteRest and WriteTabNote
    // depend on when they write the type. Grace chunks pass without a length, since no duration is
    // written for them.
    if (!TypeName(chunk->GetDurationCode()) || (!grace && length <= 0)) {
        ++m_counts.skipped;
        return;
    }
    if (auto* rest = dynamic_cast<CRestChunk*>(chunk)) {
        if (grace) {
            ++m_counts.skipped;
            return;
        }
        WriteRest(rest, staffNumber, voice, length, false);
        Advance(length);
        return;
    }
    if (auto* tab = dynamic_cast<CTabulatureStemChunk*>(chunk)) {
        if (tab->GetNotes().empty() || grace) {
            ++m_counts.skipped;
            return;
        }
        bool first = true;
        for (const auto& note : tab->GetNotes()) {
            WriteTabNote(*tab, *note, first, staffNumber, voice, length);
            first = false;
        }
        Advance(length);
        return;
    }
    auto* stem = dynamic_cast<CStemChunk*>(chunk);
    if (!stem || stem->GetHeads().empty()) {
        ++m_counts.skipped;
        return;
    }
    bool firstHead = true;
    // The heads after the first are marked as part of a chord and share its onset, so the cursor
    // waits until the last one is done. Grace heads leave it where it is.
    for (const auto& head : stem->GetHeads()) {
        WriteNote(stem, head.get(), firstHead, staffNumber, voice, length, grace, stem->GetVerticalEvent());
        firstHead = false;
    }
    if (!grace)
        Advance(length);
}

// Writes one string of a tablature column as an ordinary pitched note, with string and fret added
// under technical. The heads after the first are chord notes, and the caller advances the cursor.
void Writer::WriteTabNote(const CTabulatureStemChunk& stem, const CTabulatureNoteChunk& note, bool first,
                          int staffNumber, int voice, int64_t length)
{
    // The sounding pitch of the string and fret, spelt with sharps.
    const SharpSpelling spelt = SpellWithSharps(std::clamp(note.GetMidiPitch(true), 0, 127));
    m_xml.Open("note", note.IsHidden() ? XmlOut::Attr("print-object", "no") : std::string());
    if (!first)
        m_xml.Empty("chord");
    m_xml.Open("pitch");
    m_xml.Leaf("step", kSteps[spelt.step]);
    if (spelt.alter)
        m_xml.Leaf("alter", 1);
    m_xml.Leaf("octave", spelt.octave);
    m_xml.Close("pitch");
    m_xml.Leaf("duration", length);
    m_xml.Leaf("voice", voice);
    m_xml.Leaf("type", TypeName(stem.GetDurationCode()));
    for (int k = 0; k < std::min(stem.GetDots(), 4); ++k)
        m_xml.Empty("dot");
    WriteTimeModification(&stem);
    if (m_measureVoiceStaffs > 1)
        m_xml.Leaf("staff", staffNumber);
    const CMeasure* measure = stem.GetMeasure();
    const int lines = measure ? measure->GetLineCount() : 6;
    m_xml.Open("notations");
    m_xml.Open("technical");
    // Strings are counted from the top line in MusicXML: on six lines, string 0 gives 6 and string
    // 5 gives 1. Six lines are assumed when the stem has no measure.
    m_xml.Leaf("string", std::clamp(lines - note.GetString(), 1, 16));
    m_xml.Leaf("fret", std::max(note.GetFret(), 0));
    m_xml.Close("technical");
    m_xml.Close("notations");
    m_xml.Close("note");
    ++m_counts.notes;
}

// Writes one head as a note. Beams, slurs, tuplets, ornaments, articulations and lyrics belong to
// the stem and go with the first head only; ties, glissandos and the arpeggio are written for each
// head. The child elements follow the order laid down by the schema, so new ones must be put in
// their proper place.
void Writer::WriteNote(CStemChunk* stem, CNoteChunk* head, bool firstHead, int staffNumber, int voice,
                       int64_t length, bool grace, const CVerticalEventChunk* event)
{
    const CClefChunk* clef = head->GetClef();
    const int clefKind = clef ? clef->GetKind() : kClefTreble;
    if (clefKind == kClefTablature)
        return; // tablature heads are not note heads of this kind
    m_xml.Open("note", head->IsHidden() || stem->IsHidden() ? XmlOut::Attr("print-object", "no") : std::string());
    // The score draws its grace notes with plain flags.
    if (grace)
        m_xml.Empty("grace", XmlOut::Attr("slash", "no"));
    if (!firstHead)
        m_xml.Empty("chord");
    const int d = head->ComputeDiatonicIndex();
    if (clefKind == kClefPercussion) {
        m_xml.Open("unpitched");
        const int lines = stem->GetMeasure() ? stem->GetMeasure()->GetVisibleLineCount() : 5;
        int adjust = 0;
        switch (lines) {
        case 1:
        case 3: adjust = 2; break;
        case 2: adjust = 4; break;
        case 4: adjust = -1; break;
        case 5: adjust = -2; break;
        default: break;
        }
        // Turns the head's place on the staff into a display pitch. On five lines the adjustment
        // is -2, so a step of 32768 gives 28 + 2 = 30: step 30 % 7 = 2, which is E, in octave 30 /
        // 7 = 4. The clamp keeps the octave within 0 to 9.
        const int value = std::clamp(head->GetStep() - 32740 - adjust, 0, 69);
        m_xml.Leaf("display-step", kSteps[value % 7]);
        m_xml.Leaf("display-octave", value / 7);
        m_xml.Close("unpitched");
    } else {
        // An index of 38 gives octave 38 / 7 - 1 = 4 and step 3, so F4, whose natural key is 12 *
        // 5 + 5 = 65.
        const int octave = std::clamp(FloorDiv(d, 7) - 1, 0, 9);
        const int step = ((d % 7) + 7) % 7;
        const int natural = 12 * (octave + 1) + kScale[step];
        // A tied note sounds as the note its chain starts with: that pitch is kept
        // when the first note is written, so that no chain is walked again.
        int played = 0;
        const auto tied = head->GetTiedFromNote() ? m_tiedPitches.find(head) : m_tiedPitches.end();
        if (tied != m_tiedPitches.end()) {
            played = tied->second;
            m_tiedPitches.erase(tied);
        } else {
            // Reached by a head that starts a chain, and by a tied head whose predecessor left no
            // entry, for instance because it was not written in this part.
            played = head->GetTiedFromNote() ? head->GetMidiPitch(false) : head->GetMidiPitch(true);
        }
        if (const CNoteChunk* next = head->GetTieOut() ? head->GetTiedToNote() : nullptr)
            m_tiedPitches[next] = played;
        // The alteration is the gap between what sounds and the natural key, so key signatures and
        // earlier accidentals are included without being looked at. F4 at 65 sounding 66 gives 1.
        // The octave shift is taken off first, since the written note stands under an octave line;
        // the pitch passed along the tie above still includes it, so each stem applies its own.
        const int sounding = played - 12 * stem->GetOctaveShift();
        const int alter = std::clamp(sounding - natural, -2, 2);
        m_xml.Open("pitch");
        m_xml.Leaf("step", kSteps[step]);
        if (alter != 0)
            m_xml.Leaf("alter", alter);
        m_xml.Leaf("octave", octave);
        m_xml.Close("pitch");
    }
    if (!grace)
        m_xml.Leaf("duration", length);
    if (head->GetTieIn())
        m_xml.Empty("tie", XmlOut::Attr("type", "stop"));
    if (head->GetTieOut()) {
        m_xml.Empty("tie", XmlOut::Attr("type", "start"));
        ++m_counts.ties;
    }
    if (clefKind == kClefPercussion)
        m_xml.Empty("instrument", XmlOut::Attr("id", m_partId + "-I" +
                                                        std::to_string(std::clamp(head->GetMidiPitch(true), 0, 127) + 1)));
    m_xml.Leaf("voice", voice);
    m_xml.Leaf("type", TypeName(stem->GetDurationCode()));
    for (int k = 0; k < std::min(stem->GetDots(), 4); ++k)
        m_xml.Empty("dot");
    if (const char* accidental = AccidentalName(head->GetAccidental())) {
        const bool courtesy = (head->GetAccidental() & kAccidentalCourtesyBit) != 0;
        m_xml.Leaf("accidental", accidental, courtesy ? XmlOut::Attr("parentheses", "yes") : std::string());
    }
    WriteTimeModification(stem);
    // Breves and whole notes, codes 1 and 2, have no stem to describe.
    if (stem->GetDurationCode() >= 3)
        m_xml.Leaf("stem", stem->IsStemDown() ? "down" : "up");
    if (m_measureVoiceStaffs > 1)
        m_xml.Leaf("staff", staffNumber);
    // Beams: begin, continue and end per level, hooks where a level has no neighbour.
    const CBeamChunkData* beam = stem->GetBeam();
    if (firstHead && beam && beam->GetStemCount() > 1) {
        const auto& stems = beam->GetStems();
        const auto at = std::find(stems.begin(), stems.end(), stem);
        if (at != stems.end()) {
            const std::size_t i = static_cast<std::size_t>(at - stems.begin());
            // Number of beams a stem carries: an eighth, code 5, has 1, a 16th has 2, and quarters
            // or longer have 0.
            auto levels = [&](std::size_t index) { return std::max(stems[index]->GetDurationCode() - 4, 0); };
            const int own = levels(i);
            // For an eighth and two 16ths, the levels are 1, 2, 2. The first beam runs begin,
            // continue, end; at level 2 the second stem has a neighbour after it only, so it
            // begins, and the third ends. In a dotted eighth with a 16th, the 16th's second level
            // has no neighbour and becomes a backward hook.
            for (int level = 1; level <= std::min(own, 8); ++level) {
                const bool before = i > 0 && levels(i - 1) >= level;
                const bool after = i + 1 < stems.size() && levels(i + 1) >= level;
                const char* value = before && after ? "continue"
                                    : before        ? "end"
                                    : after         ? "begin"
                                    : (i == 0 || (i + 1 < stems.size() && stem->GetPartialBeamSide() != 0))
                                        ? "forward hook"
                                        : "backward hook";
                // The first beam follows the place in the group, not the neighbours, so it stays
                // one beam from the first stem to the last.
                if (level == 1)
                    value = i == 0 ? "begin" : i + 1 == stems.size() ? "end" : "continue";
                m_xml.Leaf("beam", value, XmlOut::Attr("number", level));
            }
        }
    }
    // Notations.
    std::string notations;
    {
        // Written apart first: the element is left out when it would be empty.
        std::string saved;
        // Parks the document as Render does; the final swaps bring it back. Nothing in between may
        // return early, or the document would be lost.
        saved.swap(m_out);
        m_xml.Deepen(1);
        if (head->GetTieIn())
            m_xml.Empty("tied", XmlOut::Attr("type", "stop"));
        if (head->GetTieOut())
            m_xml.Empty("tied", XmlOut::Attr("type", "start"));
        if (firstHead) {
            // Stops come before starts, so the number set free here can be taken again by a slur
            // that begins on the same stem. A slur without a number had no start written and gets
            // no stop.
            for (const CSlurChunkData* slur : stem->GetSlurs()) {
                if (!slur || slur->GetFirstCoveredEvent() == slur->GetLastCoveredEvent())
                    continue;
                if (slur->GetLastCoveredEvent() == stem) {
                    auto found = m_slurNumbers.find(slur);
                    if (found != m_slurNumbers.end()) {
                        m_xml.Empty("slur", XmlOut::Attr("type", "stop") + XmlOut::Attr("number", found->second));
                        m_slurInUse[static_cast<std::size_t>(found->second - 1)] = false;
                        m_slurNumbers.erase(found);
                    }
                }
            }
            for (const CSlurChunkData* slur : stem->GetSlurs()) {
                if (!slur || slur->GetFirstCoveredEvent() != stem || slur->GetLastCoveredEvent() == stem)
                    continue;
                int number = 0;
                // The lowest free number from 1 to 6. If six slurs are open already, the new one
                // is left out, and so is its stop later on.
                for (int n = 0; n < 6 && number == 0; ++n)
                    if (!m_slurInUse[static_cast<std::size_t>(n)])
                        number = n + 1;
                if (number == 0)
                    continue;
                m_slurInUse[static_cast<std::size_t>(number - 1)] = true;
                m_slurNumbers[slur] = number;
                m_xml.Empty("slur", XmlOut::Attr("type", "start") + XmlOut::Attr("number", number) +
                                        XmlOut::Attr("placement", slur->CurvesDownward() ? "below" : "above"));
                ++m_counts.slurs;
            }
            const auto& tuplets = stem->GetTuplets();
            for (std::size_t t = 0; t < tuplets.size(); ++t) {
                const CTupletChunkData* tuplet = tuplets[t];
                if (!tuplet || !tuplet->ScalesLengths())
                    continue;
                if (tuplet->GetFirstMember() == stem) {
                    // The place in the stem's list, counted from 1, serves as the number, so
                    // nested tuplets on one stem are told apart.
                    WriteTupletNotation(*tuplet, "start", static_cast<int>(t) + 1);
                    ++m_counts.tuplets;
                }
                if (tuplet->GetLastMember() == stem)
                    WriteTupletNotation(*tuplet, "stop", static_cast<int>(t) + 1);
            }
            const CStemArticulations& marks = stem->GetArticulations();
            const int strokes = marks.GetTremoloStrokes();
            // Trills that start or end on the stem: the sign with its accidental, and the wavy line.
            std::vector<std::pair<const CTrillChunkData*, bool>> trills;
            for (const CLongChunkData* data : stem->GetTrills()) {
                const auto* trill = dynamic_cast<const CTrillChunkData*>(data);
                const auto& covered = trill ? trill->GetCoveredStems() : std::vector<CStemChunk*>();
                if (covered.empty())
                    continue;
                if (covered.front() == stem)
                    trills.push_back({trill, true});
                if (covered.back() == stem)
                    trills.push_back({trill, false});
            }
            // Tells in advance whether the ornaments element will have any content, since an empty
            // one should not be opened. A new ornament below also has to be added to this
            // condition.
            const bool ornaments = marks.Signed(CStemArticulations::kTurn) != 0 ||
                                   marks.Signed(CStemArticulations::kMordent) != 0 ||
                                   marks.Signed(CStemArticulations::kInvertedMordent) != 0 || strokes > 0 ||
                                   !trills.empty();
            if (ornaments) {
                m_xml.Open("ornaments");
                for (const auto& [trill, start] : trills) {
                    if (start) {
                        m_xml.Empty("trill-mark");
                        // The trill sign carries a natural, a flat or a sharp.
                        const int accidental = trill->GetAccidental();
                        if (accidental == kAccidentalNatural || accidental == kAccidentalFlat ||
                            accidental == kAccidentalSharp)
                            if (const char* name = AccidentalName(accidental))
                                m_xml.Leaf("accidental-mark", name, XmlOut::Attr("placement", "above"));
                    }
                    m_xml.Empty("wavy-line", XmlOut::Attr("type", start ? "start" : "stop") + XmlOut::Attr("number", 1));
                }
                if (marks.Signed(CStemArticulations::kTurn) != 0)
                    m_xml.Empty("turn");
                if (marks.Signed(CStemArticulations::kMordent) != 0)
                    m_xml.Empty("mordent");
                if (marks.Signed(CStemArticulations::kInvertedMordent) != 0)
                    m_xml.Empty("inverted-mordent");
                if (strokes > 0)
                    m_xml.Leaf("tremolo", std::min(strokes, 8), XmlOut::Attr("type", "single"));
                m_xml.Close("ornaments");
            }
            struct Mark {
                int index;
                const char* name;
            };
            static const Mark kMarks[] = {{CStemArticulations::kAccent, "accent"},
                                          {CStemArticulations::kSoftAccent, "strong-accent"},
                                          {CStemArticulations::kStaccato, "staccato"},
                                          {CStemArticulations::kTenuto, "tenuto"}};
            bool any = false;
            // The sign of a mark gives its side: above zero it stands below the note, below zero
            // above it, and zero means that it is absent. The surrounding element is opened at the
            // first mark found, which `any` remembers for the closing further down.
            for (const Mark& mark : kMarks)
                if (marks.Signed(mark.index) != 0) {
                    if (!any)
                        m_xml.Open("articulations");
                    any = true;
                    m_xml.Empty(mark.name, XmlOut::Attr("placement", marks.Signed(mark.index) > 0 ? "below" : "above"));
                }
            if (marks.Signed(CStemArticulations::kSforzato) != 0) {
                if (!any)
                    m_xml.Open("articulations");
                any = true;
                m_xml.Empty("detached-legato");
            }
            if (any)
                m_xml.Close("articulations");
            // The sign works as for the marks above: a negative value gives the inverted fermata,
            // a positive one the upright.
            if (stem->GetFermata() != 0)
                m_xml.Empty("fermata", XmlOut::Attr("type", stem->GetFermata() < 0 ? "inverted" : "upright"));
        }
        // A glissando from or to this head; an arpeggio before the chord, on each of its heads.
        if (head->GetGlissandoIn())
            m_xml.Empty("glissando", XmlOut::Attr("type", "stop") + XmlOut::Attr("number", 1));
        if (head->GetGlissandoOut())
            m_xml.Empty("glissando", XmlOut::Attr("type", "start") + XmlOut::Attr("number", 1) +
                                         XmlOut::Attr("line-type", "solid"));
        if (const CArpeggioChunk* arpeggio = event ? event->GetArpeggio() : nullptr)
            m_xml.Empty("arpeggiate", arpeggio->GetKind() == CArpeggioChunk::kArrowDown
                                          ? XmlOut::Attr("direction", "down")
                                          : std::string());
        // Undoes the step made above before the element itself is opened at the normal depth.
        m_xml.Deepen(-1);
        notations.swap(m_out);
        m_out.swap(saved);
    }
    if (!notations.empty()) {
        m_xml.Open("notations");
        m_out += notations;
        m_xml.Close("notations");
    }
    // Lyrics go after the notations, as the schema has it, and grace notes carry none.
    if (firstHead && !grace)
        WriteLyrics(stem, staffNumber);
    m_xml.Close("note");
    if (grace)
        ++m_counts.graceNotes;
    else
        ++m_counts.notes;
}

} // namespace

// Keeps a reference to the score and the bare job pointer, so both must live until the last export
// with this object is done. The job may be null, in which case there is no progress and no
// cancelling.
CMusicXmlWriter::CMusicXmlWriter(const CScore& score, IProgressJob* job) : m_score(score), m_job(job) {}

// May be called again: error, counts and output are reset and a new Writer is made each time. On
// failure the output is emptied, so a caller does not get half a document, and the reason stays in
// m_error.
bool CMusicXmlWriter::WriteText(std::string& out)
{
    m_error.clear();
    m_counts = {};
    out.clear();
    Writer writer(m_score, m_job, m_counts, out);
    if (!writer.Run(m_error)) {
        out.clear();
        return false;
    }
    return true;
}

// The whole text is made before the file is touched, so a cancelled export creates no file. The
// replacement is committed last, after writing and closing have succeeded, and each failing step
// leaves its own message.
bool CMusicXmlWriter::WriteFile(const std::string& path, std::string* written)
{
    std::string own;
    // With `written` given, the caller's string holds the document and keeps it even if a file
    // step fails afterwards; otherwise a local string is used and dropped.
    std::string& text = written ? *written : own;
    if (!WriteText(text))
        return false;
    CReplacementFile file(path);
    if (file.Create() < 0) {
        m_error = "the file cannot be created";
        return false;
    }
    if (!file.Write(text.data(), text.size()) || !file.Close()) {
        m_error = "the file cannot be written";
        return false;
    }
    if (!file.Commit()) {
        m_error = "the file cannot be put in place";
        return false;
    }
    return true;
}

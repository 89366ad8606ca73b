// MusicXML harmony elements to guitar-chord symbols.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <stdexcept>

#include "import/musicxml/MusicXmlImporter.h"
#include "import/musicxml/MusicXmlReading.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/edit/EditTransaction.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/VerticalEvent.h"

using namespace musicxml;

namespace {

// Numbers the steps from C = 1 to B = 7. The match is exact, so "c" or an empty text gives 0,
// which ReadPitchName takes as a failure.
int StepLetter(const std::string& step)
{
    static const char* const letters[] = {"C", "D", "E", "F", "G", "A", "B"};
    for (int i = 0; i < 7; ++i)
        if (step == letters[i])
            return i + 1;
    return 0;
}

// A root or bass: "<prefix>-step" first, then optionally "<prefix>-alter".
bool ReadPitchName(const CMVXmlElement* element, const std::string& prefix, uint8_t& code)
{
    // A null element is allowed and fails like one without children. The step has to be the very
    // first child.
    const CMVXmlElement* step = element ? element->firstChild : nullptr;
    if (!step || step->name != prefix + "-step")
        return false;
    const int letter = StepLetter(Trimmed(step->text));
    if (letter == 0)
        return false;
    // The low six bits hold the letter, the top two the alteration: 0x40 for 1, 0x80 for -1. F
    // with alter 1 becomes 4 | 0x40 = 0x44.
    code = static_cast<uint8_t>((code & 0xC0) | letter);
    const CMVXmlElement* alter = step->nextSibling;
    if (alter && alter->name == prefix + "-alter") {
        const std::string text = Trimmed(alter->text);
        // An alter element clears the old alteration before its own is set, so "0" gives a
        // natural. Without that element the two bits passed in by the caller stay.
        code &= 0x3F;
        if (text == "1")
            code |= 0x40;
        else if (text == "-1")
            code |= 0x80;
    }
    return true;
}

// ParseInt gives 0 for bad text and cannot report it, so ReadDegree asks here first; a 0 read from
// rubbish would otherwise pass as a real alteration. One sign and at least one digit are needed:
// "-1" and " 2 " pass, while "", "+" and "0.5" fail.
bool IsInteger(std::string_view text)
{
    const std::string t = Trimmed(text);
    std::size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
    if (i >= t.size())
        return false;
    for (; i < t.size(); ++i)
        if (t[i] < '0' || t[i] > '9')
            return false;
    return true;
}

} // namespace

std::span<const ChordKindTexts> musicxml::ChordKindTable()
{
    // Static storage keeps the returned span valid after the call. An empty string means that the
    // kind has nothing for that part of the symbol: "minor-seventh" gives "min" and "7" and no
    // augmentation.
    static constexpr ChordKindTexts table[] = {
        {"major", "", "", ""},
        {"minor", "min", "", ""},
        {"augmented", "aug", "", ""},
        {"diminished", "dim", "", ""},
        {"dominant", "", "7", ""},
        {"major-seventh", "maj", "7", ""},
        {"minor-seventh", "min", "7", ""},
        {"diminished-seventh", "dim", "7", ""},
        {"augmented-seventh", "aug", "7", ""},
        // A minor seventh with a flattened fifth.
        {"half-diminished", "min", "7", "b5"},
        {"major-minor", "min", "", "(maj7)"},
        {"major-sixth", "", "6", ""},
        {"minor-sixth", "min", "6", ""},
        {"dominant-ninth", "", "9", ""},
        {"major-ninth", "maj", "9", ""},
        {"minor-ninth", "min", "9", ""},
        {"dominant-11th", "", "11", ""},
        {"major-11th", "maj", "11", ""},
        {"minor-11th", "min", "11", ""},
        {"dominant-13th", "", "13", ""},
        {"major-13th", "maj", "13", ""},
        {"minor-13th", "min", "13", ""},
        {"suspended-second", "", "", "sus2"},
        {"suspended-fourth", "", "", "sus4"},
        {"Neapolitan", "", "", "N"},
        {"Italian", "", "", "It"},
        {"French", "", "", "Fr"},
        {"German", "", "", "Ge"},
        {"pedal", "", "", "ped"},
        {"power", "", "", "5"},
        {"Tristan", "", "", "Tristan"},
    };
    return table;
}

// Looks the trimmed text up in the table by exact, case-sensitive comparison. An unknown kind
// returns false, and ReadHarmony then drops the whole chord. The parentheses flag is set in either
// case and is meant for the ReadDegree calls that follow.
bool CMusicXmlImporter::ReadKind(const CMVXmlElement* element, CGuitarChordChunk& chord, bool& parentheses)
{
    parentheses = Attribute(element, "parentheses-degrees") == "yes";
    const std::string kind = Trimmed(element->text);
    for (const ChordKindTexts& row : ChordKindTable())
        if (kind == row.kind) {
            if (*row.tonality)
                chord.SetTonality(row.tonality);
            if (*row.extension)
                chord.SetExtension(row.extension);
            if (*row.augmentation)
                chord.SetAugmentation(row.augmentation);
            return true;
        }
    return false;
}

// Appends one degree to the chord's augmentation text. The children must be degree-value,
// degree-alter and degree-type, in this order and with nothing between them; a failed check
// returns before the chord is touched. The caller keeps opened across all degrees of one harmony,
// so that they share a single pair of brackets.
bool CMusicXmlImporter::ReadDegree(const CMVXmlElement* element, CGuitarChordChunk& chord, bool parentheses,
                                   bool& opened)
{
    if (Attribute(element, "print-object") == "no")
        return false;
    const CMVXmlElement* value = element->firstChild;
    if (!value || value->name != "degree-value" || ParseInt(value->text) < 1)
        return false;
    const CMVXmlElement* alter = value->nextSibling;
    if (!alter || alter->name != "degree-alter" || !IsInteger(alter->text))
        return false;
    const bool plusMinus = Attribute(alter, "plus-minus") == "yes";
    const CMVXmlElement* type = alter->nextSibling;
    if (!type || type->name != "degree-type" || type->text.empty())
        return false;
    const int32_t alteration = ParseInt(alter->text);
    std::string prefix;
    // The sign of the alteration picks the prefix: value 9 gives "#9" for 1 and "b9" for -1, or
    // "+9" and "-9" with plus-minus. An alteration of 0 is accepted just for the type "add", as
    // "add9".
    if (alteration >= 1)
        prefix = plusMinus ? "+" : "#";
    else if (alteration < 0)
        prefix = plusMinus ? "-" : "b";
    else if (Trimmed(type->text) == "add")
        prefix = "add";
    else
        return false;
    char piece[32];
    // At most "add" and ten digits, 13 characters, so the buffer of 32 is never filled.
    std::snprintf(piece, sizeof piece, "%s%d", prefix.c_str(), static_cast<int>(ParseInt(value->text)));
    std::string augmentation = chord.GetAugmentation();
    if (!parentheses) {
        augmentation += piece;
    } else if (!opened) {
        augmentation += std::string("(") + piece + ")";
        opened = true;
    } else if (!augmentation.empty() && augmentation.back() == ')') {
        // Taking the closing bracket off lets this degree join the earlier ones: "(b5)" and "#9"
        // become "(b5#9)".
        augmentation.pop_back();
        augmentation += std::string(piece) + ")";
    } else {
        return false;
    }
    chord.SetAugmentation(augmentation);
    return true;
}

// Sets one string's fret and, where given, a barre. It needs the string count and the base fret
// already stored in the chord, which ReadFrame sees to. The children must be string, fret, then
// optionally fingering and barre; anything after them is refused before the chord changes.
bool CMusicXmlImporter::ReadFrameNote(const CMVXmlElement* element, CGuitarChordChunk& chord)
{
    const CMVXmlElement* string = element->firstChild;
    if (!string || string->name != "string")
        return false;
    const CMVXmlElement* fret = string->nextSibling;
    if (!fret || fret->name != "fret")
        return false;
    const CMVXmlElement* next = fret->nextSibling;
    if (next && next->name == "fingering")
        next = next->nextSibling;
    const CMVXmlElement* barre = nullptr;
    if (next && next->name == "barre") {
        barre = next;
        next = next->nextSibling;
    }
    if (next)
        return false;
    const CGuitarChunkData& data = chord.GetData();
    const int strings = data.StringCount();
    // MusicXML numbers the strings from 1 at the highest, the index here runs the other way: of
    // six strings, string 6 is index 0 and string 1 is index 5. The subtraction is done in 64 bits
    // because ParseInt can return INT32_MIN.
    const int64_t s = int64_t{strings} - ParseInt(string->text);
    if (s < 0 || s >= strings)
        return false;
    const int firstFret = data.BaseFret();
    const int64_t fretNumber = ParseInt(fret->text);
    // With a base fret the rows count from it, the base fret itself being row 1: fret 7 over base
    // fret 5 is row 3. With base fret 0 the fret number is the row.
    const int64_t row = firstFret == 0 ? fretNumber : fretNumber + 1 - firstFret;
    if (row < 0 || row > data.RowCount() - 2)
        return false;
    chord.SetStringFret(static_cast<int>(s), static_cast<int>(row), 0x01);
    // The fret is stored by now, so a failure in the barre below does not take it back.
    if (!barre)
        return true;
    std::string type;
    if (!barre->GetAttribute("type", type))
        return false;
    if (type == "start") {
        chord.SetBarreStart(static_cast<int>(s), static_cast<int>(row));
        return true;
    }
    if (type == "stop") {
        // A stop joins the nearest lower index that carries a start. The start must therefore come
        // earlier in the frame; without one the note fails, and ReadFrame stops with it.
        for (int64_t other = s - 1; other >= 0; --other)
            if ((chord.GetData().strings[static_cast<std::size_t>(other)] & CGuitarChunkData::kBarreStart) != 0) {
                chord.SetBarre(static_cast<int>(other), static_cast<int>(s));
                return true;
            }
        return false;
    }
    return true;
}

// Fills the fret diagram step by step, storing each count as soon as it is read. A false return
// leaves the steps done so far in the chord. ReadHarmony ignores the result, so a bad frame does
// not cost the chord symbol.
bool CMusicXmlImporter::ReadFrame(const CMVXmlElement* element, CGuitarChordChunk& chord)
{
    CGuitarChunkData data = chord.GetData();
    const CMVXmlElement* child = element->firstChild;
    // String and fret counts feed four-bit fields.
    if (!child || child->name != "frame-strings")
        return false;
    const int32_t strings = ParseInt(child->text);
    if (strings < 1 || strings > 15)
        return false;
    // Strings go into the high four bits and frets + 1 into the low four: 6 strings and 4 frets
    // make 0x65. The extra one is why at most 14 frets are accepted.
    data.stringsAndFrets = static_cast<uint8_t>((strings << 4) | (data.stringsAndFrets & 0x0F));
    chord.SetData(data, chord.GetDisplayModeOverride());
    child = child->nextSibling;
    if (!child || child->name != "frame-frets")
        return false;
    const int32_t frets = ParseInt(child->text);
    if (frets < 1 || frets > 14)
        return false;
    data.stringsAndFrets = static_cast<uint8_t>((data.stringsAndFrets & 0xF0) | (frets + 1));
    chord.SetData(data, chord.GetDisplayModeOverride());
    child = child->nextSibling;
    int first = 0;
    if (child && child->name == "first-fret") {
        first = ParseInt(child->text);
        if (first < 0 || first > 15)
            return false;
        child = child->nextSibling;
    }
    data.baseFret = static_cast<uint8_t>((data.baseFret & 0xF0) | first);
    // This has to be stored before the frame notes are read, since ReadFrameNote takes the string
    // count and base fret from the chord and not from this local copy.
    chord.SetData(data, chord.GetDisplayModeOverride());
    if (!child)
        return false;
    for (; child; child = child->nextSibling)
        if (child->name != "frame-note" || !ReadFrameNote(child, chord))
            return false;
    chord.ClearFretFlags();
    for (int s = 0; s < chord.GetData().StringCount(); ++s)
        if ((chord.GetStringFret(s) & 0x30) == 0)
            chord.SetStringFret(s, 0, 0x02);
    return true;
}

// Builds the chord apart from the score and inserts it near the end. Until then the unique_ptr
// owns it, so a false return for a bad root, an unknown kind or an absent measure simply discards
// it. A bad bass, degree or frame costs just that detail.
bool CMusicXmlImporter::ReadHarmony(const CMVXmlElement* element, int partIndex, int m, int64_t p)
{
    auto chord = std::make_unique<CGuitarChordChunk>(m_transaction->NewObjectId());
    std::string printObject, printFrame;
    const bool hasObject = element->GetAttribute("print-object", printObject);
    const bool hasFrame = element->GetAttribute("print-frame", printFrame);
    int appearance = 0;
    bool hidden = false;
    // The display mode follows from both attributes and their presence: print-frame "yes" gives 2
    // on its own but 1 beside print-object "yes", and print-frame "no" gives 3 in each branch. The
    // SetData calls below pass it again so that it is kept.
    if (!hasObject) {
        appearance = !hasFrame ? 0 : printFrame == "no" ? 3 : 2;
    } else if (printObject == "no") {
        hidden = true;
        appearance = hasFrame && printFrame == "no" ? 3 : 0;
    } else {
        appearance = !hasFrame ? 0 : printFrame == "no" ? 3 : 1;
    }
    chord->SetData(chord->GetData(), appearance);
    if (hidden)
        chord->SetHidden(true);

    // Where an element is repeated, the first root, kind and bass count, but the last frame and
    // staff.
    const CMVXmlElement* root = FirstChild(element, "root");
    const CMVXmlElement* kind = FirstChild(element, "kind");
    const CMVXmlElement* bass = FirstChild(element, "bass");
    const CMVXmlElement* frame = LastChild(element, "frame");
    const CMVXmlElement* staffElement = LastChild(element, "staff");
    CGuitarChunkData data = chord->GetData();
    if (!root || !kind || !ReadPitchName(root, "root", data.root))
        return false;
    chord->SetData(data, appearance);
    bool parentheses = false;
    if (!ReadKind(kind, *chord, parentheses))
        return false;
    if (bass) {
        // ReadKind has changed the chord since data was taken, so a fresh copy is needed; storing
        // the older one could undo the kind.
        data = chord->GetData();
        uint8_t code = 0;
        if (ReadPitchName(bass, "bass", code)) {
            data.bass = code;
            chord->SetData(data, appearance);
        }
    }
    bool opened = false;
    for (const CMVXmlElement* child = element->firstChild; child; child = child->nextSibling)
        if (child->name == "degree")
            ReadDegree(child, *chord, parentheses, opened);
    if (frame)
        ReadFrame(frame, *chord);

    int staffIndex = 0;
    // Staff numbers start at 1. A missing, zero or negative number leads to the first staff, and
    // the 64-bit subtraction keeps INT32_MIN from overflowing.
    if (staffElement && !staffElement->text.empty())
        staffIndex = std::max<int64_t>(int64_t{ParseInt(staffElement->text)} - 1, 0);
    MusicXmlStaffRecord* staff = GetStaffRecord(*m_parts[static_cast<std::size_t>(partIndex)], staffIndex);
    CMeasure* measure = staff ? staff->staff->GetMeasure(m) : nullptr;
    if (!measure)
        return false;
    const int32_t position = PlacedPosition(p);
    chord->SetXPosition(position);
    // Ownership passes to the measure here; from now on the chord is reached through the returned
    // pointer.
    auto* inserted = static_cast<CGuitarChordChunk*>(measure->InsertChunk(std::move(chord)));
    if (!inserted)
        return false;
    ++m_counts.harmonies;
    std::string relative;
    // A chord with its own relative-x stays where it was placed and is not spread.
    if (element->GetAttribute("relative-x", relative) && !relative.empty())
        return true;
    // Chords on one position spread over the second half of the gap after the previous column.
    CMeasureChunk* shared = measure->FindPreviousChunk(inserted, CGuitarChordChunk::kTag);
    if (!shared || shared->GetXPosition() != position)
        return true;
    std::vector<CMeasureChunk*> list = {inserted, shared};
    double n0 = 0;
    // Walks back to the nearest vertical event and collects the chords on the way. If there is no
    // such event, n0 stays 0, the start of the measure.
    for (CMeasureChunk* c = measure->FindPreviousChunk(shared, 0); c; c = measure->FindPreviousChunk(c, 0)) {
        if (dynamic_cast<CVerticalEventChunk*>(c)) {
            n0 = c->GetXPosition();
            break;
        }
        if (c->GetTag() == CGuitarChordChunk::kTag)
            list.push_back(c);
    }
    const double count = static_cast<double>(list.size());
    // With the column at 400, the previous one at 200 and two chords, step is 200 / 4 = 50 and x
    // starts at 300, so the chords land at 350 and 400.
    const double step = (position - n0) / (2 * count);
    double x = (position + n0) / 2;
    for (CMeasureChunk* c : list) {
        x += step;
        c->SetXPosition(static_cast<int32_t>(x));
    }
    // The new positions can break the order of the measure's chunks, so they are sorted again.
    measure->SortChunks();
    return true;
}

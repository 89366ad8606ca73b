// Notations, lyrics, directions, barlines and print breaks of a MusicXML
// measure, and the final pass over the new part.
#include <algorithm>
#include <climits>
#include <numeric>

#include "import/musicxml/MusicXmlImporter.h"
#include "import/musicxml/MusicXmlReading.h"
#include "score/LayoutServices.h"
#include "score/Measure.h"
#include "score/MeasureTimingBatch.h"
#include "score/Part.h"
#include "score/ProgressJob.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/edit/EditTransaction.h"
#include "score/symbols/Barline.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/SpanLines.h"
#include "score/symbols/Stem.h"
#include "score/symbols/Tuplet.h"
#include "score/symbols/VerticalEvent.h"

using namespace musicxml;

namespace {

// Callers add or subtract in 64 bits and pass the sum here, so a marker one unit left of column 0
// becomes 0 and one right of INT32_MAX stays there instead of wrapping.
int32_t ToPosition(int64_t x)
{
    return static_cast<int32_t>(std::clamp<int64_t>(x, 0, INT32_MAX));
}

// Gives -1 for a null measure or one without a system; Follows then refuses the pair.
int SystemIndexOf(const CMeasure* measure)
{
    return measure && measure->GetSystem() ? measure->GetSystem()->GetIndex() : -1;
}

// The measure of `staff` in the system of `measure`, walking up or down the system.
CMeasure* MeasureOnStaff(CMeasure* measure, const CStaff* staff)
{
    // A null staff gets target -1, which no staff index undercuts, so the walk then goes upwards.
    const int target = staff ? staff->GetIndex() : -1;
    // The guard bounds the walk at twice the staff limit plus one step, so a chain of measures
    // that does not lead to the wanted staff still ends.
    for (int guard = 0; measure && measure->GetStaff() != staff && guard <= CMusicXmlImporter::kMaxStaves * 2;
         ++guard) {
        const CStaff* own = measure->GetStaff();
        // Comparing staff indexes at each step picks the direction: from staff 0 to staff 2 the
        // walk goes down twice, from staff 3 it goes up once.
        measure = own && own->GetIndex() < target ? measure->GetMeasureBelow(false) : measure->GetMeasureAbove(false);
    }
    return measure && measure->GetStaff() == staff ? measure : nullptr;
}

// Whether (measure b, x b) lies after (measure a, x a) on one staff.
bool Follows(const CMeasure* a, int32_t xa, const CMeasure* b, int32_t xb)
{
    // The system index outranks x, because x starts again in each system: x 10 in system 1 follows
    // x 500 in system 0. Equal positions do not follow each other, so an empty span is refused.
    const int sa = SystemIndexOf(a), sb = SystemIndexOf(b);
    return sa >= 0 && sb >= 0 && (sb > sa || (sb == sa && xb > xa));
}

} // namespace

// Only gathers data into info; nothing reaches the score here. ReadNote applies it once the stem
// and note exist, through ApplyArticulations, ApplySlurs and ApplyNoteExtras. The dynamics are
// kept as pointers into the XML tree, so the tree has to live until ApplyNoteExtras has run.
bool CMusicXmlImporter::ReadNotations(const CMVXmlElement* element, MusicXmlNoteInfo& info)
{
    if (!element->firstChild)
        return false;
    for (const CMVXmlElement* child = element->firstChild; child; child = child->nextSibling) {
        if (child->name == "tuplet")
            ReadTuplet(child, info);
        else if (child->name == "slur")
            ReadSlur(child, info);
        else if (child->name == "dynamics")
            info.dynamics.push_back(child);
        else if (child->name == "technical")
            ReadTechnical(child, info);
        else if (child->name == "articulations")
            ReadArticulations(child, info);
    }
    return true;
}

void CMusicXmlImporter::ReadTuplet(const CMVXmlElement* element, MusicXmlNoteInfo& info)
{
    // Set for a start and a stop alike. ApplyNoteExtras finds out from m_tuplets whether the note
    // opens a tuplet or extends one, so the type matters here only for closing.
    info.tupletSeen = true;
    std::string value;
    if (element->GetAttribute("number", value))
        info.tupletNumber = ParseInt(value);
    if (element->GetAttribute("type", value) && value == "stop")
        info.tupletStop = true;
}

void CMusicXmlImporter::ReadSlur(const CMVXmlElement* element, MusicXmlNoteInfo& info)
{
    std::string value;
    int slot = 0;
    // Numbers 1 to 6 give slots 0 to 5. A slur without a number uses slot 0, the same as number 1,
    // and a number outside the range drops the element before any slot is touched.
    if (element->GetAttribute("number", value)) {
        const int32_t number = ParseInt(value);
        if (number < 1 || number > 6)
            return;
        slot = number - 1;
    }
    MusicXmlSlurSlot& target = info.slurs[static_cast<std::size_t>(slot)];
    if (element->GetAttribute("type", value)) {
        if (value == "start")
            target.type = 1;
        else if (value == "stop")
            target.type = 2;
        else if (value == "continue")
            target.type = 3;
        // A note may carry both a stop and a start of one number. type keeps just the word read
        // last, so these two flags remember both, in whichever order the file gives them.
        target.start = target.start || value == "start";
        target.stop = target.stop || value == "stop";
    }
    // Placement stays as it was when the attribute is absent or has another value. EndSlur tests
    // for 2 alone, so a slur without a placement is handled like one placed above.
    if (element->GetAttribute("placement", value)) {
        if (value == "above")
            target.placement = 1;
        else if (value == "below")
            target.placement = 2;
    }
}

bool CMusicXmlImporter::ReadTechnical(const CMVXmlElement* element, MusicXmlNoteInfo& info)
{
    if (!element->firstChild)
        return false;
    for (const CMVXmlElement* child = element->firstChild; child; child = child->nextSibling) {
        if (child->name == "string")
            info.technicalString = ParseInt(child->text);
        else if (child->name == "fret")
            info.technicalFret = ParseInt(child->text);
    }
    return true;
}

void CMusicXmlImporter::ReadArticulations(const CMVXmlElement* element, MusicXmlNoteInfo& info)
{
    for (const CMVXmlElement* child = element->firstChild; child; child = child->nextSibling) {
        // Picks the field for the sign, or null for a sign that is not handled. The field then
        // holds 1 for present and 2 for placed below, while 0 goes on meaning that the note has no
        // such sign.
        int* target = child->name == "accent"          ? &info.accent
                      : child->name == "strong-accent" ? &info.strongAccent
                      : child->name == "staccato"      ? &info.staccato
                      : child->name == "tenuto"        ? &info.tenuto
                                                       : nullptr;
        if (target)
            *target = Attribute(child, "placement") == "below" ? 2 : 1;
    }
}

// Fills one record per verse for this note and keeps the staff's list of verses whose extender
// line is still open. That list outlives the note: ApplyNoteExtras uses it to continue the line
// under later notes.
void CMusicXmlImporter::ReadLyric(const CMVXmlElement* element, std::vector<CLyricRecord>& lyrics,
                                  std::vector<int>& extenders)
{
    std::string number;
    // Verse numbers count from 1 in the file and from 0 here, and a lyric without a number is
    // verse 0. The subtraction is done in 64 bits so the smallest int cannot wrap into the valid
    // range.
    const int64_t verse = element->GetAttribute("number", number) ? int64_t{ParseInt(number)} - 1 : 0;
    if (verse < 0 || verse >= kMaxVerses)
        return;
    const int v = static_cast<int>(verse);
    // Keeps each verse in the list once, so the single erase-remove below is enough to close it.
    auto addExtender = [&] {
        if (std::find(extenders.begin(), extenders.end(), v) == extenders.end())
            extenders.push_back(v);
    };
    char separator = ' ';
    std::string text;
    for (const CMVXmlElement* child = element->firstChild; child; child = child->nextSibling) {
        if (child->name == "syllabic") {
            const std::string kind = Trimmed(child->text);
            if (kind == "single" || kind == "end")
                separator = ' ';
            else if (kind == "begin" || kind == "middle")
                separator = '-';
        } else if (child->name == "text") {
            text = child->text;
            // A real syllable ends the verse's open extender line, while a lone underscore opens
            // or continues one. Children are taken in file order, so a text followed by an extend
            // closes the old line and opens a new one from this syllable.
            if (text != "_")
                extenders.erase(std::remove(extenders.begin(), extenders.end(), v), extenders.end());
            else
                addExtender();
        } else if (child->name == "extend") {
            addExtender();
        }
    }
    CLyricRecord record;
    record.Set(text, static_cast<uint8_t>(separator), v);
    // The vector is indexed by verse, so a note with only verse 2 still gets an entry for verse 0
    // and 1 below it. A second lyric for the same verse on this note replaces the first.
    if (lyrics.size() < static_cast<std::size_t>(v) + 1)
        lyrics.resize(static_cast<std::size_t>(v) + 1);
    lyrics[static_cast<std::size_t>(v)] = record;
    ++m_counts.lyrics;
}

// Called from ReadNote for a stem on a staff that is not tablature. Without any sign it returns
// before touching the stem, so no change is recorded for the undo.
void CMusicXmlImporter::ApplyArticulations(CStemChunk* stem, const MusicXmlNoteInfo& info)
{
    if (!info.staccato && !info.accent && !info.strongAccent && !info.tenuto)
        return;
    // Starts from the signs the stem already has, so those the note does not mention stay as they
    // are.
    CStemArticulations record = stem->GetArticulations();
    auto set = [&](int index, int placement) {
        // Placement 2 is stored as 1, any other nonzero placement as -1, which the byte holds as
        // 255. A placement of 0 leaves the entry alone.
        if (placement != 0)
            record[index] = static_cast<uint8_t>(placement == 2 ? 1 : -1);
    };
    set(CStemArticulations::kStaccato, info.staccato);
    set(CStemArticulations::kAccent, info.accent);
    set(CStemArticulations::kSoftAccent, info.strongAccent);
    set(CStemArticulations::kTenuto, info.tenuto);
    stem->ChangeArticulationsUndoable(m_transaction, record);
}

// A start is merely remembered in m_slurSlots, which lasts from note to note; the slur itself is
// created by EndSlur when the matching stop comes, since both ends are needed then. A start that
// no stop follows creates nothing.
void CMusicXmlImporter::ApplySlurs(const MusicXmlNoteInfo& info, CStemChunk* stem)
{
    CMeasure* measure = stem->GetMeasure();
    CVerticalEventChunk* event = stem->GetVerticalEvent();
    if (!measure || !event)
        return;
    const int32_t x = event->GetXPosition();
    for (std::size_t i = 0; i < info.slurs.size(); ++i) {
        SlurSlot& slot = m_slurSlots[i];
        // A note that ends one slur and begins the next of the same number: the stop first.
        const MusicXmlSlurSlot& given = info.slurs[i];
        if (given.stop)
            EndSlur(slot, measure, x);
        // The start flag outranks type. With a start read first and a stop second, type is 2, yet
        // the slot must still be opened again after EndSlur has emptied it.
        switch (given.start ? 1 : given.type) {
        case 1:
            slot.measure = measure;
            // The start marker stands one unit left of the column, so the column lies inside the
            // span: a note at 480 starts its slur at 479.
            slot.position = ToPosition(int64_t{x} - 1);
            slot.voice = stem->GetVoice();
            slot.placement = info.slurs[i].placement;
            break;
        case 3:
            // A slur that continues in a different voice than it began in is no longer tied to one
            // voice, which -1 records until EndSlur passes it on.
            if (stem->GetVoice() != slot.voice)
                slot.voice = -1;
            break;
        default: break;
        }
    }
}

// Closes the slot and creates the slur if its end lies after its start. From a start column 480
// and a stop column 960 in one system the markers become 479 and 961.
void CMusicXmlImporter::EndSlur(SlurSlot& slot, CMeasure* measure, int32_t x)
{
    if (!slot.measure)
        return;
    // Both markers must stand on the staff where the slur began, so a stop read on another staff
    // is moved to that staff's measure in the same system.
    CMeasure* end = MeasureOnStaff(measure, slot.measure->GetStaff());
    const int32_t endX = ToPosition(int64_t{x} + 1);
    if (end && Follows(slot.measure, slot.position, end, endX)) {
        if (CSlurChunkData* slur =
                CSlurChunkData::CreateSlurUndoable(m_transaction, *slot.measure, slot.position, *end, endX)) {
            slur->SetVoice(slot.voice);
            slur->PlaceAboveOrBelow(m_transaction, slot.placement == 2);
            // FinishImport fits the slurs in this list to their columns again after respacing.
            m_createdSlurs.push_back(slur);
            ++m_counts.slurs;
        }
    }
    // The slot is emptied even when no slur could be created, so a later stop of this number
    // cannot pair with the old start.
    slot = SlurSlot{};
}

// Last step of ReadNote, run when the note's column exists. It opens or extends the tuplet,
// carries open lyric extenders on, writes the lyrics and then places the dynamics.
void CMusicXmlImporter::ApplyNoteExtras(const MusicXmlNoteInfo& info, std::vector<CLyricRecord>& lyrics,
                                        CVerticalEventChunk* event, CMeasure* measure, MusicXmlStaffRecord& staff,
                                        int slot)
{
    const int32_t x = event->GetXPosition();
    // A ratio of 1:1, a count of zero or less, or a note without a voice slot or measure gives no
    // tuplet at all.
    const bool modified = (info.actualNotes != 1 || info.normalNotes != 1) && info.actualNotes > 0
                          && info.normalNotes > 0 && slot >= 0 && measure;
    if (modified && info.tupletSeen) {
        auto found = m_tuplets.find(info.tupletNumber);
        if (found != m_tuplets.end() && found->second) {
            // The tuplet is already open, so its end marker moves to just right of this column:
            // for a note at 960 it goes to 961.
            if (CLongChunkEnd* end = found->second->GetEnd())
                end->MoveUndoable({}, ToPosition(int64_t{x} + 1), m_transaction);
        } else {
            // The file gives a nested note's whole modification: the tuplets
            // still open around it in its voice take their share first. A
            // tuplet of its own keeps the file's counts (4:2 stays 4:2).
            int64_t actual = info.actualNotes, normal = info.normalNotes;
            bool nested = false;
            for (const auto& [number, open] : m_tuplets)
                if (number != info.tupletNumber && open && open->GetVoice() == slot && open->GetBegin()
                    && open->GetBegin()->GetMeasure() == measure && open->ScalesLengths()) {
                    // Dividing by the outer ratio is done by multiplying crosswise. A note marked
                    // 9:4 inside an open 3:2 gives 9*2 = 18 and 4*3 = 12, which the common divisor
                    // 6 below reduces to 3:2 for the inner tuplet.
                    actual *= open->GetNormalCount();
                    normal *= open->GetActualCount();
                    nested = true;
                }
            const int64_t common = nested ? std::gcd(actual, normal) : 1;
            actual /= common;
            normal /= common;
            // When the outer tuplets already explain the whole modification the rest is 1:1 and no
            // tuplet is made. The products are 64-bit, so they are checked before being narrowed
            // to int.
            if (actual != normal && actual <= INT32_MAX && normal <= INT32_MAX)
                if (CTupletChunkData* tuplet =
                        CreateTupletAt(measure, x, static_cast<int>(actual), static_cast<int>(normal), slot))
                    m_tuplets[info.tupletNumber] = tuplet;
        }
        // Closed only after the note has been taken in, so the last member still lies before the
        // end marker.
        if (info.tupletStop)
            m_tuplets.erase(info.tupletNumber);
    } else if (modified && !info.chord) {
        ApplyImpliedTuplet(info, measure, x, slot);
    }
    // A verse with an open extender but no syllable on this note gets an underscore, which carries
    // the line on. A syllable the note does have is kept, as only empty records are filled.
    for (int v : staff.openExtenders) {
        if (v < 0 || v >= kMaxVerses)
            continue;
        if (lyrics.size() < static_cast<std::size_t>(v) + 1)
            lyrics.resize(static_cast<std::size_t>(v) + 1);
        if (lyrics[static_cast<std::size_t>(v)].empty)
            lyrics[static_cast<std::size_t>(v)].Set("_", 95, v);
    }
    for (std::size_t i = 0; i < lyrics.size(); ++i)
        event->ChangeLyricUndoable(m_transaction, static_cast<int>(i), lyrics[i]);
    for (const CMVXmlElement* dynamics : info.dynamics)
        InsertDynamics(dynamics, event->GetMeasure(), ToPosition(int64_t{x} - 1));
}

// Opens a tuplet around a single column, from x - 1 to x + 1. Later members widen it by moving the
// end marker. Returns null, with nothing counted or listed, when the tuplet cannot be created.
CTupletChunkData* CMusicXmlImporter::CreateTupletAt(CMeasure* measure, int32_t x, int actual, int normal, int slot)
{
    CTupletChunkData* tuplet =
        CreateTupletUndoable(m_transaction, measure, ToPosition(int64_t{x} - 1), measure, ToPosition(int64_t{x} + 1));
    if (!tuplet)
        return nullptr;
    // The label function takes the counts in the opposite order to SetRatio: normal first, then
    // actual.
    tuplet->SetRatio(actual, normal, DefaultTupletLabel(normal, actual));
    // The tuplet scales its own voice only.
    tuplet->SetVoice(slot);
    m_createdTuplets.push_back(tuplet);
    ++m_counts.tuplets;
    return tuplet;
}

// Serves notes that have a time modification but no tuplet element. They either belong to a tuplet
// the file opened or are grouped by counting durations. ApplyNoteExtras leaves out chord and grace
// notes, which would otherwise be counted as extra time.
void CMusicXmlImporter::ApplyImpliedTuplet(const MusicXmlNoteInfo& info, CMeasure* measure, int32_t x, int slot)
{
    // Inside a tuplet the file opened for this voice, the note is one of its members.
    for (const auto& [number, open] : m_tuplets)
        if (open && open->GetVoice() == slot && open->GetEnd() && open->GetEnd()->GetMeasure() == measure) {
            // The end moves only to the right: a note before the end marker is already inside and
            // changes nothing.
            if (open->GetEnd()->GetXPosition() <= x)
                open->GetEnd()->MoveUndoable({}, ToPosition(int64_t{x} + 1), m_transaction);
            return;
        }
    // The key is measure and voice slot, so an implied group never crosses a barline or mixes
    // voices. A key seen for the first time gives an empty record, which fails the test below and
    // starts a group.
    ImpliedTuplet& implied = m_impliedTuplets[{measure, slot}];
    const bool continues = implied.data && implied.actual == info.actualNotes && implied.normal == info.normalNotes
                           && implied.filled < implied.length && implied.data->GetEnd();
    if (continues) {
        implied.data->GetEnd()->MoveUndoable({}, ToPosition(int64_t{x} + 1), m_transaction);
    } else {
        implied = ImpliedTuplet{};
        implied.data = CreateTupletAt(measure, x, info.actualNotes, info.normalNotes, slot);
        implied.actual = info.actualNotes;
        implied.normal = info.normalNotes;
        // The first note's duration times the actual count gives the group's full length. Triplet
        // eighths of duration 2 at 3:2 give 6: three notes fill 2, 4 and 6, and the fourth finds
        // the group full and starts another.
        implied.length = std::max<int64_t>(info.duration, 1) * info.actualNotes;
    }
    // A zero duration counts as 1, so such notes still fill the group and it comes to an end.
    implied.filled += std::max<int64_t>(info.duration, 1);
}

// Handles the wedges, dynamics and pedals of one direction at position p, which it does not move.
// Returns false when the element is empty or its staff has no measure m.
bool CMusicXmlImporter::ReadDirection(const CMVXmlElement* element, int partIndex, int m, int64_t p)
{
    if (!element->firstChild)
        return false;
    const CMVXmlElement* staffElement = LastChild(element, "staff");
    // Staff numbers count from 1; a missing, zero or negative number selects the first staff.
    const int staffIndex = staffElement ? std::max(ParseInt(staffElement->text) - int64_t{1}, int64_t{0}) : 0;
    int voice = -1;
    // Voices 1 to 4 and 5 to 8 both give 0 to 3. Voice 0 and below leave a negative remainder or
    // 0, and -1 is the lower limit, the same value as for a direction without a voice. Only wedges
    // use it.
    if (const CMVXmlElement* voiceElement = LastChild(element, "voice"))
        voice = std::max(static_cast<int>((int64_t{ParseInt(voiceElement->text)} - 1) % 4), -1);
    MusicXmlStaffRecord* staff = GetStaffRecord(*m_parts[static_cast<std::size_t>(partIndex)], staffIndex);
    CMeasure* measure = staff ? staff->staff->GetMeasure(m) : nullptr;
    if (!measure)
        return false;
    for (const CMVXmlElement* type = element->firstChild; type; type = type->nextSibling) {
        if (type->name != "direction-type")
            continue;
        for (const CMVXmlElement* child = type->firstChild; child; child = child->nextSibling) {
            if (child->name == "wedge")
                ReadWedge(child, measure, p, voice);
            else if (child->name == "dynamics")
                InsertDynamics(child, measure, PlacedPosition(p, -2));
            else if (child->name == "pedal")
                ReadPedal(child, measure, p);
        }
    }
    return true;
}

// A crescendo or diminuendo is stored in the slot of its number, and the hairpin is created when
// the stop arrives. A new start in the same slot replaces one that was still open.
void CMusicXmlImporter::ReadWedge(const CMVXmlElement* element, CMeasure* measure, int64_t p, int voice)
{
    const std::string type = Attribute(element, "type");
    const int kind = type == "crescendo" ? 1 : type == "diminuendo" ? 2 : type == "stop" ? 3 : 0;
    const std::string number = Attribute(element, "number");
    const int64_t slotIndex = number.empty() ? 0 : int64_t{ParseInt(number)} - 1;
    // Other wedge types and numbers outside 1 to 6 are ignored and leave the slots untouched.
    if (kind == 0 || slotIndex < 0 || slotIndex > 5)
        return;
    WedgeSlot& slot = m_wedgeSlots[static_cast<std::size_t>(slotIndex)];
    const int32_t c = ToPosition(Units(p + 1));
    if (kind != 3) {
        slot = {kind, measure, ToPosition(int64_t{c} - 1)};
        return;
    }
    if (slot.kind == 0 || !slot.measure)
        return;
    // A wedge ends on the staff it started on.
    CMeasure* end = MeasureOnStaff(measure, slot.measure->GetStaff());
    // The stored position already lies one unit before the start point, and this takes off one
    // more: a start point of 100 is stored as 99 and the hairpin begins at 98.
    const int32_t start = ToPosition(int64_t{slot.position} - 1);
    if (end && Follows(slot.measure, start, end, c)) {
        if (CHairpinChunkData* hairpin = CHairpinChunkData::CreateHairpinUndoable(m_transaction, *slot.measure, start,
                                                                                  *end, c, slot.kind == 1 ? 1 : 2)) {
            hairpin->SetVoice(voice);
            ++m_counts.wedges;
        }
    }
    // As with slurs, the slot is freed whether or not a hairpin was created.
    slot = WedgeSlot{};
}

// Each child whose name is in the table is placed at the same x; other names are passed over. The
// rows from four to six letters share one kind, so pppp and pppppp give the same sign.
void CMusicXmlImporter::InsertDynamics(const CMVXmlElement* element, CMeasure* measure, int32_t x)
{
    static const struct {
        const char* name;
        int kind;
    } table[] = {{"ppp", 3},     {"pp", 4},    {"p", 5},      {"mp", 6},      {"mf", 7},
                 {"f", 8},       {"ff", 9},    {"fff", 10},   {"pppp", 13},   {"ppppp", 13},
                 {"pppppp", 13}, {"ffff", 14}, {"fffff", 14}, {"ffffff", 14}, {"fp", 15}};
    if (!measure)
        return;
    for (const CMVXmlElement* child = element->firstChild; child; child = child->nextSibling)
        for (const auto& row : table)
            if (child->name == row.name) {
                if (InsertDynamicsUndoable(m_transaction, measure, row.kind, x))
                    ++m_counts.dynamics;
                break;
            }
}

void CMusicXmlImporter::ReadPedal(const CMVXmlElement* element, CMeasure* measure, int64_t p)
{
    if (!element->firstAttribute)
        return;
    // Any type other than stop, including a missing one, counts as kind 1.
    int kind = 1;
    const std::string type = Attribute(element, "type");
    if (type == "stop")
        kind = 0;
    if (InsertPedalUndoable(m_transaction, measure, kind, PlacedPosition(p)))
        ++m_counts.pedals;
}

bool CMusicXmlImporter::ReadBarline(const CMVXmlElement* element, int m)
{
    std::string location = "right";
    element->GetAttribute("location", location);
    // The measure number is used as the system index, as staves use it for their measures.
    CSystem* system = m_part->GetSystemManager().GetSystem(m);
    if (!system || !element->firstChild || (location != "right" && location != "left"))
        return false;
    CBarlineChunk* barline = location == "right" ? system->GetEndBarline() : system->GetStartBarline();
    if (!barline)
        return false;
    std::string style = "regular", direction;
    int times = 2;
    bool repeat = false;
    for (const CMVXmlElement* child = element->firstChild; child; child = child->nextSibling) {
        if (child->name == "bar-style") {
            style = Trimmed(child->text);
        } else if (child->name == "repeat") {
            repeat = true;
            direction = Attribute(child, "direction");
            std::string value;
            const int32_t n = child->GetAttribute("times", value) ? ParseInt(value) : 0;
            // The count is held between 2 and 8: 12 becomes 8 and 1 becomes 2. A missing, zero or
            // negative count gives 2.
            times = n > 0 ? std::clamp(n, 2, 8) : 2;
        }
    }
    const bool backward = repeat && direction == "backward";
    const bool forward = repeat && direction == "forward";
    // The new kind depends on the one the barline already has, so two signs meeting on it combine.
    // A backward repeat followed by a forward one goes from 1 to 5 to 6, and the other order goes
    // from 1 to 4 to 6. A pair not listed keeps the present kind.
    const int before = barline->GetKind();
    int after = before;
    if (style == "light-heavy") {
        if (backward)
            after = before == 1 ? 5 : before == 4 ? 6 : before;
        else if (before == 1)
            after = 3;
    } else if (style == "heavy-light") {
        if (forward) {
            after = before == 1 ? 4 : before == 2 ? 7 : before == 3 ? 8 : before == 5 ? 6 : before;
        }
    } else if (style == "light-light" || style == "heavy-heavy") {
        if (before == 1)
            after = 2;
    }
    if (after != before)
        barline->SetParam(CBarlineChunk::kParamKind, after);
    if (style == "heavy-light" && forward)
        barline->ChangeParamUndoable(m_transaction, CBarlineChunk::kParamRepeatCount, times);
    return true;
}

bool CMusicXmlImporter::ReadPrint(const CMVXmlElement* element, CSystem* system)
{
    CBarlineChunk* barline = system ? system->GetStartBarline() : nullptr;
    if (!barline)
        return false;
    std::string value;
    const bool newPage = element->GetAttribute("new-page", value) && value != "no";
    value.clear();
    const bool staysOnLine = element->GetAttribute("new-system", value) && value == "no";
    // A new page takes precedence over the system attribute. A value of no for new-system gives 2,
    // and a print element asking for neither resets the parameter to 0.
    barline->ChangeParamUndoable(m_transaction, CBarlineChunk::kParamLineBreak, newPage ? 1 : staysOnLine ? 2 : 0);
    return true;
}

// Puts the markers one unit outside the first and last member columns: members at 100 and 300 give
// 99 and 301. The span is left alone if a column or marker is missing or a column is no longer in
// its marker's measure.
void CMusicXmlImporter::FitSpanToColumns(CLongChunkData* span, const CVerticalEventChunk* first,
                                         const CVerticalEventChunk* last)
{
    CLongChunkEnd* begin = span->GetBegin();
    CLongChunkEnd* end = span->GetEnd();
    if (!first || !last || !begin || !end || first->GetMeasure() != begin->GetMeasure()
        || last->GetMeasure() != end->GetMeasure())
        return;
    const int32_t from = ToPosition(int64_t{first->GetXPosition()} - 1);
    const int32_t to = ToPosition(int64_t{last->GetXPosition()} + 1);
    if (begin->GetMeasure() == end->GetMeasure() && from >= to)
        return;
    // The end first when the span moves right, so the begin never passes it.
    if (begin->GetMeasure() == end->GetMeasure() && from > end->GetXPosition()) {
        end->MoveUndoable({}, to, m_transaction);
        begin->MoveUndoable({}, from, m_transaction);
    } else {
        begin->MoveUndoable({}, from, m_transaction);
        end->MoveUndoable({}, to, m_transaction);
    }
}

void CMusicXmlImporter::FinishImport()
{
    // This range has three steps: after the names and clefs, after the respacing, and at the end.
    // The EndSubRange on the last line of the method closes it.
    if (m_job)
        m_job->BeginSubRange(3);
    // A part with several staves is bracketed as one group. The flags are added to those already
    // set: every staff gets 0x100, the first also 0x200 and the last also 0x400. The first staff's
    // name and abbreviation are copied to the others.
    for (const auto& record : m_parts) {
        if (record->staves.size() < 2)
            continue;
        CStaff* first = record->staves.front()->staff;
        CStaff* last = record->staves.back()->staff;
        for (const auto& staff : record->staves) {
            CStaff* s = staff->staff;
            s->SetBracketingUndoable(m_transaction, s->GetBracketing() | 0x100);
        }
        first->SetBracketingUndoable(m_transaction, first->GetBracketing() | 0x200);
        last->SetBracketingUndoable(m_transaction, last->GetBracketing() | 0x400);
        const std::string name = first->GetName();
        const std::string abbreviation = first->GetAbbreviation();
        for (std::size_t i = 1; i < record->staves.size(); ++i) {
            record->staves[i]->staff->SetName(name);
            record->staves[i]->staff->SetAbbreviation(abbreviation);
        }
    }
    // Every staff's track-name event follows its name, as after reading a file.
    CSystemManager& manager = m_part->GetSystemManager();
    // The clefs in force, kept measure by measure while reading, now run through every staff once.
    for (int i = 0; i < manager.GetStaffCount(); ++i)
        manager.GetStaff(i)->ResumeClefChaining();
    // Must follow the loop above that copies names between staves, or the events would carry the
    // old ones.
    for (int i = 0; i < manager.GetStaffCount(); ++i)
        manager.GetStaff(i)->SyncTrackName(m_transaction);
    m_score->RefreshParts(nullptr);
    if (m_job)
        m_job->Step(1);
    // Respacing moves the columns but not the tuplet markers around them: each
    // tuplet is fitted to its members again afterwards.
    // The same for slurs: columns that move one by one drag the markers of
    // the slurs that start or end at them past the markers of nested ones.
    struct Columns {
        CLongChunkData* span;
        const CVerticalEventChunk* first;
        const CVerticalEventChunk* last;
    };
    // The member columns are looked up now, while the markers still surround them, and held as
    // pointers. Their x is read after the respacing, so FitSpanToColumns sees the new positions.
    std::vector<Columns> tuplets, slurs;
    for (CTupletChunkData* tuplet : m_createdTuplets)
        if (!tuplet->GetMembers().empty())
            tuplets.push_back({tuplet, tuplet->GetMembers().front()->GetVerticalEvent(),
                               tuplet->GetMembers().back()->GetVerticalEvent()});
    for (CSlurChunkData* slur : m_createdSlurs)
        if (slur->GetFirstCoveredEvent() && slur->GetLastCoveredEvent())
            slurs.push_back({slur, slur->GetFirstCoveredEvent()->GetVerticalEvent(),
                             slur->GetLastCoveredEvent()->GetVerticalEvent()});
    // The spacing makes room for the syllables: their widths are measured first.
    if (m_finalLayout)
        LayoutServices().MeasureTextsWithFirstView(*m_score);
    {
        // Columns move one by one past tuplet markers that stay: timed while a
        // moved column stood outside its tuplet, a tuplet's notes landed at
        // uneven places. The measures keep the times they were read with for
        // the whole respacing and are timed once, after each tuplet holds its
        // members again.
        CMeasureTimingBatch timing;
        for (int i = 0; m_finalLayout && i < manager.GetSystemCount(); ++i)
            manager.GetSystem(i)->Respace(m_transaction);
        for (int i = 0; m_finalLayout && i < manager.GetSystemCount(); ++i) {
            CSystem* system = manager.GetSystem(i);
            // Widens each system by a quarter, so 400 becomes 500, and the respacing that follows
            // spreads the columns over the new width. The product is formed in 64 bits before the
            // division.
            system->ResizeUndoable(nullptr, static_cast<int32_t>(int64_t{system->GetWidth()} * 125 / 100));
        }
        for (int i = 0; m_finalLayout && i < manager.GetSystemCount(); ++i)
            manager.GetSystem(i)->Respace(m_transaction);
        for (const Columns& tuplet : tuplets) {
            FitSpanToColumns(tuplet.span, tuplet.first, tuplet.last);
            // The members are collected after the markers are in place, since their positions
            // decide what the tuplet holds, and only then are the measure's durations worked out.
            static_cast<CTupletChunkData*>(tuplet.span)->CollectMembers();
            if (m_finalLayout && tuplet.first && tuplet.first->GetMeasure())
                tuplet.first->GetMeasure()->RecomputeDurations(false);
        }
    }
    // The staff-wide span layout below rebuilds each fitted slur.
    for (const Columns& slur : slurs)
        FitSpanToColumns(slur.span, slur.first, slur.last);
    if (m_job)
        m_job->Step(1);
    // A nested range with one step for each slur, closed right after the loop that steps through
    // them.
    if (m_job)
        m_job->BeginSubRange(static_cast<int>(m_createdSlurs.size()));
    // Every span of every staff is laid out once for the new layout; each slur
    // then takes its heights from its own covered events.
    if (!m_createdSlurs.empty() || !slurs.empty())
        for (int i = 0; i < manager.GetStaffCount(); ++i)
            manager.GetStaff(i)->UpdateLongChunkData();
    for (CSlurChunkData* slur : m_createdSlurs) {
        // Passing the slur's present direction back keeps its side while its heights are worked
        // out again.
        slur->PlaceAboveOrBelow(m_transaction, slur->CurvesDownward());
        if (m_job)
            m_job->Step(1);
    }
    if (m_job)
        m_job->EndSubRange();
    m_score->RefreshParts(nullptr);
    // The staves are finished as a read file's are (spanning symbols fitted to
    // their members), and a marker that respacing left out of x order is sorted back.
    for (int i = 0; i < manager.GetStaffCount(); ++i)
        manager.GetStaff(i)->FixUpAfterLoad();
    for (int i = 0; i < manager.GetStaffCount(); ++i)
        for (int j = 0; j < manager.GetSystemCount(); ++j)
            if (CMeasure* measure = manager.GetStaff(i)->GetMeasure(j))
                measure->SortChunks();
    if (m_job) {
        m_job->Step(1);
        m_job->EndSubRange();
    }
}

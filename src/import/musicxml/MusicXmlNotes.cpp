// Notes, rests, beams and ties of a MusicXML measure.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "import/musicxml/MusicXmlImporter.h"
#include "import/musicxml/MusicXmlReading.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/edit/EditTransaction.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Clef.h"
#include "score/symbols/Note.h"
#include "score/symbols/Rest.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/Stem.h"
#include "score/symbols/Tablature.h"
#include "score/symbols/VerticalEvent.h"

using namespace musicxml;

namespace {

// Flags in a note's pitch word that tell which staff its line position refers to, seen from the
// staff of its stem. ReadNote combines one of them with the position.
constexpr int32_t kOwnStaff = 0x80000;
constexpr int32_t kStaffAbove = 0x200000;
constexpr int32_t kStaffBelow = 0x10000;

// Returns 0 for a missing or unknown type, on which ReadNote falls back to DurationToCode. Long
// and breve share code 1, and 128th and 256th share code 9.
int TypeToCode(const std::string& type)
{
    static const struct {
        const char* name;
        int code;
    } table[] = {{"long", 1}, {"breve", 1}, {"whole", 2}, {"half", 3},  {"quarter", 4}, {"eighth", 5},
                 {"16th", 6}, {"32nd", 7},  {"64th", 8},  {"128th", 9}, {"256th", 9}};
    for (const auto& row : table)
        if (type == row.name)
            return row.code;
    return 0;
}

// Counts from C as 0 to B as 6; an unknown step is taken as C.
int StepIndex(const std::string& step)
{
    static const char* const steps[] = {"C", "D", "E", "F", "G", "A", "B"};
    for (int i = 0; i < 7; ++i)
        if (step == steps[i])
            return i;
    return 0;
}

// A text that is not listed gives 0, the same as a note without an accidental element.
int AccidentalByte(const std::string& text)
{
    if (text == "sharp" || text == "natural-sharp")
        return 128;
    if (text == "flat" || text == "natural-flat")
        return 32;
    if (text == "natural")
        return 8;
    if (text == "double-sharp" || text == "sharp-sharp")
        return 192;
    if (text == "flat-flat")
        return 48;
    return 0;
}

// Sort key for FixAlterations; a note without a stem or column sorts at 0.
int32_t ColumnX(const CNoteChunk* note)
{
    const CStemChunk* stem = note->GetStem();
    const CVerticalEventChunk* event = stem ? stem->GetVerticalEvent() : nullptr;
    return event ? event->GetXPosition() : 0;
}

// The inverse of reading an alteration, for values from -2 to 2. Zero gives a natural sign, which
// is what cancels a sharp or flat of the key or the bar.
int AlterationByte(int alteration)
{
    switch (alteration) {
    case -2: return kAccidentalDoubleFlat;
    case -1: return kAccidentalFlat;
    case 1: return kAccidentalSharp;
    case 2: return kAccidentalDoubleSharp;
    default: return kAccidentalNatural;
    }
}

// The slot of a MusicXML voice: voices 1 to 4 and 5 to 8 both give slots 0 to 3.
int VoiceSlot(int64_t voice)
{
    // Voice 4 gives slot 3 and voice 5 slot 0 again; zero and negative voices give -1.
    return voice >= 1 ? static_cast<int>((voice - 1) % 4) : -1;
}

} // namespace

// Turns a duration into the nearest note value that is not longer. Duration 3 with 2 divisions is
// 1.5 quarters, which gives code 4 with one dot, a dotted quarter. Five quarters give a plain
// whole note.
void CMusicXmlImporter::DurationToCode(int64_t duration, int divisions, int& code, int& dots)
{
    static const struct {
        double bound;
        int code;
        int dots;
    } table[] = {{8, 1, 0},   {6, 2, 1}, {4, 2, 0},   {3.5, 3, 2},  {3, 3, 1},     {2, 3, 0},
                 {1.5, 4, 1}, {1, 4, 0}, {0.5, 5, 0}, {0.25, 6, 0}, {0.125, 7, 0}, {0.0625, 8, 0}};
    // Divisions of zero or less are treated as 1, so the division is always defined.
    const double x = static_cast<double>(duration) / std::max(divisions, 1);
    // The rows run from long to short and the first bound reached wins, so a new row has to keep
    // that order. Anything shorter than the last bound, including zero, becomes code 9 without
    // dots.
    for (const auto& row : table)
        if (x >= row.bound) {
            code = row.code;
            dots = row.dots;
            return;
        }
    code = 9;
    dots = 0;
}

// Counts seven positions to the octave and shifts the result by the number of staff lines. Step 2
// in octave 4 on five lines gives 2 + 28 + 32740 - 2 = 32768.
int32_t CMusicXmlImporter::UnpitchedPosition(int lineCount, int step, int octave)
{
    int32_t position = step + 7 * octave + 32740;
    switch (lineCount) {
    case 1:
    case 3: position += 2; break;
    case 2: position += 4; break;
    case 4: position -= 1; break;
    case 5: position -= 2; break;
    default: break;
    }
    return position;
}

// Voices that sound together share one column, so an existing column at x is reused before a new
// one is inserted. Grace notes go past this and insert columns of their own.
CVerticalEventChunk* CMusicXmlImporter::FindOrInsertEvent(CMeasure* measure, int32_t x)
{
    if (CVerticalEventChunk* event = measure->FindVerticalEventAtX(x, true, false))
        return event;
    return InsertVerticalEventUndoable(m_transaction, measure, x);
}

// Hands back the beam the note belongs to and its hook direction. Open beams are kept in m_beams
// under the caller's key from note to note. Unmatched texts leave beam and hook as they were.
void CMusicXmlImporter::ReadBeam(const CMVXmlElement* element, int key, CStaff* staff, CBeamChunkData*& beam, int& hook)
{
    const std::string numberText = Attribute(element, "number");
    const int number = numberText.empty() ? 1 : ParseInt(numberText);
    const std::string text = Trimmed(element->text);
    // Only the first level decides which stems belong together; from the deeper levels just the
    // hooks are taken.
    if (number != 1) {
        if (text == "forward hook")
            hook = 1;
        else if (text == "backward hook")
            hook = -1;
        return;
    }
    auto found = m_beams.find(key);
    if (text == "begin") {
        // A begin while the beam of this key is still open joins that beam and does not create a
        // second one.
        if (found != m_beams.end() && found->second) {
            beam = found->second;
        } else if (staff) {
            beam = CreateBeamDataUndoable(m_transaction, staff);
            m_beams[key] = beam;
            if (beam)
                ++m_counts.beams;
        }
    } else if (text == "continue") {
        beam = found != m_beams.end() ? found->second : nullptr;
    } else if (text == "end") {
        beam = found != m_beams.end() ? found->second : nullptr;
        // The beam is handed back before its entry goes, so the last stem still joins it and the
        // next begin creates a new one.
        if (found != m_beams.end())
            m_beams.erase(found);
    }
}

// Moves the position forward and, if the element names a voice, fills the gap with a rest in it.
// The position moves by the full duration even if no rest could be placed.
bool CMusicXmlImporter::ReadForward(const CMVXmlElement* element, int partIndex, int m, int64_t& p)
{
    if (!element->firstChild)
        return false;
    const CMVXmlElement* durationElement = LastChild(element, "duration");
    const int64_t duration = durationElement ? std::max(ParseInt(durationElement->text), 0) : 0;
    const CMVXmlElement* voiceElement = LastChild(element, "voice");
    // A missing voice gives -1, and so does voice 0, and both only move the position.
    const int64_t v = voiceElement ? int64_t{ParseInt(voiceElement->text)} - 1 : -1;
    const CMVXmlElement* staffElement = LastChild(element, "staff");
    const int staffNumber = staffElement ? std::max(ParseInt(staffElement->text), 1) : 1;
    if (v != -1) {
        int code = 0, dots = 0;
        DurationToCode(duration, m_divisions, code, dots);
        // Voice 6 gives v = 5 and slot 1, the same folding as VoiceSlot.
        const int wanted = static_cast<int>(v % 4);
        MusicXmlStaffRecord* staff = GetStaffRecord(*m_parts[static_cast<std::size_t>(partIndex)], staffNumber - 1);
        CMeasure* measure = staff ? staff->staff->GetMeasure(m) : nullptr;
        if (measure) {
            CVerticalEventChunk* event = FindOrInsertEvent(measure, PlacedPosition(p));
            if (event) {
                // If the voice's slot is taken at this column, the rest goes to another free one.
                const int slot = event->IsSlotFree(wanted) ? wanted : event->FindFreeVoiceSlot();
                if (slot >= 0) {
                    if (CRestChunk* rest = InsertRestUndoable(m_transaction, event, slot, code)) {
                        rest->SetDots(dots);
                        ++m_counts.rests;
                    }
                } else {
                    // With no free slot nothing is added, and a column that holds nothing is taken
                    // out again.
                    event->RemoveIfEmpty();
                }
            }
        }
    }
    p += duration;
    return true;
}

// Reads all children first and builds the note afterwards, because chord, staff, voice and beam
// together decide where it goes. lastStem carries the stem from one call to the next so that chord
// notes can join it. Every exit moves p by the duration unless the note is a chord or grace note.
bool CMusicXmlImporter::ReadNote(const CMVXmlElement* element, int partIndex, int m, int64_t& p, CStemChunk*& lastStem)
{
    MusicXmlPartRecord& record = *m_parts[static_cast<std::size_t>(partIndex)];
    int64_t duration = 1;
    int64_t voice = 1;
    int staffNumber = 1;
    int code = 0, dots = 0;
    int step = 0, octave = 3, alteration = 0;
    bool pitched = false;
    int accidental = 0, stemDirection = 0;
    std::string instrumentId;
    bool chord = false, rest = false, grace = false, tieStart = false, tieStop = false;
    CBeamChunkData* beam = nullptr;
    int hook = 0;
    MusicXmlNoteInfo info;
    std::vector<CLyricRecord> lyrics;
    // The first staff applies until a staff child names another. Beam and lyric children use the
    // staff known so far, which works because MusicXML puts voice and staff before them.
    MusicXmlStaffRecord* staffRecord = GetStaffRecord(record, 0);
    bool staffKnown = staffRecord != nullptr;
    std::vector<int> spareExtenders;

    for (const CMVXmlElement* child = element->firstChild; child; child = child->nextSibling) {
        const std::string_view name = child->name;
        if (name == "chord") {
            chord = true;
        } else if (name == "rest") {
            rest = true;
        } else if (name == "duration") {
            duration = std::max(ParseInt(child->text), 0);
        } else if (name == "voice") {
            voice = ParseInt(child->text);
        } else if (name == "staff") {
            const int32_t n = ParseInt(child->text);
            staffNumber = n > 0 ? n : 1;
            staffRecord = GetStaffRecord(record, staffNumber - 1);
            staffKnown = staffRecord != nullptr;
        } else if (name == "type") {
            code = TypeToCode(Trimmed(child->text));
        } else if (name == "dot") {
            dots = std::min(dots + 1, 3);
        } else if (name == "pitch" || name == "unpitched") {
            const bool own = name == "pitch";
            const CMVXmlElement* stepElement = LastChild(child, own ? "step" : "display-step");
            const CMVXmlElement* octaveElement = LastChild(child, own ? "octave" : "display-octave");
            step = stepElement ? StepIndex(Trimmed(stepElement->text)) : 0;
            octave = octaveElement ? std::clamp(ParseInt(octaveElement->text), 0, 9) : 4;
            pitched = own;
            alteration = 0;
            if (const CMVXmlElement* alter = own ? LastChild(child, "alter") : nullptr) {
                // Fractions are rounded to whole semitones, halves away from zero, so 0.5 becomes
                // 1. Infinite and undefined values are skipped, the inner clamp keeps the rounding
                // in range, and the outer one limits the result to a double sharp or double flat.
                const double value = std::strtod(std::string(alter->text).c_str(), nullptr);
                if (std::isfinite(value))
                    alteration = static_cast<int>(std::clamp(std::lround(std::clamp(value, -3.0, 3.0)), -2L, 2L));
            }
        } else if (name == "grace") {
            grace = true;
        } else if (name == "stem") {
            const std::string text = Trimmed(child->text);
            if (text == "up")
                stemDirection = -1;
            else if (text == "down")
                stemDirection = 1;
        } else if (name == "accidental") {
            accidental = AccidentalByte(Trimmed(child->text));
        } else if (name == "beam") {
            // Grace notes get a key 100 higher, so grace notes in voice 2 beam under 102 and stay
            // apart from the beam of the main notes, which may still be open under 2.
            ReadBeam(child, static_cast<int>(std::clamp<int64_t>(voice, -100000, 100000)) + (grace ? 100 : 0),
                     staffRecord ? staffRecord->staff : nullptr, beam, hook);
        } else if (name == "notations") {
            ReadNotations(child, info);
        } else if (name == "time-modification") {
            if (const CMVXmlElement* actual = LastChild(child, "actual-notes"))
                info.actualNotes = ParseInt(actual->text);
            if (const CMVXmlElement* normal = LastChild(child, "normal-notes"))
                info.normalNotes = ParseInt(normal->text);
        } else if (name == "tie") {
            const std::string type = Attribute(child, "type");
            if (type == "start")
                tieStart = true;
            else if (type == "stop")
                tieStop = true;
        } else if (name == "instrument") {
            instrumentId = Attribute(child, "id");
        } else if (name == "lyric") {
            // Without a staff record the open verses go into a throwaway list, and the note is
            // dropped after the loop.
            ReadLyric(child, lyrics, staffRecord ? staffRecord->openExtenders : spareExtenders);
        }
    }

    // In MusicXML a chord note sounds with the note before it and a grace note takes no measure
    // time, so neither moves the position.
    const bool advances = !chord && !grace;
    // A note on a staff beyond the limit is skipped; the position still moves.
    if (!staffKnown || !staffRecord) {
        ++m_counts.dropped;
        if (advances)
            p += duration;
        return false;
    }
    // A note without a usable type gets its value from its duration; the dots are then replaced as
    // well.
    if (code == 0)
        DurationToCode(duration, m_divisions, code, dots);

    CStaff* ownStaff = staffRecord->staff;
    CStaff* staff = ownStaff;
    int32_t reference = kOwnStaff;
    const bool onLastStem = chord && lastStem && !rest;
    // A chord note takes the beam of the stem it joins, as its own beam children need not be
    // there.
    CBeamChunkData* beamData = chord && lastStem ? lastStem->GetBeam() : beam;
    if (beamData && beamData->GetStaff() && beamData->GetStaff() != ownStaff) {
        // A stem is created on the staff of its beam, so a beam that reaches over two staves keeps
        // all its stems on one. The note's own staff comes back in below, through the reference
        // flag and the clef.
        staff = beamData->GetStaff();
        reference = ownStaff->GetIndex() >= staff->GetIndex() ? kStaffBelow : kStaffAbove;
    }
    CMeasure* measure = staff->GetMeasure(m);
    if (!measure) {
        if (advances)
            p += duration;
        return false;
    }

    CVerticalEventChunk* event = nullptr;
    int slot = -1;
    if (onLastStem) {
        // A chord note takes over column and slot from its stem, without a search for a free slot,
        // which that stem already fills.
        event = lastStem->GetVerticalEvent();
        slot = lastStem->GetVoice();
    } else {
        if (grace) {
            ++m_graceCounter;
            // Each grace note has a column of its own, one unit right of the one before: the first
            // at Units(p) + 1, the second at Units(p) + 2. The next note that is not a grace note
            // sets the counter back to 0.
            const int64_t x = Units(p) + m_graceCounter;
            event = InsertVerticalEventUndoable(m_transaction, measure,
                                                static_cast<int32_t>(std::clamp<int64_t>(x, 0, INT32_MAX)));
            if (event)
                event->SetGrace(true);
        } else {
            m_graceCounter = 0;
            event = FindOrInsertEvent(measure, PlacedPosition(p));
        }
        if (event) {
            const int wanted = VoiceSlot(voice);
            // Another free slot stands in when the voice's own is taken; a negative result means
            // the column is full, and the rest or note is dropped below.
            slot = event->IsSlotFree(wanted) ? wanted : event->FindFreeVoiceSlot();
        }
    }
    if (!event) {
        if (advances)
            p += duration;
        return false;
    }

    if (rest) {
        if (slot >= 0) {
            if (CRestChunk* made = InsertRestUndoable(m_transaction, event, slot, code)) {
                made->SetDots(dots);
                ++m_counts.rests;
            }
        }
    } else {
        CStemChunk* stem = nullptr;
        if (onLastStem) {
            stem = lastStem;
        } else if (slot >= 0) {
            if (staff->IsTablatureStaff()) {
                stem = GetOrInsertVoiceTabulatureStem(m_transaction, event, slot, code);
            } else {
                stem = GetOrInsertVoiceStem(m_transaction, event, slot, code);
                if (stem && stemDirection != 0) {
                    // TurnUnwrittenStems leaves the stems in this set as the file wrote them.
                    m_writtenStems.insert(stem);
                    const int32_t d = grace ? 2 : 1;
                    // Upward stems have positive heights and downward ones negative. The length
                    // comes from the present stem end, halved for a grace note.
                    const int32_t height = std::abs(stem->GetStemEnd() / d);
                    stem->SetHeight(stemDirection < 0 ? height : -height);
                    stem->ArrangeNoteHeads();
                }
                if (stem)
                    ApplyArticulations(stem, info);
            }
            if (stem) {
                // Setting dots times the whole measure again: only a change is set.
                if (stem->GetDots() != dots)
                    stem->SetDots(dots);
                // Parameter 5 of the stem takes 0 for a backward hook and 1 for a forward one.
                if (hook != 0)
                    stem->SetParam(5, hook < 0 ? 0 : 1);
                if (beamData) {
                    // The stem has to belong to the beam before the beam is fitted, or the fit
                    // would leave it out.
                    beamData->AssociateUndoable(m_transaction, stem);
                    beamData->FitToStems(m_transaction);
                }
                // Set only for a newly placed stem, so all later notes of a chord join the stem of
                // its first note. Rests leave it unchanged.
                lastStem = stem;
            }
        }
        if (!stem) {
            ++m_counts.dropped;
            // A column inserted for this note alone must not stay behind empty; one that other
            // voices use is kept.
            event->RemoveIfEmpty();
            if (advances)
                p += duration;
            return false;
        }
        // The staff is judged from where the stem really is, since a chord note joins a stem that
        // may stand on another staff. This settles the reference flag, whatever was chosen
        // earlier.
        CMeasure* stemMeasure = stem->GetMeasure() ? stem->GetMeasure() : measure;
        CStaff* stemStaff = stemMeasure->GetStaff();
        if (stemStaff && stemStaff != ownStaff)
            reference = ownStaff->GetIndex() < stemStaff->GetIndex() ? kStaffAbove : kStaffBelow;
        else
            reference = kOwnStaff;
        // The head is read in the clef of the staff it is written on, so for a cross-staff note
        // the clef comes from the neighbouring measure. If there is none, the stem's own staff and
        // its flag are used.
        CMeasure* clefMeasure = stemMeasure;
        if (reference == kStaffAbove)
            clefMeasure = stemMeasure->GetMeasureAbove(false);
        else if (reference == kStaffBelow)
            clefMeasure = stemMeasure->GetMeasureBelow(false);
        if (!clefMeasure) {
            clefMeasure = stemMeasure;
            reference = kOwnStaff;
        }
        if (stemStaff && stemStaff->IsTablatureStaff()) {
            auto* tabStem = dynamic_cast<CTabulatureStemChunk*>(stem);
            if (tabStem) {
                // Strings count from 1 and the line index runs the other way: with six lines
                // string 1 gives 5 and string 6 gives 0.
                if (CTabulatureNoteChunk* note = InsertTabulatureNoteUndoable(
                        m_transaction, tabStem, stemMeasure->GetLineCount() - info.technicalString)) {
                    note->ChangeParamUndoable(m_transaction, 5, info.technicalFret);
                    ++m_counts.notes;
                }
            }
        } else {
            const CClefChunk* clef = clefMeasure->GetClefAt(event->GetXPosition());
            // This word stands when no clef is in force at the column.
            int32_t word = 0x88000;
            bool percussion = false;
            if (clef && clef->GetKind() != kClefPercussion) {
                // The clef turns step and octave into a line position, and the flag adds the staff
                // it counts from.
                word = clef->GetStepFromDiatonic(step, octave + 1) | reference;
            } else if (clef) {
                percussion = true;
                const int lines = clefMeasure->GetVisibleLineCount();
                // On a percussion clef the position follows from the displayed step and the number
                // of visible lines, not from the clef.
                const int32_t position = UnpitchedPosition(lines, step, octave);
                word = position | kOwnStaff;
                auto key = record.unpitchedKeys.find(instrumentId);
                // Maps exist for one to five visible lines; a key the file never gave writes nothing.
                if (!instrumentId.empty() && key != record.unpitchedKeys.end() && lines >= 1 && lines <= 5) {
                    // Only positions from 0x7FF8 to 24 above it are written to the map. The
                    // position 32768 gives index 8 and passes.
                    const int32_t slotIndex = position - 0x7FF8;
                    if (slotIndex >= 0 && slotIndex <= 24) {
                        // The set is a local copy, so the changed key takes effect only when it is
                        // handed back to the staff.
                        CDrumMapSet maps = measure->GetStaff()->GetDrumMaps();
                        maps.SetKey(lines, word, key->second - 1);
                        measure->GetStaff()->SetDrumMaps(maps);
                    }
                }
            }
            if (!percussion && !instrumentId.empty()) {
                auto instrument = record.instruments.find(instrumentId);
                // The flag lets the first note of a voice slot on this staff choose its
                // instrument; later notes of that slot do not change it.
                if (instrument != record.instruments.end() && slot >= 0 && slot < 4
                    && !staffRecord->voiceFlags[static_cast<std::size_t>(slot)]) {
                    ApplyMidiInstrument(measure->GetStaff(), slot, instrument->second);
                    staffRecord->voiceFlags[static_cast<std::size_t>(slot)] = true;
                }
            }
            CNoteChunk* note = InsertNoteUndoable(m_transaction, stem, word);
            if (note) {
                // Each change lays the column out again: only a sign the head lacks is set.
                if (note->GetAccidental() != accidental)
                    note->SetAccidental(accidental);
                ++m_counts.notes;
                if (grace)
                    ++m_counts.graceNotes;
                if (chord)
                    ++m_counts.chords;
                // The stop comes before the start. EndTie searches from the newest entry, so a
                // note that does both would otherwise find itself and leave the tie that leads to
                // it open.
                if (tieStop)
                    EndTie(note);
                if (tieStart)
                    m_pendingTies.push_back(note);
                // The sounding pitch is kept for FixAlterations, which can compare it only when
                // the key and the bar's other accidentals are known. Percussion and tablature
                // notes have no such alteration.
                if (pitched && clef && !percussion && clef->GetKind() != kClefTablature)
                    m_alterations.push_back({note, alteration});
                ApplySlurs(info, stem);
                // A chord note changes what the stem carries, so the beam is fitted once more
                // after each head.
                if (CBeamChunkData* stemBeam = stem->GetBeam())
                    stemBeam->FitToStems(m_transaction);
            }
        }
    }
    if (rest && slot < 0) {
        ++m_counts.dropped;
        event->RemoveIfEmpty();
        if (advances)
            p += duration;
        return false;
    }
    info.duration = duration;
    // Grace notes are marked like chord notes here, because neither may add time to an implied
    // tuplet.
    info.chord = chord || grace;
    // Reached by notes and by rests, so a rest can be a tuplet member and carry dynamics too.
    ApplyNoteExtras(info, lyrics, event, event->GetMeasure(), *staffRecord, slot);
    if (advances)
        p += duration;
    return true;
}

namespace {

CStaff* StaffOfNote(CNoteChunk* note)
{
    CStemChunk* stem = note->GetStem();
    CMeasure* measure = stem ? stem->GetMeasure() : nullptr;
    return measure ? measure->GetStaff() : nullptr;
}

} // namespace

// Ties the note to the latest pending start with the same pitch word on the same staff. If none
// matches, no tie is made and the pending starts stay as they are.
void CMusicXmlImporter::EndTie(CNoteChunk* note)
{
    const CStemChunk* stem = note->GetStem();
    const CStaff* staff = stem && stem->GetMeasure() ? stem->GetMeasure()->GetStaff() : nullptr;
    for (auto it = m_pendingTies.rbegin(); it != m_pendingTies.rend(); ++it) {
        CNoteChunk* pending = *it;
        const CStemChunk* pendingStem = pending->GetStem();
        const CStaff* pendingStaff =
            pendingStem && pendingStem->GetMeasure() ? pendingStem->GetMeasure()->GetStaff() : nullptr;
        if (pending->GetPitchWord() != note->GetPitchWord() || pendingStaff != staff)
            continue;
        // base() of the next reverse iterator points to the very element that it names, which is
        // what erase needs. The iterators are not used again, as the method returns from this pass
        // of the loop.
        m_pendingTies.erase(std::next(it).base());
        // Recorded without the staff-wide rebuild of spanning pieces, which
        // made every tie cost as much as all spans of its staff: only the
        // spans added since the last tie, this one last, build their pieces,
        // as that rebuild built them (the rest it only laid out again, which
        // the final passes do).
        CTieChunkData* tie = pending != note ? pending->RecordTieUndoable(m_transaction, note, false,
                                                                          pending->GetStep() <= kMiddleLineStep)
                                             : nullptr;
        if (tie) {
            ++m_counts.ties;
            if (CStaff* tied = StaffOfNote(pending))
                BuildNewSpans(*tied);
        }
        return;
    }
}

// m_builtSpans holds, for each staff, how many spans already have their pieces. With 4 built and 6
// present, spans 4 and 5 are built now. This relies on new spans being added at the end; the min
// covers a list that has become shorter.
void CMusicXmlImporter::BuildNewSpans(CStaff& staff)
{
    const auto& spans = staff.GetLongChunkData();
    std::size_t& built = m_builtSpans[&staff];
    for (std::size_t i = std::min(built, spans.size()); i < spans.size(); ++i)
        spans[i]->RebuildMeasureChunks();
    built = spans.size();
}

// Run after the notes are in place, on the list ReadNote filled. Every measure involved is brought
// up to date first, because the comparison below reads the alteration that key and earlier
// accidentals give each note.
void CMusicXmlImporter::FixAlterations()
{
    // The sounding pitch comes from step, alter and octave: where the key and
    // the bar's accidentals give another alteration, the head gets the accidental.
    std::vector<CMeasure*> touched;
    for (const auto& [note, alteration] : m_alterations) {
        CMeasure* measure = note->GetStem() ? note->GetStem()->GetMeasure() : nullptr;
        if (measure && std::find(touched.begin(), touched.end(), measure) == touched.end())
            touched.push_back(measure);
    }
    for (CMeasure* measure : touched)
        measure->UpdateClefAndKeyContext();
    // Within a bar the notes must be handled from left to right, since an accidental set on one
    // changes what later ones need. x counts within its measure, so notes of different measures
    // may mix without harm. The stable sort keeps the reading order inside a column.
    std::stable_sort(m_alterations.begin(), m_alterations.end(),
                     [](const auto& a, const auto& b) { return ColumnX(a.first) < ColumnX(b.first); });
    for (const auto& [note, alteration] : m_alterations) {
        // A note that a tie leads to takes its pitch from the note before it and gets no sign of
        // its own.
        if (note->GetTiedFromNote())
            continue;
        const int accidental = note->GetAccidental();
        // An accidental on the head itself decides; without one the state of the key and bar does.
        const int given =
            IsEffectiveAccidental(accidental) ? AccidentalAlteration(accidental) : note->GetStateAlteration();
        if (given == alteration)
            continue;
        // An F with alteration 1 in C major finds 0 and gets a sharp. The update below carries it
        // through the bar, so a second F sharp there finds 1 and gets no sign.
        note->SetAccidental(AlterationByte(alteration));
        if (CMeasure* measure = note->GetStem() ? note->GetStem()->GetMeasure() : nullptr)
            measure->UpdateClefAndKeyContext();
    }
    m_alterations.clear();
}

namespace {

// Steps above and below the middle line that a stem's heads reach.
struct MiddleLineReach {
    // Both start at 0, so a stem whose heads all lie above the middle line leaves below at 0.
    int32_t above = 0;
    int32_t below = 0;
    void Add(const CStemChunk& stem, int32_t middle)
    {
        above = std::max(above, StepOf(stem.GetTopPitch()) - middle);
        below = std::max(below, middle - StepOf(stem.GetBottomPitch()));
    }
};

int32_t MiddleLineOf(const CMeasure& measure)
{
    // Lines are two steps apart, so half the way from the lowest to the highest is the line count
    // less one: with five lines the middle is the base plus 4. A staff without lines uses the
    // fixed middle step.
    return measure.GetLineCount() > 0 ? measure.GetLineBase() + measure.GetLineCount() - 1 : kMiddleLineStep;
}

// Whether the measure's columns fill more than one voice slot.
bool HoldsSeveralVoices(const CMeasure& measure)
{
    // Remembers the first slot found in use; a chunk in any other slot, in the same or a later
    // column, settles the answer.
    int used = -1;
    for (const CVerticalEventChunk* event : measure.GetVerticalEvents())
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
            if (event->GetVoiceChunk(slot)) {
                if (used >= 0 && used != slot)
                    return true;
                used = slot;
            }
    return false;
}

// Turns the stem by changing the sign of its height and keeps its length. Codes below 3, which are
// whole notes and longer, stems without length and stems that already point the right way are left
// alone.
void PointStem(CStemChunk& stem, bool down)
{
    const int32_t length = std::abs(stem.GetHeight());
    if (stem.GetDurationCode() < 3 || length == 0 || (stem.GetHeight() <= 0) == down)
        return;
    stem.SetHeight(down ? -length : length);
    stem.ArrangeNoteHeads();
}

} // namespace

// Goes through the part's staves twice: first to mark the bars with several voices, then to turn
// single stems and whole beams. It depends on m_writtenStems, so it has to run after the notes
// have been read.
void CMusicXmlImporter::TurnUnwrittenStems(const MusicXmlPartRecord& record)
{
    // Taking a direction only from <stem> and starting every other stem up put
    // stems far from the staff on the wrong side and beams far above it; a stem
    // the file leaves open points as one entered by hand would: down above the
    // middle line, else up; a chord by its head farthest from the middle line,
    // all stems of a beam by the group's farthest note (down on a tie). Grace
    // notes, cross-staff chords and beams, and bars holding more than one voice
    // keep what the file gives.
    CSystemManager& manager = m_part->GetSystemManager();
    std::unordered_set<const CMeasure*> severalVoices;
    std::unordered_set<const CBeamChunkData*> beams;
    // The test for one stem. For a beam every member has to pass it, which is why it asks for the
    // staff as well: a stem on another staff fails.
    const auto turnable = [&](const CStemChunk& stem, const CStaff& staff) {
        const CMeasure* measure = stem.GetMeasure();
        return measure && measure->GetStaff() == &staff && !stem.IsGrace() && stem.IsOnOwnStaff() &&
               !m_writtenStems.count(&stem) && !severalVoices.count(measure);
    };
    for (const auto& staffRecord : record.staves) {
        CStaff& staff = *staffRecord->staff;
        if (staff.IsTablatureStaff())
            continue;
        // This has to be complete before any stem is turned, as a beam may reach into a later bar
        // whose voices would not be known yet.
        for (int m = 0; m < manager.GetSystemCount(); ++m)
            if (const CMeasure* measure = staff.GetMeasure(m); measure && HoldsSeveralVoices(*measure))
                severalVoices.insert(measure);
        for (int m = 0; m < manager.GetSystemCount(); ++m) {
            CMeasure* measure = staff.GetMeasure(m);
            if (!measure || severalVoices.count(measure))
                continue;
            const int32_t middle = MiddleLineOf(*measure);
            for (CVerticalEventChunk* event : measure->GetVerticalEvents())
                for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot) {
                    auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(slot));
                    if (!stem || !turnable(*stem, staff))
                        continue;
                    CBeamChunkData* beam = stem->GetBeam();
                    if (!beam) {
                        MiddleLineReach reach;
                        reach.Add(*stem, middle);
                        // The side with the larger reach decides. On equal reach the stem points
                        // down, except when both are 0: a single head on the middle line points
                        // up.
                        PointStem(*stem, reach.above > reach.below || (reach.above == reach.below && reach.above > 0));
                        continue;
                    }
                    // The first member met handles the entire beam, and the set keeps the other
                    // members from doing it again.
                    if (!beams.insert(beam).second)
                        continue;
                    MiddleLineReach reach;
                    bool open = true;
                    for (const CStemChunk* member : beam->GetStems()) {
                        // Once one member fails, the rest are not measured. The test also proves
                        // that the member has a measure before its middle line is asked for.
                        open = open && turnable(*member, staff);
                        if (open)
                            reach.Add(*member, MiddleLineOf(*member->GetMeasure()));
                    }
                    // One stem with a written direction, or in a bar of several voices, leaves the
                    // whole beam as it is, because its stems must not be turned singly.
                    if (!open)
                        continue;
                    // Equal reach points the beam down, here also when both are 0. Heads reaching
                    // 3 above and 5 below give up; 4 and 4 give down.
                    for (CStemChunk* member : beam->GetStems())
                        PointStem(*member, reach.above >= reach.below);
                    // Turning changes the stem ends, so the beam is fitted to them again.
                    beam->FitToStems(m_transaction);
                }
        }
    }
}

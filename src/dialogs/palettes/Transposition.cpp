/*
 * Works out how far a transposition moves notes and how each moved note is then spelled.
 * ComputeInterval turns keys, clefs or a half-step count into semitones and staff steps;
 * TransposePosition applies them to one note at a time and so needs them computed first. The
 * source and target states each keep a table of the accidentals in force, which every spelled note
 * may change, so notes must be handled in the order they are read. The remaining functions hold
 * the option limits and the rules for the sheet's controls.
 */
#include "dialogs/palettes/Transposition.h"

#include <algorithm>
#include <cstdlib>

#include "settings/PropertiesOwner.h"

namespace {

// Semitones above C for the letters C D E F G A B.
constexpr int kNaturalSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
// Letters in the order a key adds sharps (F C G D A E B) and flats (B E A D G C F).
constexpr int kSharpOrder[7] = {3, 0, 4, 1, 5, 2, 6};
constexpr int kFlatOrder[7] = {6, 2, 5, 1, 4, 0, 3};
constexpr int kLetterE = 2, kLetterB = 6, kLetterC = 0, kLetterF = 3;

// Indexed by key + 7, from seven flats to seven sharps; entry 7 is the key without accidentals.
// The minor table uses the same index for the relative minor.
constexpr const char* kMajorNames[15] = {"Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C",
                                         "G",  "D",  "A",  "E",  "B",  "F#", "C#"};
constexpr const char* kMinorNames[15] = {"Ab", "Eb", "Bb", "F", "C",  "G",  "D", "A",
                                         "E",  "B",  "F#", "C#", "G#", "D#", "A#"};

// The % operator keeps the sign of the dividend, so a negative rest is lifted into range: -4
// modulo 7 gives 3.
int Modulo(int64_t value, int divisor)
{
    const int64_t rest = value % divisor;
    return static_cast<int>(rest < 0 ? rest + divisor : rest);
}

// Letter (0 C .. 6 B) and pitch class of the major tonic of a key in fifths.
int TonicLetter(int key)
{
    // A fifth is four letters up: key 1 gives 4 (G), and key -1 gives 3 (F).
    return Modulo(int64_t{4} * key, 7);
}

int TonicPitchClass(int key)
{
    // A fifth is seven semitones: key 2 gives 14 modulo 12 = 2 (D).
    return Modulo(int64_t{7} * key, 12);
}

// Steps of a change of pitch by |half steps| within an octave.
constexpr int kStepsOfHalfSteps[13] = {0, 0, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6, 7};

} // namespace

// ------------------------------------------------------------ options

void TransposeSettings::Load(const IPropertiesOwner& settings)
{
    flags = static_cast<uint32_t>(settings.GetSettingInt(kFlagsSetting));
    type = settings.GetSettingInt(kTypeSetting);
    // Stored values may be out of range; an unknown type or direction falls back to a default,
    // while the numbers are clamped at the end.
    if (type < kTransposeClef || type > kTransposePitch)
        type = kTransposeKey;
    direction = settings.GetSettingInt(kDirectionSetting);
    if (direction != kMoveNone && direction != kMoveUp && direction != kMoveDown && direction != kMoveClosest)
        direction = kMoveClosest;
    halfSteps = settings.GetSettingInt(kHalfStepsSetting);
    octaves = settings.GetSettingInt(kOctavesSetting);
    strategy = settings.GetSettingInt(kStrategySetting) >= 1 ? kLinkAccidentalsToKey : kKeepLineSpace;
    Clamp();
}

void TransposeSettings::Save(IPropertiesOwner& settings) const
{
    settings.SetSettingInt(kFlagsSetting, static_cast<int32_t>(flags));
    settings.SetSettingInt(kTypeSetting, type);
    settings.SetSettingInt(kDirectionSetting, direction);
    settings.SetSettingInt(kHalfStepsSetting, halfSteps);
    settings.SetSettingInt(kOctavesSetting, octaves);
    settings.SetSettingInt(kStrategySetting, strategy);
}

void TransposeSettings::Clamp()
{
    octaves = std::clamp(octaves, -2, 2);
    halfSteps = std::clamp(halfSteps, -12, 12);
}

// ------------------------------------------------------------ tables

int ClefStepOffset(int kind)
{
    // IndexOf subtracts this offset, so a larger one places the same position lower in pitch.
    // Entry 0 only fills the array; kinds outside 1 to 9 answer 0.
    static constexpr int kOffsets[10] = {0, 0, 12, 4, 6, 8, -7, 7, 5, 19};
    return kind >= 1 && kind <= 9 ? kOffsets[kind] : 0;
}

// Replaces a key beyond seven accidentals with the one that sounds the same, a multiple of 12
// fifths away. Key 8 (G sharp) gives 0 - 4 = -4 (A flat), key 19 gives 11 - 4 = 7, and key -8
// gives 4. The result is always within -7 to 7, which the name tables rely on.
int FoldKey(int64_t key)
{
    if (key > 7)
        return Modulo(key - 8, 12) - 4;
    if (key < -7)
        return 4 - Modulo(-key - 8, 12);
    return static_cast<int>(key);
}

std::string MajorKeyName(int key)
{
    return kMajorNames[FoldKey(key) + 7];
}

std::string MinorKeyName(int key)
{
    return kMinorNames[FoldKey(key) + 7];
}

// For other codes it answers false and leaves offset alone, which TransposePosition takes to mean
// that the accidental already in force applies.
bool ExplicitAccidentalOffset(int code, int& offset)
{
    switch (code) {
    case 8: offset = 0; return true;
    case 32: offset = -1; return true;
    case 48: offset = -2; return true;
    case 128: offset = 1; return true;
    case 192: offset = 2; return true;
    default: return false;
    }
}

int AccidentalCodeOf(int offset)
{
    switch (offset) {
    case -2: return 48;
    case -1: return 32;
    case 1: return 128;
    case 2: return 192;
    // Offset 0 needs a visible natural sign; offsets beyond two also end here.
    default: return 8;
    }
}

// ------------------------------------------------------------ state

void TransposeState::ResetAccidentals()
{
    // Cleared first so that accidentals left by earlier notes do not outlast the reset.
    m_accidentals.fill(0);
    const int folded = FoldKey(key);
    const int count = std::abs(folded);
    const int* order = folded >= 0 ? kSharpOrder : kFlatOrder;
    const int8_t sign = folded >= 0 ? 1 : -1;
    // A key signature holds in every octave. Key 2 takes the first two letters of the sharp order,
    // F and C, and marks them in all ten octaves.
    for (int octave = 0; octave < 10; ++octave)
        for (int n = 0; n < count; ++n)
            m_accidentals[static_cast<std::size_t>(octave * 7 + order[n])] = sign;
}

bool TransposeState::IndexOf(int64_t position, int& index) const
{
    // The index counts letters from a C, so index / 7 is the octave and index % 7 the letter. With
    // a clef offset of 0, position 91 is index 0.
    const int64_t d = position - 91 - ClefStepOffset(clef);
    if (d < 0 || d >= kTableSize)
        return false;
    index = static_cast<int>(d);
    return true;
}

bool TransposeState::NaturalPitch(int64_t position, int& pitch) const
{
    int d = 0;
    if (!IndexOf(position, d))
        return false;
    // Index 30 is octave 4, letter 2 (E): 48 + 4 = 52.
    pitch = 12 * (d / 7) + kNaturalSemitones[d % 7];
    return true;
}

bool TransposeState::Pitch(int64_t position, int& pitch) const
{
    int index = 0;
    if (!IndexOf(position, index) || !NaturalPitch(position, pitch))
        return false;
    // Adds what is in force at exactly this octave and letter, whether from the key or from an
    // earlier note.
    pitch += m_accidentals[static_cast<std::size_t>(index)];
    return true;
}

void TransposeState::ComputeInterval(TransposeState& source, int direction, int parameter)
{
    newKey = FoldKey(newKey);
    // Both states must agree on the folded target key.
    source.newKey = newKey;
    int l = 0;
    int g = 0;
    if (type == kTransposeKey && direction != kMoveNone && newKey != oldKey) {
        // Both distances are first measured upwards: from C to G, 4 letters and 7 semitones. With
        // direction none this branch is skipped and both stay 0, so notes keep their pitch and are
        // only respelled.
        g = Modulo(int64_t{TonicLetter(newKey)} - TonicLetter(oldKey), 7);
        l = Modulo(int64_t{TonicPitchClass(newKey)} - TonicPitchClass(oldKey), 12);
        // The letter stays but the pitch falls, as from C to C flat: 11 semitones up really means
        // -1.
        if (g == 0 && l >= 10)
            l -= 12;
        // Six letters up with almost no semitones means the pitch wrapped past the octave. D flat
        // to C sharp gives 6 letters and 0 semitones, corrected to 12; closest then turns this
        // into one letter down and 0 semitones.
        if (g >= 6 && l <= 2)
            l += 12;
        if (direction == kMoveDown) {
            l -= 12;
            g -= 7;
        } else if (direction == kMoveClosest) {
            // More than three letters up is nearer downwards: C to G, 7 semitones and 4 letters,
            // becomes -5 and -3.
            if (g > 3) {
                l -= 12;
                g -= 7;
            } else if (l > 6) {
                l -= 12;
            }
        }
        // Up with the tonic letter unchanged moves an octave further: C to C sharp becomes 13
        // semitones and 7 letters.
        if (g == 0 && direction == kMoveUp) {
            l += 12;
            g = 7;
        }
    } else if (type == kTransposePitch) {
        const int a = std::clamp(parameter, -1200, 1200);
        // The table is read by magnitude and the sign put back afterwards: -14 gives 7 * 1 + 1 = 8
        // letters, so -8.
        const int magnitude = std::abs(a);
        l = a;
        g = 7 * (magnitude / 12) + kStepsOfHalfSteps[magnitude % 12];
        if (a < 0)
            g = -g;
    } else if (type == kTransposeClef) {
        const int a = std::clamp(parameter, -100, 100);
        l = 12 * a;
        // The clef difference moves the written position while the pitch stays; only the octave
        // count in the parameter changes the sound.
        g = ClefStepOffset(clef) - ClefStepOffset(source.clef) + 7 * a;
    } else if (type == kTransposeKey && direction == kMoveDown) {
        // Reached when old and new key are the same: the direction then means a whole octave.
        l = -12;
        g = -7;
    } else if (type == kTransposeKey && direction == kMoveUp) {
        l = 12;
        g = 7;
    }
    semitones = l;
    steps = g;
}

bool TransposeState::TransposePosition(TransposeState& source, int64_t position, int accidental,
                                       int strategy, Result& result)
{
    int sourceIndex = 0;
    if (!source.IndexOf(position, sourceIndex))
        return false;
    int offset = 0;
    // An explicit accidental stays in force in the source, so later notes at this place without
    // one are read with it.
    if (ExplicitAccidentalOffset(accidental, offset))
        source.SetAccidentalAt(sourceIndex, offset);
    int sourcePitch = 0;
    source.Pitch(position, sourcePitch);
    const int target = sourcePitch + semitones;

    // The step count gives the first guess; the loop moves one letter at a time if the pitch there
    // cannot be spelled.
    int64_t c = position + steps;
    int need = 0;
    bool settled = false;
    for (int attempt = 0; attempt < 12; ++attempt) {
        int pitch = 0;
        int natural = 0;
        if (!Pitch(c, pitch) || !NaturalPitch(c, natural))
            return false;
        // Tested before any accidental is considered, so a note that the key or an earlier
        // accidental already makes right gets code 0.
        if (pitch == target) {
            result = {static_cast<int>(c), 0};
            return true;
        }
        // Measured from the natural letter, since a written accidental replaces the one in force.
        // F sharp at 54 moved up 7 semitones and 4 letters must sound 61; the C there is 60, so
        // need is 1, a sharp. Up to two either way can be written.
        need = target - natural;
        if (std::abs(need) <= 2) {
            settled = true;
            break;
        }
        c += need > 2 ? 1 : -1;
    }
    int index = 0;
    if (!IndexOf(c, index))
        return false;
    if (!settled) {
        // Too far from any spelling: the last candidate with what is in force there.
        result = {static_cast<int>(c), 0};
        return true;
    }

    // Looks for a neighbouring letter that suits the key better than the accidental found.
    if (strategy == kLinkAccidentalsToKey && need != 0) {
        const int letter = index % 7;
        const bool sharpOnEOrB = need == 1 && (letter == kLetterE || letter == kLetterB);
        const bool flatOnCOrF = need == -1 && (letter == kLetterC || letter == kLetterF);
        int64_t c2 = c;
        bool tryOther = false;
        // Double sharps, sharps in flat keys, and E sharp or B sharp try the next letter up; the
        // branch below mirrors this for flats.
        if (need == 2 || (need == 1 && (key < 0 || sharpOnEOrB))) {
            c2 = c + 1;
            tryOther = true;
        } else if (need == -2 || (need == -1 && (key > 0 || flatOnCOrF))) {
            c2 = c - 1;
            tryOther = true;
        }
        int index2 = 0;
        int pitch2 = 0;
        int natural2 = 0;
        if (tryOther && IndexOf(c2, index2) && Pitch(c2, pitch2) && NaturalPitch(c2, natural2)) {
            if (pitch2 == target) {
                result = {static_cast<int>(c2), 0};
                return true;
            }
            const int need2 = target - natural2;
            // The neighbour is taken if it is natural or its accidental fits the key. With key -1,
            // G sharp moves to A, where need2 is -1, and is written A flat.
            if (need2 == 0 || (need2 == 1 && key >= 0) || (need2 == -1 && key <= 0) || sharpOnEOrB || flatOnCOrF) {
                SetAccidentalAt(index2, need2);
                result = {static_cast<int>(c2), AccidentalCodeOf(need2)};
                return true;
            }
        }
    }
    // Recorded so that the next note at this place with the same pitch needs no sign. A need of 0
    // gets here when an accidental in force must be cancelled, and yields the natural code.
    SetAccidentalAt(index, need);
    result = {static_cast<int>(c), AccidentalCodeOf(need)};
    return true;
}

// ------------------------------------------------------------ the sheet's rules

TransposeScrollRange ScrollRangeOf(int type)
{
    return type == kTransposeClef ? TransposeScrollRange{1, 9} : TransposeScrollRange{-7, 7};
}

int ScrollPositionOf(int type, int value)
{
    const TransposeScrollRange range = ScrollRangeOf(type);
    // Keys are negated, so the top of the scroll range is seven sharps; ValueOfScrollPosition
    // negates back. Clef kinds are used as they are.
    const int position = type == kTransposeClef ? value : -FoldKey(value);
    return std::clamp(position, range.minimum, range.maximum);
}

int ValueOfScrollPosition(int type, int position)
{
    const TransposeScrollRange range = ScrollRangeOf(type);
    const int clamped = std::clamp(position, range.minimum, range.maximum);
    return type == kTransposeClef ? clamped : -clamped;
}

int ScrollLine(const TransposeScrollRange& range, int position, int delta)
{
    return std::clamp(position + delta, range.minimum, range.maximum);
}

int ScrollPageUp(const TransposeScrollRange& range, int position)
{
    // Paging stops at the middle before the end: for clefs the middle is 5, so paging up from 8
    // gives 5, then 1. The strict comparison lets a position already at the middle move on.
    const int middle = (range.minimum + range.maximum) / 2;
    return position > middle ? middle : range.minimum;
}

int ScrollPageDown(const TransposeScrollRange& range, int position)
{
    const int middle = (range.minimum + range.maximum) / 2;
    return position < middle ? middle : range.maximum;
}

TransposeTypeEnables EnablesForType(int type, bool moveNotesChecked)
{
    TransposeTypeEnables enables;
    enables.keyNames = type == kTransposeClef || type == kTransposeKey;
    enables.octaves = type == kTransposeClef;
    enables.moveNotes = type == kTransposeKey;
    // The direction choice matters only while notes are to be moved, so it needs both conditions.
    enables.directions = type == kTransposeKey && moveNotesChecked;
    enables.halfSteps = type == kTransposePitch;
    return enables;
}

int DirectionOfControls(bool moveNotes, int radio)
{
    // An unticked box overrides the radio buttons; any radio value other than 1 or 2 means
    // closest.
    if (!moveNotes)
        return kMoveNone;
    if (radio == 1)
        return kMoveUp;
    if (radio == 2)
        return kMoveDown;
    return kMoveClosest;
}

// The given staff choice belongs to the clef type alone; the key type gets one from Leave.
TransposeTypeMemory::TransposeTypeMemory(int currentStaffChoice, int clef, int key)
    : m_clefStaff(currentStaffChoice), m_clef(clef), m_key(key)
{
}

void TransposeTypeMemory::Leave(int type, int scrollValue, int staffChoice)
{
    // Clef and key are remembered separately, so switching types does not mix a clef kind with a
    // key. Leaving the pitch type stores nothing.
    if (type == kTransposeClef) {
        m_clef = scrollValue;
        m_clefStaff = staffChoice;
    } else if (type == kTransposeKey) {
        m_key = scrollValue;
        m_keyStaff = staffChoice;
    }
}

int TransposeTypeMemory::StaffChoiceFor(int type) const
{
    if (type == kTransposeClef)
        return m_clefStaff;
    if (type == kTransposeKey)
        return m_keyStaff;
    return 0;
}

int TransposeTypeMemory::ValueFor(int type) const
{
    // Every type except clef answers the key value, the pitch type included.
    return type == kTransposeClef ? m_clef : m_key;
}

TransposeRangeEnables EnablesForRange(int range, bool hasSelection, int staffChoice, int type)
{
    TransposeRangeEnables enables;
    enables.measureNumbers = range == 2;
    enables.selectedArea = hasSelection;
    enables.staffChoice = range != 1;
    // A voice can be picked only for a pitch transposition with a staff choice above 0.
    enables.voiceChoice = staffChoice > 0 && type == kTransposePitch;
    return enables;
}

bool MeasureRangeAccepted(int from, int through, int first, int last)
{
    // Both ends are inclusive: within measures 1 to 20, 5 through 5 is accepted and 7 through 5 is
    // refused.
    return from >= first && from <= last && through >= from && through <= last;
}

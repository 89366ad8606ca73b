#pragma once
// Transposition without widgets: the remembered options, the pitch of a
// staff position under a clef and key, the interval of a transposition and
// the spelling of one transposed position.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class IPropertiesOwner;

enum TransposeType { kTransposeClef = 0, kTransposeKey = 1, kTransposePitch = 2 };
enum TransposeDirection { kMoveNone = 0, kMoveUp = 1, kMoveDown = -1, kMoveClosest = 2 };
enum TransposeStrategy { kKeepLineSpace = 0, kLinkAccidentalsToKey = 1 };

// The options remembered between uses (settings 784 to 789).
struct TransposeSettings {
    static constexpr uint32_t kFlagsSetting = 784;
    static constexpr uint32_t kTypeSetting = 785;
    static constexpr uint32_t kDirectionSetting = 786;
    static constexpr uint32_t kHalfStepsSetting = 787;
    static constexpr uint32_t kOctavesSetting = 788;
    static constexpr uint32_t kStrategySetting = 789;

    static constexpr uint32_t kEnharmonic = 0x01;
    static constexpr uint32_t kAdjustStems = 0x02;
    static constexpr uint32_t kTransposeSymbols = 0x04;
    static constexpr uint32_t kAskChord = 0x08;
    static constexpr uint32_t kMoveRests = 0x10;

    int type = kTransposeKey;
    int direction = kMoveClosest;
    int halfSteps = 0;
    int octaves = 0;
    uint32_t flags = kAdjustStems | kTransposeSymbols;
    int strategy = kLinkAccidentalsToKey;

    bool Has(uint32_t flag) const { return (flags & flag) != 0; }
    void Set(uint32_t flag, bool on) { flags = on ? (flags | flag) : (flags & ~flag); }
    // A stored strategy of 1 or more reads as 1; a type outside 0..2 as the default.
    void Load(const IPropertiesOwner& settings);
    void Save(IPropertiesOwner& settings) const;
    // Octaves into -2..2, half steps into -12..12.
    void Clamp();
};

// Offset in steps of a clef kind (1 to 9); 0 for other kinds.
int ClefStepOffset(int kind);
// A key in fifths brought into -7..7 by steps of twelve fifths.
int FoldKey(int64_t key);
// Display name of a major or minor key (-7..7, folded first).
std::string MajorKeyName(int key);
std::string MinorKeyName(int key);
// Alteration of an explicit accidental code (8, 32, 48, 128, 192); false for others.
bool ExplicitAccidentalOffset(int code, int& offset);
// The code of an alteration -2..2 (0 gives the natural sign).
int AccidentalCodeOf(int offset);

// One side of a transposition.
class TransposeState {
public:
    static constexpr int kTableSize = 80;

    int clef = 1;
    int key = 0;
    int semitones = 0;
    int steps = 0;
    int oldKey = 0;
    int newKey = 0;
    int type = kTransposeKey;

    // The accidentals of the key (folded) over octaves 0 to 9; the rest cleared.
    void ResetAccidentals();
    // The table index of a position byte under the clef; false outside the table.
    bool IndexOf(int64_t position, int& index) const;
    // Pitch without (natural) and with the accidental in force; false outside the table.
    bool NaturalPitch(int64_t position, int& pitch) const;
    bool Pitch(int64_t position, int& pitch) const;
    int AccidentalAt(int index) const { return m_accidentals[static_cast<std::size_t>(index)]; }
    void SetAccidentalAt(int index, int offset) { m_accidentals[static_cast<std::size_t>(index)] = static_cast<int8_t>(offset); }

    // This state's shifts from the source, a direction and the type's first parameter.
    void ComputeInterval(TransposeState& source, int direction, int parameter);

    struct Result {
        int position = 0;
        int accidental = 0;
    };
    // The target position and accidental code of a source position byte with
    // its accidental code; false when a position falls outside the tables
    // (nothing is written then).
    bool TransposePosition(TransposeState& source, int64_t position, int accidental, int strategy,
                           Result& result);

private:
    std::array<int8_t, kTableSize> m_accidentals{};
};

// ------------------------------------------------------------ the sheet's rules

// The Type page's scroll bar: clef mode runs 1 to 9 (position = clef kind),
// key mode -7 to 7 (position = -key, so that moving down goes to flat keys).
struct TransposeScrollRange {
    int minimum = 1;
    int maximum = 9;
};
TransposeScrollRange ScrollRangeOf(int type);
int ScrollPositionOf(int type, int value);
int ValueOfScrollPosition(int type, int position);
// Line moves by one; page up jumps to the middle, or from the middle or above
// to the top; page down to the middle, or from the middle or below to the bottom.
int ScrollLine(const TransposeScrollRange& range, int position, int delta);
int ScrollPageUp(const TransposeScrollRange& range, int position);
int ScrollPageDown(const TransposeScrollRange& range, int position);

// What the chosen type enables on the Type page.
struct TransposeTypeEnables {
    bool keyNames = false;  // the statics and the scroll bar
    bool octaves = false;
    bool moveNotes = false;
    bool directions = false; // the three radios
    bool halfSteps = false;  // half steps and "Enharmonically"
};
TransposeTypeEnables EnablesForType(int type, bool moveNotesChecked);
// 0 with "Move notes" off; 2 closest, 1 up, -1 down (no radio: closest).
// radio: 0 closest, 1 up, 2 down, -1 none.
int DirectionOfControls(bool moveNotes, int radio);

// What each type remembers while the sheet is open: the clef type its clef
// and staff choice (initially the current staff), the key type its key and
// staff choice (initially "All Parts"); change pitch always uses "All Parts".
// Staff choices are combo indexes (0 "All Parts", n the staff n - 1).
class TransposeTypeMemory {
public:
    TransposeTypeMemory(int currentStaffChoice, int clef, int key);
    // The values shown while leaving a type.
    void Leave(int type, int scrollValue, int staffChoice);
    int StaffChoiceFor(int type) const;
    // The clef kind (clef type) or key (key type) to show; the key for change pitch.
    int ValueFor(int type) const;

private:
    int m_clefStaff;
    int m_keyStaff = 0;
    int m_clef;
    int m_key;
};

// What the Limits page enables: range 0 entire score, 1 selected area, 2 measures.
struct TransposeRangeEnables {
    bool measureNumbers = false;
    bool selectedArea = false;
    bool staffChoice = false;
    bool voiceChoice = false;
};
TransposeRangeEnables EnablesForRange(int range, bool hasSelection, int staffChoice, int type);
// from within first..last and through within from..last.
bool MeasureRangeAccepted(int from, int through, int first, int last);

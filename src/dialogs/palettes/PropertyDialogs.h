#pragma once
// The rules of the symbol property dialogs, free of widgets: what each
// dialog is given, how its controls follow each other, and what it answers.
// The widgets (dialogs/palettes/ui) and the editing controller both use them.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "score/stream/DrumMaps.h"

// A setting by id, as the document reads it.
using SettingReader = std::function<int32_t(uint32_t id)>;

// ---------------------------------------------------------------- the two-slider dialog

class CDynaChunkProp {
public:
    enum class Symbol {
        kHairpinCrescendo,
        kHairpinDecrescendo,
        kSlur,
        kCrescendoText,
        kDecrescendoText,
        kAccelerando,
        kDecelerando,
        kRitenuto,
        kDynamic,
        kTempoWord,
    };
    enum class Order { kNone, kEndAboveStart, kStartAboveEnd };
    // The parts that show.
    enum Part : uint32_t {
        kStartSlider = 1,
        kEndSlider = 2,
        kNoneCheck = 4,
        kNameEdit = 8,
        kApplyAllCheck = 16,
        kFutureCheck = 32,
        kResetButton = 64,
    };

    // The configuration of the symbol: `code` is the dynamics code or the tempo
    // word's kind; `scoreTempo` the score's default tempo (tempo words);
    // `dynamicsFactory` the code's default velocity (dynamics marks).
    static CDynaChunkProp For(Symbol symbol, const SettingReader& setting, int code = 0, int32_t scoreTempo = 120,
                              int dynamicsFactory = 85);
    // The factory value of a tempo word's default tempo (0 for "a tempo").
    static int32_t TempoWordFactory(int kind);
    // The setting that holds a tempo word's default tempo; 0 for a kind without one.
    static uint32_t TempoWordSetting(int kind);

    // ---- behaviour of the controls
    void MoveStart(int value);
    void MoveEnd(int value);
    void BackToDefault();
    void ResetDefaults();
    void ClickNone(bool checked);
    // OK: the name loses its outer blanks.
    void Accept();
    bool IsEndEnabled() const { return !(shown & kNoneCheck) || !none; }

    Symbol symbol = Symbol::kHairpinCrescendo;
    int32_t captionId = 0;
    int32_t startLabelId = 0;
    int32_t endLabelId = 0;
    int32_t applyAllId = 0;
    int32_t noneCaptionId = 0; // 0: "None"
    int minimum = 10;
    int maximum = 127;
    int pageStep = 10;
    int start = 0;
    int end = 0;
    int defaultStart = 0;
    int defaultEnd = 0;
    int factoryStart = 0;
    int factoryEnd = 0;
    // The settings that hold the default start and end (0 where the symbol has none).
    uint32_t startSetting = 0;
    uint32_t endSetting = 0;
    bool noneDefault = false;
    bool noneFactory = false;
    Order order = Order::kNone;
    uint32_t shown = 0;
    std::string name;
    bool resetPressed = false;
    bool applyAll = false;
    bool futureFiles = false;
    bool none = false;

private:
    int Clamp(int value) const;
};

// ---------------------------------------------------------------- small dialogs

struct CArpeggioPropValues {
    // The slider's position 0-4 for a stored value, and back.
    static int PositionOf(int value);
    static int ValueOf(int position) { return position * 32; }
    int position = 2;
    bool applyAll = false;
    bool futureFiles = false;
    // Reads and writes setting 1062 ("Back to default", "Reset Defaults").
    std::function<int32_t()> readDefault;
    std::function<void(int32_t)> writeDefault;
};

struct CTrillPropValues {
    // Sub-notes for a whole, half, quarter, eighth and 16th note.
    static std::array<int, 5> SubNotes(int value);
    int value = 4;
    bool applyAll = false;
    bool futureFiles = false;
    std::function<int32_t()> readDefault;
    std::function<void(int32_t)> writeDefault;
};

struct CKeySignaturePropValues {
    static constexpr int kFlat = 32, kSharp = 128;
    static int IndexOf(int count, int kind);
    // Count and kind of a combo index 0-14.
    static std::pair<int, int> KeyOf(int index);
    int index = 7;
    bool hideChange = false; // check 1158
};

struct CTimeSignaturePropValues {
    static std::string TextOf(int numerator, int denominator);
    // Numerator and denominator of the text; false (values unchanged) when it
    // does not parse, a number does not fit or the numerator passes the maximum.
    static bool Parse(const std::string& text, int& numerator, int& denominator, int maxNumerator);
    std::string text;
    bool hideChange = false;
};

struct CTupletPropValues {
    static std::string Label(int actual, int normal, bool numberOnly);
    int actual = 3;
    int normal = 2;
    bool numberOnly = false; // "Value Number"
    bool hidden = false;     // "Symbol"
    int ratioScope = 0;      // 0 only this symbol, 1 all symbols
    int hiddenScope = 0;     // 0 only this symbol, 1 all subsequent symbols
    // Counts below 1 become 1.
    void Accept();
};

struct CBarlinePropValues {
    // The repeat barlines that take a count.
    static bool IsRepeatKind(int kind) { return kind == 4 || kind == 6 || kind == 7 || kind == 8; }
    bool playbackEnabled = true;
    bool splitEnabled = true;
    bool repeatEnabled = false;
    int playback = 0;   // 0 by the time signature, 1 as written
    int pageLayout = 0; // 0, 1 break page, 2 never break
    bool hidden = false;
    int repeatIndex = 0; // count - 2
    bool split = false;
};

struct CMultiRestPropValues {
    int count = 2;
};

// ---------------------------------------------------------------- the note dialog

class CStemProp {
public:
    enum Tab { kStaccato = 0, kTenuto = 1, kFermata = 2, kAccents = 3 };
    struct TabRule {
        Tab kind;
        int32_t nameId;
        int low, high;
        int offset;       // 100 for Tenuto and Accents: stored = percent - 100
        uint32_t setting;
        int factory;
        int code;         // the stem parameter
        const char* description;
        const char* dontUse;
        const char* applyAll;
    };
    static const TabRule& Rule(Tab kind);

    struct TabState {
        Tab kind = kStaccato;
        bool present = false; // the note carries the articulation
        int percent = 50;     // what the edit shows
        bool dontUse = false;
        bool applyAll = false;
        bool futureFiles = false;
    };

    // The ornament group: 0 hidden, 1 mordent (Up), 2 inverted mordent (Down), 3 turn (both).
    enum Ornament { kNoOrnament, kMordent, kInvertedMordent, kTurn };
    static constexpr std::array<int, 4> kOrnamentCodes{0, 128, 32, 8};
    static int OrnamentIndex(int code);

    // Tabs of a stem (all four) or of a rest (Fermata only), from their value bytes.
    void SetTabs(bool stem, const std::array<int, 4>& bytes, const std::array<bool, 4>& present);
    // The stored byte of a tab: value, less 100 where offset, plus 128 for don't-use.
    static int ValueByte(const TabState& tab);
    // The tab's state from a stored byte.
    static void FromByte(TabState& tab, int byte);
    // The slider position of the shown value, and the value of a slider position (Fermata reversed).
    static int SliderOf(const TabState& tab);
    static int PercentOfSlider(Tab kind, int position);
    // The index of the tab shown first.
    int FirstShownTab() const;
    TabState* FindTab(Tab kind);

    // Opening values.
    bool hasHead = false;
    bool hasStem = false;
    bool halfBeamShown = false;
    bool halfBeamEnabled = false;
    bool noteSelected = false;
    int duration = 3; // code - 1
    int dots = 0;
    int halfBeam = 0;
    int head = 0;
    Ornament ornament = kNoOrnament;
    int ornamentUp = 0;   // index into kOrnamentCodes
    int ornamentDown = 0;
    bool headAllSimilar = false; // 1158
    bool headSelected = false;   // 1182
    std::vector<TabState> tabs;
    // Writes a setting ("Reset defaults" at once, "future files" on OK) and reads one ("Back to default").
    std::function<void(uint32_t, int32_t)> writeSetting;
    std::function<int32_t(uint32_t)> readSetting;
};

// ---------------------------------------------------------------- the staff dialog

class CStaffProp {
public:
    struct StaffType {
        int lines;
        int32_t positionCode;
        int flag;
        int kind; // 0 normal, 1 percussion, 2 tablature
    };
    static constexpr int kTypeCount = 10;
    static constexpr int kGuitarTab = 1, kCustomTab = 4;
    static const StaffType& Type(int index);

    // The rules that follow every change.
    bool HideEnabled() const { return visibility && scope != 0; }
    bool ShowEnabled() const { return visibility; }
    bool PercussionMapEnabled() const { return Type(type).kind == 1; }
    bool CustomTabEnabled() const { return applyType && type == kCustomTab; }
    bool ConvertFingeringsEnabled() const { return applyType && wasTablature && Type(type).kind == 2; }
    void SetVisibility(bool on);
    void SetScope(int value);
    void ChooseType(int index);
    void SetApplyType(bool on);
    // The index of a staff's type: kind 1 or 2 matched by lines, position code and flag.
    static int TypeIndexOf(int kind, int lines, int32_t positionCode, int flag, bool customStrings);

    std::string name;
    bool visibility = false;
    bool show = true; // radio: false hide, true show
    bool applyType = false;
    int type = 0;
    bool convertFingerings = true;
    bool setMeasures = false;
    int measures = 4;
    int scope = 1;
    bool scopeChosen = false;
    bool wasTablature = false;
    // The tuning: string count and MIDI keys of strings 1 to 20.
    int strings = 6;
    std::array<int, 20> tuning{76, 71, 67, 62, 57, 52, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64};
    // Answers whether hiding may go on: asks while setting 1063 is on; false keeps the dialog open.
    std::function<bool()> confirmHide;
    // The staff's percussion maps; set when the percussion map dialog changed them.
    CDrumMapSet drumMaps;
    bool drumMapsEdited = false;
    // The line count the percussion map dialog opens on for the chosen type.
    int PercussionMapLines() const;
};

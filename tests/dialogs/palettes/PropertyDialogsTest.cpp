// The rules of the symbol property dialogs: the two-slider dialog's ten
// configurations and its controls, the small dialogs' conversions, the note
// dialog's value bytes and the staff dialog's enabling rules.

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "dialogs/palettes/PropertyDialogs.h"

namespace {

using Symbol = CDynaChunkProp::Symbol;
using Order = CDynaChunkProp::Order;

// Registered defaults, with a few settings changed so that defaults differ from factory values.
SettingReader Settings(std::map<uint32_t, int32_t> changed = {})
{
    // Captures the map by value, since the returned function is used after the parameter is gone.
    return [changed](uint32_t id) -> int32_t {
        // A changed id wins over the default, and an id found in neither map reads as 0.
        if (auto it = changed.find(id); it != changed.end())
            return it->second;
        // Static, so it is built once and shared by the readers, while the changes stay in each
        // reader's own copy.
        static const std::map<uint32_t, int32_t> kDefaults = {
            {1023, 40}, {1024, 90}, {1025, 40}, {1026, 110}, {1027, 25}, {1028, 40}, {1029, 110},
            {1038, 85}, {1047, 100}, {1048, 150}, {1049, 100}, {1050, 35}, {1051, 100}, {1052, 50},
            {1053, 30}, {1054, 60}, {1055, 90}, {1056, 120}, {1057, 150}, {1058, 180}, {1059, 210},
            {1060, 240}, {1067, 0}};
        auto it = kDefaults.find(id);
        return it == kDefaults.end() ? 0 : it->second;
    };
}

// The visible controls are kept as bits, so a row can combine these two masks and add only its own
// extras, the name edit or the None check.
constexpr uint32_t kBoth = CDynaChunkProp::kStartSlider | CDynaChunkProp::kEndSlider;
constexpr uint32_t kCommon =
    CDynaChunkProp::kApplyAllCheck | CDynaChunkProp::kFutureCheck | CDynaChunkProp::kResetButton;

} // namespace

TEST(DynaChunkProp, TheTenConfigurations)
{
    struct Case {
        Symbol symbol;
        // Nonzero only for the dynamic and the tempo word, where it picks the variant; the other
        // rows pass 0.
        int code;
        int32_t caption, startLabel, endLabel, applyAll;
        int minimum, maximum, step;
        uint32_t shown;
        int defaultStart, defaultEnd, factoryStart, factoryEnd;
        Order order;
        bool allTicked;
    };
    const uint32_t name = CDynaChunkProp::kNameEdit, none = CDynaChunkProp::kNoneCheck,
                   end = CDynaChunkProp::kEndSlider;
    // Defaults differ from the factory values, so a mix-up would show: the crescendo hairpin has
    // 41 against 40. The three rows with a single slider have equal start and end numbers, no
    // ordering and the apply-all box ticked.
    const Case cases[] = {
        {Symbol::kHairpinCrescendo, 0, 61450, 61448, 61449, 61447, 10, 127, 10, kBoth | kCommon, 41, 111, 40, 110,
         Order::kEndAboveStart, false},
        {Symbol::kHairpinDecrescendo, 0, 61450, 61448, 61449, 61447, 10, 127, 10, kBoth | kCommon, 111, 41, 110, 40,
         Order::kStartAboveEnd, false},
        {Symbol::kSlur, 0, 61480, 0, 61479, 61481, 10, 50, 10, end | none | kCommon, 30, 30, 25, 25, Order::kNone,
         true},
        {Symbol::kCrescendoText, 0, 61453, 61448, 61449, 61451, 10, 127, 10, kBoth | name | kCommon, 42, 112, 40, 110,
         Order::kEndAboveStart, false},
        {Symbol::kDecrescendoText, 0, 61454, 61448, 61449, 61452, 10, 127, 10, kBoth | name | kCommon, 92, 43, 90, 40,
         Order::kStartAboveEnd, false},
        {Symbol::kAccelerando, 0, 61463, 61466, 61465, 61462, 100, 400, 100, kBoth | name | kCommon, 101, 151, 100,
         150, Order::kEndAboveStart, false},
        {Symbol::kDecelerando, 0, 61464, 61466, 61465, 61462, 15, 100, 15, kBoth | name | kCommon, 99, 36, 100, 35,
         Order::kStartAboveEnd, false},
        {Symbol::kRitenuto, 0, 63009, 61466, 61465, 61462, 15, 100, 15, kBoth | name | kCommon, 98, 51, 100, 50,
         Order::kStartAboveEnd, false},
        {Symbol::kDynamic, 7, 61459, 0, 61461, 61460, 10, 127, 10, end | name | kCommon, 86, 86, 85, 85, Order::kNone,
         true},
        {Symbol::kTempoWord, 3, 61456, 0, 61455, 61458, 20, 400, 20, end | name | none | kCommon, 91, 91, 90, 90,
         Order::kNone, true},
    };
    // Both hairpins use settings 1025 and 1026, the decrescendo with its start from 1026 and its
    // end from 1025. The decrescendo text likewise takes its start from 1024 and its end from
    // 1023.
    const SettingReader settings = Settings({{1025, 41}, {1026, 111}, {1027, 30}, {1028, 42}, {1029, 112},
                                             {1023, 43}, {1024, 92}, {1047, 101}, {1048, 151}, {1049, 99},
                                             {1050, 36}, {1051, 98}, {1052, 51}, {1038, 86}, {1055, 91}});
    for (const Case& c : cases) {
        // The 100 is the score's tempo, which does not show up in the tempo word's row because
        // kind 3 has a nonzero setting, 91. The 85 equals the dynamic's factory value.
        const CDynaChunkProp p = CDynaChunkProp::For(c.symbol, settings, c.code, 100, 85);
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(p.captionId, c.caption);
        EXPECT_EQ(p.startLabelId, c.startLabel);
        EXPECT_EQ(p.endLabelId, c.endLabel);
        EXPECT_EQ(p.applyAllId, c.applyAll);
        EXPECT_EQ(p.minimum, c.minimum);
        EXPECT_EQ(p.maximum, c.maximum);
        EXPECT_EQ(p.pageStep, c.step);
        EXPECT_EQ(p.shown, c.shown);
        EXPECT_EQ(p.defaultStart, c.defaultStart);
        EXPECT_EQ(p.defaultEnd, c.defaultEnd);
        EXPECT_EQ(p.factoryStart, c.factoryStart);
        EXPECT_EQ(p.factoryEnd, c.factoryEnd);
        EXPECT_EQ(p.order, c.order);
        EXPECT_EQ(p.applyAll, c.allTicked);
        // 0 for the slur too, although it shows the None box as well.
        EXPECT_EQ(p.noneCaptionId, c.symbol == Symbol::kTempoWord ? 63508 : 0);
    }
}

TEST(DynaChunkProp, AMovedSliderDragsTheOtherAlongByTheOrdering)
{
    // A crescendo's start dragged above its end drags the end; a decrescendo's end above its start drags the start.
    CDynaChunkProp up = CDynaChunkProp::For(Symbol::kHairpinCrescendo, Settings());
    up.start = 40;
    up.end = 110;
    // The start passes the end at 110, so the end follows to 120. In the next step the end goes
    // down to 20 and takes the start with it.
    up.MoveStart(120);
    EXPECT_EQ(up.start, 120);
    EXPECT_EQ(up.end, 120);
    up.MoveEnd(20);
    EXPECT_EQ(up.start, 20);
    EXPECT_EQ(up.end, 20);
    up.MoveEnd(500);
    EXPECT_EQ(up.end, 127) << "kept to the range";

    CDynaChunkProp down = CDynaChunkProp::For(Symbol::kHairpinDecrescendo, Settings());
    down.start = 110;
    down.end = 40;
    // Here the start must not be below the end: 115 passes the start at 110 and lifts it. A start
    // of 30 then pulls the end down from 115.
    down.MoveEnd(115);
    EXPECT_EQ(down.start, 115);
    EXPECT_EQ(down.end, 115);
    down.MoveStart(30);
    EXPECT_EQ(down.end, 30);

    CDynaChunkProp slur = CDynaChunkProp::For(Symbol::kSlur, Settings());
    slur.start = 30;
    // 12 is below the start of 30, which the crescendo's ordering would have dragged down.
    slur.MoveEnd(12);
    EXPECT_EQ(slur.start, 30) << "no ordering";
}

TEST(DynaChunkProp, BackToDefaultResetDefaultsAndNone)
{
    // One setting carries two things: 40 | 0x80 is 168, whose low seven bits give the 40 and whose
    // top bit means None. The dialog therefore opens with None ticked and the slider disabled.
    CDynaChunkProp p = CDynaChunkProp::For(Symbol::kSlur, Settings({{1027, 40 | 0x80}}));
    EXPECT_EQ(p.defaultEnd, 40);
    EXPECT_TRUE(p.noneDefault);
    EXPECT_FALSE(p.IsEndEnabled());
    p.ClickNone(false);
    EXPECT_TRUE(p.IsEndEnabled());
    p.MoveEnd(12);
    // Brings back both parts of the default, the 40 and the None tick, which the two calls before
    // had changed.
    p.BackToDefault();
    EXPECT_EQ(p.end, 40);
    EXPECT_TRUE(p.none);
    EXPECT_FALSE(p.resetPressed);
    // Changes no value, only the source of the next Back to default: from the settings, 40 with
    // None, to the factory values, 25 without it.
    p.ResetDefaults();
    EXPECT_TRUE(p.resetPressed);
    EXPECT_EQ(p.end, 40) << "the values stay until Back to default";
    p.BackToDefault();
    EXPECT_EQ(p.end, 25);
    EXPECT_FALSE(p.none);
    p.name = "  poco a poco \t";
    // Accepting trims blanks and tabs at both ends of the name; the spaces between the words
    // remain.
    p.Accept();
    EXPECT_EQ(p.name, "poco a poco");
}

TEST(DynaChunkProp, TempoWordDefaultsAndTheScoreTempoForNone)
{
    struct Case {
        int kind;
        uint32_t setting;
        int32_t factory;
    };
    // The kinds tested from 1 to 8 have setting 1052 + kind, so 4 gives 1056. Kind 9 has an id of
    // its own, 1067, and factory value 0. Kinds 0 and 12 have no setting, shown as 0, and a
    // factory value of 120.
    const Case cases[] = {{1, 1053, 30}, {4, 1056, 120}, {8, 1060, 240}, {9, 1067, 0}, {0, 0, 120}, {12, 0, 120}};
    for (const Case& c : cases) {
        EXPECT_EQ(CDynaChunkProp::TempoWordSetting(c.kind), c.setting) << c.kind;
        EXPECT_EQ(CDynaChunkProp::TempoWordFactory(c.kind), c.factory) << c.kind;
    }
    // "a tempo" stores 0: the dialog shows the score's tempo with "None" ticked, default and factory alike.
    const CDynaChunkProp aTempo = CDynaChunkProp::For(Symbol::kTempoWord, Settings(), 9, 96);
    EXPECT_EQ(aTempo.defaultEnd, 96);
    EXPECT_TRUE(aTempo.noneDefault);
    EXPECT_EQ(aTempo.factoryEnd, 96);
    EXPECT_TRUE(aTempo.noneFactory);
    const CDynaChunkProp allegro = CDynaChunkProp::For(Symbol::kTempoWord, Settings({{1057, 0}}), 5, 96);
    // The stored 0 makes the default the score's tempo, 96, with None. The factory value is judged
    // on its own: 150 is not 0, so it stays a plain number without None.
    EXPECT_EQ(allegro.defaultEnd, 96);
    EXPECT_TRUE(allegro.noneDefault);
    EXPECT_EQ(allegro.factoryEnd, 150);
    EXPECT_FALSE(allegro.noneFactory);
}

TEST(SmallPropertyDialogs, ArpeggioTrillKeyAndTuplet)
{
    // Positions 0 to 4 stand for multiples of 32. A value off that grid, such as 50 or 200, gives
    // the middle position 2.
    const std::pair<int, int> arpeggio[] = {{0, 0}, {32, 1}, {50, 2}, {64, 2}, {96, 3}, {128, 4}, {200, 2}};
    for (const auto& [value, position] : arpeggio)
        EXPECT_EQ(CArpeggioPropValues::PositionOf(value), position) << value;
    EXPECT_EQ(CArpeggioPropValues::ValueOf(2), 64);

    // The results match four times the number, halved from entry to entry and raised to the next
    // even number: 5 gives 20, 10, 5 to 6, 2.5 to 4 and 1.25 to 2. Hence 1 ends in a row of 2s.
    EXPECT_EQ(CTrillPropValues::SubNotes(5), (std::array<int, 5>{20, 10, 6, 4, 2}));
    EXPECT_EQ(CTrillPropValues::SubNotes(1), (std::array<int, 5>{4, 2, 2, 2, 2}));
    EXPECT_EQ(CTrillPropValues::SubNotes(32), (std::array<int, 5>{128, 64, 32, 16, 8}));

    using Key = CKeySignaturePropValues;
    // Index 7 is the middle of the list, with flats below and sharps above: 3 flats are 7 - 3 = 4,
    // and 7 sharps are 7 + 7 = 14. KeyOf goes the other way.
    EXPECT_EQ(Key::IndexOf(3, Key::kFlat), 4);
    EXPECT_EQ(Key::IndexOf(0, Key::kSharp), 7);
    EXPECT_EQ(Key::IndexOf(7, Key::kSharp), 14);
    EXPECT_EQ(Key::KeyOf(9), std::make_pair(2, Key::kSharp));
    EXPECT_EQ(Key::KeyOf(4), std::make_pair(3, Key::kFlat));
    EXPECT_EQ(Key::KeyOf(7), std::make_pair(0, Key::kSharp)) << "\"-\" is zero sharps";

    EXPECT_EQ(CTupletPropValues::Label(3, 2, true), "3");
    EXPECT_EQ(CTupletPropValues::Label(3, 2, false), "3:2");
    CTupletPropValues tuplet;
    // Zero and a negative number are both raised to 1 by Accept.
    tuplet.actual = 0;
    tuplet.normal = -4;
    tuplet.Accept();
    EXPECT_EQ(tuplet.actual, 1);
    EXPECT_EQ(tuplet.normal, 1);
}

TEST(SmallPropertyDialogs, TimeSignatureTexts)
{
    struct Case {
        const char* text;
        bool parses;
        int numerator, denominator;
    };
    // "3" alone is refused, while "4" alone means 4/4. A denominator of 0 marks the symbols, with
    // 4 for C and 2 for C|. A leading minus is dropped, be it ASCII or the three bytes of U+2212;
    // that string is in two pieces because the hex escape would otherwise swallow the 3.
    const Case cases[] = {
        {" 6/8 ", true, 6, 8},   {"7/6", false, 0, 0},       {"3", false, 0, 0},   {"4", true, 4, 4},
        {"c|", true, 2, 0},      {"C", true, 4, 0},          {"-3/4", true, 3, 4}, {"\xE2\x88\x92" "3/4", true, 3, 4},
        {"/4", false, 0, 0},     {"0/4", false, 0, 0},       {"x/4", false, 0, 0}, {"5/", false, 0, 0},
        {"12/8", true, 12, 8},   {"3/128", true, 3, 128},    {"", false, 0, 0},
        // Numbers that do not fit, or a numerator past the reader's clamp, keep the old values.
        {"99999999999999999999/4", false, 0, 0}, {"4/99999999999999999999", false, 0, 0}, {"12484/4", false, 0, 0},
        {"12483/4", true, 12483, 4},
    };
    for (const Case& c : cases) {
        // No row parses to 9 or 16, so an untouched pair can be told from a parsed one. A refused
        // text has to leave both alone, even where its numerator is readable, as in "5/".
        int numerator = 9, denominator = 16;
        // The last argument is the largest numerator accepted: 12483 still parses, 12484 does not.
        EXPECT_EQ(CTimeSignaturePropValues::Parse(c.text, numerator, denominator, 12483), c.parses) << c.text;
        EXPECT_EQ(numerator, c.parses ? c.numerator : 9) << c.text;
        EXPECT_EQ(denominator, c.parses ? c.denominator : 16) << c.text;
    }
    EXPECT_EQ(CTimeSignaturePropValues::TextOf(6, 8), "6/8");
    EXPECT_EQ(CTimeSignaturePropValues::TextOf(2, 0), "C|");
    EXPECT_EQ(CTimeSignaturePropValues::TextOf(4, 0), "C");
}

TEST(StemProp, ValueBytesSlidersAndTabs)
{
    using Tab = CStemProp::Tab;
    CStemProp::TabState tenuto;
    tenuto.kind = CStemProp::kTenuto;
    tenuto.percent = 130;
    // Tenuto is stored less 100, so 130 becomes 30. The don't-use mark then adds 128, which makes
    // 158.
    EXPECT_EQ(CStemProp::ValueByte(tenuto), 30);
    tenuto.dontUse = true;
    EXPECT_EQ(CStemProp::ValueByte(tenuto), 158);
    CStemProp::TabState back;
    back.kind = CStemProp::kTenuto;
    // The kind has to be set first, because the byte does not tell whether 100 is to be added: 158
    // is 30 plus the mark, hence 130 percent for Tenuto.
    CStemProp::FromByte(back, 158);
    EXPECT_EQ(back.percent, 130);
    EXPECT_TRUE(back.dontUse);

    // The Fermata slider runs the other way: its left end shows 90.
    EXPECT_EQ(CStemProp::PercentOfSlider(CStemProp::kFermata, 25), 90);
    // The scale is mirrored between 25 and 90, so slider and percent add up to 115: 70 percent
    // stands at 45.
    EXPECT_EQ(CStemProp::PercentOfSlider(CStemProp::kFermata, 90), 25);
    CStemProp::TabState fermata;
    fermata.kind = CStemProp::kFermata;
    fermata.percent = 70;
    EXPECT_EQ(CStemProp::SliderOf(fermata), 45);
    EXPECT_EQ(CStemProp::PercentOfSlider(CStemProp::kStaccato, 40), 40);

    struct Rule {
        Tab kind;
        int code;
        uint32_t setting;
        int factory;
    };
    for (const Rule& r : {Rule{CStemProp::kStaccato, 6, 1068, 50}, Rule{CStemProp::kTenuto, 7, 1064, 30},
                          Rule{CStemProp::kAccents, 8, 1065, 25}, Rule{CStemProp::kFermata, 4, 1066, 50}}) {
        EXPECT_EQ(CStemProp::Rule(r.kind).code, r.code);
        EXPECT_EQ(CStemProp::Rule(r.kind).setting, r.setting);
        EXPECT_EQ(CStemProp::Rule(r.kind).factory, r.factory);
    }

    // A rest has the Fermata tab only; a stem all four, Staccato first, and the
    // first tab shown is the first the note carries.
    CStemProp rest;
    // The four values are not in tab order: the third, 60, is the Fermata's, and the fourth, 25,
    // belongs to Accents, whose percent is 100 more. A rest uses the third alone.
    rest.SetTabs(false, {50, 30, 60, 25}, {false, false, false, false});
    ASSERT_EQ(rest.tabs.size(), 1u);
    EXPECT_EQ(rest.tabs[0].kind, CStemProp::kFermata);
    EXPECT_EQ(rest.tabs[0].percent, 60);
    CStemProp stem;
    stem.SetTabs(true, {50, 30, 60, 25}, {false, false, true, true});
    ASSERT_EQ(stem.tabs.size(), 4u);
    EXPECT_EQ(stem.tabs[0].kind, CStemProp::kStaccato);
    EXPECT_EQ(stem.tabs[2].kind, CStemProp::kAccents);
    EXPECT_EQ(stem.tabs[2].percent, 125);
    EXPECT_EQ(stem.FirstShownTab(), 2);
    EXPECT_EQ(CStemProp::OrnamentIndex(32), 2);
    // A value without an ornament of its own falls back to index 0.
    EXPECT_EQ(CStemProp::OrnamentIndex(77), 0);
}

TEST(StaffProp, ControlRules)
{
    CStaffProp p;
    p.SetVisibility(true);
    EXPECT_TRUE(p.HideEnabled());
    // Turned off first, so that scope 0 has something to undo: it sets show again besides
    // disabling Hide.
    p.show = false;
    p.SetScope(0);
    EXPECT_FALSE(p.HideEnabled()) << "All parts in all systems";
    EXPECT_TRUE(p.ShowEnabled());
    EXPECT_TRUE(p.show);

    // Until the user chooses a scope, choosing a type sets "Entire part".
    CStaffProp typed;
    // Writing the field does not count as the user's choice, but SetScope does. So this 3 gives
    // way to 1, while the 2 set below survives ChooseType.
    typed.scope = 3;
    typed.SetApplyType(true);
    EXPECT_EQ(typed.scope, 1);
    typed.SetScope(2);
    typed.ChooseType(9);
    EXPECT_EQ(typed.scope, 2);
    EXPECT_TRUE(typed.PercussionMapEnabled());
    EXPECT_FALSE(typed.CustomTabEnabled());
    typed.ChooseType(CStaffProp::kCustomTab);
    EXPECT_TRUE(typed.CustomTabEnabled());
    EXPECT_FALSE(typed.PercussionMapEnabled());
    // The custom tablature type alone is not enough; the staff must have been tablature before as
    // well.
    EXPECT_FALSE(typed.ConvertFingeringsEnabled());
    typed.wasTablature = true;
    EXPECT_TRUE(typed.ConvertFingeringsEnabled());
    // With the type no longer applied, the custom tab control is disabled although that type was
    // the last one chosen.
    typed.SetApplyType(false);
    EXPECT_FALSE(typed.CustomTabEnabled());

    // In this pair only the fourth argument differs, and it decides between 6 and 7. Further down,
    // a true last argument leads to the custom tablature type.
    EXPECT_EQ(CStaffProp::TypeIndexOf(1, 3, 32770, 2, false), 6);
    EXPECT_EQ(CStaffProp::TypeIndexOf(1, 3, 32770, 0, false), 7);
    EXPECT_EQ(CStaffProp::TypeIndexOf(2, 4, 32769, 0, false), 3);
    EXPECT_EQ(CStaffProp::TypeIndexOf(2, 6, 32767, 0, true), CStaffProp::kCustomTab);
    EXPECT_EQ(CStaffProp::TypeIndexOf(0, 5, 32768, 0, false), 0);
    EXPECT_EQ(CStaffProp::Type(1).lines, 6);
    EXPECT_EQ(CStaffProp::Type(1).kind, 2);
}

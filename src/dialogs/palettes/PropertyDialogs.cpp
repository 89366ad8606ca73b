/*
 * Computes what the property dialogs show and answer: opening values, limits, linked controls,
 * parsed text and packed stored bytes. CDynaChunkProp::For builds a two-slider dialog's whole
 * state from the settings; its other methods then change that state in place until Accept. The
 * small dialogs are mostly stateless conversions between stored values and control values. In the
 * note dialog, SetTabs unpacks bytes into tab states and ValueByte packs them again, both guided
 * by the table in Rule. The staff setters keep scope, show and type consistent, so assigning those
 * fields directly skips the linking.
 */
#include "dialogs/palettes/PropertyDialogs.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kVelocityMin = 10, kVelocityMax = 127, kVelocityStep = 10;

std::string Trim(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A leading decimal integer (an optional sign, ASCII or U+2212) at `at`;
// false when no digit follows or the number does not fit in 31 bits.
bool LeadingInteger(const std::string& text, std::size_t at, int64_t& value)
{
    // A sign counts only when a digit follows it, so "-" alone fails below. The U+2212 minus is
    // three bytes in UTF-8, hence the three-byte compare and skip.
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        negative = text[at] == '-';
        ++at;
    } else if (text.compare(at, 3, "\xE2\x88\x92") == 0) {
        negative = true;
        at += 3;
    }
    if (at >= text.size() || text[at] < '0' || text[at] > '9')
        return false;
    value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        // Checked after each digit, so the value stays far below the 64-bit limit however long the
        // digit run is. The caller's value may already hold a partial number when this fails.
        if (value > 0x7FFFFFFF)
            return false;
    }
    if (negative)
        value = -value;
    return true;
}

} // namespace

// ---------------------------------------------------------------- the two-slider dialog

int32_t CDynaChunkProp::TempoWordFactory(int kind)
{
    // Kinds 1 to 8 step by 30: kind 4 gives 120 and kind 8 gives 240. An unknown kind also gets
    // 120.
    if (kind >= 1 && kind <= 8)
        return 30 * kind;
    return kind == 9 ? 0 : 120;
}

uint32_t CDynaChunkProp::TempoWordSetting(int kind)
{
    // Kinds 1 to 8 map to settings 1053 to 1060, while kind 9 has its own id outside that run.
    if (kind >= 1 && kind <= 8)
        return 1052 + static_cast<uint32_t>(kind);
    return kind == 9 ? 1067 : 0;
}

CDynaChunkProp CDynaChunkProp::For(Symbol symbol, const SettingReader& setting, int code, int32_t scoreTempo,
                                   int dynamicsFactory)
{
    CDynaChunkProp p;
    p.symbol = symbol;
    const uint32_t common = kApplyAllCheck | kFutureCheck | kResetButton;
    // Records the setting ids along with their current values and the factory values. Symbols that
    // don't go through this helper keep both ids at 0.
    const auto pair = [&](uint32_t startSetting, uint32_t endSetting, int factoryStart, int factoryEnd) {
        p.startSetting = startSetting;
        p.endSetting = endSetting;
        p.defaultStart = setting(startSetting);
        p.defaultEnd = setting(endSetting);
        p.factoryStart = factoryStart;
        p.factoryEnd = factoryEnd;
    };
    switch (symbol) {
    case Symbol::kHairpinCrescendo:
    case Symbol::kHairpinDecrescendo: {
        const bool up = symbol == Symbol::kHairpinCrescendo;
        p.captionId = 61450;
        p.applyAllId = 61447;
        p.startLabelId = 61448;
        p.endLabelId = 61449;
        p.minimum = kVelocityMin;
        p.maximum = kVelocityMax;
        p.pageStep = kVelocityStep;
        p.shown = kStartSlider | kEndSlider | common;
        // Both hairpins share two settings with the roles swapped: 1025 holds the low end and 1026
        // the high end. A new default saved for one hairpin therefore also changes the other.
        up ? pair(1025, 1026, 40, 110) : pair(1026, 1025, 110, 40);
        p.order = up ? Order::kEndAboveStart : Order::kStartAboveEnd;
        break;
    }
    case Symbol::kSlur: {
        p.captionId = 61480;
        p.applyAllId = 61481;
        p.endLabelId = 61479;
        p.minimum = 10;
        p.maximum = 50;
        p.pageStep = 10;
        p.shown = kEndSlider | kNoneCheck | common;
        // One setting packs two things: the low seven bits are the value and bit 0x80 is the
        // "none" state. A stored 153 (128 + 25) opens at 25 with none ticked.
        const int32_t stored = setting(1027);
        p.defaultStart = p.defaultEnd = stored & 0x7F;
        p.factoryStart = p.factoryEnd = 25;
        p.noneDefault = (stored & 0x80) != 0;
        p.applyAll = true;
        break;
    }
    case Symbol::kCrescendoText:
    case Symbol::kDecrescendoText: {
        const bool up = symbol == Symbol::kCrescendoText;
        p.captionId = up ? 61453 : 61454;
        p.applyAllId = up ? 61451 : 61452;
        p.startLabelId = 61448;
        p.endLabelId = 61449;
        p.minimum = kVelocityMin;
        p.maximum = kVelocityMax;
        p.pageStep = kVelocityStep;
        p.shown = kStartSlider | kEndSlider | kNameEdit | common;
        // Unlike the hairpins, the two texts have separate settings, and their factory values are
        // not mirror images: 40 to 110 against 90 to 40.
        up ? pair(1028, 1029, 40, 110) : pair(1024, 1023, 90, 40);
        p.order = up ? Order::kEndAboveStart : Order::kStartAboveEnd;
        break;
    }
    case Symbol::kAccelerando:
    case Symbol::kDecelerando:
    case Symbol::kRitenuto: {
        p.applyAllId = 61462;
        p.startLabelId = 61466;
        p.endLabelId = 61465;
        p.shown = kStartSlider | kEndSlider | kNameEdit | common;
        // The ranges meet at 100: an accelerando runs from 100 up to 400, the two slowing symbols
        // from 100 down to 15. The order rule follows the same direction.
        if (symbol == Symbol::kAccelerando) {
            p.captionId = 61463;
            p.minimum = 100;
            p.maximum = 400;
            p.pageStep = 100;
            pair(1047, 1048, 100, 150);
            p.order = Order::kEndAboveStart;
        } else {
            const bool decel = symbol == Symbol::kDecelerando;
            p.captionId = decel ? 61464 : 63009;
            p.minimum = 15;
            p.maximum = 100;
            p.pageStep = 15;
            decel ? pair(1049, 1050, 100, 35) : pair(1051, 1052, 100, 50);
            p.order = Order::kStartAboveEnd;
        }
        break;
    }
    case Symbol::kDynamic:
        p.captionId = 61459;
        p.applyAllId = 61460;
        p.endLabelId = 61461;
        p.minimum = kVelocityMin;
        p.maximum = kVelocityMax;
        p.pageStep = kVelocityStep;
        p.shown = kEndSlider | kNameEdit | common;
        // Codes 0 to 15 read settings 1031 to 1046. The range check keeps any other code from
        // reading an unrelated setting; it gets 85.
        p.defaultStart = p.defaultEnd = code >= 0 && code < 16 ? setting(1031 + static_cast<uint32_t>(code)) : 85;
        p.factoryStart = p.factoryEnd = dynamicsFactory;
        p.applyAll = true;
        break;
    case Symbol::kTempoWord: {
        p.captionId = 61456;
        p.applyAllId = 61458;
        p.endLabelId = 61455;
        p.noneCaptionId = 63508;
        p.minimum = 20;
        p.maximum = 400;
        p.pageStep = 20;
        p.shown = kEndSlider | kNameEdit | kNoneCheck | common;
        const uint32_t id = TempoWordSetting(code);
        // A kind without a setting must not reach the reader, so id 0 falls back to 120.
        const int32_t saved = id ? setting(id) : 120;
        // A stored 0 means "none", not a tempo. The slider then takes the score's tempo so that it
        // has a usable value if none is unticked. The factory value below follows the same rule.
        p.noneDefault = saved == 0;
        p.defaultStart = p.defaultEnd = saved == 0 ? scoreTempo : saved;
        const int32_t factory = TempoWordFactory(code);
        p.noneFactory = factory == 0;
        p.factoryStart = p.factoryEnd = factory == 0 ? scoreTempo : factory;
        p.applyAll = true;
        break;
    }
    }
    // The current values start as copies of the defaults, so this has to follow the switch that
    // fills them in.
    p.start = p.defaultStart;
    p.end = p.defaultEnd;
    p.none = p.noneDefault;
    return p;
}

int CDynaChunkProp::Clamp(int value) const
{
    // The inner max keeps the upper bound from falling below the lower one, for which std::clamp
    // has no defined result.
    return std::clamp(value, minimum, std::max(minimum, maximum));
}

void CDynaChunkProp::MoveStart(int value)
{
    // The moved slider wins and pushes the other along when they would cross; equal values are
    // allowed. With a crescendo at 40 to 110, moving the start to 120 also sets the end to 120.
    start = Clamp(value);
    if ((order == Order::kEndAboveStart && start > end) || (order == Order::kStartAboveEnd && start < end))
        end = start;
}

void CDynaChunkProp::MoveEnd(int value)
{
    end = Clamp(value);
    if ((order == Order::kEndAboveStart && end < start) || (order == Order::kStartAboveEnd && end > start))
        start = end;
}

void CDynaChunkProp::BackToDefault()
{
    // Uses the defaults as they stand now, so after ResetDefaults this brings in the factory
    // values.
    start = defaultStart;
    end = defaultEnd;
    if (shown & kNoneCheck)
        none = noneDefault;
}

void CDynaChunkProp::ResetDefaults()
{
    // Replaces only the defaults; the sliders and the none check keep their current values until
    // BackToDefault. resetPressed records that the defaults were changed here.
    defaultStart = factoryStart;
    defaultEnd = factoryEnd;
    noneDefault = noneFactory;
    resetPressed = true;
}

void CDynaChunkProp::ClickNone(bool checked)
{
    // The end value is left alone, so unticking none brings back the earlier slider value.
    // IsEndEnabled reads this flag.
    none = checked;
}

void CDynaChunkProp::Accept()
{
    name = Trim(name);
}

// ---------------------------------------------------------------- small dialogs

int CArpeggioPropValues::PositionOf(int value)
{
    // Inverse of ValueOf, which multiplies by 32. Besides 64, any unexpected value lands on the
    // middle position 2.
    switch (value) {
    case 0: return 0;
    case 32: return 1;
    case 96: return 3;
    case 128: return 4;
    default: return 2;
    }
}

std::array<int, 5> CTrillPropValues::SubNotes(int v)
{
    // Divides by d rounding up, then doubles, so the shorter notes get an even count and at least
    // 2 for a positive v. For v = 5 the result is 20, 10, 6, 4, 2.
    const auto up = [v](int d) { return 2 * ((v + d - 1) / d); };
    return {4 * v, 2 * v, up(2), up(4), up(8)};
}

int CKeySignaturePropValues::IndexOf(int count, int kind)
{
    count = std::clamp(count, 0, 7);
    // Index 7 is the key without accidentals, flats count down from it and sharps up. Three flats
    // give 4, three sharps give 10; a kind other than kFlat counts as sharp.
    return kind == kFlat ? 7 - count : 7 + count;
}

std::pair<int, int> CKeySignaturePropValues::KeyOf(int index)
{
    index = std::clamp(index, 0, 14);
    // The distance from 7 is the count. Index 4 gives three flats, and index 7 gives a count of 0
    // with kind kSharp.
    return {std::abs(index - 7), index < 7 ? kFlat : kSharp};
}

std::string CTimeSignaturePropValues::TextOf(int numerator, int denominator)
{
    // Denominator 0 marks the symbol forms, matching what Parse returns for "C" and "C|".
    if (denominator == 0)
        return numerator == 2 ? "C|" : "C";
    return std::to_string(numerator) + "/" + std::to_string(denominator);
}

bool CTimeSignaturePropValues::Parse(const std::string& raw, int& numerator, int& denominator, int maxNumerator)
{
    const std::string text = Trim(raw);
    if (text == "c" || text == "C") {
        numerator = 4;
        denominator = 0;
        return true;
    }
    if (text == "c|" || text == "C|") {
        numerator = 2;
        denominator = 0;
        return true;
    }
    if (text.empty() || text[0] == '/')
        return false;
    int64_t top = 0, bottom = 0;
    if (!LeadingInteger(text, 0, top))
        return false;
    const std::size_t slash = text.find('/');
    // Without a slash the same number serves as both parts, so "4" reads as 4/4 while "3" fails
    // because 3 is no valid denominator.
    if (!LeadingInteger(text, slash == std::string::npos ? 0 : slash + 1, bottom))
        return false;
    // Only the numerator loses its sign: "-3/4" gives 3/4, but a negative denominator is not in
    // the list and fails.
    top = top < 0 ? -top : top;
    static constexpr int64_t kDenominators[] = {1, 2, 4, 8, 16, 32, 64, 128};
    if (top == 0 || top > maxNumerator || std::find(std::begin(kDenominators), std::end(kDenominators), bottom)
                                             == std::end(kDenominators))
        return false;
    // The outputs are written only after every check has passed, which keeps the caller's values
    // intact on failure.
    numerator = static_cast<int>(top);
    denominator = static_cast<int>(bottom);
    return true;
}

std::string CTupletPropValues::Label(int actual, int normal, bool numberOnly)
{
    return numberOnly ? std::to_string(actual) : std::to_string(actual) + ":" + std::to_string(normal);
}

void CTupletPropValues::Accept()
{
    actual = std::max(actual, 1);
    normal = std::max(normal, 1);
}

// ---------------------------------------------------------------- the note dialog

const CStemProp::TabRule& CStemProp::Rule(Tab kind)
{
    // Rows are indexed directly by the Tab value, so their order must match the enum: Staccato,
    // Tenuto, Fermata, Accents.
    static const TabRule kRules[] = {
        {kStaccato, 63010, 25, 90, 0, 1068, 50, 6, "Shorten note duration of associated note.",
         "Do not shorten note duration.", "Apply these setting to all staccatos."},
        {kTenuto, 63011, 105, 150, 100, 1064, 30, 7, "Lengthen note duration of associated note.",
         "Do not lengthen note duration.", "Apply these setting to all tenutos."},
        {kFermata, 63012, 25, 90, 0, 1066, 50, 4, "Reduce tempo for the duration of associated note.",
         "Do not reduce tempo.", "Apply these setting to all fermatas."},
        {kAccents, 63013, 110, 200, 100, 1065, 25, 8, "Increase velocity of associated note.",
         "Do not increase velocity.", "Apply these setting to all accents."},
    };
    return kRules[kind];
}

int CStemProp::OrnamentIndex(int code)
{
    for (std::size_t i = 0; i < kOrnamentCodes.size(); ++i)
        if (kOrnamentCodes[i] == code)
            return static_cast<int>(i);
    // An unknown code gives the same index as code 0.
    return 0;
}

int CStemProp::ValueByte(const TabState& tab)
{
    const TabRule& rule = Rule(tab.kind);
    const int percent = std::clamp(tab.percent, rule.low, rule.high);
    // Clamping first keeps the result within seven bits, leaving bit 0x80 for don't-use. Tenuto at
    // 130 is stored as 30, or as 158 with don't-use set.
    return ((percent - rule.offset) & 0x7F) | (tab.dontUse ? 0x80 : 0);
}

void CStemProp::FromByte(TabState& tab, int byte)
{
    const TabRule& rule = Rule(tab.kind);
    // Clamped because a byte can lie below the tab's range: a Tenuto byte of 0 would be 100 and
    // becomes 105.
    tab.percent = std::clamp((byte & 0x7F) + rule.offset, rule.low, rule.high);
    tab.dontUse = (byte & 0x80) != 0;
}

int CStemProp::SliderOf(const TabState& tab)
{
    const TabRule& rule = Rule(tab.kind);
    // Mirrors the value within the range: a Fermata of 50 sits at 25 + 90 - 50 = 65.
    // PercentOfSlider applies the same mirroring to get back.
    return tab.kind == kFermata ? rule.low + rule.high - tab.percent : tab.percent;
}

int CStemProp::PercentOfSlider(Tab kind, int position)
{
    const TabRule& rule = Rule(kind);
    position = std::clamp(position, rule.low, rule.high);
    return kind == kFermata ? rule.low + rule.high - position : position;
}

void CStemProp::SetTabs(bool stem, const std::array<int, 4>& bytes, const std::array<bool, 4>& present)
{
    tabs.clear();
    // This is the display order, with Accents before Fermata, whereas bytes and present are
    // indexed by the Tab value. A position in tabs is therefore not a Tab value; use FindTab to
    // look one up.
    for (Tab kind : {kStaccato, kTenuto, kAccents, kFermata}) {
        if (!stem && kind != kFermata)
            continue;
        TabState tab;
        tab.kind = kind;
        tab.present = present[kind];
        FromByte(tab, bytes[kind]);
        tabs.push_back(tab);
    }
}

int CStemProp::FirstShownTab() const
{
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].present)
            return static_cast<int>(i);
    // The result is a position in tabs; with no articulation present the first tab is used.
    return 0;
}

CStemProp::TabState* CStemProp::FindTab(Tab kind)
{
    for (TabState& tab : tabs)
        if (tab.kind == kind)
            return &tab;
    // Null when the kind has no tab, as for Staccato on a rest. A pointer returned above is into
    // the vector, so calling SetTabs again invalidates it.
    return nullptr;
}

// ---------------------------------------------------------------- the staff dialog

const CStaffProp::StaffType& CStaffProp::Type(int index)
{
    static const StaffType kTypes[kTypeCount] = {
        {5, 32768, 0, 0}, {6, 32767, 0, 2}, {5, 32768, 0, 2}, {4, 32769, 0, 2}, {-1, 32769, 0, 2},
        {1, 32772, 0, 1}, {3, 32770, 2, 1}, {3, 32770, 0, 1}, {4, 32769, 0, 1}, {5, 32768, 0, 1},
    };
    return kTypes[std::clamp(index, 0, kTypeCount - 1)];
}

void CStaffProp::SetVisibility(bool on)
{
    visibility = on;
    // Hiding is not available at scope 0, as HideEnabled tells, so the radio is forced back to
    // show. SetScope repeats this because either change can lead to that combination.
    if (visibility && scope == 0)
        show = true;
}

void CStaffProp::SetScope(int value)
{
    scope = std::clamp(value, 0, 3);
    // From here on ChooseType and SetApplyType leave the scope alone.
    scopeChosen = true;
    if (visibility && scope == 0)
        show = true;
}

void CStaffProp::ChooseType(int index)
{
    type = std::clamp(index, 0, kTypeCount - 1);
    // Picks scope 1 only while SetScope has not been called, so an explicit choice survives a
    // change of type.
    if (!scopeChosen)
        scope = 1;
}

void CStaffProp::SetApplyType(bool on)
{
    applyType = on;
    if (on && !scopeChosen)
        scope = 1;
}

int CStaffProp::TypeIndexOf(int kind, int lines, int32_t positionCode, int flag, bool customStrings)
{
    // Comes before the search because the custom entry's line count of -1 is a placeholder that an
    // ordinary staff would not match.
    if (kind == 2 && customStrings)
        return kCustomTab;
    if (kind == 0)
        return 0;
    for (int i = 0; i < kTypeCount; ++i) {
        const StaffType& t = Type(i);
        // All four fields are needed: entries 6 and 7 are both three-line percussion staves with
        // position code 32770 and differ only in the flag.
        if (t.kind == kind && t.lines == lines && t.positionCode == positionCode && t.flag == flag)
            return i;
    }
    // A staff of its kind that matches no entry: the kind's first.
    return kind == 1 ? 5 : kGuitarTab;
}

int CStaffProp::PercussionMapLines() const
{
    const StaffType& chosen = Type(type);
    // A set flag takes one line off: entry 6 has three lines and flag 2 and gives 2, while entry 7
    // gives 3.
    return chosen.flag ? chosen.lines - 1 : chosen.lines;
}

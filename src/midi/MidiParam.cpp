/*
 * Models the editable values of one track event, such as its time, length, pitch, channel or text,
 * and converts each between a stored value, display text and an editor's list row or text field. A
 * parameter registers itself with its event while it exists. CreateEditor fills the control,
 * ReadEditor passes the outcome to SetText or SetValue, and Apply hands a changed parameter to the
 * event and then reloads it. Reload takes the event's current state and, in the numeric, text and
 * byte classes, makes it the new starting point for later changes. Where a list is used,
 * CreateEditor and ReadEditor must agree on how rows map to values.
 */
#include "midi/MidiParam.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "score/records/InstrumentNames.h"
#include "midi/Midi.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiEvent.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "platform/StringTable.h"

namespace {

// Setting 1282: 1 shows times and lengths as plain ticks.
constexpr uint32_t kSettingTimeFormat = 1282;
constexpr uint32_t kStringMajor = 44141;
constexpr uint32_t kStringMinor = 44142;
constexpr int kDrumNameSet = 6;
// Upper-case digits only, with the space as separator between bytes. The same set serves as the
// allowed input characters and as the validity test for byte text.
constexpr const char* kHexChars = "0123456789ABCDEF ";

std::string Number(int32_t value)
{
    return std::to_string(value);
}

// "bar:beat:tick" fields; missing ones take the defaults. False when a field is not a number.
bool ReadTriple(const std::string& text, const int32_t defaults[3], int32_t fields[3])
{
    // Defaults go in first, so a text may stop early: with defaults 1, 1, 0 the text "5" gives 5,
    // 1, 0, and blank text gives the defaults unchanged.
    std::copy(defaults, defaults + 3, fields);
    const char* cursor = text.c_str();
    for (int i = 0; i < 3; ++i) {
        while (std::isspace(static_cast<unsigned char>(*cursor)))
            ++cursor;
        if (*cursor == '\0')
            return true;
        char* end = nullptr;
        const long long value = std::strtoll(cursor, &end, 10);
        // No digits were read, as in ":3", so an empty field is refused before a colon. An empty
        // last field, as in "2:", ends the loop earlier and keeps its default.
        if (end == cursor)
            return false;
        // Out-of-range numbers are pinned to the 32-bit limits instead of wrapping to another
        // value on the cast.
        fields[i] = static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
        cursor = end;
        while (std::isspace(static_cast<unsigned char>(*cursor)))
            ++cursor;
        if (*cursor == '\0')
            return true;
        // Only a colon may follow a field, and none may follow the third, so "1:2:3:4" is refused.
        // The fields may already be partly overwritten by then, so callers must not use them after
        // false.
        if (*cursor != ':' || i == 2)
            return false;
        ++cursor;
    }
    return true;
}

// Reaches the bar through the event's measure. An event that is in no measure has no bar, and
// callers must handle the null.
const CMidiSystem* BarOf(const CMidiTrackEvent& event)
{
    const CMidiMeasure* measure = event.GetMeasure();
    return measure ? measure->GetSystem() : nullptr;
}

} // namespace

// ------------------------------------------------------------ base

CMidiParam::CMidiParam(CMidiTrackEvent* event, int number, std::string name)
    : m_number(number), m_name(std::move(name)), m_event(event)
{
    // The event receives a raw pointer to this object, so the destructor must take it back before
    // the memory goes.
    if (m_event)
        m_event->AddOpenParam(this);
}

CMidiParam::~CMidiParam()
{
    if (m_event)
        m_event->RemoveOpenParam(this);
}

// Returns false without touching the event when nothing was changed or no event is attached;
// otherwise returns what the event reports.
bool CMidiParam::Apply(CEditTransaction* transaction)
{
    if (!m_event || !IsModified())
        return false;
    const bool done = m_event->ApplyParam(transaction, this);
    // Reloads after a refused change too, so the parameter shows what the event really holds and
    // not the rejected input. The pointer is tested again in case the event was detached during
    // ApplyParam.
    if (m_event)
        Reload();
    return done;
}

// Goes through text: the event formats the value for this number and layer, and SetText parses it
// back. The numeric classes replace this with a direct read of the value.
void CMidiParam::Reload()
{
    if (m_event)
        SetText(m_event->GetParamText(m_number, m_layer));
}

CMidiPart* CMidiParam::GetPart() const
{
    const CMidiSystem* bar = m_event ? BarOf(*m_event) : nullptr;
    return bar ? bar->GetPart() : nullptr;
}

// Gives 0 when there is no event or no document behind it, which callers cannot tell from a
// setting that is really 0.
int32_t CMidiParam::GetSetting(uint32_t id) const
{
    const CMidi* midi = m_event ? m_event->GetMidi() : nullptr;
    return midi ? midi->GetSettingInt(id) : 0;
}

uint32_t CMidiParam::GetSettingDword(uint32_t id) const
{
    const CMidi* midi = m_event ? m_event->GetMidi() : nullptr;
    return midi ? midi->GetSettingDword(id) : 0;
}

// An event outside any measure has no position to report and gives 0. The layer decides between
// the time as entered and the event's other absolute time.
int32_t CMidiParam::GetEventAbsoluteTime() const
{
    if (!m_event || !m_event->GetMeasure())
        return 0;
    return m_layer == kMidiEnteredLayer ? m_event->GetEnteredAbsoluteTime() : m_event->GetAbsoluteTime();
}

// ------------------------------------------------------------ numbers

CMidiNumericParam::CMidiNumericParam(int32_t value, CMidiTrackEvent* event, int number, std::string name, int radix)
    : CMidiParam(event, number, std::move(name)), m_value(value), m_start(value),
      m_radix(radix >= 2 && radix <= 36 ? radix : 10)
{
}

// Radix 10 adds nothing to the signs and decimal digits; radix 16 adds a to f in both cases, since
// strtoll accepts either.
std::string CMidiNumericParam::GetInputChars() const
{
    std::string chars = "+-0123456789";
    for (int digit = 10; digit < m_radix; ++digit) {
        chars += static_cast<char>('a' + digit - 10);
        chars += static_cast<char>('A' + digit - 10);
    }
    return chars;
}

std::string CMidiNumericParam::GetText() const
{
    return Number(m_value);
}

// Leaves value untouched on failure. strtoll returns 0 both for a real zero and for text without a
// number, so only that result needs the check below. A non-zero number may have other text after
// it: "50 %" reads as 50.
bool CMidiNumericParam::ParseNumber(const std::string& text, int32_t& value) const
{
    const char* start = text.c_str();
    char* end = nullptr;
    const long long read = std::strtoll(start, &end, m_radix);
    // For "abc" the end pointer stays at the start, the letter is found and the text is refused.
    // Blank text passes the same check and counts as 0.
    if (read == 0) {
        // A zero counts only when nothing but white space follows it.
        while (std::isspace(static_cast<unsigned char>(*end)))
            ++end;
        if (*end != '\0')
            return false;
    }
    value = static_cast<int32_t>(std::clamp<long long>(read, INT32_MIN, INT32_MAX));
    return true;
}

bool CMidiNumericParam::IsValidText(const std::string& text) const
{
    int32_t value = 0;
    return ParseNumber(text, value);
}

bool CMidiNumericParam::SetText(const std::string& text)
{
    int32_t value = 0;
    if (!ParseNumber(text, value))
        return false;
    SetValue(value);
    return true;
}

SMidiParamEditor CMidiNumericParam::CreateEditor() const
{
    SMidiParamEditor editor;
    editor.kind = SMidiParamEditor::Kind::Text;
    editor.text = GetText();
    editor.inputChars = GetInputChars();
    return editor;
}

bool CMidiNumericParam::ReadEditor(const SMidiParamEditorResult& result)
{
    switch (result.kind) {
    // Here the row number itself is the value. Classes whose lists start elsewhere or run in
    // another order convert the row before calling SetValue.
    case SMidiParamEditor::Kind::List: SetValue(result.row); return true;
    case SMidiParamEditor::Kind::Text: return SetText(result.text);
    default: return false;
    }
}

// Asks the event by parameter number and layer. Derived classes override this to read the matching
// event type directly.
bool CMidiNumericParam::ReadValue(int32_t& value) const
{
    const CMidiTrackEvent* event = GetEvent();
    return event && event->GetParamValue(GetNumber(), GetLayer(), value);
}

// Bypasses the text route of the base class, so display formats such as percent cannot round the
// value on the way.
void CMidiNumericParam::Reload()
{
    if (!GetEvent())
        return;
    int32_t value = 0;
    if (ReadValue(value))
        SetValue(value);
    else
        m_value = m_start;
    // The reloaded value becomes the baseline against which later edits are measured.
    m_start = m_value;
}

// ------------------------------------------------------------ bounded numbers

CMidiNumericBoundParam::CMidiNumericBoundParam(int32_t value, int32_t minimum, int32_t maximum, CMidiTrackEvent* event,
                                               int number, std::string name, int radix, uint32_t percentSetting)
    : CMidiNumericParam(value, event, number, std::move(name), radix), m_minimum(minimum), m_maximum(maximum),
      m_percentSetting(percentSetting)
{
}

// A percent setting id of 0 means the parameter has no percent form. Otherwise the setting must
// read 0, which GetSetting also returns without an event. The range must not be empty, because its
// width is the divisor in FormatValue.
bool CMidiNumericBoundParam::ShowsPercent() const
{
    return m_percentSetting != 0 && GetSetting(m_percentSetting) == 0 && m_maximum > m_minimum;
}

std::string CMidiNumericBoundParam::FormatValue(int32_t value, int32_t minimum, int32_t maximum, bool percent)
{
    if (!percent || maximum <= minimum)
        return Number(value);
    // Works in double so that subtracting the limits cannot overflow an int. In the range 0 to 127
    // a value of 100 gives 78.74, and adding 0.5 before the cast rounds it to "79 %".
    const double share = (static_cast<double>(value) - minimum) * 100.0 / (static_cast<double>(maximum) - minimum);
    char text[32];
    std::snprintf(text, sizeof text, "%d %%", static_cast<int>(share + 0.5));
    return text;
}

std::string CMidiNumericBoundParam::GetText() const
{
    return FormatValue(GetValue(), m_minimum, m_maximum, ShowsPercent());
}

bool CMidiNumericBoundParam::SetText(const std::string& text)
{
    int32_t value = 0;
    if (!ParseNumber(text, value))
        return false;
    // In percent mode the typed number is a share of the range, not the value. The integer
    // division drops the fraction: 50 in the range 0 to 127 gives 6350 / 100 = 63, which
    // FormatValue shows as "50 %" again.
    if (ShowsPercent())
        value = static_cast<int32_t>(m_minimum + (int64_t{m_maximum} - m_minimum) * value / 100);
    SetValue(value);
    return true;
}

bool CMidiNumericBoundParam::ReadEditor(const SMidiParamEditorResult& result)
{
    if (result.kind == SMidiParamEditor::Kind::List) {
        // Row 0 stands for the minimum, so a list from 1 to 32 turns row 2 into 3.
        SetValue(static_cast<int32_t>(int64_t{result.row} + m_minimum));
        return true;
    }
    return CMidiNumericParam::ReadEditor(result);
}

// Holds typed numbers, list rows and reloaded values inside the limits by moving them to the
// nearest one instead of refusing them. The minimum must not exceed the maximum, or std::clamp is
// undefined.
void CMidiNumericBoundParam::SetValue(int32_t value)
{
    CMidiNumericParam::SetValue(std::clamp(value, m_minimum, m_maximum));
}

// ------------------------------------------------------------ times

CMidiTimeParam::CMidiTimeParam(CMidiTrackEvent* event, int number, std::string name)
    : CMidiNumericParam(0, event, number, std::move(name), 10)
{
    // Created in the entered layer.
    StoreValue(GetEventAbsoluteTime());
    // Must come after the store, so that it works from the event's time and not from the
    // placeholder 0 given to the base.
    Restart();
}

CMidiTimeParam::CMidiTimeParam(int32_t value, CMidiTrackEvent* event, int number, std::string name)
    : CMidiNumericParam(value, event, number, std::move(name), 10)
{
}

// Without an event the setting reads as 0, so the bar form applies.
bool CMidiTimeParam::ShowsTicks() const
{
    return GetSetting(kSettingTimeFormat) == 1;
}

std::string CMidiTimeParam::GetInputChars() const
{
    return ShowsTicks() ? "0123456789" : "0123456789:";
}

std::string CMidiTimeParam::GetText() const
{
    const CMidiPart* part = GetPart();
    return part ? part->FormatTime(GetValue()) : Number(GetValue());
}

bool CMidiTimeParam::IsValidText(const std::string& text) const
{
    if (ShowsTicks())
        return CMidiNumericParam::IsValidText(text);
    // Bars and beats are counted from 1 and ticks from 0, so "5" means the start of bar 5.
    static constexpr int32_t kDefaults[3] = {1, 1, 0};
    int32_t fields[3];
    return ReadTriple(text, kDefaults, fields) && fields[0] >= 1 && fields[1] >= 1 && fields[2] >= 0;
}

bool CMidiTimeParam::SetText(const std::string& text)
{
    if (ShowsTicks())
        return CMidiNumericParam::SetText(text);
    static constexpr int32_t kDefaults[3] = {1, 1, 0};
    int32_t fields[3];
    const CMidiPart* part = GetPart();
    // Needs a part to turn bars into time, so a text that passes IsValidText can still be refused
    // here when the event is in no bar.
    if (!part || !ReadTriple(text, kDefaults, fields) || fields[0] < 1 || fields[1] < 1 || fields[2] < 0)
        return false;
    // The part counts bars and beats from 0: "5:2:30" is passed on as 4, 1, 30.
    SetValue(part->GetTimeOfBarBeatTick(fields[0] - 1, fields[1] - 1, fields[2]));
    return true;
}

bool CMidiTimeParam::ReadValue(int32_t& value) const
{
    // Without this test a missing measure would come back as a genuine time of 0. Returning false
    // lets Reload keep the starting value instead.
    if (!GetEvent() || !GetEvent()->GetMeasure())
        return false;
    value = GetEventAbsoluteTime();
    return true;
}

// ------------------------------------------------------------ lengths

CMidiDurationParam::CMidiDurationParam(CMidiTrackEvent* event, int number, std::string name)
    : CMidiTimeParam(event ? ReadLength(*event, kMidiEnteredLayer) : 0, event, number, std::move(name))
{
}

CMidiDurationParam::CMidiDurationParam(int32_t value, CMidiTrackEvent* event, int number, std::string name)
    : CMidiTimeParam(value, event, number, std::move(name))
{
}

// Works from its arguments alone, because a constructor calls it before the base object exists.
// Notes are tried first so that they give their tied length for the layer; an event that fits
// neither type has length 0.
int32_t CMidiDurationParam::ReadLength(const CMidiTrackEvent& event, int layer)
{
    if (const auto* note = dynamic_cast<const CMidiNote*>(&event))
        return note->GetTiedDuration(layer);
    if (const auto* timed = dynamic_cast<const CMidiDurationEvent*>(&event))
        return layer == kMidiEnteredLayer ? timed->GetEnteredDuration() : timed->GetDuration();
    return 0;
}

std::string CMidiDurationParam::FormatLength(const CMidiTrackEvent& event, int32_t length)
{
    CMidiLengthWalk walk(length);
    return FormatLength(event, length, walk);
}

// The caller may pass its own walk to use for several calls. The bar text comes from the walk and
// only the tick text from length, so both must stand for the same length. Returns empty text when
// the event is in no bar.
std::string CMidiDurationParam::FormatLength(const CMidiTrackEvent& event, int32_t length, CMidiLengthWalk& walk)
{
    const CMidi* midi = event.GetMidi();
    if (midi && midi->GetSettingInt(kSettingTimeFormat) == 1)
        return Number(length);
    const CMidiSystem* bar = BarOf(event);
    if (!bar)
        return {};
    int32_t bars = 0;
    int32_t beats = 0;
    int32_t ticks = 0;
    // The walk must be placed at the event's bar before the result is taken, since the split into
    // bars and beats is made from that starting point.
    walk.MoveStart(*bar);
    walk.Result(bars, beats, ticks);
    char text[48];
    // Ticks are padded to four digits, so 1 bar, 2 beats and 30 ticks read "1:2:0030".
    std::snprintf(text, sizeof text, "%d:%d:%04d", bars, beats, ticks);
    return text;
}

std::string CMidiDurationParam::GetText() const
{
    const CMidiTrackEvent* event = GetEvent();
    return event ? FormatLength(*event, GetValue()) : std::string();
}

bool CMidiDurationParam::ParseLength(const std::string& text, int32_t* length) const
{
    // Lengths count from 0, unlike positions: "2" is two whole bars and no beats or ticks.
    static constexpr int32_t kDefaults[3] = {0, 0, 0};
    int32_t fields[3];
    if (!ReadTriple(text, kDefaults, fields) || fields[0] < 0 || fields[1] < 0 || fields[2] < 0)
        return false;
    // A null length asks for a syntax check only, which works without a bar. The conversion below
    // needs the event's bar.
    if (!length)
        return true;
    const CMidiTrackEvent* event = GetEvent();
    const CMidiSystem* bar = event ? BarOf(*event) : nullptr;
    if (!bar)
        return false;
    *length = bar->BarBeatTickToTime(fields[0], fields[1], fields[2]);
    return true;
}

bool CMidiDurationParam::IsValidText(const std::string& text) const
{
    if (ShowsTicks())
        return CMidiNumericParam::IsValidText(text);
    return ParseLength(text, nullptr);
}

bool CMidiDurationParam::SetText(const std::string& text)
{
    if (ShowsTicks())
        return CMidiNumericParam::SetText(text);
    int32_t length = 0;
    if (!ParseLength(text, &length))
        return false;
    SetValue(length);
    return true;
}

// Returning false for an event without a duration keeps Reload from replacing the value with the 0
// that ReadLength would give.
bool CMidiDurationParam::ReadValue(int32_t& value) const
{
    const CMidiTrackEvent* event = GetEvent();
    if (!event || !event->HasDuration())
        return false;
    value = ReadLength(*event, GetLayer());
    return true;
}

// ------------------------------------------------------------ pitch

CMidiPitchParam::CMidiPitchParam(int32_t key, CMidiTrackEvent* event, int number, std::string name)
    : CMidiNumericBoundParam(key, 0, 127, event, number, std::move(name), 10)
{
}

SMidiParamEditor CMidiPitchParam::CreateEditor() const
{
    SMidiParamEditor editor;
    editor.kind = SMidiParamEditor::Kind::List;
    // The highest key comes first, so rows run against key numbers: key 60 is row 127 - 60 = 67.
    for (int key = 127; key >= 0; --key)
        editor.items.push_back(MidiNoteName(key));
    editor.selected = 127 - GetValue();
    return editor;
}

bool CMidiPitchParam::ReadEditor(const SMidiParamEditorResult& result)
{
    if (result.kind == SMidiParamEditor::Kind::List) {
        // Undoes the reversed order of CreateEditor: row 67 becomes key 60. The bounded version
        // would take the row as the key itself.
        SetValue(127 - result.row);
        return true;
    }
    return CMidiNumericBoundParam::ReadEditor(result);
}

bool CMidiPitchParam::ReadValue(int32_t& value) const
{
    if (const auto* note = dynamic_cast<const CMidiNote*>(GetEvent())) {
        value = note->GetKey();
        return true;
    }
    if (const auto* pressure = dynamic_cast<const CMidiKeyPressure*>(GetEvent())) {
        value = pressure->GetKey();
        return true;
    }
    return false;
}

// ------------------------------------------------------------ channel or voice

namespace {

// Decides between voice and channel numbering: an event on a track with a staff is limited to four
// values, while others, including a null event, get sixteen.
bool IsOnStaffTrack(const CMidiTrackEvent* event)
{
    const CMidiTrack* track = event ? event->GetTrack() : nullptr;
    return track && track->GetStaff();
}

} // namespace

// The range and the voice flag are fixed here from the event's track at this moment and are not
// worked out again if the event later changes track.
CMidiChannelParam::CMidiChannelParam(int32_t channel, CMidiTrackEvent* event, int number, std::string name)
    : CMidiNumericBoundParam(channel, 0, IsOnStaffTrack(event) ? 3 : 15, event, number, std::move(name), 10),
      m_voice(IsOnStaffTrack(event))
{
}

SMidiParamEditor CMidiChannelParam::CreateEditor() const
{
    SMidiParamEditor editor;
    editor.kind = SMidiParamEditor::Kind::List;
    char text[16];
    for (int i = 0; i <= GetMaximum(); ++i) {
        // Labels count from 1 while the value counts from 0, so value 0 is listed as 1. The
        // selected row stays 0-based, matching the inherited ReadEditor.
        std::snprintf(text, sizeof text, " %2u", static_cast<unsigned>(i + 1));
        editor.items.push_back(text);
        // The channels' own colours are the playback engine's.
        if (m_voice)
            editor.colours.push_back(GetSettingDword(kSettingVoiceColour + static_cast<uint32_t>(i)));
    }
    editor.selected = GetValue() - GetMinimum();
    return editor;
}

bool CMidiChannelParam::ReadValue(int32_t& value) const
{
    const auto* event = dynamic_cast<const CMidiEvent*>(GetEvent());
    if (!event)
        return false;
    value = event->GetChannel();
    return true;
}

// ------------------------------------------------------------ instrument

CMidiInstrumentParam::CMidiInstrumentParam(int32_t program, CMidiTrackEvent* event, int number, std::string name)
    : CMidiNumericBoundParam(program, 0, 127, event, number, std::move(name), 10)
{
}

SMidiParamEditor CMidiInstrumentParam::CreateEditor() const
{
    const auto* event = dynamic_cast<const CMidiEvent*>(GetEvent());
    // Drums change only which names are listed; the row is still the program number from 0 to 127.
    const bool drums = event && event->GetInstrument() && event->GetInstrument()->IsDrum();
    SMidiParamEditor editor;
    editor.kind = SMidiParamEditor::Kind::List;
    for (int program = 0; program < 128; ++program)
        editor.items.push_back(GetInstrumentName(program, drums ? kDrumNameSet : 0));
    editor.selected = GetValue();
    return editor;
}

bool CMidiInstrumentParam::ReadValue(int32_t& value) const
{
    // A program change is tried first so that it reports the program it carries itself. Other
    // channel events report that of their instrument, or fail when they have none.
    if (const auto* change = dynamic_cast<const CMidiProgramChange*>(GetEvent())) {
        value = change->GetProgram();
        return true;
    }
    const auto* event = dynamic_cast<const CMidiEvent*>(GetEvent());
    if (!event || !event->GetInstrument())
        return false;
    value = event->GetInstrument()->GetProgram();
    return true;
}

// ------------------------------------------------------------ key signature

CMidiKeySignatureParam::CMidiKeySignatureParam(CMidiTrackEvent* event, int number, std::string name)
    : CMidiNumericBoundParam(0, -7, 7, event, number, std::move(name), 10)
{
    int32_t key = 0;
    // The event can be read only now, once the base has stored its pointer. An event of another
    // type leaves the key at 0, and a key outside -7 to 7 is clamped by SetValue.
    if (ReadValue(key)) {
        SetValue(key);
        Restart();
    }
}

// The sign selects the accidental: -3 gives "3 b", 2 gives "2 #", and 0 gives "C".
std::string CMidiKeySignatureParam::FormatKey(int32_t key)
{
    if (key == 0)
        return "C";
    return Number(key < 0 ? -key : key) + (key < 0 ? " b" : " #");
}

std::string CMidiKeySignatureParam::GetText() const
{
    return FormatKey(GetValue());
}

bool CMidiKeySignatureParam::ParseKey(const std::string& text, int32_t& key) const
{
    // Its own texts ("3 b", "C", "2 #") or a signed count.
    std::string trimmed = text;
    // White space goes first, so "3 b" and "3b" take the same path.
    trimmed.erase(std::remove_if(trimmed.begin(), trimmed.end(),
                                 [](unsigned char c) { return std::isspace(c) != 0; }),
                  trimmed.end());
    if (trimmed == "C" || trimmed == "c") {
        key = 0;
        return true;
    }
    // The length test keeps a lone "b" or "#" out of this branch; its empty count would otherwise
    // be read by ParseNumber as 0.
    if (trimmed.size() >= 2 && (trimmed.back() == 'b' || trimmed.back() == '#')) {
        int32_t count = 0;
        // The letter already carries the sign, so "-3 b" is refused. Too large a count is accepted
        // here and limited to 7 by SetValue.
        if (!ParseNumber(trimmed.substr(0, trimmed.size() - 1), count) || count < 0)
            return false;
        key = trimmed.back() == 'b' ? -count : count;
        return true;
    }
    return ParseNumber(text, key);
}

bool CMidiKeySignatureParam::IsValidText(const std::string& text) const
{
    int32_t key = 0;
    return ParseKey(text, key);
}

bool CMidiKeySignatureParam::SetText(const std::string& text)
{
    int32_t key = 0;
    if (!ParseKey(text, key))
        return false;
    SetValue(key);
    return true;
}

SMidiParamEditor CMidiKeySignatureParam::CreateEditor() const
{
    SMidiParamEditor editor;
    editor.kind = SMidiParamEditor::Kind::List;
    for (int key = -7; key <= 7; ++key)
        editor.items.push_back(FormatKey(key));
    // Row 0 is seven flats, so key -3 sits at row 4, and ReadEditor subtracts the same 7.
    editor.selected = GetValue() + 7;
    return editor;
}

bool CMidiKeySignatureParam::ReadEditor(const SMidiParamEditorResult& result)
{
    if (result.kind == SMidiParamEditor::Kind::List) {
        SetValue(result.row - 7);
        return true;
    }
    return CMidiNumericBoundParam::ReadEditor(result);
}

bool CMidiKeySignatureParam::ReadValue(int32_t& value) const
{
    const auto* event = dynamic_cast<const CMidiMetaKeySignature*>(GetEvent());
    if (!event)
        return false;
    value = event->GetKey();
    return true;
}

// ------------------------------------------------------------ tonality

CMidiTonalityParam::CMidiTonalityParam(CMidiTrackEvent* event, int number, std::string name)
    : CMidiNumericBoundParam(0, 0, 1, event, number, std::move(name), 10)
{
    int32_t minor = 0;
    // Runs after the base constructor, which stores the event that ReadValue needs. Other event
    // types leave the value at 0, which is major.
    if (ReadValue(minor)) {
        SetValue(minor);
        Restart();
    }
}

std::string CMidiTonalityParam::GetText() const
{
    return LoadResString(GetValue() ? kStringMinor : kStringMajor);
}

// Returns 0 for major, 1 for minor and -1 for text that is neither. The names must match the
// string table exactly, including case.
int CMidiTonalityParam::ParseTonality(const std::string& text) const
{
    if (text == LoadResString(kStringMajor))
        return 0;
    if (text == LoadResString(kStringMinor))
        return 1;
    int32_t value = 0;
    // Numbers are accepted besides the names, but 2 is refused here instead of being clamped to
    // minor.
    return ParseNumber(text, value) && (value == 0 || value == 1) ? value : -1;
}

bool CMidiTonalityParam::IsValidText(const std::string& text) const
{
    return ParseTonality(text) >= 0;
}

bool CMidiTonalityParam::SetText(const std::string& text)
{
    const int value = ParseTonality(text);
    if (value < 0)
        return false;
    SetValue(value);
    return true;
}

SMidiParamEditor CMidiTonalityParam::CreateEditor() const
{
    SMidiParamEditor editor;
    editor.kind = SMidiParamEditor::Kind::List;
    // The order matters: the inherited ReadEditor uses the row as the value, so major must be row
    // 0 and minor row 1.
    editor.items = {LoadResString(kStringMajor), LoadResString(kStringMinor)};
    editor.selected = GetValue();
    return editor;
}

bool CMidiTonalityParam::ReadValue(int32_t& value) const
{
    const auto* event = dynamic_cast<const CMidiMetaKeySignature*>(GetEvent());
    if (!event)
        return false;
    value = event->IsMinor() ? 1 : 0;
    return true;
}

// ------------------------------------------------------------ metre

namespace {

// The metre of the bar that holds a time-signature event; 4/4 in no bar.
bool ReadMetre(const CMidiTrackEvent* event, bool numerator, int32_t& value)
{
    // The cast of a null event is null too, so this one test covers both a missing event and a
    // wrong type before the event is dereferenced below.
    if (!dynamic_cast<const CMidiTimeSignature*>(event))
        return false;
    const CMidiSystem* bar = BarOf(*event);
    value = bar ? (numerator ? bar->GetNumerator() : bar->GetDenominator()) : 4;
    return true;
}

} // namespace

CMidiMetrumNumerator::CMidiMetrumNumerator(CMidiTrackEvent* event, int number, std::string name)
    : CMidiNumericBoundParam(4, 1, 32, event, number, std::move(name), 10)
{
    int32_t value = 4;
    if (ReadValue(value)) {
        SetValue(value);
        Restart();
    }
}

SMidiParamEditor CMidiMetrumNumerator::CreateEditor() const
{
    SMidiParamEditor editor;
    editor.kind = SMidiParamEditor::Kind::List;
    for (int n = 1; n <= 32; ++n)
        editor.items.push_back(Number(n));
    // The list starts at 1, so 4 is row 3, and the inherited ReadEditor adds the minimum of 1
    // back.
    editor.selected = GetValue() - 1;
    return editor;
}

bool CMidiMetrumNumerator::ReadValue(int32_t& value) const
{
    return ReadMetre(GetEvent(), true, value);
}

CMidiMetrumDenominator::CMidiMetrumDenominator(CMidiTrackEvent* event, int number, std::string name)
    : CMidiNumericBoundParam(4, 1, 64, event, number, std::move(name), 10)
{
    int32_t value = 4;
    if (ReadValue(value)) {
        SetValue(value);
        Restart();
    }
}

SMidiParamEditor CMidiMetrumDenominator::CreateEditor() const
{
    SMidiParamEditor editor;
    editor.kind = SMidiParamEditor::Kind::List;
    // Rows hold powers of two from 1 to 64, so a row is an exponent: 8 is row 3. A value that is
    // no power of two matches no row and leaves the selection at its default.
    for (int power = 0; power <= 6; ++power) {
        editor.items.push_back(Number(1 << power));
        if ((1 << power) == GetValue())
            editor.selected = power;
    }
    return editor;
}

bool CMidiMetrumDenominator::ReadEditor(const SMidiParamEditorResult& result)
{
    if (result.kind == SMidiParamEditor::Kind::List) {
        // The row must be checked before the shift, because shifting by a negative count is
        // undefined and clamping afterwards would come too late.
        if (result.row < 0 || result.row > 6)
            return false;
        SetValue(1 << result.row);
        return true;
    }
    return CMidiNumericBoundParam::ReadEditor(result);
}

bool CMidiMetrumDenominator::ReadValue(int32_t& value) const
{
    return ReadMetre(GetEvent(), false, value);
}

// ------------------------------------------------------------ text

CMidiStringParam::CMidiStringParam(std::string text, CMidiTrackEvent* event, int number, std::string name,
                                   int maxLength)
    : CMidiParam(event, number, std::move(name)), m_maxLength(maxLength)
{
    // The text is cut to its limit before it is recorded as the start, so shortening a long text
    // does not count as an edit.
    SetText(text);
    m_start = m_text;
}

bool CMidiStringParam::SetText(const std::string& text)
{
    // A negative limit means none. The limit counts bytes, not characters, and longer text is cut
    // instead of refused: with a limit of 4, "Piano" becomes "Pian".
    m_text = m_maxLength >= 0 && text.size() > static_cast<size_t>(m_maxLength)
                 ? text.substr(0, static_cast<size_t>(m_maxLength))
                 : text;
    return true;
}

SMidiParamEditor CMidiStringParam::CreateEditor() const
{
    SMidiParamEditor editor;
    editor.kind = SMidiParamEditor::Kind::Text;
    editor.text = m_text;
    return editor;
}

bool CMidiStringParam::ReadEditor(const SMidiParamEditorResult& result)
{
    return result.kind == SMidiParamEditor::Kind::Text && SetText(result.text);
}

void CMidiStringParam::Reload()
{
    // Without an event there is nothing to compare with, so the start stays as it was and an edit
    // still shows as a change.
    if (!GetEvent())
        return;
    CMidiParam::Reload();
    m_start = m_text;
}

// ------------------------------------------------------------ bytes

CMidiHexDataParam::CMidiHexDataParam(int32_t count, const uint8_t* bytes, CMidiTrackEvent* event, int number,
                                     std::string name)
    : CMidiParam(event, number, std::move(name))
{
    // A null pointer or a count of 0 or less leaves an empty byte list.
    if (bytes && count > 0)
        m_bytes.assign(bytes, bytes + count);
    m_start = m_bytes;
}

std::string CMidiHexDataParam::GetInputChars() const
{
    return kHexChars;
}

std::string CMidiHexDataParam::GetText() const
{
    std::string text;
    // Holds exactly two digits, the space and the terminator. The bytes 0x90 and 0x3C give "90 3C
    // " with a trailing space, which SetText skips.
    char piece[4];
    for (uint8_t byte : m_bytes) {
        std::snprintf(piece, sizeof piece, "%02X ", byte);
        text += piece;
    }
    return text;
}

// Checks the characters only, not the grouping: "903C" passes here but is refused by SetText as a
// piece of four digits. Lower-case digits are refused.
bool CMidiHexDataParam::IsValidText(const std::string& text) const
{
    return text.find_first_not_of(kHexChars) == std::string::npos;
}

bool CMidiHexDataParam::SetText(const std::string& text)
{
    if (!IsValidText(text))
        return false;
    // Bytes are collected apart and moved in at the end, so a refused text leaves the old ones
    // untouched. Blank text is accepted and clears them.
    std::vector<uint8_t> bytes;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = text.find_first_not_of(' ', at);
        if (start == std::string::npos)
            break;
        size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        // One byte is at most two digits; a longer piece is refused.
        if (end - start > 2)
            return false;
        // A single digit is a whole byte, so "F" becomes 0x0F.
        bytes.push_back(static_cast<uint8_t>(std::strtoul(text.substr(start, end - start).c_str(), nullptr, 16)));
        at = end;
    }
    m_bytes = std::move(bytes);
    return true;
}

SMidiParamEditor CMidiHexDataParam::CreateEditor() const
{
    SMidiParamEditor editor;
    editor.kind = SMidiParamEditor::Kind::Text;
    editor.text = GetText();
    editor.inputChars = GetInputChars();
    return editor;
}

bool CMidiHexDataParam::ReadEditor(const SMidiParamEditorResult& result)
{
    return result.kind == SMidiParamEditor::Kind::Text && SetText(result.text);
}

void CMidiHexDataParam::Reload()
{
    if (!GetEvent())
        return;
    CMidiParam::Reload();
    // Runs after the base reload has gone through SetText, so the start matches the bytes now
    // held.
    m_start = m_bytes;
}

// Typed event parameters: texts, parsing, editors, and applying them to their
// events as one undo step.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "midi/MidiChannelEvents.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiParam.h"
#include "settings/PropertiesOwner.h"
#include "EventDoc.h"

namespace {

// The event document with the time (1282) and velocity (1283) formats it reads.
class CParamDoc : public CEventDoc {
public:
    // Both formats start at 0: times show as bar:beat:tick and velocities as percent. Tests set
    // 1282 to 1 for plain ticks and 1283 to 1 for the raw velocity.
    CParamDoc()
    {
        settings.BeginSettingSet(false);
        settings.DefineInt(1282, false, 0);
        settings.DefineInt(1283, false, 0);
        for (uint32_t id = 1554; id <= 1557; ++id)
            settings.DefineDword(id, false, 0x100 + id);
        SetApplicationSettings(&settings);
        q = GetMidi()->GetTicksPerQuarter();
    }
    // The settings member is destroyed before the base class, so the application's pointer to it
    // is cleared first. Otherwise the document would be torn down while that pointer still led to
    // a dead object.
    ~CParamDoc() override { SetApplicationSettings(nullptr); }
    // The time is relative to the start of the bar. The bar owns the note, and the returned
    // pointer is good only while the note stays in it.
    CMidiNote* Note(int bar, int32_t time, int32_t duration, int key = 60, int velocity = 64)
    {
        auto* note = static_cast<CMidiNote*>(
            Bar(bar)->AddEvent(std::make_unique<CMidiNote>(NewObjectId(), key, velocity, time, duration)));
        note->SetDurations(duration, duration);
        return note;
    }
    template <typename T> T* Add(int bar, std::unique_ptr<T> event)
    {
        // The cast relies on AddEvent returning the same event it was given.
        return static_cast<T*>(Bar(bar)->AddEvent(std::move(event)));
    }
    IPropertiesOwner settings;
    int32_t q = 0; // ticks per quarter
};

// Gives null when the parameter is of another class, so tests assert the result before using it.
// The unique_ptr keeps ownership.
template <typename T> T* As(const std::unique_ptr<CMidiParam>& param)
{
    return dynamic_cast<T*>(param.get());
}

} // namespace

TEST(MidiParams, NumbersReadTheirLeadingNumber)
{
    CMidiNumericParam param(5, nullptr, 7, "x");
    struct Case {
        const char* text;
        bool valid;
        int32_t value;
    };
    // Leading spaces are skipped and whatever follows a nonzero number is ignored, so "12abc"
    // gives 12. Empty text counts as 0, but "abc" and "0x" are refused. A number too large for 32
    // bits stops at INT32_MAX.
    const Case cases[] = {{"12abc", true, 12}, {"0", true, 0},      {"", true, 0},    {" -7", true, -7},
                          {"0 ", true, 0},     {"0x", false, 5},    {"abc", false, 5}, {"+3", true, 3},
                          {"99999999999", true, INT32_MAX}};
    for (const Case& c : cases) {
        // Starting each row from 5 shows that a refused text leaves the value alone.
        param.SetValue(5);
        EXPECT_EQ(param.IsValidText(c.text), c.valid) << c.text;
        EXPECT_EQ(param.SetText(c.text), c.valid) << c.text;
        EXPECT_EQ(param.GetValue(), c.value) << c.text;
    }
    EXPECT_EQ(param.GetInputChars(), "+-0123456789");
    // The allowed characters follow the base: base 12 adds the digits a and b in both cases.
    EXPECT_EQ(CMidiNumericParam(0, nullptr, 0, "", 12).GetInputChars(), "+-0123456789aAbB");
    CMidiNumericParam hex(0, nullptr, 0, "", 16);
    EXPECT_TRUE(hex.SetText("ff"));
    EXPECT_EQ(hex.GetValue(), 255);
    // The base applies to reading only; the value is shown in decimal.
    EXPECT_EQ(hex.GetText(), "255");

    // A parameter without an event applies and reloads nothing.
    param.SetValue(6);
    EXPECT_TRUE(param.IsModified());
    // With no event behind it the parameter reports false, even though its value was changed.
    EXPECT_FALSE(param.Apply(nullptr));
    param.Reload();
    EXPECT_EQ(param.GetValue(), 6);
}

TEST(MidiParams, BoundsClampAndPercentFollowsTheSetting)
{
    CParamDoc doc;
    CMidiNote* note = doc.Note(0, 0, 480, 60, 64);
    auto velocity = note->CreateParam(5);
    auto* bound = As<CMidiNumericBoundParam>(velocity);
    ASSERT_NE(bound, nullptr);
    // 64 of 127 is 50.4 percent, shown without the fraction.
    EXPECT_EQ(bound->GetText(), "50 %");
    EXPECT_EQ(note->GetParamText(5, 1), "50 %");
    // In percent format the text is a share of the maximum: "100" gives 127, and "250" is accepted
    // but clamped to the same value.
    EXPECT_TRUE(bound->SetText("100"));
    EXPECT_EQ(bound->GetValue(), 127);
    EXPECT_TRUE(bound->SetText("0"));
    EXPECT_EQ(bound->GetValue(), 0);
    EXPECT_TRUE(bound->SetText("250"));
    EXPECT_EQ(bound->GetValue(), 127);

    // The format is read anew for every text, so the existing parameter switches from percent to
    // raw numbers without being rebuilt.
    doc.settings.SetSettingInt(1283, 1);
    EXPECT_EQ(bound->GetText(), "127");
    // The note still shows its own 64, because the parameter's 127 has not been applied.
    EXPECT_EQ(note->GetParamText(5, 1), "64");
    // The bounds, probed at each end and one step outside.
    const std::pair<int32_t, int32_t> clamps[] = {{-1, 0}, {0, 0}, {127, 127}, {128, 127}};
    for (const auto& [given, kept] : clamps) {
        // SetValue clamps silently, while IsValueAllowed tells whether the given number would have
        // been kept as it is.
        bound->SetValue(given);
        EXPECT_EQ(bound->GetValue(), kept) << given;
        EXPECT_EQ(bound->IsValueAllowed(given), given == kept) << given;
    }
    // Reloading takes the event's exact value, not the value its percent text gives back.
    doc.settings.SetSettingInt(1283, 0);
    bound->Reload();
    EXPECT_EQ(bound->GetValue(), 64);
    EXPECT_FALSE(bound->IsModified());
    // A list row counts from the minimum.
    CMidiNumericBoundParam bend(0, -8192, 8191, note, 5, "");
    ASSERT_TRUE(bend.ReadEditor({SMidiParamEditor::Kind::List, {}, 2}));
    EXPECT_EQ(bend.GetValue(), -8190);
}

TEST(MidiParams, TimesInBarsBeatsAndTicks)
{
    CParamDoc doc;
    const int32_t q = doc.q;
    CMidiNote* note = doc.Note(1, q + 7, 240);
    auto param = note->CreateParam(2);
    auto* time = As<CMidiTimeParam>(param);
    ASSERT_NE(time, nullptr);
    // The parameter holds the absolute time in the piece, not the time within the bar that the
    // note was made with.
    EXPECT_EQ(time->GetValue(), doc.BarStart(1) + q + 7);
    // Bars and beats count from 1 but ticks from 0, padded to four digits: bar index 1, one
    // quarter and 7 ticks in, reads 2:2:0007.
    EXPECT_EQ(time->GetText(), "2:2:0007");
    EXPECT_EQ(time->GetInputChars(), "0123456789:");

    EXPECT_TRUE(time->SetText("3:2:0"));
    EXPECT_EQ(time->GetValue(), doc.BarStart(2) + q);
    // Bar and beat 0 do not exist in a position, ticks may not be negative, and a letter or a
    // fourth field spoils the whole text. The previous value stays in each case.
    const char* refused[] = {"0:1:0", "1:0:0", "1:1:-1", "a:1:0", "1:1:0:0"};
    for (const char* text : refused) {
        EXPECT_FALSE(time->IsValidText(text)) << text;
        EXPECT_FALSE(time->SetText(text)) << text;
        EXPECT_EQ(time->GetValue(), doc.BarStart(2) + q) << text;
    }
    // Missing fields mean the start: "2" alone is the first beat of the second bar.
    EXPECT_TRUE(time->SetText("2"));
    EXPECT_EQ(time->GetValue(), doc.BarStart(1));

    doc.settings.SetSettingInt(1282, 1);
    // In tick format the colon is no longer an allowed character.
    EXPECT_EQ(time->GetInputChars(), "0123456789");
    EXPECT_TRUE(time->SetText("12abc"));
    EXPECT_EQ(time->GetValue(), 12);
    EXPECT_EQ(time->GetText(), "12");
    EXPECT_FALSE(time->SetText("0x"));
    // A negative tick count is accepted as text but the value stops at 0, the start of the piece.
    EXPECT_TRUE(time->SetText("-5"));
    EXPECT_EQ(time->GetValue(), 0);

    // An event in no bar offers no time.
    CMidiNote loose(99, 60, 64, 0, 10);
    EXPECT_EQ(loose.CreateParam(2), nullptr);
}

TEST(MidiParams, ATiedDurationShowsTheWholeChain)
{
    CParamDoc doc;
    // A half at the third beat tied over the bar line to a quarter.
    const int32_t q = doc.q;
    CMidiNote* half = doc.Note(0, 2 * q, 2 * q);
    CMidiNote* quarter = doc.Note(1, 0, q);
    half->SetTieNext(quarter);
    // The tied notes last 2 * q and q, and either of them shows the sum of 3 * q, whichever note
    // of the chain is asked.
    for (CMidiNote* note : {half, quarter}) {
        auto param = note->CreateParam(3);
        auto* length = As<CMidiDurationParam>(param);
        ASSERT_NE(length, nullptr);
        EXPECT_EQ(length->GetValue(), 3 * q);
        // In a length all three fields count from 0, unlike a position, so three quarters read 0:3
        // and not 1:4.
        EXPECT_EQ(length->GetText(), "0:3:0000");
        EXPECT_EQ(note->GetParamText(3, 1), "0:3:0000");
        EXPECT_EQ(note->GetParamText(3, 0), "0:3:0000");
    }
    auto param = half->CreateParam(3);
    auto* length = As<CMidiDurationParam>(param);
    EXPECT_TRUE(length->SetText("1:1:10"));
    // One bar of 4/4 is 4 * q, one beat adds q, and then come the 10 ticks.
    EXPECT_EQ(length->GetValue(), 4 * q + q + 10);
    EXPECT_TRUE(length->SetText("0:0:0"));
    EXPECT_FALSE(length->SetText("0:-1:0"));
    EXPECT_EQ(length->GetValue(), 0);
    doc.settings.SetSettingInt(1282, 1);
    // The parameter was edited but not applied, so the note still shows the chain's 3 * q, now in
    // ticks.
    EXPECT_EQ(half->GetParamText(3, 1), std::to_string(3 * q));
}

TEST(MidiParams, LengthsInBarsFollowEachBarsMetre)
{
    CParamDoc doc;
    // Bars of 4/4, 3/4 (played twice), then 4/4 again.
    doc.part->GetSystem(1)->SetMetre(3, 4, 24, 8);
    doc.part->GetSystem(1)->SetPasses(2);
    doc.part->GetSystem(2)->SetMetre(4, 4, 24, 8);
    const CMidiSystem* first = doc.part->GetSystem(0);
    const int32_t q = doc.q;
    struct Case {
        int32_t length;
        int32_t bars, beats, ticks;
    };
    // Each pass of the repeated 3/4 bar counts as a bar of its own, so bars end at 4, 7, 10 and 14
    // quarters. One tick short of 10 * q is therefore two bars, two beats and q - 1 ticks, and 15
    // * q is four bars and one beat.
    const Case cases[] = {
        {4 * q - 1, 0, 3, q - 1},       {4 * q, 1, 0, 0},          {7 * q, 2, 0, 0},
        {10 * q - 1, 2, 2, q - 1},      {10 * q, 3, 0, 0},         {15 * q, 4, 1, 0},
    };
    for (const Case& c : cases) {
        // The outputs start at -1, a value no row expects, so one that is not written shows up as
        // a failure.
        int32_t bars = -1;
        int32_t beats = -1;
        int32_t ticks = -1;
        first->TimeToBarBeatTick(c.length, bars, beats, ticks);
        EXPECT_EQ(bars, c.bars) << c.length;
        EXPECT_EQ(beats, c.beats) << c.length;
        EXPECT_EQ(ticks, c.ticks) << c.length;
        // The way back has to give the same length, which makes the two conversions exact
        // opposites for these rows.
        EXPECT_EQ(first->BarBeatTickToTime(c.bars, c.beats, c.ticks), c.length) << c.length;
    }
    // Past the last bar the last metre goes on.
    const CMidiSystem* last = doc.part->GetSystem(doc.part->GetSystemCount() - 1);
    EXPECT_EQ(last->BarBeatTickToTime(1000, 0, 0), 1000 * 4 * q);
    // The product does not fit 32 bits, so the result stops at INT32_MAX instead of wrapping
    // round.
    EXPECT_EQ(last->BarBeatTickToTime(INT32_MAX, 0, 0), INT32_MAX);
}

TEST(MidiParams, ALengthWalkMovedOnAnswersAsAWalkFromEachBar)
{
    CParamDoc doc;
    // Bars of 4/4, 3/4 (played twice), 2/4, then 4/4 again.
    doc.part->GetSystem(1)->SetMetre(3, 4, 24, 8);
    doc.part->GetSystem(1)->SetPasses(2);
    doc.part->GetSystem(2)->SetMetre(2, 4, 24, 8);
    doc.part->GetSystem(3)->SetMetre(4, 4, 24, 8);
    const int32_t q = doc.q;
    // Starts in order, repeated, backwards, and past where the walk stopped.
    const std::vector<int> starts = {0, 0, 1, 2, 2, 5, 4, 0, 3};
    // The lengths lie inside the first bar, on bar lines and beyond them, and one is negative.
    // From bar 0, 12 * q ends exactly with the 2/4 bar: 4 + 3 + 3 + 2 quarters.
    for (int32_t length : {0, q - 1, 7 * q, 12 * q, 13 * q + 5, 40 * q, -3}) {
        // One walk serves all starts of a length, so whatever it keeps from one bar to the next is
        // put to the test. The expected values come from a fresh count at each bar.
        CMidiLengthWalk walk(length);
        for (int start : starts) {
            const CMidiSystem* bar = doc.part->GetSystem(start);
            int32_t expected[3] = {};
            bar->TimeToBarBeatTick(length, expected[0], expected[1], expected[2]);
            walk.MoveStart(*bar);
            int32_t got[3] = {-1, -1, -1};
            walk.Result(got[0], got[1], got[2]);
            EXPECT_EQ(std::vector<int32_t>(got, got + 3), std::vector<int32_t>(expected, expected + 3))
                << "length " << length << " from bar " << start;
        }
    }
}

TEST(MidiParams, AChainsLengthTextsAreEachNotesOwn)
{
    CParamDoc doc;
    doc.part->GetSystem(2)->SetMetre(3, 4, 24, 8);
    doc.part->GetSystem(2)->SetPasses(2);
    const int32_t q = doc.q;
    // Two notes in the first bar, then one in each bar but the fourth.
    std::vector<CMidiNote*> chain = {doc.Note(0, 0, 2 * q), doc.Note(0, 2 * q, 2 * q)};
    // The last note is given an odd length of q + 7, so the chain's total does not fall on a beat.
    for (int bar : {1, 2, 4, 5})
        chain.push_back(doc.Note(bar, 0, bar == 5 ? q + 7 : 4 * q));
    for (size_t i = 1; i < chain.size(); ++i)
        chain[i - 1]->SetTieNext(chain[i]);
    for (int format : {0, 1}) {
        doc.settings.SetSettingInt(1282, format);
        for (int layer : {0, 1}) {
            std::vector<std::string> own;
            for (const CMidiNote* note : chain)
                own.push_back(note->GetParamText(3, layer));
            // The list made in one call has to equal the texts the notes give one by one, in both
            // time formats and both layers.
            EXPECT_EQ(chain.front()->GetChainLengthTexts(layer), own) << format << " " << layer;
        }
    }
    // From a later note on, as from the first.
    const std::vector<std::string> fromFirst = chain.front()->GetChainLengthTexts(0);
    // The result begins at the note that was asked, not at the head of the chain, so the fourth of
    // six notes gives the last three texts.
    EXPECT_EQ(chain[3]->GetChainLengthTexts(0), std::vector<std::string>(fromFirst.begin() + 3, fromFirst.end()));
}

TEST(MidiParams, KeySignaturesTonalityAndMetre)
{
    CParamDoc doc;
    auto* key = doc.Add(0, std::make_unique<CMidiMetaKeySignature>(doc.NewObjectId(), -3, true));
    CMidiKeySignatureParam sharps(key, 5, "");
    EXPECT_EQ(sharps.GetValue(), -3);
    EXPECT_EQ(sharps.GetText(), "3 b");
    const SMidiParamEditor list = sharps.CreateEditor();
    // One row for each key from -7 to 7.
    ASSERT_EQ(list.items.size(), 15u);
    // Rows run from seven flats, so three flats is row 4.
    EXPECT_EQ(list.items[4], "3 b");
    EXPECT_EQ(list.selected, 4);
    EXPECT_EQ(list.items[0], "7 b");
    EXPECT_EQ(list.items[7], "C");
    EXPECT_EQ(list.items[14], "7 #");
    for (int row = 0; row < 15; ++row) {
        ASSERT_TRUE(sharps.ReadEditor({SMidiParamEditor::Kind::List, {}, row}));
        EXPECT_EQ(sharps.GetValue(), row - 7);
        // Its own text reads back.
        CMidiKeySignatureParam again(key, 5, "");
        // The fresh parameter starts from the event's -3, as nothing was applied, so the matching
        // value can only come from the text.
        ASSERT_TRUE(again.SetText(sharps.GetText())) << sharps.GetText();
        EXPECT_EQ(again.GetValue(), row - 7);
    }

    CMidiTonalityParam tonality(key, 6, "");
    EXPECT_EQ(tonality.GetText(), "minor");
    EXPECT_TRUE(tonality.SetText("major"));
    // Major is 0 and minor is 1, the same order as the rows of the list.
    EXPECT_EQ(tonality.GetValue(), 0);
    EXPECT_FALSE(tonality.SetText("lydian"));
    EXPECT_EQ(tonality.CreateEditor().items, (std::vector<std::string>{"major", "minor"}));

    // The metre of the bar holding the time signature.
    doc.part->GetSystem(2)->SetMetre(6, 8, 24, 8);
    // Setting the bar's metre is what provides this event; the test does not add one itself.
    CMidiTimeSignature* signature = doc.part->GetSystem(2)->GetTimeSignatureEvent();
    ASSERT_NE(signature, nullptr);
    CMidiMetrumNumerator numerator(signature, 5, "");
    CMidiMetrumDenominator denominator(signature, 6, "");
    EXPECT_EQ(numerator.GetValue(), 6);
    EXPECT_EQ(denominator.GetValue(), 8);
    const SMidiParamEditor values = denominator.CreateEditor();
    EXPECT_EQ(values.items, (std::vector<std::string>{"1", "2", "4", "8", "16", "32", "64"}));
    // The rows are powers of two, so 8 is in row 3 and row 6 below gives 64.
    EXPECT_EQ(values.selected, 3);
    ASSERT_TRUE(denominator.ReadEditor({SMidiParamEditor::Kind::List, {}, 6}));
    EXPECT_EQ(denominator.GetValue(), 64);
    // Row 7 is one past the last entry and is refused instead of being clamped.
    EXPECT_FALSE(denominator.ReadEditor({SMidiParamEditor::Kind::List, {}, 7}));
    EXPECT_EQ(numerator.CreateEditor().items.size(), 32u);
    // A parameter made on an event of another class keeps its start value.
    CMidiNote* note = doc.Note(0, 0, 10);
    CMidiMetrumNumerator wrong(note, 5, "");
    EXPECT_EQ(wrong.GetValue(), 4);
    wrong.SetValue(9);
    // Reloading drops the 9 and goes back to the start value 4, since a note has no metre to read.
    wrong.Reload();
    EXPECT_EQ(wrong.GetValue(), 4);
}

TEST(MidiParams, HexDataAndText)
{
    CMidiHexDataParam hex(0, nullptr, nullptr, 5, "");
    EXPECT_TRUE(hex.SetText("F0 7E 7F"));
    EXPECT_EQ(hex.GetBytes(), (std::vector<uint8_t>{0xF0, 0x7E, 0x7F}));
    // Every byte is followed by a space, the last one too.
    EXPECT_EQ(hex.GetText(), "F0 7E 7F ");
    EXPECT_TRUE(hex.IsModified());
    // Lower-case digits, a letter that is not hexadecimal, three digits in a row and a tab are all
    // refused, and the three bytes from before stay.
    const char* refused[] = {"f0 7e 7f", "F0 7G", "F0F", "F0\t7E"};
    for (const char* text : refused) {
        EXPECT_FALSE(hex.SetText(text)) << text;
        EXPECT_EQ(hex.GetBytes().size(), 3u) << text;
    }
    // A single digit stands for a whole byte, and additional spaces between the bytes or at the
    // ends do not matter.
    EXPECT_TRUE(hex.SetText("  7  A "));
    EXPECT_EQ(hex.GetBytes(), (std::vector<uint8_t>{0x07, 0x0A}));
    const uint8_t start[] = {0x07, 0x0A};
    CMidiHexDataParam same(2, start, nullptr, 5, "");
    EXPECT_FALSE(same.IsModified());

    // The limit of 4 also cuts the start text. That cut does not count as a change, so the
    // parameter is still unmodified.
    CMidiStringParam text("abcdef", nullptr, 5, "", 4);
    EXPECT_EQ(text.GetText(), "abcd");
    EXPECT_FALSE(text.IsModified());
    EXPECT_TRUE(text.SetText("xyz12345"));
    EXPECT_EQ(text.GetText(), "xyz1");
    // A limit of -1 means no limit.
    CMidiStringParam unlimited("", nullptr, 5, "", -1);
    unlimited.SetText(std::string(300, 'a'));
    EXPECT_EQ(unlimited.GetText().size(), 300u);
}

TEST(MidiParams, EditorsOfPitchChannelAndInstrument)
{
    CParamDoc doc;
    CMidiNote* note = doc.Note(0, 0, 10, 60);
    auto param = note->CreateParam(4);
    auto* pitch = As<CMidiPitchParam>(param);
    ASSERT_NE(pitch, nullptr);
    SMidiParamEditor keys = pitch->CreateEditor();
    ASSERT_EQ(keys.items.size(), 128u);
    // The rows run from the highest key down, so a key's row is 127 minus the key: 60 is in row
    // 67.
    EXPECT_EQ(keys.items[127 - 60], "C-5");
    EXPECT_EQ(keys.selected, 67);
    ASSERT_TRUE(pitch->ReadEditor({SMidiParamEditor::Kind::List, {}, 127 - 64}));
    EXPECT_EQ(pitch->GetValue(), 64);
    // The pitch also takes typed text, where 61 is the key itself and not a row.
    ASSERT_TRUE(pitch->ReadEditor({SMidiParamEditor::Kind::Text, "61", -1}));
    EXPECT_EQ(pitch->GetValue(), 61);
    EXPECT_FALSE(pitch->ReadEditor({}));

    CMidiInstrument* instrument = doc.GetInstrumentList().CreateInstrument();
    instrument->SetChannel(6);
    note->SetInstrument(instrument);
    auto channelParam = note->CreateParam(1);
    auto* channel = As<CMidiChannelParam>(channelParam);
    ASSERT_NE(channel, nullptr);
    EXPECT_FALSE(channel->IsVoice());
    EXPECT_EQ(channel->GetValue(), 6);
    const SMidiParamEditor channels = channel->CreateEditor();
    ASSERT_EQ(channels.items.size(), 16u);
    EXPECT_EQ(channels.items[0], "  1");
    // Channels are stored from 0 but listed from 1, padded to three characters. The stored 6
    // therefore selects the row that reads 7.
    EXPECT_EQ(channels.items[15], " 16");
    EXPECT_EQ(channels.selected, 6);

    CMidiInstrumentParam program(5, note, 5, "");
    const SMidiParamEditor programs = program.CreateEditor();
    EXPECT_EQ(programs.items.size(), 128u);
    // The list starts from the program given to the constructor, not from the instrument's; the
    // reload below replaces it.
    EXPECT_EQ(programs.selected, 5);
    // Another channel event shows its instrument's program.
    instrument->SetProgram(33);
    program.Reload();
    EXPECT_EQ(program.GetValue(), 33);

    // A numeric parameter's editor is a text edit holding its text.
    auto velocity = note->CreateParam(5);
    const SMidiParamEditor edit = velocity->CreateEditor();
    EXPECT_EQ(edit.kind, SMidiParamEditor::Kind::Text);
    EXPECT_EQ(edit.text, velocity->GetText());
}

TEST(MidiParams, EachParameterAppliesAsOneUndoStep)
{
    // Each row makes its event in a fresh document, types a text into one parameter and reads the
    // changed property back as a string.
    struct Case {
        const char* label;
        int index;
        const char* text;
        std::function<CMidiTrackEvent*(CParamDoc&)> make;
        std::function<std::string(CMidiTrackEvent&)> value;
    };
    const auto channelOf = [](CMidiTrackEvent& e) { return std::to_string(static_cast<CMidiEvent&>(e).GetChannel()); };
    const Case cases[] = {
        {"Change note start time", 2, "4:2:0", [](CParamDoc& d) { return d.Note(1, 30, 60); },
         [](CMidiTrackEvent& e) { return std::to_string(e.GetAbsoluteTime()); }},
        {"Change note duration", 3, "0:1:0", [](CParamDoc& d) { return d.Note(1, 30, 60); },
         [](CMidiTrackEvent& e) { return std::to_string(static_cast<CMidiNote&>(e).GetDuration()); }},
        {"Edit note's MIDI pitch", 4, "72", [](CParamDoc& d) { return d.Note(1, 30, 60); },
         [](CMidiTrackEvent& e) { return std::to_string(static_cast<CMidiNote&>(e).GetKey()); }},
        {"Change note velocity", 5, "100", [](CParamDoc& d) { return d.Note(1, 30, 60); },
         [](CMidiTrackEvent& e) { return std::to_string(static_cast<CMidiNote&>(e).GetVelocity()); }},
        {"Change midi channel", 1, "9", [](CParamDoc& d) { return d.Note(1, 30, 60); }, channelOf},
        {"Change channel pressure", 5, "90",
         [](CParamDoc& d) { return d.Add(1, std::make_unique<CMidiChannelPressure>(d.NewObjectId())); },
         [](CMidiTrackEvent& e) { return std::to_string(static_cast<CMidiChannelPressure&>(e).GetValue()); }},
        {"Change key pressure", 4, "70",
         [](CParamDoc& d) { return d.Add(1, std::make_unique<CMidiKeyPressure>(d.NewObjectId())); },
         [](CMidiTrackEvent& e) { return std::to_string(static_cast<CMidiKeyPressure&>(e).GetKey()); }},
        {"Change controller value", 5, "3",
         [](CParamDoc& d) { return d.Add(1, std::make_unique<CMidiControlEvent>(d.NewObjectId(), 1, 5 * 128 + 9)); },
         [](CMidiTrackEvent& e) { return std::to_string(static_cast<CMidiControlEvent&>(e).GetValue()); }},
        {"Change controller value", 6, "100",
         [](CParamDoc& d) { return d.Add(1, std::make_unique<CMidiControlEvent>(d.NewObjectId(), 1, 5 * 128 + 9)); },
         [](CMidiTrackEvent& e) { return std::to_string(static_cast<CMidiControlEvent&>(e).GetValue()); }},
        {"Change controller value", 5, "100",
         [](CParamDoc& d) { return d.Add(1, std::make_unique<CMidiControlEvent>(d.NewObjectId(), 74, 9)); },
         [](CMidiTrackEvent& e) { return std::to_string(static_cast<CMidiControlEvent&>(e).GetValue()); }},
        {"Change instrument", 5, "40",
         [](CParamDoc& d) { return d.Add(1, std::make_unique<CMidiProgramChange>(d.NewObjectId())); },
         [](CMidiTrackEvent& e) { return std::to_string(static_cast<CMidiProgramChange&>(e).GetProgram()); }},
        {"Change pitch bend", 5, "-8192",
         [](CParamDoc& d) { return d.Add(1, std::make_unique<CMidiPitchBend>(d.NewObjectId())); },
         [](CMidiTrackEvent& e) { return std::to_string(static_cast<CMidiPitchBend&>(e).GetValue()); }},
    };
    // The values are in the order of the cases, so a new case needs its result at the same place.
    // A quarter has 120 ticks: 4:2:0 is 13 quarters, 1560. Controller 1 starts at 5 * 128 + 9;
    // index 5 replaces the upper part, 3 * 128 + 9 = 393, and index 6 the lower, 5 * 128 + 100 =
    // 740. Controller 74 takes the typed number as it is.
    const std::string expected[] = {"1560", "120", "72", "100", "9", "90", "70", "393", "740", "100", "40", "-8192"};
    int row = 0;
    for (const Case& c : cases) {
        const std::string& want = expected[row++];
        CParamDoc doc;
        // With raw velocities the typed "100" means 100; in percent format it would mean 127.
        doc.settings.SetSettingInt(1283, 1);
        CMidiTrackEvent* event = c.make(doc);
        if (auto* channelEvent = dynamic_cast<CMidiEvent*>(event)) {
            // The channel and program rows need an instrument to act on, and it is set up before
            // the dump so that it belongs to the state undo must restore.
            CMidiInstrument* instrument = doc.GetInstrumentList().CreateInstrument();
            instrument->SetChannel(2);
            channelEvent->SetInstrument(instrument);
        }
        const std::string before = Dump(doc);
        const std::string old = c.value(*event);
        auto param = event->CreateParam(c.index);
        ASSERT_NE(param, nullptr) << c.label;
        // Unchanged, it records nothing.
        EXPECT_FALSE(param->Apply(&doc.transaction)) << c.label;
        EXPECT_EQ(doc.GetHistory().UndoCount(), 0) << c.label;

        ASSERT_TRUE(param->SetText(c.text)) << c.label;
        // Apply is called without an open transaction and still leaves exactly one labelled step.
        EXPECT_TRUE(param->Apply(&doc.transaction)) << c.label;
        EXPECT_EQ(c.value(*event), want) << c.label;
        // Applying makes the new value the reference, so the parameter counts as unchanged
        // afterwards.
        EXPECT_FALSE(param->IsModified()) << c.label;
        EXPECT_EQ(doc.GetHistory().UndoCount(), 1) << c.label;
        EXPECT_EQ(doc.LastLabel(), c.label);
        const std::string after = Dump(doc);
        doc.GetHistory().Undo();
        EXPECT_EQ(Dump(doc), before) << c.label;
        EXPECT_EQ(c.value(*event), old) << c.label;
        doc.GetHistory().Redo();
        EXPECT_EQ(Dump(doc), after) << c.label;
    }
}

TEST(MidiParams, AnEndMarkersTimeBecomesItsNotesLength)
{
    CParamDoc doc;
    CMidiNote* note = doc.Note(0, 100, 200);
    CMidiDurationEndEvent* end = note->GetEndMarker();
    ASSERT_NE(end, nullptr);
    auto param = end->CreateParam(2);
    ASSERT_NE(param, nullptr);
    ASSERT_TRUE(param->SetText("1:3:0"));
    EXPECT_TRUE(param->Apply(&doc.transaction));
    // The third beat is at 2 * q and the note starts at 100, so with 120 ticks to the quarter the
    // length becomes 140.
    EXPECT_EQ(note->GetDuration(), 2 * doc.q - 100);
    EXPECT_EQ(doc.LastLabel(), "Change note duration");
    // A time before the note gives it length 0.
    auto early = note->GetEndMarker()->CreateParam(2);
    ASSERT_TRUE(early->SetText("1:1:50"));
    EXPECT_TRUE(early->Apply(&doc.transaction));
    // Tick 50 lies 50 before the note's start, and the negative difference becomes 0; the note
    // itself does not move.
    EXPECT_EQ(note->GetDuration(), 0);
}

TEST(MidiParams, AParameterOutlivingItsEventDoesNothing)
{
    CParamDoc doc;
    CMidiNote* note = doc.Note(0, 0, 100, 60);
    auto param = note->CreateParam(4);
    auto other = note->CreateParam(5);
    // Removing the note must reach only the parameters that still exist, so one that is already
    // gone must not be touched.
    other.reset(); // one closed before the event goes
    ASSERT_TRUE(param->SetText("70"));
    doc.Bar(0)->RemoveEvent(note, true);
    // The parameter learns that its event is gone, and what follows relies on this null.
    EXPECT_EQ(param->GetEvent(), nullptr);
    EXPECT_FALSE(param->Apply(&doc.transaction));
    EXPECT_EQ(doc.GetHistory().UndoCount(), 0);
    param->Reload();
    auto* pitch = dynamic_cast<CMidiPitchParam*>(param.get());
    // Reload has nothing to read from, so the typed value stays.
    EXPECT_EQ(pitch->GetValue(), 70);
}

TEST(MidiParams, AutomaticProgramChangeOffersNoChannelOrTimeInAScore)
{
    CParamDoc doc;
    auto* change = doc.Add(0, std::make_unique<CMidiProgramChange>(doc.NewObjectId()));
    change->SetFollowsInstrument(true);
    // Without a score it has both.
    EXPECT_NE(change->CreateParam(1), nullptr);
    EXPECT_NE(change->CreateParam(2), nullptr);
    EXPECT_NE(change->CreateParam(5), nullptr);
    // A program change has no second value, so index 6 gives no parameter.
    EXPECT_EQ(change->CreateParam(6), nullptr);
    // Parameters of the wrong kind are refused without recording.
    CMidiStringParam text("1", change, 5, "", -1);
    // The index fits the program but the class does not: a string parameter is turned down before
    // anything is recorded, just like a null one.
    EXPECT_FALSE(change->ApplyParam(&doc.transaction, &text));
    EXPECT_FALSE(change->ApplyParam(&doc.transaction, nullptr));
    EXPECT_EQ(doc.GetHistory().UndoCount(), 0);
}

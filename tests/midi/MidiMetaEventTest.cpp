// Meta, text, system-exclusive and system-common events: their file form,
// data read back, names, parameters and undoable edits; the bar edits of
// tempo and key signature and the lyrics of a bar.
#include <gtest/gtest.h>

#include "score/edit/EditTransaction.h"
#include "midi/Midi.h"
#include "midi/MidiByteStream.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMetaEvents.h"
#include "midi/MidiPart.h"
#include "EventDoc.h"

namespace midi_meta_event_test {

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes start at the event's status byte, with no delta time before it, so the expected arrays
// below begin with 0xFF, 0xF0 or 0xF7. A failed write is only noted and the bytes are still
// returned, because gtest's ASSERT macros cannot be used in a function that returns a value.
Bytes Written(const CMidiTrackEvent& event)
{
    CMidiByteStream stream;
    EXPECT_TRUE(event.Write(stream, 0));
    return stream.GetBytes();
}

// The declared length goes in apart from the bytes, so a test can announce fewer or more bytes
// than the stream really holds.
bool ReadInto(CMidiMetaEvent& event, const Bytes& bytes, int32_t length)
{
    CMidiByteStream stream(static_cast<int32_t>(bytes.size()), bytes.data());
    return event.ReadData(length, stream);
}

TEST(MidiMetaEvents, NumbersTakeTheSizeOfTheirType)
{
    struct Case {
        int type;
        int size;
    };
    // The size follows from the type number alone, before any data has been read.
    for (const Case c : {Case{0x00, 2}, Case{0x20, 1}, Case{0x21, 1}, Case{0x30, 4}}) {
        CMidiMetaNumber number(1, c.type);
        EXPECT_EQ(number.GetSize(), c.size) << c.type;
    }
    CMidiMetaNumber sequence(1, 0x00);
    // Both bytes are in the stream, yet a declared length of 1 is refused: the length has to match
    // the two bytes of this type.
    EXPECT_FALSE(ReadInto(sequence, {0x01, 0x02}, 1));
    ASSERT_TRUE(ReadInto(sequence, {0x01, 0x02}, 2));
    // The first byte is the high one: 0x01 * 256 + 0x02 = 258.
    EXPECT_EQ(sequence.GetValue(), 0x0102u);
    // Status 0xFF, type 0x00, length 2, then the value in the same byte order as it was read.
    EXPECT_EQ(Written(sequence), (Bytes{0xFF, 0x00, 0x02, 0x01, 0x02}));
    EXPECT_EQ(sequence.GetDataBytes(), (Bytes{0x01, 0x02}));
}

TEST(MidiMetaEvents, KeySignatureBytesClampAndOnlyOneIsMinor)
{
    struct Case {
        uint8_t key;
        uint8_t mode;
        int readKey;
        bool minor;
    };
    // The key byte is signed: 0xF9 is 249 - 256 = -7 and 0xFA is -6. Values beyond seven
    // accidentals are clamped, so 0xF8 (-8) becomes -7 and 0x08 becomes 7. A mode byte of 2 reads
    // as major, since nothing but 1 means minor.
    for (const Case c : {Case{0xF9, 0, -7, false}, Case{0xF8, 1, -7, true}, Case{0x08, 2, 7, false},
                         Case{0x07, 1, 7, true}, Case{0xFA, 0, -6, false}}) {
        CMidiMetaKeySignature key(1, 0, false);
        ASSERT_TRUE(ReadInto(key, {c.key, c.mode}, 2));
        EXPECT_EQ(key.GetKey(), c.readKey);
        EXPECT_EQ(key.IsMinor(), c.minor);
    }
    CMidiMetaKeySignature key(1, -3, true);
    // Three flats go out as 256 - 3 = 0xFD, followed by mode byte 1 for minor.
    EXPECT_EQ(Written(key), (Bytes{0xFF, 0x59, 0x02, 0xFD, 0x01}));
    EXPECT_FALSE(ReadInto(key, {0x01}, 1));
}

TEST(MidiMetaEvents, TimeSignatureAndTempoWriteTheirBarsAndValues)
{
    CEventDoc doc;
    doc.part->GetSystem(1)->SetMetre(6, 8, 36, 8);
    CMidiTimeSignature* metre = doc.part->GetSystem(1)->GetTimeSignatureEvent();
    ASSERT_NE(metre, nullptr);
    // The denominator is written as a power of two, so 8 becomes 3. The last two arguments of
    // SetMetre, 36 and 8, follow unchanged.
    EXPECT_EQ(Written(*metre), (Bytes{0xFF, 0x58, 0x04, 0x06, 0x03, 36, 8}));
    // Read with exponent 2 in bar 2: the bar becomes 3/4.
    ASSERT_TRUE(ReadInto(*metre, {0x03, 0x02, 24, 8}, 4));
    // Reading into the event changes the bar that holds it, which is why the metre is checked on
    // the system and not on the event.
    EXPECT_EQ(doc.part->GetSystem(1)->GetDenominator(), 4);
    EXPECT_EQ(doc.part->GetSystem(1)->GetNumerator(), 3);
    // The numerator sits in bits 16 to 23 and the exponent in bits 8 to 15, under 147 in the top
    // byte. The two remaining data bytes, 24 and 8, are not part of the message. The shift is done
    // unsigned because 147 << 24 does not fit a signed 32-bit value.
    EXPECT_EQ(metre->GetShortMessage(1), static_cast<int32_t>((147u << 24) | (3u << 16) | (2u << 8)));

    CMidiTempo tempo(1, nullptr);
    // A new tempo holds 500000 microseconds per quarter, which is 0x07A120 in three bytes, high
    // byte first.
    EXPECT_EQ(Written(tempo), (Bytes{0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}));
    // The text shows quarters per minute: 60000000 / 500000 = 120.
    EXPECT_EQ(tempo.GetParamText(5, 0), "120");
    // Here the tempo fills the low 24 bits below 137 in the top byte.
    EXPECT_EQ(tempo.GetShortMessage(1), static_cast<int32_t>((137u << 24) | 500000u));
    // A tempo needs all three of its bytes, so a length of 2 is refused.
    EXPECT_FALSE(ReadInto(tempo, {0x07, 0xA1}, 2));
}

TEST(MidiMetaEvents, TypeNames)
{
    EXPECT_EQ(GetMetaTypeName(0x7F), "# Sequencer Specyfic");
    // A type number without a name of its own still gives a text rather than an empty string.
    EXPECT_EQ(GetMetaTypeName(0x0A), "# Undefined");
    EXPECT_EQ(GetMetaTypeName(0x05), "# Lyric");
    CMidiMetaData data(1, 0x7F);
    // Parameter 0 of a raw event is the name of its type, the same text GetMetaTypeName gives for
    // 0x7F.
    EXPECT_EQ(data.GetParamText(0, 0), "# Sequencer Specyfic");
    EXPECT_EQ(GetSystemTypeName(0xF2), "Song Position");
    EXPECT_EQ(GetSystemTypeName(0xF4), "Simple");
}

TEST(MidiTextEvents, LyricsGiveSyllableAndSeparator)
{
    struct Case {
        const char* text;
        const char* syllable;
        char separator;
    };
    // One final '-' or space is cut off and becomes the separator: "la-" gives "la" and '-'. Just
    // one character goes, so "o" with two spaces keeps the first of them. Text ending in neither
    // gets '-', a lone "-" stays as its own syllable, and an empty text gives "_" with a space.
    for (const Case c : {Case{"la-", "la", '-'}, Case{"la ", "la", ' '}, Case{"l", "l", '-'}, Case{"", "_", ' '},
                         Case{"ter", "ter", '-'}, Case{"ae", "ae", '-'}, Case{"men ", "men", ' '}, Case{"-", "-", '-'},
                         Case{"o  ", "o ", ' '}}) {
        CMidiLyricText lyric(1);
        lyric.SetText(c.text);
        EXPECT_EQ(lyric.GetSyllable(), c.syllable) << c.text;
        EXPECT_EQ(lyric.GetSeparator(), c.separator) << c.text;
    }
}

TEST(MidiTextEvents, TextBytesStayAsReadAndShowAsUtf8OrCodePage1252)
{
    CMidiMetaText text(1, 0x01);
    // A lone 0xE9 is not valid UTF-8, so it is taken as code page 1252, where it is an e with an
    // acute accent, and shown as the two bytes C3 A9.
    ASSERT_TRUE(ReadInto(text, {'c', 0xE9}, 2));
    EXPECT_EQ(text.GetText(), "c\xC3\xA9");
    // Writing gives back the single byte that was read, not the converted text, so a file passes
    // through unchanged.
    EXPECT_EQ(Written(text), (Bytes{0xFF, 0x01, 0x02, 'c', 0xE9}));
    // These bytes are already valid UTF-8 and are shown without conversion.
    ASSERT_TRUE(ReadInto(text, {'c', 0xC3, 0xA9}, 3));
    EXPECT_EQ(text.GetText(), "c\xC3\xA9");
    // A text longer than the data reads as empty.
    ASSERT_TRUE(ReadInto(text, {'a'}, 4));
    EXPECT_EQ(text.GetText(), "");
}

TEST(MidiTextEvents, InstrumentNameWritesAChannelPrefixFirst)
{
    CEventDoc doc;
    CMidiInstrument* drums = doc.GetMidi()->NewInstrument();
    drums->SetChannel(9);
    drums->SetName("Kit");
    CMidiInstrumentNameText name(1);
    name.SetInstrument(drums);
    // The first four bytes are the channel prefix, with the channel counted from zero. The 0x00
    // after them is the delta time of the second event, which carries the name "Kit" with its
    // length 3.
    EXPECT_EQ(Written(name), (Bytes{0xFF, 0x20, 0x01, 0x09, 0x00, 0xFF, 0x04, 0x03, 'K', 'i', 't'}));
    // While an instrument is bound, setting the text renames the instrument.
    name.SetText("Set");
    EXPECT_EQ(drums->GetName(), "Set");
}

// The name event finds its instrument by id: a deleted instrument leaves the
// event's own text, and undoing the deletion binds it again.
TEST(MidiTextEvents, AnInstrumentNameOutlivesItsInstrument)
{
    CEventDoc doc;
    CMidiInstrument* kit = doc.GetMidi()->NewInstrument();
    kit->SetChannel(9);
    CMidiInstrumentNameText name(1);
    // The own text has to be set before binding, since SetText on a bound event would go to the
    // instrument instead.
    name.SetText("Own");
    name.SetInstrument(kit);
    kit->SetName("Kit");
    // The instrument's name hides the event's own text as long as the two are bound.
    EXPECT_EQ(name.GetText(), "Kit");
    ASSERT_TRUE(kit->DeleteAsEdit(&doc.transaction));
    EXPECT_EQ(name.GetInstrument(), nullptr);
    EXPECT_EQ(name.GetText(), "Own");
    // Without an instrument there is no channel to announce, so the prefix event is left out.
    EXPECT_EQ(Written(name), (Bytes{0xFF, 0x04, 0x03, 'O', 'w', 'n'}));
    doc.GetHistory().Undo();
    // The instrument is asked for through the event again, not through the old pointer kit,
    // because the binding rests on the id.
    ASSERT_NE(name.GetInstrument(), nullptr);
    EXPECT_EQ(name.GetInstrument()->GetChannel(), 9);
    // An instrument of no list cannot be followed, so it is not bound.
    CMidiInstrument loose;
    name.SetInstrument(&loose);
    EXPECT_EQ(name.GetInstrument(), nullptr);
}

TEST(MidiSystemEvents, EscapeEventsKeepTheirTypeApart)
{
    CMidiSysCommon common(1, 0);
    const Bytes song = {0xF2, 0x10, 0x20};
    CMidiByteStream stream(3, song.data());
    // The first of the three bytes becomes the type, replacing the 0 given at construction, and
    // the other two become the data.
    ASSERT_TRUE(common.ReadData(3, stream));
    EXPECT_EQ(common.GetType(), 0xF2);
    EXPECT_EQ(common.GetParamText(0, 0), "Song Position");
    EXPECT_EQ(common.GetData(), (Bytes{0x10, 0x20}));
    // On writing, the type counts as data of the 0xF7 escape event, hence length 3 for two data
    // bytes.
    EXPECT_EQ(Written(common), (Bytes{0xF7, 0x03, 0xF2, 0x10, 0x20}));

    CMidiSysCommon empty(1, 0xF6);
    CMidiByteStream none;
    // With length 0 there is no type byte to take, so the type from the constructor stays.
    ASSERT_TRUE(empty.ReadData(0, none));
    EXPECT_EQ(empty.GetType(), 0xF6);
    EXPECT_TRUE(empty.GetData().empty());

    CMidiSysExEvent sysex(1);
    EXPECT_EQ(sysex.GetParamText(5, 0), "");
    // An empty system-exclusive event is still written, as its status and a length of 0.
    EXPECT_EQ(Written(sysex), (Bytes{0xF0, 0x00}));
    // Three bytes are announced but the stream is empty. Unlike a text event, this one refuses the
    // read.
    EXPECT_FALSE(sysex.ReadData(3, none));
}

TEST(MidiMetaEdits, DeletingARawMetaEventAndUndoingBringsItBackWithItsIdTimeAndData)
{
    CEventDoc doc;
    CMidiMeasure* bar = doc.Bar(1);
    auto* data = InsertMidiMetaDataEdit(&doc.transaction, 0x7F, bar, 30, {0x01, 0x02, 0x03});
    ASSERT_NE(data, nullptr);
    // The id is noted before the deletion, because the event is looked up by it afterwards and the
    // old pointer is not used again.
    const int32_t id = data->GetId();
    ASSERT_TRUE(data->DeleteAsEdit(&doc.transaction));
    EXPECT_EQ(bar->FindEventById(id), nullptr);
    doc.GetHistory().Undo();
    // The cast also checks that undo brought back an event of the same class, not just something
    // with the same id.
    auto* back = dynamic_cast<CMidiMetaData*>(bar->FindEventById(id));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetKind(), 0x7F);
    EXPECT_EQ(back->GetTime(), 30);
    EXPECT_EQ(back->GetData(), (Bytes{0x01, 0x02, 0x03}));
}

TEST(MidiMetaEdits, ValueEditsAreOneStepAndUndoRestoresThem)
{
    CEventDoc doc;
    CMidiMeasure* bar = doc.Bar(0);
    auto* tempo = InsertMidiTempoEdit(&doc.transaction, bar, 0, 400000);
    auto* text = InsertMidiMetaTextEdit(&doc.transaction, 0x01, bar, 10, "one");
    auto* smpte = InsertMidiMetaSmpteEdit(&doc.transaction, bar, 0, 0x04030201, 5);
    auto* sysex = InsertMidiSysExEdit(&doc.transaction, bar, 20, {0x7E, 0x7F});
    auto* key = InsertMidiKeySignatureEdit(&doc.transaction, bar, 0, 2, true);
    ASSERT_TRUE(tempo && text && smpte && sysex && key);
    EXPECT_EQ(tempo->GetMicrosecondsPerQuarter(), 400000u);
    EXPECT_EQ(text->GetText(), "one");
    // Bytes count from the low end of the value: byte 0 of 0x04030201 is 1 and byte 3 is 4.
    EXPECT_EQ(smpte->GetByte(3), 4);
    EXPECT_EQ(key->GetKey(), 2);

    // The predicate holds only for the edited value, so one function proves both that the edit
    // took effect and that undo removed it.
    struct Edit {
        const char* name;
        std::function<bool()> apply;
        std::function<bool()> changed;
    };
    const std::vector<Edit> edits = {
        {"tempo", [&] { return tempo->SetTempoAsEdit(&doc.transaction, 300000); },
         [&] { return tempo->GetMicrosecondsPerQuarter() == 300000; }},
        {"text", [&] { return text->SetTextAsEdit(&doc.transaction, "two"); },
         [&] { return text->GetText() == "two"; }},
        {"smpte", [&] { return smpte->SetValueAsEdit(&doc.transaction, 0x01010101, 9); },
         [&] { return smpte->GetFraction() == 9; }},
        {"sysex", [&] { return sysex->SetDataAsEdit(&doc.transaction, {0x01}); },
         [&] { return sysex->GetData() == Bytes{0x01}; }},
        {"key", [&] { return key->SetKeyAndModeAsEdit(&doc.transaction, -4, false); },
         [&] { return key->GetKey() == -4 && !key->IsMinor(); }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        // The count is compared with its value just before each edit, so what the inserts above
        // recorded does not matter.
        const int before = doc.GetHistory().UndoCount();
        doc.transaction.Begin(44149);
        ASSERT_TRUE(edit.apply());
        doc.transaction.End();
        EXPECT_TRUE(edit.changed());
        EXPECT_EQ(doc.GetHistory().UndoCount(), before + 1);
        doc.GetHistory().Undo();
        EXPECT_FALSE(edit.changed());
    }
    // An unchanged value records nothing.
    const int before = doc.GetHistory().UndoCount();
    doc.transaction.Begin(44149);
    // The loop has undone the change to 300000, so 400000 is the value in force. The edit reports
    // false and the empty transaction adds no undo step.
    EXPECT_FALSE(tempo->SetTempoAsEdit(&doc.transaction, 400000));
    doc.transaction.End();
    EXPECT_EQ(doc.GetHistory().UndoCount(), before);
}

TEST(MidiBarEdits, TempoAndKeySignatureOfABar)
{
    CEventDoc doc;
    CMidiSystem* bar = doc.part->GetSystem(2);
    ASSERT_TRUE(bar->SetTempoAsEdit(&doc.transaction, 600000));
    // The search one tick after the bar's start finds the tempo in force there, which is the event
    // just inserted at the bar.
    CMidiTempo* made = doc.GetMidi()->FindTempoEvent(bar->GetStartTime() + 1);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetMicrosecondsPerQuarter(), 600000u);
    EXPECT_EQ(made->GetMeasure(), bar->GetBaseMeasure());
    // A later bar changes the tempo in force instead of inserting one.
    doc.transaction.Begin(44111);
    ASSERT_TRUE(doc.part->GetSystem(4)->SetTempoAsEdit(&doc.transaction, 500000));
    doc.transaction.End();
    EXPECT_EQ(made->GetMicrosecondsPerQuarter(), 500000u);

    CMidiMeasure* measure = doc.Bar(1);
    // Null does not mean failure here: a newly inserted key signature is not returned and has to
    // be fetched from the measure. When one exists already, as in the second call below, the
    // changed event is returned.
    EXPECT_EQ(measure->SetKeySignatureAsEdit(&doc.transaction, 3, false), nullptr);
    CMidiMetaKeySignature* key = measure->GetKeySignatureEvent(false);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetKey(), 3);
    doc.transaction.Begin(44069);
    EXPECT_EQ(measure->SetKeySignatureAsEdit(&doc.transaction, -2, true), key);
    doc.transaction.End();
    EXPECT_EQ(key->GetKey(), -2);
    EXPECT_TRUE(key->IsMinor());
}

TEST(MidiBarEdits, LyricsOfAnUnlinkedBarBeforeItsEnd)
{
    CEventDoc doc;
    CMidiMeasure* bar = doc.Bar(0);
    const int32_t length = bar->GetSystem()->GetPlayedLength();
    ASSERT_NE(InsertMidiLyricEdit(&doc.transaction, bar, 0, "Hal-"), nullptr);
    ASSERT_NE(InsertMidiLyricEdit(&doc.transaction, bar, 60, "lo "), nullptr);
    // A lyric exactly at the bar's played length lies outside it. It is inserted but not
    // collected, which leaves two.
    ASSERT_NE(InsertMidiLyricEdit(&doc.transaction, bar, length, "late"), nullptr);
    std::vector<std::vector<CTimedLyricRecord>> lyrics;
    bar->CollectLyrics(lyrics);
    ASSERT_EQ(lyrics.size(), 2u);
    // Each moment has a list of its own, in time order, so the first index selects the syllable's
    // place in the bar.
    EXPECT_EQ(lyrics[0][0].record.text, "Hal");
    EXPECT_EQ(lyrics[0][0].record.separator, '-');
    EXPECT_EQ(lyrics[1][0].record.text, "lo");
    EXPECT_EQ(lyrics[1][0].record.separator, ' ');
    EXPECT_EQ(lyrics[1][0].time, 60);
}

} // namespace

TEST(MidiTextEvents, DeletingATrackNameLetsTheNextOneNameTheTrack)
{
    CEventDoc doc;
    // The bar takes over the event, so the lambda returns the plain pointer that AddEvent gives
    // back, which the test needs later to remove it.
    const auto addName = [&doc](int bar, const char* text) {
        auto name = std::make_unique<CMidiTrackNameText>(0);
        name->SetTimeAndData(doc.BarStart(bar), doc.BarStart(bar));
        name->SetText(text);
        return static_cast<CMidiTrackNameText*>(doc.Bar(bar)->AddEvent(std::move(name)));
    };
    CMidiTrackNameText* first = addName(0, "Flute");
    CMidiTrackNameText* second = addName(2, "Piccolo");
    ASSERT_TRUE(first && second);
    // With two names in the track the earlier one counts, so "Piccolo" waits in bar 2 without
    // effect.
    EXPECT_EQ(doc.track->GetName(), "Flute");

    ASSERT_TRUE(doc.Bar(0)->RemoveEvent(first, true));
    EXPECT_EQ(doc.track->GetName(), "Piccolo");
    ASSERT_TRUE(doc.Bar(2)->RemoveEvent(second, true));
    // Once no name event is left, the track has an empty name; the last one is not kept.
    EXPECT_EQ(doc.track->GetName(), "");
}

}  // namespace midi_meta_event_test

// The Standard MIDI File reader: wrappers, headers, track chunks, event
// pairing, bars, damaged files, and a round trip through a test-side writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "score/edit/ScoreDocModel.h"
#include "midi/Midi.h"
#include "midi/MidiChannelEvents.h"
#include "midi/MidiFileReader.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMetaEvents.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "platform/StringTable.h"
#include "SmfTestSupport.h"

namespace {

// The outcome of one read, copied by value so that it outlives the reader, which is local to
// ReadBytes.
struct ReadResult {
    bool ok;
    std::string error;
    // A byte position counted from the start of the input. FormatMidiFileError prints it in
    // hexadecimal.
    int32_t offset;
    std::string warning;
};

// Reads the bytes into a document that may already hold an earlier read. Tests call it repeatedly
// on one document and expect the part and track counts of the latest input, so a successful Read
// has to replace the old content, not add to it.
ReadResult ReadBytes(CMidi& midi, const Bytes& bytes)
{
    CMidiFileReader reader(static_cast<int32_t>(bytes.size()), bytes.data());
    const bool ok = reader.Read(midi);
    return {ok, reader.GetErrorText(), reader.GetErrorOffset(), reader.GetWarningText()};
}

// Joins byte pieces in order, so that a test can append kEnd or another chunk to hand-written
// events.
Bytes Cat(std::initializer_list<Bytes> pieces)
{
    Bytes out;
    for (const Bytes& piece : pieces)
        out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

// Delta time 0 followed by the end-of-track meta event FF 2F with length 0.
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

// Collects notes bar by bar, in event order inside a bar. A note tied over a bar line is stored as
// several CMidiNote objects and gives one entry per piece, so the size counts pieces, not sounding
// notes. The pointers lead into the document; fetch them again after another read.
std::vector<CMidiNote*> Notes(const CMidiTrack* track)
{
    std::vector<CMidiNote*> notes;
    for (int m = 0; m < track->GetMeasureCount(); ++m)
        for (int e = 0; e < track->GetMeasure(m)->GetEventCount(); ++e)
            if (auto* note = dynamic_cast<CMidiNote*>(track->GetMeasure(m)->GetEvent(e)))
                notes.push_back(note);
    return notes;
}

// The same walk as Notes for a chosen event class. The dynamic_cast also accepts classes derived
// from T.
template <typename T> std::vector<T*> EventsOf(const CMidiTrack* track)
{
    std::vector<T*> found;
    for (int m = 0; m < track->GetMeasureCount(); ++m)
        for (int e = 0; e < track->GetMeasure(m)->GetEventCount(); ++e)
            if (auto* event = dynamic_cast<T*>(track->GetMeasure(m)->GetEvent(e)))
                found.push_back(event);
    return found;
}

// GoogleTest builds a new fixture object for each test, so documents are not shared between tests,
// while several reads inside one test do share one.
class MidiFileReaderTest : public ::testing::Test {
protected:
    CScoreDocModel doc;
    // Refers into doc and therefore has to be declared after it: members are initialized in
    // declaration order.
    CMidi& midi = *doc.GetMidi();
};

TEST_F(MidiFileReaderTest, FilesThatAreRefusedOrReadAsTheirHeaderSays)
{
    // Key 60 sounds from tick 0 to 0x60, one quarter note at the 96 ticks per quarter used below.
    // The accepted cases all carry this track, so one set of checks serves them.
    const Bytes track = Cat({{0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0}, kEnd});
    const Bytes smf = Smf(1, 96, {track});
    // The form type RMID sits at offset 8. The LIST chunk has a 3-byte body with no pad byte after
    // it, and the RIFF and data sizes are 0; the case still expects success, so the reader may not
    // depend on those sizes or on even alignment.
    Bytes riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'L', 'I', 'S', 'T', 3, 0, 0, 0, 'x', 'y', 'z',
                  'd', 'a', 't', 'a', 0, 0, 0, 0};
    riff.insert(riff.end(), smf.begin(), smf.end());
    Bytes otherForm = riff;
    // RMID becomes WMID. The expected position 0xC is the offset just after the four bytes of the
    // form type.
    otherForm[8] = 'W';
    Bytes header5 = smf;
    // Bytes 4 to 7 hold the big-endian header length, so this lowers it from 6 to 5, too short for
    // format, track count and division.
    header5[7] = 5;
    // A header that declares 10 bytes: the usual 6 plus four extra ones the reader has to skip.
    // The track chunks are then taken from offset 14 of the normal file, right behind its 8 + 6
    // header bytes.
    Bytes header10 = {'M', 'T', 'h', 'd', 0, 0, 0, 10, 0, 1, 0, 1, 0, 96, 0xDE, 0xAD, 0xBE, 0xEF};
    header10.insert(header10.end(), smf.begin() + 14, smf.end());
    Bytes division0 = smf;
    // The division occupies bytes 12 and 13. Since 96 fits in the low byte, clearing byte 13 makes
    // the whole value 0.
    division0[13] = 0;

    struct Case {
        const char* name;
        Bytes bytes;
        bool ok;
        std::string error;
        int32_t offset;
    };
    // An offset of -1 means the position is not compared. The last argument of Smf sets the
    // announced track count apart from the chunks given: one track announced as 2 is followed by a
    // foreign chunk, and two tracks are announced as 3. Both give message 310.
    const std::vector<Case> cases = {
        {"seven bytes", Bytes(smf.begin(), smf.begin() + 7), false, LoadResString(24668), -1},
        {"RIFF RMID, data after another chunk", riff, true, "", -1},
        {"RIFF of another form", otherForm, false, "", 0xC},
        {"header length 5", header5, false, LoadResString(24674), -1},
        {"header length 10", header10, true, "", -1},
        {"division 0", division0, false, LoadResString(24674), -1},
        {"other chunk between tracks", Cat({Smf(1, 96, {track}, 2), {'X', 'T', 'r', 'k', 0, 0, 0, 0}}), false,
         LoadResString(310), -1},
        {"fewer chunks than announced", Smf(1, 96, {track, track}, 3), false, LoadResString(310), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult result = ReadBytes(midi, c.bytes);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.error, c.error);
        if (c.offset >= 0) {
            EXPECT_EQ(result.offset, c.offset);
        }
        // The ASSERT lines guard the accesses after them: without a part or a note, GetTrack or
        // notes[0] would have nothing to work on.
        if (c.ok) {
            ASSERT_EQ(midi.GetPartCount(), 1);
            const auto notes = Notes(midi.GetPart(0)->GetTrack(0));
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_EQ(notes[0]->GetDuration(), 0x60);
        }
    }
    // An empty message is replaced by a general text, and the position is written in upper-case
    // hexadecimal without a prefix, so 0x2A ends as 2A.
    EXPECT_EQ(FormatMidiFileError("", 0xC), "Error while opening MIDI file at position C");
    EXPECT_EQ(FormatMidiFileError(LoadResString(312), 0x2A), "Unexpected end of MIDI file at position 2A");
    EXPECT_EQ(GetMidiFileErrorCaption(), "MIDI file");

    // The path constructor reports nothing itself; a file that can't be opened shows up in Read,
    // with the same message as the seven-byte input above.
    CMidiFileReader missing("/nonexistent/none.mid");
    EXPECT_FALSE(missing.Read(midi));
    EXPECT_EQ(missing.GetErrorText(), LoadResString(24668));
}

TEST_F(MidiFileReaderTest, TrackCountsAndFormatsMakePartsAndTracks)
{
    // A header without tracks is a valid, empty document, and its division is still taken over.
    EXPECT_TRUE(ReadBytes(midi, Smf(1, 384, {})).ok);
    EXPECT_EQ(midi.GetPartCount(), 0);
    EXPECT_EQ(midi.GetTicksPerQuarter(), 384);

    // Three identical tracks, each with one program change. Format 1 puts them into one part as
    // three tracks; format 2 makes a part of each. The undefined format 5 is treated like 2.
    const std::vector<Bytes> three(3, Cat({{0x00, 0xC0, 5}, kEnd}));
    ASSERT_TRUE(ReadBytes(midi, Smf(1, 96, three)).ok);
    ASSERT_EQ(midi.GetPartCount(), 1);
    EXPECT_EQ(midi.GetPart(0)->GetTrackCount(), 3);
    for (int format : {2, 5}) {
        ASSERT_TRUE(ReadBytes(midi, Smf(format, 96, three)).ok);
        EXPECT_EQ(midi.GetPartCount(), 3);
        EXPECT_EQ(midi.GetPart(0)->GetTrackCount(), 1);
    }
    // Tests the state left by the last pass of the loop, format 5. The format 0 read below has to
    // clear the flag again.
    EXPECT_TRUE(midi.IsSplitByChannel());
    ASSERT_TRUE(ReadBytes(midi, Smf(0, 96, {three[0]})).ok);
    EXPECT_FALSE(midi.IsSplitByChannel());
}

TEST_F(MidiFileReaderTest, NotesPairAcrossRunningStatusVelocityZeroAndEndOfTrack)
{
    // Running status across a meta event: the second 60 is a note-on; a velocity-0
    // note-on closes it with release 64.
    const Bytes running = {0x00, 0x90, 60, 90, 0x10, 0xFF, 0x01, 0x01, 'x', 0x00, 62, 80,
                           0x10, 62, 0, 0x10, 0x80, 60, 33, 0x00, 0xFF, 0x2F, 0x00};
    // Key 60 runs from 0 to 0x30 and key 62 from 0x10 to 0x20. The bytes 62, 80 after the text
    // event have no status byte: the standard lets a meta event cancel running status, but this
    // reader is expected to keep it.
    ASSERT_TRUE(ReadBytes(midi, Smf(1, 96, {running})).ok);
    auto notes = Notes(midi.GetPart(0)->GetTrack(0));
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0]->GetKey(), 60);
    EXPECT_EQ(notes[0]->GetDuration(), 0x30);
    EXPECT_EQ(notes[0]->GetReleaseVelocity(), 33);
    EXPECT_EQ(notes[1]->GetKey(), 62);
    EXPECT_EQ(notes[1]->GetDuration(), 0x10);
    EXPECT_EQ(notes[1]->GetReleaseVelocity(), 64);

    // On, on, off, off of one key: the second note closes first. An unmatched note-off
    // leaves nothing; the end of track closes what is open with its own velocity and
    // ignores what follows it.
    const Bytes lifo = {0x00, 0x90, 60, 10, 0x10, 60, 20, 0x10, 0x80, 60, 1,  0x10, 60, 2,  0x00, 0x80, 70, 5,
                        0x00, 0x90, 72, 30, 0x20, 0xFF, 0x2F, 0x00, 0x00, 0x90, 74, 40};
    // Key 60 starts at 0 with velocity 10 and at 0x10 with velocity 20. The note-off at 0x20 ends
    // the second (length 0x10, release 1), the one at 0x30 ends the first (length 0x30, release
    // 2). Key 72 starts at 0x30 and is closed by the end of track at 0x50.
    ASSERT_TRUE(ReadBytes(midi, Smf(1, 96, {lifo})).ok);
    notes = Notes(midi.GetPart(0)->GetTrack(0));
    // Three notes, although the bytes hold four note-ons: key 74 comes after the end of track.
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0]->GetVelocity(), 10);
    EXPECT_EQ(notes[0]->GetDuration(), 0x30);
    EXPECT_EQ(notes[0]->GetReleaseVelocity(), 2);
    EXPECT_EQ(notes[1]->GetVelocity(), 20);
    EXPECT_EQ(notes[1]->GetDuration(), 0x00 + 0x10);
    EXPECT_EQ(notes[1]->GetReleaseVelocity(), 1);
    EXPECT_EQ(notes[2]->GetKey(), 72);
    EXPECT_EQ(notes[2]->GetDuration(), 0x20);
    EXPECT_EQ(notes[2]->GetReleaseVelocity(), 30);
    EXPECT_EQ(midi.GetPart(0)->GetTrack(0)->GetEndOfTrack()->GetAbsoluteTime(), 0x50);
}

TEST_F(MidiFileReaderTest, FineControllersJoinTheirCoarseHalfAtTheSameTickOnly)
{
    // Controllers 32 to 63 are the fine halves of 0 to 31, so 39 belongs to 7 and 42 to 10. The
    // first pair shares tick 0; 42 comes one tick after 10 and has to stay an event of its own.
    const Bytes track = {0x00, 0xB0, 7, 100, 0x00, 0xB0, 39, 5, 0x00, 0xB0, 10, 64, 0x01, 0xB0, 42, 9,
                         0x00, 0xFF, 0x2F, 0x00};
    ASSERT_TRUE(ReadBytes(midi, Smf(1, 96, {track})).ok);
    const auto controls = EventsOf<CMidiControlEvent>(midi.GetPart(0)->GetTrack(0));
    ASSERT_EQ(controls.size(), 3u);
    EXPECT_EQ(controls[0]->GetController(), 7);
    // Coarse times 128 plus fine: 100 * 128 + 5 = 12805. The fine event is absorbed, which is why
    // four input events give three.
    EXPECT_EQ(controls[0]->GetValue(), 12805);
    EXPECT_EQ(controls[1]->GetController(), 10);
    EXPECT_EQ(controls[2]->GetController(), 42);
    EXPECT_EQ(controls[2]->GetAbsoluteTime(), 1);
}

TEST_F(MidiFileReaderTest, TimeSignatureStaysUpToHalfTheBarAndBarsFollowTheLastMetre)
{
    // Ticks per quarter 480: a 4/4 bar is 1920 ticks.
    const auto read = [&](int offset) {
        // Builds a track with one 3/4 signature at the given tick; the denominator byte 2 is an
        // exponent, 2^2 = 4. The variable-length delta changes size with the offset, so it is
        // encoded first and the fixed bytes follow.
        Bytes track;
        CMidiByteStream delta;
        delta.WriteVarLen(static_cast<uint32_t>(offset));
        track = delta.GetBytes();
        track.insert(track.end(), {0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08, 0x00, 0xFF, 0x2F, 0x00});
        // EXPECT and not ASSERT, because a fatal assertion may only be used in a function
        // returning void, and this lambda returns the part.
        EXPECT_TRUE(ReadBytes(midi, Smf(1, 480, {track})).ok);
        return midi.GetPart(0);
    };
    // 960 is exactly half of 1920, so the signature goes back to the start of the bar it falls in.
    // One tick later, at 961, it moves on to the next bar line at 1920 and the first bar stays
    // 4/4.
    CMidiPart* part = read(960);
    EXPECT_EQ(part->GetSystem(0)->GetNumerator(), 3);
    part = read(961);
    ASSERT_GE(part->GetSystemCount(), 2);
    EXPECT_EQ(part->GetSystem(0)->GetNumerator(), 4);
    EXPECT_EQ(part->GetSystem(1)->GetNumerator(), 3);
    EXPECT_EQ(part->GetSystem(1)->GetStartTime(), 1920);

    // A 6/8 bar (1440 ticks); an event at 5000 appends bars of 6/8.
    const Bytes far = {0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x24, 0x08, 0xA7, 0x08, 0x90, 60, 1, 0x00, 0xFF, 0x2F, 0x00};
    // The delta A7 08 is 39 * 128 + 8 = 5000. With bars of 1440 ticks this falls in the fourth,
    // which covers 4320 to 5759, hence four bars.
    ASSERT_TRUE(ReadBytes(midi, Smf(1, 480, {far})).ok);
    part = midi.GetPart(0);
    ASSERT_EQ(part->GetSystemCount(), 4);
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(part->GetSystem(b)->GetLength(), 1440);

    // Numerator 0 or a denominator beyond 128 changes no bar.
    for (uint8_t bad : {0, 1}) {
        // The first pass gives numerator 0 over 4, the second 3 over 2^8 = 256. The file is still
        // accepted; only the signature has no effect, so the bar keeps the default 4/4.
        const Bytes damaged = {0x00, 0xFF, 0x58, 0x04, static_cast<uint8_t>(bad ? 3 : 0), static_cast<uint8_t>(bad ? 8 : 2),
                               0x18, 0x08, 0x00, 0xFF, 0x2F, 0x00};
        ASSERT_TRUE(ReadBytes(midi, Smf(1, 480, {damaged})).ok);
        EXPECT_EQ(midi.GetPart(0)->GetSystem(0)->GetNumerator(), 4);
        EXPECT_EQ(midi.GetPart(0)->GetSystem(0)->GetDenominator(), 4);
    }
}

TEST_F(MidiFileReaderTest, DamagedDataGivesItsMessageAndPosition)
{
    // A meta length reaching past the end: 312, at the offset after the length.
    const Bytes cut = {0x00, 0xFF, 0x01, 0x40, 'a', 'b'};
    const ReadResult result = ReadBytes(midi, Smf(1, 96, {cut}));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, LoadResString(312));
    // 14 header bytes, 8 bytes of track chunk header, then delta, FF, type and length. The
    // position therefore points at the first text byte, not at the end of the data.
    EXPECT_EQ(result.offset, 14 + 8 + 4);
    EXPECT_EQ(midi.GetPartCount(), 0);

    // The first event starts with a data byte while no running status exists. The next case uses
    // status F3 directly in a track; both give message 311.
    const ReadResult status = ReadBytes(midi, Smf(1, 96, {{0x00, 0x40, 0x40}}));
    EXPECT_EQ(status.error, LoadResString(311));
    const ReadResult system = ReadBytes(midi, Smf(1, 96, {{0x00, 0xF3, 0x01}}));
    EXPECT_EQ(system.error, LoadResString(311));
    // A sequence number needs 2 bytes: with length 1 the read fails without a message.
    const ReadResult number = ReadBytes(midi, Smf(1, 96, {{0x00, 0xFF, 0x00, 0x01, 0x05, 0x00, 0xFF, 0x2F, 0x00}}));
    // The ok flag alone tells this failure from success, so callers may not take an empty error
    // text to mean that the read worked.
    EXPECT_FALSE(number.ok);
    EXPECT_EQ(number.error, "");
}

TEST_F(MidiFileReaderTest, OverflowingTracksAreDroppedWithAWarningAndTheRestIsRead)
{
    // Deltas saturate: time passes 2^31 - 1 in the second track.
    const Bytes good = Cat({{0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0}, kEnd});
    // The five-byte delta has all 35 value bits set, more than 31 bits can hold. The first track
    // stays at index 0 and keeps its note.
    const Bytes overflow = {0x00, 0x90, 64, 100, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x80, 64, 0, 0x00, 0xFF, 0x2F, 0x00};
    ReadResult result = ReadBytes(midi, Smf(1, 96, {good, overflow}));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.warning, LoadResString(316));
    EXPECT_EQ(Notes(midi.GetPart(0)->GetTrack(0)).size(), 1u);

    // With division 1 a bar is 4 ticks: an event at 399,999 lies in bar 100,000, one at
    // 400,000 would need bar 100,001.
    const auto far = [](uint32_t time) {
        // Makes a track with one text event at the given tick and no end of track, so the event
        // alone decides how many bars are needed.
        CMidiByteStream delta;
        delta.WriteVarLen(time);
        Bytes track = delta.GetBytes();
        track.insert(track.end(), {0xFF, 0x01, 0x01, 'x'});
        return track;
    };
    // 399,999 / 4 gives bar index 99,999, the 100,000th bar and the last one allowed. With two
    // tracks this is 200,000 measures, well below the limit tested further down.
    result = ReadBytes(midi, Smf(1, 1, {good, far(399999)}));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.warning, "");
    EXPECT_EQ(midi.GetPart(0)->GetSystemCount(), 100000);
    result = ReadBytes(midi, Smf(1, 1, {good, far(400000)}));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.warning, LoadResString(316));
    // The long track is gone, so the bars follow the good one: its note ends at tick 96, and 96 /
    // 4 = 24 full bars lie before it, which puts tick 96 in the 25th.
    EXPECT_EQ(midi.GetPart(0)->GetSystemCount(), 25);
    // 99,999 bars of 21 tracks would pass 2,000,000 measures.
    std::vector<Bytes> wide(20, kEnd);
    // The same event was accepted beside one other track. Here it is the 21st track, so the
    // product of bars and tracks is what makes it fail.
    wide.push_back(far(399999));
    result = ReadBytes(midi, Smf(1, 1, wide));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.warning, LoadResString(316));
    // What remains are tracks ending at tick 0, so a small count shows that the bars for the
    // dropped track were not kept.
    EXPECT_LT(midi.GetPart(0)->GetSystemCount(), 10);
}

TEST_F(MidiFileReaderTest, NotesOfATrackWithoutEndOfTrackEndAtItsLastEvent)
{
    // The controller at 0x30 is the last event. It takes the place of the missing end of track and
    // closes the open note there.
    const Bytes track = {0x00, 0x90, 60, 100, 0x30, 0xB0, 10, 20};
    ASSERT_TRUE(ReadBytes(midi, Smf(1, 96, {track})).ok);
    const auto notes = Notes(midi.GetPart(0)->GetTrack(0));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]->GetDuration(), 0x30);
}

TEST_F(MidiFileReaderTest, EveryTruncationGivesAMessageOrAShorterDocument)
{
    // The two tracks mix fixed-length metas, texts, a sysex, an F7 escape, running times of two
    // bytes and channel messages, so the cuts below fall inside many kinds of event.
    const Bytes track0 = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08,
                          0x00, 0xFF, 0x59, 0x02, 0xFE, 0x01, 0x00, 0xF0, 0x03, 0x43, 0x12, 0xF7, 0x00, 0xFF, 0x2F, 0x00};
    const Bytes track1 = {0x00, 0xFF, 0x03, 0x04, 'L', 'e', 'a', 'd', 0x00, 0xC0, 0x05, 0x00, 0x90, 60, 90,
                          0x83, 0x60, 0x80, 60, 40, 0x00, 0xB0, 0x07, 100, 0x00, 0xE0, 0x00, 0x50, 0x10, 0xFF,
                          0x05, 0x03, 'l', 'a', '-', 0x00, 0xF7, 0x03, 0xF2, 0x10, 0x20, 0x00, 0xFF, 0x2F, 0x00};
    const Bytes whole = Smf(1, 96, {track0, track1});
    // The complete file has to be readable first; otherwise the failures in the loop would prove
    // nothing about truncation.
    ASSERT_TRUE(ReadBytes(midi, whole).ok);
    for (std::size_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        // A separate vector of exactly n bytes, so the size passed to the reader matches the
        // storage. For n = 0 the data pointer may be null.
        const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        const ReadResult result = ReadBytes(midi, part);
        // A cut may still give a readable document. If it does not, there has to be some text to
        // show, and the general text counts when the reader has no message of its own.
        EXPECT_TRUE(result.ok || !FormatMidiFileError(result.error, result.offset).empty());
        // The reported position may not lie behind the last byte that was supplied.
        EXPECT_LE(result.offset, static_cast<int32_t>(n));
    }
}

TEST_F(MidiFileReaderTest, AWrittenDocumentReadsBackEqualAndWritesAgainByteForByte)
{
    // Tempo, metre and key changes, texts, a sysex and a system-common event; notes tied
    // over bars, coarse controllers, pitch bend and program changes on two channels.
    const Bytes conductor = {0x00, 0xFF, 0x03, 0x05, 'S', 'o', 'n', 'g', '!', 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
                             0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08, 0x00, 0xFF, 0x59, 0x02, 0xFD, 0x00,
                             0x00, 0xF0, 0x04, 0x7E, 0x7F, 0x09, 0x01, 0x00, 0xFF, 0x7F, 0x02, 0x01, 0x02,
                             0x87, 0x40, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0, 0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x24,
                             0x08, 0x00, 0xFF, 0x59, 0x02, 0x02, 0x01, 0x00, 0xFF, 0x2F, 0x00};
    // The note-off delta 8B 20 is 11 * 128 + 32 = 1440 ticks. Both 3/4 and 6/8 bars have 288 ticks
    // at division 96, so key 60 is split into five tied pieces, followed by the events on the
    // second channel.
    const Bytes melody = {0x00, 0xFF, 0x03, 0x04, 'L', 'e', 'a', 'd', 0x00, 0xC0, 0x18, 0x00, 0xB0, 0x07, 0x64,
                          0x00, 0x90, 60, 90, 0x00, 0xFF, 0x05, 0x03, 'l', 'a', '-', 0x00, 0xFF, 0x01, 0x02, 0xE9, 't',
                          0x8B, 0x20, 0x80, 60, 90, 0x00, 0xE0, 0x00, 0x50, 0x20, 0xC0, 0x28, 0x00, 0x91, 64, 70,
                          0x60, 0x81, 64, 70, 0x00, 0xF7, 0x03, 0xF2, 0x10, 0x20, 0x00, 0xFF, 0x2F, 0x00};
    ASSERT_TRUE(ReadBytes(midi, Smf(1, 96, {conductor, melody})).ok);
    const std::string first = DumpMidi(midi);
    const Bytes written = WriteSmf(midi);
    // Tied over the 3/4 bar of 288 ticks.
    const auto notes = Notes(midi.GetPart(0)->GetTrack(1));
    ASSERT_GE(notes.size(), 3u);
    // The pieces of one long note are linked backwards, each in its own bar; the writer has to
    // join them into one note-on and one note-off again.
    EXPECT_EQ(notes[1]->GetTiePrevious(), notes[0]);

    // A second document, so that the notes and the dump of the first remain usable for comparison.
    CScoreDocModel again;
    ASSERT_TRUE(ReadBytes(*again.GetMidi(), written).ok);
    EXPECT_EQ(DumpMidi(*again.GetMidi()), first);
    // Compares the two written files with each other, not with the hand-made input. The writer may
    // choose another encoding than the input, but has to repeat its own exactly.
    EXPECT_EQ(WriteSmf(*again.GetMidi()), written);
}

// csvmidi makes a file from CSV text; midicsv lists its events, which the document must hold.
TEST_F(MidiFileReaderTest, FilesMadeByCsvmidiReadIntoTheEventsMidicsvLists)
{
    // The shell returns nonzero if either tool is absent, and the test is then skipped instead of
    // failing.
    if (std::system("command -v csvmidi >/dev/null 2>&1 && command -v midicsv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "csvmidi and midicsv are not installed";
    // The process id in the name keeps test processes running at the same time out of each other's
    // directory.
    const auto dir = std::filesystem::temp_directory_path() / ("melvora-smf-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto csv = dir / "in.csv";
    const auto mid = dir / "out.mid";
    const auto listed = dir / "listed.csv";
    // The stream is a temporary: it is destroyed at the end of this statement, which flushes and
    // closes the file before csvmidi opens it.
    std::ofstream(csv) << "0, 0, Header, 1, 2, 240\n"
                          "1, 0, Start_track\n"
                          "1, 0, Title_t, \"Air\"\n"
                          "1, 0, Tempo, 600000\n"
                          "1, 0, Time_signature, 2, 2, 24, 8\n"
                          "1, 0, End_track\n"
                          "2, 0, Start_track\n"
                          "2, 0, Program_c, 1, 40\n"
                          "2, 0, Note_on_c, 1, 67, 81\n"
                          "2, 120, Control_c, 1, 64, 127\n"
                          "2, 240, Note_off_c, 1, 67, 0\n"
                          "2, 240, Note_on_c, 1, 69, 72\n"
                          "2, 1200, Note_on_c, 1, 69, 0\n"
                          "2, 1200, Pitch_bend_c, 1, 9000\n"
                          "2, 1210, End_track\n"
                          "0, 0, End_of_file\n";
    const std::string run = "csvmidi '" + csv.string() + "' '" + mid.string() + "' && midicsv '" + mid.string()
                            + "' '" + listed.string() + "'";
    ASSERT_EQ(std::system(run.c_str()), 0);

    CMidiFileReader reader(mid.string());
    ASSERT_TRUE(reader.Read(midi));
    // midicsv's listing, one line per event kind we compare: notes paired by the listing's order.
    std::ifstream in(listed);
    std::string line;
    std::vector<std::string> expected;
    // Notes still sounding, as start tick and a text such as "67 v81".
    std::vector<std::pair<int, std::string>> open;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        // Splitting at each comma is enough here because the only quoted text, the title, contains
        // none. Leading blanks are removed, quotes are kept.
        std::stringstream fields(line);
        for (std::string piece; std::getline(fields, piece, ',');) {
            piece.erase(0, piece.find_first_not_of(' '));
            f.push_back(piece);
        }
        // Time and kind are fields 1 and 2, so shorter lines can't be events.
        if (f.size() < 3)
            continue;
        const std::string& kind = f[2];
        if (kind == "Note_on_c" && std::stoi(f[5]) > 0) {
            open.push_back({std::stoi(f[1]), f[4] + " v" + f[5]});
        } else if (kind == "Note_on_c" || kind == "Note_off_c") {
            // Searches from the newest open note, the same last-in, first-out pairing the reader
            // uses. The blank after the key makes it match whole numbers: key 6 does not match "67
            // v81".
            for (auto it = open.rbegin(); it != open.rend(); ++it)
                if (it->second.rfind(f[4] + " ", 0) == 0) {
                    // Key 67 opened at 0 and closed at 240 becomes "note 0 k67 v81 d240".
                    expected.push_back("note " + std::to_string(it->first) + " k" + it->second + " d"
                                       + std::to_string(std::stoi(f[1]) - it->first));
                    // A reverse iterator's base points one element further on, so it is advanced
                    // once before the conversion to hit the note just found. The erase invalidates
                    // the iterators in use, hence the break.
                    open.erase(std::next(it).base());
                    break;
                }
        } else if (kind == "Tempo") {
            expected.push_back("tempo " + f[1] + " " + f[3]);
        } else if (kind == "Program_c") {
            expected.push_back("program " + f[1] + " " + f[4]);
        } else if (kind == "Control_c") {
            expected.push_back("control " + f[1] + " " + f[4] + "=" + f[5]);
        } else if (kind == "Pitch_bend_c") {
            // midicsv lists bends from 0 to 16383 with 8192 as the centre, while the document
            // counts from 0: 9000 becomes 808.
            expected.push_back("bend " + f[1] + " " + std::to_string(std::stoi(f[4]) - 8192));
        } else if (kind == "Title_t") {
            expected.push_back("name " + f[1] + " " + f[3]);
        }
    }
    // Has to produce the same text, character for character, as the lines built from the listing,
    // including the quotes around the title.
    std::vector<std::string> actual;
    for (int t = 0; t < midi.GetPart(0)->GetTrackCount(); ++t) {
        const CMidiTrack* track = midi.GetPart(0)->GetTrack(t);
        for (int m = 0; m < track->GetMeasureCount(); ++m)
            for (int e = 0; e < track->GetMeasure(m)->GetEventCount(); ++e) {
                const CMidiTrackEvent* event = track->GetMeasure(m)->GetEvent(e);
                const std::string at = std::to_string(event->GetAbsoluteTime());
                // Takes a tied note at its first piece and uses the length of the whole chain. Key
                // 69 lasts from 240 to 1200 over 480-tick bars, so it has three pieces but must
                // give a single line with d960.
                if (const auto* note = dynamic_cast<const CMidiNote*>(event); note && !note->GetTiePrevious())
                    actual.push_back("note " + at + " k" + std::to_string(note->GetKey()) + " v"
                                     + std::to_string(note->GetVelocity()) + " d"
                                     + std::to_string(note->GetTiedDuration(0)));
                else if (const auto* tempo = dynamic_cast<const CMidiTempo*>(event))
                    actual.push_back("tempo " + at + " " + std::to_string(tempo->GetMicrosecondsPerQuarter()));
                else if (const auto* program = dynamic_cast<const CMidiProgramChange*>(event))
                    actual.push_back("program " + at + " " + std::to_string(program->GetProgram()));
                else if (const auto* control = dynamic_cast<const CMidiControlEvent*>(event))
                    actual.push_back("control " + at + " " + std::to_string(control->GetController()) + "="
                                     + std::to_string(control->GetValue()));
                else if (const auto* bend = dynamic_cast<const CMidiPitchBend*>(event))
                    actual.push_back("bend " + at + " " + std::to_string(bend->GetValue()));
                else if (const auto* name = dynamic_cast<const CMidiTrackNameText*>(event))
                    actual.push_back("name " + at + " \"" + name->GetText() + "\"");
            }
    }
    // The orders differ: expected gets a note when it ends, actual when it starts. The controller
    // at 120 thus precedes the first note in one list and follows it in the other.
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    EXPECT_EQ(actual, expected);
    // The metre is not among the compared lines and is tested here: numerator 2 and exponent 2
    // make 2/4.
    EXPECT_EQ(midi.GetPart(0)->GetSystem(0)->GetNumerator(), 2);
    EXPECT_EQ(midi.GetPart(0)->GetSystem(0)->GetDenominator(), 4);
    std::filesystem::remove_all(dir);
}

} // namespace

/*
 * Turns a score into the bytes of an ENF file. SaveEnf makes a stream for the path and hands it to
 * WriteEnf, which reserves room, writes the file head and the part ids, calls WriteScoreFields for
 * the score's own fields and then lets the parts write their records. The fields written here
 * carry no tags, so their order and widths are the format and must change together with the
 * reader. A CEnfWriteError on the way makes SaveEnf return false before SaveToFile is reached.
 */
#include "score/EnfWriter.h"

#include "score/edit/ScoreDocModel.h"
#include "score/records/DrumData.h"
#include "score/records/InstrumentTable.h"
#include "score/records/PaletteState.h"
#include "midi/Midi.h"
#include "midi/MidiInstrument.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/SystemManager.h"
#include "score/records/TextStyles.h"
#include "score/stream/EnfStream.h"

namespace {

// Room the buffer takes at once for each measure (a bar of four notes on a
// staff takes about this much); a fuller score grows from there.
constexpr std::size_t kBytesPerMeasureEstimate = 512;

// Counts one cell per system and staff in each part: 100 systems on 2 staves make 200 cells and
// reserve 102400 bytes. The casts come before the product so that it is formed in size_t.
std::size_t EstimatedSize(const CScore& score)
{
    std::size_t measures = 0;
    for (int index = 0; index < score.GetPartCount(); ++index) {
        const CSystemManager& grid = score.GetPart(index)->GetSystemManager();
        measures += static_cast<std::size_t>(grid.GetSystemCount()) * static_cast<std::size_t>(grid.GetStaffCount());
    }
    return measures * kBytesPerMeasureEstimate;
}

void WriteScoreFields(const CScore& score, CEnfWriteStream& stream)
{
    stream.WriteString(score.GetTitle());
    stream.WriteString(score.GetComposer());
    int unit = 0;
    int dots = 0;
    int tempo = 0;
    score.GetDefaultTempo(unit, dots, tempo);
    stream.WriteU16(static_cast<uint32_t>(unit));
    stream.WriteU8(static_cast<uint32_t>(dots));
    stream.WriteU16(static_cast<uint32_t>(tempo));
    score.GetInstrumentTable().WriteToScore(stream);
    score.GetTextStyles().WriteStyles(stream);
    if (const CScoreDocModel* document = score.GetDocument())
        document->WriteStream(stream);
    // The palette layout is only read (see PaletteState::Write).
    score.GetPaletteState().Write(stream);
    score.GetDrumDataList().WriteSections(stream);
    const CPart* drumTrackPart = score.GetDrumTrackPart();
    // Id 0 stands for a score without a drum track.
    stream.WriteI32(drumTrackPart ? drumTrackPart->GetId() : 0);
    for (int index = 0; index < CScore::kMidiTableSize; ++index) {
        stream.WriteU16(static_cast<uint32_t>(score.GetMidiTableEntry(0, index)));
        stream.WriteU16(static_cast<uint32_t>(score.GetMidiTableEntry(1, index)));
    }
    // The percussion instrument's levels once playback made it, else those that were read.
    const CScoreDocModel* model = score.GetDocument();
    const CMidi* midi = model ? model->GetMidi() : nullptr;
    // The player's levels count only when its score is this very one; with another score there is
    // no list, and the score's own values are written.
    const CMidiInstrumentList* list = midi && midi->GetScore() == &score ? midi->GetInstrumentList() : nullptr;
    const CMidiInstrument* percussion = list ? list->FindPercussionInstrument() : nullptr;
    stream.WriteI32(percussion ? percussion->GetPan() : score.GetPercussionPan());
    stream.WriteI32(percussion ? percussion->GetMainVolume() : score.GetPercussionVolume());
    stream.WriteFlag(score.GetParam(0) != 0);
}

} // namespace

void WriteEnf(const CScore& score, CEnfWriteStream& stream)
{
    // Reserve is given the whole length, so what the stream already holds is added.
    stream.Reserve(static_cast<std::size_t>(stream.Length()) + EstimatedSize(score));
    stream.WriteU32(kEnfMagic);
    stream.WriteU16(kNewestEnfVersion);
    // The reader skips the score's own record header unread.
    stream.BeginRecord(CScore::kTag, score.GetId());
    stream.EndRecord();
    // The count goes out in 16 bits; 65535 parts is the most it can hold.
    if (score.GetPartCount() > 0xFFFF)
        throw CEnfWriteError("too many parts for the part list");
    stream.WriteU16(static_cast<uint32_t>(score.GetPartCount()));
    for (int index = 0; index < score.GetPartCount(); ++index)
        stream.WriteI32(score.GetPart(index)->GetId());
    WriteScoreFields(score, stream);
    for (int index = 0; index < score.GetPartCount(); ++index)
        score.GetPart(index)->Write(stream, 0);
}

bool SaveEnf(const CScore& score, const std::string& path)
{
    CEnfWriteStream stream(path);
    try {
        WriteEnf(score, stream);
    } catch (const CEnfWriteError&) {
        return false;
    }
    return stream.SaveToFile();
}

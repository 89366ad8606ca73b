// enfdump: reads an ENF score file through the project's reader and prints
// its magic, version, score fields and record tree (each record's tag, id and
// length with the fields the reader knows), or the reader's message and exit
// status 1 when the file is refused (2 when it cannot be opened).

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "score/edit/ScoreDocModel.h"
#include "platform/MessageService.h"
#include "score/EnfReader.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Clef.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/TimeSignature.h"

namespace {

// Collects the reader's messages instead of showing them.
class CCollectedMessages final : public IMessageService {
public:
    // Answers IDOK to each message, so the reader carries on as if the user had confirmed it. Only
    // the text is kept, in order of arrival; main prints it when the load is refused.
    int Show(uint32_t id, const std::string& text, uint32_t style) override
    {
        messages.push_back(text);
        return IDOK;
    }
    std::vector<std::string> messages;
};

std::string TagText(Tag tag)
{
    std::string text;
    // Goes from the high byte to the low one, so the text reads in the tag's own order and is
    // always four characters long.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((tag >> shift) & 0xFF);
        // Bytes outside printable ASCII become '?'. Those from 0x80 up fail one of the two tests
        // whether char is signed or not.
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

// Nesting of the record tree: parts hold staves and bars, bars hold
// measures, measures hold chunks.
int Depth(Tag tag)
{
    // The depth comes from the tag alone, not from where the record stands in the file, and serves
    // only for indentation.
    if (tag == CPart::kTag)
        return 0;
    if (tag == CStaff::kTag || tag == CSystem::kTag || tag == MakeTag("brln"))
        return 1;
    if (tag == CMeasure::kTag || tag == MakeTag("tmsg") || tag == MakeTag("repe"))
        return 2;
    if (tag == MakeTag("rest"))
        return 4;
    // All other tags count as measure chunks, including those the reader does not know.
    return 3;
}

// What the reader takes from one record body.
std::string KnownFields(const CScoreObject& object)
{
    char text[160];
    // Starts empty so that an object matching none of the cases below returns an empty text.
    text[0] = '\0';
    // The static casts rely on the tag naming the object's real class. A long name is cut to the
    // buffer by snprintf, which still ends it with a zero.
    switch (object.GetTag()) {
    case CPart::kTag:
        std::snprintf(text, sizeof text, "name \"%s\"", static_cast<const CPart&>(object).GetName().c_str());
        break;
    case CStaff::kTag:
        std::snprintf(text, sizeof text, "name \"%s\", %d measure slots",
                      static_cast<const CStaff&>(object).GetName().c_str(),
                      static_cast<const CStaff&>(object).GetMeasureCount());
        break;
    case CSystem::kTag:
        std::snprintf(text, sizeof text, "%d measure slots, width %d, multi-rest %d",
                      static_cast<const CSystem&>(object).GetMeasureCount(),
                      static_cast<const CSystem&>(object).GetWidth(),
                      static_cast<const CSystem&>(object).GetMultiRest());
        break;
    case CMeasure::kTag:
        std::snprintf(text, sizeof text, "line spacing %d, %s", static_cast<const CMeasure&>(object).GetLineSpacing(),
                      static_cast<const CMeasure&>(object).IsShown() ? "shown" : "hidden");
        break;
    case CClefChunk::kTag:
        std::snprintf(text, sizeof text, "kind %d, x %d", static_cast<const CClefChunk&>(object).GetKind(),
                      static_cast<const CClefChunk&>(object).GetXPosition());
        break;
    case CKeySignatureChunk::kTag:
        std::snprintf(text, sizeof text, "%d accidentals of kind %d",
                      static_cast<const CKeySignatureChunk&>(object).GetCount(),
                      static_cast<const CKeySignatureChunk&>(object).GetKind());
        break;
    case CTimeSignatureChunk::kTag:
        std::snprintf(text, sizeof text, "%d/%d", static_cast<const CTimeSignatureChunk&>(object).GetNumerator(),
                      static_cast<const CTimeSignatureChunk&>(object).GetDenominator());
        break;
    case CBarlineChunk::kTag:
        std::snprintf(text, sizeof text, "kind %d", static_cast<const CBarlineChunk&>(object).GetKind());
        break;
    default:
        // Duration chunks are recognised by base class, not by tag. They are tested first, so an
        // object that is also a CMeasureChunk shows its duration and not just its x.
        if (const auto* member = dynamic_cast<const CDurationChunk*>(&object))
            std::snprintf(text, sizeof text, "duration code %d, %d dots", member->GetDurationCode(),
                          member->GetDots());
        else if (const auto* chunk = dynamic_cast<const CMeasureChunk*>(&object))
            std::snprintf(text, sizeof text, "x %d", chunk->GetXPosition());
        break;
    }
    return text;
}

// Prints one line per record: the header part first, without a line break, then an ending from
// whichever path is taken. It moves the stream, so callers cannot count on its position
// afterwards.
void PrintRecord(CEnfReadStream& stream, const EnfRecordInfo& record)
{
    // The empty string padded to the given width makes the indent: 2 spaces for a part, 6 for a
    // measure, 10 for a rest.
    std::printf("%*s%s id %d length %u at %d", 2 + 2 * Depth(record.tag), "", TagText(record.tag).c_str(),
                record.id, record.length, record.offset);
    std::unique_ptr<CScoreObject> object = CreateObjectForTag(record.tag, record.id);
    if (!object) {
        std::printf(": skipped (unknown tag)\n");
        return;
    }
    // The body is read where the record loop reads it, within the whole data.
    stream.Seek(std::min<int32_t>(record.offset + kRecordHeaderSize, stream.Length()));
    // Each record seeks to its own offset before reading, so a body that ends too early spoils
    // only its own line and the listing goes on.
    try {
        object->Read(stream);
        std::printf(": %s\n", KnownFields(*object).c_str());
    } catch (const CCorruptFileError&) {
        std::printf(": body cut short\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: enfdump FILE.enf\n");
        return 2;
    }
    const std::string path = argv[1];
    CCollectedMessages messages;
    // Has to be in place before LoadEnf, so that its messages are collected instead of shown.
    SetMessageService(&messages);

    CScoreDocModel document;
    // The score must be set before LoadEnf is called through GetScore below.
    document.SetScore(std::make_unique<CScore>(0, &document));
    CEnfReadStream stream(path, &document);
    try {
        if (!stream.LoadFile()) {
            std::printf("%s: cannot be opened\n", path.c_str());
            return 2;
        }
    } catch (const CCorruptFileError&) {
        std::printf("%s: too large\n", path.c_str());
        return 2;
    }
    const bool loaded = document.GetScore()->LoadEnf(&document, stream);
    // The collector is a local of main, so it is taken out of service as soon as the load is over;
    // the texts gathered so far remain readable.
    SetMessageService(nullptr);
    // Printed before the result is checked, so a refused file still shows its magic and version.
    std::printf("%s\nmagic: \"%s\"\nversion: %u\n", path.c_str(), TagText(stream.Magic()).c_str(), stream.Version());
    if (!loaded) {
        for (const std::string& message : messages.messages)
            std::printf("refused: %s\n", message.c_str());
        return 1;
    }

    // The header and the records once more, as they stand in the file.
    CScoreDocModel scratch;
    // The second pass reads into a separate score with its own document, which leaves the loaded
    // one untouched.
    CScore fields(0, &scratch);
    // The order matters: after the rewind, the file header, the score header and the record scan
    // each continue where the previous read stopped.
    stream.Seek(0);
    stream.ReadFileHeader();
    std::vector<int32_t> partIds;
    ReadScoreHeader(fields, stream, partIds);
    int unit = 0;
    int dots = 0;
    int tempo = 0;
    fields.GetDefaultTempo(unit, dots, tempo);
    std::printf("title: \"%s\"\ncomposer: \"%s\"\ntempo: unit %d, %d dots, %d per minute\n",
                fields.GetTitle().c_str(), fields.GetComposer().c_str(), unit, dots, tempo);
    std::printf("parts:");
    for (const int32_t id : partIds)
        std::printf(" %d", id);
    std::printf("\ndrum-track part: %d\nrecords:\n", fields.GetDrumTrackPartId());
    std::vector<EnfRecordInfo> records;
    // All headers are gathered before any body is printed, because PrintRecord moves the stream
    // and would disturb a scan still under way.
    ScanRecordHeaders(stream, records);
    for (const EnfRecordInfo& record : records)
        PrintRecord(stream, record);
    // Unknown tags and bodies cut short are noted on their own lines and do not change the exit
    // status.
    return 0;
}

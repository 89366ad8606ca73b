#include "export/musicxml/ScoreDigest.h"

#include <algorithm>
#include <map>
#include <sstream>

#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Clef.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/Note.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/Rest.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/Stem.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/Tuplet.h"
#include "score/symbols/VerticalEvent.h"

namespace {

int PlainClef(int kind)
{
    switch (kind) {
    case 6:
    case 7: return 1;
    case 8:
    case 9: return 2;
    default: return kind;
    }
}

} // namespace

std::vector<ScoreDigestLine> DigestScore(CScore& score)
{
    score.RecomputeAllMeasures();
    std::vector<ScoreDigestLine> lines;
    auto add = [&](const std::string& element, const std::string& text) { lines.push_back({element, text}); };
    int barBase = 0;
    for (int p = 0; p < score.GetPartCount(); ++p) {
        const CPart* part = score.GetPart(p);
        const CSystemManager& manager = part->GetSystemManager();
        for (int b = 0; b < manager.GetSystemCount(); ++b) {
            const CSystem* system = manager.GetSystem(b);
            const std::string bar = "bar " + std::to_string(barBase + b + 1);
            if (system->OwnsTimeSignature() || b == 0)
                if (const CTimeSignatureChunk* time = system->GetTimeSignature()) {
                    const auto [beats, type] = time->GetTimeSignatureFraction();
                    add("time", bar + " time " + std::to_string(beats) + "/" + std::to_string(type));
                }
            if (const CBarlineChunk* end = system->GetEndBarline())
                if (end->GetKind() != CBarlineChunk::kSingle)
                    add("barline", bar + " barline " + std::to_string(end->GetKind()));
            int staffNumber = 0;
            for (int s = 0; s < manager.GetStaffCount(); ++s) {
                const CStaff* staff = manager.GetStaff(s);
                if (staff->IsOssia())
                    continue;
                const std::string where = bar + " staff " + std::to_string(++staffNumber);
                CMeasure* measure = staff->GetMeasure(b);
                if (!measure)
                    continue;
                measure->UpdateClefAndKeyContext();
                if (const CClefChunk* clef = measure->GetStartClef(); clef && (b == 0 || measure->GetOwnStartClef()))
                    add("clef", where + " clef " + std::to_string(PlainClef(clef->GetKind())));
                if (const CKeySignatureChunk* key = measure->GetKeySignature();
                    key && (b == 0 || measure->OwnsKeySignature()) && !staff->IsPercussionStaff()) {
                    const int fifths = key->GetCount() == 0 ? 0 : key->GetKind() == kSharpKind ? key->GetCount()
                                                                                               : -key->GetCount();
                    add("key", where + " key " + std::to_string(fifths));
                }
                std::vector<std::string> notes, dynamics, chords;
                const CClefChunk* startClef = measure->GetOwnStartClef();
                for (CMeasureChunk* chunk : measure->GetChunks()) {
                    if (chunk->GetTag() == CClefChunk::kTag && chunk != startClef && b > 0)
                        add("clef", where + " mid-bar clef " +
                                        std::to_string(PlainClef(static_cast<CClefChunk*>(chunk)->GetKind())));
                    if (chunk->GetTag() == CDynaSymbolChunk::kTag)
                        dynamics.push_back(where + " dynamics " +
                                           std::to_string(static_cast<CDynaSymbolChunk*>(chunk)->GetKind()));
                    if (chunk->GetTag() == CPedalChunk::kTag)
                        dynamics.push_back(where + " pedal " +
                                           std::to_string(static_cast<CPedalChunk*>(chunk)->GetKind()));
                    if (chunk->GetTag() == CGuitarChordChunk::kTag) {
                        // The name, then the diagram where one is drawn.
                        const auto* chord = static_cast<CGuitarChordChunk*>(chunk);
                        const CGuitarChunkData& data = chord->GetData();
                        std::string text = where + " chord " + chord->BuildChordName(true);
                        bool played = false;
                        for (int s = 0; s < data.StringCount(); ++s)
                            played = played || (data.strings[static_cast<std::size_t>(s)] & CGuitarChunkData::kPlayed);
                        if (played) {
                            text += " frame " + std::to_string(data.StringCount()) + "x" +
                                    std::to_string(data.RowCount()) + " from " + std::to_string(data.BaseFret());
                            // Strings played, at their rows; a string not played is muted or left as it was.
                            for (int s = 0; s < data.StringCount(); ++s) {
                                const uint16_t entry = data.strings[static_cast<std::size_t>(s)];
                                text += (entry & CGuitarChunkData::kPlayed)
                                            ? " " + std::to_string(entry & CGuitarChunkData::kFretMask)
                                            : std::string(" -");
                            }
                        }
                        chords.push_back(text);
                    }
                }
                std::sort(dynamics.begin(), dynamics.end());
                for (const std::string& d : dynamics)
                    add(d.find(" pedal ") != std::string::npos ? "pedal" : "dynamics", d);
                std::sort(chords.begin(), chords.end());
                for (const std::string& c : chords)
                    add("chord", c);
                const CRestChunk* wholeRest = measure->GetWholeMeasureRest();
                for (CVerticalEventChunk* event : measure->GetVerticalEvents()) {
                    for (int slot = 0; slot < 4; ++slot) {
                        CDurationChunk* chunk = event->GetVoiceChunk(slot);
                        if (!chunk)
                            continue;
                        std::ostringstream text;
                        text << where << " onset " << (event->IsGrace() ? -1 : event->GetTime());
                        if (auto* stem = dynamic_cast<CStemChunk*>(chunk)) {
                            std::string tuplets;
                            for (const CTupletChunkData* t : stem->GetTuplets())
                                if (t && t->ScalesLengths())
                                    tuplets += " " + std::to_string(t->GetActualCount()) + ":" +
                                               std::to_string(t->GetNormalCount());
                            for (const auto& head : stem->GetHeads()) {
                                std::ostringstream note;
                                note << text.str() << " pitch " << head->GetMidiPitch(false) << " length "
                                     << stem->GetSoundingLength(true) << (head->GetTieOut() ? " tie" : "")
                                     << (tuplets.empty() ? "" : " tuplet" + tuplets);
                                notes.push_back("note|" + note.str());
                            }
                            for (const CSlurChunkData* slur : stem->GetSlurs())
                                if (slur && slur->GetFirstCoveredEvent() == stem &&
                                    slur->GetLastCoveredEvent() != stem)
                                    notes.push_back("slur|" + text.str() + " slur starts");
                        } else if (chunk == wholeRest) {
                            notes.push_back("rest|" + where + " whole-bar rest");
                        } else {
                            notes.push_back("rest|" + text.str() + " rest " +
                                            std::to_string(chunk->GetSoundingLength(true)));
                        }
                    }
                    for (const CLyricRecord& lyric : event->GetLyrics())
                        if (!lyric.empty && !(lyric.text.empty() || lyric.text == "_"))
                            notes.push_back("lyric|" + where + " onset " + std::to_string(event->GetTime()) +
                                            " verse " + std::to_string(lyric.line + 1) + " " + lyric.text +
                                            (lyric.separator == '-' ? "-" : ""));
                }
                std::sort(notes.begin(), notes.end());
                for (const std::string& n : notes) {
                    const std::size_t bar = n.find('|');
                    add(n.substr(0, bar), n.substr(bar + 1));
                }
            }
        }
        barBase += manager.GetSystemCount();
    }
    return lines;
}

std::string FirstDifference(const std::vector<ScoreDigestLine>& expected, const std::vector<ScoreDigestLine>& found)
{
    const std::size_t n = std::min(expected.size(), found.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (expected[i].text == found[i].text)
            continue;
        // A line the first score lacks is named as the element that came in more.
        const bool extra = std::none_of(expected.begin() + static_cast<std::ptrdiff_t>(i), expected.end(),
                                        [&](const ScoreDigestLine& line) { return line.text == found[i].text; });
        if (extra)
            return found[i].element + ": found \"" + found[i].text + "\" more";
        return expected[i].element + ": expected \"" + expected[i].text + "\", found \"" + found[i].text + "\"";
    }
    if (expected.size() > n)
        return expected[n].element + ": expected \"" + expected[n].text + "\", found nothing";
    if (found.size() > n)
        return found[n].element + ": found \"" + found[n].text + "\" more";
    return {};
}

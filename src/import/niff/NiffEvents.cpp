// The NIFF event passes: stems with their heads, rests, beams, dots,
// accidentals, articulations, ornaments, tremolos, lyrics, and the slur,
// tie, trill and tuplet bookkeeping.

#include <algorithm>
#include <map>
#include <vector>

#include "import/niff/NiffImport.h"
#include "import/niff/NiffPartBuilder.h"
#include "platform/CodePage.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/Note.h"
#include "score/symbols/Rest.h"
#include "score/symbols/SpanLines.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace {

constexpr int kAbove = 255;
constexpr int kBelow = 1;
// Verse 255 is no line of a column's lyrics.
constexpr int kNoVerse = 255;

// The voice of tag 47: its value modulo 4, any negative remainder -1.
int VoiceOf(const CNiffRead& read, const NiffChunk& chunk)
{
    int value = 0;
    if (!read.TagS16(read.FindTag(chunk, 47), 0, value))
        return -1;
    const int voice = value % 4;
    return voice < 0 ? -1 : voice;
}

// Tag 22's vertical placement: 1 above, 2 below, 0 none.
int Placement(const CNiffRead& read, const NiffChunk& chunk)
{
    int value = 0;
    if (!read.TagU8(read.FindTag(chunk, 22), 1, value))
        return 0;
    return value == 1 || value == 2 ? value : 0;
}

bool DownOrStemless(const CDurationChunk* target)
{
    const auto* stem = dynamic_cast<const CStemChunk*>(target);
    return stem && (stem->IsStemDown() || stem->GetDurationCode() <= 2);
}

struct TupletNode {
    int nodeCount = 0;
    int seen = 0;
    int actual = 0;
    int normal = 0;
    bool hidden = false;
};

// Open tuplets of one event pass: a stack of ids and their data.
struct CTuplData {
    std::vector<int> stack;
    std::map<int, TupletNode> data;

    void PushTuplet(const CNiffRead& read, const NiffTag& description, int nodeCount, int id, bool hidden)
    {
        int actual = 0, normal = 0;
        read.TagS16(description, 0, actual);
        read.TagS16(description, 2, normal);
        data[id] = TupletNode{nodeCount, 0, actual & 0xFF, normal & 0xFF, hidden};
        stack.push_back(id);
    }
    void AdvanceTuplet(int id)
    {
        auto found = data.find(id);
        if (found == data.end())
            return;
        if (++found->second.seen >= found->second.nodeCount)
            data.erase(found);
        else
            stack.push_back(id);
    }
};

} // namespace

// ---------------------------------------------------------------- slur and tie records

void CSlurData::AddSlurStart(int id, CStemChunk* stem, int direction, bool hidden)
{
    data& d = map[id];
    d.first = stem;
    d.direction = direction;
    d.hidden = hidden;
}

void CSlurData::AddSlurEnd(int id, CStemChunk* stem)
{
    map[id].last = stem;
}

void CNiffImport::CreateSlurs()
{
    for (const auto& [id, d] : m_slurData.map)
        if (d.first && d.last)
            m_builder->CreateSlur(d.first, d.last, d.direction == 1);
    m_slurData.map.clear();
}

void CNiffImport::CreateTrills()
{
    for (const CTrilData::data& d : m_trilData.list) {
        if (d.end < 0)
            continue;
        auto* trill = static_cast<CTrillChunkData*>(m_builder->CreateTrill(d.start, d.end));
        if (!trill)
            continue;
        trill->SetAccidental(d.accidental);
        if (d.hidden)
            trill->SetHidden(true);
    }
    m_trilData.list.clear();
}

void CNiffImport::ApplyTies()
{
    for (const CTieBegs::tie_beg& tie : m_tieBegs.list)
        m_builder->TieNote(tie.note, tie.direction != -1, tie.hidden);
    m_tieBegs.list.clear();
}

// ---------------------------------------------------------------- the event pass

void CNiffImport::ConvertEvents(int c, bool gracePass, bool& graceSeen)
{
    const CNiffRead& read = m_read;
    const NiffStaffRatio ratio = StaffRatio(c);
    const NiffStaffRec* staffRec = read.StaffRec(read.GetPageIndex(c), read.GetSystemIndex(c), read.GetStaffIndex(c));
    if (!staffRec)
        return;
    const NiffChunk staffList = staffRec->list;
    const bool wide = read.IsWide();

    int64_t measureStart = 0, sliceX = 0;
    bool newSlice = false;
    CVerticalEventChunk* event = nullptr;
    int32_t eventX = 0, restX = 0;
    CDurationChunk* current = nullptr;
    CNoteChunk* lastNote = nullptr;
    bool skip = false, firstPending = false, stemUp = true, stemHidden = false;
    int flags = 0, voice = -1;
    int64_t stemX = 0;
    NiffChunk beam, tremolo, previous;
    std::vector<NiffChunk> articulations, ornaments, lyrics, slurs;
    CTuplData tuplets;

    auto hidden = [&](const NiffChunk& chunk) { return bool(read.FindTag(chunk, 19)); };

    auto applyArticulation = [&](const NiffChunk& chunk, CDurationChunk* target) {
        if (!target)
            return;
        int shape = 0;
        read.FieldS16(chunk, 8, shape);
        auto* stem = dynamic_cast<CStemChunk*>(target);
        bool above = true;
        if (const int place = Placement(read, chunk))
            above = place == 1;
        else if (stem && shape != 8)
            above = DownOrStemless(stem);
        const int side = above ? kAbove : kBelow;
        if (shape == 8) {
            target->SetFermata(above ? -1 : 1);
            return;
        }
        static constexpr int kByte[5] = {-1, CStemArticulations::kSoftAccent, CStemArticulations::kAccent,
                                         CStemArticulations::kTenuto, CStemArticulations::kStaccato};
        if (!stem || shape < 1 || shape > 4)
            return;
        CStemArticulations record = stem->GetArticulations();
        record[kByte[shape]] = uint8_t(side);
        stem->SetArticulations(record);
    };

    auto convertOrnament = [&](const NiffChunk& chunk, CDurationChunk* target) {
        if (!target)
            return;
        auto* stem = dynamic_cast<CStemChunk*>(target);
        bool above = false;
        if (const int place = Placement(read, chunk))
            above = place == 1;
        else
            above = DownOrStemless(target);
        const int side = above ? kAbove : kBelow;
        int accidental = 0;
        const NiffChunk next = read.NextChild(staffList, chunk);
        if (read.IsId(next, "acdl") && read.TagId(read.FindTag(next, 3)) == "ornm") {
            int shape = 0;
            read.FieldU8(next, 8, shape);
            accidental = shape == 2 ? 0x20 : shape == 3 ? 0x08 : shape == 4 ? 0x80 : 0;
        }
        int shape = 0;
        read.FieldS16(chunk, 8, shape);
        const bool isHidden = hidden(chunk);
        if ((shape == 7 || shape == 10) && stem) {
            if (accidental != 0x08 && accidental != 0x20 && accidental != 0x80)
                accidental = 0;
            const int32_t x = stem->GetPageRect().left;
            int id = 0, width = 0;
            const bool hasId = read.TagS16(read.FindTag(chunk, 18), 0, id);
            if (read.FindTag(chunk, 28)) {
                if (read.TagS16(read.FindTag(chunk, 48), 0, width)) {
                    m_trilData.list.push_back({x, int32_t(int64_t{x} + ratio.MapX(width)), accidental, -1, isHidden});
                } else if (hasId) {
                    m_trilData.list.push_back({x, -1, accidental, id, isHidden});
                }
            } else if (hasId) {
                for (const CTrilData::data& open : m_trilData.list)
                    if (open.id == id) {
                        m_trilData.list.push_back({open.start, x, accidental, -1, open.hidden});
                        break;
                    }
            } else {
                m_trilData.list.push_back({x, x, accidental, -1, isHidden});
            }
            return;
        }
        if (isHidden || !stem)
            return;
        CStemArticulations record = stem->GetArticulations();
        if (shape == 1) {
            record[CStemArticulations::kMordent] = uint8_t(side);
            if (accidental)
                record[CStemArticulations::kOrnamentAccidentalAbove] = uint8_t(accidental);
        } else if (shape == 2) {
            record[CStemArticulations::kInvertedMordent] = uint8_t(side);
            if (accidental)
                record[CStemArticulations::kOrnamentAccidentalBelow] = uint8_t(accidental);
        } else if (shape == 5) {
            record[CStemArticulations::kTurn] = uint8_t(side);
        } else {
            return;
        }
        stem->SetArticulations(record);
    };

    auto convertLyric = [&](const NiffChunk& chunk, CVerticalEventChunk* target) {
        int64_t offset = -1;
        int verse = 0;
        read.GetStringOffset(chunk, 8, offset);
        read.FieldU8(chunk, wide ? 12 : 10, verse);
        const std::string text = DecodeToUtf8(read.GetString(offset), kEncodingCp1252);
        int id = 0;
        const bool hasId = read.TagS16(read.FindTag(chunk, 18), 0, id);
        std::string syllable;
        char separator = ' ';
        if (!text.empty() && !hasId) {
            syllable = text;
        } else if (hasId) {
            if (!text.empty())
                m_lyricTexts[id] = text;
            auto stored = m_lyricTexts.find(id);
            if (stored == m_lyricTexts.end())
                return;
            const size_t cut = stored->second.find("\\-");
            if (cut == std::string::npos) {
                syllable = stored->second;
                m_lyricTexts.erase(stored);
            } else {
                syllable = stored->second.substr(0, cut);
                stored->second.erase(0, cut + 2);
                separator = '-';
            }
        } else {
            return;
        }
        if (syllable.empty() || !target || verse == kNoVerse)
            return;
        CLyricRecord record;
        record.Set(syllable, uint8_t(separator), verse);
        target->SetLyric(record, verse);
    };

    auto convertSlurNode = [&](const NiffChunk& chunk, CStemChunk* stem) {
        int id = 0;
        if (!stem || !read.TagS16(read.FindTag(chunk, 18), 0, id))
            return;
        int direction = 0, byte = 0;
        if (read.TagU8(read.FindTag(chunk, 44), 0, byte))
            direction = byte == 1 ? -1 : 1;
        else if (read.FindTag(chunk, 44))
            direction = 1;
        else
            direction = DownOrStemless(stem) ? -1 : 1;
        if (read.FindTag(chunk, 28))
            m_slurData.AddSlurStart(id, stem, direction, hidden(chunk));
        else
            m_slurData.AddSlurEnd(id, stem);
    };

    auto applyTuplets = [&](CStemChunk* stem) {
        while (!tuplets.stack.empty()) {
            const int id = tuplets.stack.back();
            tuplets.stack.pop_back();
            auto found = tuplets.data.find(id);
            if (found == tuplets.data.end())
                break;
            if (found->second.seen == 0)
                m_builder->CreateTuplet(id, stem, found->second.normal, found->second.actual);
            else
                m_builder->ExtendTuplet(id, stem);
        }
    };

    m_read.NextChunk(c, CNiffRead::kClear);
    for (NiffChunk chunk = m_read.NextChunk(c, CNiffRead::kNext); chunk;
         previous = chunk, chunk = m_read.NextChunk(c, CNiffRead::kNext)) {
        const int index = read.ChunkIndex(chunk);
        if (read.IsId(chunk, "tmsl")) {
            int32_t x = 0, y = 0;
            m_read.GetPlacement(c, x, y);
            int type = 0;
            read.FieldU8(chunk, 8, type);
            if (type == 1) {
                measureStart += x;
                sliceX = measureStart;
            } else {
                sliceX = measureStart + x;
            }
            newSlice = true;
            continue;
        }
        if (index == 0)
            continue;
        if (read.IsId(chunk, "stem")) {
            const bool grace = bool(read.FindTag(chunk, 14));
            if (grace != gracePass) {
                if (grace)
                    graceSeen = true;
                skip = true;
                continue;
            }
            skip = false;
            beam = tremolo = NiffChunk{};
            firstPending = true;
            if (const int place = Placement(read, chunk))
                stemUp = place == 1;
            else if (read.FindTag(chunk, 22))
                stemUp = false;
            else
                stemUp = newSlice;
            flags = 0;
            read.TagU8(read.FindTag(chunk, 27), 0, flags);
            voice = VoiceOf(read, chunk);
            stemHidden = hidden(chunk);
            int32_t x = 0, y = 0;
            m_read.GetPlacement(c, x, y);
            stemX = sliceX + x;
            continue;
        }
        if (read.IsId(chunk, "rest")) {
            if (gracePass) {
                skip = true;
                continue;
            }
            skip = false;
            int shape = 0, code = 0;
            read.FieldU8(chunk, 8, shape);
            if (shape == 12) {
                int count = 0;
                code = read.TagS16(read.FindTag(chunk, 35), 0, count) ? 0x80 + (count & 0xFF) : 0x81;
            } else if (shape >= 1 && shape <= 9) {
                code = shape;
            } else {
                skip = true;
                continue;
            }
            const int restVoice = VoiceOf(read, chunk);
            int32_t px = 0, py = 0;
            m_read.GetPlacement(c, px, py);
            if (code >= 0x80) {
                // A multi-measure rest is a count of its bar, not a rest of a column.
                m_builder->CreateRest(nullptr, restVoice, code, ratio.MapX(sliceX + px));
                current = nullptr;
                lastNote = nullptr;
                newSlice = false;
                continue;
            }
            if (newSlice) {
                restX = ratio.MapX(sliceX + px);
                event = m_builder->CreateEvent(restX, false);
                eventX = restX;
            }
            CRestChunk* rest = m_builder->CreateRest(event, restVoice, code, restX);
            if (rest && hidden(chunk))
                rest->SetHidden(true);
            current = rest;
            lastNote = nullptr;
            for (const NiffChunk& lyric : lyrics)
                convertLyric(lyric, event);
            lyrics.clear();
            newSlice = false;
            continue;
        }
        if (read.IsId(chunk, "beam")) {
            if (!hidden(chunk))
                beam = chunk;
            continue;
        }
        if (read.IsId(chunk, "tmlo")) {
            if (!hidden(chunk))
                tremolo = chunk;
            continue;
        }
        if (read.IsId(chunk, "lyrc")) {
            if (gracePass || hidden(chunk))
                continue;
            if (newSlice)
                lyrics.push_back(chunk);
            else
                convertLyric(chunk, event);
            continue;
        }
        const bool skippable = read.IsId(chunk, "note") || read.IsId(chunk, "slur") || read.IsId(chunk, "tie ")
                               || read.IsId(chunk, "acdl") || read.IsId(chunk, "augd") || read.IsId(chunk, "artc")
                               || read.IsId(chunk, "ornm") || read.IsId(chunk, "tupl") || read.IsId(chunk, "pren");
        if (!skippable || skip)
            continue;

        if (read.IsId(chunk, "note")) {
            int step = 0;
            read.FieldS8(chunk, 9, step);
            const int32_t pitch = 0x80000 | (0x8000 + step);
            if (!firstPending) {
                if (auto* stem = dynamic_cast<CStemChunk*>(current))
                    if (CNoteChunk* note = m_builder->CreateNote(stem, pitch))
                        lastNote = note;
                continue;
            }
            int head = 0;
            read.FieldU8(chunk, 8, head);
            if (head < 1 || head > 4)
                head = 4;
            int extra = flags, left = 0, right = 0;
            if (beam) {
                read.FieldU8(beam, 8, left);
                read.FieldU8(beam, 9, right);
                if (right != 0 || (left & 0x0F) != 0)
                    extra = std::max(left, right);
            }
            const int code = std::min(head + extra, 9);
            if (newSlice || gracePass) {
                eventX = ratio.MapX(stemX);
                event = m_builder->CreateEvent(eventX, gracePass);
            }
            const bool beamContinues = beam && left != 0;
            CStemChunk* stem = m_builder->CreateStem(event, voice, code, stemUp, beamContinues, eventX);
            newSlice = false;
            firstPending = false;
            current = stem;
            lastNote = stem ? m_builder->CreateNote(stem, pitch) : nullptr;
            if (!stem) {
                articulations.clear();
                ornaments.clear();
                slurs.clear();
                continue;
            }
            if (stemHidden)
                stem->SetHidden(true);
            applyTuplets(stem);
            for (const NiffChunk& a : articulations)
                applyArticulation(a, stem);
            for (const NiffChunk& o : ornaments)
                convertOrnament(o, stem);
            if (tremolo) {
                int strokes = 0;
                read.FieldU8(tremolo, 8, strokes);
                CStemArticulations record = stem->GetArticulations();
                record[CStemArticulations::kTremolo] = uint8_t(strokes);
                stem->SetArticulations(record);
            }
            for (const NiffChunk& l : lyrics)
                convertLyric(l, event);
            for (const NiffChunk& s : slurs)
                convertSlurNode(s, stem);
            articulations.clear();
            ornaments.clear();
            lyrics.clear();
            slurs.clear();
        } else if (read.IsId(chunk, "slur")) {
            if (firstPending)
                slurs.push_back(chunk);
            else
                convertSlurNode(chunk, dynamic_cast<CStemChunk*>(current));
        } else if (read.IsId(chunk, "tie ")) {
            if (!read.FindTag(chunk, 28))
                continue;
            int direction = 0, byte = 0;
            if (const NiffTag tag = read.FindTag(chunk, 44))
                direction = read.TagU8(tag, 0, byte) && byte == 1 ? -1 : 1;
            if (lastNote)
                m_tieBegs.AddTieBegin(lastNote, direction, hidden(chunk));
        } else if (read.IsId(chunk, "acdl")) {
            if (hidden(chunk) || read.FindTag(chunk, 3) || !lastNote)
                continue;
            int shape = 0;
            read.FieldU8(chunk, 8, shape);
            static constexpr int kAccidentals[6] = {0, 0x30, 0x20, 0x08, 0x80, 0xC0};
            lastNote->SetAccidental(shape >= 1 && shape <= 5 ? kAccidentals[shape] : 0);
        } else if (read.IsId(chunk, "augd")) {
            if (hidden(chunk) || !current)
                continue;
            const auto* stem = dynamic_cast<const CStemChunk*>(current);
            if (!stem || stem->GetHeads().size() <= 1)
                current->SetDots(current->GetDots() + 1);
        } else if (read.IsId(chunk, "artc")) {
            if (hidden(chunk))
                continue;
            if (firstPending)
                articulations.push_back(chunk);
            else
                applyArticulation(chunk, current);
        } else if (read.IsId(chunk, "ornm")) {
            if (firstPending)
                ornaments.push_back(chunk);
            else if (current && event)
                convertOrnament(chunk, current);
        } else if (read.IsId(chunk, "tupl")) {
            int id = 0;
            const NiffTag description = read.FindTag(chunk, 45);
            if (read.TagS16(read.FindTag(chunk, 18), 0, id)) {
                const NiffTag nodes = read.FindTag(chunk, 28);
                int count = 0;
                if (!nodes)
                    tuplets.AdvanceTuplet(id);
                else if (description && read.TagS16(nodes, 0, count))
                    tuplets.PushTuplet(read, description, count & 0xFF, id, hidden(chunk));
            } else if (description) {
                tuplets.PushTuplet(read, description, 1, -1, hidden(chunk));
            }
        } else if (read.IsId(chunk, "pren")) {
            int shape = 0;
            read.FieldU8(chunk, 8, shape);
            if (!hidden(chunk) && shape == 7 && read.IsId(previous, "acdl") && lastNote)
                lastNote->SetAccidental(lastNote->GetAccidental() | 0x04);
        }
    }
}

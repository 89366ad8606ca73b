// Edits of a whole staff over its duration chunks (beams, stem directions,
// chords, permanent voices, tuplets by rhythm pattern), over its spanning
// symbols (tuplet ratios and visibility, refresh and rebuild) and over its
// lyric lines (hyphenation). Every pass visits the staff's columns once.

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "score/edit/EditTransaction.h"
#include "score/LyricLines.h"
#include "score/Measure.h"
#include "score/ProgressJob.h"
#include "score/Staff.h"
#include "score/WordDictionary.h"
#include "score/symbols/Beam.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/Rest.h"
#include "score/symbols/SpanLines.h"
#include "score/symbols/Stem.h"
#include "score/symbols/Tuplet.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// Duration codes above this are shorter than a quarter.
constexpr int kQuarterCode = 4;

// The staff's duration chunks in the order of CStaff::GetNextDurationChunk
// (measure by measure, column by column, slot by slot), taken before any of
// them changes; only the selected ones when asked.
std::vector<CDurationChunk*> DurationChunksOf(const CStaff& staff, bool selectedOnly)
{
    // The result is a flat copy of plain pointers, so a caller may edit chunks while it walks the
    // list. Chunks that such an edit adds are not in it.
    std::vector<CDurationChunk*> chunks;
    for (const CMeasure* measure : staff.Measures()) {
        // The measure list may hold null slots, and they are passed over here as in the other
        // walks.
        if (!measure)
            continue;
        for (const CVerticalEventChunk* column : measure->GetVerticalEvents())
            for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
                if (CDurationChunk* chunk = column->GetVoiceChunk(slot); chunk && (!selectedOnly || chunk->IsSelected()))
                    chunks.push_back(chunk);
    }
    return chunks;
}

// Stems and tablature stems (which are stems too).
CStemChunk* AsStem(CDurationChunk* chunk)
{
    // Null for a chunk that is not a stem, so every caller tests the result before using it.
    return dynamic_cast<CStemChunk*>(chunk);
}

// GetRhythmPattern's two characters for one chunk.
void AppendRhythm(std::string& text, const CDurationChunk& chunk)
{
    // Upper case stands for a chunk with note heads, lower case for one without, and the duration
    // code picks the letter. Code 5 without dots gives "E0" for a note and "e0" for a rest; with
    // one dot the note gives "E1".
    text += static_cast<char>((chunk.HasNoteHeads() ? 'A' - 1 : 'a' - 1) + chunk.GetDurationCode());
    // One digit holds 0 to 9 dots, which keeps each entry exactly two characters long. The pattern
    // code below steps through the text in twos and depends on that.
    text += static_cast<char>('0' + chunk.GetDots());
}

bool IsRestEntry(char letter)
{
    // Lower-case letters are what AppendRhythm writes for chunks without note heads.
    return letter >= 'a' && letter <= 'z';
}

} // namespace

std::vector<CLongChunkData*> CStaff::GetLongChunkDataOfTag(Tag tag) const
{
    // The loop reads m_longChunkTags and m_longChunkData in parallel, entry i of one describing
    // entry i of the other, so the index is validated before either is read.
    ValidateLongChunkIndex();
    // Callers get raw pointers in a list of their own, while m_longChunkData keeps ownership. They
    // can therefore create or change symbols without walking the staff's own array.
    std::vector<CLongChunkData*> found;
    for (std::size_t i = 0; i < m_longChunkTags.size(); ++i)
        if (m_longChunkTags[i] == tag)
            found.push_back(m_longChunkData[i].get());
    return found;
}

// ------------------------------------------------------------ beams and stems

bool CStaff::BeamVoiceUndoable(CEditTransaction* transaction, int voice, int direction)
{
    // Collects first and edits later, so a call that finds fewer than two stems leaves the staff
    // untouched.
    std::vector<CStemChunk*> stems;
    for (CDurationChunk* chunk : DurationChunksOf(*this, true)) {
        CStemChunk* stem = AsStem(chunk);
        // The voice argument counts from 1 and slots from 0. Direction 1 means stems down and any
        // other value stems up, so voice 2 with direction 1 takes the downward stems of slot 1.
        if (stem && stem->GetVoiceSlot() == voice - 1 && stem->IsStemDown() == (direction == 1)
            && stem->GetDurationCode() > kQuarterCode)
            stems.push_back(stem);
    }
    // One stem makes no beam: the singleton pass would only take it off again.
    if (stems.size() < 2)
        return false;
    CBeamChunkData* beam = CreateBeamDataUndoable(transaction, this);
    if (!beam)
        return false;
    for (CStemChunk* stem : stems) {
        // Recorded apart, so that undo gives the stem back to its old beam.
        if (CBeamChunkData* old = stem->GetBeam())
            old->DeassociateUndoable(transaction, stem);
        beam->AssociateUndoable(transaction, stem);
    }
    // The fit comes after the last stem has joined, so that it works on the complete beam.
    beam->FitToStems(transaction);
    return true;
}

// Returns true when at least one stem or beam turned. Beamed and single stems take different
// paths, because the stems of a beam cannot turn one by one.
bool CStaff::FlipStemsUndoable(CEditTransaction* transaction)
{
    bool flipped = false;
    std::set<CBeamChunkData*> flippedBeams;
    for (CDurationChunk* chunk : DurationChunksOf(*this, true)) {
        CStemChunk* stem = AsStem(chunk);
        if (!stem)
            continue;
        // A beamed stem turns with its whole beam, once for all its stems.
        if (CBeamChunkData* beam = stem->GetBeam()) {
            // The insertion succeeds only the first time a beam is met. Without this test a beam
            // with two selected stems would be flipped twice.
            if (flippedBeams.insert(beam).second) {
                beam->FlipUndoable(transaction);
                flipped = true;
            }
        } else if (stem->FlipUndoable(transaction, false)) {
            flipped = true;
        }
    }
    // Voices are reassigned once, after all the flips, and not at all when nothing turned. The
    // call goes through the first measure that exists and the loop then stops.
    if (flipped)
        for (CMeasure* measure : m_measures)
            if (measure) {
                measure->ReassignVoices(transaction, false, false);
                break;
            }
    return flipped;
}

void CStaff::SplitChordsUndoable(CEditTransaction* transaction)
{
    // The list is complete before the first split, so chunks that a split adds are not split in
    // their turn.
    for (CDurationChunk* chunk : DurationChunksOf(*this, true))
        if (CStemChunk* stem = AsStem(chunk))
            stem->SplitChordUndoable(transaction);
}

void CStaff::ClearPermanentVoicesUndoable(CEditTransaction* transaction)
{
    // A permanent voice of -1 means that none is set; skipping those chunks avoids needless edits
    // in the transaction.
    for (CDurationChunk* chunk : DurationChunksOf(*this, true))
        if (chunk->GetPermanentVoice() != -1)
            chunk->ClearPermanentVoiceUndoable(transaction);
}

// Every selected beamed stem is taken off its beam whatever the result. The result is true only if
// there was a selected stem, all of them were beamed, and all sat on the same beam. Stems from
// beams A, A and B all come off, but the call returns false.
bool CStaff::UnbeamSelectedUndoable(CEditTransaction* transaction)
{
    bool allBeamed = true;
    bool anyStem = false;
    const CBeamChunkData* common = nullptr;
    bool oneBeam = true;
    for (CDurationChunk* chunk : DurationChunksOf(*this, true)) {
        CStemChunk* stem = AsStem(chunk);
        if (!stem)
            continue;
        anyStem = true;
        CBeamChunkData* beam = stem->GetBeam();
        if (!beam) {
            allBeamed = false;
            continue;
        }
        // Each beam is compared with the one before it, and oneBeam is never set back to true, so
        // the order A, B, B still ends as false. The pointer kept in common is compared but not
        // dereferenced.
        if (common && beam != common)
            oneBeam = false;
        common = beam;
        beam->DeassociateUndoable(transaction, stem);
    }
    return anyStem && allBeamed && oneBeam;
}

// Looks at all chunks, not just the selected ones, because the stem left alone on a beam may be
// unselected. If two stems of a three-stem beam were removed, the third is released here.
void CStaff::UnbeamSingletonsUndoable(CEditTransaction* transaction)
{
    for (CDurationChunk* chunk : DurationChunksOf(*this, false))
        if (CBeamChunkData* beam = chunk->GetBeam(); beam && beam->GetStemCount() <= 1)
            beam->DeassociateUndoable(transaction, chunk);
}

void CStaff::RebuildLongChunkData(CEditTransaction* transaction)
{
    // Deleting a symbol may change m_longChunkData, which would invalidate a walk over it, so the
    // pointers are copied first.
    std::vector<CLongChunkData*> snapshot;
    for (const auto& data : m_longChunkData)
        snapshot.push_back(data.get());
    for (CLongChunkData* data : snapshot) {
        // An earlier deletion may have taken a neighbour with it.
        if (GetLongChunkDataIndex(data) < 0)
            continue;
        // Completeness is judged after the rebuild, since the rebuild renews the measure chunks of
        // the symbol.
        data->RebuildMeasureChunks();
        if (!data->IsComplete())
            data->DeleteUndoable(transaction);
    }
}

// ------------------------------------------------------------ tuplets

void CStaff::CreateTupletsByPatternUndoable(CEditTransaction* transaction, const std::string& pattern, int actual,
                                            int normal, const std::string& label)
{
    // Entries are two characters each, as AppendRhythm writes them, so a text of odd length can
    // match no rhythm.
    if (pattern.empty() || pattern.size() % 2 != 0)
        return;
    // Rests the pattern opens and closes with may stand around a beam.
    const std::size_t entries = pattern.size() / 2;
    // Counts the rest entries before the first note entry. The pattern "e0E0E0" has three entries,
    // one leading rest and no trailing rest.
    std::size_t leadingRests = 0;
    while (leadingRests < entries && IsRestEntry(pattern[2 * leadingRests]))
        ++leadingRests;
    std::size_t trailingRests = 0;
    // The bound leaves out entries already counted as leading, so a pattern of rests alone, such
    // as "e0e0e0", gives 3 and 0 instead of 3 and 3.
    while (trailingRests < entries - leadingRests && IsRestEntry(pattern[2 * (entries - 1 - trailingRests)]))
        ++trailingRests;

    for (CLongChunkData* data : GetLongChunkDataOfTag(CBeamChunkData::kTag)) {
        auto* beam = dynamic_cast<CBeamChunkData*>(data);
        if (!beam)
            continue;
        const std::vector<CStemChunk*>& stems = beam->GetStems();
        if (stems.empty())
            continue;
        bool inTuplet = false;
        // One stem that already belongs to a tuplet rules out the whole beam, so a second run does
        // not nest tuplets over the first.
        for (const CStemChunk* stem : stems)
            inTuplet = inTuplet || !stem->GetTuplets().empty();
        if (inTuplet)
            continue;
        const int voice = stems.front()->GetVoiceSlot();
        std::vector<CDurationChunk*> before;
        // Steps back within the beam's voice and puts each rest in front, which keeps time order.
        // It stops early at a chunk that is not a rest; the rhythm is then too short and the
        // comparison below rejects the beam.
        for (CDurationChunk* chunk = stems.front(); before.size() < leadingRests;) {
            chunk = chunk->GetMeasure() ? chunk->GetMeasure()->FindPreviousVoiceChunk(chunk, voice) : nullptr;
            if (!chunk || chunk->GetTag() != CRestChunk::kTag)
                break;
            before.insert(before.begin(), chunk);
        }
        std::vector<CDurationChunk*> span = before;
        span.insert(span.end(), stems.begin(), stems.end());
        // The target length uses the rests really found in front. With one rest before, two stems
        // and one trailing rest wanted, the walk stops when the span holds four chunks.
        for (CDurationChunk* chunk = stems.back(); span.size() < before.size() + stems.size() + trailingRests;) {
            chunk = chunk->GetMeasure() ? chunk->GetMeasure()->FindNextVoiceChunk(chunk, voice) : nullptr;
            if (!chunk || chunk->GetTag() != CRestChunk::kTag)
                break;
            span.push_back(chunk);
        }
        std::string rhythm;
        for (const CDurationChunk* chunk : span)
            AppendRhythm(rhythm, *chunk);
        // The whole text must be equal, so a beam of six notes does not match a pattern of three,
        // nor is part of it used.
        if (rhythm != pattern)
            continue;
        CMeasure* startMeasure = span.front()->GetMeasure();
        CMeasure* endMeasure = span.back()->GetMeasure();
        // The range reaches one unit beyond the first and last chunk, so both lie inside it.
        // Positions 120 and 360 give 119 to 361, while a start at 0 stays at 0.
        const int32_t startX = std::max(span.front()->GetXPosition() - 1, 0);
        const int32_t endX = span.back()->GetXPosition() + 1;
        if (CTupletChunkData* tuplet = CreateTupletUndoable(transaction, startMeasure, startX, endMeasure, endX)) {
            tuplet->SetRatioUndoable(transaction, actual, normal, label);
            tuplet->ChangeVoiceUndoable(transaction, voice);
        }
    }
    // Done once for the whole staff after the last beam, also when no beam matched the pattern.
    RefreshLongChunkData();
    UpdateLongChunkData();
}

void CStaff::ChangeTupletRatioUndoable(CEditTransaction* transaction, int actual, int normal,
                                       const std::string& label)
{
    for (CLongChunkData* data : GetLongChunkDataOfTag(CTupletChunkData::kTag)) {
        auto* tuplet = dynamic_cast<CTupletChunkData*>(data);
        // The ratio is a filter here and the label is what changes. For 3 and 2 with label "3", a
        // 3:2 tuplet labelled "3:2" is rewritten, while a 5:4 tuplet is left alone.
        if (tuplet && tuplet->GetActualCount() == actual && tuplet->GetNormalCount() == normal && tuplet->GetLabel() != label)
            tuplet->SetRatioUndoable(transaction, actual, normal, label);
    }
}

void CStaff::SetTupletsHiddenUndoable(CEditTransaction* transaction, int actual, int normal, CMeasureChunk* start,
                                      bool hidden)
{
    if (!start || !start->GetMeasure() || start->GetMeasure()->GetStaff() != this)
        return;
    const CMeasure* current = start->GetMeasure();
    // A start that is itself a begin marker counts as the first tuplet; otherwise the search
    // begins with the next marker after it.
    CMeasureChunk* marker =
        start->GetTag() == CTupletChunkData::kBeginTag ? start : GetNextChunk(start, CTupletChunkData::kBeginTag);
    for (; marker; marker = GetNextChunk(marker, CTupletChunkData::kBeginTag)) {
        const CMeasure* measure = marker->GetMeasure();
        // The run goes on while each marker is in the same measure as the last or in the next one.
        // Markers in measures 4, 4, 5 and 7 are handled up to 5, because measure 6 has none.
        if (measure != current && measure != current->GetNextSystemMeasure())
            break;
        // Moves on for tuplets of another ratio too, so they keep the run connected although they
        // are not changed.
        current = measure;
        auto* end = dynamic_cast<CLongChunkEnd*>(marker);
        auto* tuplet = end ? dynamic_cast<CTupletChunkData*>(end->GetData()) : nullptr;
        if (tuplet && tuplet->GetActualCount() == actual && tuplet->GetNormalCount() == normal
            && tuplet->IsHidden() != hidden)
            tuplet->SetHiddenUndoable(transaction, hidden);
    }
}

// Takes no transaction and, unlike RebuildLongChunkData, deletes no symbol that turns out
// incomplete.
void CStaff::RefreshTrillsAndTuplets()
{
    for (const Tag tag : {CTrillChunkData::kTag, CTupletChunkData::kTag})
        for (CLongChunkData* data : GetLongChunkDataOfTag(tag))
            data->RebuildMeasureChunks();
}

// ------------------------------------------------------------ lyrics

void CStaff::RehyphenateLyricsUndoable(CEditTransaction* transaction, CWordDictionary* hyphenator,
                                       IProgressJob* progress)
{
    // Every measure adds to the same lines, and the index of a line is its verse number, which is
    // used below to read and write the lyrics.
    std::vector<CLyricLine> lines;
    for (const CMeasure* measure : m_measures)
        if (measure)
            measure->CollectLyricLines(lines);
    // The range counts one step per verse, so verses without events must step as well.
    if (progress)
        progress->BeginSubRange(static_cast<int>(lines.size()));
    for (std::size_t verse = 0; verse < lines.size(); ++verse) {
        CLyricLine& line = lines[verse];
        if (!line.events.empty()) {
            if (hyphenator) {
                hyphenator->SyllablePass(line, progress);
                hyphenator->SplitSyllables(line);
            } else {
                CWordDictionary::SplitLyricSyllables(line);
            }
            const int textLength = static_cast<int>(line.text.size());
            // Event k owns the text between numbers[k] and numbers[k + 1], so n events need n + 1
            // numbers; the second condition stops the loop where the closing number is lacking.
            for (std::size_t k = 0; k < line.events.size() && k + 1 < line.numbers.size(); ++k) {
                // For "glo|ry " with numbers 0, 4 and 7, the first syllable runs from 0 to 3,
                // gives "glo" and ends in "|", so it gets a hyphen. The second runs from 4 to 6,
                // gives "ry" and ends its word.
                const int from = line.numbers[k];
                // The syllable ends before its separator (" " ends a word, "|" goes on).
                const int to = line.numbers[k + 1] - 1;
                // The separator itself must lie within the text because it is read below. Equal
                // bounds pass and give an empty syllable.
                if (from < 0 || to < from || to >= textLength)
                    continue;
                std::string syllable = line.text.substr(static_cast<std::size_t>(from),
                                                        static_cast<std::size_t>(to - from));
                if (hyphenator)
                    syllable = hyphenator->CleanWildcards(syllable, false);
                CVerticalEventChunk* event = line.events[k];
                // Works on a local record, so fields other than text and separator go back
                // unchanged.
                CLyricRecord record = event->GetLyric(static_cast<int>(verse));
                const bool wordEnds = line.text[static_cast<std::size_t>(to)] != '|';
                // An extender stays an extender while its word ends here.
                const uint8_t separator = !wordEnds ? '-' : record.separator == '_' ? '_' : ' ';
                // Syllables that come out as before are skipped and add no edit to the
                // transaction.
                if (record.text == syllable && record.separator == separator)
                    continue;
                record.text = syllable;
                record.separator = separator;
                event->ChangeLyricUndoable(transaction, static_cast<int>(verse), record);
            }
        }
        if (progress)
            progress->Step();
    }
    if (progress)
        progress->EndSubRange();
}

/*
 * Gives tablature a rhythm in two independent ways. Fit expresses note values and the gaps between
 * columns as percentages of one bar, then assigns the values whose running total stays closest to
 * the column positions. Transfer groups the notes of each column by pitch, partners tablature
 * columns with notation columns measure by measure, and copies the rhythm once enough measures
 * agree. Its records point at each other and at the score's chunks, so the event lists must not be
 * resized after matching. The maps of copied beams and tuplets live as long as the transfer
 * object, so that notes met later join the same copy.
 */
#include "score/TabDurationFitter.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "score/Measure.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/Ticks.h"
#include "score/symbols/Beam.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/Note.h"
#include "score/symbols/Tablature.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/Tuplet.h"
#include "score/symbols/VerticalEvent.h"

namespace {

constexpr int64_t kEighthTicks = 0x5400;
// A higher code is a shorter value.
constexpr int kShortestCode = 9;
constexpr int kLongestCode = 1;

// A bar length rounded to the nearest eighth.
int64_t RoundToEighth(int64_t length)
{
    // Adding half an eighth before the integer division rounds halves up: 32256 ticks, one and a
    // half eighths, become 43008, and anything below 10752 becomes 0.
    return kEighthTicks * ((length + kEighthTicks / 2) / kEighthTicks);
}

} // namespace

// ------------------------------------------------------------ durations from spacing

int32_t CTabDurationFitter::GetPrevailingBarLength(const CSystem& system)
{
    // Lengths in order of entry, with their counts.
    std::vector<std::pair<int64_t, int>> tally;
    const auto add = [&tally](int64_t length) {
        // A length of 0 (shorter than a sixteenth, or a signature of no length) is no bar length.
        if (length <= 0)
            return;
        for (auto& entry : tally)
            if (entry.first == length) {
                ++entry.second;
                return;
            }
        tally.emplace_back(length, 1);
    };
    for (int slot = 0; slot < system.GetMeasureCount(); ++slot) {
        const CMeasure* measure = system.GetMeasure(slot);
        // Tablature, hidden and empty measures have no vote.
        if (!measure || measure->IsTablature() || !measure->IsShown() || measure->GetDuration() == 0)
            continue;
        add(RoundToEighth(measure->GetDuration()));
    }
    // The signature adds a single vote, unrounded, after the measures.
    if (const CTimeSignatureChunk* signature = system.GetTimeSignature())
        add(signature->GetTimeSignatureLength());
    if (tally.empty())
        return kWholeNoteTicks;
    const auto* best = &tally.front();
    // Only a strictly higher count replaces the current best, so on a tie the length entered first
    // wins, and a measure's length goes before the signature's.
    for (const auto& entry : tally)
        if (entry.second > best->second)
            best = &entry;
    return static_cast<int32_t>(std::min<int64_t>(best->first, INT32_MAX));
}

void CTabDurationFitter::CollectEventSpans(const CMeasure& measure)
{
    m_spans.clear();
    std::vector<CVerticalEventChunk*> columns;
    measure.CollectVerticalEvents(columns);
    if (columns.empty())
        return;
    // The first column is the zero point even when it has nothing in voice slot 0, in which case
    // the first span starts above 0.
    const int64_t base = columns.front()->GetXPosition();
    // 0x8000 is taken as the right end of the measure. With a base of 2768 the width is 30000, and
    // a column at x 17768 lies at 50 percent. The lower limit of 1 keeps the divisor positive.
    const double width = static_cast<double>(std::max<int64_t>(0x8000 - base, 1));
    for (CVerticalEventChunk* column : columns)
        if (CDurationChunk* chunk = column->GetVoiceChunk(0))
            m_spans.push_back({static_cast<double>(column->GetXPosition() - base) * 100.0 / width, 0.0, chunk});
    // A span lasts until the next column that has a voice 0 chunk, so columns without one lengthen
    // the span before them.
    for (std::size_t i = 0; i + 1 < m_spans.size(); ++i)
        m_spans[i].end = m_spans[i + 1].start;
    if (!m_spans.empty()) {
        EventSpan& last = m_spans.back();
        // The last span runs to the end of the bar; one starting at or past 100 percent gets no
        // length instead of a negative one.
        last.end = last.start >= 100.0 ? last.start : 100.0;
    }
}

void CTabDurationFitter::MatchSpans()
{
    Solution solution;
    // The sum holds the percentages chosen so far, not the measured positions. Each choice is
    // compared by where it would end, so an error in one span is made up in the next. In a
    // whole-note bar with spans ending at 26 and 52, the first takes a quarter (25), and the
    // second again a quarter, since 25 + 25 is nearest to 52.
    double sum = 0;
    for (const EventSpan& span : m_spans) {
        const Candidate* chosen = nullptr;
        double distance = 0;
        for (const Candidate& candidate : m_candidates) {
            const double d = std::fabs(candidate.percentage + sum - span.end);
            // On equal distances the later candidate wins.
            if (!chosen || d <= distance) {
                chosen = &candidate;
                distance = d;
            }
        }
        if (!chosen)
            break;
        solution.choices.push_back({span.chunk, chosen->code, chosen->dots});
        sum += chosen->percentage;
    }
    m_solutions.push_back(std::move(solution));
}

void CTabDurationFitter::Fit(CMeasure& measure)
{
    const CSystem* system = measure.GetSystem();
    m_barLength = system ? GetPrevailingBarLength(*system) : kWholeNoteTicks;
    m_candidates.clear();
    // The order from short to long, plain before dotted, matters: MatchSpans gives ties to the
    // later candidate.
    for (int code = kShortestCode; code >= kLongestCode; --code)
        for (int dots = 0; dots <= 1; ++dots) {
            const int32_t length = NoteValueDuration(code, dots);
            // The divisor is above 0 because GetPrevailingBarLength ignores lengths of 0 and
            // below.
            m_candidates.push_back({code, dots, length, static_cast<double>(length) * 100.0 / m_barLength});
        }
    // MatchSpans reads both the candidates and the spans, so both must be ready before it runs.
    CollectEventSpans(measure);
    m_solutions.clear();
    MatchSpans();
    const Solution* best = nullptr;
    for (const Solution& solution : m_solutions)
        if (!best || solution.score < best->score)
            best = &solution;
    if (!best)
        return;
    for (const Choice& choice : best->choices) {
        choice.chunk->SetDurationCode(choice.code);
        choice.chunk->SetDots(choice.dots);
    }
}

// ------------------------------------------------------------ note groups

CNoteGroups CNoteGroups::Of(const CVerticalEventChunk& column)
{
    // Tablature and ordinary stems both yield notes, which lets one comparison serve both kinds of
    // staff. Members with another tag add nothing, so a column can end up with no groups.
    std::vector<CNoteBaseChunk*> notes;
    for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot) {
        CDurationChunk* member = column.GetVoiceChunk(slot);
        if (!member)
            continue;
        if (member->GetTag() == CTabulatureStemChunk::kTag) {
            for (const auto& note : static_cast<CTabulatureStemChunk*>(member)->GetNotes())
                notes.push_back(note.get());
        } else if (member->GetTag() == CStemChunk::kTag) {
            for (const auto& head : static_cast<CStemChunk*>(member)->GetHeads())
                notes.push_back(head.get());
        }
    }
    CNoteGroups result;
    for (CNoteBaseChunk* note : notes) {
        const int pitch = note->GetMidiPitch(false);
        // Notes of equal pitch share a group across voices: 64, 60, 64 gives one note under 60 and
        // two under 64.
        auto group = std::find_if(result.groups.begin(), result.groups.end(),
                                  [pitch](const Group& g) { return g.pitch == pitch; });
        if (group == result.groups.end()) {
            result.groups.push_back({pitch, {}});
            group = result.groups.end() - 1;
        }
        group->notes.push_back(note);
    }
    std::stable_sort(result.groups.begin(), result.groups.end(),
                     [](const Group& a, const Group& b) { return a.pitch < b.pitch; });
    // Higher codes come first, then fewer dots, so the front note of a group has the shortest
    // value. CopyRhythm uses just that front note. Notes without a stem count as code 0 and go
    // behind those with a higher code.
    for (Group& group : result.groups)
        std::stable_sort(group.notes.begin(), group.notes.end(), [](CNoteBaseChunk* a, CNoteBaseChunk* b) {
            const CDurationChunk* sa = a->GetStem();
            const CDurationChunk* sb = b->GetStem();
            const int ca = sa ? sa->GetDurationCode() : 0;
            const int cb = sb ? sb->GetDurationCode() : 0;
            if (ca != cb)
                return ca > cb;
            return (sa ? sa->GetDots() : 0) < (sb ? sb->GetDots() : 0);
        });
    return result;
}

// ------------------------------------------------------------ transfer from notation

void CTabRhythmTransfer::BuildRecords(CStaff& staff, std::vector<MeasureRecord>& records)
{
    records.clear();
    // A record's index is the measure's slot, which is what lines up the two staves later. A slot
    // without a measure keeps an empty record so the numbering holds.
    records.resize(static_cast<std::size_t>(staff.GetMeasureCount()));
    for (int slot = 0; slot < staff.GetMeasureCount(); ++slot) {
        MeasureRecord& record = records[static_cast<std::size_t>(slot)];
        record.measure = staff.GetMeasure(slot);
        if (!record.measure)
            continue;
        std::vector<CVerticalEventChunk*> columns;
        record.measure->CollectVerticalEvents(columns);
        for (CVerticalEventChunk* column : columns)
            record.events.push_back({column, CNoteGroups::Of(*column), nullptr});
    }
}

bool CTabRhythmTransfer::MatchEvents(EventRecord& a, EventRecord& b)
{
    // An event has at most one partner. This also stops the walk from the back from counting again
    // what the walk from the front has matched.
    if (a.partner || b.partner)
        return false;
    const auto& ga = a.groups.groups;
    const auto& gb = b.groups.groups;
    // The second modulo brings negative remainders into 0 to 11: -1 becomes 11. Comparing classes
    // ignores the octave.
    const auto pitchClass = [](int pitch) { return ((pitch % 12) + 12) % 12; };
    bool match = false;
    // With one or two pitches on each side, one shared class among them is enough: 40 and 47 match
    // a single 64, since 40 and 64 both have class 4.
    if (!ga.empty() && !gb.empty() && ga.size() <= 2 && gb.size() <= 2) {
        for (const int x : {ga.front().pitch, ga.back().pitch})
            for (const int y : {gb.front().pitch, gb.back().pitch})
                match = match || pitchClass(x) == pitchClass(y);
    } else if (ga.size() == gb.size()) {
        // Larger columns need equal group counts and may differ in a third of the places, rounded
        // down: one of 3, two of 6. Two columns without notes also match here, while an empty one
        // never matches one with notes.
        match = true;
        std::size_t differences = 0;
        for (std::size_t i = 0; i < ga.size() && match; ++i)
            if (pitchClass(ga[i].pitch) != pitchClass(gb[i].pitch) && ++differences > ga.size() / 3)
                match = false;
    }
    if (match) {
        // The link is set on both sides, so either record can tell that it is taken.
        a.partner = &b;
        b.partner = &a;
    }
    return match;
}

namespace {

// One walk over both event lists, from the front or from the back, with at
// most one event of the longer list skipped; answers the matches.
int WalkEvents(std::vector<CTabRhythmTransfer::EventRecord>& a, std::vector<CTabRhythmTransfer::EventRecord>& b,
               bool fromBack)
{
    const std::size_t na = a.size();
    const std::size_t nb = b.size();
    std::size_t i = 0;
    std::size_t k = 0;
    int matches = 0;
    bool skipped = false;
    while (i < na && k < nb) {
        auto& ea = a[fromBack ? na - 1 - i : i];
        auto& eb = b[fromBack ? nb - 1 - k : k];
        if (CTabRhythmTransfer::MatchEvents(ea, eb)) {
            ++i;
            ++k;
            ++matches;
            continue;
        }
        // Lists of equal length allow no skip, and a second mismatch ends the walk. For pitches
        // 60, 62, 64, 65 against 60, 64, 65 the 62 is skipped and three matches result.
        if (skipped || na == nb)
            break;
        skipped = true;
        if (na > nb)
            ++i;
        else
            ++k;
    }
    return matches;
}

} // namespace

bool CTabRhythmTransfer::MatchMeasure(MeasureRecord& a, MeasureRecord& b)
{
    const int count = static_cast<int>(std::min(a.events.size(), b.events.size()));
    int matches = WalkEvents(a.events, b.events, false);
    // One miss against the shorter list is accepted. A count of 0 or 1 therefore passes without a
    // match; such events simply stay without a partner.
    if (matches >= count - 1)
        return true;
    // The walk from the back picks up events behind the place where the first walk stopped.
    matches += WalkEvents(a.events, b.events, true);
    // Of 8 events 6 must match. The second condition matters for a count of 2, where the first
    // alone would accept no match at all.
    return matches >= count - 2 && matches >= count / 2;
}

bool CTabRhythmTransfer::StavesMatch()
{
    int matching = 0;
    // MatchMeasure also sets the partners CopyRhythm needs, so the loop goes through all pairs
    // instead of stopping once the majority is reached.
    for (std::size_t j = 0; j < m_tablature.size() && j < m_notation.size(); ++j)
        if (MatchMeasure(m_tablature[j], m_notation[j]))
            ++matching;
    // Measured against the tablature's own length: 8 measures need 5 matches, 5 need 3.
    return matching > static_cast<int>(m_tablature.size()) / 2;
}

bool CTabRhythmTransfer::Transfer(CStaff& tablature, CStaff& notation)
{
    // Once records are held, they are used as they are and the two arguments are not read.
    if (m_tablature.empty() && m_notation.empty()) {
        BuildRecords(tablature, m_tablature);
        BuildRecords(notation, m_notation);
        if (!StavesMatch())
            return false;
    }
    for (std::size_t j = 0; j < m_tablature.size() && j < m_notation.size(); ++j) {
        MeasureRecord& record = m_tablature[j];
        const auto partnered = std::count_if(record.events.begin(), record.events.end(),
                                             [](const EventRecord& event) { return event.partner != nullptr; });
        // Up to two events may lack a partner: a measure of 6 needs 4. Unpartnered events are
        // passed over in CopyRhythm.
        if (partnered >= static_cast<std::ptrdiff_t>(record.events.size()) - 2)
            CopyRhythm(record);
    }
    return true;
}

void CTabRhythmTransfer::CopyRhythm(MeasureRecord& tablature)
{
    for (EventRecord& event : tablature.events) {
        if (!event.partner || event.groups.groups.empty() || event.partner->groups.groups.empty())
            continue;
        const auto& own = event.groups.groups;
        const auto& other = event.partner->groups.groups;
        // Groups are paired by rank from the lowest pitch up, not by equal pitch, because matching
        // ignores octaves. Groups beyond the shorter list are left alone.
        for (std::size_t i = 0; i < own.size() && i < other.size(); ++i)
            if (!own[i].notes.empty() && !other[i].notes.empty())
                CopyPair(event, *other[i].notes.front(), *own[i].notes.front());
    }
}

namespace {

// The place of a chunk in its staff: the measure's slot, then its x.
std::pair<int, int32_t> PlaceOf(const CMeasure* measure, int32_t x)
{
    // Pairs compare the slot first and x second, so places in different measures order correctly.
    // A missing measure gives -1 and sorts before the others.
    return {measure ? measure->GetIndexInStaff() : -1, x};
}

} // namespace

void CTabRhythmTransfer::CopyPair(EventRecord& tablature, CNoteBaseChunk& head, CNoteBaseChunk& note)
{
    CDurationChunk* s = head.GetStem();
    // The tag check must come before the cast below it.
    if (!s || note.GetTag() != CTabulatureNoteChunk::kTag)
        return;
    auto& k = static_cast<CTabulatureNoteChunk&>(note);
    CVerticalEventChunk* column = tablature.column;
    CTabulatureStemChunk* stem = k.GetTabStem();
    if (!stem || !column)
        return;
    if (s->GetVoiceSlot() == 0) {
        CDurationChunk* first = column->GetVoiceChunk(0);
        // The stem itself can move only if slot 0 is free and it carries no other note. Otherwise
        // this one note goes over to a voice 0 stem, and its former neighbours keep theirs.
        if (first || stem->GetNoteCount() > 1) {
            CTabulatureStemChunk* target = GetOrInsertVoiceTabulatureStem(nullptr, column, 0, s->GetDurationCode());
            // A string holds one note per stem, so the note stays where it is when its string is
            // already taken in the target.
            if (target && target != stem && !target->HasNoteOnString(k.GetString())) {
                CTabulatureStemChunk* left = stem;
                k.SetStem(target);
                // A stem that has lost its last note is removed.
                if (left->GetNoteCount() == 0)
                    left->DeleteStemUndoable(nullptr);
                stem = target;
            }
        } else {
            column->PutInVoiceSlot(stem, 0, stem->GetVoiceSlot());
        }
    }
    // If the note could not be moved, the slots still differ and the stem keeps its own value,
    // because it belongs to another voice.
    if (s->GetVoiceSlot() == stem->GetVoiceSlot()) {
        stem->SetDurationCode(s->GetDurationCode());
        stem->SetDots(s->GetDots());
    }
    CMeasure* measure = column->GetMeasure();
    if (CBeamChunkData* beam = s->GetBeam(); beam && !stem->GetBeam() && measure && measure->GetStaff()) {
        // The key is the notation beam's id, so all stems under one beam there join one copy here.
        // The reference stores a new beam straight into the map; after a failed creation the entry
        // stays null and the next stem tries again. A stem that already has a beam keeps it.
        CBeamChunkData*& copy = m_beams[beam->GetId()];
        if (!copy)
            copy = CreateBeamDataUndoable(nullptr, measure->GetStaff());
        if (copy)
            copy->AssociateUndoable(nullptr, stem);
    }
    const int32_t x = column->GetXPosition();
    // Iterating over a copy of the list keeps the loop independent of changes made while tuplets
    // are created and moved.
    for (CTupletChunkData* tuplet : std::vector<CTupletChunkData*>(s->GetTuplets())) {
        if (!tuplet || !measure)
            continue;
        auto found = m_tuplets.find(tuplet->GetId());
        if (found == m_tuplets.end()) {
            // A new tuplet encloses just this column, one unit to each side. Later columns of the
            // same source tuplet find it in the map and widen it.
            CTupletChunkData* copy = CreateTupletUndoable(nullptr, measure, x - 1, measure, x + 1);
            if (!copy)
                continue;
            copy->SetRatio(tuplet->GetActualCount(), tuplet->GetNormalCount(), tuplet->GetLabel());
            m_tuplets[tuplet->GetId()] = copy;
            continue;
        }
        CTupletChunkData* copy = found->second;
        // The ends only move outwards. A tuplet created at x 1000 spans 999 to 1001; a column at
        // 5000 in the same measure leaves the begin alone and moves the end to 5001.
        const auto here = PlaceOf(measure, x);
        if (CLongChunkEnd* begin = copy->GetBegin(); begin && here < PlaceOf(begin->GetMeasure(), begin->GetXPosition()))
            begin->ChangeMeasureAndMoveUndoable(nullptr, measure, x - 1);
        if (CLongChunkEnd* end = copy->GetEnd(); end && PlaceOf(end->GetMeasure(), end->GetXPosition()) < here)
            end->ChangeMeasureAndMoveUndoable(nullptr, measure, x + 1);
        // Runs after both ends have their final place for this column.
        copy->RebuildMeasureChunks();
    }
}

/*
 * Unfolds a score part into the sequence of bars as they sound, and answers time questions about
 * that sequence. BuildPlayOrder takes the first run of selected systems if there is one; otherwise
 * BuildUnfolded clears the order and lets a builder fill it. The builder first scans the barlines,
 * then walks the bars, appending an entry for each bar sounded and calling itself for repeat
 * sections and jumps. Its flags for jumps already taken are shared by the nested walks and keep
 * them from going round for ever. Start times are summed from the MIDI bars on first use and kept
 * until the order changes.
 */
#include "midi/MidiPlayOrder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <memory>

#include "midi/MidiGrid.h"
#include "midi/MidiPart.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Jump.h"

namespace {

// Lies above every bar index, so a WalkRange that gets it back from a section ends at once. It
// must not be incremented, as that would overflow.
constexpr int kStop = INT_MAX;
// Passes are bits of a uint64_t, so 64 is a hard limit and not merely a sensible one.
constexpr int kMaxRepeatPasses = 64;
constexpr uint64_t kAllPasses = ~uint64_t{0};

// The values index m_taken and m_present directly. A kind above 12 would need larger arrays and a
// longer loop in Prescan.
enum JumpKind {
    kDcAlCoda = 1,
    kDsAlCoda = 2,
    kDcAlFine = 3,
    kDcAlSegno = 4,
    kFine = 5,
    kSegno = 6,
    kDsAlFine = 7,
    kCodaSign = 8,
    kToCoda = 9,
    kDaCapo = 11,
    kDalSegno = 12,
};

bool IsLeftRepeat(int kind)
{
    return kind == 4 || kind == 7 || kind == 8;
}

bool ClosesRepeat(int kind)
{
    return kind == 5 || kind == 6;
}

// Gives the last pass a mask contains, counted from 0: 0b110 gives 2. An empty mask gives -1,
// which equals no pass number and adds nothing when a pass count is taken as highest + 1.
int HighestBit(uint64_t mask)
{
    return mask == 0 ? -1 : static_cast<int>(std::bit_width(mask)) - 1;
}

// Bit n set means the ending starting here is played on pass n, counted from 0. The step through
// uint32_t keeps a value with its top bit set from being sign-extended into passes 32 to 63.
uint64_t EndingMask(const CBarlineChunk* barline)
{
    return barline ? static_cast<uint64_t>(static_cast<uint32_t>(barline->GetAltEndingStart())) : 0;
}

// Used for a single Build: the taken flags and visit counts are not reset, and entries are added
// to whatever the order already holds.
class CPlayOrderBuilder {
public:
    CPlayOrderBuilder(CSystemManager& manager, CMidiPlayOrder& order)
        : m_manager(manager), m_order(order), m_count(manager.GetSystemCount()),
          m_visits(static_cast<std::size_t>(std::max(m_count, 0)), 0)
    {
    }

    void Build()
    {
        Prescan();
        WalkRange(0, m_count - 1);
    }

private:
    // Null outside the part, so callers may ask for bar -1 of an empty part or for the bar after
    // the last.
    CSystem* Sys(int i) const { return i >= 0 && i < m_count ? m_manager.GetSystem(i) : nullptr; }
    CBarlineChunk* Start(int i) const
    {
        CSystem* system = Sys(i);
        return system ? system->GetStartBarline() : nullptr;
    }
    CBarlineChunk* End(int i) const
    {
        CSystem* system = Sys(i);
        return system ? system->GetEndBarline() : nullptr;
    }
    static bool Has(const CBarlineChunk* barline, int kind) { return barline && barline->HasJump(kind); }

    // Must run before the walk, which relies on all three results: whether jumps lie inside
    // repeats, which jumps exist at all, and whether the part opens with an unmarked repeat.
    void Prescan()
    {
        bool inside = false;
        // Going backwards, a closing barline enters a repeat and a left repeat leaves it. The left
        // repeat's own jumps are not counted, since inside is cleared before they are looked at.
        for (int i = m_count - 1; i >= 0 && !m_jumpsInsideRepeats; --i) {
            const CBarlineChunk* barline = Start(i);
            if (!barline)
                continue;
            const int kind = barline->GetKind();
            const bool opensStretch = ClosesRepeat(kind);
            if (IsLeftRepeat(kind))
                inside = false;
            if (opensStretch || inside)
                for (int jump : {kDcAlCoda, kDsAlCoda, kDcAlFine, kDcAlSegno, kDsAlFine})
                    if (barline->HasJump(jump))
                        m_jumpsInsideRepeats = true;
            if (opensStretch)
                inside = true;
        }
        // Start barlines cover every bar line but the final one, so the last bar's end barline is
        // added separately.
        const auto mark = [this](const CBarlineChunk* barline) {
            if (!barline)
                return;
            for (int kind = 1; kind <= 12; ++kind)
                if (barline->HasJump(kind))
                    m_present[static_cast<std::size_t>(kind)] = true;
        };
        for (int i = 0; i < m_count; ++i)
            mark(Start(i));
        mark(End(m_count - 1));
        m_openStart = ComputeOpenStart();
    }

    // The first repeat mark decides: a closing repeat or an ending met before any left repeat
    // means that the music repeats from bar 0 without a sign there.
    bool ComputeOpenStart() const
    {
        for (int i = 0; i < m_count; ++i) {
            const CBarlineChunk* barline = End(i);
            if (!barline)
                continue;
            if (EndingMask(barline) != 0 || ClosesRepeat(barline->GetKind()))
                return true;
            if (IsLeftRepeat(barline->GetKind()))
                return false;
        }
        return false;
    }

    // Gives the bar that begins at the sign, the place to go on from. A sign on the final barline
    // gives m_count, from where a walk to the last bar plays nothing; -1 means no such sign.
    int FindSystemWithJump(int kind) const
    {
        for (int i = 0; i < m_count; ++i)
            if (Has(Start(i), kind))
                return i;
        return Has(End(m_count - 1), kind) ? m_count : -1;
    }

    // Gives the bar that ends at the sign, the last one to play when a replay runs up to it.
    // FindSystemWithJump looks at start barlines instead, so the two are not interchangeable.
    int FindEndWithJump(int kind) const
    {
        for (int i = 0; i < m_count; ++i)
            if (Has(End(i), kind))
                return i;
        return -1;
    }

    bool Taken(int kind) const { return m_taken[static_cast<std::size_t>(kind)]; }
    void Take(int kind) { m_taken[static_cast<std::size_t>(kind)] = true; }

    // While the part has an al coda jump that is still to come, a to-coda sign is passed over, so
    // the first time through plays straight on.
    bool CodaAllowed() const
    {
        return !(m_present[kDcAlCoda] && !Taken(kDcAlCoda)) && !(m_present[kDsAlCoda] && !Taken(kDsAlCoda));
    }

    // The entry gets the count before the increment: 0 on the first visit, 1 on the second.
    // WalkRange reads the raised count afterwards.
    void AppendEntry(int i)
    {
        m_order.Append({i, Sys(i), m_visits[static_cast<std::size_t>(i)]++});
    }

    // Plays bars first to last, both included. A repeat section is handed over whole and returns
    // its last bar; single bars are appended here and then their end barline is checked for jumps.
    void WalkRange(int first, int last)
    {
        int i = first;
        while (i <= last) {
            bool walkedSection = false;
            if (i > 0 || !m_openStart) {
                const CBarlineChunk* start = Start(i);
                if (Sys(i) && start && (IsLeftRepeat(start->GetKind()) || start->GetKind() == 6)) {
                    i = WalkRepeatSection(i, last);
                    walkedSection = true;
                }
            } else {
                i = WalkRepeatSection(0, last);
                walkedSection = true;
            }
            if (!walkedSection) {
                if (!Sys(i))
                    return;
                AppendEntry(i);
                const CBarlineChunk* b = End(i);
                // The replay up to the fine finishes the piece, so this walk does not go on with
                // the bars after the jump.
                if (Has(b, kDcAlFine) && !Taken(kDcAlFine)) {
                    ReplayToFine(kDcAlFine);
                    return;
                }
                if (Has(b, kDsAlFine) && !Taken(kDsAlFine)) {
                    ReplayToFine(kDsAlFine);
                    return;
                }
                // When some jump lies inside a repeat, the jumps below wait for the bar's second
                // visit; otherwise they act on the first.
                if (m_visits[static_cast<std::size_t>(i)] >= 2 || !m_jumpsInsideRepeats) {
                    if (Has(b, kDcAlSegno))
                        ReplayToSegno();
                    if (Has(b, kDcAlCoda))
                        ReplayToCoda(kDcAlCoda);
                    if (Has(b, kDsAlCoda))
                        ReplayToCoda(kDsAlCoda);
                    if (Has(b, kDalSegno) && !Taken(kDalSegno)) {
                        JumpToSegno();
                        return;
                    }
                    if (Has(b, kToCoda) && !Taken(kToCoda) && CodaAllowed()) {
                        JumpToCoda();
                        return;
                    }
                    // Restarts this same walk with the current bar as its new end. With da capo
                    // after bar 3 and no repeats, the order is 0 to 3 twice. Taking the flag first
                    // stops a third round.
                    if (Has(b, kDaCapo) && !Taken(kDaCapo)) {
                        Take(kDaCapo);
                        last = i;
                        i = 0;
                        continue;
                    }
                }
            }
            // Has to come before the increment, because i may be kStop here.
            if (i > last)
                return;
            ++i;
        }
    }

    void ReplayToSegno()
    {
        if (Taken(kDcAlSegno))
            return;
        Take(kDcAlSegno);
        const int segno = FindEndWithJump(kSegno);
        if (segno >= 0)
            WalkRange(0, segno);
    }

    // Returns the bar that ends at the coda sign, or -1 if nothing was replayed. For example, with
    // al coda and the coda sign after bar 5 and to-coda after bar 2, the replay plays 0 to 2, and
    // the calling walk then goes on with bar 6.
    int ReplayToCoda(int kind)
    {
        if (Taken(kind))
            return -1;
        Take(kind);
        const int coda = FindEndWithJump(kCodaSign);
        if (coda < 0)
            return -1;
        int from = 0;
        if (kind == kDsAlCoda) {
            from = FindSystemWithJump(kSegno);
            if (from < 0)
                return -1;
        }
        // While this is set, JumpToCoda only marks its sign as taken, so the replay stops there
        // and the caller continues the music. Without it the coda would be walked from inside the
        // replay as well.
        m_alCoda = true;
        WalkRange(from, coda);
        m_alCoda = false;
        return coda;
    }

    void ReplayToFine(int kind)
    {
        if (Taken(kind))
            return;
        Take(kind);
        int from = 0;
        if (kind == kDsAlFine) {
            from = FindSystemWithJump(kSegno);
            if (from < 0)
                return;
        }
        const int fine = FindEndWithJump(kFine);
        if (fine < 0)
            return;
        // Lets a repeat section inside the replay stop at the fine in mid-repeat. It stays set,
        // and both callers end their own walk straight after.
        m_fineReplay = true;
        WalkRange(from, fine);
    }

    void JumpToSegno()
    {
        if (Taken(kDalSegno))
            return;
        Take(kDalSegno);
        const int segno = FindSystemWithJump(kSegno);
        if (segno >= 0)
            WalkRange(segno, m_count - 1);
    }

    // Outside an al coda replay this walks from the coda sign to the end of the part. Callers must
    // stop afterwards, or bars would follow the ending.
    void JumpToCoda()
    {
        if (!CodaAllowed() || Taken(kToCoda))
            return;
        Take(kToCoda);
        if (m_alCoda)
            return;
        const int coda = FindSystemWithJump(kCodaSign);
        if (coda >= 0)
            WalkRange(coda, m_count - 1);
    }

    // A closing barline that also starts another ending does not end the section: the bars after
    // it belong to the same repeat. Without a proper end the section runs to the limit.
    int FindSectionEnd(int start, int limit) const
    {
        for (int i = start; i <= limit; ++i) {
            if (!Sys(i))
                return i;
            const CBarlineChunk* b = End(i);
            if (b && EndingMask(b) == 0 && (b->GetAltEndingEnd() || ClosesRepeat(b->GetKind())))
                return i;
        }
        return limit;
    }

    // Works out for each bar a mask of the passes it sounds on, then plays the passes one after
    // another. Returns the section's last bar, the limit when a replay reached its stop sign, or
    // kStop when a jump has already played the rest.
    int WalkRepeatSection(int start, int limit)
    {
        const int end = FindSectionEnd(start, limit);
        const CBarlineChunk* first = Start(start);
        // A damaged repeat count plays the section at least once and at most 64 times.
        int passes = std::clamp(first ? first->GetRepeatCount() : 2, 1, kMaxRepeatPasses);

        // What applies to one bar: the passes it is played on, and the passes and count of a
        // repeat nested in its ending. Outside endings the default plays it on every pass.
        struct Record {
            uint64_t mask = kAllPasses;
            uint64_t nested = 0;
            int nestedCount = 0;
        };
        const std::size_t span = static_cast<std::size_t>(std::max(end - start + 1, 0));
        std::vector<Record> copies(span);
        Record running;
        uint64_t nestedUnion = 0;
        for (int j = start; j <= end; ++j) {
            const CBarlineChunk* barline = Start(j);
            if (barline && barline->GetAltEndingEnd()) {
                running = Record{};
            } else if (const uint64_t m = EndingMask(barline); m != 0) {
                running.mask = m;
                // An ending that itself opens a repeat is nested. The section's own first bar is
                // excluded, since its repeat is the one being unfolded.
                if ((IsLeftRepeat(barline->GetKind()) || barline->GetKind() == 6) && j != start) {
                    running.nested = m;
                    running.nestedCount = std::clamp(barline->GetRepeatCount(), 1, kMaxRepeatPasses);
                }
                passes = std::max(passes, HighestBit(m) + 1);
            }
            copies[static_cast<std::size_t>(j - start)] = running;
            nestedUnion |= running.nested;
        }
        passes = std::min(passes, kMaxRepeatPasses);
        std::vector<uint64_t> masks(span, 0);
        int highest = -1;
        // Widens a pass that holds a nested repeat into several passes. Take two passes where
        // ending 2 repeats twice: a bar before the endings goes from both passes to 0b011, ending
        // 1 is 0b001 and ending 2 is 0b110. That makes three passes: common bars and ending 1,
        // common bars and ending 2, then ending 2 alone.
        for (std::size_t k = 0; k < span; ++k) {
            const Record& record = copies[k];
            uint64_t result = 0;
            int width = 0;
            // Runs from the last pass down, so that each shift makes room below and pass 0 ends up
            // in the lowest bit.
            for (int n = passes - 1; n >= 0; --n) {
                const uint64_t bit = uint64_t{1} << n;
                int shift = 1;
                if ((nestedUnion & bit) != 0)
                    shift = std::max(record.nestedCount, 2);
                // The unfolded passes stay within the mask's 64 bits.
                shift = std::min(shift, kMaxRepeatPasses - width);
                if (shift <= 0)
                    break;
                // Shifting a 64-bit value by 64 is undefined in C++, hence the separate case.
                result = shift >= 64 ? 0 : result << shift;
                width += shift;
                if ((record.mask & bit) != 0)
                    result |= 1;
                if ((nestedUnion & bit) != 0 && (record.nested & bit) != 0)
                    for (int d = 1; d < shift; ++d)
                        result |= uint64_t{1} << d;
            }
            masks[k] = result;
            highest = std::max(highest, HighestBit(result));
        }
        // The nested passes may have raised the count, and the upper bound keeps the shift by e
        // below defined.
        passes = std::clamp(std::max(passes, highest + 1), 1, kMaxRepeatPasses);
        const auto maskOf = [&](int g) -> uint64_t {
            return g >= start && g <= end ? masks[static_cast<std::size_t>(g - start)] : 0;
        };

        for (int e = 0; e < passes; ++e) {
            int g = start;
            while (g <= end) {
                // A bar that is missing or not in this pass is stepped over, which is how the
                // endings of other passes are left out.
                if (!Sys(g) || (maskOf(g) & (uint64_t{1} << e)) == 0) {
                    if (g == limit)
                        break;
                    ++g;
                    continue;
                }
                AppendEntry(g);
                const CBarlineChunk* b = End(g);
                // Returning the limit makes the calling WalkRange finish its range, so remaining
                // passes are dropped as well.
                if ((m_fineReplay && Has(b, kFine)) || (m_daCapo && Has(b, kDaCapo)) || (m_alCoda && Has(b, kCodaSign)))
                    return limit;
                bool jumped = false;
                if (Has(b, kToCoda) && !Taken(kToCoda) && CodaAllowed()) {
                    const int c = FindSystemWithJump(kCodaSign);
                    // A coda outside this section ends it for good. One inside only moves the
                    // position, to the bar before it because of the increment below, and the
                    // current pass goes on.
                    if (c < start || c >= end) {
                        JumpToCoda();
                        return kStop;
                    }
                    Take(kToCoda);
                    g = c - 1;
                    jumped = true;
                }
                // Jumps act on the bar's last pass only, so its repeats are played out first. For
                // a mask of 0b011 that is pass 1.
                if (!jumped && e == HighestBit(maskOf(g))) {
                    if (Has(b, kDcAlSegno))
                        ReplayToSegno();
                    if (Has(b, kDcAlCoda))
                        if (const int r = ReplayToCoda(kDcAlCoda); r >= 0)
                            g = r;
                    if (Has(b, kDsAlCoda))
                        if (const int r = ReplayToCoda(kDsAlCoda); r >= 0)
                            g = r;
                    if (Has(b, kDcAlFine) && !Taken(kDcAlFine)) {
                        ReplayToFine(kDcAlFine);
                        return kStop;
                    }
                    if (Has(b, kDsAlFine) && !Taken(kDsAlFine)) {
                        ReplayToFine(kDsAlFine);
                        return kStop;
                    }
                    if (Has(b, kDalSegno) && !Taken(kDalSegno)) {
                        const int s = FindSystemWithJump(kSegno);
                        Take(kDalSegno);
                        // A segno outside the section plays from there to the end of the part. One
                        // inside is reached within the same pass, and the flag taken above keeps
                        // the sign from acting again.
                        if (s < start || s >= end) {
                            if (s >= 0)
                                WalkRange(s, m_count - 1);
                            return kStop;
                        }
                        g = s - 1;
                    }
                    if (Has(b, kDaCapo) && !Taken(kDaCapo)) {
                        Take(kDaCapo);
                        // Makes the nested walk stop at the da capo sign even within a repeat.
                        // Afterwards this section carries on from the same bar.
                        m_daCapo = true;
                        WalkRange(0, g);
                        m_daCapo = false;
                    }
                }
                if (g == limit)
                    break;
                ++g;
            }
        }
        return end;
    }

    CSystemManager& m_manager;
    CMidiPlayOrder& m_order;
    // Must stay declared before m_visits, whose size is initialised from it.
    int m_count;
    std::vector<int> m_visits;
    std::array<bool, 13> m_taken{};
    std::array<bool, 13> m_present{};
    bool m_alCoda = false;
    bool m_fineReplay = false;
    bool m_daCapo = false;
    bool m_jumpsInsideRepeats = false;
    bool m_openStart = false;
};

} // namespace

// Finds the first time the system sounds; later repeats of it are not reported.
int CMidiPlayOrder::FindEntryOfSystem(const CSystem* system) const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].system == system)
            return static_cast<int>(i);
    return -1;
}

int CMidiPlayOrder::FindEntryNearSystem(const CSystem* system, bool forward, bool backward) const
{
    int found = FindEntryOfSystem(system);
    const CSystem* next = system;
    const CSystem* previous = system;
    // Moves one system outwards per round, the next before the previous, so the following one wins
    // at equal distance. Stops when both directions have run out, and with neither allowed only an
    // exact match counts.
    while (found < 0 && system) {
        next = forward && next ? next->GetNext() : nullptr;
        if (next && (found = FindEntryOfSystem(next)) >= 0)
            break;
        previous = backward && previous ? previous->GetPrevious() : nullptr;
        if (previous && (found = FindEntryOfSystem(previous)) >= 0)
            break;
        if (!next && !previous)
            break;
    }
    return found;
}

CMidiSystem* CMidiPlayOrder::GetMidiSystem(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    const CSystem* system = m_entries[static_cast<std::size_t>(index)].system;
    return system ? system->GetMidiSystem() : nullptr;
}

const std::vector<int64_t>& CMidiPlayOrder::Starts() const
{
    // The list is current when it has one element more than the entries, the extra one being the
    // total. Changes in bar length do not alter the size, so they need ForgetTimes.
    if (m_starts.size() != m_entries.size() + 1) {
        m_starts.assign(1, 0);
        m_starts.reserve(m_entries.size() + 1);
        // Summed in 64 bits, as a heavily repeated part could exceed 32 bits; the getters cap the
        // result at INT32_MAX.
        int64_t sum = 0;
        for (int i = 0; i < GetCount(); ++i) {
            // An entry without a MIDI bar takes no time but keeps its place, so indexes still
            // match the entries.
            if (const CMidiSystem* bar = GetMidiSystem(i))
                sum += bar->GetPlayedLength();
            m_starts.push_back(sum);
        }
    }
    return m_starts;
}

int32_t CMidiPlayOrder::GetStartTimeOfEntry(int index) const
{
    const std::vector<int64_t>& starts = Starts();
    // An index equal to the count gives the end of the last entry, and a negative one gives 0.
    const auto at = static_cast<std::size_t>(std::clamp(index, 0, GetCount()));
    return static_cast<int32_t>(std::min<int64_t>(starts[at], INT32_MAX));
}

int32_t CMidiPlayOrder::GetTotalLength() const
{
    return IsEmpty() ? 0 : static_cast<int32_t>(std::min<int64_t>(Starts().back(), INT32_MAX));
}

int CMidiPlayOrder::FindEntryAtTime(int32_t time) const
{
    // The first entry whose end lies after the time.
    const std::vector<int64_t>& starts = Starts();
    // Skips the leading 0 so that entry ends are compared. With starts 0, 1920 and 3840, time 1920
    // finds 3840 and gives entry 1: a bar line belongs to the bar it begins. Entries of zero
    // length are never chosen when a later one holds the time.
    const auto end = std::upper_bound(starts.begin() + 1, starts.end(), int64_t{time});
    // At or past the end the last entry is given. An empty order gives 0, so check the count
    // before using the result as an index.
    if (end == starts.end())
        return std::max(GetCount() - 1, 0);
    return static_cast<int>(end - starts.begin()) - 1;
}

void CMidiPlayOrder::BuildUnfolded(CPart* part)
{
    // Comes before the null check, so a missing part leaves an empty order and not the previous
    // one.
    Clear();
    if (!part)
        return;
    CPlayOrderBuilder builder(part->GetSystemManager(), *this);
    builder.Build();
}

std::unique_ptr<CMidiPlayOrder> CMidiPart::BuildPlayOrder() const
{
    CPart* part = GetScorePart();
    if (!part)
        return nullptr;
    auto order = std::make_unique<CMidiPlayOrder>();
    bool selected = false;
    CSystemManager& manager = part->GetSystemManager();
    // Each selected system is taken once, in score order and without unfolding repeats. The first
    // gap after the run ends it, so a second selected stretch is left out.
    for (CSystem* system = manager.GetFirstSystem(); system; system = system->GetNext()) {
        if (system->HasSelectedMeasure()) {
            order->Append({system->GetIndex(), system, 0});
            selected = true;
        } else if (selected) {
            break;
        }
    }
    if (!selected)
        order->BuildUnfolded(part);
    return order;
}

/*
 * Measures how well a found score matches the true one and turns the tallies into text.
 * CompareScores runs in a fixed order: MapStaves matches staves over the whole score, the found
 * staves are put in the truth's order, AlignBars pairs the bars, and CompareStaffBar scores the
 * staves. The reordering must come before the alignment, which compares staves by index. Inside a
 * bar, events and words are matched as sorted bags, so a found item serves at most one true item.
 * CompareWords adds the free text to a tally separately. A null error sink turns the reports off.
 */
#include "ScoreCompare.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace omreval {

namespace {

// Sort keys of an event: pitch alone, and pitch with onset and value.
int64_t FullKey(const BarEvent& e) {
    // Onset sits on top, so sorting by key sorts by time first. Dots and the duration code have
    // four bits each, and the pitch is shifted by one so that a rest (-1) becomes 0. Pitch 60,
    // code 4 and one dot give 61 * 256 + 4 * 16 + 1 = 15681 below the onset. Voice, tuplet and
    // chord are left out, so a difference in those alone does not make a note wrong.
    return (int64_t(e.onset) << 24) | (int64_t(e.pitch + 1) << 8) | (e.durationCode << 4) | e.dots;
}

// One staff of one bar as two sorted lists, ready for Common.
struct StaffKeys {
    std::vector<int> pitches;      // notes and rests (-1)
    std::vector<int64_t> full;     // notes and rests
};

// Size of the bag intersection, found in one merge pass; both lists must be sorted. Duplicates
// pair one to one: {60, 60, 64} and {60, 64, 64} share 2.
template <typename T>
int Common(const std::vector<T>& a, const std::vector<T>& b) {
    int n = 0;
    for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        if (a[i] < b[j]) ++i;
        else if (b[j] < a[i]) ++j;
        else ++n, ++i, ++j;
    }
    return n;
}

// Keys are built and sorted once per bar, because AlignBars compares each bar with many others.
// Indexed by bar, then by staff.
std::vector<std::vector<StaffKeys>> KeysOf(const std::vector<ScoreBar>& bars) {
    std::vector<std::vector<StaffKeys>> keys(bars.size());
    for (size_t b = 0; b < bars.size(); ++b) {
        keys[b].resize(bars[b].size());
        for (size_t s = 0; s < bars[b].size(); ++s) {
            StaffKeys& k = keys[b][s];
            for (const BarEvent& e : bars[b][s].events) {
                k.pitches.push_back(e.pitch);
                k.full.push_back(FullKey(e));
            }
            std::sort(k.pitches.begin(), k.pitches.end());
            std::sort(k.full.begin(), k.full.end());
        }
    }
    return keys;
}

// Likeness of two bars, staff by staff at the same index. An event right in everything adds 2, one
// with only its pitch right adds 1, so a bar with wrong rhythm still attracts its partner. Staves
// beyond the shorter bar add nothing.
double Similarity(const std::vector<StaffKeys>& a, const std::vector<StaffKeys>& b) {
    // Any pair gains a little, so that bars alike in nothing (empty ones) still pair in order.
    double sum = 0.5;
    for (size_t s = 0; s < std::min(a.size(), b.size()); ++s)
        sum += Common(a[s].pitches, b[s].pitches) + Common(a[s].full, b[s].full);
    return sum;
}

// Codes 1 and 2 share the whole-note kind; a code outside 1 to 6 falls into the shortest kind.
int KindOfValue(int code) {
    switch (code) {
    case 1:
    case 2: return kWhole;
    case 3: return kHalf;
    case 4: return kQuarter;
    case 5: return kEighth;
    case 6: return kSixteenth;
    default: return kShorter;
    }
}

// Pairs equal words of the two bags: the true ones are counted and the
// right ones tallied, the found ones left over are extra. Each word missed
// or read in excess is reported with `where` before it.
template <typename Skip>
void CompareBags(std::vector<std::string> truth, std::vector<std::string> found, Count& count, int& extra,
                 const std::string& where, ErrorSink errors, void* context, Skip skip) {
    // The lists are taken by value because the merge below needs them sorted, while the caller's
    // order stays as it was.
    std::sort(truth.begin(), truth.end());
    std::sort(found.begin(), found.end());
    auto report = [&](const std::string& word, const char* what) {
        if (errors) errors(context, where + " \"" + word + "\": " + what);
    };
    count.truth += int(truth.size());
    size_t i = 0, j = 0;
    while (i < truth.size() || j < found.size()) {
        // The end tests come first so that neither list is read past its end. When one list runs
        // out, the rest of the other is drained as missed or extra.
        if (j == found.size() || (i < truth.size() && truth[i] < found[j])) {
            report(truth[i++], "missed");
        } else if (i == truth.size() || found[j] < truth[i]) {
            // Skip is asked only about found words left without a true partner. The comma keeps
            // the count and the report under the same condition.
            if (!skip(found[j])) ++extra, report(found[j], "read, not in the score");
            ++j;
        } else {
            ++count.right, ++i, ++j;
        }
    }
}

// For bags where no word is excused: a found word left over counts as extra.
void CompareBags(const std::vector<std::string>& truth, const std::vector<std::string>& found, Count& count,
                 int& extra, const std::string& where, ErrorSink errors, void* context) {
    CompareBags(truth, found, count, extra, where, errors, context, [](const std::string&) { return false; });
}

// The lyrics and chord names of a found bar no true bar took.
void CountExtraWords(const StaffBar& f, ScoreTally& tally) {
    tally.extraLyrics += int(f.lyrics.size());
    tally.extraChords += int(f.chords.size());
}

// Bars, staves and voices are numbered from 1 in the text but from 0 in the code. Without a sink
// nothing is formatted.
void Report(ErrorSink errors, void* context, int bar, size_t staff, const BarEvent& e, const char* what) {
    if (!errors) return;
    char line[200];
    std::snprintf(line, sizeof line, "bar %d staff %zu voice %d onset %d %s %d value %d dots %d%s%s%s: %s", bar + 1,
                  staff + 1, e.voice + 1, e.onset, e.pitch < 0 ? "rest" : "pitch", e.pitch, e.durationCode, e.dots,
                  e.tuplet ? " tuplet" : "", e.chord ? " chord" : "", e.twoVoices ? " two-voice bar" : "", what);
    errors(context, line);
}

// Notes and rests of one staff's paired bars.
void CompareStaffBar(const StaffBar& t, const StaffBar* f, int bar, size_t staff, ScoreTally& tally, ErrorSink errors,
                     void* context) {
    // A null bar leaves this list empty, so the true notes and rests all count as missed. Pointers
    // are sorted instead of events, leaving the found bar unchanged.
    std::vector<const BarEvent*> found;
    if (f)
        for (const BarEvent& e : f->events) found.push_back(&e);
    std::sort(found.begin(), found.end(), [](const BarEvent* a, const BarEvent* b) { return FullKey(*a) < FullKey(*b); });
    std::vector<bool> taken(found.size());
    std::vector<int> foundPitches;
    for (const BarEvent* e : found)
        if (e->pitch >= 0) foundPitches.push_back(e->pitch);
    // The events were ordered by onset first, so their pitches need a sort of their own before
    // Common can merge them.
    std::sort(foundPitches.begin(), foundPitches.end());
    std::vector<int> truePitches;
    for (const BarEvent& e : t.events) {
        const int64_t key = FullKey(e);
        // The search lands on the first found event with this key, then steps over those already
        // taken. If two voices share the same note and only one was found, the first true note is
        // right and the second is missed.
        auto it = std::lower_bound(found.begin(), found.end(), key,
                                   [](const BarEvent* a, int64_t k) { return FullKey(*a) < k; });
        while (it != found.end() && FullKey(**it) == key && taken[size_t(it - found.begin())]) ++it;
        const bool right = it != found.end() && FullKey(**it) == key;
        if (right) taken[size_t(it - found.begin())] = true;
        if (e.pitch < 0) {
            ++tally.rests.truth;
            tally.rests.right += right;
            if (!right) Report(errors, context, bar, staff, e, "rest missed or read wrong");
            continue;
        }
        truePitches.push_back(e.pitch);
        ++tally.notes.truth;
        tally.notes.right += right;
        // A note is counted under several kinds: one for its value, one for one or two voices, and
        // dotted, tuplet or chord where they apply. The kinds therefore overlap and do not add up
        // to the note count. Their flags come from the true note, not the found one.
        auto kind = [&](int k) { ++tally.byKind[size_t(k)].truth, tally.byKind[size_t(k)].right += right; };
        kind(KindOfValue(e.durationCode));
        if (e.dots) kind(kDotted);
        if (e.tuplet) kind(kInTuplet);
        if (e.chord) kind(kInChord);
        kind(e.twoVoices ? kTwoVoices : kOneVoice);
        if (!right) Report(errors, context, bar, staff, e, "note missed or read wrong");
    }
    std::sort(truePitches.begin(), truePitches.end());
    // Pitches are matched within the bar regardless of onset and value, which separates wrong
    // pitches from wrong rhythm.
    tally.pitchAlone.truth += int(truePitches.size());
    tally.pitchAlone.right += Common(truePitches, foundPitches);
    for (size_t i = 0; i < found.size(); ++i)
        if (!taken[i]) {
            // A misread event costs twice, once as missed and once as extra. A true quarter on
            // pitch 60 read as an eighth gives notes 0/1 and one extra note, yet pitch alone 1/1.
            ++(found[i]->pitch < 0 ? tally.extraRests : tally.extraNotes);
            Report(errors, context, bar, staff, *found[i], "read, not in the score");
        }
    const std::string where = "bar " + std::to_string(bar + 1) + " staff " + std::to_string(staff + 1);
    CompareBags(t.lyrics, f ? f->lyrics : std::vector<std::string>{}, tally.lyrics, tally.extraLyrics,
                where + " lyric", errors, context);
    CompareBags(t.chords, f ? f->chords : std::vector<std::string>{}, tally.chordNames, tally.extraChords,
                where + " chord", errors, context);
    // Clef, key and time are scored only where there is a found staff to compare; a bar without a
    // partner does not lower their rates.
    if (!f) return;
    ++tally.clefs.truth, ++tally.keys.truth, ++tally.times.truth;
    tally.clefs.right += t.clef == f->clef;
    tally.keys.right += t.key == f->key;
    const bool timeRight = t.numerator == f->numerator && t.denominator == f->denominator;
    tally.times.right += timeRight;
    if (errors && (t.clef != f->clef || t.key != f->key || !timeRight)) {
        char line[160];
        std::snprintf(line, sizeof line, "bar %d staff %zu clef %d key %d time %d/%d: read as clef %d key %d time %d/%d",
                      bar + 1, staff + 1, t.clef, t.key, t.numerator, t.denominator, f->clef, f->key, f->numerator,
                      f->denominator);
        errors(context, line);
    }
}

}  // namespace

// Returns, for each truth staff, the index of its found staff, or -1 if it got none. The indices
// rise from top to bottom, as the pairing never crosses staves.
std::vector<int> MapStaves(const std::vector<ScoreBar>& truth, const std::vector<ScoreBar>& found) {
    // Each staff's pitches over the whole score (rests at 128).
    auto histograms = [](const std::vector<ScoreBar>& bars) {
        std::vector<std::array<int, 129>> h;
        for (const ScoreBar& bar : bars) {
            if (h.size() < bar.size()) h.resize(bar.size(), std::array<int, 129>{});
            // The shift and remainder send a rest to the last slot and leave pitches alone: -1
            // gives 128 % 129 = 128, and 60 gives 189 % 129 = 60.
            for (size_t s = 0; s < bar.size(); ++s)
                for (const BarEvent& e : bar[s].events) ++h[s][size_t(std::clamp(e.pitch, -1, 127) + 129) % 129];
        }
        return h;
    };
    const auto th = histograms(truth), fh = histograms(found);
    const size_t n = th.size(), m = fh.size();
    std::vector<int> slots(n, -1);
    // The order-keeping pairing of truth staves with found staves that shares the most.
    std::vector<int> best((n + 1) * (m + 1), 0);
    // Cell (i, j) holds the best sum for the first i truth staves and first j found ones; row and
    // column 0 stay 0.
    auto at = [&](size_t i, size_t j) { return i * (m + 1) + j; };
    auto shared = [&](size_t i, size_t j) {
        int sum = 1;  // staves alike in nothing still pair in order
        for (size_t p = 0; p < 129; ++p) sum += std::min(th[i][p], fh[j][p]);
        return sum;
    };
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j)
            best[at(i, j)] = std::max({best[at(i - 1, j)], best[at(i, j - 1)], best[at(i - 1, j - 1)] + shared(i - 1, j - 1)});
    // Walks back from the full problem, dropping a staff whenever that costs nothing; otherwise
    // the two must have been paired. If two truth staves share 11 and 4 with a single found one,
    // best(2, 1) equals best(1, 1) = 11, so the second is dropped and the result is {0, -1}.
    for (size_t i = n, j = m; i && j;) {
        if (best[at(i, j)] == best[at(i - 1, j)]) --i;
        else if (best[at(i, j)] == best[at(i, j - 1)]) --j;
        else slots[--i] = int(--j);
    }
    return slots;
}

const char* NoteKindName(int kind) {
    // Indexed by kind, so the names must stand in the order of the kind constants.
    static const char* const names[kNoteKinds] = {"whole", "half", "quarter", "eighth", "16th", "32nd and shorter",
                                                   "dotted", "in tuplets", "in chords", "in one-voice bars",
                                                   "in two-voice bars"};
    return kind >= 0 && kind < kNoteKinds ? names[kind] : "";
}

// Adds raw counts instead of rates, so a long score weighs more than a short one in the total.
void ScoreTally::Add(const ScoreTally& t) {
    notes.Add(t.notes), pitchAlone.Add(t.pitchAlone), rests.Add(t.rests);
    clefs.Add(t.clefs), keys.Add(t.keys), times.Add(t.times);
    barCount.Add(t.barCount), scores.Add(t.scores), barsPaired.Add(t.barsPaired);
    extraNotes += t.extraNotes, extraRests += t.extraRests;
    text.Add(t.text), lyrics.Add(t.lyrics), chordNames.Add(t.chordNames);
    extraText += t.extraText, extraLyrics += t.extraLyrics, extraChords += t.extraChords;
    for (size_t k = 0; k < byKind.size(); ++k) byKind[k].Add(t.byKind[k]);
}

// Returns, for each found bar, the index of its true bar, or -1 if it has none. Pairs keep the
// order of both scores. The early return for an empty side also keeps the band's division by n
// valid.
std::vector<int> AlignBars(const std::vector<ScoreBar>& truth, const std::vector<ScoreBar>& found) {
    const size_t n = truth.size(), m = found.size();
    std::vector<int> pairs(m, -1);
    if (!n || !m) return pairs;
    const auto tk = KeysOf(truth), fk = KeysOf(found);
    // Only cells near the scaled diagonal are scored: a band wide enough for
    // the difference of the counts and a few bars' drift besides.
    const long band = long(std::max(n, m) - std::min(n, m)) + 16;
    // Scales the truth index to the found count. With 100 true and 90 found bars the band is 26,
    // so true index 50 maps to 45 and reaches found indices 19 to 71.
    auto inBand = [&](size_t i, size_t j) { return std::labs(long(i * m / n) - long(j)) <= band; };
    constexpr double kNone = -std::numeric_limits<double>::infinity();
    std::vector<double> best((n + 1) * (m + 1), kNone);
    std::vector<uint8_t> move((n + 1) * (m + 1), 0);  // 1 pair, 2 truth bar alone, 3 found bar alone
    auto at = [&](size_t i, size_t j) -> size_t { return i * (m + 1) + j; };
    best[0] = 0;
    for (size_t i = 0; i <= n; ++i)
        for (size_t j = 0; j <= m; ++j) {
            if (i == 0 && j == 0) continue;
            // Skipped cells keep minus infinity, so no path runs through them. Row and column 0
            // are not skipped, which lets either score begin with unpaired bars.
            if (i && j && !inBand(i - 1, j - 1) && !inBand(i, j)) continue;
            double value = kNone;
            uint8_t step = 0;
            // Pairing is tried first and the other moves must be strictly better, so a tie goes to
            // the pair. Leaving a bar alone adds nothing to the sum.
            if (i && j && best[at(i - 1, j - 1)] > kNone) {
                value = best[at(i - 1, j - 1)] + Similarity(tk[i - 1], fk[j - 1]);
                step = 1;
            }
            if (i && best[at(i - 1, j)] > value) value = best[at(i - 1, j)], step = 2;
            if (j && best[at(i, j - 1)] > value) value = best[at(i, j - 1)], step = 3;
            best[at(i, j)] = value;
            move[at(i, j)] = step;
        }
    // Follows the recorded moves back from the last cell. The break ends the walk at a cell
    // without a move, which would otherwise loop forever.
    for (size_t i = n, j = m; i || j;) {
        const uint8_t step = move[at(i, j)];
        if (step == 1) pairs[--j] = int(--i);
        else if (step == 2) --i;
        else if (step == 3) --j;
        else break;
    }
    return pairs;
}

ScoreTally CompareScores(const std::vector<ScoreBar>& truth, const std::vector<ScoreBar>& found, ErrorSink errors,
                         void* context) {
    ScoreTally tally;
    // The found staves in the truth's order; those no truth staff took follow.
    const std::vector<int> slots = MapStaves(truth, found);
    std::vector<ScoreBar> reordered(found.size());
    for (size_t b = 0; b < found.size(); ++b) {
        std::vector<bool> used(found[b].size());
        for (int slot : slots) {
            // After this, index s means the same staff in both scores; a truth staff without a
            // partner gets a blank one to hold its place. With slots {0, 2} and three found
            // staves, the new order is 0, 2, 1.
            reordered[b].push_back(slot >= 0 && size_t(slot) < found[b].size() ? found[b][size_t(slot)] : StaffBar{});
            if (slot >= 0 && size_t(slot) < used.size()) used[size_t(slot)] = true;
        }
        for (size_t s = 0; s < found[b].size(); ++s)
            if (!used[s]) reordered[b].push_back(found[b][s]);
    }
    const std::vector<int> pairs = AlignBars(truth, reordered);
    // Turns the pairing round, from found to true bars. The pointers refer into reordered, which
    // must not change from here on. Notes, rests and words of unpaired found bars count as extra
    // without being reported.
    std::vector<const ScoreBar*> partner(truth.size(), nullptr);
    for (size_t j = 0; j < pairs.size(); ++j)
        if (pairs[j] >= 0) partner[size_t(pairs[j])] = &reordered[j];
        else
            for (const StaffBar& s : reordered[j]) {
                for (const BarEvent& e : s.events) ++(e.pitch < 0 ? tally.extraRests : tally.extraNotes);
                CountExtraWords(s, tally);
            }
    for (size_t b = 0; b < truth.size(); ++b) {
        const ScoreBar* f = partner[b];
        tally.barsPaired.truth += 1;
        tally.barsPaired.right += f != nullptr;
        if (!f && errors) {
            char line[64];
            std::snprintf(line, sizeof line, "bar %zu: no bar found for it", b + 1);
            errors(context, line);
        }
        for (size_t s = 0; s < truth[b].size(); ++s)
            CompareStaffBar(truth[b][s], f && s < f->size() ? &(*f)[s] : nullptr, int(b), s, tally, errors, context);
        // Found staves beyond those of the true bar have nothing to be compared with, so their
        // content is all extra.
        if (f)
            for (size_t s = truth[b].size(); s < f->size(); ++s) {
                for (const BarEvent& e : (*f)[s].events) ++(e.pitch < 0 ? tally.extraRests : tally.extraNotes);
                CountExtraWords((*f)[s], tally);
            }
    }
    const int n = int(truth.size()), m = int(found.size());
    // Each bar too many or too few takes one off: 10 true bars against 12 found give 8/10, and
    // against 25 give 0/10. The scores tally asks only whether the counts are equal, not whether
    // the bars paired.
    tally.barCount = {n, std::max(0, n - std::abs(n - m))};
    tally.scores = {1, n == m ? 1 : 0};
    return tally;
}

void CompareWords(const ScoreWords& truth, const ScoreWords& found, ScoreTally& tally, ErrorSink errors,
                  void* context) {
    // Sorted because unscoredWord looks words up by binary search. Such a word is never used up,
    // so repeated readings of it are all excused, but a found word equal to a true one is paired
    // before this is asked.
    std::vector<std::string> unscored = truth.unscored;
    std::sort(unscored.begin(), unscored.end());
    // A metronome figure may be read with the brackets around it.
    auto unscoredWord = [&](std::string word) {
        std::erase_if(word, [](char c) { return c == '(' || c == ')'; });
        return std::binary_search(unscored.begin(), unscored.end(), word);
    };
    CompareBags(truth.words, found.words, tally.text, tally.extraText, "text", errors, context, unscoredWord);
}

std::string DescribeScore(const ScoreTally& t) {
    char extra[96];
    std::snprintf(extra, sizeof extra, " [extra notes %d, extra rests %d]", t.extraNotes, t.extraRests);
    // The overall word rate pools the three word tallies, which are also listed one by one behind
    // it.
    Count words = t.text;
    words.Add(t.lyrics), words.Add(t.chordNames);
    char extraWords[96];
    // The leading bracket closes the one opened before the text rate in the return below.
    std::snprintf(extraWords, sizeof extraWords, ") [extra words %d: text %d, lyrics %d, chord names %d]",
                  t.extraText + t.extraLyrics + t.extraChords, t.extraText, t.extraLyrics, t.extraChords);
    return Rate("notes", t.notes) + ", " + Rate("pitch alone", t.pitchAlone) + ", " + Rate("rests", t.rests) + ", " +
           Rate("clefs", t.clefs) + ", " + Rate("keys", t.keys) + ", " + Rate("time signatures", t.times) + ", " +
           Rate("bar count", t.barCount) + ", " + Rate("bars paired", t.barsPaired) + ", " +
           Rate("scores with every bar", t.scores) + extra + "; " + Rate("words", words) + " (" + Rate("text", t.text) +
           ", " + Rate("lyrics", t.lyrics) + ", " + Rate("chord names", t.chordNames) + extraWords;
}

std::string DescribeKinds(const ScoreTally& t) {
    std::string text;
    for (int k = 0; k < kNoteKinds; ++k) {
        // Kinds the truth does not contain are left out of the list.
        if (!t.byKind[size_t(k)].truth) continue;
        text += (text.empty() ? "" : ", ") + Rate(NoteKindName(k), t.byKind[size_t(k)]);
    }
    return text;
}

}  // namespace omreval

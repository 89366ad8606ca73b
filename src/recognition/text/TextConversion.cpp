// The conversion of the page's text lines after the sign passes: chord lines,
// expression words, lyric lines and free text, through the page score builder.

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/CodePage.h"
#include "recognition/build/PageScoreBuilder.h"
#include "recognition/engine/SvmOcrEngine.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/text/ChordNames.h"
#include "recognition/text/TextKeywords.h"
#include "recognition/text/TextRecognizer.h"
#include "recognition/text/WordDictionary.h"
#include "score/Measure.h"
#include "score/records/GuitarChunkData.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/SpanLines.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// The seeks and adds here share this one builder cursor, so a seek made for one step stays in
// force for the next unless the cursors are saved and restored.
constexpr int kCursor = 0;

bool HasLetter(const std::string& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

bool IsAlnum(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool HasLetterOrDigit(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), IsAlnum);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "1.", "2." before a line's first syllable: the verse's number, no syllable; a worn copy may lose its dot.
bool IsVerseNumber(const std::string& text)
{
    // Counts the leading digits, then allows one closing dot: "12" and "12." pass, while ".",
    // "1st" and "1.a" do not.
    const size_t digits = size_t(std::find_if_not(text.begin(), text.end(), IsDigit) - text.begin());
    return digits >= 1 && (digits == text.size() || (digits + 1 == text.size() && text.back() == '.'));
}

bool IsLetter(unsigned char c)
{
    // Code page 1252: the ASCII letters and the accented ones from 0xC0 on, less the two signs among them.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

bool IsLowerLetter(unsigned char c)
{
    // In code page 1252 the small accented letters begin at 0xDF, the sharp s; 0xF7 among them is
    // the division sign.
    return (c >= 'a' && c <= 'z') || (c >= 0xDF && c != 0xF7);
}

// A chord line's vote: a word that parses is for it; a mark without letters or figures (a tenuto stroke), and a
// word that starts with a root and holds a figure or sign no prose word holds (a worn "m7" read "n17"), tell
// nothing either way. A lone figure is a fingering or a number, against.
enum class ChordVote { For, Against, None };

ChordVote VoteOnChordLine(const std::string& text)
{
    CGuitarChunkData chord = ClearedChordData();
    if (ParseChordName(text, chord))
        return ChordVote::For;
    if (!std::any_of(text.begin(), text.end(), [](char c) { return IsLetter(static_cast<unsigned char>(c)); }))
        return std::any_of(text.begin(), text.end(), IsDigit) ? ChordVote::Against : ChordVote::None;
    // strchr also finds the terminating zero of its list, so a zero byte has to be ruled out
    // before the call.
    const auto prose = [](char c) {
        return IsLetter(static_cast<unsigned char>(c)) || (c != 0 && std::strchr(".,;:'!?\"-", c));
    };
    // A letter was found above, so text[0] exists. Of the words that did not parse, one like
    // "Cn17" abstains because of its figures, while one like "Coda" is prose throughout and votes
    // against.
    if (text[0] >= 'A' && text[0] <= 'G' && !std::all_of(text.begin(), text.end(), prose))
        return ChordVote::None;
    return ChordVote::Against;
}

LTRBRect Union(const LTRBRect& a, const LTRBRect& b)
{
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// A chord name the word builder cut inside ("Amaj" "7", "Em" "aj" "7"): names stand a beat or
// more apart, so a next word closer than a quarter of the words' height that starts no name of
// its own (no root) and reads as none alone is the rest of the name when the two read as one.
std::vector<CTextItem> JoinCutChordNames(const std::vector<CTextItem>& words)
{
    std::vector<CTextItem> joined;
    for (const CTextItem& w : words) {
        if (!joined.empty() && !w.text.empty() && !(w.text[0] >= 'A' && w.text[0] <= 'G')) {
            CTextItem& last = joined.back();
            const int32_t height = std::max(last.rect.bottom - last.rect.top, w.rect.bottom - w.rect.top);
            CGuitarChunkData chord = ClearedChordData();
            // For words 20 high the gap must be under 5; overlapping words have a negative gap and
            // pass. The test runs against the name as joined so far, so "Em", "aj", "7" can grow
            // piece by piece, provided each longer form parses.
            if (4 * (w.rect.left - last.rect.right) < height && !ParseChordName(w.text, chord)
                && ParseChordName(last.text + w.text, chord)) {
                last.text += w.text;
                last.rect = Union(last.rect, w.rect);
                continue;
            }
        }
        joined.push_back(w);
    }
    return joined;
}

// Recognised texts are code page 1252; the score keeps UTF-8.
std::string ScoreText(const std::string& text)
{
    return DecodeToUtf8(text, kEncodingCp1252);
}

} // namespace

// Undoes two confusions between look-alike characters, working on single code page 1252 bytes, so
// it must run before the text becomes UTF-8. The figure one is settled first, because an 'l' it
// makes then counts as the small letter before a doubtful capital.
std::string RepairSyllableLetters(std::string syllable)
{
    const size_t n = syllable.size();
    const auto letterAt = [&](size_t k) { return k < n && IsLetter(static_cast<unsigned char>(syllable[k])); };
    for (size_t k = 0; k < n;) {
        if (syllable[k] != '1') {
            ++k;
            continue;
        }
        size_t end = k;
        while (end < n && syllable[end] == '1')
            ++end;
        // The whole run of ones is judged by its neighbours: "a11" becomes "all" and "1a" becomes
        // "la", but "11" with no letter beside it stays a number.
        if ((k > 0 && letterAt(k - 1)) || letterAt(end))
            std::fill(syllable.begin() + std::ptrdiff_t(k), syllable.begin() + std::ptrdiff_t(end), 'l');
        k = end;
    }
    // Capitals that differ from their small forms only in size. Going left to right, each lowered
    // letter vouches for the next: "sOS" becomes "soS" and then "sos". The first letter is left
    // alone, since it may be a true capital.
    static constexpr std::string_view kSameShape = "CSOUVWXZ";
    for (size_t k = 1; k < n; ++k)
        if (kSameShape.find(syllable[k]) != std::string_view::npos
            && IsLowerLetter(static_cast<unsigned char>(syllable[k - 1])))
            syllable[k] = char(syllable[k] - 'A' + 'a');
    return syllable;
}

// Cuts a word that runs over several columns of events into one piece per column, or returns it
// whole as soon as one test fails; there is no partial split. The centres must be sorted
// ascending, as the binary searches depend on it. Pieces are copies of the word with their own
// text and left and right edges, and with alternative and gaps cleared.
std::vector<CTextItem> SplitAcrossColumns(const CTextItem& word, const std::vector<int32_t>& centres)
{
    std::vector<CTextItem> pieces{word};
    const std::string& text = word.text;
    const std::vector<CGlyphGap>& gaps = word.gaps;
    if (gaps.empty() || text.find_first_of("-_ ") != std::string::npos)
        return pieces;
    // The columns under the word, each from its first to its last centre: events less than half the
    // word's height apart (two voices, a chord's displaced heads, an accidental's) are one column.
    struct Column {
        int32_t first;
        int32_t last;
    };
    const int32_t apart = std::max(1, word.Height() / 2);
    std::vector<Column> columns;
    for (auto c = std::upper_bound(centres.begin(), centres.end(), word.rect.left);
         c != centres.end() && *c < word.rect.right; ++c)
        if (columns.empty() || *c - columns.back().first >= apart)
            columns.push_back({*c, *c});
        else
            columns.back().last = *c;
    if (columns.size() < 2)
        return pieces;
    const auto width = [&](size_t g) { return gaps[g].right - gaps[g].left; };
    // Between each two neighbouring columns the widest gap.
    std::vector<size_t> cuts;
    for (size_t c = 0; c + 1 < columns.size(); ++c) {
        size_t best = gaps.size();
        for (size_t g = 0; g < gaps.size(); ++g) {
            // Twice the gap's middle is compared with twice the centres, so no half pixel is lost.
            // Of equally wide gaps the leftmost stays chosen.
            const int64_t mid2 = int64_t(gaps[g].left) + gaps[g].right;
            if (mid2 > 2 * int64_t(columns[c].last) && mid2 < 2 * int64_t(columns[c + 1].first)
                && (best == gaps.size() || width(g) > width(best)))
                best = g;
        }
        // Every pair of neighbouring columns needs its own gap, and the cuts must ascend, because
        // the pieces are taken from the text from left to right.
        if (best == gaps.size() || (!cuts.empty() && best <= cuts.back()))
            return pieces;
        cuts.push_back(best);
    }
    // Syllables stand well apart, farther than any two letters of one syllable.
    int32_t narrowestCut = INT32_MAX;
    for (size_t g : cuts)
        narrowestCut = std::min(narrowestCut, width(g));
    // The narrowest cut must be at least a tenth of the word's height: 4 for a word 40 high.
    if (10 * narrowestCut < word.Height())
        return pieces;
    // Every gap left uncut must be narrower than two thirds of the narrowest cut. With a cut of 9,
    // another gap of 6 keeps the word whole and one of 5 does not.
    for (size_t g = 0; g < gaps.size(); ++g)
        if (std::find(cuts.begin(), cuts.end(), g) == cuts.end() && 2 * narrowestCut <= 3 * width(g))
            return pieces;
    std::vector<CTextItem> split;
    size_t from = 0;
    int32_t left = word.rect.left;
    for (size_t k = 0; k <= cuts.size(); ++k) {
        // A gap's position serves as the index of the first character after it, so it ends one
        // piece and starts the next. An empty piece or an index past the text abandons the split.
        const size_t to = k < cuts.size() ? gaps[cuts[k]].at : text.size();
        if (to <= from || to > text.size())
            return pieces;
        CTextItem piece = word;
        piece.text = text.substr(from, to - from);
        piece.alternative.clear();
        piece.gaps.clear();
        piece.rect.left = left;
        piece.rect.right = k < cuts.size() ? gaps[cuts[k]].left : word.rect.right;
        // Each piece a syllable centred on its own column: off it by no more than a quarter of the
        // way to the next column either side.
        const Column& column = columns[k];
        // The nearest centres outside this column, at least the column distance away, bound the
        // outer pieces even when they lie beyond the word. With no such centre the limit is the
        // end of the integer range, and the 64-bit arithmetic keeps the differences from
        // overflowing.
        const auto previous = std::upper_bound(centres.begin(), centres.end(), column.first - apart);
        const auto next = std::lower_bound(centres.begin(), centres.end(), column.last + apart);
        const int64_t before = k > 0 ? columns[k - 1].last : previous != centres.begin() ? *(previous - 1) : INT32_MIN;
        const int64_t after = k + 1 < columns.size() ? columns[k + 1].first : next != centres.end() ? *next : INT32_MAX;
        const int64_t centre2 = int64_t(piece.rect.left) + piece.rect.right;
        // Twice the distance from the piece's centre to the column's span, and zero inside the
        // span. For a column at 100 with its nearer neighbour at 180, a piece centred at 120 gives
        // 40, and 2 * 40 just passes against 80.
        const int64_t off2 =
            std::max({int64_t(0), 2 * int64_t(column.first) - centre2, centre2 - 2 * int64_t(column.last)});
        if (!HasLetter(piece.text) || 2 * off2 > std::min(column.first - before, after - column.last))
            return pieces;
        if (k < cuts.size())
            left = gaps[cuts[k]].right;
        from = to;
        split.push_back(std::move(piece));
    }
    return split;
}

// ---------------------------------------------------------------- guitar-chord look-ups

bool MatchGuitarDiagram(const CPageLocalizer& localizer, const LTRBRect& rect)
{
    for (int i = 0; i < localizer.guitar.GetCount(); ++i) {
        LTRBRect diagram = localizer.guitar.GetItem(i).rect;
        // The copy is stretched upwards by a sixth of its height, so that a name printed just
        // above the diagram touches it too: a diagram 60 high reaches 10 further up. The
        // localiser's own rectangle stays as it is.
        diagram.top -= (diagram.bottom - diagram.top) / 6;
        if (RectsTouch(rect, diagram))
            return true;
    }
    return false;
}

bool AttachChordName(CPageLocalizer& localizer, const LTRBRect& word, const std::string& text)
{
    CLocMgrGuitarChord& chords = localizer.guitarChords;
    for (int i = 0; i < chords.GetCount(); ++i) {
        auto& item = static_cast<CLocMgrGuitarChord::ChordData&>(chords.GetItem(i));
        const LTRBRect& d = item.rect;
        const double h = d.bottom - d.top;
        // The word must overlap the diagram sideways and lie on it or close above. For a diagram
        // from 100 to 150, the word's top must be between 35 and 150 and its bottom below 70 on
        // the page.
        if (!(word.top < d.bottom && word.top > d.top - 1.3 * h && word.bottom > d.top - 0.6 * h && word.left < d.right
              && d.left < word.right))
            continue;
        // Parsing starts from the chord data the diagram already has, and the result goes into a
        // new object, so other holders of the old pointer keep what they had. A name that does not
        // parse changes nothing.
        CGuitarChunkData named = item.chord ? *item.chord : ClearedChordData();
        if (ParseChordName(text, named))
            item.chord = std::make_shared<const CGuitarChunkData>(named);
        // The word is claimed by its place alone, parsed or not, so that the callers do not turn
        // it into a separate chord or free text.
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- per line

int CTextRecognizer::ConvertPageText(CPageLocalizer* localizer)
{
    for (CTextLine& line : m_ocr->GetTextLines())
        ConvertLine(line, localizer);
    return m_made;
}

void CTextRecognizer::ConvertLine(CTextLine& line, CPageLocalizer* localizer)
{
    std::vector<CTextItem>& words = line.GetWords();
    if (!m_builder || words.empty())
        return;
    const int32_t id = words.front().lineId;
    int32_t y = m_ocr->GetLineY(id);
    int32_t height = m_ocr->GetLineHeight(id);
    // A line the reader keeps no statistics for stands where its first word stands.
    if (y < 0)
        y = words.front().rect.top;
    // The tallest word stands in for a missing height, which later goes into the size of the free
    // text.
    if (height <= 0)
        for (const CTextItem& w : words)
            height = std::max(height, w.rect.bottom - w.rect.top);
    ConvertLineAt(line, y, height, localizer);
}

// Takes a line through its possible meanings in a fixed order: chord names, keywords, lyrics, then
// free text. The earlier stages mark the words they convert as used, and what is left over is
// gathered into phrases. The line itself is changed on the way: words may be removed or joined.
void CTextRecognizer::ConvertLineAt(CTextLine& line, int32_t y, int32_t height, CPageLocalizer* localizer)
{
    std::vector<CTextItem>& words = line.GetWords();
    // Words on located notes are their heads, stems and beams; figures and signs over a
    // located dynamics mark are that mark.
    if (localizer)
        std::erase_if(words, [&](const CTextItem& w) {
            // The mark test gets a copy, so the word's own rectangle stays as it was read.
            LTRBRect mark = w.rect;
            return localizer->IsWordOnNotes(w.rect)
                   || (IsGarbledMarkText(w.text) && localizer->HitsPedalOrDynamic(mark));
        });
    // Asked again because the removal above may have emptied the line.
    if (!m_builder || words.empty())
        return;
    const bool reliable = line.IsReliableLine();
    if (m_options.chords)
        ConvertChordLine(line, y, localizer);
    // True when every word is used, including those the chord stage marked, so a line made up of
    // chords ends here.
    if (ConvertKeywords(line, y, localizer))
        return;
    if (m_options.lyrics && ConvertLyricLine(line, y, localizer))
        return;

    int32_t tallest = 0;
    for (const CTextItem& w : words)
        tallest = std::max(tallest, w.rect.bottom - w.rect.top);
    // The lyric attempt may have moved the cursor to the stave above before it declined, so the
    // stave is sought afresh for the free text.
    m_builder->SeekNearestStave(kCursor, y);
    std::string phrase;
    LTRBRect rect{};
    for (const CTextItem& w : words) {
        if (w.used)
            continue;
        if (localizer && localizer->fingerings.CoversRect(w.rect))
            continue;
        // Tested again here because a line that lost the chord vote can still hold a name at a
        // diagram, and the chord stage does not mark such words as used.
        if (m_options.chords && localizer
            && (AttachChordName(*localizer, w.rect, w.text) || MatchGuitarDiagram(*localizer, w.rect)))
            continue;
        // A wide gap ends the phrase: with the tallest word 30 high, a gap of 61 starts a new one
        // and a gap of 60 does not. The rectangle covers the whole phrase, so its right edge is
        // where the phrase ends so far.
        if (!phrase.empty() && w.rect.left - rect.right > 2 * tallest) {
            FlushPhrase(phrase, rect, false, height, reliable, localizer);
            phrase.clear();
        }
        std::string text = w.text;
        std::erase(text, '~');
        rect = phrase.empty() ? w.rect : Union(rect, w.rect);
        phrase += text + " ";
    }
    FlushPhrase(phrase, rect, true, height, reliable, localizer);
}

// Makes a gathered phrase into a keyword's sign or, failing that, into free text. The keyword
// look-up is repeated here because a phrase can join words that were not neighbours in the line,
// when those between them were skipped.
void CTextRecognizer::FlushPhrase(std::string phrase, const LTRBRect& rect, bool atEnd, int32_t height, bool reliable,
                                  CPageLocalizer* localizer)
{
    TrimBlanks(phrase);
    if (phrase.empty() || ConvertKeyword(phrase, rect, localizer))
        return;
    // The last phrase of a line needs two letters or digits, an earlier one just two characters:
    // "a." passes in mid-line and fails at the end. Both need an unaccented letter.
    const bool wanted = atEnd ? HasLetter(phrase) && std::count_if(phrase.begin(), phrase.end(), IsAlnum) >= 2
                              : HasLetter(phrase) && phrase.size() > 1;
    if (!wanted)
        return;
    // Comes after the keyword look-up, which sees the text with its '%', and before the
    // dictionary, which gets the letter.
    std::replace(phrase.begin(), phrase.end(), '%', 'b');
    if (const CWordDictionary* dictionary = m_builder->GetDictionary()) {
        dictionary->CorrectText(phrase);
        CWordListDictionary::CleanWildcardsInPlace(phrase, true);
    }
    Made(m_builder->AddText(kCursor, rect.left, rect.top, rect.right, rect.bottom, ScoreText(phrase), 2 * height,
                            reliable ? 1 : 0));
}

// ---------------------------------------------------------------- chord lines

void CTextRecognizer::ConvertChordLine(CTextLine& line, int32_t y, CPageLocalizer* localizer)
{
    // Without a stave for the chords the line stays untouched for the later stages.
    if (!m_builder || !m_builder->SeekFirstStaveBelowTop(kCursor, y))
        return;
    // The vote is taken on a joined copy, which replaces the line's words only once the vote is
    // won; a lost vote leaves the words as they were read.
    std::vector<CTextItem> joined = JoinCutChordNames(line.GetWords());
    size_t count = 0;
    size_t voters = 0;
    for (const CTextItem& w : joined) {
        const ChordVote vote = VoteOnChordLine(w.text);
        count += vote == ChordVote::For ? 1 : 0;
        voters += vote == ChordVote::None ? 0 : 1;
    }
    // More than half of the voters must be for it: one of one, two of two, two of three, three of
    // four. With no voters at all, 0 <= 0 turns the line down.
    if (count <= voters / 2)
        return;
    std::vector<CTextItem>& words = line.GetWords();
    words = std::move(joined);
    for (CTextItem& w : words) {
        if (localizer && AttachChordName(*localizer, w.rect, w.text))
            continue;
        if (localizer && MatchGuitarDiagram(*localizer, w.rect))
            continue;
        CGuitarChunkData chord = ClearedChordData();
        if (!ParseChordName(w.text, chord))
            continue;
        const int display = m_options.chordNamesOnly ? 3 : 0;
        if (CGuitarChordChunk* made =
                m_builder->AddGuitarChord(kCursor, w.rect.left, w.rect.top, w.rect.right, w.rect.bottom, chord, 1)) {
            // The chord data goes back in unchanged; the call is made for the display value.
            made->SetData(made->GetData(), display);
            Made(made);
        }
        // Set even when the builder made no chord, so that a parsed name does not turn up again as
        // a keyword or free text.
        w.used = 1;
    }
}

// ---------------------------------------------------------------- expression words

bool CTextRecognizer::ConvertKeyword(const std::string& text, const LTRBRect& rect, CPageLocalizer* localizer)
{
    // The result says whether the text is a keyword, not whether a sign was made: a mark that was
    // already located, or a kind without a case below, still returns true and uses up its words.
    const std::optional<CTextKeyword> keyword = LookUpTextKeyword(text);
    if (!keyword)
        return false;
    if (!m_builder)
        return true;
    CPageScoreBuilder& b = *m_builder;
    const int centre = rect.top + (rect.bottom - rect.top) / 2;
    // Moves the cursor to a stave chosen by the word's middle, for this one sign. Each use needs a
    // RestoreCursors after it, so a test that leaves the case early has to stand before the call,
    // or the next words would start from the wrong stave.
    const auto selectByY = [&] {
        b.SaveCursors();
        b.SeekStaveBelow(kCursor, centre);
    };
    switch (keyword->kind) {
    case MakeTag("acc-"):
        if (CLongChunkData* made =
                b.AddAccelerando(kCursor, rect.left, rect.top, rect.right, rect.bottom, keyword->subtype)) {
            made->SetText(keyword->display);
            Made(made);
        }
        break;
    case MakeTag("al8-"):
        if (localizer && localizer->HitsScannedZone(rect))
            break;
        selectByY();
        if (CLongChunkData* made = b.AddOctaveLine(kCursor, rect.left, rect.top, rect.right, rect.bottom)) {
            // A zero subtype leaves the line's kind as the builder set it.
            if (keyword->subtype != 0)
                if (auto* octave = dynamic_cast<CAll8ChunkData*>(made))
                    octave->SetKind(keyword->subtype);
            Made(made);
        }
        b.RestoreCursors();
        break;
    case MakeTag("cre-"):
        selectByY();
        if (CLongChunkData* made =
                b.AddCrescendo(kCursor, rect.left, rect.top, rect.right, rect.bottom, keyword->subtype)) {
            made->SetText(keyword->display);
            Made(made);
        }
        b.RestoreCursors();
        break;
    case MakeTag("dyns"): {
        LTRBRect mark = rect;
        if (localizer && localizer->HitsPedalOrDynamic(mark))
            break;
        selectByY();
        Made(b.AddDynamic(kCursor, rect.left, rect.top, rect.right, rect.bottom, keyword->subtype));
        b.RestoreCursors();
        break;
    }
    case MakeTag("repe"):
        Made(b.AddJump(kCursor, rect.left, rect.top, rect.right, rect.bottom, keyword->subtype));
        break;
    case MakeTag("temp"):
        Made(b.AddTempo(kCursor, rect.left, rect.top, rect.right, rect.bottom, keyword->subtype));
        break;
    case MakeTag("tri-"):
        if (localizer && localizer->trills.Overlaps(rect))
            break;
        Made(b.AddTrill(kCursor, rect.left, rect.top, rect.right, rect.bottom));
        break;
    default: break;
    }
    return true;
}

bool CTextRecognizer::ConvertKeywords(CTextLine& line, int32_t y, CPageLocalizer* localizer)
{
    if (m_builder)
        m_builder->SeekNearestStave(kCursor, y);
    std::vector<CTextItem>& words = line.GetWords();
    // Longer phrases are tried first, so a keyword of several words wins over a shorter one inside
    // it. The unsigned counter stops cleanly, as the loop ends when it reaches 0.
    for (size_t n = 5; n >= 1; --n) {
        for (size_t s = 0; s < words.size(); ++s) {
            if (words[s].used || !HasLetterOrDigit(words[s].text))
                continue;
            std::string phrase;
            LTRBRect rect = words[s].rect;
            size_t joined = 0;
            // The run stops at a used word or at the line's end, and then falls short of n and is
            // not looked up; shorter runs from the same start follow in later rounds.
            for (size_t k = s; k < words.size() && joined < n && !words[k].used; ++k, ++joined) {
                phrase += (joined ? " " : "") + words[k].text;
                rect = Union(rect, words[k].rect);
            }
            if (joined == n && ConvertKeyword(phrase, rect, localizer))
                for (size_t k = s; k < s + n; ++k)
                    words[k].used = 1;
        }
    }
    return std::all_of(words.begin(), words.end(), [](const CTextItem& w) { return w.used != 0; });
}

// ---------------------------------------------------------------- lyric lines

CVerticalEventChunk* CTextRecognizer::FindEventUnder(const std::vector<CVerticalEventChunk*>& events, size_t& cursor,
                                                     const LTRBRect& rect)
{
    // Walks right from the cursor to the event whose span holds the word's centre. The cursor is
    // kept between calls, so words must come from left to right. Between two events the nearer
    // left edge wins: with spans 100 to 110 and 160 to 170, a centre at 120 goes back to the first
    // and one at 140 to the second.
    const int32_t c = (rect.left + rect.right) / 2;
    // Starts beyond any real distance, so the cursor can step back only to an event passed in this
    // same call.
    int64_t previous = INT_MAX;
    for (;;) {
        if (cursor >= events.size()) {
            if (events.empty())
                return nullptr;
            // A word right of the last event belongs to that event, and the cursor is put back in
            // range for the next call.
            cursor = events.size() - 1;
            return events[cursor];
        }
        const CVerticalEventChunk* event = events[cursor];
        const int32_t left = event->GetImageLeft(), right = event->GetImageRight();
        if (c < left) {
            if (cursor > 0 && previous < int64_t(left) - c)
                --cursor;
            return events[cursor];
        }
        if (right < c) {
            previous = int64_t(c) - left;
            ++cursor;
            continue;
        }
        return events[cursor];
    }
}

// Sets a line's words as one verse on the events of the stave above it. False means the line does
// not stand where lyrics do and may still become free text; true means it is dealt with, even if
// nothing was placed.
bool CTextRecognizer::ConvertLyricLine(CTextLine& line, int32_t y, CPageLocalizer* localizer)
{
    if (!m_builder || !m_builder->SeekLastStaveAbove(kCursor, y))
        return false;
    BuilderStaveItem* stave = m_builder->GetCursorItemForUpdate(kCursor);
    if (!stave || (!m_options.lyricsOutsideSystems && m_builder->IsCursorLastStave(kCursor)))
        return false;
    const int32_t d = stave->bottom - stave->top;
    const int32_t n = stave->lyricLines;
    // The first verse may lie up to three stave heights below the stave, a further one up to two
    // below the verse before it: 120 and 80 for a stave 40 high. The count check after these
    // allows eight verses, numbered 0 to 7.
    if (n == 0 && y - stave->bottom > 3 * d)
        return false;
    if (n >= 1 && y - stave->lastLyricY > 2 * d)
        return false;
    if (n > 7)
        return false;
    std::vector<CTextItem>& all = line.GetWords();
    // A staff's name stands left of where its lines begin; a lyric under them.
    if (std::all_of(all.begin(), all.end(), [&](const CTextItem& w) { return w.rect.right < stave->left; }))
        return false;
    // A line of strokes or figures in a lyric's place is swallowed without counting as a verse, so
    // it does not become free text.
    if (!std::any_of(all.begin(), all.end(), [](const CTextItem& w) { return HasLetter(w.text); }))
        return true;
    std::vector<CVerticalEventChunk*> events;
    m_builder->CollectMeasures(kCursor, events);
    std::vector<int32_t> centres;
    centres.reserve(events.size());
    for (const CVerticalEventChunk* e : events)
        centres.push_back(int32_t((int64_t(e->GetImageLeft()) + e->GetImageRight()) / 2));
    // The column split needs sorted centres, while the events keep the builder's order for the
    // walk.
    std::sort(centres.begin(), centres.end());
    std::vector<CTextItem> words;
    for (const CTextItem& w : all) {
        LTRBRect mark = w.rect;
        // Numbers are skipped until a first word has been taken; later in the line they are kept
        // like other words.
        if (words.empty() && IsVerseNumber(w.text))
            continue;
        if (!w.used && !(localizer && localizer->TextIsPedalOrDynamic(mark, w.text)))
            for (CTextItem& piece : SplitAcrossColumns(w, centres))
                words.push_back(std::move(piece));
    }
    // The old count is this line's verse index, starting at 0. The stave's count and last lyric
    // position move on before the words are placed, so that the next line is measured from this
    // one.
    const int verse = n;
    stave->lyricLines = n + 1;
    stave->lastLyricY = y;

    size_t cursor = 0;
    CVerticalEventChunk* last = nullptr;
    CMeasure* firstMeasure = nullptr;
    for (size_t i = 0; i < words.size(); ++i) {
        const CTextItem& w = words[i];
        uint8_t separator = ' ';
        bool skipNext = false;
        // A stroke standing as its own word becomes the separator of the syllable before it and is
        // then stepped over: "A", "-", "men" sets "A" with '-' and then "men".
        if (i + 1 < words.size() && (words[i + 1].text == "-" || words[i + 1].text == "_")) {
            separator = uint8_t(words[i + 1].text[0]);
            skipNext = true;
        }
        std::string t = w.text;
        std::replace(t.begin(), t.end(), '%', 'b');
        std::erase(t, '~');
        t = RepairSyllableLetters(std::move(t));
        LTRBRect rect = w.rect;
        const size_t len = t.size();
        // With a separator inside the text, the first part alone decides the event. "glo-ri" 60
        // wide has its stroke at index 3 of 6, so the right edge moves to 30 and the centre from
        // 30 to 15. The bounds leave out the first and last characters and also keep an empty text
        // from being divided by.
        for (size_t k = 1; k + 2 <= len; ++k)
            if (t[k] == '-' || t[k] == '_' || t[k] == ' ') {
                rect.right = rect.left + int32_t(k) * (rect.right - rect.left) / int32_t(len);
                break;
            }
        if (CVerticalEventChunk* event = FindEventUnder(events, cursor, rect)) {
            if (!firstMeasure)
                firstMeasure = event->GetMeasure();
            if (!t.empty()) {
                // A second word that lands on the same event is added to the lyric there; setting
                // it outright would lose the first.
                const bool same = event == last;
                last = nullptr;
                if (t.back() == '_') {
                    t.pop_back();
                    separator = '_';
                    // A trailing underscore is carried on to the next event as a lyric of its own.
                    // That event then counts as the last one set, so a word landing on it is
                    // joined after the underscore.
                    if (CVerticalEventChunk* next = event->GetNext(false, false)) {
                        CLyricRecord extender;
                        extender.Set("_", ' ', verse);
                        next->SetLyric(extender, verse);
                        last = next;
                    }
                }
                // Converted only now, because the repairs and separator tests above work on single
                // bytes. The lyric already on the event is UTF-8 and must not be converted again.
                std::string text = ScoreText(t);
                if (same) {
                    const CLyricRecord present = event->GetLyric(verse);
                    text = present.text + char(present.separator) + text;
                }
                CLyricRecord record;
                record.Set(text, separator, verse);
                event->SetLyric(record, verse);
                if (!last)
                    last = event;
                Made(event);
            }
        } else if ((t == "-" || t == "_" || HasLetter(t)) && last) {
            const CLyricRecord present = last->GetLyric(verse);
            CLyricRecord record;
            record.Set(present.text + char(present.separator) + ScoreText(t), separator, verse);
            last->SetLyric(record, verse);
        }
        if (skipNext)
            ++i;
    }
    if (verse == 0 && firstMeasure) {
        // The first verse also stores its height in a measure, and that measure should belong to a
        // system of this page. If the first event's does not, the walk goes back through the
        // previous systems to one that does; if none is found, the event's own measure is kept.
        CMeasure* measure = firstMeasure;
        const std::vector<CSystem*>& systems = m_builder->PageSystems();
        const auto onPage = [&](const CMeasure* m) {
            return std::find(systems.begin(), systems.end(), m->GetSystem()) != systems.end();
        };
        if (!onPage(measure)) {
            for (CMeasure* m = measure->GetPreviousSystemMeasure(); m; m = m->GetPreviousSystemMeasure())
                if (onPage(m)) {
                    measure = m;
                    break;
                }
        }
        int32_t code = 0;
        // The parameter is written only when a code could be worked out from the stave and the
        // line's height; otherwise the measure keeps what it had.
        if (CPageScoreBuilder::VerticalCode(*stave, y, code))
            measure->SetParam(CMeasure::kPositionWord, code | CPageScoreBuilder::kCodeFlag);
    }
    return true;
}

// The NIFF sign and mark passes: clefs, key and time signatures before the
// events; breath marks, jumps, dynamics, hairpins, fingerings, chord
// symbols, texts, tempos, pedals, octave signs and guitar grids after them.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "import/niff/NiffChordName.h"
#include "import/niff/NiffImport.h"
#include "import/niff/NiffPartBuilder.h"
#include "platform/CodePage.h"
#include "score/Chunk.h"
#include "score/records/GuitarChunkData.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/LongChunk.h"

namespace {

// Only the space character is stripped, so tabs and line ends stay. Text made of spaces alone
// comes back empty, which callers can test with empty().
std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// Compares without regard to case. The lengths must match first, which also keeps b[i] inside the
// literal in the loop. The uint8_t casts matter because tolower is undefined for negative char
// values, and accented CP1252 or UTF-8 bytes can be negative.
bool SameText(const std::string& a, const char* b)
{
    if (a.size() != std::strlen(b))
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i])))
            return false;
    return true;
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return text.size() >= n && SameText(text.substr(0, n), prefix);
}

// The walk's time-slice values.
struct SliceState {
    // x positions are sums of offsets, so they are kept in 64 bits and only narrowed by the staff
    // ratio's MapX.
    int64_t measureStart = 0;
    int64_t x = 0;
    int64_t y = 0;

    // A type 1 slice moves the measure start on by px, and any other slice is an offset from that
    // start. With starts of 0 and then 1000, an event slice at px 300 gives x = 1300, and the next
    // type 1 slice at px 2000 gives 3000. Slices must therefore be fed in file order with none
    // left out, or every later x in the staff shifts.
    void Update(const CNiffRead& read, const NiffChunk& chunk, int32_t px, int32_t py)
    {
        int type = 0;
        read.FieldU8(chunk, 8, type);
        if (type == 1) {
            measureStart += px;
            x = measureStart;
        } else {
            x = measureStart + px;
        }
        y = py;
    }
};

} // namespace

// ---------------------------------------------------------------- chord names

CChordNameParser::CChordNameParser(const std::string& text) : m_text(text)
{
    Parse();
}

// Each step removes what it recognises from the front of m_text, so the order is fixed. "C#m7/G"
// gives root 0x41, quality "m", extension "7", an empty alteration and bass 5. Turning '@' into
// 'b' beforehand lets both spellings of a flat follow the same path.
void CChordNameParser::Parse()
{
    m_text = Trim(m_text);
    std::replace(m_text.begin(), m_text.end(), '@', 'b');
    root = ParseNote();
    ParseQuality();
    ParseExtension();
    ParseAlteration();
    bass = ParseNote();
}

// The low bits hold the letter from C = 1 to B = 7, 0x40 marks a sharp and 0x80 a flat, so "Bb"
// gives 0x87. Without a note letter the result is 0 and the text is left as it was.
uint8_t CChordNameParser::ParseNote()
{
    if (m_text.empty())
        return 0;
    const char* letters = "CDEFGAB";
    const char* found = std::strchr(letters, std::toupper(uint8_t(m_text[0])));
    // strchr also finds the terminating zero when asked for it, so a zero byte in the text would
    // pass as an eighth letter without the second test.
    if (!found || !*found)
        return 0;
    uint8_t value = uint8_t(found - letters + 1);
    m_text.erase(0, 1);
    if (!m_text.empty() && m_text[0] == '#') {
        value |= 0x40;
        m_text.erase(0, 1);
    } else if (!m_text.empty() && m_text[0] == 'b') {
        value |= 0x80;
        m_text.erase(0, 1);
    }
    return value;
}

void CChordNameParser::ParseQuality()
{
    // Longer spellings come before their own prefixes. If "m" were tried first, "maj7" would give
    // quality "m" and leave "aj7" behind. The match ignores case, but the stored quality keeps the
    // spelling of the text.
    for (const char* q : {"maj", "ma", "min", "mi", "m", "dim", "aug"}) {
        if (StartsWithNoCase(m_text, q)) {
            const size_t n = std::strlen(q);
            quality = m_text.substr(0, n);
            m_text.erase(0, n);
            return;
        }
    }
}

void CChordNameParser::ParseExtension()
{
    // Only the three letters are taken here, so for "sus4" the "4" goes on to the alteration.
    if (StartsWithNoCase(m_text, "sus")) {
        extension = m_text.substr(0, 3);
        m_text.erase(0, 3);
        return;
    }
    size_t n = 0;
    // Takes the leading digits only: "7b5" gives extension "7" and leaves "b5". With no digit the
    // extension is empty.
    while (n < m_text.size() && std::isdigit(uint8_t(m_text[n])))
        ++n;
    extension = m_text.substr(0, n);
    m_text.erase(0, n);
}

void CChordNameParser::ParseAlteration()
{
    const size_t slash = m_text.find('/');
    if (slash == std::string::npos) {
        alteration = m_text;
        // The rest must be cleared because Parse reads the bass next. With "C7b5", a leftover "b5"
        // would be read as the bass note B.
        m_text.clear();
        return;
    }
    alteration = m_text.substr(0, slash);
    // The slash goes too, so that ParseNote finds the bass letter at the front.
    m_text.erase(0, slash + 1);
}

// ---------------------------------------------------------------- signs

void CNiffImport::ConvertSigns(int c)
{
    const CNiffRead& read = m_read;
    const NiffStaffRatio ratio = StaffRatio(c);
    const NiffRect staff = read.GetStaffRect(c);
    // Staff height in NIFF units, used as a spacing for signs that have no placement. It is added
    // before MapX, like the other offsets.
    const int64_t h = int64_t{staff.bottom} - staff.top;
    SliceState slice;
    // The signs and marks passes walk the same staff cursor, so each clears it before asking for
    // the first chunk.
    m_read.NextChunk(c, CNiffRead::kClear);
    for (NiffChunk chunk = m_read.NextChunk(c, CNiffRead::kNext); chunk;
         chunk = m_read.NextChunk(c, CNiffRead::kNext)) {
        int32_t px = 0, py = 0;
        const bool placed = m_read.GetPlacement(c, px, py) != 0;
        if (read.IsId(chunk, "tmsl")) {
            slice.Update(read, chunk, px, py);
            continue;
        }
        const bool hidden = bool(read.FindTag(chunk, 19));
        CChunk* made = nullptr;
        if (read.IsId(chunk, "clef")) {
            int shape = 0, step = 0, octave = 0;
            read.FieldU8(chunk, 8, shape);
            read.FieldS8(chunk, 9, step);
            read.FieldU8(chunk, 10, octave);
            int kind = 0;
            switch (shape) {
            case 1: kind = octave == 1 ? 6 : octave == 2 ? 7 : 1; break;
            case 2: kind = octave == 1 ? 8 : octave == 2 ? 9 : 2; break;
            case 3: kind = step == 2 ? 3 : step == 4 ? 4 : 5; break;
            case 4: kind = 10; break;
            // This continue belongs to the for loop, so an unknown shape makes no clef.
            default: continue;
            }
            // An unplaced clef sits half a staff height left of its time slice, or the same
            // distance right of zero when the slice is at 0. With h = 400, a slice at 3000 gives
            // 2800 and one at 0 gives 200.
            const int64_t x = placed ? slice.x + px : slice.x != 0 ? slice.x - h / 2 : h / 2;
            made = m_builder->CreateClef(ratio.MapX(x), kind);
        } else if (read.IsId(chunk, "keys")) {
            int code = -1;
            if (!read.FieldS8(chunk, 8, code) || code < 0 || code > 14)
                continue;
            // Codes 0 to 7 pass through with 128, while 8 to 14 pass with 32 and lose 7, so code
            // 10 becomes 32 with 3. Unplaced keys go half a staff height right of the slice,
            // unlike clefs.
            const int64_t x = placed ? slice.x + px : slice.x + h / 2;
            made = code <= 7 ? m_builder->CreateKey(ratio.MapX(x), 128, code)
                             : m_builder->CreateKey(ratio.MapX(x), 32, code - 7);
        } else if (read.IsId(chunk, "time")) {
            int top = 0, bottom = 0;
            read.FieldU8(chunk, 8, top);
            read.FieldU8(chunk, 9, bottom);
            // Tops 255 and 254 are special codes, not beat counts. They become 4 and 2 with bottom
            // 0 whatever byte 9 holds, which keeps 255 distinct from a plain 4 over 4.
            if (top == 255)
                top = 4, bottom = 0;
            else if (top == 254)
                top = 2, bottom = 0;
            const int64_t x = placed ? slice.x + px : slice.x + h / 2;
            made = m_builder->CreateTime(ratio.MapX(x), top, bottom);
        }
        if (made && hidden)
            made->SetHidden(true);
    }
}

// ---------------------------------------------------------------- marks

void CNiffImport::ConvertMarks(int c)
{
    const CNiffRead& read = m_read;
    const NiffStaffRatio ratio = StaffRatio(c);
    const bool wide = read.IsWide();
    SliceState slice;
    // The latest guitar grid of this staff, kept for chord symbols that are anchored to a grid
    // instead of a time slice.
    CGuitarChordChunk* lastGrid = nullptr;

    m_read.NextChunk(c, CNiffRead::kClear);
    for (NiffChunk chunk = m_read.NextChunk(c, CNiffRead::kNext); chunk;
         chunk = m_read.NextChunk(c, CNiffRead::kNext)) {
        int32_t px = 0, py = 0;
        const bool placed = m_read.GetPlacement(c, px, py) != 0;
        if (read.IsId(chunk, "tmsl")) {
            slice.Update(read, chunk, px, py);
            continue;
        }
        const bool hidden = bool(read.FindTag(chunk, 19));
        // P1 and P2 fall back to the time-slice x; P3 needs a placement.
        const int32_t x = ratio.MapX(placed ? slice.x + px : slice.x);
        CChunk* made = nullptr;
        CLongChunkData* span = nullptr;
        auto string = [&](size_t offset) {
            int64_t at = -1;
            read.GetStringOffset(chunk, offset, at);
            return DecodeToUtf8(read.GetString(at), kEncodingCp1252);
        };

        if (read.IsId(chunk, "rest")) {
            int shape = 0;
            read.FieldU8(chunk, 8, shape);
            // Only shape 14 is a mark, and it needs its own placement. Other rests are passed over
            // here.
            if (shape == 14 && placed)
                made = m_builder->CreateBreath(x);
        } else if (read.IsId(chunk, "rept")) {
            int code = -1;
            if (!read.FieldS16(chunk, 8, code) || code < 0 || code > 21)
                continue;
            // Indexed by the repeat code, hence the range check above. 0 means ignore, -1 (code 7)
            // means a measure repeat, and a positive value is the jump kind. Codes 2 and 18 share
            // kind 8.
            static constexpr std::array<int, 22> kKinds = {0,  6, 8, 0, 0,  0, 0, -1, 0, 0, 0,
                                                           11, 3, 4, 0, 12, 7, 5, 8,  9, 1, 2};
            const int kind = kKinds[size_t(code)];
            if (kind < 0)
                m_builder->SetMeasureRepeat(x);
            else if (kind > 0)
                m_builder->CreateJump(x, kind);
        } else if (read.IsId(chunk, "dynm")) {
            int code = 0;
            if (!read.FieldU8(chunk, 8, code) || code >= 20)
                continue;
            // Codes 2 to 9 move up by one, so 5 becomes 6, while 1 and 10 go to 13 and 14. Codes
            // 16 to 19 make a crescendo of kind 1 or 2. Code 0 and codes 11 to 15 make nothing.
            if (code == 1)
                made = m_builder->CreateDynamic(x, 13);
            else if (code >= 2 && code <= 9)
                made = m_builder->CreateDynamic(x, code + 1);
            else if (code == 10)
                made = m_builder->CreateDynamic(x, 14);
            else if (code == 16 || code == 17)
                m_builder->CreateCrescendo(x, 1);
            else if (code == 18 || code == 19)
                m_builder->CreateCrescendo(x, 2);
        } else if (read.IsId(chunk, "hrpn")) {
            int width = 0, height = 0, shape = 0;
            if (!placed || !read.TagS16(read.FindTag(chunk, 48), 0, width)
                || !read.TagS16(read.FindTag(chunk, 17), 0, height))
                continue;
            read.FieldU8(chunk, 8, shape);
            // The width is added in NIFF units before mapping, so both ends go through the same
            // ratio. With the slice at 1000, px 50 and width 400, the hairpin runs from the mapped
            // 1050 to the mapped 1450.
            const int32_t end = ratio.MapX(slice.x + px + width);
            span = m_builder->CreateHairpin(x, end, shape == 1 ? 2 : 1);
        } else if (read.IsId(chunk, "octv")) {
            int width = 0, number = 0, position = 0;
            if (!placed || !read.TagS16(read.FindTag(chunk, 48), 0, width))
                continue;
            read.FieldU8(chunk, 8, number);
            read.FieldU8(chunk, 9, position);
            if (number == 0)
                continue;
            span = m_builder->CreateOctaveLine(x, ratio.MapX(slice.x + px + width), position == 1 ? 5 : 6);
        } else if (read.IsId(chunk, "pdlp")) {
            int shape = 0;
            read.FieldU8(chunk, 8, shape);
            if (shape == 1 || shape == 2)
                made = m_builder->CreatePedal(x, shape == 1 ? 1 : 0);
        } else if (read.IsId(chunk, "fing")) {
            int shape = 0;
            read.FieldU8(chunk, 8, shape);
            // Tag 3 names the chunk the fingering is anchored to, and only those on a time slice
            // are taken. Shapes 1 to 10 become 0 to 9.
            if (read.TagId(read.FindTag(chunk, 3)) != "tmsl" || !placed || shape < 1 || shape > 10)
                continue;
            made = m_builder->CreateFingering(x, shape - 1);
        } else if (read.IsId(chunk, "text")) {
            const std::string text = string(8);
            // Checked before the placement and empty tests, so a staff name needs no position and
            // never becomes a text in the score.
            if (read.FindTag(chunk, 41)) {
                m_builder->SetStaffName(text);
                continue;
            }
            // Visible text without a placement still appears, at the slice's x. Hidden text needs
            // a placement.
            if ((!placed && hidden) || text.empty())
                continue;
            int font = -1, style = 0;
            // The font number comes from the file and indexes a table, so both bounds are checked.
            // A missing or unknown font leaves style 0.
            if (read.TagS16(read.FindTag(chunk, 13), 0, font) && font >= 0 && size_t(font) < m_fontStyles.size())
                style = m_fontStyles[size_t(font)];
            made = m_builder->CreateText(x, text, style);
        } else if (read.IsId(chunk, "tmpo")) {
            int64_t offset = -1;
            read.GetStringOffset(chunk, 8, offset);
            // A valid string offset makes this a worded tempo. That branch always ends in
            // continue, so words that match nothing are dropped and the numeric fields are not
            // consulted.
            if (offset >= 0) {
                const std::string text = Trim(string(8));
                if (text.empty())
                    continue;
                static constexpr const char* kWords[] = {"Lento",      "Largo",  "Adagio",      "Andante", "Allegro",
                                                         "Allegretto", "Presto", "Prestissimo", "a tempo"};
                int word = 0;
                // The loop stops at the first match. Word numbers start at 1 so that 0 can mean no
                // match: "Lento" is 1 and "a tempo" is 9.
                for (int i = 0; i < 9 && !word; ++i)
                    if (SameText(text, kWords[i]))
                        word = i + 1;
                if (word) {
                    m_builder->CreateTempoWord(x, word, hidden);
                    continue;
                }
                int kind = 0;
                if (SameText(text, "Rit.") || SameText(text, "Ritenuto"))
                    kind = 9;
                else if (SameText(text, "Accel.") || SameText(text, "Accelerando"))
                    kind = 3;
                else if (SameText(text, "Decel."))
                    kind = 4;
                if (kind)
                    m_builder->CreateAccelerando(x, kind);
                continue;
            }
            int numerator = 0, denominator = 0, bpm = 0;
            // The numbers follow the string offset at byte 8, which takes four bytes in wide files
            // and two in the others: 8 + 4 = 12, 8 + 2 = 10.
            const size_t at = wide ? 12 : 10;
            read.FieldS16(chunk, at, numerator);
            read.FieldS16(chunk, at + 2, denominator);
            read.FieldS16(chunk, at + 4, bpm);
            // Zero fields and speeds outside 30 to 200 make no tempo mark.
            if (!numerator || !denominator || !bpm || bpm < 30 || bpm > 200)
                continue;
            int unit = 0;
            bool dotted = false;
            // The fraction is the beat's note value. 3/8 is a dotted quarter, so it takes the
            // quarter's unit 4 with the dot set. Fractions other than these four are skipped.
            if (numerator == 1 && denominator == 8)
                unit = 5;
            else if (numerator == 1 && denominator == 4)
                unit = 4;
            else if (numerator == 1 && denominator == 2)
                unit = 3;
            else if (numerator == 3 && denominator == 8)
                unit = 4, dotted = true;
            else
                continue;
            m_builder->CreateTempoMark(x, unit, dotted, bpm, hidden);
        } else if (read.IsId(chunk, "gtgr")) {
            int rows = 0, strings = 0;
            read.FieldU8(chunk, 8, rows);
            read.FieldU8(chunk, 9, strings);
            int64_t textAt = -1;
            read.GetStringOffset(chunk, 10, textAt);
            const std::string frets = read.GetString(textAt);
            CGuitarChordChunk* grid = m_builder->CreateGuitarChord(x);
            // Stored before the null check on purpose of order: if creation fails, a following
            // chord symbol anchored to a grid finds null and is skipped, instead of renaming an
            // earlier grid.
            lastGrid = grid;
            if (!grid)
                continue;
            // Both fields are 4 bits wide: at most 15 strings and 15 rows.
            const int stringCount = std::min(strings, 15);
            CGuitarChunkData data = grid->GetData();
            data.baseFret = 0;
            // Strings go in the high four bits and rows in the low four, so 6 strings and 4 rows
            // give 6 * 16 + 4 = 100. Without the limit, 16 rows would carry into the string count.
            data.stringsAndFrets = uint8_t(stringCount * 16 + std::min(rows, 15));
            data.strings.fill(0);
            // One character per string. '9' sets kPlayed alone, '1' to '8' add the digit to it,
            // and other characters leave 0. If the text is shorter than the string count, the
            // remaining strings stay 0.
            for (int i = 0; i < stringCount && size_t(i) < frets.size(); ++i) {
                const char ch = frets[size_t(i)];
                if (ch == '9')
                    data.strings[size_t(i)] = CGuitarChunkData::kPlayed;
                else if (ch >= '1' && ch <= '8')
                    data.strings[size_t(i)] = uint16_t(CGuitarChunkData::kPlayed + (ch - '0'));
            }
            grid->SetData(data, grid->GetDisplayModeOverride());
            made = grid;
        } else if (read.IsId(chunk, "chrd")) {
            const CChordNameParser chord(string(8));
            const std::string anchor = read.TagId(read.FindTag(chunk, 3));
            CGuitarChordChunk* target = nullptr;
            // A chord anchored to a grid names the grid already made, so the grid has to come
            // first in the walk. One on a time slice gets a new chord chunk of its own.
            if (anchor == "gtgr")
                target = lastGrid;
            else if (anchor == "tmsl")
                target = m_builder->CreateGuitarChord(x);
            if (!target)
                continue;
            target->SetChord(chord.root, chord.bass, chord.quality.c_str(), chord.extension.c_str(),
                             chord.alteration.c_str());
            // Only a chunk created here takes this chord's hidden flag. A grid from an earlier
            // chunk already got its own, and a hidden name must not hide it.
            if (anchor == "tmsl")
                made = target;
        }
        if (hidden && made)
            made->SetHidden(true);
        // Hairpins and octave lines are long chunk data, not a CChunk, so they are tracked in span
        // and hidden separately.
        if (hidden && span)
            span->SetHidden(true);
    }
}

/*
 * Turns a one-bit page image into two run tables, one by rows and one by columns, and answers
 * questions about ink from them: the run at a position, ink counts, profiles, clear borders and
 * the ends of drawn lines. A record lists the bounds where the colour changes, and its header
 * leads to the same line stored as bits, so a query can use whichever form is quicker. Encode
 * fills both tables or neither, and keeps a few earlier pages to swap back when the same bytes
 * return. Run lookups return 1 for white and 0 for ink, over half-open spans.
 */
#include "recognition/page/PageBitmap.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/TargetClones.h"
#include "recognition/page/StaveTable.h"

namespace {

constexpr int kRowIndexExtra = 2;
constexpr int kColumnIndexExtra = 4;
// The bounds of a record follow this header directly. FindRunInRecord reads the first two as p[8]
// and p[9], so a new value here has to reach those literals as well.
constexpr int kHeaderWords = 8;
constexpr int kMaxInkAlongLine = 10000;

int Clip(int value, int limit)
{
    return value < limit ? value : limit;
}

// Closes a record whose positions are in place: length, previous length, ink.
void CloseRecord(std::vector<uint16_t>& words, size_t start, uint16_t previousLength)
{
    size_t length = words.size() - start;
    uint32_t ink = 0;
    // Bounds come in pairs, the start and end of an ink run, and the count of bounds is even. For
    // 5, 9, 100, 100 the sum is 4 + 0: the closing pair of a line that ends in white adds nothing.
    for (size_t i = start + kHeaderWords; i + 1 < words.size(); i += 2)
        ink += uint32_t(words[i + 1] - words[i]);
    words[start + RUN_LENGTH] = uint16_t(length);
    words[start + RUN_PREVIOUS_LENGTH] = previousLength;
    words[start + RUN_INK_COUNT] = uint16_t(std::min<uint32_t>(ink, 0xFFFF));
}

// Both encoders read whole rows without further checks, so this must establish that a row holds
// the width and that stride x height bytes lie within info.size. The product is taken in 64 bits
// so that it can't wrap.
bool EncodablePage(const CPageImageInfo& info, const uint8_t* bits)
{
    return bits && info.width > 0 && info.height > 0 && info.width <= kMaxPageSide && info.height <= kMaxPageSide
           && info.stride >= (info.width + 7) / 8 && int64_t(info.stride) * info.height <= int64_t(info.size);
}

// Appends every record's ink as bits after the records and points each
// record's header at its line. Lines are whole 64-bit groups long and start
// on one, with a group of zeros after the last, so a count may read one word
// group past its span.
void AppendInkBits(CRunTable& table)
{
    std::vector<uint16_t>& words = table.words;
    const size_t recordsEnd = words.size();
    size_t records = 0;
    int limit = 0;
    // A record has at least two bounds and so a length of 10 or more. A length of 8 or less can't
    // be a record and ends the walk.
    for (size_t at = 0; at + kHeaderWords <= recordsEnd && words[at + RUN_LENGTH] > kHeaderWords;
         at += words[at + RUN_LENGTH]) {
        ++records;
        limit = std::max<int>(limit, words[at + words[at + RUN_LENGTH] - 1]);
    }
    // The last word of a record is its largest bound, so limit is the longest line and all bit
    // lines share one width. A limit of 100 needs two 64-bit groups, which is 8 words.
    const size_t lineWords = size_t((limit + 63) / 64) * 4;
    const size_t bitsStart = (recordsEnd + 3) / 4 * 4;
    // The vector grows once, before the loop takes pointers into it. The added zeros already stand
    // for white, so only ink has to be written.
    words.resize(bitsStart + records * lineWords + 4, 0);
    size_t line = bitsStart;
    for (size_t at = 0; records > 0; at += words[at + RUN_LENGTH], line += lineWords, --records) {
        // The offset counts words from the record's own start, not from the table's. It can exceed
        // 16 bits, so it is split over two header words that InkBitsOffset joins again.
        const uint32_t offset = uint32_t(line - at);
        words[at + RUN_BITS_LOW] = uint16_t(offset & 0xFFFF);
        words[at + RUN_BITS_HIGH] = uint16_t(offset >> 16);
        uint16_t* bits = words.data() + line;
        const size_t length = words[at + RUN_LENGTH];
        for (size_t i = at + kHeaderWords; i + 1 < at + length; i += 2) {
            const int start = words[i], end = words[i + 1];
            // This passes over the empty closing pair of a line that ends in white, where end - 1
            // would lie before start.
            if (start >= end)
                continue;
            // Position x is bit x & 15 of word x >> 4, lowest bit first. Ink in [5, 20) gives
            // first 0 and last 1, head 0xFFE0 for positions 5 to 15 and tail 0x000F for 16 to 19.
            // When both ends share a word, the two masks are combined.
            const int first = start >> 4, last = (end - 1) >> 4;
            const uint16_t head = uint16_t(0xFFFFu << (start & 15));
            const uint16_t tail = uint16_t(0xFFFFu >> (15 - ((end - 1) & 15)));
            if (first == last) {
                bits[first] |= uint16_t(head & tail);
                continue;
            }
            bits[first] |= head;
            for (int w = first + 1; w < last; ++w)
                bits[w] = 0xFFFF;
            bits[last] |= tail;
        }
    }
}

// Ink in [from, to) of a bit line; 0 <= from < to.
__attribute__((always_inline)) inline int CountInkBits(const uint16_t* bits, int from, int to)
{
    // Each step loads 64 bits from the word that holds from, which need not start a group. For [5,
    // 100) the first step has shift 5 and counts 59 bits up to 64, the second counts the remaining
    // 36. The function is forced inline so that its bit count is compiled for the target of each
    // clone that calls it.
    int sum = 0;
    while (from < to) {
        uint64_t group;
        std::memcpy(&group, bits + (from >> 4), sizeof group);
        const int shift = from & 15;
        const int n = std::min(64 - shift, to - from);
        group >>= shift;
        // A full group needs no mask, and a shift by 64 would be undefined.
        if (n < 64)
            group &= (uint64_t(1) << n) - 1;
        sum += std::popcount(group);
        from += n;
    }
    return sum;
}

// Work on bit lines uses the machine's bit counts and scans where it has them.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define MELVORA_BIT_CLONES MELVORA_TARGET_CLONES("arch=x86-64-v3", "popcnt", "default")
#else
#define MELVORA_BIT_CLONES
#endif

uint32_t InkBitsOffset(const uint16_t* record)
{
    return uint32_t(record[RUN_BITS_LOW]) | uint32_t(record[RUN_BITS_HIGH]) << 16;
}

} // namespace

uint16_t PageStride(int width)
{
    // Rows are padded to a multiple of four bytes: width 32 gives 63 / 8 = 7, cut down to 4, and
    // width 33 gives 8.
    return uint16_t(((width + 31) / 8) & ~3);
}

void CRunTable::Clear()
{
    index.clear();
    lineStart.clear();
    words.clear();
    lines = 0;
}

void SetShortRect(ShortRect& rect, int left, int top, int right, int bottom)
{
    // The casts keep only the low 16 bits, so callers have to bring coordinates into range first,
    // as ToShortRect does.
    rect.left = int16_t(left);
    rect.top = int16_t(top);
    rect.right = int16_t(right);
    rect.bottom = int16_t(bottom);
}

int OffsetShortRect(ShortRect& rect, int dx, int dy)
{
    SetShortRect(rect, rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy);
    return 1;
}

bool IsShortRectEmpty(const ShortRect& rect)
{
    return !(rect.left < rect.right && rect.top < rect.bottom);
}

// The right edges are tested as positions too, so rects that only touch count as overlapping: [0,
// 10) and [10, 20) give true because 10 lies inside the second. Heights matter only in that an
// empty rect overlaps nothing.
bool ShortRectsOverlapInX(const ShortRect& a, const ShortRect& b)
{
    if (IsShortRectEmpty(a) || IsShortRectEmpty(b))
        return false;
    auto inside = [](int x, const ShortRect& r) { return x >= r.left && x < r.right; };
    return inside(a.left, b) || inside(a.right, b) || inside(b.left, a) || inside(b.right, a);
}

// If either input is empty, out keeps its old value. If both have area but don't meet, out is
// still written, with an empty rect, and the result is false. The four values are computed before
// any is stored, so out may be a or b.
bool IntersectShortRect(ShortRect& out, const ShortRect& a, const ShortRect& b)
{
    if (IsShortRectEmpty(a) || IsShortRectEmpty(b))
        return false;
    SetShortRect(out, std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom));
    return !IsShortRectEmpty(out);
}

// An empty rect isn't treated as neutral: the union with one fails and leaves out as it was.
bool UnionShortRect(ShortRect& out, const ShortRect& a, const ShortRect& b)
{
    if (IsShortRectEmpty(a) || IsShortRectEmpty(b))
        return false;
    SetShortRect(out, std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                 std::max(a.bottom, b.bottom));
    return true;
}

// Walks each row from the left and records a position whenever the colour differs from the one
// before, starting from white. A row that begins with ink therefore has 0 as its first bound. The
// result is the table's size in words, and 0 means that the page was refused and the table is
// empty.
int EncodeRowRuns(const CPageImageInfo& info, const uint8_t* bits, CRunTable& table)
{
    table.Clear();
    if (!EncodablePage(info, bits))
        return 0;
    const int height = info.height;
    const int stride = info.stride;
    // Row records run to the padded width, not the page width, so bits in the padding can show up
    // as ink. Row lookups clip their results to Width() for this reason.
    const uint16_t padded = uint16_t(stride * 8);
    const uint8_t mask = info.zeroIsInk ? 0xFF : 0x00;
    table.lines = height;
    table.index.reserve(height / 16 + kRowIndexExtra);
    table.lineStart.reserve(size_t(height));
    table.words.reserve(size_t(height) * 16);
    uint16_t previousLength = 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = bits + size_t(height - 1 - y) * stride;
        size_t start = table.words.size();
        if (y % 16 == 0)
            table.index.push_back(uint32_t(start));
        table.lineStart.push_back(uint32_t(start));
        table.words.resize(start + kHeaderWords, 0);
        int position = 0;
        bool ink = false;
        for (int i = 0; i < stride; ++i) {
            uint8_t byte = row[i] ^ mask;
            // A byte wholly in the current colour holds no change, so it is passed in one step.
            // The others are scanned from the top bit, which is the leftmost pixel.
            if ((!ink && byte == 0) || (ink && byte == 0xFF)) {
                position += 8;
                continue;
            }
            for (int bit = 7; bit >= 0; --bit, ++position) {
                bool pixel = (byte >> bit) & 1;
                if (pixel != ink) {
                    table.words.push_back(uint16_t(position));
                    ink = pixel;
                }
            }
        }
        table.words.push_back(padded);
        // A row ending in ink needs one bound to close its run. One ending in white gets a second,
        // equal bound, which keeps the bounds paired; a blank row is just padded, padded.
        if (!ink)
            table.words.push_back(padded);
        CloseRecord(table.words, start, previousLength);
        previousLength = table.words[start + RUN_LENGTH];
    }
    // The index has an entry for each sixteenth row, then entries for the end of the records. A
    // height of 40 gives starts for rows 0, 16 and 32 and one end entry. This has to come before
    // AppendInkBits, which makes the vector longer.
    while (table.index.size() < size_t(height / 16 + kRowIndexExtra))
        table.index.push_back(uint32_t(table.words.size()));
    AppendInkBits(table);
    return int(table.words.size());
}

// Reads the page in strips of 16 columns, so that one word comparison per row finds the changes in
// all 16. Changes are gathered per column in scratch and then written out as 16 records in order,
// since records must be contiguous.
int EncodeColumnRuns(const CPageImageInfo& info, const uint8_t* bits, CRunTable& table)
{
    table.Clear();
    if (!EncodablePage(info, bits))
        return 0;
    const int height = info.height;
    const int stride = info.stride;
    const int groups = (info.width + 15) / 16;
    const uint16_t mask = info.zeroIsInk ? 0xFFFF : 0x0000;
    table.lines = info.width;
    table.index.reserve(info.width / 16 + kColumnIndexExtra);
    table.lineStart.reserve(size_t(info.width));
    std::vector<uint16_t> scratch[16];
    for (auto& column : scratch)
        column.reserve(64);
    uint16_t previousLength = 0;
    for (int group = 0; group < groups; ++group) {
        // A group can need 16 x (height + 10) words: room is made for that
        // before the group is encoded.
        size_t worst = size_t(16) * (height + 10);
        // Growing by at least half avoids a new allocation and copy for each group on a wide page.
        if (table.words.capacity() - table.words.size() < worst)
            table.words.reserve(std::max(table.words.size() + worst, table.words.capacity() * 3 / 2));
        table.index.push_back(uint32_t(table.words.size()));
        for (auto& column : scratch)
            column.clear();
        uint16_t state = 0;
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = bits + size_t(height - 1 - y) * stride + group * 2;
            // The left pixel goes to the top bit. With an odd stride the last group has no second
            // byte; its columns lie beyond the page width, so the value put in its place does not
            // matter to lookups within the page.
            uint16_t word = uint16_t((row[0] << 8) | (group * 2 + 1 < stride ? row[1] : 0)) ^ mask;
            uint16_t changed = word ^ state;
            while (changed) {
                // Takes the highest changed bit first; the loop condition keeps zero away from the
                // count of leading zeros, which is undefined for it. Bit 15 is column 0 of the
                // group.
                int bit = 31 - __builtin_clz(changed);
                scratch[15 - bit].push_back(uint16_t(y));
                changed &= uint16_t(~(1u << bit));
            }
            state = word;
        }
        for (int c = 0; c < 16; ++c) {
            size_t start = table.words.size();
            // The last group writes 16 records even if the page ends inside it, but only real
            // columns get a line start. A width of 20 makes 32 records and 20 starts.
            if (group * 16 + c < info.width)
                table.lineStart.push_back(uint32_t(start));
            table.words.resize(start + kHeaderWords, 0);
            table.words.insert(table.words.end(), scratch[c].begin(), scratch[c].end());
            table.words.push_back(uint16_t(height));
            // After the last row, state holds that row's pixels, so this bit tells whether the
            // column ends in white and needs the second closing bound.
            if (!((state >> (15 - c)) & 1))
                table.words.push_back(uint16_t(height));
            CloseRecord(table.words, start, previousLength);
            previousLength = table.words[start + RUN_LENGTH];
        }
    }
    while (table.index.size() < size_t(info.width / 16 + kColumnIndexExtra))
        table.index.push_back(uint32_t(table.words.size()));
    AppendInkBits(table);
    return int(table.words.size());
}

int TraceLineYs(int x0, int y0, int x1, int y1, int* ys, int base)
{
    // Steps along the line with an integer error term and stores the row for each column. From (0,
    // 0) to (4, 2) the rows are 0, 1, 1, 2, 2. On a steep line a column is visited several times
    // and keeps the last row. The array must cover both end columns, counted from base.
    int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    int x = x0, y = y0;
    for (;;) {
        ys[x - base] = y;
        if (x == x1 && y == y1)
            break;
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    return std::abs(y1 - y0);
}

int BuildHeightHistogram(const ShortRect& rect, const int16_t* profile, std::vector<uint16_t>& out)
{
    // Entries 0 to 3 take the rect, and the bins for heights 0 to h follow the head. The profile
    // is indexed from rect.left, and heights outside the range are put in the end bins.
    int h = std::max(0, rect.bottom - rect.top);
    out.assign(size_t(kHistogramHead + h + 1), 0);
    out[0] = uint16_t(rect.left);
    out[1] = uint16_t(rect.top);
    out[2] = uint16_t(rect.right);
    out[3] = uint16_t(rect.bottom);
    for (int i = 0; i < rect.right - rect.left; ++i) {
        int v = std::clamp<int>(profile[i], 0, h);
        ++out[kHistogramHead + v];
    }
    int largest = 0;
    // The returned maximum leaves out heights 0 and 1 and the full height h, although their bins
    // are filled.
    for (int v = 2; v <= h - 1; ++v)
        largest = std::max<int>(largest, out[kHistogramHead + v]);
    return largest;
}

int HistogramUpperPeak(const std::vector<uint16_t>& histogram)
{
    // Stands for no peak. It is also the starting candidate, so the loop condition holds at first
    // as long as lower is below it.
    constexpr int kNoPeak = 4087;
    if (histogram.size() < size_t(kHistogramHead + 1))
        return kNoPeak;
    const int a = histogram[6];
    const int m = histogram[7];
    const int h = int(histogram.size()) - kHistogramHead - 1;
    auto bin = [&](int v) { return int(histogram[kHistogramHead + v]); };
    const int lower = a + a / 4;
    if (lower >= kNoPeak)
        return kNoPeak;
    int candidate = kNoPeak;
    int threshold = m - m / 4;
    // Below 8, m / 8 is 0 and the threshold never falls: the three passes
    // that the steps 5/8, 1/2 and 3/8 stand for are the most that run.
    int passes = 0;
    // The threshold drops by m / 8 before each search. With m = 16 it starts at 12 and the passes
    // use 10, 8 and 6. The search ends early once a peak lies at or below lower, which is five
    // quarters of entry 6.
    while (threshold >= m / 2 && candidate > lower) {
        if (m < 8 && passes == 3)
            break;
        ++passes;
        threshold -= m / 8;
        int first = -1;
        for (int v = 2; v <= h; ++v)
            if (bin(v) > threshold) {
                first = v;
                break;
            }
        // With no bin above the threshold, or the first one at h - 1, the pass yields no peak and
        // only moves the candidate down by one. Three such passes from the start end at 4084.
        if (first < 0 || first == h - 1) {
            --candidate;
            continue;
        }
        // Looks only within the first unbroken stretch of bins above the threshold. The strict
        // comparison keeps the lowest height when bins are equal.
        int best = first;
        for (int v = first + 1; v <= h && bin(v) > threshold; ++v)
            if (bin(v) > bin(best))
                best = v;
        candidate = best == candidate ? candidate - 1 : best;
    }
    return candidate;
}

int ProfileLastBelow(int threshold, const ShortRect& rect, const int16_t* profile)
{
    // The answer is a page column, while the profile is indexed from rect.left. An empty rect
    // gives right - 1, and a search without a match gives left - 1, just outside the rect.
    if (rect.right <= rect.left)
        return rect.right - 1;
    for (int i = rect.right - rect.left - 1; i >= 0; --i)
        if (profile[i] < threshold)
            return rect.left + i;
    return rect.left - 1;
}

int ProfileLastAtLeast(int threshold, const ShortRect& rect, const int16_t* profile)
{
    if (rect.right <= rect.left)
        return rect.right - 1;
    // Scans from the right, so the first match is the last column that reaches the threshold; an
    // equal value counts.
    for (int i = rect.right - rect.left - 1; i >= 0; --i)
        if (profile[i] >= threshold)
            return rect.left + i;
    return rect.left - 1;
}

int InterpolateStaveCut(CStaveCut& cut, const CStaveRecord& stave)
{
    // The caller sets cut.x and gets the line positions there. At or beyond either end of the
    // stave, or with a single sample, the whole cut including x is replaced by the end sample and
    // the result is 0. Otherwise x stays and the result is 1.
    const int x = cut.x;
    const int count = std::clamp(stave.sampleCount, 1, kMaxSamples);
    if (count == 1 || x <= stave.startX) {
        cut = stave.samples[0];
        return 0;
    }
    if (x >= stave.endX) {
        cut = stave.samples[count - 1];
        return 0;
    }
    int i = 0;
    // Samples have to ascend in x. The stop at count - 2 leaves a following sample for the
    // interpolation.
    while (i < count - 2 && stave.samples[i + 1].x < x)
        ++i;
    const CStaveCut& a = stave.samples[i];
    const CStaveCut& b = stave.samples[i + 1];
    cut.lineCount = std::clamp(a.lineCount, 0, kMaxCutLines);
    cut.extra = a.extra;
    for (int line = 0; line < cut.lineCount; ++line) {
        // Two samples at one x would divide by zero, so the first is used as it is. Otherwise,
        // with y 40 at x 100 and y 50 at x 200, x 130 gives 40 + 10 * 30 / 100 = 43. The product
        // is formed in 64 bits.
        if (b.x == a.x)
            cut.lineY[line] = a.lineY[line];
        else
            cut.lineY[line] = int32_t(a.lineY[line] + int64_t(b.lineY[line] - a.lineY[line]) * (x - a.x) / (b.x - a.x));
    }
    return 1;
}

CPageBitmap::CPageBitmap(const CPageImageInfo* info, const int16_t* spacingUnit, const int16_t* thicknessUnit)
    : m_info(info), m_spacingUnit(spacingUnit), m_thicknessUnit(thicknessUnit)
{}

int CPageBitmap::Encode(const CPageImageInfo& info, const uint8_t* bits)
{
    // The current page is put away before the search, so encoding the same image twice in a row
    // finds it among the kept pages. The image bytes are stored only after both tables succeed,
    // because their presence is what lets KeepEncoded keep a page.
    ++m_generation;
    KeepEncoded();
    if (TakeEncoded(info, bits))
        return 1;
    if (!EncodeRowRuns(info, bits, m_rowRuns) || !EncodeColumnRuns(info, bits, m_columnRuns)) {
        // The row table may already be filled when the column table fails; Release empties both,
        // so no half-encoded page remains.
        Release();
        return 0;
    }
    if (bits && info.size > 0) {
        m_bitsInfo = info;
        m_bits.assign(bits, bits + info.size);
    }
    return 1;
}

namespace {

constexpr size_t kEncodedPagesKept = 3;

bool SameImage(const CPageImageInfo& a, const CPageImageInfo& b)
{
    return a.width == b.width && a.height == b.height && a.stride == b.stride && a.size == b.size
           && a.zeroIsInk == b.zeroIsInk;
}

} // namespace

bool CPageBitmap::TakeEncoded(const CPageImageInfo& info, const uint8_t* bits)
{
    std::vector<EncodedBits>& pages = *m_encoded.pages;
    if (!bits || info.size <= 0)
        return false;
    for (size_t i = 0; i < pages.size(); ++i) {
        EncodedBits& page = pages[i];
        // The cheap comparison of sizes comes first and also ensures that both buffers hold
        // info.size bytes before they are compared. A size of 0 marks a spare slot.
        if (page.info.size <= 0 || !SameImage(page.info, info)
            || std::memcmp(page.bits.data(), bits, size_t(info.size)) != 0)
            continue;
        // Swapped, not copied: the tables left behind keep their storage for the next page kept.
        std::swap(m_rowRuns, page.rows);
        std::swap(m_columnRuns, page.columns);
        std::swap(m_bits, page.bits);
        m_bitsInfo = page.info;
        page.info = CPageImageInfo{};
        page.rows.Clear();
        page.columns.Clear();
        page.bits.clear();
        // Moves the emptied slot to the back, where KeepEncoded looks for storage to reuse, and
        // leaves the other pages in order of age.
        std::rotate(pages.begin() + std::ptrdiff_t(i), pages.begin() + std::ptrdiff_t(i) + 1, pages.end());
        return true;
    }
    return false;
}

void CPageBitmap::KeepEncoded()
{
    std::vector<EncodedBits>& pages = *m_encoded.pages;
    if (!m_bits.empty() && m_rowRuns.lines > 0 && m_columnRuns.lines > 0) {
        // The oldest page (or a spare) gives its storage to the tables encoded next.
        if (pages.size() < kEncodedPagesKept)
            pages.emplace_back();
        // Rotates the last slot to the front: pages A, B, C become C, A, B, and C is then
        // overwritten. The front is thus the newest page and the back the oldest or a spare.
        std::rotate(pages.rbegin(), pages.rbegin() + 1, pages.rend());
        EncodedBits& page = pages.front();
        std::swap(m_rowRuns, page.rows);
        std::swap(m_columnRuns, page.columns);
        std::swap(m_bits, page.bits);
        page.info = m_bitsInfo;
        m_rowRuns.Clear();
        m_columnRuns.Clear();
    }
    // After a swap m_bits holds the bytes of the page that was pushed out. Clearing them means
    // that a second call, as when Release follows a failed Encode, keeps nothing.
    m_bits.clear();
}

void CPageBitmap::Release()
{
    // The page is kept before the tables are cleared, so a later Encode of the same image can
    // still take it back.
    KeepEncoded();
    ++m_generation;
    m_rowRuns.Clear();
    m_columnRuns.Clear();
}

MELVORA_BIT_CLONES int CPageBitmap::FindRunInRecord(int& start, int& end, const uint16_t* p, int limit)
{
    // On entry start is the position asked about; on return [start, end) is the run around it.
    // Positions before the second bound, which include all of a blank line, are answered from the
    // two bounds alone without touching the bit line.
    const int x = start;
    if (x < p[9]) {
        if (x < p[8]) {
            start = 0;
            end = Clip(p[8], limit);
            return 1;
        }
        start = Clip(p[8], limit);
        end = Clip(p[9], limit);
        return 0;
    }
    const int last = p[p[RUN_LENGTH] - 1];
    // At or past the record's end there is no run, so both ends meet there and the span is empty.
    if (x >= last) {
        start = end = Clip(last, limit);
        return 0;
    }
    // Out from x through the bit line to the nearest changes of colour.
    const uint16_t* bits = p + InkBitsOffset(p);
    const auto group = [bits](int g) {
        uint64_t value;
        std::memcpy(&value, bits + 4 * g, sizeof value);
        return value;
    };
    const int g = x >> 6, at = x & 63;
    const uint64_t here = group(g);
    const bool ink = (here >> at) & 1;
    // After the XOR with flip, a set bit marks a pixel of the other colour, so one scan serves ink
    // and white. For ink in [70, 90) and x = 80, group 1 has other pixels at bits 0 to 5 and from
    // bit 26: start is 64 + 64 - 58 = 70 and end is 64 + 26 = 90.
    const uint64_t flip = ink ? ~uint64_t(0) : 0;
    uint64_t other = (here ^ flip) & ((uint64_t(1) << at) - 1);
    int k = g;
    while (!other && k > 0)
        other = group(--k) ^ flip;
    start = other ? k * 64 + 64 - std::countl_zero(other) : 0;
    // Two shifts are used because at can be 63, and a single shift by 64 would be undefined.
    other = (here ^ flip) & (~uint64_t(0) << at << 1);
    k = g;
    while (!other && (k + 1) * 64 < last)
        other = group(++k) ^ flip;
    // Bits past the last bound are zero and look white, so a white run could seem to go on; the
    // last bound is its true end.
    end = std::min(other ? k * 64 + std::countr_zero(other) : last, last);
    start = Clip(start, limit);
    end = Clip(end, limit);
    return ink ? 0 : 1;
}

int CPageBitmap::FindRowRun(int& start, int& end, int y) const
{
    // A missing row or a negative start gives an empty white run at 0, and a start past the right
    // edge gives one at Width(). Loops that advance by end must therefore check that it moved.
    const uint16_t* record = RowRecord(y);
    if (!record || start < 0) {
        start = end = 0;
        return 1;
    }
    if (start >= Width()) {
        start = end = Width();
        return 1;
    }
    return FindRunInRecord(start, end, record, Width());
}

int CPageBitmap::ListRowRuns(const int32_t* intervals, int count, int y, int32_t* out, int& capacity, int colour) const
{
    // Intervals and output pairs include their last position, unlike the runs. A run that touches
    // an interval is written whole, not cut to it. On success capacity becomes the number written;
    // if it runs out, the result is 0 and capacity stays as it was.
    int written = 0;
    int visited = 0;
    for (int k = 0; k < count; ++k) {
        const int last = std::min(intervals[2 * k + 1], Width() - 1);
        for (int x = std::max(intervals[2 * k], visited); x <= last;) {
            int start = x, end = 0;
            const int found = FindRowRun(start, end, y);
            if (end <= x)
                break;
            if (found == colour) {
                if (written >= capacity)
                    return 0;
                out[2 * written] = start;
                out[2 * written + 1] = end - 1;
                ++written;
            }
            // Carrying visited into the next interval keeps a run from being listed twice. For
            // intervals 0 to 5 and 6 to 20 and a run [3, 10), the first lists 3 to 9 and the
            // second starts at 10. Intervals should therefore come in ascending order.
            visited = x = end;
        }
    }
    capacity = written;
    return 1;
}

void CPageBitmap::ListColumnRuns(const std::vector<std::pair<int32_t, int32_t>>& intervals, int x,
                                 std::vector<std::pair<int32_t, int32_t>>& out, const SizeRect& clip, int colour,
                                 bool widen) const
{
    // A clip without area means the whole page. Unlike ListRowRuns, the runs are cut to the clip
    // here, and they are appended to what out already holds.
    const bool whole = clip.width <= 0 || clip.height <= 0;
    const int clipTop = whole ? 0 : clip.y;
    const int clipLast = whole ? Height() - 1 : clip.y + clip.height - 1;
    if (!whole && (x < clip.x || x >= clip.x + clip.width))
        return;
    int visited = 0;
    for (auto [first, last] : intervals) {
        // The pair is a copy, so widening by one pixel on each side leaves the caller's intervals
        // alone.
        if (widen) {
            first = std::max(first - 1, 0);
            last = std::min(last + 1, Height() - 1);
        }
        first = std::max(first, clipTop);
        last = std::min({last, clipLast, Height() - 1});
        for (int y = std::max(first, visited); y <= last;) {
            int start = y, end = 0;
            const int found = FindColumnRun(x, start, end);
            if (end <= y)
                break;
            if (found == colour)
                out.emplace_back(std::max(start, clipTop), std::min(end - 1, clipLast));
            visited = y = end;
        }
    }
}

int CPageBitmap::FindColumnRun(int x, int& start, int& end) const
{
    const uint16_t* record = ColumnRecord(x);
    if (!record || start < 0) {
        start = end = 0;
        return 1;
    }
    if (start >= Height()) {
        start = end = Height();
        return 1;
    }
    return FindRunInRecord(start, end, record, Height());
}

int CColumnRunCursor::Find(int x, int y, int& start, int& end)
{
    // The record is looked up only when the column changes, and the cursor then keeps a pointer to
    // its bounds. A cursor should be used within one encoded page, since a new Encode with the
    // same x would not reload it.
    if (!m_loaded || x != m_column) {
        m_loaded = true;
        m_column = x;
        const uint16_t* record = m_bitmap.ColumnRecord(x);
        m_bounds = record ? record + RUN_FIRST : nullptr;
        m_count = record ? record[RUN_LENGTH] - RUN_FIRST : 0;
        // The run found in the column before is the first guess: a line
        // crosses neighbouring columns between the same runs.
        m_at = m_at >= m_count ? -1 : m_at;
    }
    if (!m_bounds || y < 0) {
        start = end = 0;
        return 1;
    }
    if (y >= m_bitmap.Height()) {
        start = end = m_bitmap.Height();
        return 1;
    }
    // The record's last bound is the height, so some bound lies above y.
    const uint16_t* b = m_bounds;
    int at = m_at;
    // Run at covers the positions from bound at - 1 up to bound at, with 0 before the first bound.
    // The guess is tested first, then the run after it and the run before it, and only then is the
    // whole record searched.
    if (at >= 0 && (at == 0 || b[at - 1] <= y) && b[at] > y) { // the guess, or a run beside it
    } else if (at >= 0 && b[at] <= y && at + 1 < m_count && b[at + 1] > y) {
        ++at;
    } else if (at > 0 && b[at - 1] > y && (at == 1 || b[at - 2] <= y)) {
        --at;
    } else {
        // Finds the first bound above y. In 5, 9, 100, 100, y = 7 gives index 1, the ink run [5,
        // 9), and y = 50 gives index 2, the white run [9, 100).
        at = int(std::upper_bound(b, b + m_count, uint16_t(y)) - b);
    }
    m_at = at;
    start = at == 0 ? 0 : b[at - 1];
    end = b[at];
    // Runs alternate from white, so an even index is white. A line that begins with ink has a
    // bound of 0, which makes run 0 empty and keeps the parity right.
    return at % 2 == 0 ? 1 : 0;
}

MELVORA_BIT_CLONES void CPageBitmap::InkAboveRows(const uint16_t* record, const int* rows, int n, int* above)
{
    if (n <= 0)
        return;
    const uint16_t* bits = record + InkBitsOffset(record);
    const int limit = record[record[RUN_LENGTH] - 1];
    int ink = 0;
    // Counting starts at the first row, so above[0] is 0 and each later entry is the ink between
    // rows[0] and rows[k]. For rows 10, 20, 30 and ink in [15, 25) the result is 0, 5, 10. Rows
    // must ascend, as each step counts only what lies beyond the last.
    for (int k = 0, at = std::max(rows[0], 0); k < n; ++k) {
        const int to = std::min(rows[k], limit);
        if (to > at) {
            ink += CountInkBits(bits, at, to);
            at = to;
        }
        above[k] = ink;
    }
}

MELVORA_BIT_CLONES int CPageBitmap::CountInkInRecord(int from, int to, const uint16_t* p)
{
    if (to <= from)
        return 0;
    // The span is cut to the record before counting, because CountInkBits needs a span that is not
    // empty and lies on the bit line.
    const int limit = p[p[RUN_LENGTH] - 1];
    from = std::max(from, 0);
    to = std::min(to, limit);
    return from < to ? CountInkBits(p + InkBitsOffset(p), from, to) : 0;
}

bool CPageBitmap::IsValidProfileRect(const ShortRect& r) const
{
    return 0 <= r.left && r.left < r.right && r.right <= Width() && 0 <= r.top && r.top < r.bottom
           && r.bottom <= Height();
}

namespace {

// Ink counts in [from, to) of consecutive records, one per line.
int ProfileOfRecords(const uint16_t* record, int lines, int from, int to, int& min, int& max, int& mean,
                     int16_t* buffer, int32_t* sum)
{
    // A line can't hold more ink than the span is long, so this is a valid start for the minimum.
    // Callers pass at least one line and a buffer with room for all of them; the result is the
    // spread, max - min.
    min = to - from;
    max = 0;
    int64_t total = 0;
    for (int i = 0; i < lines; ++i) {
        const int count = CPageBitmap::CountInkInRecord(from, to, record);
        buffer[i] = int16_t(count);
        min = std::min(min, count);
        max = std::max(max, count);
        total += count;
        record += record[RUN_LENGTH];
    }
    // Adding half the line count rounds to the nearest whole number: 7 pixels over 2 lines give 4,
    // not 3.
    mean = int((total + lines / 2) / lines);
    if (sum)
        *sum = int32_t(total);
    return max - min;
}

} // namespace

int CPageBitmap::RowProfile(const ShortRect& rect, int& min, int& max, int& mean, int16_t* buffer) const
{
    // A bad rect gives zeros and leaves the buffer alone. The return value 0 doesn't tell the two
    // cases apart, since an even profile also has no spread.
    if (!IsValidProfileRect(rect)) {
        min = max = mean = 0;
        return 0;
    }
    return ProfileOfRecords(RowRecord(rect.top), rect.bottom - rect.top, rect.left, rect.right, min, max, mean, buffer,
                            nullptr);
}

int CPageBitmap::ColumnProfile(const ShortRect& rect, int& min, int& max, int& mean, int16_t* buffer,
                               int32_t* sum) const
{
    // The sum is not written for a bad rect, so a caller that wants it has to set it beforehand,
    // as ColumnProfileSum does.
    if (!IsValidProfileRect(rect)) {
        min = max = mean = 0;
        return 0;
    }
    return ProfileOfRecords(ColumnRecord(rect.left), rect.right - rect.left, rect.top, rect.bottom, min, max, mean,
                            buffer, sum);
}

namespace {

bool ToShortRect(const SizeRect& in, ShortRect& out)
{
    // The far edges are added in 64 bits so that extreme sizes are refused here rather than
    // wrapping into range.
    int64_t right = int64_t(in.x) + in.width, bottom = int64_t(in.y) + in.height;
    if (in.x < INT16_MIN || in.y < INT16_MIN || right > INT16_MAX || bottom > INT16_MAX || in.x > INT16_MAX
        || in.y > INT16_MAX)
        return false;
    SetShortRect(out, in.x, in.y, int(right), int(bottom));
    return true;
}

} // namespace

int CPageBitmap::CountBlack(const SizeRect& rect, std::vector<int16_t>& buffer) const
{
    ShortRect r;
    if (!ToShortRect(rect, r) || !IsValidProfileRect(r))
        return 0;
    int min, max, mean;
    int n;
    // Either direction gives the same total, so the one with fewer lines is used: a rect 20 wide
    // and 300 high takes 20 column counts instead of 300 row counts.
    if (rect.width < rect.height) {
        n = rect.width;
        buffer.resize(std::max<size_t>(buffer.size(), size_t(n)));
        ColumnProfile(r, min, max, mean, buffer.data());
    } else {
        n = rect.height;
        buffer.resize(std::max<size_t>(buffer.size(), size_t(n)));
        RowProfile(r, min, max, mean, buffer.data());
    }
    int sum = 0;
    // The buffer only grows and may hold older values beyond n, so just the first n are added.
    for (int i = 0; i < n; ++i)
        sum += buffer[size_t(i)];
    return sum;
}

int CPageBitmap::ColumnProfileSum(const SizeRect& rect, std::vector<int16_t>& buffer) const
{
    ShortRect r;
    if (!ToShortRect(rect, r) || !IsValidProfileRect(r))
        return 0;
    // The buffer keeps the count of each column afterwards, starting at rect.x.
    buffer.resize(std::max<size_t>(buffer.size(), size_t(rect.width)));
    int min, max, mean;
    int32_t sum = 0;
    ColumnProfile(r, min, max, mean, buffer.data(), &sum);
    return sum;
}

int CPageBitmap::CountInkAlongLine(const int32_t band[5], std::vector<int16_t>& buffer) const
{
    // The band is a line from (x0, y0) to (x1, y1) with h rows counted downwards from it in each
    // column. The result is the total ink, with the counts per column left in the buffer; a line
    // over 10000 columns gives -1, and one whose x1 lies left of x0 gives 0.
    const int x0 = band[0], y0 = band[1], x1 = band[2], y1 = band[3], h = band[4];
    const int64_t columns = int64_t(x1) - x0 + 1;
    if (columns > kMaxInkAlongLine)
        return -1;
    if (columns <= 0)
        return 0;
    // The line's rows: on the stack for the short lines the beam searches ask about.
    std::array<int, 512> small;
    std::vector<int> large;
    int* ys = small.data();
    if (columns > int64_t(small.size())) {
        large.assign(size_t(columns), y0);
        ys = large.data();
    } else {
        std::fill(small.begin(), small.begin() + columns, y0);
    }
    TraceLineYs(x0, y0, x1, y1, ys, x0);
    buffer.resize(std::max<size_t>(buffer.size(), size_t(columns)));
    int total = 0;
    for (int x = x0; x <= x1; ++x) {
        int y = ys[x - x0];
        int count = 0;
        const uint16_t* record = x >= 0 ? ColumnRecord(x) : nullptr;
        // A column counts only if its whole strip lies on the page. A strip that is partly outside
        // gives 0 rather than a partial count.
        if (record && y >= 0 && h > 0 && int64_t(y) + h <= Height())
            count = CountInkInRecord(y, y + h, record);
        buffer[size_t(x - x0)] = int16_t(count);
        total += count;
    }
    return total;
}

int CPageBitmap::CountColumnsByHeight(const ShortRect& rect, int fromX, int toX, const int16_t* profile,
                                      int16_t* out) const
{
    if (rect.bottom < rect.top)
        return 0;
    const int h = rect.bottom - rect.top;
    std::fill(out, out + h, int16_t(0));
    const int end = std::min<int>(toX, rect.right);
    for (int x = std::max<int>(fromX, rect.left); x < end; ++x) {
        int v = profile[x - rect.left];
        // Each column adds one to all heights from 0 to its own, so out[k] is the number of
        // columns at least k high. For heights 0, 2 and 5 with h = 4 the result is 3, 2, 2, 1.
        for (int k = 0; k <= std::min(v, h - 1); ++k)
            ++out[k];
    }
    return 0;
}

bool CPageBitmap::ColumnIsClear(int x, int top, int bottom) const
{
    int start = top, end = 0;
    // Clear means that one white run covers top to bottom, with bottom included. A column off the
    // page yields an empty run ending at 0 and so isn't clear for a bottom of 0 or more.
    return FindColumnRun(x, start, end) == 1 && start <= top && end > bottom;
}

bool CPageBitmap::RowIsClear(int y, int left, int right) const
{
    int start = left, end = 0;
    return FindRowRun(start, end, y) == 1 && start <= left && end > right;
}

int CPageBitmap::WidenToClearColumns(ShortRect& rect) const
{
    // An edge moves while the next column outside it has ink between top and bottom. It stops
    // beside a clear column or at the page edge, so the clear column itself stays outside the
    // rect.
    while (rect.right < Width() - 1 && !ColumnIsClear(rect.right + 1, rect.top, rect.bottom))
        ++rect.right;
    while (rect.left > 0 && !ColumnIsClear(rect.left - 1, rect.top, rect.bottom))
        --rect.left;
    return 1;
}

int CPageBitmap::ExtendDownToClearRow(ShortRect& rect, int gap) const
{
    while (rect.bottom < Height() - 1) {
        const int y = rect.bottom + 1;
        int start = rect.left, end = 0;
        int colour = FindRowRun(start, end, y);
        bool clear = false;
        // A row also counts as clear if a single ink run shorter than gap interrupts it and white
        // then reaches past rect.right. A row starting in white can have that run in the middle;
        // in the other branch the row starts on it.
        if (colour == 1) {
            if (end > rect.right) {
                clear = true;
            } else {
                int s2 = end, e2 = 0;
                if (FindRowRun(s2, e2, y) == 0 && e2 - s2 < gap) {
                    int s3 = e2, e3 = 0;
                    clear = FindRowRun(s3, e3, y) == 1 && e3 > rect.right;
                }
            }
        } else if (end - start < gap) {
            // The run is measured in full, including any part left of rect.left, because
            // FindRowRun moves start back to its beginning.
            int s3 = end, e3 = 0;
            clear = FindRowRun(s3, e3, y) == 1 && e3 > rect.right;
        }
        if (clear)
            break;
        ++rect.bottom;
    }
    return 1;
}

int CPageBitmap::GrowToClearBorder(ShortRect& rect, int limit) const
{
    // Columns are settled first, and the row tests then use the widened left and right. Each side
    // has one turn, and the limit applies to width and height separately.
    while (rect.right - rect.left < limit && rect.right < Width() - 1
           && !ColumnIsClear(rect.right + 1, rect.top, rect.bottom))
        ++rect.right;
    while (rect.right - rect.left < limit && rect.left > 0 && !ColumnIsClear(rect.left - 1, rect.top, rect.bottom))
        --rect.left;
    while (rect.bottom - rect.top < limit && rect.top > 0 && !RowIsClear(rect.top - 1, rect.left, rect.right))
        --rect.top;
    while (rect.bottom - rect.top < limit && rect.bottom < Height() - 1
           && !RowIsClear(rect.bottom + 1, rect.left, rect.right))
        ++rect.bottom;
    // Gives 1 only if both dimensions stayed below the limit.
    return rect.right - rect.left < limit && rect.bottom - rect.top < limit ? 1 : 0;
}

namespace {

struct LaneRun {
    int start = 0;
    int end = 0;
    bool ink = false;
    int Length() const { return end - start; }
};

// Joins short gaps at both ends of the seed run [a, b) in its lane.
template <class RunAt>
void BridgeEnds(const RunAt& runAt, int gap, int tu, int lane, int& a, int& b)
{
    // The ink beyond a gap has to be longer than a quarter of the seed run, which keeps specks
    // from extending it. A seed of 40 with tu 3 asks for more than 10. The measure is taken once,
    // so joining the first end doesn't change the demand on the second.
    const int quarter = std::max(b - a, 2 * tu) / 4;
    if (a > 0) {
        LaneRun before = runAt(a - 1, lane);
        if (!before.ink && before.Length() < gap && before.start > 0) {
            LaneRun ink = runAt(before.start - 1, lane);
            if (ink.ink && ink.Length() > quarter)
                a = ink.start;
        }
    }
    LaneRun after = runAt(b, lane);
    if (!after.ink && after.Length() > 0 && after.Length() < gap) {
        LaneRun ink = runAt(after.end, lane);
        if (ink.ink && ink.Length() > quarter)
            b = ink.end;
    }
}

// Follows one end of a line run by run into the neighbouring lanes (rows of
// a horizontal line, columns of a vertical one); runAt(position, lane).
template <class RunAt>
void FollowEnd(const RunAt& runAt, int s, bool towardsStart, int& end, int& lane)
{
    for (;;) {
        // The end of a run is exclusive, so the last position inside it is end - 1, while a start
        // is itself inside.
        const int at = towardsStart ? end : end - 1;
        LaneRun chosen[2];
        int steps[2] = {0, 0};
        for (int side = 0; side < 2; ++side) {
            const int direction = side == 0 ? -1 : 1;
            LaneRun nearRun = runAt(at, lane + direction), farRun = runAt(at, lane + 2 * direction);
            if (!nearRun.ink)
                continue;
            chosen[side] = nearRun;
            steps[side] = 1;
            // The lane two away is taken only if the nearer one has ink too and the far run goes
            // on more than s further.
            const bool further = towardsStart ? farRun.start < nearRun.start - s : farRun.end > nearRun.end + s;
            if (farRun.ink && further) {
                chosen[side] = farRun;
                steps[side] = 2;
            }
        }
        if (!steps[0] && !steps[1])
            break;
        // The longer run wins, and equal lengths go to the lower lane number.
        const int side = steps[0] && (!steps[1] || chosen[0].Length() >= chosen[1].Length()) ? 0 : 1;
        const LaneRun run = chosen[side];
        const int k = steps[side];
        const int m = s << (k - 1);
        // A step has to reach past the present end, be longer than m and overlap the line by more
        // than m / 4. With s = 12 that is 12 and 3 for one lane, 24 and 6 for two. As the end
        // moves outwards with each step, the loop must finish.
        const bool extends = towardsStart ? run.start < end && run.Length() > m && run.end - end > m / 4
                                          : run.end > end && run.Length() > m && end - run.start > m / 4;
        if (!extends)
            break;
        end = towardsStart ? run.start : run.end;
        lane += side == 0 ? -k : k;
    }
}

} // namespace

int CPageBitmap::FollowHorizontalLine(const ShortRect& rect, int gap, ShortPoint& leftEnd, ShortPoint& rightEnd) const
{
    // Three quarters of the spacing unit, 15 for a unit of 20. The longest ink run that touches a
    // row of the rect is the seed, measured in full even outside the rect; its gaps are bridged,
    // and then each end is followed separately. Without ink both points are (0, 0).
    const int s = SpacingUnit() - SpacingUnit() / 4;
    auto runAt = [&](int x, int y) {
        LaneRun run;
        run.start = x;
        run.ink = FindRowRun(run.start, run.end, y) == 0;
        return run;
    };
    int x0 = 0, x1 = 0, row = 0, best = 0;
    for (int y = rect.top; y < rect.bottom; ++y) {
        int x = rect.left;
        for (;;) {
            LaneRun run = runAt(x, y);
            if (run.ink && run.Length() > best) {
                best = run.Length();
                x0 = run.start;
                x1 = run.end;
                row = y;
            }
            // The second test ends the row when a lookup makes no progress, as with an empty run
            // at the page edge.
            if (run.end >= rect.right || run.end <= x)
                break;
            x = run.end;
        }
    }
    if (gap > 0 && best > 0)
        BridgeEnds(runAt, gap, ThicknessUnit(), row, x0, x1);
    int rowLeft = row, rowRight = row;
    if (best > 0) {
        FollowEnd(runAt, s, true, x0, rowLeft);
        FollowEnd(runAt, s, false, x1, rowRight);
    }
    leftEnd = {int16_t(x0), int16_t(rowLeft)};
    rightEnd = {int16_t(x1), int16_t(rowRight)};
    return 1;
}

int CPageBitmap::FollowVerticalLine(const ShortRect& rect, int gap, ShortPoint& topEnd, ShortPoint& bottomEnd) const
{
    // Works like FollowHorizontalLine with rows and columns exchanged, but a run must also lie
    // mostly within the rect's height before it can be the seed.
    const int s = SpacingUnit() - SpacingUnit() / 4;
    auto runAt = [&](int y, int x) {
        LaneRun run;
        run.start = y;
        run.ink = FindColumnRun(x, run.start, run.end) == 0;
        return run;
    };
    int y0 = 0, y1 = 0, column = 0, best = 0;
    const int top = rect.top, bottom = rect.bottom;
    for (int x = rect.left; x < rect.right; ++x) {
        int y = top;
        for (;;) {
            LaneRun run = runAt(y, x);
            // The walk goes on from the true end of the run, since run.end may be shortened below.
            int next = run.end;
            if (run.ink && run.end > top && run.start < bottom) {
                // A run that starts inside and passes the bottom loses half of its overhang. With
                // top 100 and bottom 200, [150, 260) becomes [150, 230): the overhang of 30 is
                // below the 50 inside, so it qualifies, where 60 would not.
                if (run.start > top && run.end > bottom)
                    run.end = (bottom + run.end) / 2;
                // A run qualifies if it spans the whole height, or if the part beyond the rect is
                // shorter than the part within.
                bool covers = run.start <= top && run.end >= bottom;
                bool startsInside = run.start >= top && run.start < bottom && run.end - bottom < bottom - run.start;
                bool endsInside = run.end > top && run.end <= bottom && top - run.start < run.end - top;
                if ((covers || startsInside || endsInside) && run.Length() > best) {
                    best = run.Length();
                    y0 = run.start;
                    y1 = run.end;
                    column = x;
                }
            }
            if (next >= bottom || next <= y)
                break;
            y = next;
        }
    }
    if (gap > 0 && best > 0)
        BridgeEnds(runAt, gap, ThicknessUnit(), column, y0, y1);
    int columnTop = column, columnBottom = column;
    if (best > 0) {
        FollowEnd(runAt, s, true, y0, columnTop);
        FollowEnd(runAt, s, false, y1, columnBottom);
    }
    topEnd = {int16_t(columnTop), int16_t(y0)};
    bottomEnd = {int16_t(columnBottom), int16_t(y1)};
    return 1;
}

namespace {

int FitPointCount(const int16_t* values, int n)
{
    // A zero marks the end of the usable values. Index 0 is not examined, and the result is the
    // index of that first zero, or n.
    int x = 1;
    while (x < n && values[x] != 0)
        ++x;
    return x;
}

} // namespace

int CPageBitmap::FitLine(const int16_t* values, int n, float& slope, float& offset, float& error) const
{
    error = 0;
    const int count = FitPointCount(values, n);
    // Too short a stretch is refused: n = 100 and a thickness of 4 need a count of 25. On a
    // refusal the result and error are 0, and slope and offset keep their old values.
    if (count < std::max(n / 4, 2 * ThicknessUnit()))
        return 0;
    float sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int x = 1; x < count; ++x) {
        float fx = float(x), fy = float(values[x]);
        sx += fx;
        sy += fy;
        sxx += fx * fx;
        sxy += fx * fy;
    }
    const float nn = float(count);
    // The determinant of the least-squares equations; when it is close to zero there is no single
    // solution and the division below would fail.
    const float det = sxx * nn - sx * sx;
    if (std::fabs(det) < 1e-10f)
        return 0;
    slope = (sxy * nn - sx * sy) / det;
    offset = (sxx * sy - sx * sxy) / det;
    float sum = 0;
    for (int x = 1; x < count; ++x) {
        float r = float(values[x]) - (slope * float(x) + offset);
        sum += r * r;
    }
    error = sum / nn;
    return count;
}

int CPageBitmap::FitQuadratic(const int16_t* values, int n, float& a, float& b, float& c, float& error) const
{
    error = 0;
    const int count = FitPointCount(values, n);
    if (count < std::max(n / 4, 2 * ThicknessUnit()))
        return 0;
    float s1 = 0, s2 = 0, s3 = 0, s4 = 0, sy = 0, sxy = 0, sx2y = 0;
    for (int x = 1; x < count; ++x) {
        float fx = float(x), fy = float(values[x]);
        s1 += fx;
        s2 += fx * fx;
        s3 += fx * fx * fx;
        s4 += fx * fx * fx * fx;
        sy += fy;
        sxy += fx * fy;
        sx2y += fx * fx * fy;
    }
    const float s0 = float(count);
    // Solves the three least-squares equations by Cramer's rule. Each coefficient replaces its own
    // column of the matrix with the right-hand side sx2y, sxy, sy, so the order of arguments must
    // match that of det.
    auto det3 = [](float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21, float m22) {
        return m00 * (m11 * m22 - m12 * m21) - m01 * (m10 * m22 - m12 * m20) + m02 * (m10 * m21 - m11 * m20);
    };
    const float det = det3(s4, s3, s2, s3, s2, s1, s2, s1, s0);
    if (std::fabs(det) < 1e-10f)
        return 0;
    a = det3(sx2y, s3, s2, sxy, s2, s1, sy, s1, s0) / det;
    b = det3(s4, sx2y, s2, s3, sxy, s1, s2, sy, s0) / det;
    c = det3(s4, s3, sx2y, s3, s2, sxy, s2, s1, sy) / det;
    float sum = 0;
    for (int x = 1; x < count; ++x) {
        float fx = float(x);
        float r = float(values[x]) - (a * fx * fx + b * fx + c);
        sum += r * r;
    }
    error = sum / s0;
    return count;
}

void CPageBitmap::ClipRectToPage(IntRect& rect) const
{
    // Left and top are only raised to 0. A rect wholly to the right of the page ends with left
    // beyond right, so callers should test for an empty result.
    rect.left = std::max(rect.left, 0);
    rect.top = std::max(rect.top, 0);
    rect.right = std::clamp(rect.right, 0, Width());
    rect.bottom = std::clamp(rect.bottom, 0, Height());
}

void CPageBitmap::ClipShortRectToPage(ShortRect& rect) const
{
    // The comparisons are made as int because the page size is an int, and the results are
    // narrowed afterwards.
    rect.left = int16_t(std::max<int>(rect.left, 0));
    rect.top = int16_t(std::max<int>(rect.top, 0));
    rect.right = int16_t(std::clamp<int>(rect.right, 0, Width()));
    rect.bottom = int16_t(std::clamp<int>(rect.bottom, 0, Height()));
}

#include "recognition/signs/TabulatureReader.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "recognition/build/PageScoreBuilder.h"
#include "recognition/page/BarlineTable.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/RecognitionFactories.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/LocPage.h"
#include "score/ProgressJob.h"

namespace {

// The decimal number of the whole text; -1 for anything else.
int ParseNumber(const std::string& text)
{
    if (text.empty() || text.size() > 4)
        return -1;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool Cancelled(IProgressJob* progress)
{
    return progress && progress->IsCancelled();
}

} // namespace

void CTabulatureReader::Clear()
{
    zones.clear();
    groups.clear();
}

void CTabulatureReader::Run(const BarlineTable* barlines, CRegionTextReader* reader, IProgressJob* progress)
{
    const CStaveTable* table = page ? page->StaveTableRef() : nullptr;
    staveCount = table ? std::clamp(int(table->count), 0, kMaxStaves) : 0;
    if (progress)
        progress->BeginSubRange(3);
    FindZones(barlines, progress);
    if (progress)
        progress->Step();
    ReadNumbers(reader);
    if (progress)
        progress->Step();
    JoinTwoDigitNumbers();
    GroupColumns();
    if (progress) {
        progress->Step();
        progress->EndSubRange();
    }
}

void CTabulatureReader::FindZones(const BarlineTable* barlines, IProgressJob* progress)
{
    const CStaveTable* table = page ? page->StaveTableRef() : nullptr;
    if (!table || !barlines)
        return;
    staveCount = std::clamp(int(table->count), 0, kMaxStaves);
    if (progress)
        progress->BeginSubRange(std::max(1, staveCount));
    for (int k = 0; k < staveCount; ++k) {
        currentStave = k;
        const CStaveRecord& record = table->records[size_t(k)];
        const int lines = record.First().lineCount;
        const BarlineTable& bars = barlines[size_t(k)];
        const int n = std::min(bars.Count(), kBarlineSlots);
        if (lines == 6 || lines == 4) {
            for (int i = 1; i + 1 < n; ++i) {
                const int xa = bars[i].x1, xb = bars[i + 1].x0;
                CStaveCut a{}, b{};
                a.x = xa;
                b.x = xb;
                InterpolateStaveCut(a, record);
                InterpolateStaveCut(b, record);
                // The cut's last value is the line spacing of few-line staves;
                // where the finder left none, the record's spacing stands in.
                const int wa = a.extra > 0 ? a.extra : record.spacing;
                const int wb = b.extra > 0 ? b.extra : record.spacing;
                const int w = (wa + wb) / 2 + 1;
                if (xb - xa < 2 * w)
                    continue;
                // The stave's own lines only.
                const int own = std::min({lines, int(a.lineCount), int(b.lineCount)});
                for (int j = 0; j < own; ++j) {
                    const int y1 = a.lineY[j], y2 = b.lineY[j];
                    FindNumbersOnLine({xa, std::min(y1, y2) - w / 2, xb, std::max(y1, y2) + w / 2}, y1, j);
                }
            }
        }
        if (progress)
            progress->Step();
        if (Cancelled(progress))
            break;
    }
    if (progress)
        progress->EndSubRange();
}

void CTabulatureReader::FindNumbersOnLine(const LTRBRect& B, int y, int line)
{
    if (!bitmap || B.left < 0 || B.top < 0 || B.right > bitmap->Width() || B.bottom > bitmap->Height()
        || B.top >= B.bottom || B.left >= B.right)
        return;
    const int height = B.bottom - B.top, width = B.right - B.left;
    const int h = height / 6 + 1;
    profile.assign(size_t(width), 0);
    profile2.assign(size_t(width), 0);
    int lo, hi, m1 = 0, m2 = 0;
    ShortRect above, below;
    SetShortRect(above, B.left, B.top, B.right, std::max(B.top, y - h));
    SetShortRect(below, B.left, std::min(B.bottom, y + h), B.right, B.bottom);
    if (above.bottom > above.top)
        bitmap->ColumnProfile(above, lo, hi, m1, profile.data());
    if (below.bottom > below.top)
        bitmap->ColumnProfile(below, lo, hi, m2, profile2.data());
    const int T = m1 + m2;
    std::vector<LTRBRect> boxes;
    std::vector<int16_t> rows(size_t(height), 0);
    int start = -1;
    for (int c = 0; c < width; ++c) {
        const bool marked = profile[size_t(c)] + profile2[size_t(c)] > T;
        if (marked) {
            if (start < 0)
                start = c;
            continue;
        }
        if (start < 0)
            continue;
        const LTRBRect box{B.left + start, B.top, B.left + c, B.bottom};
        start = -1;
        ShortRect r;
        SetShortRect(r, box.left, box.top, box.right, box.bottom);
        bitmap->RowProfile(r, lo, hi, m1, rows.data());
        const int empty = int(std::count(rows.begin(), rows.end(), int16_t(0)));
        if (empty < height / 2)
            boxes.push_back(box);
    }
    for (size_t i = 1; i < boxes.size(); ++i) {
        LTRBRect& previous = boxes[i - 1];
        LTRBRect& box = boxes[i];
        if (previous.right <= previous.left)
            continue;
        if (box.left - previous.right <= h && box.right - previous.left < height) {
            box.left = previous.left;
            previous = {};
        }
    }
    for (LTRBRect& box : boxes) {
        if (box.right <= box.left)
            continue;
        FitZoneRows(box);
        zones.push_back({box, currentStave, line, -1});
    }
}

void CTabulatureReader::FitZoneRows(LTRBRect& box) const
{
    const int c = (box.bottom - box.top) / 2;
    const int top0 = box.top - c, bottom0 = box.bottom + c;
    const int d = bottom0 - top0;
    if (d <= 6 || !bitmap)
        return;
    // The band's rows off the page count no ink.
    std::vector<int64_t> r(size_t(d), 0);
    const int from = std::max(top0, 0), to = std::min(bottom0, bitmap->Height());
    if (to > from) {
        profile.assign(size_t(to - from), 0);
        ShortRect band;
        SetShortRect(band, std::max(box.left, 0), from, std::min(box.right, bitmap->Width()), to);
        int lo, hi, mean;
        if (band.right > band.left)
            bitmap->RowProfile(band, lo, hi, mean, profile.data());
        for (int y = from; y < to; ++y)
            r[size_t(y - top0)] = profile[size_t(y - from)];
    }
    auto cost = [&](int k, int edge) {
        const int64_t distance = std::abs(top0 + k - edge) + 1;
        return distance * distance * r[size_t(k)] * r[size_t(k)];
    };
    const int oldTop = box.top, oldBottom = box.bottom;
    int best = -1;
    int64_t bestCost = 0;
    for (int k = std::min((2 * c + d / 2) / 3, d - 2); k >= 3; --k) {
        if (!(r[size_t(k)] < r[size_t(k + 1)] && r[size_t(k - 1)] >= r[size_t(k)]))
            continue;
        const int64_t value = cost(k, oldTop);
        if (best < 0 || value < bestCost)
            best = k, bestCost = value;
    }
    box.top = best >= 0 ? top0 + best + 1 : oldTop + 1;
    best = -1;
    for (int k = std::max((d / 2 + 2 * (oldBottom - top0)) / 3, 1); k <= d - 3 && k + 1 < d; ++k) {
        if (!(r[size_t(k)] < r[size_t(k - 1)] && r[size_t(k + 1)] >= r[size_t(k)]))
            continue;
        const int64_t value = cost(k, oldBottom);
        if (best < 0 || value < bestCost)
            best = k, bestCost = value;
    }
    if (best >= 0)
        box.bottom = top0 + best;
}

void CTabulatureReader::ReadNumbers(CRegionTextReader* reader)
{
    for (TabNumberZone& zone : zones)
        zone.number = reader ? ParseNumber(reader->ReadRegion(LTRBToXYWH(zone.rect))) : -1;
}

void CTabulatureReader::JoinTwoDigitNumbers()
{
    auto unread = [](const TabNumberZone& z) { return z.number == -1; };
    zones.erase(std::remove_if(zones.begin(), zones.end(), unread), zones.end());
    for (size_t i = 1; i < zones.size(); ++i) {
        TabNumberZone& previous = zones[i - 1];
        TabNumberZone& current = zones[i];
        const int widest = std::max(previous.rect.right - previous.rect.left, current.rect.right - current.rect.left);
        if (previous.number == 1 && current.number != -1 && previous.stave == current.stave
            && previous.line == current.line && current.rect.left - previous.rect.right < widest) {
            previous.rect.right = current.rect.right;
            previous.number = 10 + current.number;
            current.number = -1;
        }
    }
    zones.erase(std::remove_if(zones.begin(), zones.end(), unread), zones.end());
}

void CTabulatureReader::GroupColumns()
{
    groups.clear();
    for (const TabNumberZone& z : zones) {
        TabNumberGroup* found = nullptr;
        for (TabNumberGroup& g : groups)
            if (g.stave == z.stave && z.rect.left < (7 * g.rect.right + g.rect.left) / 8
                && (7 * g.rect.left + g.rect.right) / 8 < z.rect.right) {
                found = &g;
                break;
            }
        if (!found) {
            groups.push_back({z.rect, z.stave, {z}});
            continue;
        }
        found->zones.push_back(z);
        found->rect = {std::min(found->rect.left, z.rect.left), std::min(found->rect.top, z.rect.top),
                       std::max(found->rect.right, z.rect.right), std::max(found->rect.bottom, z.rect.bottom)};
    }
}

int CTabulatureReader::EmitTabulature(CPageScoreBuilder& builder, int cursor) const
{
    int made = 0;
    for (const TabNumberGroup& g : groups) {
        // A group whose stave or stem cannot be placed is left out.
        if (!builder.SeekCursor(cursor, g.stave))
            continue;
        const BuilderStaveItem* item = builder.GetCursorItem(cursor);
        if (!item)
            continue;
        CTabulatureStemChunk* stem = builder.AddTabStem(cursor, g.rect.left, 0, kDurationCode, 0, g.rect.left,
                                                        g.rect.top, g.rect.right, g.rect.bottom);
        if (!stem)
            continue;
        ++made;
        const int lines = item->lineCount;
        for (const TabNumberZone& z : g.zones) {
            const int string = lines - z.line - 1;
            if (string < 0 || string >= lines)
                continue;
            builder.AddTabNote(stem, /*fret=*/z.number, /*string=*/string, z.rect.left, z.rect.top, z.rect.right,
                               z.rect.bottom);
        }
    }
    return made;
}

// The choice of stave finder and the layout-analysis path.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "images/ImageRecord.h"
#include "images/StaffSpacing.h"
#include "platform/StringTable.h"

#include "recognition/run/ClassicFinder.h"
#include "recognition/run/LayoutStaveFinder.h"
#include "recognition/run/PageRecognizer.h"

namespace {
constexpr uint32_t kLinesCutId = 90301;
}  // namespace

void ReportTooManyStaves(PageReport& report) {
    char text[96];
    std::snprintf(text, sizeof text, kTooManyStavesText, kMaxStaves);
    if (!report.Contains(text)) report.Add(text, "WARNING");
}

void ReportLinesCut(PageReport& report) {
    const std::string text = LoadResString(kLinesCutId);
    if (!report.Contains(text)) report.Add(text, "WARNING");
}

// When the finder fails, 0 is returned before the stave table is written. MeasureSkew and
// GetSystems run last, once the table is filled.
int CPageRecognizer::RunLayoutStaveFinder() {
    const uint16_t pageSize[2] = {imageInfo.width, imageInfo.height};
    CLayoutStaveFinder finder(&bitmap, pageSize);
    if (!finder.Run()) return 0;
    int linesCut = 0;
    if (finder.WriteStaveTable(*m_staves, &linesCut) > 0) ReportTooManyStaves(report);
    if (linesCut > 0) ReportLinesCut(report);
    MeasureSkew();
    GetSystems();
    return 1;
}

int CPageRecognizer::FindStavesClassic() {
    CClassicStaveFinder finder(*this);
    return finder.Run();
}

// A stave counts when it is longer than 16 spacing units; one exactly that long does not.
bool CPageRecognizer::HasMeasurableStave() const {
    const CStaveTable& table = *m_staves;
    for (int k = 0; k < std::clamp(table.count, 0, kMaxStaves); ++k) {
        const CStaveRecord& st = table.records[size_t(k)];
        if (st.endX - st.startX > 16 * spacingUnit) return true;
    }
    return false;
}

// Expects set bits as ink, the highest bit of a byte leftmost. Ink spreads one row up and down,
// then short gaps along the row close. When bits is too short for the stated size, a plain copy
// comes back.
std::vector<uint8_t> ThickenedRows(const std::vector<uint8_t>& bits, const CPageImageInfo& info, int gap) {
    std::vector<uint8_t> thick(bits);
    const size_t stride = size_t(info.stride);
    const int height = info.height;
    if (stride == 0 || bits.size() < stride * size_t(std::max(height, 0))) return thick;
    const int width = std::min<int>(info.width, int(stride * 8));
    for (int y = 0; y < height; ++y) {
        uint8_t* row = thick.data() + size_t(y) * stride;
        for (int d : {-1, 1}) {
            if (y + d < 0 || y + d >= height) continue;
            // Reads the untouched bits; taking rows from thick would carry ink on down the page.
            const uint8_t* other = bits.data() + size_t(y + d) * stride;
            for (size_t i = 0; i < stride; ++i) row[i] |= other[i];
        }
        // Gaps of at most `gap` pixels between ink close.
        int last = -1;
        for (int x = 0; x < width; ++x) {
            if ((x & 7) == 0 && row[x >> 3] == 0) {
                x += 7;
                continue;
            }
            if (!(row[x >> 3] & (0x80 >> (x & 7)))) continue;
            // With gap = 2, ink at 10 and 13 fills 11 and 12; ink at 10 and 14 stays apart.
            if (last >= 0 && x - last - 1 <= gap)
                for (int g = last + 1; g < x; ++g) row[g >> 3] |= uint8_t(0x80 >> (g & 7));
            last = x;
        }
    }
    return thick;
}

namespace {

// The summed length of the staves of a table.
int64_t StaveLength(const CStaveTable& table) {
    int64_t length = 0;
    for (int k = 0; k < std::clamp(table.count, 0, kMaxStaves); ++k)
        length += table.records[size_t(k)].endX - table.records[size_t(k)].startX;
    return length;
}

}  // namespace

// Retries the search on thickened ink when no stave is long enough or the page is turned, keeps
// the better stave table, and puts the plain page back into bitmap. built is returned when no
// retry is made.
int CPageRecognizer::FindStavesOnThickenedLines(const std::vector<uint8_t>& bits, int built, bool turned) {
    // A page that could not be encoded is not tried again.
    if (imageInfo.zeroIsInk || bitmap.RowRuns().lines == 0) return built;
    const bool measurable = HasMeasurableStave();
    if (measurable && !turned) return built;
    // BuildPageRuns fills m_staves anew, so the plain result is kept for comparison.
    const auto plain = std::make_unique<CStaveTable>(*m_staves);
    const std::vector<uint8_t> thick = ThickenedRows(bits, imageInfo, std::max(1, thicknessUnit / 2));
    const int thickBuilt = BuildPageRuns(thick.data(), thick.size());
    const int64_t plainLength = StaveLength(*plain), thickLength = StaveLength(*m_staves);
    // Against a measurable plain result the retry needs at least as many staves and over a tenth
    // more length: 10000 must become more than 11000.
    const bool better = thickBuilt && HasMeasurableStave() &&
                        (!measurable || (m_staves->count >= plain->count && thickLength > plainLength + plainLength / 10));
    if (!better && measurable) {
        *m_staves = *plain;
        m_staves->SetCurrent(m_staves->current);
    }
    if (better || measurable) {
        // Every later stage reads the page as it is.
        bitmap.Release();
        return bitmap.Encode(imageInfo, bits.data()) ? 1 : 0;
    }
    // Neither search gave a measurable stave, so runs and table are built again from the plain
    // bits.
    return BuildPageRuns(bits.data(), bits.size());
}

// Estimates the skew from strips of the page when no stave can be measured. A skew already set is
// returned as it is.
int CPageRecognizer::SkewFromStrips(const std::vector<uint8_t>& bits) {
    CStaveTable& table = *m_staves;
    if (table.skew != 0 || HasMeasurableStave() || bitmap.RowRuns().lines == 0) return table.skew;
    const int width = imageInfo.width, height = imageInfo.height;
    if (bits.size() < size_t(imageInfo.stride) * size_t(std::max(height, 0))) return 0;
    const std::vector<uint8_t> thick = ThickenedRows(bits, imageInfo, std::max(1, thicknessUnit / 2));
    // The strips read clear bits as ink, rows from the top.
    ImagePtr measured(NewBilevelImage(height, width));
    if (!measured) return 0;
    const size_t bytes = std::min<size_t>(size_t(imageInfo.stride), size_t(std::max(0, GetImageStride(measured.get()))));
    for (int y = 0; y < height; ++y) {
        uint8_t* row = GetImageRow(measured.get(), y);
        // Source rows run the other way: of 100 rows, row 0 takes source row 99.
        const uint8_t* from = thick.data() + size_t(height - 1 - y) * size_t(imageInfo.stride);
        for (size_t i = 0; i < bytes; ++i) row[i] = uint8_t(~from[i]);
    }
    ImageRecord* handle = measured.get();
    const double degrees = EstimateStaffSpacingAndSkew(&handle, false, nullptr, resolution);
    // The drop over the page's width must be one a stave would show.
    const double slope = -std::tan(degrees / 57.29577950560105);
    // slope times width is the drop in rows from edge to edge; a page that drops no more than
    // kSkewLevel counts as level.
    if (!std::isfinite(slope) || std::fabs(slope) * width <= kSkewLevel) return 0;
    // Stored as columns per row of drop: slope 0.01 gives 100.
    table.skew = int(std::lround(1 / slope));
    return table.skew;
}

// The choice of stave finder and the layout-analysis path.

#include <cmath>
#include <cstdio>

#include "images/ImageConvert.h"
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

int CPageRecognizer::SkewFromStrips(const ImageRecord& page) {
    CStaveTable& table = *m_staves;
    if (table.skew != 0) return table.skew;
    for (int k = 0; k < std::clamp(table.count, 0, kMaxStaves); ++k) {
        const CStaveRecord& st = table.records[size_t(k)];
        if (st.endX - st.startX > 16 * spacingUnit) return 0;
    }
    // The strips read clear bits as ink.
    ImagePtr copy(NewImage());
    if (!copy || CopyImage(copy.get(), &page) != IMAGE_OK || InvertImage(copy.get()) != IMAGE_OK) return 0;
    ImageRecord* measured = copy.get();
    const double degrees = EstimateStaffSpacingAndSkew(&measured, false, nullptr, resolution);
    // The drop over the page's width must be one a stave would show.
    const double slope = -std::tan(degrees / 57.29577950560105);
    if (!std::isfinite(slope) || std::fabs(slope) * imageInfo.width <= kSkewLevel) return 0;
    table.skew = int(std::lround(1 / slope));
    return table.skew;
}

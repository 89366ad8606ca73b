// The choice of stave finder and the layout-analysis path.

#include <cstdio>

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

int CPageRecognizer::RunLayoutStaveFinder() {
    const uint16_t pageSize[2] = {imageInfo.width, imageInfo.height};
    CLayoutStaveFinder finder(&bitmap, pageSize);
    if (!finder.Run()) return 0;
    int linesCut = 0;
    if (finder.WriteStaveTable(*m_staves, &linesCut) > 0) ReportTooManyStaves(report);
    if (linesCut > 0) report.Add(LoadResString(kLinesCutId), "WARNING");
    MeasureSkew();
    GetSystems();
    return 1;
}

int CPageRecognizer::FindStavesClassic() {
    CClassicStaveFinder finder(*this);
    return finder.Run();
}

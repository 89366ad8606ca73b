/*
 * Turns an image header into the page's resolution, units and bit layout, copies the image's rows
 * into that layout, and hands them to the run encoder and the chosen stave finder. SetPageValues
 * has to come before PageRowsFromImage and BuildPageRuns, since both size their work by the
 * description it fills. Failures are added to the page report and answered as 0. The remaining
 * methods answer stave cuts and fit rectangles to the page.
 */
#include "recognition/page/PageRecognizer.h"

#include <algorithm>
#include <cstring>

#include "images/ImageRecord.h"
#include "platform/StringTable.h"
#include "recognition/page/StaveFinder.h"

namespace {

constexpr const char* kEncodeFailedText =
    "Not enought memory. Check whether you really process music notation sheet and whether staffline are "
    "horizaonally oriented";
// Our own text: the run tables hold 16-bit coordinates.
constexpr uint32_t kPageTooLargeId = 90300;

} // namespace

bool PageReport::Contains(const std::string& text) const
{
    return Count(text) > 0;
}

int PageReport::Count(const std::string& text) const
{
    return int(std::count_if(entries.begin(), entries.end(), [&](const PageReportEntry& e) { return e.text == text; }));
}

void CStaveTable::Clear()
{
    count = word1 = current = word3 = skew = 0;
    records.fill(CStaveRecord{});
    currentRecord = &records[0];
}

// An index outside the table goes to its nearest end, and index and pointer change together so
// that both name the same record.
void CStaveTable::SetCurrent(int index)
{
    current = std::clamp(index, 0, kMaxStaves - 1);
    currentRecord = &records[size_t(current)];
}

// The bitmap keeps pointers to these three members, so values set later reach it without another
// call.
CPageRecognizer::CPageRecognizer()
    : bitmap(&imageInfo, &spacingUnit, &thicknessUnit), m_staves(std::make_unique<CStaveTable>())
{
    m_staves->Clear();
}

CPageRecognizer::~CPageRecognizer() = default;

void CPageRecognizer::SetResolution(int dpi)
{
    resolution = int16_t(dpi > 0 && dpi <= INT16_MAX ? dpi : 300);
    // At 300 dpi the thickness unit is 4 and the spacing unit 50; below 128 dpi the thickness
    // stays at 1 rather than falling to 0.
    thicknessUnit = int16_t(resolution < 128 ? 1 : resolution / 64);
    spacingUnit = int16_t(resolution / 6);
}

void CPageRecognizer::SetPageValues(const BITMAPINFOHEADER& header)
{
    const int64_t mean = (int64_t(header.biXPelsPerMeter) + header.biYPelsPerMeter) >> 1;
    // The product is cut, not rounded: 11811 pixels per metre gives 300.03 and so 300, where a
    // factor of exactly 0.0254 would give 299.
    SetResolution(int(int64_t(double(mean) * 254.023 / 10000)));
    const int width = std::clamp<int>(header.biWidth, 0, 65535);
    const int height = std::clamp<int>(header.biHeight < 0 ? -int64_t(header.biHeight) : header.biHeight, 0, 65535);
    imageInfo.width = uint16_t(width);
    imageInfo.height = uint16_t(height);
    imageInfo.stride = PageStride(width);
    imageInfo.size = int32_t(imageInfo.stride) * height;
    // The image library stores a set bit as ink.
    imageInfo.zeroIsInk = 0;
}

std::vector<uint8_t> PageRowsFromImage(const ImageRecord& record, const CPageImageInfo& info)
{
    std::vector<uint8_t> bits(size_t(info.size), 0);
    const int height = info.height;
    const size_t bytes = std::min<size_t>(size_t(info.stride), size_t(std::max(0, GetImageStride(&record))));
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = GetImageRow(&record, y);
        // Row 0 goes last, as the encoder reads bottom-up; a row that is null stays zero, which is
        // background.
        if (row)
            std::memcpy(bits.data() + size_t(height - 1 - y) * info.stride, row, bytes);
    }
    return bits;
}

int CPageRecognizer::BuildPageRuns(const uint8_t* bits, size_t size)
{
    // Earlier results go first, so a page that fails below leaves no staves or barlines of the
    // page before.
    bitmap.Release();
    m_staves->Clear();
    for (auto& table : m_barlines)
        table = BarlineTable{};
    for (auto& table : m_spaceBarlines)
        table = BarlineTable{};
    if (imageInfo.width > kMaxPageSide || imageInfo.height > kMaxPageSide) {
        report.Add(LoadResString(kPageTooLargeId), "ERROR");
        return 0;
    }
    if (!bits || size < size_t(imageInfo.size) || !bitmap.Encode(imageInfo, bits)) {
        report.Add(kEncodeFailedText, "ERROR");
        return 0;
    }
    return StaveFinder().FindStaves(*this);
}

const IStaveFinder& CPageRecognizer::StaveFinder() const
{
    return *StaveFinderNamed(options.layoutStaveFinder ? "layout" : "classic");
}

int CPageRecognizer::GetStaveCutAtX(CStaveCut& cut) const
{
    const CStaveTable& table = *m_staves;
    return InterpolateStaveCut(cut, table.records[size_t(std::clamp(table.current, 0, kMaxStaves - 1))]);
}

bool CPageRecognizer::ClipRectToPage(IntRect& out, const IntRect& in) const
{
    // An empty input leaves out untouched, whereas a rectangle wholly off the page is still
    // written, with its edges crossed or equal.
    if (!(in.left < in.right && in.top < in.bottom))
        return false;
    out = in;
    out.left = std::max(out.left, 0);
    out.top = std::max(out.top, 0);
    out.right = std::min<int>(out.right, imageInfo.width);
    out.bottom = std::min<int>(out.bottom, imageInfo.height);
    return out.left < out.right && out.top < out.bottom;
}

bool CPageRecognizer::InflateRectInPage(IntRect& rect, int dx, int dy) const
{
    rect.left -= dx;
    rect.top -= dy;
    rect.right += dx;
    rect.bottom += dy;
    // The answer is true only when the page's edges cut nothing off; the rectangle stays clipped
    // either way.
    IntRect before = rect;
    rect.left = std::max(rect.left, 0);
    rect.top = std::max(rect.top, 0);
    rect.right = std::min<int>(rect.right, imageInfo.width);
    rect.bottom = std::min<int>(rect.bottom, imageInfo.height);
    return std::memcmp(&before, &rect, sizeof rect) == 0;
}

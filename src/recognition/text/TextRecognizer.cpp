/*
 * Reads text from a page image by copying a rectangle, handing the copy to the OCR engine and
 * leaving the results in that engine's lists. The page pass reads the gaps around the staves glyph
 * by glyph, gathers net symbols for the same gaps, merges the two and then assembles lines; the
 * rectangle readers take shorter routes. Each read first clears the OCR lists, so earlier results
 * must be used or copied before the next one. During a read the OCR engine holds a pointer to a
 * local image, which is reset to null before the read returns.
 */
#include "recognition/text/TextRecognizer.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "recognition/engine/GlyphImage.h"
#include "recognition/engine/SvmOcrEngine.h"
#include "recognition/engine/Tessel.h"
#include "recognition/page/StaveTable.h"
#include "recognition/text/BlobFinder.h"
#include "score/ProgressJob.h"

namespace {

// The page rectangle's pixels (ink set), clipped to the page.
CImage CopyRect(const CImage& page, const LTRBRect& rect)
{
    // An empty or inverted rectangle still yields at least one pixel each way. The negative
    // offsets put the rectangle's top left corner at 0, 0 of the copy.
    CImage copy(std::max(1, rect.right - rect.left), std::max(1, rect.bottom - rect.top));
    copy.Paste(-rect.left, -rect.top, page);
    return copy;
}

std::unique_ptr<CImage> CloneImage(const CImage& image)
{
    // The blob finder takes ownership of its image while the OCR engine keeps pointing at the
    // source, so each needs its own.
    auto copy = std::make_unique<CImage>(image.GetWidth(), image.GetHeight());
    copy->Paste(0, 0, image);
    return copy;
}

LTRBRect ClipToPage(LTRBRect rect, int32_t width, int32_t height)
{
    // A rectangle wholly off the page collapses to zero width or height, which RecognizePage tests
    // for afterwards. On a page 1000 wide, -5 to 1200 becomes 0 to 1000.
    rect.left = std::clamp(rect.left, 0, width);
    rect.right = std::clamp(rect.right, 0, width);
    rect.top = std::clamp(rect.top, 0, height);
    rect.bottom = std::clamp(rect.bottom, 0, height);
    return rect;
}

} // namespace

CTextRecognizer::CTextRecognizer(tessel::Tessel* engine, CPageScoreBuilder* builder)
    : CTextRecognizer(engine, builder, nullptr)
{}

// A null ocr is replaced by a default engine, so the other methods can use m_ocr unchecked.
CTextRecognizer::CTextRecognizer(tessel::Tessel* engine, CPageScoreBuilder* builder, std::unique_ptr<COcrEngine> ocr)
    : m_builder(builder), m_engine(engine), m_ocr(ocr ? std::move(ocr) : std::make_unique<COcrEngine>())
{}

// Defined here because the header only declares COcrEngine, and unique_ptr needs the complete type
// to delete it.
CTextRecognizer::~CTextRecognizer() = default;

const std::vector<CTextItem>& CTextRecognizer::GetTextItemList() const
{
    return m_ocr->GetTextItems();
}

std::vector<CTextLine>& CTextRecognizer::GetTextBoxList()
{
    return m_ocr->GetTextLines();
}

// ---------------------------------------------------------------- regions

void CTextRecognizer::BuildStaveGaps(const CStaveTable& staves, int32_t pageWidth, int32_t pageHeight)
{
    m_regions.clear();
    // With staves the list ends up with count + 1 regions; without any it stays empty and the page
    // pass reads nothing.
    const int count = std::clamp(int(staves.count), 0, kMaxStaves);
    if (count == 0)
        return;
    const auto top = [](const CStaveCut& cut) { return cut.lineY[0]; };
    // The line count is held within the array, so a cut with a count of 0 answers its first line.
    const auto bottom = [](const CStaveCut& cut) { return cut.lineY[std::clamp(cut.lineCount, 1, kMaxCutLines) - 1]; };
    const CStaveRecord& first = staves.records[0];
    // y grows downwards, so max takes the lower end of a tilted stave: tops of 300 and 310 give a
    // region that reaches down to 310.
    m_regions.push_back({0, 0, pageWidth, std::max(top(first.First()), top(first.Last()))});
    for (int i = 0; i + 1 < count; ++i) {
        const CStaveRecord& a = staves.records[size_t(i)];
        const CStaveRecord& b = staves.records[size_t(i) + 1];
        // Here min takes the higher end of the upper stave's bottom line. Staves that touch can
        // give a region whose top is not above its bottom; it stays in the list and RecognizePage
        // passes over it.
        m_regions.push_back({std::min(a.First().x, b.First().x), std::min(bottom(a.First()), bottom(a.Last())),
                             std::max(a.Last().x, b.Last().x), top(b.First())});
    }
    const CStaveRecord& last = staves.records[size_t(count) - 1];
    m_regions.push_back({0, std::max(bottom(last.First()), bottom(last.Last())), pageWidth, pageHeight});
}

// ---------------------------------------------------------------- reading

void CTextRecognizer::ReadGlyphLines(const CBlobFinder& finder, int32_t maxWidth, IProgressJob* progress)
{
    for (const auto& line : finder.GetLines()) {
        for (const CBlob& glyph : line->glyphs) {
            // A maxWidth of 0 means no limit. The page pass gives half the page width, which keeps
            // very wide shapes out of the text.
            if (maxWidth > 0 && glyph.width >= maxWidth)
                continue;
            const CImage ink = glyph.InkImage();
            CTextItem item;
            item.inkCount = ink.CountInk(0, 0, ink.GetWidth(), ink.GetHeight());
            m_ocr->RecognizeGlyph(ink, glyph.x, glyph.y, glyph.x + glyph.width, glyph.y + glyph.height, item, true);
        }
        // One step for each line, even if its glyphs were skipped, to agree with the count given
        // to BeginSubRange.
        if (progress)
            progress->Step();
    }
}

void CTextRecognizer::RecognizePage(const CImage& page, const CStaveTable& staves, IProgressJob* progress)
{
    // Set before the early returns, so HasRecognized answers true for a page without staves as
    // well.
    m_recognized = true;
    m_ocr->ClearPage();
    m_netSymbols.clear();
    const int32_t width = page.GetWidth(), height = page.GetHeight();
    BuildStaveGaps(staves, width, height);
    // The inverted start lets the first region set all four edges. If no region has any height,
    // left stays greater than right and the pass ends.
    LTRBRect box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (const LTRBRect& r : m_regions) {
        if (r.top >= r.bottom)
            continue;
        box = {std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
               std::max(box.bottom, r.bottom)};
    }
    if (box.left > box.right)
        return;
    box = ClipToPage(box, width, height);
    if (box.left >= box.right || box.top >= box.bottom)
        return;

    // The page record holds ink as set bits already, so the copies need no inverting.
    const CImage source = CopyRect(page, box);
    CBlobFinder finder;
    std::vector<LTRBRect> local;
    // The finder works in the copy's coordinates: with the box's left at 40, a region starting at
    // x 100 starts at 60.
    for (const LTRBRect& r : m_regions)
        local.push_back({r.left - box.left, r.top - box.top, r.right - box.left, r.bottom - box.top});
    finder.SetRegions(local);
    finder.SetImage(CloneImage(source));
    finder.Segment();
    // source is local, so this pointer must be reset before the method ends, once AssembleLines is
    // done with it.
    m_ocr->SetPageImage(&source, box.left, box.top);

    // The 5 are the single steps after the net loop, the sort, the merge, the punctuation pass and
    // the line assembly. With 40 lines and 6 regions the range is 51; a new stage with a step must
    // raise it.
    if (progress)
        progress->BeginSubRange(int(finder.GetLines().size() + m_regions.size()) + 5);
    ReadGlyphLines(finder, width / 2, progress);
    for (const LTRBRect& r : m_regions) {
        if (m_engine && r.top < r.bottom && r.left < r.right) {
            try {
                // The nets get page coordinates as corner, width and height, not the shifted edges
                // given to the finder.
                m_engine->RecognizeTextSymbols({r.left, r.top, r.right - r.left, r.bottom - r.top}, m_netSymbols, 4);
            } catch (const std::logic_error&) {
                // An engine without a page image has no nets to offer.
            }
        }
        if (progress)
            progress->Step();
    }
    if (progress)
        progress->Step();
    // Symbols are gathered region by region; this orders them by x, then y, across the whole page
    // before the merge.
    std::stable_sort(m_netSymbols.begin(), m_netSymbols.end(),
                     [](const auto& a, const auto& b) { return a->x != b->x ? a->x < b->x : a->y < b->y; });
    if (progress)
        progress->Step();
    MergeNetSymbols();
    if (progress)
        progress->Step();
    RemoveOverlappingPunctuation();
    if (progress)
        progress->Step();
    // Lines are assembled last, so they are built from items that the merge and the punctuation
    // pass have already settled.
    m_ocr->AssembleLines();
    m_ocr->SetPageImage(nullptr, 0, 0);
    if (progress) {
        progress->Step();
        progress->EndSubRange();
    }
}

void CTextRecognizer::RecognizeRegion(const CImage& page, const LTRBRect& rect)
{
    m_ocr->ClearPage();
    const CImage source = CopyRect(page, rect);
    // The single region is measured from the copy's corner and replaces the page's gaps in
    // m_regions. The nets take no part here, and m_netSymbols keeps what it held.
    m_regions.assign(1, LTRBRect{0, 0, rect.right - rect.left, rect.bottom - rect.top});
    CBlobFinder finder;
    finder.SetRegions(m_regions);
    finder.SetImage(CloneImage(source));
    finder.Segment();
    m_ocr->SetPageImage(&source, rect.left, rect.top);
    ReadGlyphLines(finder, 0, nullptr);
    m_ocr->AssembleLines();
    m_ocr->SetPageImage(nullptr, 0, 0);
}

CTextItem CTextRecognizer::ReadRect(const CImage& page, const LTRBRect& rect, bool digitsOnly)
{
    m_ocr->ClearPage();
    const CImage copy = CopyRect(page, rect);
    m_ocr->SetPageImage(&copy, rect.left, rect.top);
    CTextItem item;
    item.inkCount = copy.CountInk(0, 0, copy.GetWidth(), copy.GetHeight());
    // The whole rectangle goes in as one image without segmentation, so it has to fit closely
    // round what is to be read.
    if (digitsOnly)
        m_ocr->RecognizeDigits(copy, 0, 0, copy.GetWidth(), copy.GetHeight(), item, false);
    else
        m_ocr->RecognizeGlyph(copy, 0, 0, copy.GetWidth(), copy.GetHeight(), item, false);
    m_ocr->SetPageImage(nullptr, 0, 0);
    return item;
}

const CTextItem* CTextRecognizer::ReadDigitInRect(const CImage& page, const LTRBRect& rect)
{
    // The returned copy is dropped because the caller gets the entry in the OCR engine's own list.
    ReadRect(page, rect, false);
    std::vector<CTextItem>& items = m_ocr->TextItems();
    if (items.empty())
        return nullptr;
    if (m_engine) {
        try {
            const auto net =
                m_engine->ClassifyCharacter({rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top});
            // Codes 17 to 26 are the digits, since code + 31 is the character: 17 gives 48, which
            // is "0", and 26 gives 57, which is "9". The net's digit wins if its score is above
            // 0.9 or the OCR item's status is not 1; a net letter changes nothing.
            if (net && net->classCode >= 17 && net->classCode <= 26 && (net->score > 0.9f || items.back().status != 1))
                items.back().text = TextSymbolCodeToString(net->classCode);
        } catch (const std::logic_error&) {
            // An engine without a page image has no net reading.
        }
    }
    // Points into the OCR engine's list, so it goes stale at the next read.
    return &items.back();
}

int CTextRecognizer::ReadNumberInRect(const CImage& page, const LTRBRect& rect)
{
    return NumberFromText(ReadRect(page, rect, true).text);
}

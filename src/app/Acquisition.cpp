/*
 * Collects scanned pages in a loop and passes the whole list on to a file, to image documents or
 * to disposal. ScanWithScannerInterface asks the host for one page at a time, measures a one-bit
 * copy of it and may ask for a rescan at another resolution before the page joins the list. HandOn
 * then picks the route from the dialog's answer. The list travels by reference and comes back
 * empty from each route, so ownership of the pages ends there.
 */
#include "app/Acquisition.h"

#include <algorithm>

#include "images/Gear.h"
#include "images/ImageConvert.h"
#include "images/ImageDoc.h"
#include "images/ImageFile.h"
#include "images/StaffSpacing.h"
#include "platform/PathUtilities.h"
#include "settings/PropertiesOwner.h"

namespace {

constexpr int kTargetDistance = 23;
constexpr int kTolerance = 4;
constexpr int kLowestDpi = 150;
constexpr int kHighestDpi = 600;
constexpr uint32_t kPropSaveFolder = 268;
constexpr int kChoiceRecognize = 1;
constexpr int kChoiceImageEditor = 1024;
constexpr int kChoiceScanNext = 1025;

// The page as the file keeps it: one bit, set bits ink (scanners hand pages so).
ImagePtr FilePage(const ImageRecord* page)
{
    ImagePtr copy(NewImage());
    if (!copy || CopyImage(copy.get(), page) != IMAGE_OK)
        return nullptr;
    // A page that already has one bit is copied unchanged. For deeper pages a negative threshold
    // is replaced by 128, the middle of an 8-bit range.
    if (GetImageBitCount(copy.get()) > 1) {
        const int threshold = ComputeAutoThreshold(copy.get());
        if (ImageToBilevel(copy.get(), threshold < 0 ? 128 : threshold) != IMAGE_OK)
            return nullptr;
    }
    return copy;
}

// A one-bit copy in the picture convention (clear bits ink) for measuring.
ImagePtr MeasuringCopy(const ImageRecord* page)
{
    ImagePtr copy = FilePage(page);
    ImageRecord* raw = copy.get();
    if (raw)
        NormaliseBilevel(&raw);
    return copy;
}

} // namespace

int ProposedScanResolution(int dpi, int staffLineDistance)
{
    if (staffLineDistance <= 0 || std::abs(staffLineDistance - kTargetDistance) <= kTolerance)
        return 0;
    // Scales the resolution so that the lines would land 23 pixels apart. At 300 dpi a distance of
    // 12 gives 6900 / 12 = 575; a distance of 10 gives 690, which is clamped to 600. Multiplying
    // first keeps the integer division from losing precision.
    return std::clamp(dpi * kTargetDistance / staffLineDistance, kLowestDpi, kHighestDpi);
}

CAcquisition::CAcquisition(IAcquisitionHost& host, IPropertiesOwner* settings, std::string& pendingRecognition)
    : m_host(host), m_settings(settings), m_pending(pendingRecognition)
{
}

void CAcquisition::DiscardPages(std::vector<ImagePtr>& pages)
{
    while (!pages.empty())
        pages.pop_back();
}

void CAcquisition::ScanWithScannerInterface()
{
    std::vector<ImagePtr> pages;
    while (true) {
        ImagePtr page = m_host.AcquirePage();
        if (!page) {
            if (m_host.ScannerNotReady())
                m_host.ShowNotReady();
            // A cancel, an empty feeder or a failure keeps the pages scanned so far for the choice below.
            if (pages.empty())
                return;
            HandOn(pages, m_host.PostScanChoice(false));
            return;
        }
        ImagePtr copy = MeasuringCopy(page.get());
        // Stays 0 when no copy could be made, so no new resolution is proposed and the page is
        // accepted unmeasured.
        int distance = 0;
        ImageRecord* measured = copy.get();
        if (measured)
            EstimateStaffSpacingAndSkew(&measured, true, &distance, GetImageYDpi(page.get()));
        const int proposal = ProposedScanResolution(GetImageYDpi(page.get()), distance);
        if (proposal > 0 && m_host.AskResetResolution(proposal))
            continue; // the page is released; the scanner's window comes up again
        pages.push_back(std::move(page));
        // The page just added is counted, so with the 32nd page the dialog no longer offers
        // another scan.
        const int choice = m_host.PostScanChoice(int(pages.size()) < kMaxPages);
        if (choice == kChoiceScanNext && int(pages.size()) < kMaxPages)
            continue;
        HandOn(pages, choice);
        return;
    }
}

void CAcquisition::HandOn(std::vector<ImagePtr>& pages, int choice)
{
    if (choice == kChoiceRecognize)
        SaveAndRecognize(pages, true);
    else if (choice == kChoiceImageEditor)
        OpenPagesAsImageDocument(pages);
    else
        DiscardPages(pages);
}

bool CAcquisition::SaveAndRecognize(std::vector<ImagePtr>& pages, bool recognise)
{
    if (pages.empty())
        return false;
    std::string path;
    int filterIndex = 2;
    const std::string folder = m_settings ? m_settings->GetSettingString(kPropSaveFolder) : std::string();
    if (!m_host.ChooseSavePath(folder, path, filterIndex) || path.empty()) {
        DiscardPages(pages);
        return false;
    }
    // The folder is remembered before anything is written, so it is kept even if saving fails.
    if (m_settings)
        m_settings->SetSettingString(kPropSaveFolder, GetFolderOfPath(path, true));
    // Only the file name's extension changes; the old file stays until the new one is whole.
    path = ReplaceFileExtension(path, ".TIF");
    const int code = filterIndex == 1 ? FORMAT_TIFF_NONE_SAVE_DIALOG : FORMAT_TIFF_G4_SAVE_DIALOG;
    // Owns the one-bit copies; records merely borrows their pointers, so this vector must live
    // until SaveImages returns.
    std::vector<ImagePtr> filePages;
    std::vector<const ImageRecord*> records;
    for (const ImagePtr& page : pages) {
        filePages.push_back(FilePage(page.get()));
        if (!filePages.back()) {
            DiscardPages(pages);
            return false;
        }
        records.push_back(filePages.back().get());
    }
    const bool written = SaveImages(path.c_str(), records.data(), int(records.size()), code) == IMAGE_OK;
    DiscardPages(pages);
    if (!written)
        return false;
    m_host.AddToRecentFiles(path);
    // Set before StartRecognition, so the path is in place when recognition begins.
    m_pending = path;
    if (recognise)
        m_host.StartRecognition();
    return true;
}

bool CAcquisition::OpenPagesAsImageDocument(std::vector<ImagePtr>& pages)
{
    if (pages.empty())
        return false;
    // Pages past a document's 32 go to a further document.
    std::size_t next = 0;
    while (next < pages.size()) {
        auto document = std::make_unique<CImageDoc>(m_settings);
        for (; next < pages.size() && document->GetPageCount() < CImageDoc::kMaxPages; ++next) {
            ImageRecord* page = pages[next].release();
            // AddPage takes the page over when it answers true; a refused page still belongs to
            // this loop and is deleted here.
            if (!document->AddPage(page))
                DeleteImage(page);
        }
        document->SetCurrentPage(0);
        document->SetModifiedFlag(true);
        m_host.ShowImageDocument(std::move(document));
    }
    // The entries left are null after release, so this drops empty pointers and no images.
    pages.clear();
    return true;
}

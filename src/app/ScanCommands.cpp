// The scanning commands: Acquire through the scan dialog or the
// device-options window, Select Scanner, and the interface switches.

#include <QFileDialog>
#include <QStringList>

#include <algorithm>
#include <cstdio>

#include "app/Acquisition.h"
#include "app/CommandTable.h"
#include "app/ImageDocuments.h"
#include "app/MainFrame.h"
#include "app/Melvora4App.h"
#include "images/Gear.h"
#include "images/ImageDoc.h"
#include "images/Scanner.h"
#include "images/ui/ScanDialogs.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"

namespace {

constexpr int kSelectScanner = 32868, kOwnInterface = 32949, kScannerInterface = 32950;
constexpr uint32_t kPropFlags = 208, kPropFirstScan = 215, kPropDepth = 216;
constexpr uint32_t kFlagScannerInterface = 0x8;
constexpr uint32_t kStrNotReady = 24633, kStrImproperCaption = 170;

// The flow's host in the program: the scanner, the dialogs and the image documents.
class CAppAcquisitionHost final : public IAcquisitionHost {
public:
    explicit CAppAcquisitionHost(CMelvora4App& app) : m_app(app) {}

    // A zero from Acquire means a page; its raw record passes into the returned ImagePtr, so the
    // caller owns it. A failure gives null and sets m_notReady, which ScannerNotReady reports
    // afterwards.
    ImagePtr AcquirePage() override
    {
        ImageRecord* page = nullptr;
        // A depth setting of 8 asks for grey; every other value scans with grey off.
        const bool grey = m_app.GetSettingInt(kPropDepth) == 8;
        if (Acquire(m_app.GetMainFrame(), true, &page, grey) != 0) {
            // A cancelled scan is no device fault, so it leaves the flag false even when the
            // scanner is not ready.
            m_notReady = !ScanWasCancelled() && !IsScannerReady();
            return nullptr;
        }
        // The page comes in the picture convention; the flow expects set bits as ink.
        if (GetImageBitCount(page) == 1)
            PictureInvert(&page);
        return ImagePtr(page);
    }
    bool ScannerNotReady() const override { return m_notReady; }
    bool AskResetResolution(int proposedDpi) override { return AskResolutionAdvice(proposedDpi, kStrImproperCaption); }
    int PostScanChoice(bool canScanNext) override
    {
        CPostScanUIDlg dialog(canScanNext, m_app.GetMainFrame());
        return dialog.exec();
    }
    bool ChooseSavePath(const std::string& folder, std::string& path, int& filterIndex) override
    {
        return ChooseScanSavePath(m_app, folder, path, filterIndex);
    }
    void ShowImageDocument(std::unique_ptr<CImageDoc> document) override
    {
        // Without the image documents the page is dropped: the document dies with the parameter.
        if (CImageDocuments* images = m_app.GetImageDocuments())
            images->AddScanned(std::move(document));
    }
    void AddToRecentFiles(const std::string& path) override { m_app.AddToRecentFileList(path); }
    void StartRecognition() override { m_app.OnRecognize(); }
    void ShowNotReady() override { ShowMessage(kStrNotReady, MB_OK | MB_ICONINFORMATION); }

    // The save dialog of scanned pages: uncompressed or Group 4 TIFF.
    static bool ChooseScanSavePath(CMelvora4App& app, const std::string& folder, std::string& path,
                                   int& filterIndex)
    {
        CImageDocuments* images = app.GetImageDocuments();
        if (images && images->HasSaveDialog())
            return images->RunSaveDialog(path, folder, filterIndex);
        const QStringList filters = {"Tiff Uncompressed (*.tif)", "Tiff CCITT G4 (*.tif)"};
        // The index counts from 1 and the list from 0: 2 picks the G4 entry, while 0 and 7 are
        // clamped to 1 and 2 so that the lookup stays inside the list.
        QString selected = filters.value(std::clamp(filterIndex, 1, 2) - 1);
        const QString chosen = QFileDialog::getSaveFileName(app.GetMainFrame(), QString(),
                                                            QString::fromStdString(folder), filters.join(";;"),
                                                            &selected);
        // An empty name means the dialog was cancelled; path and filterIndex then keep the
        // caller's values.
        if (chosen.isEmpty())
            return false;
        path = chosen.toStdString();
        // Back to counting from 1; a filter not in the list gives -1, hence 0, which is raised to
        // 1.
        filterIndex = std::max(1, int(filters.indexOf(selected)) + 1);
        return true;
    }

private:
    CMelvora4App& m_app;
    bool m_notReady = false;
};

} // namespace

bool CMelvora4App::OnScanCommand(int id)
{
    switch (id) {
    case ID_ACQUIRE:
        // Without the request flag nothing happens, yet the result is true because the id belongs
        // here; false is kept for foreign ids.
        if (m_requestFlags & kScannerRequest)
            OnAcquire();
        return true;
    case kSelectScanner:
        if (m_requestFlags & kScannerRequest)
            SelectScannerSource(this, GetMainFrame());
        return true;
    case kOwnInterface:
    case kScannerInterface: {
        const uint32_t flags = GetSettingDword(kPropFlags);
        // Only bit 0x8 changes and the other flags survive: 0x9 becomes 0x1 for the own interface,
        // 0x1 becomes 0x9 for the scanner's.
        SetSettingDword(kPropFlags, id == kScannerInterface ? flags | kFlagScannerInterface
                                                            : flags & ~kFlagScannerInterface);
        if (m_mainFrame)
            m_mainFrame->UpdateCommands();
        return true;
    }
    default: return false;
    }
}

void CMelvora4App::OnAcquire()
{
    if (GetSettingBool(kPropFirstScan)) {
        SelectScannerSource(this, GetMainFrame());
        // Cleared whatever SelectScannerSource did, so this automatic selection comes once.
        SetSettingBool(kPropFirstScan, false);
    }
    CAppAcquisitionHost host(*this);
    std::string unused;
    // A reference, not a copy: TakePendingImagePath later swaps the path out of this same string.
    // The fallback is declared before the flow so that it outlives it.
    std::string& pending = m_images ? m_images->PendingRecognitionFile() : unused;
    CAcquisition flow(host, this, pending);
    if (GetSettingDword(kPropFlags) & kFlagScannerInterface) {
        flow.ScanWithScannerInterface();
        return;
    }
    CScanDlg dialog(this, GetMainFrame());
    dialog.selectScanner = [this, &dialog] { SelectScannerSource(this, &dialog); };
    if (dialog.exec() != 1) {
        // A path left from before would otherwise be handed to the next recognition.
        pending.clear();
        return;
    }
    std::vector<ImagePtr> pages = dialog.TakePages();
    // The dialog keeps its pages inverted (the picture convention); the flow takes them as scanned.
    for (ImagePtr& page : pages) {
        // PictureInvert takes the address of the pointer and could put another record there, so
        // ownership is released first and whatever comes back is taken over again.
        ImageRecord* raw = page.release();
        PictureInvert(&raw);
        page.reset(raw);
    }
    CPostScanDlg post(GetMainFrame());
    flow.HandOn(pages, post.exec());
}

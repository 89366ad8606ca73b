#pragma once
// The Acquire command's flow: pages from the scanner's own interface, each
// checked for its staff-line distance, then saved as one TIFF file (and
// recognised), opened as image documents, or thrown away.

#include <memory>
#include <string>
#include <vector>

#include "images/ImageRecord.h"

class CImageDoc;
class IPropertiesOwner;

// What the flow needs of the scanner, the dialogs and the rest of the program.
class IAcquisitionHost {
public:
    virtual ~IAcquisitionHost() = default;
    // One page through the scanner's own interface; null when cancelled, failed or out of pages.
    virtual ImagePtr AcquirePage() = 0;
    virtual bool ScannerNotReady() const { return false; }
    // The resolution question (Reset or Ignore); true for Reset.
    virtual bool AskResetResolution(int proposedDpi) = 0;
    // The post-scan dialog: 1 save and recognise, 1024 open in the image editor,
    // 1025 scan the next page (only offered when canScanNext), else discard.
    virtual int PostScanChoice(bool canScanNext) = 0;
    // The save dialog: the chosen path and filter (1 uncompressed, 2 Group 4); false on Cancel.
    virtual bool ChooseSavePath(const std::string& folder, std::string& path, int& filterIndex) = 0;
    // A new image document holding the pages (the host shows it).
    virtual void ShowImageDocument(std::unique_ptr<CImageDoc> document) = 0;
    virtual void AddToRecentFiles(const std::string& path) { (void)path; }
    // Recognition of the saved file (request bit 0x1 and a new score document).
    virtual void StartRecognition() {}
    virtual void ShowNotReady() {}
};

// The proposed resolution for a staff-line distance, or 0 when none is asked:
// distances of 19 to 27 pixels and 0 are fine.
int ProposedScanResolution(int dpi, int staffLineDistance);

class CAcquisition {
public:
    static constexpr int kMaxPages = 32;

    CAcquisition(IAcquisitionHost& host, IPropertiesOwner* settings, std::string& pendingRecognition);

    // The loop over the scanner's own interface.
    void ScanWithScannerInterface();
    // Hand-on operations; each leaves the page list empty.
    bool SaveAndRecognize(std::vector<ImagePtr>& pages, bool recognise);
    bool OpenPagesAsImageDocument(std::vector<ImagePtr>& pages);
    static void DiscardPages(std::vector<ImagePtr>& pages);
    // The post-scan choice carried out: 1 save and recognise, 1024 image editor, else discard.
    void HandOn(std::vector<ImagePtr>& pages, int choice);

private:
    IAcquisitionHost& m_host;
    IPropertiesOwner* m_settings;
    std::string& m_pending;
};

#pragma once
// The image document: the pages of one image file (at most 32), the current
// page, one undo and one redo image of it, the floating image of a moved
// selection, the editing-tool state and the format the pages are saved in.

#include <array>
#include <cstdint>
#include <string>

#include "platform/Document.h"

struct ImageRecord;
class IPropertiesOwner;
class QImage;

// What the document needs of the program around it.
class IImageDocHost {
public:
    virtual ~IImageDocHost() = default;
    // The wait status of long commands (cursor and status pane 0).
    virtual void BeginWait() {}
    virtual void EndWait() {}
    // The PDF converted into the TIFF file (or an earlier TIFF kept); false
    // after the converter's message or the user's Cancel. The converter may
    // choose another name beside it, which `tiffPath` then holds.
    virtual bool ConvertPdf(const std::string& pdfPath, std::string& tiffPath)
    {
        (void)pdfPath, (void)tiffPath;
        return false;
    }
    // Opens a file as a document of its own.
    virtual void OpenDocumentFile(const std::string& path) { (void)path; }
    // An image view is active (status panes, bars).
    virtual void ActivateImageToolbars() {}
    // The save dialog: `name` holds the proposed file name, `folder` the
    // initial folder and `filterIndex` the entry (1-based); on OK `name`
    // becomes the chosen path and `filterIndex` the chosen entry.
    virtual bool RunSaveDialog(std::string& name, const std::string& folder, int& filterIndex)
    {
        (void)name, (void)folder, (void)filterIndex;
        return false;
    }
    // The rotation dialog: true on OK with the angle in degrees and the mode
    // (0 clip, 1 expand).
    virtual bool AskRotation(double* angle, int* mode)
    {
        (void)angle, (void)mode;
        return false;
    }
    // The threshold dialog, its explanation hidden: answers 1 (OK), 2012
    // (Preview) or another end; level and applyAll go in and come back.
    virtual int AskConversionLevel(int* level, bool showApplyAll, bool* applyAll)
    {
        (void)level, (void)showApplyAll, (void)applyAll;
        return 2;
    }
    // The image information dialog of a page (preview bilevel, bit count of
    // the page itself, page number 1-based).
    virtual void ShowImageInfo(const ImageRecord* preview, int bitCount, const std::string& path, int pageNumber)
    {
        (void)preview, (void)bitCount, (void)path, (void)pageNumber;
    }
};

// The wait status of a long command for as long as it lives.
class CImageDocWait {
public:
    explicit CImageDocWait(IImageDocHost* host) : m_host(host)
    {
        if (m_host)
            m_host->BeginWait();
    }
    ~CImageDocWait()
    {
        if (m_host)
            m_host->EndWait();
    }
    CImageDocWait(const CImageDocWait&) = delete;
    CImageDocWait& operator=(const CImageDocWait&) = delete;

private:
    IImageDocHost* m_host;
};

class CImageDoc : public CDocument {
public:
    static constexpr int kMaxPages = 32;
    enum Tool { kToolNone = 0, kToolSelection, kToolLine, kToolBrush, kToolDeskew, kToolZoom };
    static constexpr uint32_t kSrcCopy = 0xCC0020;
    static constexpr uint32_t kSrcAnd = 0x8800C6;

    // Tool state comes from and goes back to the settings when given.
    explicit CImageDoc(IPropertiesOwner* settings = nullptr, IImageDocHost* host = nullptr);
    ~CImageDoc() override;

    void SetHost(IImageDocHost* host) { m_host = host; }
    IImageDocHost* Host() const { return m_host; }

    bool OnOpenDocument(const std::string& path) override;
    bool OnSaveDocument(const std::string& path) override;
    virtual void DeleteContents();
    // Save (name = the path, replace set) and Save As (empty name).
    bool DoSave(const std::string& name, bool replace);
    bool CheckSaveFormat(bool reset, bool show);
    bool RunSaveAsDialog(std::string& name, bool replace);

    // Takes the record as the last page; 0 when full or without a record
    // (the caller keeps it), else 1.
    int AddPage(ImageRecord* image);
    int SetCurrentPage(int index);
    void SetTool(int tool);
    int SaveUndo();
    int DropFloat();

    // Commands of the document: true when the id is one of them.
    bool OnCommand(int id);
    bool UpdateCommand(int id, bool* enabled, bool* checked) const;
    bool Undo();
    bool Redo();
    bool NextPage();
    bool PreviousPage();
    bool DeletePage();
    void ToolFallback();

    // Page operations; coordinates in image pixels, right and bottom exclusive.
    void OnInvert();
    void OnRotate(int id);
    int RotatePage(double angle, int expand, bool undo);
    int DeskewByLine(int x0, int y0, int x1, int y1);
    void OnConvertToBW();
    int CropPage(int x0, int y0, int x1, int y1, bool undo);
    int LiftSelection(int x0, int y0, int x1, int y1);
    int CopyToClipboard(int x0, int y0, int x1, int y1);
    int PasteFromClipboard();
    // The slot's image in the current page's kind (bilevel or 8-bit grey);
    // 0 and the slot emptied when it cannot be made.
    int ConvertToPageFormat(ImageRecord** slot);
    // Pages in the picture convention (scanned) into the library's, each
    // keeping its kind; 1 when every page succeeded.
    int RebuildPageDibs();
    void OnImageInformation();

    ImageRecord* GetCurrentPage() const;
    ImageRecord* GetPage(int index) const;
    ImageRecord** GetCurrentPageSlot();
    ImageRecord* GetFloat() const { return m_float; }
    ImageRecord* GetUndoImage() const { return m_undo; }
    ImageRecord* GetRedoImage() const { return m_redo; }
    int GetTool() const { return m_tool; }
    int GetBrushWidth() const { return m_brushWidth; }
    uint32_t GetPenColour() const { return m_pen; }
    uint32_t GetSelectionMode() const { return m_selectionMode; }
    int GetPageCount() const { return m_count; }
    int GetCurrentIndex() const { return m_current; }
    int GetFormatCode() const { return m_formatCode; }
    void SetFormatCode(int code) { m_formatCode = code; }
    bool IsCurrentPageBilevel() const;
    bool AreAllPagesBilevel() const;
    // Pages the opened file held beyond the 32 kept (0 when none were dropped).
    int GetDroppedPageCount() const { return m_dropped; }

private:
    void ClearUndoRedo();
    void ModeFollowsPage();
    void ResetFormatCode();
    bool ChangePage(int step);
    void Modified();
    // The rectangle limited to the page: x0, y0 at least 0, x1, y1 at most
    // the width and height (exclusive ends).
    void LimitToPage(const ImageRecord* page, int& x0, int& y0, int& x1, int& y1) const;

    IPropertiesOwner* m_settings;
    IImageDocHost* m_host;
    std::array<ImageRecord*, kMaxPages> m_pages{};
    ImageRecord* m_float = nullptr;
    ImageRecord* m_undo = nullptr;
    ImageRecord* m_redo = nullptr;
    int m_count = 0;
    int m_current = 0;
    int m_tool = kToolSelection;
    int m_brushWidth = 1;
    uint32_t m_pen = 0;
    uint32_t m_selectionMode = kSrcCopy;
    int m_formatCode = 0;
    int m_dropped = 0;
    // The path of a file that held more pages than were kept.
    std::string m_longerFile;
};

// The save formats of the dialog: filter index 1..4 to format code and
// extension; the index of a code (1 when it has none).
int ImageSaveFormatCode(int filterIndex);
const char* ImageSaveExtension(int filterIndex);
int ImageSaveFilterIndex(int code);
// The path with its file name's extension (not a folder's) replaced.
std::string ReplaceFileExtension(const std::string& path, const std::string& extension);
// Line and brush widths of the width menu (ids 950 to 960).
inline constexpr int kBrushWidths[11] = {1, 2, 3, 4, 5, 7, 10, 15, 20, 30, 50};

// An image from outside (the clipboard) as a record of a bilevel (black
// where the nearest of black and white is black) or 8-bit grey page; null
// for a null image or one beyond the image library's limits.
ImageRecord* PageRecordFromImage(const QImage& image, bool bilevel);
// The threshold dialog's answers.
inline constexpr int kThresholdPreview = 2012;

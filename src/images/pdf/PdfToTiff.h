#pragma once
// PDF pages rasterised into a multi-page TIFF file, so that they open like
// any other page image.

#include <string>

// The windows of the conversion; the user interface installs them. Without
// them an existing TIFF is converted again and no progress shows.
class IPdfConversionUi {
public:
    enum ExistingChoice { kCancel = -1, kConvertAgain = 0, kUseExisting = 1 };
    virtual ~IPdfConversionUi() = default;
    // The TIFF file is there already: what to do with it.
    virtual int AskExistingTiff(const std::string& tiffPath) = 0;
    virtual void ShowProgress(const std::string& pdfPath, const std::string& tiffPath) = 0;
    virtual void HideProgress() = 0;
};

// Installs the windows (null removes them); answers the ones they replace.
IPdfConversionUi* SetPdfConversionUi(IPdfConversionUi* ui);

// True when the file name ends in ".pdf", in any case.
bool IsPdfPath(const std::string& path);

// The TIFF name for a PDF: the same name with ".tif", or, when that file
// exists, the first of "name-1.tif", "name-2.tif", ... that does not.
std::string FreeTiffPathFor(const std::string& pdfPath);

// The mark a conversion writes into its TIFF pages: names the PDF file.
std::string PdfConversionMark(const std::string& pdfPath);
// True when the TIFF file carries the mark of this PDF's conversion.
bool IsConversionOf(const std::string& tiffPath, const std::string& pdfPath);

// Renders every page at 350 dots per inch into the TIFF file; true when the
// file is ready to open (converted now, or an earlier file the user keeps).
// Only this PDF's own earlier conversion is offered to keep or replace; any
// other file at the TIFF path stays, and the conversion goes to the first of
// "name-1.tif", "name-2.tif", ... that is free or this PDF's own, which
// `tiffPath` then names.
// A failure shows "PDF to Tiff conversion failed." (string 63044) and leaves
// any file at the TIFF path as it was.
bool ConvertPdfToTiff(const std::string& pdfPath, std::string& tiffPath);
// The same into a free TIFF name: its path, or empty after a failure.
std::string ConvertPdfToTiff(const std::string& pdfPath);

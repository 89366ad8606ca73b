#pragma once
// What printing and PDF output of paged documents share: the page fitted
// onto the sheet, the printer seam (tests hand in a printer writing a PDF)
// and the PDF file of pages of their own sizes, written whole or not at all.

#include <functional>
#include <memory>
#include <string>

#include <QRect>
#include <QSizeF>

class QPainter;
class QPrinter;
class QWidget;

// The rectangle a page w x h is printed in: fitted into the drawing
// rectangle keeping its proportions (sizes truncated) and centred.
QRect PrintedPageRect(int w, int h, const QRect& drawRect);

struct PrintRequest {
    int pageCount = 0;
    int currentPage = 1; // 1-based
    bool dialog = true;  // false: the default printer, every page
};

// Where the print commands get their printer from.
class IPrinterService {
public:
    virtual ~IPrinterService() = default;
    // The printer and the pages first..last (1-based) to print; null when
    // the user cancelled.
    virtual std::unique_ptr<QPrinter> ChoosePrinter(QWidget* parent, const PrintRequest& request, int& first,
                                                    int& last) = 0;
};

// Installs a printer service (null: the print dialog again); the previous one.
IPrinterService* SetPrinterService(IPrinterService* service);
std::unique_ptr<QPrinter> ChoosePrinter(QWidget* parent, const PrintRequest& request, int& first, int& last);

// Draws pages first..last (1-based, clamped to 1..count) onto the printer,
// one sheet each; the drawing gets the sheet's printable rectangle.
using DrawPrintedPage = std::function<void(QPainter& painter, const QRect& drawRect, int pageIndex)>;
bool PrintPageRange(QPrinter& printer, int count, int first, int last, const DrawPrintedPage& draw);

// A PDF of `count` pages, page i of size(i) inches, drawn by draw(painter, i)
// in device units at `resolution` dots per inch from the page's top left.
// The file replaces the target only when whole; a failure (no pages, a page
// that cannot be drawn, a target that cannot be written) shows "Warning: File
// save failed" and answers false.
struct PdfPages {
    int count = 0;
    int resolution = 72;
    std::function<QSizeF(int)> sizeInches;
    std::function<bool(QPainter&, int)> draw;
};
bool WritePdfPages(const std::string& path, const PdfPages& pages);

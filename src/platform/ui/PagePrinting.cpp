/*
 * Draws paged documents onto a printer or into a PDF file. For printing, ChoosePrinter settles the
 * printer and the page range, and PrintPageRange then draws that range sheet by sheet;
 * WritePdfPages needs neither and makes its own writer. Where the printer comes from depends on
 * one service pointer shared by the whole program and kept without a lock, so it should be set
 * before printing starts. Ranges count pages from 1, while the drawing callbacks get indexes from
 * 0.
 */
#include "platform/ui/PagePrinting.h"

#include <algorithm>

#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>

#include "platform/MessageService.h"

namespace {

constexpr uint32_t kFileSaveFailed = 24680;

class CDialogPrinterService final : public IPrinterService {
public:
    std::unique_ptr<QPrinter> ChoosePrinter(QWidget* parent, const PrintRequest& request, int& first,
                                            int& last) override
    {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        first = 1;
        last = request.pageCount;
        // The range preset above, 1..pageCount, is already the answer when no dialog is wanted.
        if (!request.dialog)
            return printer;
        QPrintDialog dialog(printer.get(), parent);
        dialog.setMinMax(1, request.pageCount);
        dialog.setFromTo(1, request.pageCount);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange);
        dialog.setOption(QAbstractPrintDialog::PrintCurrentPage);
        if (dialog.exec() != QDialog::Accepted)
            return nullptr;
        // Choices other than these two leave first and last at the whole document.
        if (printer->printRange() == QPrinter::PageRange) {
            first = printer->fromPage();
            last = printer->toPage();
        } else if (printer->printRange() == QPrinter::CurrentPage) {
            first = last = request.currentPage;
        }
        return printer;
    }
};

CDialogPrinterService s_dialogService;
IPrinterService* s_service = &s_dialogService;

} // namespace

QRect PrintedPageRect(int w, int h, const QRect& drawRect)
{
    // Also keeps the divisions below from a zero height or ratio.
    if (w <= 0 || h <= 0 || drawRect.width() <= 0 || drawRect.height() <= 0)
        return {};
    const double ratio = double(w) / double(h);
    const int W = drawRect.width(), H = drawRect.height();
    int width = W, height = H;
    // The side that would overflow is the one reduced. A page of 200 x 100 (ratio 2) in 300 x 400:
    // 300 is not above 800, so the width stays 300, the height becomes 150 and the top moves down
    // by (400 - 150) / 2 = 125.
    if (W > ratio * H)
        width = int(ratio * H);
    else
        height = int(W / ratio);
    return {drawRect.left() + (W - width) / 2, drawRect.top() + (H - height) / 2, width, height};
}

IPrinterService* SetPrinterService(IPrinterService* service)
{
    // The built-in service is reported as null, so a caller can hand the answer back to this
    // function to restore what was there.
    IPrinterService* previous = s_service == &s_dialogService ? nullptr : s_service;
    s_service = service ? service : &s_dialogService;
    return previous;
}

std::unique_ptr<QPrinter> ChoosePrinter(QWidget* parent, const PrintRequest& request, int& first, int& last)
{
    if (request.pageCount < 1)
        return nullptr;
    return s_service->ChoosePrinter(parent, request, first, last);
}

bool PrintPageRange(QPrinter& printer, int count, int first, int last, const DrawPrintedPage& draw)
{
    // With 5 pages, a request for 0..9 prints 1..5, and one for 7..9 becomes 7..5, which is
    // refused below before the painter opens a print job.
    first = std::max(first, 1);
    last = std::min(last, count);
    QPainter painter;
    if (first > last || !painter.begin(&printer))
        return false;
    const QRect drawRect = printer.pageLayout().paintRectPixels(printer.resolution());
    for (int number = first; number <= last; ++number) {
        // Beginning the painter already opened the first sheet; a new page before it would leave a
        // blank one.
        if (number > first)
            printer.newPage();
        // A pen, font or transform changed while drawing one page must not carry over to the next.
        painter.save();
        draw(painter, QRect(QPoint(0, 0), drawRect.size()), number - 1);
        painter.restore();
    }
    return painter.end();
}

bool WritePdfPages(const std::string& path, const PdfPages& pages)
{
    // QSaveFile writes to a temporary file and replaces the target in commit(), so an existing
    // file survives a failure halfway.
    QSaveFile file(QString::fromStdString(path));
    bool written = pages.count > 0 && pages.resolution > 0 && file.open(QIODevice::WriteOnly);
    if (written) {
        QPdfWriter writer(&file);
        writer.setCreator(QStringLiteral("Melvora"));
        QPainter painter;
        for (int i = 0; i < pages.count && written; ++i) {
            const QSizeF inches = pages.sizeInches(i);
            // Written as a negation so that a NaN size is refused as well as zero and negative
            // ones.
            if (!(inches.width() > 0 && inches.height() > 0)) {
                written = false;
                break;
            }
            const QPageLayout layout(QPageSize(inches, QPageSize::Inch, QString(), QPageSize::ExactMatch),
                                     QPageLayout::Portrait, QMarginsF());
            // The first page comes into being with begin(), so its layout and the resolution must
            // be set before. Later pages take their layout just before newPage().
            if (i == 0) {
                writer.setPageLayout(layout);
                writer.setResolution(pages.resolution);
                written = painter.begin(&writer);
            } else {
                written = writer.setPageLayout(layout) && writer.newPage();
            }
            if (written) {
                painter.save();
                written = pages.draw(painter, i);
                painter.restore();
            }
        }
        // The painter is ended even after a failed page, as the writer must be finished with the
        // file before it is committed or cancelled. end() stands first so that an earlier failure
        // cannot skip it.
        if (painter.isActive())
            written = painter.end() && written;
    }
    // The commit can fail too, so its result decides whether the warning is shown.
    if (written)
        written = file.commit();
    else
        file.cancelWriting();
    if (!written)
        ShowMessage(kFileSaveFailed, MB_OK | MB_ICONWARNING);
    return written;
}

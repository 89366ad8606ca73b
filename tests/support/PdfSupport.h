#pragma once
// Poppler's command-line tools (poppler-utils) on the PDF files the program
// writes: page sizes from pdfinfo, pages rendered by pdftoppm.

#include <string>
#include <utility>
#include <vector>

#include <QImage>

bool HavePoppler();
// Width and height in points of every page, in page order.
std::vector<std::pair<double, double>> PdfPageSizes(const std::string& pdf);
// Page `page` (from 1) rendered in colour at `dpi`; a null image when missing.
QImage RenderPdfPage(const std::string& pdf, int page, int dpi, const std::string& folder);

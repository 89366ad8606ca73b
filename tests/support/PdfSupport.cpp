/*
 * Reads PDF facts by running Poppler's tools through RunCommand and parsing what they print or
 * write. Errors go to /dev/null, so a failed run shows up as an empty list or a null image.
 */
#include "support/PdfSupport.h"

#include <cstdio>
#include <regex>

#include "support/TestSupport.h"

bool HavePoppler() { return HaveTool("pdftoppm") && HaveTool("pdfinfo"); }

std::vector<std::pair<double, double>> PdfPageSizes(const std::string& pdf)
{
    std::smatch match;
    const std::string summary = RunCommand("pdfinfo '" + pdf + "' 2>/dev/null");
    if (!std::regex_search(summary, match, std::regex("Pages: +([0-9]+)")))
        return {};
    // Plain pdfinfo prints one unnumbered "Page size" line; only a -f/-l range prints the numbered
    // lines matched below, hence the second run.
    const int pages = std::stoi(match[1]);
    const std::string info =
        RunCommand("pdfinfo -f 1 -l " + std::to_string(pages) + " '" + pdf + "' 2>/dev/null");
    std::vector<std::pair<double, double>> sizes;
    const std::regex line("Page +[0-9]+ size: +([0-9.]+) x ([0-9.]+) pts");
    for (auto it = std::sregex_iterator(info.begin(), info.end(), line); it != std::sregex_iterator(); ++it)
        sizes.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    return sizes;
}

QImage RenderPdfPage(const std::string& pdf, int page, int dpi, const std::string& folder)
{
    const std::string stem = folder + "/rendered-page";
    // Removes the previous render, so a failed run cannot pass off an old page as this one.
    std::remove((stem + ".png").c_str());
    RunCommand("pdftoppm -png -singlefile -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " +
                  std::to_string(page) + " '" + pdf + "' '" + stem + "' 2>/dev/null");
    QImage image(QString::fromStdString(stem + ".png"));
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

/*
 * Turns the file names given to a page tool into recognition list entries, one per page, after a
 * single group entry. A PDF is first rendered into a numbered TIFF in a temporary directory that
 * is made on first need and belongs to the CPageInputs object. Entries are made from a path and a
 * page number, so that object has to outlive the reading of the listed pages.
 */
#include "PageInputs.h"

#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "images/pdf/PdfToTiff.h"
#include "recognition/driver/RecogPageList.h"

namespace {

// "scans/op1.v2.tif" gives "op1.v2"; a name whose only dot comes first, such as ".tif", stays
// whole.
std::string BaseName(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

int CPrintedMessages::Show(uint32_t, const std::string& text, uint32_t style) {
    return ShowCaptioned(0, text, {}, style);
}

int CPrintedMessages::ShowCaptioned(uint32_t, const std::string& text, const std::string& caption, uint32_t) {
    std::fprintf(stderr, "%s: %s%s%s\n", m_tool, caption.c_str(), caption.empty() ? "" : ": ", text.c_str());
    return IDOK;
}

CPageInputs::CPageInputs(const char* tool) : m_tool(tool) {}

CPageInputs::~CPageInputs() = default;

std::string CPageInputs::ConvertedPdf(const std::string& path) {
    if (!m_scratch) m_scratch = std::make_unique<QTemporaryDir>();
    if (!m_scratch->isValid()) return {};
    // The counter rises even when a conversion fails, so no two PDFs share a file name.
    std::string tiff = m_scratch->filePath(QString::number(++m_converted) + QStringLiteral(".tif")).toStdString();
    return ConvertPdfToTiff(path, tiff) ? tiff : std::string();
}

int CPageInputs::AddPages(CRecogList& list, const std::vector<std::string>& paths) {
    if (paths.empty()) return 0;
    // The group goes in before any file is opened, so it stays in the list even when the answer is
    // 0.
    list.Add(CRecogItem::MakeGroup(BaseName(paths.front())));
    int added = 0;
    for (const std::string& given : paths) {
        const std::string path = IsPdfPath(given) ? ConvertedPdf(given) : given;
        int count = 0;
        // A failed PDF conversion arrives here as an empty path and is reported under the name the
        // user gave.
        if (path.empty() || CountImagePages(path, &count) != 0 || count < 1) {
            std::fprintf(stderr, "%s: %s: not a readable TIFF, BMP or PDF file\n", m_tool, given.c_str());
            continue;
        }
        for (int page = 1; page <= count; ++page) list.Add(std::make_unique<CRecogItem>(path, page));
        added += count;
    }
    return added;
}

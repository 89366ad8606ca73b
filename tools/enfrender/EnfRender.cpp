/*
 * Turns a score into PNG images without a window. RenderEnfFile reads the file into a document of
 * its own and hands the score to RenderScore, which lays it out and sends each page through
 * RenderPage and DrawPage before saving it. One painter and one set of glyph shapes serve all the
 * pages of a run. A refused file, a missing music font or a failed save comes back as a message in
 * the result, with ok left false.
 */
#include "EnfRender.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include <QPainter>

#include "editing/OffscreenViewDevice.h"
#include "score/edit/ScoreDocModel.h"
#include "layout/MusicGlyphShapes.h"
#include "layout/PageOutput.h"
#include "layout/QtDeviceContext.h"
#include "layout/ScorePage.h"
#include "layout/ScorePainter.h"
#include "platform/MessageService.h"
#include "score/PageFormat.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/stream/EnfStream.h"

namespace {

constexpr double kLayoutUnitsPerInch = kPageUnitsPerInch;

// Collects the reader's messages instead of showing them.
class CCollectedMessages final : public IMessageService {
public:
    // Answers IDOK at once, as no user is there to press a button. Texts stay in order of arrival,
    // so RenderEnfFile can report the first.
    int Show(uint32_t, const std::string& text, uint32_t) override
    {
        messages.push_back(text);
        return IDOK;
    }
    std::vector<std::string> messages;
};

int DevicePixels(int32_t length, int dpi)
{
    // One inch of paper at 100 dpi gives 100 pixels; a zero or negative length gives 1.
    const double pixels = static_cast<double>(length) * dpi / kLayoutUnitsPerInch;
    // Pages from a damaged file may claim any size: images stay drawable.
    return static_cast<int>(std::clamp(pixels, 1.0, 20000.0));
}

} // namespace

QImage RenderPage(CScorePage& page, int dpi, std::shared_ptr<const CMusicGlyphShapes> shapes,
                  CScorePainter& painter)
{
    QImage image(DevicePixels(page.GetPaperWidth(), dpi), DevicePixels(page.GetPaperHeight(), dpi),
                 QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the paper has to be filled before the page is drawn.
    image.fill(Qt::white);
    QPainter qpainter(&image);
    CQtDeviceContext dc(qpainter, std::move(shapes));
    DrawPage(page, dpi, dc, painter);
    return image;
}

void DrawPage(CScorePage& page, int dpi, IDeviceContext& dc, CScorePainter& painter)
{
    DrawPageForOutput(page, dpi, dc, painter);
}

EnfRenderResult RenderScore(CScore& score, const std::string& outDir, const std::string& stem, int dpi)
{
    EnfRenderResult result;
    const auto fontFile = CMusicGlyphShapes::FindFontFile();
    std::shared_ptr<const CMusicGlyphShapes> shapes = fontFile ? CMusicGlyphShapes::Load(*fontFile) : nullptr;
    if (!shapes) {
        result.message = "the music font is not installed (package lilypond-fonts)";
        return result;
    }
    score.RefreshParts(nullptr);
    std::error_code error;
    // This form reports through error instead of throwing; a folder that could not be made shows
    // up when the first page is saved.
    std::filesystem::create_directories(outDir, error);
    CScorePainter painter(&score.GetTextStyles());
    painter.SetDocumentModel(score.GetDocument());
    for (int p = 0; p < score.GetPartCount(); ++p) {
        const CPart& part = *score.GetPart(p);
        for (int n = 0; n < part.GetPageCount(); ++n) {
            const QImage image = RenderPage(*part.GetPage(n), dpi, shapes, painter);
            char name[64];
            // Numbers start at 1: the first page of the second part of "song" goes to
            // song-2-1.png.
            std::snprintf(name, sizeof name, "-%d-%d.png", p + 1, n + 1);
            const std::string file = (std::filesystem::path(outDir) / (stem + name)).string();
            if (!image.save(QString::fromStdString(file), "PNG")) {
                // The run stops at the first failed save; files still lists the pages written
                // before it.
                result.message = file + ": cannot be written";
                return result;
            }
            result.files.push_back(file);
        }
    }
    result.ok = true;
    return result;
}

EnfRenderResult RenderEnfFile(const std::string& path, const std::string& outDir, int dpi)
{
    EnfRenderResult result;
    CCollectedMessages messages;
    IMessageService* previous = SetMessageService(&messages);
    CScoreDocModel document;
    COffscreenViewDevice view;
    document.SetFirstViewDevice(&view);
    document.SetScore(std::make_unique<CScore>(0, &document));
    CEnfReadStream stream(path, &document);
    bool loaded = false;
    try {
        loaded = stream.LoadFile() && document.GetScore()->LoadEnf(&document, stream);
    } catch (const CCorruptFileError&) {
        loaded = false;
    }
    // messages is local to this call, so the earlier service goes back before it is destroyed.
    SetMessageService(previous);
    // view is declared after document and so is destroyed first; the document must not keep its
    // address.
    document.SetFirstViewDevice(nullptr);
    if (!loaded) {
        result.message = messages.messages.empty() ? path + ": cannot be opened" : messages.messages.front();
        return result;
    }
    return RenderScore(*document.GetScore(), outDir, std::filesystem::path(path).stem().string(), dpi);
}

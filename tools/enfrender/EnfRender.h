#pragma once
// Renders the pages of an ENF score to PNG images, headless: the file is read
// and laid out as opening does, then every page of every part is drawn on
// white paper (one page at a time, no editing controller).

#include <memory>
#include <string>
#include <vector>

#include <QImage>

#include "layout/PageOutput.h"

class CMusicGlyphShapes;
class IDeviceContext;
class CScore;
class CScorePage;
class CScorePainter;

struct EnfRenderResult {
    bool ok = false;
    // The reader's message for a refused file, or why nothing was written.
    std::string message;
    std::vector<std::string> files;
};

// Draws one page on the device as the images are drawn (one page at a time).
void DrawPage(CScorePage& page, int dpi, IDeviceContext& dc, CScorePainter& painter);

// Draws one page on a white image of its paper size; the painter keeps the
// registered geometry for the caller to inspect.
QImage RenderPage(CScorePage& page, int dpi, std::shared_ptr<const CMusicGlyphShapes> shapes,
                  CScorePainter& painter);

// Lays the score out and writes <outDir>/<stem>-<part>-<page>.png for every page.
EnfRenderResult RenderScore(CScore& score, const std::string& outDir, const std::string& stem, int dpi);

EnfRenderResult RenderEnfFile(const std::string& path, const std::string& outDir, int dpi);

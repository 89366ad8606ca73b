#pragma once
// The pages of one part of a score on paper and in PDF files, drawn by the
// layout's page drawing: black unless "Print colors" is on, no editing marks.

#include <memory>
#include <string>

#include "layout/PageOutput.h"

class CMusicGlyphShapes;
class CPart;
class IPropertiesOwner;
class QPrinter;

// How a part's pages print: black unless "Print colors" (1539), voice
// colours by setting 160, rehearsal letters by document setting 8224.
PageOutputStyle ScoreOutputStyle(const CPart& part, const IPropertiesOwner* app, const IPropertiesOwner* document);

struct ScoreOutput {
    CPart* part = nullptr;
    std::shared_ptr<const CMusicGlyphShapes> shapes;
    PageOutputStyle style;
};

// Pages first..last (1-based) of the part, each fitted onto the printer's
// page, aspect kept, and centred.
bool PrintPartPages(QPrinter& printer, const ScoreOutput& output, int first, int last);

// Every page of the part as one PDF page of its paper size; the file
// replaces the target only when whole. False after "Warning: File save failed".
bool SavePartAsPdf(const std::string& path, const ScoreOutput& output);

// Resolution of the drawing inside a PDF page.
inline constexpr int kPdfDrawingDpi = 600;

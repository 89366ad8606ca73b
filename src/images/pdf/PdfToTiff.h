#pragma once
// PDF pages rasterised into a multi-page grey TIFF file beside the PDF, so
// that they open like any other page image.

#include <string>

// The TIFF name for a PDF: the same name with ".tif", or, when that file
// exists, the first of "name-1.tif", "name-2.tif", ... that does not.
std::string FreeTiffPathFor(const std::string& pdfPath);

// Renders every page at 350 dots per inch into a new TIFF file at a free
// name; answers its path, or empty after showing "PDF to Tiff conversion
// failed." (string 63044) when the PDF cannot be read or rendered.
std::string ConvertPdfToTiff(const std::string& pdfPath);

#pragma once
// How the page images of a part read their files: the image library fills
// this seam at start-up; until then no page loads.

#include <cstdint>
#include <functional>
#include <string>

class QImage;

// Reads page `page` (from 0) of the image file at `path` into `bitmap`, one
// bit per pixel with a set bit black; sets `pageCount` once the file reads
// as images and `resolution` (dots per inch, 0 when the file has none).
using PageImageReader = std::function<bool(const std::string& path, int32_t page, QImage& bitmap,
                                           int32_t& pageCount, double& resolution)>;

// Answers the reader registered before.
PageImageReader SetPageImageReader(PageImageReader reader);

#pragma once
// One page of an image file as the one-bit bitmap shown behind a score page.

#include <cstdint>
#include <string>

class QImage;

// Reads page `page` (from 0) of the image file at `path` into `bitmap`, one
// bit per pixel with a set bit black (grey and colour pages thresholded).
// `pageCount` receives the file's page count once it reads as images, and
// `resolution` the page's horizontal dots per inch (0 when the file stores
// none). False when the file or the page does not read.
bool ReadPageBitmap(const std::string& path, int32_t page, QImage& bitmap, int32_t& pageCount, double& resolution);

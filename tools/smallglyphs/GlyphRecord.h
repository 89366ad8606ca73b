#pragma once
// The record of one small glyph for the small-glyph model trainer
// (tools/train/text/train_small.py): int32 class, seed, glyph width, glyph
// height, then the 183 features of the program's whole-image glyph picture and
// feature extractor, little-endian.

#include <cstdint>
#include <ostream>
#include <string>

class CImage;

namespace smallglyphs {

void WriteGlyphRecord(std::ostream& out, int32_t label, uint32_t seed, const CImage& glyph);
// The glyph as a plain PBM file.
void WritePbm(const std::string& path, const CImage& glyph);

} // namespace smallglyphs

/*
 * Measures a glyph into one fixed-size binary record that can be appended to a stream, and can
 * write the same glyph as a text picture for viewing.
 */
#include "GlyphRecord.h"

#include <cmath>
#include <fstream>

#include "recognition/engine/FeatureVector.h"
#include "recognition/engine/GlyphImage.h"
#include "recognition/engine/GlyphPicture.h"

namespace smallglyphs {

void WriteGlyphRecord(std::ostream& out, int32_t label, uint32_t seed, const CImage& glyph)
{
    CNormalizedPictureInterfaceOld picture;
    picture.SetImage(&glyph, 0);
    CGlyphFeatures features(picture);
    CVector vector(kGlyphFeatureCount);
    int32_t width = 0, height = 0;
    // Prepare comes before Compute, which fills the vector that is rounded below.
    features.Prepare(0);
    features.Compute(kGlyphFeatureCount, vector, width, height);
    int32_t row[4 + kGlyphFeatureCount];
    row[0] = label;
    // A seed above 2147483647 reads back as negative, with the same bits.
    row[1] = int32_t(seed);
    row[2] = glyph.GetWidth();
    row[3] = glyph.GetHeight();
    // Features are stored as whole numbers, so their fractions are lost.
    for (int i = 0; i < kGlyphFeatureCount; ++i)
        row[4 + i] = int32_t(std::lround(vector.GetAt(i)));
    out.write(reinterpret_cast<const char*>(row), sizeof row);
}

void WritePbm(const std::string& path, const CImage& glyph)
{
    std::ofstream out(path);
    out << "P1\n" << glyph.GetWidth() << ' ' << glyph.GetHeight() << '\n';
    for (int y = 0; y < glyph.GetHeight(); ++y) {
        for (int x = 0; x < glyph.GetWidth(); ++x)
            out << (glyph.GetBit(x, y) != 0 ? '1' : '0');
        out << '\n';
    }
}

} // namespace smallglyphs

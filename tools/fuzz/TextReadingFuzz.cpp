// Feeds arbitrary 1-bit images and text regions through the glyph finder, the
// reading of every glyph (letters and digits) and the assembly of lines and words.
// Input: width - 1, height - 1, region count, umlaut and split choices, four
// 16-bit values per region, then the pixels row by row, one bit each.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "recognition/engine/GlyphImage.h"
#include "recognition/engine/SvmOcrEngine.h"
#include "recognition/engine/SvmTree.h"
#include "recognition/text/BlobFinder.h"

namespace {

// A tree of the real shape whose nodes each look at one feature, so that inputs
// reach accepted, rejected and split readings.
const COcrModels& FuzzModels()
{
    // Built on the first call and kept for the whole process, so all inputs meet the same models
    // and no run pays for them again.
    static const COcrModels models = [] {
        COcrModels built;
        int32_t index = 0;
        for (const SvmNodeShape& node : SvmTreeShape()) {
            SvmNodeModel model;
            model.l = 1;
            // The two labels are the node's child ids, so a decision at this node names the next
            // one to visit.
            model.labels = {node.leftId, node.rightId};
            model.counts = {1, 0};
            model.supportVectors.assign(kGlyphFeatureCount, 0.0);
            // The step of 37 spreads the nodes over the features, and the modulo keeps the index
            // inside the vector: node 2 looks at feature 74 % kGlyphFeatureCount.
            const int32_t feature = (index * 37) % kGlyphFeatureCount;
            model.supportVectors[static_cast<size_t>(feature)] = 1.0;
            // The sign alternates from node to node while rho cycles through 0 to 49, so that the
            // decisions differ: node 4 gets 1.0 and 52 % 50 = 2.
            model.coefficients = {index % 2 == 0 ? 1.0 : -1.0};
            model.rho = (index * 13) % 50;
            built.tree.Add(node.name, model);
            ++index;
        }
        return built;
    }();
    return models;
}

const CDigitModel& FuzzDigits()
{
    static const CDigitModel digits = [] {
        CDigitModel model;
        for (int32_t d = 0; d < kDigitCount; ++d) {
            // Every digit gets values of its own: digit 3 has bias -0.3, a weight only on the
            // diagonal, and 30 at the start of aspect block 7.
            model.bias[static_cast<size_t>(d)] = -0.1 * d;
            model.scale[static_cast<size_t>(d)] = 1.0;
            model.weights[static_cast<size_t>(d * kDigitCount + d)] = 0.01;
            model.aspect[static_cast<size_t>((2 * d + 1) * kGlyphFeatureCount)] = 10 * d;
        }
        return model;
    }();
    return digits;
}

// The cast keeps the sign: bytes 0xFF 0xFF give -1, so region edges can be negative or in reverse
// order.
int16_t Read16(const uint8_t* data) { return static_cast<int16_t>(data[0] | (data[1] << 8)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const int32_t width = 1 + data[0];
    const int32_t height = 1 + data[1];
    const int32_t regionCount = data[2] % 4;
    const uint8_t choices = data[3];
    size_t at = 4;
    std::vector<LTRBRect> regions;
    // Reading stops early when fewer than 8 bytes are left; the pixels start wherever the regions
    // ended.
    for (int32_t r = 0; r < regionCount && at + 8 <= size; ++r, at += 8)
        regions.push_back({Read16(data + at), Read16(data + at + 2), Read16(data + at + 4), Read16(data + at + 6)});

    auto image = std::make_unique<CImage>(width, height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // Rows follow each other without padding. At width 10, x = 3 and y = 2 give bit 23,
            // the lowest bit of byte 2.
            const size_t bit = static_cast<size_t>(y) * width + x;
            if (at + bit / 8 >= size)
                break;
            image->SetBit(x, y, (data[at + bit / 8] >> (7 - bit % 8)) & 1);
        }
    }
    // Made before the move below, which leaves the local pointer empty; the engine still needs a
    // page image.
    const CImage source(image->GetRecord());

    CBlobFinder finder;
    // Regions and image have to be in place before Segment, which produces the lines read below.
    finder.SetRegions(regions);
    finder.SetImage(std::move(image));
    finder.Segment();

    COcrEngine engine(FuzzModels(), FuzzDigits());
    engine.SetPageImage(&source, choices % 5, choices % 3);
    size_t n = 0;
    for (const auto& line : finder.GetLines()) {
        for (const CBlob& glyph : line->glyphs) {
            const CImage ink = glyph.InkImage();
            CTextItem item;
            item.inkCount = ink.CountInk(0, 0, glyph.width, glyph.height);
            item.umlaut = static_cast<int32_t>((choices >> 2) % 3) - 1;
            const bool split = (choices & 0x20) != 0;
            // Every seventh glyph is read as a digit, with the start set by the input: choices = 5
            // picks glyphs 2, 9 and 16.
            if ((n++ + choices) % 7 == 0)
                engine.RecognizeDigits(ink, glyph.x, glyph.y, glyph.x + glyph.width, glyph.y + glyph.height, item,
                                       split);
            else
                engine.RecognizeGlyph(ink, glyph.x, glyph.y, glyph.x + glyph.width, glyph.y + glyph.height, item,
                                      split);
        }
    }
    // Lines are assembled from the items the engine has gathered, so this follows the last glyph.
    // The loop after it relies on each line having at least one word, because it calls front().
    engine.AssembleLines();
    for (const CTextLine& line : engine.GetTextLines()) {
        (void)line.GetLineText();
        (void)line.IsReliableLine();
        (void)engine.GetLineHeight(line.GetWords().front().lineId);
        (void)engine.GetLineY(line.GetWords().front().lineId);
    }
    return 0;
}

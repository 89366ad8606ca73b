#pragma once
// The page's text recogniser: made per page by the sign driver with the engine
// and the page score builder. Before the sign passes it reads the gaps between
// the staves (glyphs by the OCR engine, checked against the engine's text-symbol
// nets) into text lines; it reads the text, a digit or a number in one rectangle
// for the localisers; after the sign passes it turns every text line into chord
// symbols, expression marks, lyrics or free text through the builder.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "recognition/engine/Geometry.h"
#include "recognition/engine/GlyphTextItem.h"
#include "recognition/engine/SymbolData.h"
#include "recognition/engine/TextLines.h"
#include "recognition/page/RecognitionFactories.h"

namespace tessel {
class Tessel;
}
class CImage;
class COcrEngine;
class CPageLocalizer;
class CPageScoreBuilder;
class CVerticalEventChunk;
class IProgressJob;
struct CStaveTable;

// Text-symbol codes of the nets: code c is the character c + 31, except 0 ("X") and 62 ("}").
std::string TextSymbolCodeToString(int code);
// The code of a character classifier's class name or of a one-character text.
int TextSymbolCodeFromName(const std::string& name);

// The guitar-chord look-ups of the text conversion over the page's located diagrams.
// The first diagram under the word reads the word as its chord name; true when one qualified.
bool AttachChordName(CPageLocalizer& localizer, const LTRBRect& word, const std::string& text);
// True when the rectangle touches a located diagram (its top raised by a sixth of its height).
bool MatchGuitarDiagram(const CPageLocalizer& localizer, const LTRBRect& rect);

// A lyric syllable's letters as the page holds them: a "1" beside a letter is the lowercase l the
// reader took for the digit; a capital shaped as its lowercase (C, O, S, U, V, W, X, Z) after a
// lowercase letter is lowercase.
std::string RepairSyllableLetters(std::string syllable);

// A lyric word over two or more columns (their centres, sorted) whose widest glyph gaps part it into
// pieces each centred on its own column: syllables of neighbouring notes set close and joined by
// the word builder. Otherwise the word as it is.
std::vector<CTextItem> SplitAcrossColumns(const CTextItem& word, const std::vector<int32_t>& centres);

class CTextRecognizer {
public:
    struct Options {
        bool chords = true;                // not 535
        bool lyrics = true;                // not 534
        bool lyricsOutsideSystems = false; // 516
        bool chordNamesOnly = false;       // 532
    };

    // builder may be null (a reader for the localisers).
    CTextRecognizer(tessel::Tessel* engine, CPageScoreBuilder* builder);
    // The same with a reader of its own models.
    CTextRecognizer(tessel::Tessel* engine, CPageScoreBuilder* builder, std::unique_ptr<COcrEngine> ocr);
    ~CTextRecognizer();
    CTextRecognizer(const CTextRecognizer&) = delete;
    CTextRecognizer& operator=(const CTextRecognizer&) = delete;

    void SetOptions(const Options& options) { m_options = options; }

    // The page pre-pass over a 1-bit page (ink set) with its staves.
    void RecognizePage(const CImage& page, const CStaveTable& staves, IProgressJob* progress);
    // The gaps above, between and below the staves.
    void BuildStaveGaps(const CStaveTable& staves, int32_t pageWidth, int32_t pageHeight);
    const std::vector<LTRBRect>& GetRegions() const { return m_regions; }
    bool HasRecognized() const { return m_recognized; }

    // The text in a page rectangle; the lists then hold that rectangle's text.
    void RecognizeRegion(const CImage& page, const LTRBRect& rect);
    // One character in the rectangle, the net's digit preferred when confident; null when none was read.
    const CTextItem* ReadDigitInRect(const CImage& page, const LTRBRect& rect);
    // The decimal number written in the rectangle, or -1.
    int ReadNumberInRect(const CImage& page, const LTRBRect& rect);

    const std::vector<CTextItem>& GetTextItemList() const;
    std::vector<CTextLine>& GetTextBoxList();
    COcrEngine& Ocr() { return *m_ocr; }
    std::vector<boost::shared_ptr<tessel::ComplexSymbolData>>& NetSymbols() { return m_netSymbols; }

    // ---- Net check.
    void MergeNetSymbols();
    void RemoveOverlappingPunctuation();
    // The index of the first item inside the symbol (-1 none); cursor follows it.
    int FindItemsInSymbol(const tessel::ComplexSymbolData& symbol, size_t& cursor);
    static bool DecideNetReading(CTextItem& item, const tessel::ComplexSymbolData& symbol);
    static bool ApplyNetReading(CTextItem& item, const tessel::ComplexSymbolData& symbol);

    // ---- Conversion; each answers the score objects made so far in ObjectsMade.
    int ConvertPageText(CPageLocalizer* localizer);
    void ConvertLine(CTextLine& line, CPageLocalizer* localizer);
    // The same with the line's top y and height estimate given.
    void ConvertLineAt(CTextLine& line, int32_t y, int32_t height, CPageLocalizer* localizer);
    void ConvertChordLine(CTextLine& line, int32_t y, CPageLocalizer* localizer);
    bool ConvertKeyword(const std::string& text, const LTRBRect& rect, CPageLocalizer* localizer);
    bool ConvertKeywords(CTextLine& line, int32_t y, CPageLocalizer* localizer);
    bool ConvertLyricLine(CTextLine& line, int32_t y, CPageLocalizer* localizer);
    static CVerticalEventChunk* FindEventUnder(const std::vector<CVerticalEventChunk*>& events, size_t& cursor,
                                               const LTRBRect& rect);
    int ObjectsMade() const { return m_made; }

private:
    // One glyph (or digits) read from the rectangle into the emptied lists.
    CTextItem ReadRect(const CImage& page, const LTRBRect& rect, bool digitsOnly);
    void ReadGlyphLines(const class CBlobFinder& finder, int32_t maxWidth, IProgressJob* progress);
    void FlushPhrase(std::string phrase, const LTRBRect& rect, bool atEnd, int32_t height, bool reliable,
                     CPageLocalizer* localizer);
    void Made(const void* object) { m_made += object ? 1 : 0; }

    CPageScoreBuilder* m_builder;
    tessel::Tessel* m_engine;
    std::vector<boost::shared_ptr<tessel::ComplexSymbolData>> m_netSymbols;
    std::unique_ptr<COcrEngine> m_ocr;
    std::vector<LTRBRect> m_regions;
    Options m_options;
    bool m_recognized = false;
    int m_made = 0;
};

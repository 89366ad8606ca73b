#pragma once
// The multi-symbol finder: the ink of a page cut into candidate rectangles
// by recursive projection profiles, each candidate offered alone and then in
// pairs to the recognisers its mode switches on.
// Reads: the page bitmap, the stave table. Emits: through its recognisers;
// the candidates left over for the caller.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "recognition/engine/EngineImage.h"
#include "recognition/engine/Geometry.h"

class CArpeggioLineSet;
class CLocMgr;
class CPageBitmap;
class CWorkImage;
class ILocPage;
class IProgressJob;
struct CStaveTable;

// A recogniser the finder offers candidates to; the rectangle may be changed
// into the symbol's own when it is accepted.
class CCandidateRecognizer {
public:
    virtual ~CCandidateRecognizer() = default;
    virtual bool Try(LTRBRect& rect, int stave) = 0;
    // Rectangles the recogniser explained, for the overlap removal (mode 8).
    virtual void Covered(std::vector<XYWHRect>&) const {}
    // The box round the heads Try would take from the rectangle (edges
    // inclusive), nothing taken; false when it holds none.
    virtual bool HeadsIn(const LTRBRect&, int, LTRBRect&) { return false; }
};

// The rest finder of mode bit 4: asked first for every candidate, and once
// more, on the unmasked page, for the candidates left at the end.
class CRestCandidateTest {
public:
    virtual ~CRestCandidateTest() = default;
    // True with the rest's rectangle (edges inclusive), code (2 to 7) and value.
    virtual bool Test(LTRBRect& rect, int stave, int& kind, int& value) = 0;
    virtual bool SecondTest(LTRBRect& rect, int stave, int& kind, int& value) = 0;
    // The second test's net on image in place of the page (its top left
    // corner at (x0, y0) of the page).
    virtual bool SecondTestOn(const tessel::Image&, int, int, LTRBRect&, int, int&, int&) { return false; }
};

class CMultiSymbolFinder {
public:
    enum ModeBits : uint32_t {
        kStaveZones = 1,
        kGapZones = 2,
        kRests = 4,
        kOverlap = 8,
        kArpeggioPieces = 16,
        kNotRead32 = 32,
        kMarks = 64,
        kRepeats = 128,
        kPairs = 16384,
    };
    static constexpr uint32_t kDriverMode = 49218;
    static constexpr int kStartCapacity = 1000;
    static constexpr int kGrowth = 200;

    struct Candidate {
        int16_t left = 0, top = 0, right = 0, bottom = 0; // inclusive
        bool used = false;
    };

    CMultiSymbolFinder(const CPageBitmap& bitmap, const CStaveTable& staves, const ILocPage& container);

    // Segmentation, then the passes in a sub-range of two steps; a
    // cancellation after the segmentation rates nothing.
    int Run(IProgressJob* progress = nullptr);
    void Segment();
    void RunPasses(IProgressJob* progress = nullptr);
    // The remaining candidates as x, y, width, height.
    void CollectRemaining(std::vector<XYWHRect>& list) const;

    // Appends the candidate, uniting it first with every held one it touches.
    void AddCandidate(Candidate c);
    std::vector<Candidate>& Candidates()
    {
        Compact();
        return candidates;
    }
    // Every close pair of open candidates, their union offered once.
    void PairPass();
    // The stave whose middle lies nearest to the rectangle's centre; -1 without staves.
    int NearestStave(const LTRBRect& rect) const;
    int MeanSpacing() const;

    uint32_t mode = 0xFFFFFFFFu;
    // Set by the caller; used only when their mode bit is set.
    CCandidateRecognizer* overlapFinder = nullptr;
    CCandidateRecognizer* markChecker = nullptr;
    // Mode bit 4: the rest finder, the manager its rests go to, and the
    // container whose work image is swapped with its saved copy for the second test.
    CRestCandidateTest* restFinder = nullptr;
    CLocMgr* rests = nullptr;
    ILocPage* imageOwner = nullptr;
    // Mode 16: arpeggio pieces go to this set; mode 4: the trill pass over the
    // left-over candidates; mode 128: the measure-repeat test.
    CArpeggioLineSet* arpeggioLines = nullptr;
    CCandidateRecognizer* trillFinder = nullptr;
    CCandidateRecognizer* repeatFinder = nullptr;
    std::function<bool()> cancelled;
    // Offers made to the recognisers (for the tests).
    int offers = 0;

private:
    struct Zone {
        int left, top, right, bottom; // right and bottom exclusive
    };
    bool ZoneOf(int k, Zone& zone, int& g) const;
    void CutColumns(const Zone& zone, int g);
    // Segments of the band's row (column) profile at level 1 (the minimum +
    // levelAboveMin when that is not negative), each handed on.
    void CutBand(const Zone& band, bool rows, std::vector<int16_t>& work, int levelAboveMin,
                 const std::function<void(int, int)>& take);
    void CutRows(const Zone& band);
    void CutColumns2(const Zone& band);
    void CutRows2(const Zone& band);
    bool TryCandidate(LTRBRect& rect);
    // The rest finder on the rectangle, joined with open candidates above a flagged rest.
    bool TryRest(LTRBRect& rect, int stave);
    // A flagged rest (kind 5 to 7) joined with the open candidate just above
    // it (a flag cut off) for as long as the joined shape, asked with the
    // first test or the second, is still a rest.
    void JoinCutFlags(LTRBRect& found, int stave, int& kind, int& value, bool second);
    // An eighth or sixteenth rest whose box ends on a stave line with a thin
    // stroke going on below it (its stem, cut at the line): the box reaches
    // down over the stroke, and takes the rest read there when that has more
    // hooks.
    void JoinStemBelowLine(LTRBRect& found, int stave, int& kind, int& value, bool second);
    // A rest of one voice standing on (or hanging from) another voice's
    // stemless heads in one candidate: the heads to the overlap finder, the
    // rows beyond them to the rest finder.
    bool TryRestOnHeads(const LTRBRect& rect, int stave);
    // On the unmasked page: every open candidate offered to the rest finder's
    // second test, then what is left to the trill test.
    void UnmaskedPasses();
    // A quarter rest set over another voice's head: the head's mask erased
    // the rest's foot. The erased rows below a candidate left over come back
    // in its columns while the second test looks at it on the masked page,
    // then the net without the masked heads. An eighth rest's stroke ending
    // in a filled head comes back along its slope.
    void RestsCutByHeads();
    // The rests net on the masked page with the spans of whole painted back.
    bool NetWithoutHeads(const std::vector<LTRBRect>& spans, int stave, const CWorkImage& whole,
                         const CWorkImage& masked, LTRBRect& rect, int& kind, int& value);
    bool RestCutByHead(const LTRBRect& r, int stave, const CWorkImage& whole, const CWorkImage& masked,
                       std::optional<CPageBitmap>& runs, bool& changed);
    // Arpeggio pieces of the single pass wait for the pair pass: a piece that
    // is half of an accepted pair (the arc of a whole-note chord) is no arpeggio.
    struct PendingPiece {
        LTRBRect rect;  // the candidate's
        LTRBRect piece; // with its falling flank
        int stave;
    };
    LTRBRect WithFallingFlank(const LTRBRect& rect) const;
    void AddPendingPieces();
    bool singlePass = false;
    std::vector<PendingPiece> pendingPieces;
    void DropUsed();
    // A grid of cells of the page listing the candidates that reach into each,
    // kept while candidates are added; Compact drops the united-away ones.
    static constexpr int kCell = 64;
    struct CandidateIndex {
        bool active = false;
        int columns = 0, rows = 0;
        std::vector<std::vector<int>> cells;
        std::vector<uint8_t> dead;
    };
    void StartIndex();
    void IndexCandidate(int i);
    template <typename Visit>
    void VisitCells(const Candidate& c, Visit visit);
    void Compact();
    CandidateIndex index;
    bool Cancelled() const { return cancelled && cancelled(); }
    int16_t* Work(std::vector<int16_t>& buffer, int size);

    const CPageBitmap& bitmap;
    const CStaveTable& staves;
    const ILocPage& container;
    std::vector<int16_t> columnWork, rowWork, columnWork2, rowWork2;
    std::vector<Candidate> candidates;
};

// The next segment of values[start .. count): from start, values at or below
// the level are skipped; the segment runs while values stay at or above it,
// bridging gaps as the bridge allows. False when no value is above the level.
bool NextSegment(const int16_t* values, int start, int count, int bridge, int level, int& segmentStart, int& segmentEnd,
                 int& next);

class CNoteLocalizer;
class CRestShapeRecognizer;
class CStemlessHeadTest;
namespace tessel {
class Tessel;
}

// The overlap finder of the container's run: the stemless note-head test on
// each candidate; the heads it finds go to the note localiser.
class CStemlessHeadFinder : public CCandidateRecognizer {
public:
    CStemlessHeadFinder(ILocPage& page, CNoteLocalizer& notes);
    ~CStemlessHeadFinder() override;
    bool Try(LTRBRect& rect, int stave) override;
    void Covered(std::vector<XYWHRect>& out) const override;
    bool HeadsIn(const LTRBRect& rect, int stave, LTRBRect& heads) override;

private:
    std::unique_ptr<CStemlessHeadTest> test;
    CNoteLocalizer& notes;
    std::vector<XYWHRect> heads;
};

// The rest finder of the container's run: the rest shape recogniser first,
// the rests net on what remains.
class CShapeRestFinder : public CRestCandidateTest {
public:
    CShapeRestFinder(ILocPage& page, tessel::Tessel* engine);
    ~CShapeRestFinder() override;
    bool Test(LTRBRect& rect, int stave, int& kind, int& value) override;
    bool SecondTest(LTRBRect& rect, int stave, int& kind, int& value) override;
    bool SecondTestOn(const tessel::Image& image, int x0, int y0, LTRBRect& rect, int stave, int& kind,
                      int& value) override;

private:
    bool SecondTestOn(const tessel::Image* image, int x0, int y0, LTRBRect& rect, int stave, int& kind, int& value);

    std::unique_ptr<CRestShapeRecognizer> shapes;
};

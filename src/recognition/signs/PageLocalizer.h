#pragma once
// The per-page workspace of the localisers: up to 64 stave localisers made
// on first use, one manager per symbol kind and the look-ups every
// localiser shares. One per worker, reset after every page.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "recognition/engine/Geometry.h"
#include "recognition/signs/LocBeam.h"
#include "recognition/signs/LocMgr.h"
#include "recognition/signs/LocMgrBarline.h"
#include "recognition/signs/LocMgrGraceNotes.h"
#include "recognition/signs/LocMgrKeySign.h"
#include "recognition/signs/LocMgrTimeSign.h"
#include "recognition/signs/LocPage.h"
#include "recognition/signs/NoteHeadTest.h"
#include "recognition/signs/StaveParams.h"
#include "recognition/signs/StrokeScanner.h"
#include "recognition/signs/WorkImageMask.h"

class CArpeggioLineSet;
class CImage;
struct GapTextBox;
class CDigitCandidates;
class CTabulatureReader;
class CPageBitmap;
class CPageRecognizer;
class CStaveGapAnalyzer;
class CPageScoreBuilder;
class CStaveLocalizer;
class CLocStem;
class CRunTracer;
struct CMarkManagers;
class CZoneScan;
namespace cimg_library {
template <typename T>
struct CImg;
}
struct CPageImageInfo;
struct CStaveTable;

// Developer tools only (the training-data harvester): called with every glyph
// the jump-sign pass hands to its model, and its page box. Process-wide; set it
// before recognition starts.
using JumpGlyphWatcher = std::function<void(const CImage& glyph, const LTRBRect& box)>;
void SetJumpGlyphWatcherForTools(JumpGlyphWatcher watcher);

// The first stem of the stave whose left edge is at most x (stems run right
// to left): StemCount() when none is.
int FirstStemAtOrLeftOf(CStaveLocalizer& stave, int x);

class CPageLocalizer final : public ILocPage {
public:
    CPageLocalizer(CPageBitmap* bitmap, CStaveTable* staveTable, const CPageImageInfo* image);
    explicit CPageLocalizer(CPageRecognizer& recognizer);
    ~CPageLocalizer();
    CPageLocalizer(const CPageLocalizer&) = delete;
    CPageLocalizer& operator=(const CPageLocalizer&) = delete;

    void ClearStaves();
    // Every located symbol to the builder, in the emission order; returns the items handed on.
    int EmitAll(CPageScoreBuilder& builder, int cursor);
    // The groups of the emission, in their order.
    enum EmitGroup {
        kEmitBarlines,
        kEmitKeySignatures,
        kEmitTimeSignatures,
        kEmitClefs,
        kEmitBeams,
        kEmitStems,
        kEmitRests,
        kEmitArpeggios,
        kEmitMarks,
        kEmitBetweenStaves,
        kEmitJumps,
        kEmitMultiRests,
        kEmitGraceNotes,
        kEmitMeasureRepeats,
        kEmitLongPedals,
        kEmitZones,
        kEmitTrills,
        kEmitTabulature,
        kEmitFingerings
    };
    // Told of every group as it is emitted, with its count (tests).
    std::function<void(EmitGroup, int)> emitWatch;
    int EmitGuitarChords(CPageScoreBuilder& builder, int cursor) { return guitarChords.EmitAll(builder, cursor); }
    // Every manager marks its items in the mask of used areas.
    void MarkManagersInMask();
    // The mask of located symbols on the page's work image: attached with
    // level 3 (a copy kept as savedMask), whole spans, stems and every
    // manager's items erased, stave lines painted back and the page bitmap
    // re-encoded. Then the heads are counted again; on a page that holds
    // any, stems that meet settle the heads they share and the scored
    // accidentals are erased once more and the lines painted back.
    void MaskLocatedSymbols(CWorkImage& image);
    // Every stem measures its heads again; the sum of their counts. A stem
    // that cannot be read is passed over.
    int RecountNoteHeads();
    // Within each stave, a stem and each following stem whose boxes meet it
    // settle the heads they share, while the following stem's right edge is
    // not left of the stem's left edge by more than the stave height.
    void ResolveSharedNoteHeads();
    // A hollow head crossed, off its stem, by a straight stroke that runs on
    // half a space past it is a natural's or sharp's counter between its
    // strokes (or a barline beside one): it goes, and its stem when no head
    // is left. Reads the page's bitmap, so runs before it is masked.
    void DropHollowHeadsCrossedByStrokes();
    // Every stem of every stave erases its rectangles (headsOnly: the scored accidentals only).
    void MaskStems(int headsOnly);
    const CWorkImage* SavedMask() const override { return savedMask.get(); }
    // Exchanges the mask's work image with the copy kept before masking; the
    // next call exchanges them back. False when nothing was masked.
    bool SwapWorkImage() override;
    // The first located time signature meeting the rectangle replaces it; false when none does.
    bool MatchTimeSignature(LTRBRect& rect) const override;
    // The first located clef meeting the rectangle (edges included) replaces it; false when none does.
    bool MatchClef(LTRBRect& rect) const override;
    // Located time signatures (the time-signature pass fills it).
    std::vector<LTRBRect> timeSignatures;
    // Clears every manager and the staves: the next page starts as with a new container.
    void ResetAll();

    int GetStaveCount() const override;
    int CreatedStaveCount() const override { return staveCount; }
    CStaveLocalizer* GetStaveAt(int n) const override;
    CStaveLocalizer* GetOrCreateStave(int n) override;
    CLocStem& GetStem(int n, int m) override;
    void RemoveStem(int n, int m) override;
    std::pair<int32_t, int32_t>& GetStavePair(int n) override;
    CStaveLocalizer* NearestStave(const LTRBRect& rect, int* index = nullptr) const override;
    // As NearestStave over every created stave, empty slots passed over.
    CStaveLocalizer* NearestExistingStave(const LTRBRect& rect, int* index = nullptr) const;
    // The stave whose parameters these are; null when none.
    CStaveLocalizer* FindStaveByGeometry(const CStaveParams* params) const override;
    int StaveBoundaryY(int n, int x) const override;
    // Staves whose area overlaps the rectangle, ascending, at most 64.
    int FindStavesForRect(const XYWHRect& rect, std::vector<int>& indices) const override;
    // The index of the system holding stave n; -1 when none does.
    int SystemOfStave(int n) const override;

    int GetPageWidth() const override;
    int GetPageHeight() const override;
    bool IsRectInPage(const XYWHRect& rect) const override;
    void ClipRectToPage(XYWHRect& rect) const override;
    void ClipRECTToPage(LTRBRect& rect) const override;
    bool InFermataArea(const PixelPoint& p1, const PixelPoint& p2) const;
    // True when the rectangle intersects a located long-pedal line.
    bool HitsLongPedal(const LTRBRect& rect) const override { return longPedals.Hits(rect); }
    // The rectangle meets the box of a beam at least L columns long (every beam when L < 1).
    bool HitsBeam(const LTRBRect& rect, int L) const override;
    // The rectangle lies on the solid band of such a beam.
    bool OnBeamBand(const LTRBRect& rect, int L) const override;

    const CPageBitmap* Bitmap() const override { return bitmap; }
    // The page recogniser the container was made for; null when made from a bare bitmap.
    const CPageRecognizer* Recognizer() const override { return recognizer; }
    const CStaveTable* StaveTableRef() const override { return staveTable; }
    // The members below as the localisers reach them.
    int32_t& Overflows() override { return overflows; }
    const CLocMgrClef& Clefs() const override { return clefs; }
    const CLocMgrKeySign& KeySigns() const override { return keySigns; }
    const std::vector<LTRBRect>& TimeSignatures() const override { return timeSignatures; }
    const CLocMgrRest& Rests() const override { return rests; }
    const CLocMgrGuitarChord& GuitarChords() const override { return guitarChords; }
    CLocMgrLongPedal& LongPedals() override { return longPedals; }
    CLocMgrBeam& Beams() override { return beams; }
    CBeamTraceMemo& BeamTraces() override { return beamTraces; }
    bool ThinStems() const override { return thinStems; }
    void RemoveBeamStemIndex(int s, int p) override { beams.RemoveStemIndex(s, p); }
    void ShiftBeamStemIndices(int s, int p, int split) override { beams.ShiftStemIndices(s, p, split); }
    CMarkManagers& Marks() override { return *marks; }
    CWorkImageMask& Mask() override { return mask; }
    CRunTracer* RunTracer() const override { return runTracer; }
    const cimg_library::CImg<unsigned char>* TraceImage() const override { return traceImage; }
    const NoteHeadTestFn& HeadTest() const override { return headTest; }

    // ---- Stave set-up and stem passes, in the driver's order.
    // Both scanners over one measure's three bands.
    void ScanMeasure(int staveIndex, const ShortRect* bands);
    // The median ink of the stave lines over windows one spacing wide.
    int SampleStaveLines(int staveIndex);
    void SetStaveParams(int staveIndex, int filledWidth, int hollowWidth, int lineSample);
    void LocateStaveStems(int staveIndex);
    void SortStaveStems();
    // A stem reaching far toward the stave above or below is copied into it
    // (both copies marked); staves found late take copies over their stretch.
    void ShareStemsAcrossStaves();
    // Of two copies of one stem on staves i and j, the stave whose copy goes;
    // -1 when both stay.
    int ChooseStaveForSharedStem(int i, const CLocStem& a, int j, const CLocStem& b) const;
    // Of the agreeing copies of a stem on neighbouring staves, one goes.
    void ResolveStemsSharedByStaves();
    // The nearest stave above s that the neighbour walk accepts; -1 when none.
    int NeighbourStaveAbove(int s) const;
    // Of the shared copies P (stave s) and Q (stave u above it): true when
    // the upper stave keeps the stem.
    bool UpperStaveKeepsStem(int u, const CLocStem& q, int s, const CLocStem& p) const;
    // Copies of shared stems meeting across neighbouring staves: one stave
    // keeps each, then stems whose heads meet a stem of the stave above go.
    void ResolveCrossStaveConflicts();
    // Stem whose left edge lies left of xs[i] leave stave i.
    void DropStemsBeforeX(const int32_t* xs, int count);
    void ExamineStems();
    void FindNoteHeads();
    void MeasureStemHeads();
    void CheckThinStems();
    void RefineStems();
    // A beam of two stems met at opposite ends that leaves both without
    // heads is the ink of two heads touching corner to corner (voices a
    // second apart, set side by side): it goes where both stems then find
    // their heads.
    void UnbeamTouchingHeads();
    void ResolveStemConflicts();
    // Stems without heads go; those clear of every head of the page are
    // handed to the barline manager as possible barline pieces.
    void RemoveHeadlessStems();
    // Of the page's flagged stems, those whose flag-searched mark is set and
    // those where it is clear: when both are found, the fewer lose their
    // flags (on a tie those with the mark clear).
    void KeepMajorityStemMarks();
    void RemoveConflictingStems() override;
    // Every stem is asked for a grace note left of it; the heads a new grace
    // note covers leave their stems. The first CLocExc ends the pass.
    void FindGraceNotes();
    // Heads of stave n overlapping the rectangle by more than half go, and
    // stems left without heads; current follows the removals before it. The
    // stem of the glyph's own stroke loses the heads at its foot as well and,
    // left without heads, goes to covered.
    void RemoveNotesUnderGraceNote(const LTRBRect& rect, int n, int& current, std::vector<CLocStem>* covered = nullptr);
    // Dots that are parts of other signs leave the heads they were given to:
    // over the head column of a later stem (its staccato), inside a rest (its
    // flag's blob) and beside a repeat barline (its dots).
    void DropDotsOfOtherSigns();
    // Every stem with heads to the builder; returns the stems emitted.
    int EmitStems(CPageScoreBuilder& builder, int cursor);
    // A five-line ossia stave in the measure box: its record inserted at index
    // (insert) or appended, rightEdge its right end; false when none is there
    // or the stave table is full.
    bool FindOssiaInMeasure(CPageRecognizer& page, int spacing, const ShortRect& box, int index, bool insert,
                            int& rightEdge) const;
    // The page's tables that filled up (bits of Overflow), for the page report.
    int32_t overflows = 0;
    // Replaces the ink test of head windows; empty: the ink test.
    NoteHeadTestFn headTest;
    CTransferBuffers transfer;

private:
    CPageBitmap* bitmap;
    CStaveTable* staveTable;
    const CPageImageInfo* image;
    const CPageRecognizer* recognizer = nullptr;

public:
    bool thinStems = false;
    // The page's occupied symbol rectangles (InsertSymbolRect); empty until first used.
    std::vector<int16_t> symbolRects;
    CLocMgrTrash trash{this};
    CLocMgrGuitar guitar{this};
    CLocMgrBeam beams{this};
    // The beam edges the stem examinations traced on the page.
    CBeamTraceMemo beamTraces;
    CLocMgrText texts{this};
    CLocMgrRest rests{this};
    CLocMgrClef clefs{this};
    CLocMgrKeySign keySigns{this};
    CLocMgrOssia ossia{this};
    CLocMgrBarline barlines{this};
    CLocMgrTrill trills{this};
    CLocMgrFingering fingerings{this};
    CLocMgrGuitarChord guitarChords{this};
    CLocMgrJumps jumps{this};
    CLocMgrMultiMeasureRests multiRests{this};
    CLocMgrGraceNotes graceNotes{this};
    CLocMgrMeasureRepeat measureRepeats{this};
    CLocMgrLongPedal longPedals{this};
    // Time signatures, and the run tracer over the page's 8-bit image that
    // their region tests use (set by the driver for the page; null: none).
    CLocMgrTimeSign timeSigns{this};
    CRunTracer* runTracer = nullptr;
    const cimg_library::CImg<unsigned char>* traceImage = nullptr;
    // The dynamics and pedal marks (the mark checker's fifteen managers).
    std::unique_ptr<CMarkManagers> marks;
    // The rectangle touches a located pedal or dynamics mark; it becomes the mark's.
    bool HitsPedalOrDynamic(LTRBRect& rect) const;
    // A word lying on such a mark that says no more than the mark (see CMarkManagers::HitsText).
    bool TextIsPedalOrDynamic(LTRBRect& rect, const std::string& text) const;
    // The octave lines of the zones above and below the staves.
    std::unique_ptr<CZoneScan> zoneScan;
    bool HitsScannedZone(const LTRBRect& rect) const;
    CWorkImageMask mask{bitmap};
    // ---- Between the staves: the analyser of slurs, ties, hairpins, tuplets
    // and endings, and the page's digit candidates (made with the container).
    std::unique_ptr<CStaveGapAnalyzer> gapAnalyzer;
    std::unique_ptr<CDigitCandidates> digitCandidates;
    // The analysis on the page as it was before masking.
    void AnalyzeStaveGaps();
    // Digit candidates that are no tuplet number (or one of a beam) become fingerings.
    void CollectFingerings();
    // Fingerings at two or more stems of one beam drop the beam's tuplets
    // there; fingerings still on a tuplet go.
    void SeparateFingeringsFromTuplets();
    // ---- After the remaining symbols: the rests, keys and clefs sorted, then
    // the steps below in this order.
    void CleanUpRemainingSymbols();
    // A whole or half rest that is two dots joined into one bar (as a pen-drawn
    // font sets them) beside a rest or a dotted head before it goes: the dots
    // are that sign's.
    void DropBlockRestsThatAreDots();
    // Heads of stems just left of an eighth or sixteenth rest that lie in
    // the rest go. The first CLocExc ends the step.
    void TrimNotesUnderRests();
    // An accidental whose box meets a rest's and stands half a spacing or
    // more left of its head is the rest's ink: the head loses it.
    void ReleaseAccidentalsOnRests();
    // One dot read beside two voices' heads in a column, one head in the dot's
    // space and one on the line beside it: the line head whose dot stands on
    // the other side (above on an up-stem, below on a down-stem) leaves it and
    // takes the dot on its own side, if there is one.
    void ReleaseLineHeadDotsOfSpaceHeads();
    void FindOwnSideDot(CStaveLocalizer& stave, CLocNoteHead& line, bool up, const LTRBRect& shared) const;
    // A staccato dot that is also the dot of a head of a stem on this stave
    // or the next (above or below) goes with the nearer: the stem loses both
    // staccato marks when that head is nearer its dot than the stem's own
    // heads are to the staccato; else heads of that head's stem lying more
    // than half inside the staccato go.
    void ResolveMarksAgainstNotes();
    // A key signature over the accidental of a note standing close to its
    // head is that note's accidental: the key goes. Accidentals of other
    // notes under a key are the key's and leave the notes. The first CLocExc
    // ends the step.
    void DropKeySignaturesOverNotes();
    // A hollow head whose middle lies in a sharp, flat or natural of a held
    // key is the sign's counter read as a head: it goes (a stem left without
    // heads is then dropped with the headless stems).
    void DropHollowHeadsInKeySigns();
    // Marks on beams, chord diagrams, eighth rests or pedal and dynamics
    // marks are released, and a mark that two neighbouring stems carry stays
    // on one of them.
    void ReleaseMarksOnSymbols();
    void DropDuplicateStemMark(CStaveLocalizer& stave, int n, int flag, int slot);
    // A mark below a stem that a stem of the next stave carries above itself
    // stays with the nearer of the two.
    void ResolveMarksAcrossStaves();
    bool MarkBelongsBelow(const LTRBRect& rect, int flag, int slot, CStaveLocalizer& next, const CLocStem& upper);
    // Dynamics marks under a recognised word with more letters than they
    // have are letters of the word (the p and f of "poco", "forte") and go.
    void RemoveSymbolsInText(const std::vector<GapTextBox>& words);
    // A stem inside a recognised word whose heads lie off the stave beyond
    // the first ledger line, without the ledger lines that would reach them,
    // is a note drawn in text (a metronome mark's) and goes.
    void RemoveStemsInText(const std::vector<GapTextBox>& words);
    // Whether half the word's box or more lies on the located notes with a
    // head on ledger lines (each stem with its heads, each beam group with
    // its stems): letters read there are the notes' ink, a head, a stem's
    // tip, a beam's end. Notes on the stave join its lines: no glyph.
    bool IsWordOnNotes(const LTRBRect& word);
    // ---- Jump signs (segno, coda) round the start of a measure: the box's
    // columns within four spacings of its left edge, from rightEdge + 1 on;
    // rightEdge is moved past what was looked at.
    void ScanMeasureProfiles(int staveIndex, const LTRBRect& box, int& rightEdge);
    // A candidate grown to its clear border and accepted by the jump-sign
    // model joins the jump manager; false when it does not.
    bool CheckJumpSign(const LTRBRect& candidate, int staveIndex, int& rightEdge);
    // Replaces the jump-sign model ('C', 'S' or '0'); empty: the built-in model.
    std::function<char(const CImage&)> jumpClassifier;
    // Strokes of the stave being scanned: without a width bound, and with one.
    CStrokeScanner scanner{bitmap};
    CStrokeScanner scannerB{bitmap};
    // Where a stave's strokes are a pixel wide (the median holds under 1.6
    // pixels of ink a row), its measures are scanned once more on the joined
    // columns, and the strokes found there that outgrow scanner's join it.
    void ScanJoinedColumns(int staveIndex);
    // ---- The last symbols: the arpeggio lines the symbol finder reports, and
    // the fret numbers of tablature staves (read only with option 531).
    std::unique_ptr<CArpeggioLineSet> arpeggios;
    std::unique_ptr<CTabulatureReader> tabulature;
    bool readTabulature = false;

private:
    static void CheckIndex(int n);

    int32_t staveCount = 0;
    std::array<std::unique_ptr<CStaveLocalizer>, kMaxLocStaves> staves;
    std::vector<std::unique_ptr<CStaveLocalizer>> spare; // reset localisers kept for the next page
    std::array<std::pair<int32_t, int32_t>, kMaxLocStaves> stavePairs;
    std::unique_ptr<CWorkImage> savedMask;
    // The bands of the stave's measures scanned so far.
    std::vector<std::array<ShortRect, 3>> staveBands;
    std::unique_ptr<CJoinedColumnsPage> joinedPage;
    CStrokeScanner joinedScanner{nullptr};
    CWorkImage* alternateImage = nullptr; // the image not in the mask while swapped
};

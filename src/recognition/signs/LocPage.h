#pragma once
// What a localiser may ask of the page it works on: the page's bitmap, stave
// table and frame, its stave localisers, the symbols located so far and the
// work image. The page localiser answers; the localisers it holds include
// this header rather than the page localiser's own.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "recognition/engine/Geometry.h"

class CBeamTraceMemo;
class CLocMgrBeam;
class CLocMgrClef;
class CLocMgrGuitarChord;
class CLocMgrKeySign;
class CLocMgrLongPedal;
class CLocMgrRest;
class CLocStem;
class CPageBitmap;
class CPageRecognizer;
class CRunTracer;
class CStaveLocalizer;
class CStaveParams;
class CWorkImageMask;
struct CLocNoteHead;
struct CMarkManagers;
struct CStaveTable;
struct CWorkImage;
struct HeadWindowQuery;
namespace cimg_library {
template <typename T>
struct CImg;
}

inline constexpr int kMaxLocStaves = 64;

// 1 when the window holds a head: the slot's rect, filled and score are set.
using NoteHeadTestFn = std::function<int(CLocNoteHead& slot, const HeadWindowQuery& query, const CStaveParams& params)>;

class ILocPage {
public:
    // The page's tables that filled up (bits of Overflows()), for the page report.
    enum Overflow {
        kStrokesFull = 1,
        kStemsFull = 2,
        kHeadsFull = 4,
        kBeamStemsFull = 8,
        kKeyCandidatesFull = 16,
        kColumnStemsFull = 32,
        kGroupHeadsFull = 64
    };

    // ---- The page.
    virtual const CPageBitmap* Bitmap() const = 0;
    // The page recogniser the page was read by; null for a bare bitmap.
    virtual const CPageRecognizer* Recognizer() const = 0;
    virtual const CStaveTable* StaveTableRef() const = 0;
    virtual int GetPageWidth() const = 0;
    virtual int GetPageHeight() const = 0;
    virtual bool IsRectInPage(const XYWHRect& rect) const = 0;
    virtual void ClipRectToPage(XYWHRect& rect) const = 0;
    virtual void ClipRECTToPage(LTRBRect& rect) const = 0;
    virtual int32_t& Overflows() = 0;
    // The page's stems of at most two pixels are half as many as the wider ones or more.
    virtual bool ThinStems() const = 0;

    // ---- The stave localisers.
    virtual int GetStaveCount() const = 0;
    virtual int CreatedStaveCount() const = 0;
    virtual CStaveLocalizer* GetStaveAt(int n) const = 0;
    virtual CStaveLocalizer* GetOrCreateStave(int n) = 0;
    virtual CLocStem& GetStem(int n, int m) = 0;
    virtual void RemoveStem(int n, int m) = 0;
    virtual std::pair<int32_t, int32_t>& GetStavePair(int n) = 0;
    virtual CStaveLocalizer* NearestStave(const LTRBRect& rect, int* index = nullptr) const = 0;
    // The stave whose parameters these are; null when none.
    virtual CStaveLocalizer* FindStaveByGeometry(const CStaveParams* params) const = 0;
    virtual int StaveBoundaryY(int n, int x) const = 0;
    virtual int FindStavesForRect(const XYWHRect& rect, std::vector<int>& indices) const = 0;
    virtual int SystemOfStave(int n) const = 0;
    virtual void RemoveConflictingStems() = 0;
    // The beams' stem tables follow a stave's stems (see CLocMgrBeam).
    virtual void RemoveBeamStemIndex(int s, int p) = 0;
    virtual void ShiftBeamStemIndices(int s, int p, int split) = 0;

    // ---- The symbols located so far.
    virtual const CLocMgrClef& Clefs() const = 0;
    virtual const CLocMgrKeySign& KeySigns() const = 0;
    virtual const std::vector<LTRBRect>& TimeSignatures() const = 0;
    virtual const CLocMgrRest& Rests() const = 0;
    virtual const CLocMgrGuitarChord& GuitarChords() const = 0;
    virtual CLocMgrLongPedal& LongPedals() = 0;
    virtual CLocMgrBeam& Beams() = 0;
    // The beam edges the stem examinations traced on the page.
    virtual CBeamTraceMemo& BeamTraces() = 0;
    virtual CMarkManagers& Marks() = 0;
    virtual bool MatchTimeSignature(LTRBRect& rect) const = 0;
    virtual bool MatchClef(LTRBRect& rect) const = 0;
    virtual bool HitsLongPedal(const LTRBRect& rect) const = 0;
    virtual bool HitsBeam(const LTRBRect& rect, int L) const = 0;
    virtual bool OnBeamBand(const LTRBRect& rect, int L) const = 0;

    // ---- The work image and its tools.
    virtual CWorkImageMask& Mask() = 0;
    virtual const CWorkImage* SavedMask() const = 0;
    virtual bool SwapWorkImage() = 0;
    virtual CRunTracer* RunTracer() const = 0;
    virtual const cimg_library::CImg<unsigned char>* TraceImage() const = 0;
    // The page's own note-head test; empty: the ink test.
    virtual const NoteHeadTestFn& HeadTest() const = 0;

protected:
    ILocPage() = default;
    ~ILocPage() = default;
};

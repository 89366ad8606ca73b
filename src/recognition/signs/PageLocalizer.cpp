/*
 * Holds what has been located on one page and answers the localisers' questions about it: which
 * stave is near, where staves divide, what a rectangle hits. Stave slots are filled on demand and
 * recycled through a spare list when the page is cleared. MaskLocatedSymbols erases the located
 * symbols from a work image and keeps a copy from before the erasures, which SwapWorkImage can
 * exchange with the masked one. EmitAll finally hands the symbols to the score builder in an order
 * where later groups rely on earlier ones.
 */
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/MarkChecker.h"
#include "recognition/signs/ZoneScan.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "recognition/page/PageBitmap.h"
#include "recognition/page/PageRecognizer.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/ArpeggioLines.h"
#include "recognition/signs/DigitCandidates.h"
#include "recognition/signs/LocExceptions.h"
#include "recognition/signs/StaveGapAnalyzer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/StemGeometry.h"
#include "recognition/signs/TabulatureReader.h"

// The bitmap, table and image info are kept as plain pointers and must outlive this object. The
// table and image info may be null: the stave look-ups then answer with none, and the page size is
// 0 by 0.
CPageLocalizer::CPageLocalizer(CPageBitmap* pageBitmap, CStaveTable* table, const CPageImageInfo* info)
    : bitmap(pageBitmap), staveTable(table), image(info)
{
    marks = std::make_unique<CMarkManagers>(this);
    zoneScan = std::make_unique<CZoneScan>(bitmap, *this);
    ClearStaves();
    gapAnalyzer = std::make_unique<CStaveGapAnalyzer>(pageBitmap, this);
    digitCandidates = std::make_unique<CDigitCandidates>(this);
    arpeggios = std::make_unique<CArpeggioLineSet>(this);
    tabulature = std::make_unique<CTabulatureReader>(pageBitmap, this);
}

// The recogniser is stored only after the delegated constructor has finished, so the helpers built
// there cannot yet reach it through this object.
CPageLocalizer::CPageLocalizer(CPageRecognizer& recognizer)
    : CPageLocalizer(&recognizer.bitmap, &recognizer.Staves(), &recognizer.imageInfo)
{
    this->recognizer = &recognizer;
}

CPageLocalizer::~CPageLocalizer() = default;

void CPageLocalizer::CheckIndex(int n)
{
    if (n < 0 || n >= kMaxLocStaves)
        throw CLocExc_BadNumStave(n);
}

// Stave objects are not destroyed but reset and moved to the spare list, from which
// GetOrCreateStave takes them again. The move leaves each slot null, which marks it as empty.
// Pointers to staves from before the call must not be used afterwards, since the same object may
// come back under another number.
void CPageLocalizer::ClearStaves()
{
    for (auto& slot : staves)
        if (slot) {
            slot->Reset();
            spare.push_back(std::move(slot));
        }
    stavePairs.fill({1, 1});
    staveCount = 0;
}

void CPageLocalizer::ResetAll()
{
    for (CLocMgr* m : std::initializer_list<CLocMgr*>{&barlines, &trash, &guitar, &texts, &beams, &clefs, &guitarChords,
                                                      &keySigns, &rests, &trills, &jumps, &multiRests, &graceNotes,
                                                      &ossia, &measureRepeats, &fingerings, &longPedals, &timeSigns})
        m->Clear();
    marks->Clear();
    zoneScan->Reset();
    runTracer = nullptr;
    traceImage = nullptr;
    mask.Release();
    // The alternate image pointer may point at this saved copy, so it is cleared along with it.
    savedMask.reset();
    alternateImage = nullptr;
    timeSignatures.clear();
    scanner.Reset();
    scannerB.Reset();
    staveBands.clear();
    joinedPage.reset();
    overflows = 0;
    thinStems = false;
    symbolRects.clear();
    beamTraces.Clear();
    if (gapAnalyzer)
        gapAnalyzer->Clear();
    if (digitCandidates)
        digitCandidates->Clear();
    arpeggios->Reset();
    tabulature->Clear();
    ClearStaves();
}

// Counts the filled slots from the first up to the first gap, which can differ from the staveCount
// member, the number of slots filled. With slots 0, 1 and 3 filled, this answers 2 while
// staveCount is 3. Loops bounded by this answer can use each slot without a null test.
int CPageLocalizer::GetStaveCount() const
{
    int n = 0;
    while (n < kMaxLocStaves && staves[size_t(n)])
        ++n;
    return n;
}

// Answers null for a slot within range that is still empty, and throws for a number out of range.
// Unlike GetOrCreateStave it leaves the slots as they are.
CStaveLocalizer* CPageLocalizer::GetStaveAt(int n) const
{
    CheckIndex(n);
    return staves[size_t(n)].get();
}

CStaveLocalizer* CPageLocalizer::GetOrCreateStave(int n)
{
    CheckIndex(n);
    auto& slot = staves[size_t(n)];
    if (!slot) {
        if (!spare.empty()) {
            // A spare object was reset when it was put aside; it only has to be bound to its new
            // number.
            slot = std::move(spare.back());
            spare.pop_back();
            slot->Rebind(n);
        } else {
            // The non-throwing new lets a failed allocation leave as the localiser's own exception
            // type instead of std::bad_alloc.
            slot.reset(new (std::nothrow) CStaveLocalizer(this, n));
            if (!slot)
                throw CLocExc_NoMemory();
        }
        ++staveCount;
    }
    return slot.get();
}

// An empty slot is treated like a bad stave number and throws, so the caller gets a stem reference
// or an exception.
CLocStem& CPageLocalizer::GetStem(int n, int m)
{
    CStaveLocalizer* s = GetStaveAt(n);
    if (!s)
        throw CLocExc_BadNumStave(n);
    return s->GetStem(m);
}

void CPageLocalizer::RemoveStem(int n, int m)
{
    CStaveLocalizer* s = GetStaveAt(n);
    if (!s)
        throw CLocExc_BadNumStave(n);
    s->RemoveStem(m);
}

// Returns the stored pair itself, so the caller can change it; ClearStaves sets the pairs back to
// 1 and 1.
std::pair<int32_t, int32_t>& CPageLocalizer::GetStavePair(int n)
{
    CheckIndex(n);
    return stavePairs[size_t(n)];
}

namespace {

// The slot of the first `count` whose stave middle is nearest the rectangle's
// middle row, walking down until the distance grows; -1 when none is taken.
// Existing only: empty slots and staves without a record are passed over.
template <class Staves>
int NearestSlot(const Staves& staves, int count, const LTRBRect& rect, bool existingOnly)
{
    const int c = (rect.top + rect.bottom) / 2;
    int previous = -1;
    int previousDistance = 0;
    for (int i = 0; i < count; ++i) {
        const CStaveLocalizer* s = staves[size_t(i)].get();
        if (existingOnly && (!s || !s->params.stave))
            continue;
        // Without existingOnly the slot is used unchecked, so the count passed in must cover
        // filled slots only, as GetStaveCount guarantees.
        const int d = std::abs(s->params.GetStaveStart().y + s->params.staveHeight / 2 - c);
        // Relies on the slots running down the page: once the distance grows it is taken to keep
        // growing. With middles at 100, 300 and 500 and a rectangle centred at 320, the distances
        // are 220, 20 and 180, so the walk stops at the third and slot 1 is taken. On a tie the
        // lower stave wins.
        if (previous >= 0 && d > previousDistance)
            break;
        previous = i;
        previousDistance = d;
    }
    return previous;
}

} // namespace

// With at least one stave the first slot is always taken as a start, so the result can index the
// slots directly. Without staves the caller's index is left untouched.
CStaveLocalizer* CPageLocalizer::NearestStave(const LTRBRect& rect, int* index) const
{
    const int count = GetStaveCount();
    if (count == 0)
        return nullptr;
    const int previous = NearestSlot(staves, count, rect, false);
    if (index)
        *index = previous;
    return staves[size_t(previous)].get();
}

// Searches the full range of slots, so staves beyond a gap are found too. The caller's index is
// written only when a stave is found.
CStaveLocalizer* CPageLocalizer::NearestExistingStave(const LTRBRect& rect, int* index) const
{
    const int previous = NearestSlot(staves, kMaxLocStaves, rect, true);
    if (previous < 0)
        return nullptr;
    if (index)
        *index = previous;
    return staves[size_t(previous)].get();
}

// Compares addresses, not contents: the argument must be the params member of one of this page's
// staves, and a copy of it finds nothing.
CStaveLocalizer* CPageLocalizer::FindStaveByGeometry(const CStaveParams* params) const
{
    if (!params)
        return nullptr;
    for (const auto& s : staves)
        if (s && &s->params == params)
            return s.get();
    return nullptr;
}

// The row halfway between stave n and the one below it at column x. The page's bottom row is the
// answer when n is the last located stave or the table has no record below it. The last possible
// stave number throws, as the next one would be out of range.
int CPageLocalizer::StaveBoundaryY(int n, int x) const
{
    if (n > kMaxLocStaves - 1)
        throw CLocExc_BadNumStave(n);
    if (n + 1 > kMaxLocStaves - 1)
        throw CLocExc_BadNumStave(n + 1);
    if (n + 1 == GetStaveCount())
        return GetPageHeight() - 1;
    CheckIndex(n);
    if (!staveTable || n + 1 >= std::min(staveTable->count, kMaxStaves))
        return GetPageHeight() - 1;
    CStaveCut upper{}, lower{};
    upper.x = lower.x = x;
    InterpolateStaveCut(upper, staveTable->records[size_t(n)]);
    InterpolateStaveCut(lower, staveTable->records[size_t(n + 1)]);
    // The line counts are clamped so that they can index the line array even when a cut reports no
    // lines or too many.
    const int upperLines = std::clamp(int(upper.lineCount), 1, kMaxCutLines);
    const int lowerLines = std::clamp(int(lower.lineCount), 1, kMaxCutLines);
    int bottom = upper.lineY[upperLines - 1];
    int top = lower.lineY[0];
    // Staves of three lines or fewer are widened by their extra height before halving. A one-line
    // stave at 200 with an extra of 20 counts as ending at 220, so with the next stave starting at
    // 300 the boundary is 260.
    if (upperLines <= 3)
        bottom += upper.extra;
    if (lowerLines <= 3)
        top -= lower.extra;
    return (top + bottom) / 2;
}

// Clears the list first, then adds the number of each stave whose area, cut to the rectangle's
// columns, meets the rectangle. The numbers come out in rising order and refer to the stave table,
// not to the stave slots.
int CPageLocalizer::FindStavesForRect(const XYWHRect& rect, std::vector<int>& indices) const
{
    indices.clear();
    if (!staveTable)
        return 0;
    const int count = std::min({staveTable->count, kMaxStaves, kMaxLocStaves});
    for (int i = 0; i < count; ++i) {
        const CStaveRecord& st = staveTable->records[size_t(i)];
        CStaveCut cut{};
        // Takes the stave's height at the rectangle's middle column, so a sloping stave is judged
        // where the rectangle is. For x 100 and width 51 that is column 125.
        cut.x = (2 * rect.x + rect.width - 1) / 2;
        InterpolateStaveCut(cut, st);
        XYWHRect area;
        // The stave's end column counts as part of it, hence the -1 and +1 around the width. A
        // rectangle wholly beside the stave gives a width of 0 or less and is rejected below.
        area.x = std::max(rect.x, st.startX);
        area.width = std::min(rect.x + rect.width - 1, st.endX) - area.x + 1;
        area.y = cut.lineY[0];
        area.height = cut.lineY[std::clamp(int(cut.lineCount), 1, kMaxCutLines) - 1] - area.y + 1;
        if (area.width > 0 && IntersectsXYWH(area, rect))
            indices.push_back(i);
    }
    return int(indices.size());
}

// A record without LINK_NEXT ends its system, so the answer is the number of such records above
// stave n. If stave 0 links on, stave 1 does not and stave 2 does, then staves 0 and 1 are in
// system 0 and staves 2 and 3 in system 1.
int CPageLocalizer::SystemOfStave(int n) const
{
    if (!staveTable)
        return -1;
    const int count = std::clamp(staveTable->count, 0, kMaxStaves);
    if (n < 0 || n >= count)
        return -1;
    int system = 0;
    for (int k = 0; k < n; ++k)
        if (!(staveTable->records[size_t(k)].systemLinks & LINK_NEXT))
            ++system;
    return system;
}

int CPageLocalizer::GetPageWidth() const
{
    return image ? image->width : 0;
}
int CPageLocalizer::GetPageHeight() const
{
    return image ? image->height : 0;
}

// Rectangles without width or height are refused. With no image info the page size is 0, so
// nothing lies in the page.
bool CPageLocalizer::IsRectInPage(const XYWHRect& r) const
{
    return r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 && r.x + r.width <= GetPageWidth()
           && r.y + r.height <= GetPageHeight();
}

void CPageLocalizer::ClipRectToPage(XYWHRect& r) const
{
    int left = std::max(r.x, 0), top = std::max(r.y, 0);
    int right = std::min(r.x + r.width, GetPageWidth()), bottom = std::min(r.y + r.height, GetPageHeight());
    // A rectangle that shares nothing with the page becomes the default one instead of keeping a
    // negative size.
    if (right <= left || bottom <= top) {
        r = XYWHRect{};
        return;
    }
    r = {left, top, right - left, bottom - top};
}

// The same clipping for edge coordinates, with right and bottom lying one past the last pixel.
void CPageLocalizer::ClipRECTToPage(LTRBRect& r) const
{
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, GetPageWidth());
    r.bottom = std::min(r.bottom, GetPageHeight());
    if (r.right <= r.left || r.bottom <= r.top)
        r = LTRBRect{};
}

// The stems of the staves are asked first; only when none touches the two points does the answer
// come from the rests.
bool CPageLocalizer::InFermataArea(const PixelPoint& p1, const PixelPoint& p2) const
{
    for (int i = 0; i < staveCount && i < kMaxLocStaves; ++i)
        if (staves[size_t(i)] && staves[size_t(i)]->AnyStemTouches(p1, p2))
            return true;
    return rests.InFermata(p1, p2);
}

namespace {

// Rests read where a multi-measure rest stands are its blocks (church rests).
void DropRestsOnMultiRests(CLocMgr& rests, const CLocMgr& multiRests)
{
    for (int m = 0; m < multiRests.GetCount(); ++m) {
        const CLocMgr::TLocMgrData& multi = multiRests.GetItem(m);
        // Runs from the end because a removal shifts the later items down; going forward would
        // skip the item after each one removed.
        for (int i = rests.GetCount() - 1; i >= 0; --i) {
            const CLocMgr::TLocMgrData& rest = rests.GetItem(i);
            // Only the rest's middle column decides, so a rest that merely overlaps the edge of
            // the multi-measure rest stays.
            const int cx = (rest.rect.left + rest.rect.right) / 2;
            if (rest.stave == multi.stave && cx >= multi.rect.left && cx < multi.rect.right)
                rests.RemoveItem(i);
        }
    }
}

} // namespace

int CPageLocalizer::EmitAll(CPageScoreBuilder& builder, int cursor)
{
    // Barlines first: they split the systems into bars that the later
    // symbols are placed in; the notes come before what stands on them or
    // asks for empty bars.
    int count = 0;
    // The watcher hears of each group as it is finished, also when nothing was emitted; the sum of
    // these counts is the return value.
    const auto emit = [&](EmitGroup group, int emitted) {
        if (emitWatch)
            emitWatch(group, emitted);
        count += emitted;
    };
    DropDotsOfOtherSigns();
    emit(kEmitBarlines, barlines.EmitAll(builder, cursor));
    emit(kEmitKeySignatures, keySigns.EmitAll(builder, cursor));
    emit(kEmitTimeSignatures, timeSigns.EmitAll(builder, cursor));
    emit(kEmitClefs, clefs.EmitAll(builder, cursor));
    emit(kEmitBeams, beams.EmitAll(builder, cursor));
    emit(kEmitStems, EmitStems(builder, cursor));
    // Has to run before the rests are emitted, or the blocks would reach the score as rests of
    // their own beside the multi-measure rest.
    DropRestsOnMultiRests(rests, multiRests);
    emit(kEmitRests, rests.EmitAll(builder, cursor));
    // Arpeggios stand on the chords made above (their answer is no count).
    arpeggios->Emit(builder, cursor);
    emit(kEmitArpeggios, 0);
    // Ped, Star, then pp, p, mp, fp, mf, f and ff; the others are not emitted.
    int marked = 0;
    for (const int i : {CMarkManagers::kPed, CMarkManagers::kStar, 2, 3, 4, 5, 6, 7, 8})
        marked += (*marks)[i].EmitAll(builder, cursor);
    emit(kEmitMarks, marked);
    emit(kEmitBetweenStaves, gapAnalyzer ? gapAnalyzer->Emit(builder, cursor) : 0);
    emit(kEmitJumps, jumps.EmitAll(builder, cursor));
    emit(kEmitMultiRests, multiRests.EmitAll(builder, cursor));
    emit(kEmitGraceNotes, graceNotes.EmitAll(builder, cursor));
    emit(kEmitMeasureRepeats, measureRepeats.EmitAll(builder, cursor));
    emit(kEmitLongPedals, longPedals.EmitAll(builder, cursor));
    emit(kEmitZones, zoneScan->EmitItems(builder, cursor));
    emit(kEmitTrills, trills.EmitAll(builder, cursor));
    emit(kEmitTabulature, tabulature->EmitTabulature(builder, cursor));
    emit(kEmitFingerings, fingerings.EmitAll(builder, cursor));
    return count;
}

// The mask must already be attached to a work image. Stems and beams are not covered here;
// MaskLocatedSymbols handles them itself.
void CPageLocalizer::MarkManagersInMask()
{
    for (const CLocMgr* m : std::initializer_list<const CLocMgr*>{&trash, &guitar, &texts, &clefs, &keySigns,
                                                                  &timeSigns, &barlines, &rests, &trills, &graceNotes})
        m->MarkInMask(mask);
    // The pedal and dynamics marks (not pppp, ppp, fff or ffff): a letter of
    // them is no staccato, accent or accidental for the symbol finder.
    for (const int i : {CMarkManagers::kPed, CMarkManagers::kStar, 2, 3, 4, 5, 6, 7, 8, 11, 12})
        (*marks)[i].MarkInMask(mask);
}

void CPageLocalizer::MaskLocatedSymbols(CWorkImage& image)
{
    if (!staveTable)
        return;
    // While the bitmap is still the page's.
    DropHollowHeadsCrossedByStrokes();
    mask.Attach(&image, *staveTable, 3);
    // Copied before the first erasure, so that SwapWorkImage can later offer the image with its
    // symbols still in it. The alternate pointer is cleared so that the next swap starts from this
    // new copy and not from an older image.
    savedMask = mask.CopyWorkImage();
    alternateImage = nullptr;
    mask.SetNoLineClipping(true);
    MaskStems(0);
    MarkManagersInMask();
    beams.MarkBeamsInMask(mask);
    // The lines are painted back after the erasures, and the runs are built only then, so that
    // they describe the finished image.
    mask.RedrawStaveLines();
    mask.RebuildImageRuns();
    // With no note heads left there is nothing to share out between stems, and the first masking
    // stands.
    if (RecountNoteHeads() < 1)
        return;
    // Comes before the second masking because the stems are masked again from the heads they hold
    // once shared ones are settled.
    ResolveSharedNoteHeads();
    // The second masking erases no more than the first did and paints the
    // same lines back: the runs are built again only when it changed the image.
    const std::vector<uint8_t> masked = image.bits;
    MaskStems(1);
    mask.RedrawStaveLines();
    if (image.bits != masked)
        mask.RebuildImageRuns();
}

int CPageLocalizer::RecountNoteHeads()
{
    int heads = 0;
    const int staveCount = GetStaveCount();
    for (int n = 0; n < staveCount; ++n) {
        CStaveLocalizer& stave = *staves[size_t(n)];
        for (int i = 0; i < stave.StemCount(); ++i) {
            // The try is inside the stem loop, so a failing stem adds nothing while the others
            // still count towards the total.
            try {
                heads += stave.GetStem(i).RemeasureHeads();
            } catch (const CLocExc&) {
                // A stem that cannot be read is passed over.
            }
        }
    }
    return heads;
}

void CPageLocalizer::ResolveSharedNoteHeads()
{
    const int staveCount = GetStaveCount();
    for (int n = 0; n < staveCount; ++n) {
        CStaveLocalizer& stave = *staves[size_t(n)];
        const int H = stave.params.staveHeight;
        for (int i = 0; i < stave.StemCount(); ++i) {
            try {
                CLocStem& a = stave.GetStem(i);
                // Each pair is looked at once, the stem with the lower table number first.
                for (int j = i + 1; j < stave.StemCount(); ++j) {
                    CLocStem& b = stave.GetStem(j);
                    // The stem table runs from right to left, so once a stem lies more than a
                    // stave height to the left, the rest are taken to be too far as well. With a
                    // height of 40 and a stem at 500, one ending at 459 stops the search.
                    if (b.stemRect.right < a.stemRect.left - H)
                        break;
                    LTRBRect in;
                    if (IntersectRect(in, a.extent, b.extent))
                        a.ResolveSharedNotes(b, stave.params);
                }
            } catch (const CLocExc&) {
                // The stem's comparisons end; the next stem goes on.
            }
        }
    }
}

// Tests against the box around each beam line, so for a sloping beam a rectangle beside the line
// can still hit. Touching edges count. With L of 1 or more, beams shorter than L are passed over;
// with 0 or less all beams are tested.
bool CPageLocalizer::HitsBeam(const LTRBRect& r, int L) const
{
    for (const CLocBeamPage& b : beams.beams) {
        const CStemBeamLine& l = b.line;
        if (L >= 1 && std::abs(l.x1 - l.x0) < L)
            continue;
        const int left = std::min(l.x0, l.x1), right = std::max(l.x0, l.x1);
        const int top = std::min(l.y0, l.y1), bottom = std::max(l.y0, l.y1);
        if (r.left <= right && r.right >= left && r.top <= bottom && r.bottom >= top)
            return true;
    }
    return false;
}

// Unlike HitsBeam this asks the beam line itself, which needs the measures of a stave. A beam
// whose stave cannot be worked out is passed over and the search goes on.
bool CPageLocalizer::OnBeamBand(const LTRBRect& r, int L) const
{
    for (const CLocBeamPage& b : beams.beams) {
        if (L >= 1 && b.line.x1 - b.line.x0 + 1 < L)
            continue;
        // A beam whose columns miss the rectangle covers nothing: no stave look-up.
        if (!b.line.valid || r.right <= std::min(b.line.x0, b.line.x1) || r.left > std::max(b.line.x0, b.line.x1))
            continue;
        try {
            // The beam's own stave is preferred; the stave most of it belongs to is asked for only
            // when it has none.
            int s = b.HomeStave();
            if (s < 0)
                s = b.MajorityStave().first;
            const CStaveLocalizer* stave = GetStaveAt(s);
            if (stave && b.line.CoversRect(r, stave->params))
                return true;
        } catch (const CLocExc&) {
        } catch (const CLocExc_BadNum&) {}
    }
    return false;
}

// Exchanges the work image and the alternate one, so a second call undoes the first. The first
// swap brings in the copy saved before masking; after each swap the pointer holds the image just
// taken out. Without an attached mask or a saved copy it changes nothing and answers false. The
// image runs are not rebuilt here, so the caller has to bring them into line.
bool CPageLocalizer::SwapWorkImage()
{
    if (!mask.Attached())
        return false;
    if (!alternateImage) {
        if (!savedMask)
            return false;
        alternateImage = savedMask.get();
    }
    // The saved copy is still owned by savedMask while it serves as work image, so it must not be
    // released until it has been swapped out.
    alternateImage = mask.ReplaceWorkImage(alternateImage);
    return true;
}

bool CPageLocalizer::MatchClef(LTRBRect& rect) const
{
    return clefs.MatchRect(rect);
}

// Asks the located time signatures first, then the plain list of rectangles. On a match in the
// list the caller's rectangle is replaced by the one found, so callers that need their own must
// pass a copy. Touching edges count as a match.
bool CPageLocalizer::MatchTimeSignature(LTRBRect& rect) const
{
    if (timeSigns.FindAt(rect))
        return true;
    for (const LTRBRect& t : timeSignatures)
        if (t.left <= rect.right && rect.left <= t.right && t.top <= rect.bottom && rect.top <= t.bottom) {
            rect = t;
            return true;
        }
    return false;
}

bool CPageLocalizer::HitsPedalOrDynamic(LTRBRect& rect) const
{
    return marks->Hits(rect);
}
// Only the length of the text is passed on, not its letters, so the match rests on place and
// length.
bool CPageLocalizer::TextIsPedalOrDynamic(LTRBRect& rect, const std::string& text) const
{
    return marks->HitsText(rect, text.size());
}
bool CPageLocalizer::HitsScannedZone(const LTRBRect& rect) const
{
    return zoneScan->HitsZone(rect);
}

/*
 * Resets, copies and looks up the state of a stem record: its two beam lines, its head slots, and
 * the marks and flags attached to it. The page pointer is held by the stem and repeated in each
 * beam line and head slot, so resetting a part puts its pointer back. Head order is kept as
 * pointers into the stem's own slots, which is why copying is written by hand. The mark test at
 * the end works on rectangles alone.
 */
#include "recognition/signs/LocStem.h"

#include "recognition/signs/LocExceptions.h"

void CStemBeamLine::Clear()
{
    ILocPage* keep = owner;
    *this = CStemBeamLine{};
    owner = keep;
}

void CStemBeamLine::FromSegment(const CLineSegment& s, ILocPage* page)
{
    *this = CStemBeamLine{};
    owner = page;
    valid = 1;
    lineCount = 1;
    x0 = s.x0;
    y0 = s.y0;
    x1 = s.x1;
    y1 = s.y1;
    thickness = s.thickness;
    // A segment with no width, or with its ends reversed, keeps slope 0, which avoids a division
    // by zero.
    if (x1 > x0)
        slope = double(y1 - y0) / double(x1 - x0);
}

void CLocNoteHead::Empty()
{
    ILocPage* keep = owner;
    *this = CLocNoteHead{};
    owner = keep;
}

CLocStem::CLocStem(ILocPage* stemOwner, bool initialise)
{
    if (initialise) {
        // The owner goes in first; Init then resets the beam lines and heads, and both resets
        // preserve it.
        SetOwner(stemOwner);
        Init();
    }
}

CLocStem::CLocStem(const CLocStem& other)
{
    CopyFrom(other);
    // A new copy starts with no measured candidates, whereas assignment keeps the target's own.
    measuredCandidateCount = 0;
}

CLocStem& CLocStem::operator=(const CLocStem& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

void CLocStem::CopyFrom(const CLocStem& o)
{
    // The measured candidates are left as they are.
    accepted = o.accepted;
    crossStave = o.crossStave;
    stemRect = o.stemRect;
    extent = o.extent;
    down = o.down;
    owner = o.owner;
    beamEnds = o.beamEnds;
    recognizedBeams = o.recognizedBeams;
    headCandidates = o.headCandidates;
    headCandidateCount = o.headCandidateCount;
    heads = o.heads;
    headCount = o.headCount;
    headsFull = o.headsFull;
    for (int i = 0; i < kMaxHeads; ++i) {
        const CLocNoteHead* p = o.headOrder[size_t(i)];
        const bool inside = p && p >= o.heads.data() && p < o.heads.data() + kMaxHeads;
        // The pointer is rebased by its slot index: if the source's entry points at its heads[5],
        // this one points at our heads[5]. Copied as is, it would refer to the other stem's slots.
        // headCount must already be copied here, since entries from it onwards become null.
        headOrder[size_t(i)] = (i < headCount && inside) ? heads.data() + (p - o.heads.data()) : nullptr;
    }
    headsBox = o.headsBox;
    headsAndAccidentalsBox = o.headsAndAccidentalsBox;
    mayCarryFlags = o.mayCarryFlags;
    builtFromHeads = o.builtFromHeads;
    headsWithSide = o.headsWithSide;
    headsWithoutSide = o.headsWithoutSide;
    ledgerCount = o.ledgerCount;
    ledgerBox = o.ledgerBox;
    dots = o.dots;
    dotsRight = o.dotsRight;
    marks = o.marks;
    markMask = o.markMask;
    flagSearched = o.flagSearched;
    flagCount = o.flagCount;
    flagEnd = o.flagEnd;
    flagRect = o.flagRect;
    emitted = o.emitted;
    trial = o.trial;
}

void CLocStem::Init()
{
    accepted = crossStave = down = 0;
    stemRect = extent = headsBox = headsAndAccidentalsBox = ledgerBox = flagRect = LTRBRect{};
    beamEnds = {};
    for (CStemBeamLine& b : recognizedBeams)
        b.Clear();
    // Only the count is reset; old candidates stay in the array beyond it.
    headCandidateCount = 0;
    for (CLocNoteHead& h : heads)
        h.Empty();
    headOrder.fill(nullptr);
    headCount = headsFull = 0;
    mayCarryFlags = 1;
    builtFromHeads = headsWithSide = headsWithoutSide = ledgerCount = 0;
    dots = dotsRight = 0;
    marks = {};
    markMask = 0;
    flagSearched = 1;
    flagCount = 0;
    flagEnd = -1;
    emitted = 0;
    trial = 0;
}

void CLocStem::SetOwner(ILocPage* stemOwner)
{
    owner = stemOwner;
    for (CStemBeamLine& b : recognizedBeams)
        b.owner = stemOwner;
    for (CLocNoteHead& h : heads)
        h.owner = stemOwner;
}

CLocNoteHead& CLocStem::GetNote(int n)
{
    if (n < 0 || n >= kMaxHeads)
        throw CLocExc_BadNumNote(n);
    return heads[size_t(n)];
}

CStemBeamLine& CLocStem::GetRecognizedBeam(int n)
{
    // The index is masked to its lowest bit, so 2 yields entry 0 and only an empty entry throws.
    CStemBeamLine& b = GetBeamEntry(n);
    if (b.valid == 0)
        throw CLocExc_NotRecognizedBeam();
    return b;
}

bool CLocStem::FermataContains(const PixelPoint& p1, const PixelPoint& p2) const
{
    for (int k = 2; k <= 3; ++k) {
        if (!(markMask & (1 << k)))
            continue;
        // Both points must lie in the same mark; one in each does not count.
        if (GrownMarkHolds(marks[size_t(k)], p1, p2))
            return true;
    }
    return false;
}

bool GrownMarkHolds(const LTRBRect& m, const PixelPoint& p1, const PixelPoint& p2)
{
    // Halves round down. A mark from 10 to 20 grows by 5 and holds x from 5 to 24; one of zero
    // width holds nothing.
    const int dx = (m.right - m.left) / 2;
    const int dy = (m.bottom - m.top) / 2;
    auto inside = [&](const PixelPoint& p) {
        return p.x >= m.left - dx && p.x < m.right + dx && p.y >= m.top - dy && p.y < m.bottom + dy;
    };
    return inside(p1) && inside(p2);
}

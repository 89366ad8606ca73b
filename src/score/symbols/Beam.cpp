/*
 * Keeps a beam as a sorted list of stems plus a straight line given by two height words, and
 * spreads it over pieces, one per measure. Adding or removing a stem sorts the list and hands the
 * stems out to the pieces again. A separate layout pass then measures the line, puts the stem ends
 * on it and counts the beam lines between neighbours, so a rebuild has to come before a layout.
 * Stems and beams point at each other, as do stems and pieces, and changes must keep both sides in
 * step. Edits take a transaction: if it records, they become operations, otherwise they act at
 * once.
 */
#include "score/symbols/Beam.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "score/edit/EditTransaction.h"
#include "score/edit/SpanOperations.h"
#include "platform/Saturate.h"
#include "score/Measure.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "settings/PropertiesOwner.h"

namespace {

// Two chunk kinds count as stems here. Fitting and pitch shifts work on the first kind only, so
// several methods test the tag again after a stem has been accepted.
constexpr Tag kStemTag = MakeTag("stem");
constexpr Tag kTabStemTag = MakeTag("tstm");

// Placement bits of a position word: the staff below, the staff above, the own staff.
constexpr int32_t kBelowPlacement = 0x01000000;
constexpr int32_t kAbovePlacement = 0x20000000;
constexpr int32_t kOwnPlacement = 0x08000000;
// The mask is wider than the three placements together, and it equals the pitch reference bits
// moved up one byte: 0x2F0000 << 8 is 0x2F000000. Fitting relies on that match.
constexpr uint32_t kPlacementBits = 0x2F000000;
// Staff reference bits of a pitch word.
constexpr int32_t kPitchReferenceBits = 0x2F0000;
// Fitting keeps the line this many steps clear of the notes.
constexpr int32_t kClearanceSteps = 5;
// Handle kind of the two end handles (positioned items).
constexpr int kBeamHandleKind = 1;
// Nominal vertical extent of a piece's hit rectangle.
constexpr int32_t kRectTopWord = 0x800C00;
constexpr int32_t kRectBottomWord = 0x800E00;

// Swaps the placement bits and keeps the rest of the word. The second argument may be a full
// height word, since it is masked as well: 0x08801000 with placement 0x01000000 becomes
// 0x01801000.
int32_t WithPlacement(int32_t word, int32_t placement)
{
    return static_cast<int32_t>((static_cast<uint32_t>(word) & ~kPlacementBits)
                                | (static_cast<uint32_t>(placement) & kPlacementBits));
}

int32_t PlacementOf(int32_t word)
{
    return static_cast<int32_t>(static_cast<uint32_t>(word) & kPlacementBits);
}

// Whether the stem's own length points down (what fitting and flipping go by).
bool LengthPointsDown(const CStemChunk& stem)
{
    // A length of zero counts as down, so only a positive length points up.
    return stem.GetStemHeight() < 1;
}

// The tip of the stem's own length: from its top note (up) or bottom note (down).
int32_t TipHeight(const CStemChunk& stem)
{
    const int32_t pitch = LengthPointsDown(stem) ? stem.GetBottomPitch() : stem.GetTopPitch();
    // A pitch step is 256 height units, and the stem length is already in those units. An up stem
    // of length 0x700 on top pitch 0x8010 ends at 0x801700. The sum is taken in 64 bits because a
    // large pitch word times 256 can leave the 32-bit range.
    return ClampToInt32(int64_t{stem.GetStemHeight()} + int64_t{256} * pitch);
}

int32_t OwnLines(const CDurationChunk& stem)
{
    // The number of beam lines the stem carries by itself: code 5 gives one, code 6 gives two. The
    // result is not clamped, so code 4 gives zero and lower codes go negative.
    return stem.GetDurationCode() - 4;
}

int SystemIndexOf(const CDurationChunk& stem)
{
    const CMeasure* measure = stem.GetMeasure();
    const CSystem* system = measure ? measure->GetSystem() : nullptr;
    // Stems outside the score sort last and take no piece.
    return system ? system->GetSystemIndex() : std::numeric_limits<int>::max();
}

CStaff* StaffOf(const CDurationChunk& stem)
{
    const CMeasure* measure = stem.GetMeasure();
    return measure ? measure->GetStaff() : nullptr;
}

// Chooses between recording an operation and changing the beam directly. Callers dereference the
// transaction after a true result without testing it, so true must imply a non-null pointer.
bool Records(const CEditTransaction* transaction)
{
    return CEditTransaction::Records(transaction);
}

// Sets one end of the beam's line, recorded so that drags of one end merge.
class COpBeamPitchEx : public CLongChunkValueOperation<int32_t> {
public:
    static constexpr int32_t kMergeKind = 6;

    // Reads the current height of the chosen end as the value to go back to, so the operation has
    // to be built before that height changes.
    COpBeamPitchEx(CBeamChunkData& beam, bool start, int32_t height)
        : CLongChunkValueOperation(beam, start ? beam.GetStartHeight() : beam.GetEndHeight(), height),
          m_start(start)
    {
        m_mergeKind = kMergeKind;
    }
    // The unnamed bool only tells this constructor apart from the copy constructor. The inverse
    // must act on the same end, hence the copied flag.
    COpBeamPitchEx(const COpBeamPitchEx& inverseOf, bool)
        : CLongChunkValueOperation(inverseOf, true), m_start(inverseOf.m_start)
    {
    }

    // Only changes of the same end merge.
    bool CanMerge(const COperation& later) const override
    {
        // Merging a start change with an end change would leave one of the two heights unrecorded,
        // so the end is compared before the base class applies its own conditions.
        const auto* other = dynamic_cast<const COpBeamPitchEx*>(&later);
        return other && other->m_start == m_start && CLongChunkValueOperation::CanMerge(later);
    }
    bool Execute() override
    {
        // The beam is looked up on each run instead of being held by pointer here; if the lookup
        // yields no beam, the operation reports failure and changes nothing.
        auto* beam = dynamic_cast<CBeamChunkData*>(ResolveData());
        if (!beam)
            return false;
        // The setters also carry the placement bits to the other end. Undoing one end therefore
        // restores the placement of both, provided they agreed beforehand.
        if (m_start)
            beam->SetStartHeight(m_newValue);
        else
            beam->SetEndHeight(m_newValue);
        return true;
    }
    std::unique_ptr<COperation> CreateInverse() override
    {
        return std::make_unique<COpBeamPitchEx>(*this, true);
    }

private:
    bool m_start;
};

} // namespace

// ------------------------------------------------------------ CBeamChunkData

CBeamChunkData::CBeamChunkData(int32_t id) : CLongChunkData(kTag, id) {}

CBeamChunkData::~CBeamChunkData()
{
    // The pieces still exist at this point, since the base destructor runs later, so their links
    // to the stems can be cleared through them.
    for (CLongChunk* piece : GetPieces())
        static_cast<CBeamChunk*>(piece)->ClearStems();
    // The list is emptied before any stem is told, because SetBeam can call back into this beam
    // and must then find nothing left to drop. Stems that already name another beam keep that
    // link.
    const std::vector<CStemChunk*> stems = std::move(m_stems);
    m_stems.clear();
    for (CStemChunk* stem : stems)
        if (stem->GetBeam() == this)
            stem->SetBeam(nullptr);
}

// Turns an object into the stem it stands for. A note yields its own stem, so callers may pass
// either; null and other tags yield null.
CStemChunk* CBeamChunkData::AsStem(CScoreObject* object)
{
    if (!object)
        return nullptr;
    if (object->GetTag() == CNoteChunk::kTag)
        return static_cast<CNoteChunk*>(object)->GetStem();
    if (object->GetTag() != kStemTag && object->GetTag() != kTabStemTag)
        return nullptr;
    return dynamic_cast<CStemChunk*>(object);
}

void CBeamChunkData::Read(CEnfReadStream& stream)
{
    CLongChunkData::Read(stream);
    // The order of fields must match WriteBody. Stem ids are only noted as pending here, because
    // the stems themselves are matched up later in Link.
    const uint16_t count = stream.ReadU16();
    for (uint16_t i = 0; i < count; ++i)
        AddPendingMember(stream.ReadI32());
    // Both heights are stored as read, bypassing the setters, so neither end's placement bits are
    // altered by loading.
    m_startHeight = stream.ReadI32();
    m_endHeight = stream.ReadI32();
}

void CBeamChunkData::Link(CScoreObject* object)
{
    // The tag is tested before AsStem so that a note is not taken for its stem while linking;
    // notes go on to the base class.
    if (object && (object->GetTag() == kStemTag || object->GetTag() == kTabStemTag)) {
        CStemChunk* stem = AsStem(object);
        // Both records must name each other, and a stem joins one beam only.
        if (stem && IsPendingId(kMembersList, stem->GetId())
            && stem->IsPendingId(CStemChunk::kLinkList, GetId())
            && (!stem->GetBeam() || stem->GetBeam() == this) && !HasStem(stem))
            m_stems.push_back(stem);
        // A stem ends here whether it was listed or refused, so it is never offered to the base
        // class.
        return;
    }
    CLongChunkData::Link(object);
}

void CBeamChunkData::FixUpAfterLoad()
{
    // Link also accepts stems whose beam link is still empty, so the two-way link can only be
    // checked once loading is over. Sorting waits until now too, as Link lists stems in the order
    // they arrive.
    std::erase_if(m_stems, [this](const CStemChunk* stem) { return stem->GetBeam() != this; });
    if (m_stems.size() > 1)
        SortStems();
}

bool CBeamChunkData::IsMarked() const
{
    return std::count_if(m_stems.begin(), m_stems.end(),
                         [](const CStemChunk* stem) { return stem->IsMarked(); })
           >= 2;
}

bool CBeamChunkData::IsHidden() const
{
    return m_stems.empty() || m_stems.front()->IsHidden();
}

// Sorts first, because the outer measures and the handing out of stems both depend on list order.
// Stems outside a measure are passed over when the range is chosen; if no stem has one, both ends
// are null.
void CBeamChunkData::RebuildMeasureChunks()
{
    if (m_stems.size() > 1)
        SortStems();
    CMeasure* first = nullptr;
    CMeasure* last = nullptr;
    for (CStemChunk* stem : m_stems)
        if (CMeasure* measure = stem->GetMeasure()) {
            if (!first)
                first = measure;
            last = measure;
        }
    RebuildPieces(first, last);
    const std::vector<CLongChunk*>& pieces = GetPieces();
    // Every piece is emptied before the first stem is handed out, otherwise a piece that outlasts
    // the rebuild would list its stems twice.
    for (CLongChunk* piece : pieces)
        static_cast<CBeamChunk*>(piece)->ClearStems();
    // The index only moves forward, which works because stems and pieces both run in score order.
    // With pieces for measures 1, 2 and 3 and stems in 1, 1 and 3, it goes 0, 0, 2 and the middle
    // piece stays empty. A stem whose measure has no piece ends the walk for those after it.
    std::size_t next = 0;
    for (CStemChunk* stem : m_stems) {
        while (next < pieces.size() && pieces[next]->GetMeasure() != stem->GetMeasure())
            ++next;
        if (next == pieces.size())
            break;
        static_cast<CBeamChunk*>(pieces[next])->AddStem(stem);
    }
}

// The steps depend on each other: the pieces get their extents first, the total length comes from
// those, and the stem heights are interpolated over that total.
void CBeamChunkData::LayoutMeasureChunks()
{
    const std::vector<CLongChunk*>& pieces = GetPieces();
    if (pieces.empty() || m_stems.empty())
        return;
    const CStemChunk& first = *m_stems.front();
    const CStemChunk& last = *m_stems.back();
    LayoutPieces(first.GetDrawX(-1), last.GetDrawX(-1));
    const CLongChunk& lastPiece = *pieces.back();
    // The line's length up to the last piece plus the width of that piece: 900 before it and a
    // piece from 0 to 300 give 1200. At least 1 is kept, since the length is later used as a
    // divisor.
    const int64_t total = int64_t{lastPiece.GetLengthBefore()} + lastPiece.GetEndX() - lastPiece.GetStartX();
    m_totalLength = ClampToInt32(std::max<int64_t>(total, 1));
    m_firstTip = TipHeight(first);
    m_tipDifference = ClampToInt32(int64_t{TipHeight(last)} - m_firstTip);
    for (CLongChunk* piece : pieces)
        static_cast<CBeamChunk*>(piece)->ApplyHeightsToStems();
    // A measure inside the beam may hold none of its stems, so the search for a neighbour skips
    // empty pieces until it meets one with a stem. If none is found, the neighbour stays null and
    // the beam ends on that side.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const CStemChunk* previous = nullptr;
        for (std::size_t k = i; k-- > 0 && !previous;)
            previous = static_cast<CBeamChunk*>(pieces[k])->GetLastStem();
        const CStemChunk* following = nullptr;
        for (std::size_t k = i + 1; k < pieces.size() && !following; ++k)
            following = static_cast<CBeamChunk*>(pieces[k])->GetFirstStem();
        static_cast<CBeamChunk*>(pieces[i])->ComputeBeamLevels(previous, following);
    }
}

bool CBeamChunkData::IsComplete() const
{
    return !m_stems.empty() || !GetPieces().empty();
}

bool CBeamChunkData::DeleteUndoable(CEditTransaction* transaction)
{
    if (transaction)
        transaction->Begin(0);
    // Writes the present heights as the first operations of the group. Undo runs backwards, so
    // they are applied last, when the beam exists again and has its stems.
    if (Records(transaction)) {
        SetStartHeightUndoable(transaction, m_startHeight);
        SetEndHeightUndoable(transaction, m_endHeight);
    }
    // Letting a stem go shortens the member list, so the loop runs over a copy.
    const std::vector<CStemChunk*> stems = m_stems;
    for (CStemChunk* stem : stems)
        DeassociateUndoable(transaction, stem);
    // The beam itself may be gone after this call, so only the local result and the parameter are
    // used from here on.
    const bool done = DeleteSymbolUndoable(transaction, 0);
    if (transaction)
        transaction->End();
    return done;
}

void CBeamChunkData::RecordRestoringValues(CEditTransaction*)
{
    // DeleteUndoable records the heights before it lets the stems go.
}

// The first stem speaks for the whole beam; -1 stands for a beam without stems.
int CBeamChunkData::GetVoice() const
{
    return m_stems.empty() ? -1 : m_stems.front()->GetVoice();
}

void CBeamChunkData::WriteBody(CEnfWriteStream& stream)
{
    CLongChunkData::WriteBody(stream);
    // The count field has 16 bits, so the count is capped and the same capped number limits the
    // loop. With 70000 stems, 65535 is written and exactly that many ids follow, which keeps the
    // heights where Read expects them.
    const std::size_t count = std::min<std::size_t>(m_stems.size(), 0xFFFF);
    stream.WriteU16(static_cast<uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i)
        stream.WriteI32(m_stems[i]->GetId());
    stream.WriteI32(m_startHeight);
    stream.WriteI32(m_endHeight);
}

// Builds a new beam on the target staff from those stems that the map can translate; others are
// skipped. The heights need stems on both sides, so without any pasted stem the copy keeps its
// starting heights.
void CBeamChunkData::CopyToStaff(CStaff& target, CEditTransaction* transaction,
                                 const ISpanMeasureMap& map, int32_t)
{
    CBeamChunkData* copy = CreateBeamDataUndoable(transaction, &target);
    if (!copy)
        return;
    for (CStemChunk* stem : m_stems)
        if (CStemChunk* pasted = AsStem(map.MapObject(stem->GetId())))
            copy->AssociateUndoable(transaction, pasted);
    if (m_stems.empty() || copy->m_stems.empty())
        return;
    const CStemChunk& source = *m_stems.front();
    const CStemChunk& pasted = *copy->m_stems.front();
    const bool sourceNormal = source.GetTag() == kStemTag;
    const bool pastedNormal = pasted.GetTag() == kStemTag;
    // Both ends move by the same amount, which keeps the slope. If the first stem's bottom note
    // goes from 0x8010 to 0x8014, the shift is 4 * 256 = 1024. Staff reference bits are masked off
    // first, otherwise a change of staff reference would count as a huge distance.
    if (sourceNormal && pastedNormal) {
        // Stored pitch words may be anything: the shift is taken in 64 bits.
        const int64_t shift = (int64_t{pasted.GetBottomPitch() & ~kPitchReferenceBits}
                               - (source.GetBottomPitch() & ~kPitchReferenceBits))
                              * 256;
        copy->SetStartHeightUndoable(transaction, ClampToInt32(int64_t{m_startHeight} + shift));
        copy->SetEndHeightUndoable(transaction, ClampToInt32(int64_t{m_endHeight} + shift));
    } else if (source.GetTag() == kTabStemTag && pastedNormal) {
        // Heights of a tablature beam are not carried over to normal stems; the line is worked out
        // afresh from the pasted notes.
        copy->FitToStems(transaction);
    }
}

void CBeamChunkData::FixStaffUndoable(CEditTransaction* transaction)
{
    if (m_stems.empty())
        return;
    CStaff* staff = StaffOf(*m_stems.front());
    // The first stem's staff is the yardstick. If no stem has a staff, they all agree on null, and
    // the beam is left where it is instead of being deleted.
    const bool oneStaff = std::all_of(m_stems.begin(), m_stems.end(),
                                      [staff](const CStemChunk* stem) { return StaffOf(*stem) == staff; });
    if (!oneStaff) {
        DeleteUndoable(transaction);
        return;
    }
    if (!staff || staff == GetStaff())
        return;
    if (Records(transaction)) {
        transaction->Record(std::make_unique<COpLongChunkChangeStaff>(*this, *staff));
        return;
    }
    if (CStaff* previous = GetStaff()) {
        // The new staff's list takes over from the old one's.
        std::unique_ptr<CLongChunkData> owned = previous->RemoveLongChunkData(this);
        ForgetStaff();
        // Gives up ownership without destroying anything; otherwise the unique_ptr would delete
        // this very beam at the end of the block. SetStaff must follow, as no smart pointer here
        // holds the beam in between.
        static_cast<void>(owned.release());
    }
    SetStaff(staff);
}

bool CBeamChunkData::AssociateMember(CScoreObject* member)
{
    CStemChunk* stem = AsStem(member);
    if (!stem)
        return false;
    AddStem(stem);
    // AddStem returns nothing and can decline a stem, so success is read from the list afterwards.
    return HasStem(stem);
}

bool CBeamChunkData::DeassociateMember(CScoreObject* member)
{
    CStemChunk* stem = AsStem(member);
    if (!stem || !HasStem(stem))
        return false;
    RemoveStem(stem);
    return true;
}

void CBeamChunkData::AddStem(CDurationChunk* chunk)
{
    CStemChunk* stem = AsStem(chunk);
    if (!stem)
        return;
    // A stem belongs to one beam: it leaves any other first.
    if (CBeamChunkData* other = stem->GetBeam(); other && other != this)
        other->RemoveStem(stem);
    // SetBeam can call back into AddStem before it returns. That is why the link is tested again
    // below and the stem is listed only if the nested call has not already done so.
    if (stem->GetBeam() != this)
        stem->SetBeam(this);
    // The stem has the last word: if it did not take the link, it is not listed, so the list never
    // gains a stem that names another beam.
    if (stem->GetBeam() != this)
        return;
    if (!HasStem(stem))
        m_stems.push_back(stem);
    // Rebuilds the pieces but does not lay them out; callers that need new heights or beam lines
    // must run the layout themselves.
    RebuildMeasureChunks();
}

void CBeamChunkData::RemoveStem(CDurationChunk* chunk)
{
    CStemChunk* stem = AsStem(chunk);
    if (!stem)
        return;
    if (stem->GetBeam() == this)
        stem->SetBeam(nullptr);
    // Does no harm if the callback from SetBeam has already dropped the stem, since erasing an
    // absent entry changes nothing.
    DropStem(stem);
    RebuildMeasureChunks();
}

// The pieces read the stem's piece link and may clear it, so the stem must still be a live object
// when this is called. Nothing is rebuilt, so the pieces keep their present range.
void CBeamChunkData::DropStem(const CDurationChunk* stem)
{
    std::erase(m_stems, stem);
    for (CLongChunk* piece : GetPieces())
        static_cast<CBeamChunk*>(piece)->RemoveStem(stem);
}

bool CBeamChunkData::HasStem(const CDurationChunk* stem) const
{
    return stem && std::find(m_stems.begin(), m_stems.end(), stem) != m_stems.end();
}

// Neighbours follow list order, which is score order as of the last sort. Null means either that
// the stem is not in this beam or that it is the last one.
CStemChunk* CBeamChunkData::NextStem(const CDurationChunk* stem) const
{
    const auto it = std::find(m_stems.begin(), m_stems.end(), stem);
    return it == m_stems.end() || it + 1 == m_stems.end() ? nullptr : *(it + 1);
}

CStemChunk* CBeamChunkData::PreviousStem(const CDurationChunk* stem) const
{
    const auto it = std::find(m_stems.begin(), m_stems.end(), stem);
    return it == m_stems.end() || it == m_stems.begin() ? nullptr : *(it - 1);
}

bool CBeamChunkData::IsSecondStem(const CDurationChunk* stem) const
{
    return m_stems.size() >= 2 && m_stems[1] == stem;
}

// In a beam of two stems this is the first one, while IsSecondStem is true for the last.
bool CBeamChunkData::IsSecondToLastStem(const CDurationChunk* stem) const
{
    return m_stems.size() >= 2 && m_stems[m_stems.size() - 2] == stem;
}

bool CBeamChunkData::SpansMeasures() const
{
    return !m_stems.empty() && m_stems.front()->GetMeasure() != m_stems.back()->GetMeasure();
}

void CBeamChunkData::SortStems()
{
    // The system is compared first, because x positions only order stems within one system. Stable
    // sorting keeps stems at the same x in the order they had.
    std::stable_sort(m_stems.begin(), m_stems.end(), [](const CStemChunk* a, const CStemChunk* b) {
        const int systemA = SystemIndexOf(*a);
        const int systemB = SystemIndexOf(*b);
        if (systemA != systemB)
            return systemA < systemB;
        return a->GetXPosition() < b->GetXPosition();
    });
}

// Both ends must carry the same placement, since ApplyHeightsToStems interpolates between whole
// words and a differing top byte would look like an enormous slope. With both ends at 0x08801000,
// setting the start to 0x01801400 turns the end into 0x01801000: its placement follows, its steps
// stay.
void CBeamChunkData::SetStartHeight(int32_t height)
{
    m_startHeight = height;
    if (PlacementOf(m_endHeight) != PlacementOf(height))
        m_endHeight = WithPlacement(m_endHeight, height);
}

void CBeamChunkData::SetEndHeight(int32_t height)
{
    m_endHeight = height;
    if (PlacementOf(m_startHeight) != PlacementOf(height))
        m_startHeight = WithPlacement(m_startHeight, height);
}

bool CBeamChunkData::SetStartHeightUndoable(CEditTransaction* transaction, int32_t height)
{
    if (Records(transaction))
        return transaction->Record(std::make_unique<COpBeamPitchEx>(*this, true, height));
    SetStartHeight(height);
    return true;
}

bool CBeamChunkData::SetEndHeightUndoable(CEditTransaction* transaction, int32_t height)
{
    if (Records(transaction))
        return transaction->Record(std::make_unique<COpBeamPitchEx>(*this, false, height));
    SetEndHeight(height);
    return true;
}

// Starts from the tips of the first and last stem, settles one placement for both ends, then
// pushes the ends away from the notes. The first stem decides the direction. With a tablature stem
// at either end nothing happens, not even a layout.
void CBeamChunkData::FitToStems(CEditTransaction* transaction)
{
    CStemChunk* first = GetFirstStem();
    CStemChunk* last = GetLastStem();
    if (!first || !last || first->GetTag() == kTabStemTag || last->GetTag() == kTabStemTag)
        return;
    int32_t start = TipHeight(*first);
    const bool down = LengthPointsDown(*first);
    // The forced flip of the stem: its length negated.
    if (LengthPointsDown(*last) != down)
        last->ChangeHeightUndoable(transaction, -last->GetHeight());
    int32_t end = TipHeight(*last);

    int32_t placement = 0;
    // The staff reference bits of a pitch word, one byte up, are the placement bits;
    // unsigned, so that a stored word of any size shifts without overflow.
    for (const CStemChunk* stem : m_stems)
        placement |= PlacementOf(static_cast<int32_t>(
            static_cast<uint32_t>(down ? stem->GetBottomPitch() : stem->GetTopPitch()) << 8));
    if (placement != kBelowPlacement && placement != kAbovePlacement)
        placement = kOwnPlacement;
    start = WithPlacement(start, placement);
    end = WithPlacement(end, placement);

    // Each stem sets a limit five steps beyond its outer note, and both ends are held to it,
    // whatever the stem's x; a straight line between two such ends then keeps to it as well. For a
    // down stem on 0x088010 the limit is 0x08800B00, so an end at 0x08800E00 is lowered to it.
    for (const CStemChunk* stem : m_stems) {
        const int64_t pitch = down ? int64_t{stem->GetBottomPitch()} - kClearanceSteps
                                   : int64_t{stem->GetTopPitch()} + kClearanceSteps;
        const int32_t limit = ClampToInt32(pitch * 256);
        for (int32_t* height : {&start, &end}) {
            // Heights with different placements count steps on different staves and cannot be
            // compared, so such a stem does not limit the line.
            if (PlacementOf(*height) != PlacementOf(limit))
                continue;
            if (down ? *height >= limit : *height <= limit)
                *height = limit;
        }
    }
    SetStartHeightUndoable(transaction, start);
    SetEndHeightUndoable(transaction, end);
    LayoutMeasureChunks();
}

void CBeamChunkData::FlipUndoable(CEditTransaction* transaction)
{
    CStemChunk* first = GetFirstStem();
    CStemChunk* last = GetLastStem();
    if (!first || !last)
        return;
    // Reflects a height about the middle of the stem's notes. With top 0x8014, bottom 0x8010 and a
    // line at 0x801B00, seven steps above the top, the result is 0x800900, seven steps below the
    // bottom. Reference bits shared by both notes and the height come through unchanged, being
    // added twice and subtracted once.
    const auto mirrored = [](const CStemChunk& stem, int32_t height) {
        return ClampToInt32((int64_t{stem.GetTopPitch()} + stem.GetBottomPitch()) * 256 - height);
    };
    // Both results are worked out before either is stored, because setting the start can rewrite
    // the placement bits of the end.
    const int32_t start = mirrored(*first, m_startHeight);
    const int32_t end = mirrored(*last, m_endHeight);
    SetStartHeightUndoable(transaction, start);
    SetEndHeightUndoable(transaction, end);
    if (first->IsStemDown() == last->IsStemDown())
        FlipUpStemsUndoable(transaction, !first->IsStemDown());
    LayoutMeasureChunks();
}

void CBeamChunkData::FlipUpStemsUndoable(CEditTransaction* transaction, bool flag)
{
    if (!flag)
        return;
    const std::vector<CStemChunk*> stems = m_stems;
    for (CStemChunk* stem : stems)
        if (stem->GetTag() == kStemTag && stem->GetStemHeight() > 0)
            stem->ChangeHeightUndoable(transaction, -stem->GetStemHeight());
}

void CBeamChunkData::MergeUndoable(CEditTransaction* transaction, CBeamChunkData* other)
{
    if (!other || other == this)
        return;
    // The other beam's list shrinks with each step, hence the copy. Each stem is let go explicitly
    // before it joins this beam, so that both halves of the move pass through the transaction;
    // AddStem would take it from the other beam without recording that. The line is neither fitted
    // nor laid out here.
    const std::vector<CStemChunk*> stems = other->m_stems;
    for (CStemChunk* stem : stems) {
        other->DeassociateUndoable(transaction, stem);
        AssociateUndoable(transaction, stem);
    }
    other->DeleteUndoable(transaction);
}

// The given stem stays in this beam. Of stems A B C D split after B, D and then C move out,
// leaving A B here. Nothing happens if the stem is the last one or not a member.
void CBeamChunkData::SplitAfterUndoable(CEditTransaction* transaction, CDurationChunk* stem)
{
    const auto it = std::find(m_stems.begin(), m_stems.end(), stem);
    if (it == m_stems.end() || it + 1 == m_stems.end())
        return;
    CBeamChunkData* split = CreateBeamDataUndoable(transaction, StaffOf(*stem));
    if (!split)
        return;
    const std::vector<CStemChunk*> moving(it + 1, m_stems.end());
    // Goes from the outer end inwards, so the stems still in this beam form an unbroken run after
    // every step. The new beam sorts itself on each addition, so the reversed order does not show
    // there.
    for (auto moved = moving.rbegin(); moved != moving.rend(); ++moved) {
        DeassociateUndoable(transaction, *moved);
        split->AssociateUndoable(transaction, *moved);
    }
    split->FitToStems(transaction);
    FitToStems(transaction);
}

// The given stem stays here again, and those ahead of it leave: A B C D split before C keeps C D.
// Moving from the front keeps the remaining stems in one run.
void CBeamChunkData::SplitBeforeUndoable(CEditTransaction* transaction, CDurationChunk* stem)
{
    const auto it = std::find(m_stems.begin(), m_stems.end(), stem);
    if (it == m_stems.end() || it == m_stems.begin())
        return;
    CBeamChunkData* split = CreateBeamDataUndoable(transaction, StaffOf(*stem));
    if (!split)
        return;
    const std::vector<CStemChunk*> moving(m_stems.begin(), it);
    for (CStemChunk* moved : moving) {
        DeassociateUndoable(transaction, moved);
        split->AssociateUndoable(transaction, moved);
    }
    split->FitToStems(transaction);
    FitToStems(transaction);
}

void CBeamChunkData::SetVoiceOfStemsUndoable(CEditTransaction* transaction, int voice)
{
    // Runs over a copy, so a voice change that alters the beam's membership cannot upset the loop.
    const std::vector<CStemChunk*> stems = m_stems;
    for (CStemChunk* stem : stems)
        stem->ChangeVoice(transaction, voice);
}

void CBeamChunkData::SetPermanentVoiceOfStemsUndoable(CEditTransaction* transaction, int voice)
{
    const std::vector<CStemChunk*> stems = m_stems;
    for (CStemChunk* stem : stems)
        stem->ChangePermanentVoiceUndoable(transaction, voice);
}

void CBeamChunkData::Refresh()
{
    RebuildMeasureChunks();
    LayoutMeasureChunks();
}

bool CBeamChunkData::IsSmall() const
{
    return !m_stems.empty() && m_stems.front()->IsGrace();
}

bool CBeamChunkData::IsFirstStemDown() const
{
    return !m_stems.empty() && m_stems.front()->IsStemDown();
}

bool CBeamChunkData::IsOnTablature() const
{
    return GetStaff() && GetStaff()->IsTablatureStaff();
}

CBeamChunk* CBeamChunkData::GetBeamPiece(int index) const
{
    const std::vector<CLongChunk*>& pieces = GetPieces();
    if (index < 0 || index >= static_cast<int>(pieces.size()))
        return nullptr;
    return static_cast<CBeamChunk*>(pieces[static_cast<std::size_t>(index)]);
}

// The static_casts from CLongChunk to CBeamChunk throughout the beam rely on its pieces being of
// this type.
std::unique_ptr<CLongChunk> CBeamChunkData::CreatePiece(int32_t id)
{
    return std::make_unique<CBeamChunk>(id, this);
}

// ------------------------------------------------------------ CBeamChunk

CBeamChunk::CBeamChunk(int32_t id, CBeamChunkData* data) : CLongChunk(kTag, id, data) {}

CBeamChunk::~CBeamChunk()
{
    ClearStems();
}

CBeamChunkData* CBeamChunk::GetBeamData() const
{
    return static_cast<CBeamChunkData*>(GetData());
}

int CBeamChunk::GetVoice() const
{
    return GetData() ? GetData()->GetVoice() : -1;
}

// Neither null nor a repeated stem is checked for; RebuildMeasureChunks empties the pieces first
// and hands over each listed stem at most once.
void CBeamChunk::AddStem(CStemChunk* stem)
{
    stem->SetBeamPiece(this);
    m_stems.push_back(stem);
}

void CBeamChunk::RemoveStem(const CDurationChunk* stem)
{
    const auto it = std::find(m_stems.begin(), m_stems.end(), stem);
    if (it == m_stems.end())
        return;
    // The stem may already have been handed to another piece, and that newer link must survive.
    if ((*it)->GetBeamPiece() == this)
        (*it)->SetBeamPiece(nullptr);
    m_stems.erase(it);
}

void CBeamChunk::ClearStems()
{
    for (CStemChunk* stem : m_stems)
        if (stem->GetBeamPiece() == this)
            stem->SetBeamPiece(nullptr);
    m_stems.clear();
}

// Finds each stem's height by linear interpolation along the whole beam, so pieces in different
// measures share one line. With start 0x801000, end 0x801400, total 1000, 600 before this piece
// and a stem at x 150, the stem is 750 along and rises 768, to 0x801300.
void CBeamChunk::ApplyHeightsToStems()
{
    const CBeamChunkData* beam = GetBeamData();
    if (!beam || m_stems.empty())
        return;
    const double start = beam->GetStartHeight();
    const double rise = static_cast<double>(beam->GetEndHeight()) - beam->GetStartHeight();
    const double total = std::max(beam->GetTotalLength(), 1);
    const int32_t before = GetLengthBefore();
    // In the first piece distances count from the first stem; in later pieces the stem's x is
    // added to the length before the piece as it stands.
    const int32_t firstX = IsFirst() ? m_stems.front()->GetDrawX(-1) : 0;
    for (CStemChunk* stem : m_stems) {
        const double along = static_cast<double>(stem->GetDrawX(-1)) + before - firstX;
        const double height = std::trunc(start + along * rise / total);
        stem->SetBeamHeight(ClampToInt32(static_cast<int64_t>(height)));
    }
}

void CBeamChunk::ComputeBeamLevels(const CStemChunk* previous, const CStemChunk* next)
{
    const std::size_t n = m_stems.size();
    // One record per stem plus one at each end for the neighbours outside the piece, so stem k - 1
    // sits at index k and the loops need no special case at the edges. An absent neighbour stays
    // all zero and so joins no lines.
    m_records.assign(n + 2, BeamLineRecord{});
    if (previous) {
        m_records.front().ownLines = OwnLines(*previous);
        m_records.front().rightLines = m_records.front().ownLines;
    }
    if (next) {
        BeamLineRecord& after = m_records.back();
        after.ownLines = OwnLines(*next);
        after.leftLines = after.ownLines;
        after.x = ClampToInt32(int64_t{GetEndX()} - GetStartX());
    }
    for (std::size_t k = 1; k <= n; ++k) {
        const CStemChunk& stem = *m_stems[k - 1];
        m_records[k].x = stem.GetDrawX(-1);
        m_records[k].ownLines = OwnLines(stem);
        m_records[k].hookLeft = stem.GetPartialBeamSide() == 0;
    }
    for (std::size_t k = 1; k <= n; ++k) {
        // Two neighbours share only as many lines as the one with fewer has. Three stems with 1, 2
        // and 1 lines share one line across both gaps, which leaves the middle stem a second line
        // that reaches neither side.
        m_records[k].leftLines = std::min(m_records[k - 1].ownLines, m_records[k].ownLines);
        m_records[k].rightLines = std::min(m_records[k].ownLines, m_records[k + 1].ownLines);
    }
    // A stem with more lines than both neighbours gets a hook.
    for (std::size_t k = 1; k <= n; ++k) {
        BeamLineRecord& record = m_records[k];
        if (record.leftLines == record.ownLines || record.rightLines == record.ownLines)
            continue;
        // At an outer end of the beam the hook has to point inwards, whatever side the stem asks
        // for: left at the last stem, right at the first. A lone stem meets the first test and
        // hooks left. Elsewhere the stem's own choice decides, so a middle stem with 2 lines
        // between single ones gets 2 on that side.
        if (k == n && m_records[n + 1].leftLines == 0)
            record.leftLines = record.ownLines;
        else if (k == 1 && m_records[0].rightLines == 0)
            record.rightLines = record.ownLines;
        else if (record.hookLeft)
            record.leftLines = record.ownLines;
        else
            record.rightLines = record.ownLines;
    }
}

void CBeamChunk::CreateDisplayItems(CChunkItem::Pool& pool, std::vector<int32_t>& items,
                                    const CChunkFrame& frame)
{
    const CBeamChunkData* beam = GetBeamData();
    const CMeasure* measure = GetMeasure();
    if (!beam || (measure && measure->IsTablature()))
        return;
    const auto addHandle = [&](int32_t x, int32_t height, int code) {
        const int32_t index = pool.Take();
        pool[index].Set(x, height, kBeamHandleKind, this, 0);
        pool[index].SetHandleCode(code);
        AddGeometryItem(&pool, index);
        items.push_back(index);
    };
    // A beam within one measure has a single piece that is both first and last, so it carries both
    // handles; pieces in the middle carry none.
    if (IsFirst())
        addHandle(frame.left, beam->GetStartHeight(), kStartHandle);
    if (IsLast())
        addHandle(frame.right, beam->GetEndHeight(), kEndHandle);
}

void CBeamChunk::ChangeBasePitch(const CChunkDrag& drag, int32_t, int32_t value,
                                 CEditTransaction* transaction)
{
    CBeamChunkData* beam = GetBeamData();
    if (!beam)
        return;
    // The handle code set in CreateDisplayItems comes back as the drag kind and picks the end;
    // other kinds are ignored. The layout is not run here.
    if (drag.kind == kStartHandle)
        beam->SetStartHeightUndoable(transaction, value);
    else if (drag.kind == kEndHandle)
        beam->SetEndHeightUndoable(transaction, value);
}

// The rectangle follows the piece sideways only; its top and bottom are constants and do not
// depend on the line's heights.
void CBeamChunk::CreateRectItem(CChunkRect::Pool& pool, int32_t originX, int32_t,
                                std::vector<int32_t>& items)
{
    const int32_t index = pool.Take();
    const int32_t left = ClampToInt32(int64_t{GetStartX()} + originX);
    const int32_t right = ClampToInt32(int64_t{GetEndX()} + originX);
    pool[index].Set(this, left, kRectTopWord, right, kRectBottomWord, left);
    AddDisplayItem(&pool, index);
    items.push_back(index);
}

// ------------------------------------------------------------ creation

CBeamChunkData* CreateBeamDataUndoable(CEditTransaction* transaction, CStaff* staff)
{
    if (!staff)
        return nullptr;
    int32_t id = 0;
    // The id comes from the transaction if there is one, recording or not, and otherwise from the
    // staff's counter. With neither source no beam is made.
    if (transaction) {
        id = transaction->NewObjectId();
    } else if (int32_t* counter = staff->GetIdCounter()) {
        id = ++*counter;
    } else {
        return nullptr;
    }
    if (Records(transaction))
        transaction->Record(std::make_unique<COpLongChunkCreate>(*staff, CBeamChunkData::kTag, id, 0));
    else
        CreateLongChunkData(*staff, CBeamChunkData::kTag, id, 0);
    // Both paths end in a lookup by id, so callers get a pointer to the beam held by the staff, or
    // null if it is not found there, and have to test for that.
    return dynamic_cast<CBeamChunkData*>(staff->FindLongChunkData(id));
}

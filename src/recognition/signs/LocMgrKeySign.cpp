/*
 * Finds, holds and emits the key signatures of a page. RunRecognisers collects candidates stave by
 * stave, and AddResults thins out those that cover each other and hands the rest to
 * AddRecognisedKey or AddRecognisedNaturals, which settle them against the records already held.
 * AddLocatedKey puts a key in without such checks. MarkAccidentals and DropKeysOnStems then set
 * keys against stems, the first removing stems and the second removing keys, so their order
 * changes the outcome: a stem already stripped can no longer cost a key its place.
 */
#include "recognition/signs/LocMgrKeySign.h"

#include <algorithm>

#include "recognition/build/PageScoreBuilder.h"
#include "recognition/page/PageBitmap.h"
#include "recognition/page/StaveTable.h"
#include "recognition/signs/KeySignatureRecognizer.h"
#include "recognition/signs/LocPage.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/signs/WorkImageMask.h"

void CLocMgrKeySign::TKeySignData::Init(int staveIndex, int flatsFlag)
{
    stave = staveIndex;
    flats = flatsFlag;
    rect = {};
    accidentals = {};
    naturals = {};
    count = recognised = naturalCount = lineEnd = 0;
    afterBarline = false;
}

// Has to run before the caller raises its count: a total of zero is the sign that rect holds
// nothing yet, and a union with the empty rectangle would pull the key to the page origin.
void CLocMgrKeySign::TKeySignData::Grow(const LTRBRect& r)
{
    if (count + naturalCount == 0) {
        rect = r;
        return;
    }
    rect.left = std::min(rect.left, r.left);
    rect.top = std::min(rect.top, r.top);
    rect.right = std::max(rect.right, r.right);
    rect.bottom = std::max(rect.bottom, r.bottom);
}

// When the array is full the sign is refused before Grow, so rect covers exactly the stored signs.
bool CLocMgrKeySign::TKeySignData::AddAccidental(const LTRBRect& r)
{
    if (count >= int(accidentals.size()))
        return false;
    Grow(r);
    accidentals[size_t(count++)] = r;
    return true;
}

// Naturals have their own array and count but share rect with the accidentals, so the key's
// rectangle spans both.
bool CLocMgrKeySign::TKeySignData::AddNatural(const LTRBRect& r)
{
    if (naturalCount >= int(naturals.size()))
        return false;
    Grow(r);
    naturals[size_t(naturalCount++)] = r;
    return true;
}

// Null rects give a key without signs, and counts are held to 0 to 8. The record goes to the end
// of the list, unsorted, with recognised left at 0, which exempts it from DropKeysOnStems unless
// afterBarline is set.
CLocMgrKeySign::TKeySignData& CLocMgrKeySign::AddLocatedKey(int stave, int flats, int count, const ShortRect* rects)
{
    auto record = std::make_unique<TKeySignData>();
    record->Init(stave, flats);
    const int n = rects ? std::clamp(count, 0, 8) : 0;
    for (int i = 0; i < n; ++i)
        record->AddAccidental(LTRBRect{rects[i].left, rects[i].top, rects[i].right, rects[i].bottom});
    items.push_back(std::move(record));
    return static_cast<TKeySignData&>(*items.back());
}

void CLocMgrKeySign::EmitItem(int i, CPageScoreBuilder& builder, int cursor)
{
    const TKeySignData& key = Item<TKeySignData>(i);
    // A key at the line end goes out as a courtesy key, with its count and kind but no position.
    if (key.lineEnd) {
        builder.AddCourtesyKey(cursor, key.count, key.flats ? kKeyKindFlats : kKeyKindSharps);
        return;
    }
    LTRBRect r = key.rect;
    // The emitted rectangle starts past the first natural: if that ends at 200, the key begins at
    // 205. The held rectangle is not changed.
    if (key.naturalCount > 0)
        r.left = key.naturals[0].right + 5;
    builder.AddKeySignature(cursor, r.left, r.top, r.right, r.bottom, key.count,
                            key.flats ? kKeyKindFlats : kKeyKindSharps);
}

// Erases the box of each sign rather than the key's whole rectangle, so ink between the signs
// stays in the mask.
void CLocMgrKeySign::MarkInMask(CWorkImageMask& mask) const
{
    for (const auto& held : items) {
        const auto& key = static_cast<const TKeySignData&>(*held);
        for (int i = 0; i < key.count; ++i)
            mask.EraseRect(key.accidentals[size_t(i)]);
        for (int i = 0; i < key.naturalCount; ++i)
            mask.EraseRect(key.naturals[size_t(i)]);
    }
}

namespace {

// A shared edge is no overlap: a right edge of 50 against a left edge of 50 gives false.
bool StrictlyOverlap(const LTRBRect& a, const LTRBRect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The first box is taken whatever the count, so a result with count 0 still gets the box of its
// first entry.
XYWHRect ResultBox(const CLocMgrKeySign::TSignatureResult& r)
{
    XYWHRect box = r.rects[0];
    for (int i = 1; i < std::clamp(r.count, 1, 7); ++i)
        UnionXYWHInPlace(box, r.rects[size_t(i)]);
    return box;
}

} // namespace

// Tells whether the held key's signs beyond the first n stand apart from them: the gap after sign
// n must exceed twice the largest gap before it. With n = 3, gaps of 4 and 6 and then 13 give 12 <
// 13, a detached tail. Overlapping signs have a negative gap, which counts as 0.
bool CLocMgrKeySign::HasDetachedTail(const TKeySignData& added, const TKeySignData& held)
{
    const int n = added.count;
    // Fewer than three signs offer at most one gap to measure against.
    if (n < 3)
        return false;
    if (held.count < n + 1)
        return false;
    int largest = 0;
    for (int k = 0; k < n - 1; ++k)
        largest = std::max(largest, held.accidentals[size_t(k + 1)].left - held.accidentals[size_t(k)].right);
    const int last = held.accidentals[size_t(n)].left - held.accidentals[size_t(n - 1)].right;
    return 2 * largest < last;
}

bool CLocMgrKeySign::AddRecognisedKey(int stave, int flats, int count, const XYWHRect* rects)
{
    // A located time signature's digit is no last sign of the key. Where the
    // time signature takes in more of the signs, it was read from them: the
    // key stands whole.
    const int given = rects ? std::clamp(count, 0, 8) : 0;
    int kept = given;
    for (int i = 0; owner && i < kept; ++i) {
        const XYWHRect& r = rects[i];
        LTRBRect middle{r.x + r.width / 2, r.y + r.height / 2, r.x + r.width / 2, r.y + r.height / 2};
        if (owner->MatchTimeSignature(middle)) {
            // With three signs, a hit on the last keeps two, while a hit on the first or second
            // keeps all three.
            kept = i == given - 1 ? i : given;
            break;
        }
    }
    // The one sign given was a time signature's digit, so no key is left to add.
    if (kept == 0 && given > 0)
        return false;
    auto record = std::make_unique<TKeySignData>();
    record->Init(stave, flats);
    record->recognised = 1;
    for (int i = 0; i < kept; ++i)
        record->AddAccidental(XYWHToLTRB(rects[i]));
    for (int i = 0; i < int(items.size());) {
        const auto& held = static_cast<const TKeySignData&>(*items[size_t(i)]);
        if (held.stave != stave || !StrictlyOverlap(held.rect, record->rect)) {
            ++i;
            continue;
        }
        // The held key wins if it is of the same kind and has at least as many signs, unless its
        // surplus is a detached tail. Four held flats thus refuse three new ones, while three held
        // sharps give way to three flats.
        if (held.flats == record->flats && held.count >= record->count
            && (held.count == record->count || !HasDetachedTail(*record, held)))
            return false;
        // The next record moves into slot i, so the index stays.
        RemoveItem(i);
    }
    items.push_back(std::move(record));
    return true;
}

// Naturals either join a key that follows them on the same stave or become a record of their own.
// They are refused where they cover a held key.
bool CLocMgrKeySign::AddRecognisedNaturals(const TSignatureResult& result)
{
    const XYWHRect box = ResultBox(result);
    const int boxEnd = box.x + box.width - 1;
    // The widest gap allowed between the naturals and their key, measured as six steps of the
    // stave. The localiser's cut is tried first, then one interpolated from the stave table; with
    // neither it stays 0, and the key must start no later than the naturals' last column.
    int d = 0;
    if (owner && result.stave >= 0 && result.stave < kMaxLocStaves) {
        CStaveCut cut;
        const CStaveTable* table = owner->StaveTableRef();
        if (owner->GetOrCreateStave(result.stave)->CutAt(boxEnd, cut)) {
            d = cut.StepY(6) - cut.StepY(0);
        } else if (table && result.stave < std::min<int>(table->count, kMaxStaves)) {
            cut.x = boxEnd;
            InterpolateStaveCut(cut, table->records[size_t(result.stave)]);
            d = cut.StepY(6) - cut.StepY(0);
        }
    }
    const int n = std::clamp(result.count, 0, 7);
    for (auto& item : items) {
        auto& held = static_cast<TKeySignData&>(*item);
        if (held.stave != result.stave)
            continue;
        const XYWHRect h = LTRBToXYWH(held.rect);
        const int narrower = std::min(box.width, h.width);
        // More than a quarter of the narrower width is a conflict: of 40 pixels, 10 give 250 and
        // pass, 11 give 275 and are refused.
        if (narrower > 0 && int64_t(RectOverlapWidth(box, h)) * 1000 / narrower > 250)
            return false;
        // With the naturals ending at 200 and d = 30, a key starting as far right as 230 takes
        // them in, provided it does not start left of them.
        if (held.rect.left >= box.x && held.rect.left - boxEnd <= d) {
            for (int i = 0; i < n; ++i)
                held.AddNatural(XYWHToLTRB(result.rects[size_t(i)]));
            return true;
        }
    }
    auto record = std::make_unique<TKeySignData>();
    // The flats flag has no sign to describe here: the record's count stays 0 and just the
    // naturals are filled.
    record->Init(result.stave, 1);
    record->recognised = 1;
    for (int i = 0; i < n; ++i)
        record->AddNatural(XYWHToLTRB(result.rects[size_t(i)]));
    items.push_back(std::move(record));
    return true;
}

// Compares results across all groups, but within one stave. Of two that overlap, the one with more
// signs stays; on equal counts the one further left stays, and on equal left edges r itself goes.
void CLocMgrKeySign::RemoveDuplicateResults(ResultGroups& groups)
{
    for (int g = 0; g < kResultGroups; ++g) {
        for (size_t i = 0; i < groups[size_t(g)].size();) {
            // A copy, because erasing from the same group below moves its elements.
            const TSignatureResult r = groups[size_t(g)][i];
            const XYWHRect rb = ResultBox(r);
            bool removed = false;
            for (int h = 0; h < kResultGroups && !removed; ++h) {
                auto& other = groups[size_t(h)];
                for (size_t j = 0; j < other.size();) {
                    if ((h == g && j == i) || other[j].stave != r.stave) {
                        ++j;
                        continue;
                    }
                    const XYWHRect qb = ResultBox(other[j]);
                    const int narrower = std::min(rb.width, qb.width);
                    // Overlap counts from 150 per mille of the narrower box: of 100 pixels, 14 are
                    // ignored and 15 make a duplicate.
                    if (narrower <= 0 || int64_t(RectOverlapWidth(rb, qb)) * 1000 / narrower <= 149) {
                        ++j;
                        continue;
                    }
                    const bool keepR = r.count > other[j].count || (r.count == other[j].count && rb.x < qb.x);
                    if (keepR) {
                        other.erase(other.begin() + std::ptrdiff_t(j));
                        // An erased entry ahead of r shifts r one place down, and i has to follow
                        // it.
                        if (h == g && j < i)
                            --i;
                        continue;
                    }
                    groups[size_t(g)].erase(groups[size_t(g)].begin() + std::ptrdiff_t(i));
                    removed = true;
                    break;
                }
            }
            if (!removed)
                ++i;
        }
    }
}

// Changes the groups it is given. Duplicates have to go before the adding starts, since the
// outcome there depends on which records are already held.
void CLocMgrKeySign::AddResults(ResultGroups& groups)
{
    for (auto& group : groups)
        if (group.size() > size_t(kResultsPerGroup))
            group.resize(size_t(kResultsPerGroup));
    RemoveDuplicateResults(groups);
    for (const auto& group : groups)
        for (const TSignatureResult& r : group) {
            // Types 2 and 3 are naturals; of the others, type 1 means flats and the rest sharps.
            if (r.type == 2 || r.type == 3)
                AddRecognisedNaturals(r);
            else
                AddRecognisedKey(r.stave, r.type == 1, std::clamp(r.count, 0, 7), r.rects.data());
        }
}

namespace {

// One recogniser's candidates appended to a group, which keeps at most
// kResultsPerGroup; a full buffer or group is noted for the page report.
void AppendTo(const KeySigCandidate* buffer, int n, int variant, std::vector<CLocMgrKeySign::TSignatureResult>& group,
              int32_t& overflows)
{
    // A buffer filled exactly to its size is noted as well, since it cannot show whether more
    // candidates would have come.
    if (n >= kKeySigCandidates || int(group.size()) + n > CLocMgrKeySign::kResultsPerGroup)
        overflows |= ILocPage::kKeyCandidatesFull;
    for (int i = 0; i < n && int(group.size()) < CLocMgrKeySign::kResultsPerGroup; ++i) {
        const KeySigCandidate& c = buffer[size_t(i)];
        CLocMgrKeySign::TSignatureResult r;
        r.stave = c.stave;
        r.variant = variant;
        r.type = c.kind;
        r.rects = c.rects;
        r.count = std::clamp(c.count, 0, 7);
        group.push_back(r);
    }
}

} // namespace

void CLocMgrKeySign::RunRecognisers(tessel::Tessel* engine)
{
    // Cleared ahead of the owner test, so that a run without a page leaves no candidates of an
    // earlier one behind.
    for (auto& group : candidates)
        group.clear();
    if (!owner)
        return;
    ILocPage& page = *owner;
    TrebleSharpSignatureRecognizer trebleSharps(page, engine);
    TrebleFlatSignatureRecognizer trebleFlats(page, engine);
    BassSharpSignatureRecognizer bassSharps(page, engine);
    FlatSignatureRecognizer bassFlats(page, engine, kPatternBass), tenorFlats(page, engine, kPatternTenor),
        altoFlats(page, engine, kPatternAlto), sopranoFlats(page, engine, kPatternSoprano);
    CClefSharpSignatureRecognizer cClefSharps(page, engine);
    NaturalSignatureRecognizer naturals(page, engine);
    struct Pass {
        KeySignatureRecognizer* recogniser;
        int variant, group;
    };
    // The four flat passes for bass, tenor, alto and soprano share group 3 and so its limit too;
    // as they are appended in this order, the later ones lose out when it fills up.
    const std::array<Pass, 9> passes{{{&trebleSharps, kPatternTreble, 0},
                                      {&trebleFlats, kPatternTreble, 1},
                                      {&bassSharps, kPatternBass, 2},
                                      {&bassFlats, kPatternBass, 3},
                                      {&tenorFlats, kPatternTenor, 3},
                                      {&altoFlats, kPatternAlto, 3},
                                      {&sopranoFlats, kPatternSoprano, 3},
                                      {&cClefSharps, kPatternTenor, 4},
                                      {&naturals, 0, 5}}};
    // Stave by stave, every recogniser reading the stave's columns measured once.
    const auto columns = std::make_shared<KeyStaveColumns>();
    // One block with a slice of kKeySigCandidates entries for each pass; pass p starts at p *
    // kKeySigCandidates.
    std::vector<KeySigCandidate> buffers(passes.size() * kKeySigCandidates);
    std::array<int, passes.size()> counts{};
    for (const Pass& p : passes)
        p.recogniser->ShareColumns(columns);
    const int staves = std::min(page.GetStaveCount(), kMaxLocStaves);
    // The count goes in and comes back, so a recogniser goes on in its slice from where the stave
    // before left off.
    for (int i = 0; i < staves; ++i)
        for (size_t p = 0; p < passes.size(); ++p)
            counts[p] = passes[p].recogniser->RunStave(i, &buffers[p * kKeySigCandidates], counts[p]);
    for (size_t p = 0; p < passes.size(); ++p)
        AppendTo(&buffers[p * kKeySigCandidates], std::min(counts[p], kKeySigCandidates), passes[p].variant,
                 candidates[size_t(passes[p].group)], page.Overflows());
    // AddResults trims and erases, so it works on a copy and candidates keeps the full lists.
    ResultGroups groups = candidates;
    AddResults(groups);
}

// Strokes inside a sign can have been taken for stems. Those strictly overlapping a sign's box are
// removed from the key's own stave; the key itself is left alone.
void CLocMgrKeySign::MarkAccidentals()
{
    if (!owner)
        return;
    for (const auto& item : items) {
        const auto& key = static_cast<const TKeySignData&>(*item);
        if (key.stave < 0 || key.stave >= kMaxLocStaves)
            continue;
        CStaveLocalizer* stave = owner->GetOrCreateStave(key.stave);
        const auto strip = [&](const LTRBRect& r) {
            // A removal brings the next stem to index m, so m advances only when the stem stays.
            for (int m = 0; m < stave->StemCount();) {
                if (StrictlyOverlap(stave->GetStem(m).stemRect, r))
                    stave->RemoveStem(m);
                else
                    ++m;
            }
        };
        for (int i = 0; i < key.count; ++i)
            strip(key.accidentals[size_t(i)]);
        for (int i = 0; i < key.naturalCount; ++i)
            strip(key.naturals[size_t(i)]);
    }
}

// Removes small keys that are really the accidentals or flags of notes. Keys are matched to stems
// by page rectangle, not by stave index.
void CLocMgrKeySign::DropKeysOnStems()
{
    if (!owner)
        return;
    const CStaveTable* table = owner->StaveTableRef();
    for (int n = 0; n < owner->GetStaveCount(); ++n) {
        CStaveLocalizer* stave = owner->GetStaveAt(n);
        if (!stave)
            continue;
        // Without a table entry the spacing is 0: keys are not widened, and a sign must lie
        // exactly level with a head.
        const int spacing = table && n < kMaxStaves ? table->records[size_t(n)].spacing : 0;
        for (int m = 0; m < stave->StemCount(); ++m) {
            const CLocStem& stem = stave->GetStem(m);
            const LTRBRect flag = stem.flagRect;
            // A chord's own accidentals stand just left of its heads, each level
            // with one of them: two met by such heads within a line spacing are
            // no key change.
            const LTRBRect heads = stem.headCount > 0 ? stem.headsBox : LTRBRect{};
            // All the signs must find a head of this stem at their height; a single one that does
            // not saves the key from this test.
            const auto levelWithHeads = [&](const TKeySignData& key) {
                for (int a = 0; a < key.count + key.naturalCount; ++a) {
                    const LTRBRect& sign =
                        a < key.count ? key.accidentals[size_t(a)] : key.naturals[size_t(a - key.count)];
                    // A recognised flat's box reaches two spacings over its note; other boxes are
                    // centred on it.
                    const bool flat = key.flats && a < key.count && key.recognised == 1;
                    // For a flat with its top at 100 and spacing 20, y is 140, and head centres
                    // from 130 to 150 count as level.
                    const int y = flat ? sign.top + 2 * spacing : (sign.top + sign.bottom) / 2;
                    bool level = false;
                    for (int h = 0; h < std::min(stem.headCount, int(stem.heads.size())) && !level; ++h)
                        level = 2 * std::abs(stem.heads[size_t(h)].CentreY() - y) <= spacing;
                    if (!level)
                        return false;
                }
                return true;
            };
            for (int i = 0; i < int(items.size());) {
                const auto& key = static_cast<const TKeySignData&>(*items[size_t(i)]);
                // Widened on a copy: the held rectangle stays as it was found.
                LTRBRect widened = key.rect;
                widened.right += spacing;
                // Keys of three or more signs are kept whatever they meet. For smaller ones a flag
                // overlap is enough, while meeting the heads also needs the signs to be level with
                // them.
                if ((key.recognised == 1 || key.afterBarline) && key.count + key.naturalCount < 3
                    && (StrictlyOverlap(widened, flag) || (StrictlyOverlap(widened, heads) && levelWithHeads(key))))
                    RemoveItem(i);
                else
                    ++i;
            }
        }
    }
}

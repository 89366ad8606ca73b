/*
 * Keeps each located key signature as a record of its own, with its signs and the bounds round
 * them. AddLocatedKey fills a record from the template search's rectangles, and the bounds grow
 * with each sign taken in. EmitItem later hands the bounds, the accidental count and the kind to
 * the score builder, while MarkInMask erases the signs one by one.
 */
#include "recognition/localisers/LocMgrKeySign.h"

#include <algorithm>

#include "recognition/localisers/WorkImageMask.h"
#include "recognition/run/PageScoreBuilder.h"

void CLocMgrKeySign::TKeySignData::Init(int staveIndex, int flatsFlag) {
    stave = staveIndex;
    flats = flatsFlag;
    rect = {};
    accidentals = {};
    naturals = {};
    count = recognised = naturalCount = 0;
}

// Has to run before the counters go up: at zero signs the rectangle is set outright, as a union
// with the cleared one would stretch the bounds to the page's corner.
void CLocMgrKeySign::TKeySignData::Grow(const LTRBRect& r) {
    if (count + naturalCount == 0) {
        rect = r;
        return;
    }
    rect.left = std::min(rect.left, r.left);
    rect.top = std::min(rect.top, r.top);
    rect.right = std::max(rect.right, r.right);
    rect.bottom = std::max(rect.bottom, r.bottom);
}

bool CLocMgrKeySign::TKeySignData::AddAccidental(const LTRBRect& r) {
    if (count >= int(accidentals.size())) return false;
    Grow(r);
    accidentals[size_t(count++)] = r;
    return true;
}

bool CLocMgrKeySign::TKeySignData::AddNatural(const LTRBRect& r) {
    if (naturalCount >= int(naturals.size())) return false;
    Grow(r);
    naturals[size_t(naturalCount++)] = r;
    return true;
}

CLocMgrKeySign::TKeySignData& CLocMgrKeySign::AddLocatedKey(int stave, int flats, int count,
                                                            const ShortRect* rects) {
    auto record = std::make_unique<TKeySignData>();
    record->Init(stave, flats);
    // A null list gives a key without accidentals, and a count of 10 is cut to 8.
    const int n = rects ? std::clamp(count, 0, 8) : 0;
    for (int i = 0; i < n; ++i)
        record->AddAccidental(LTRBRect{rects[i].left, rects[i].top, rects[i].right, rects[i].bottom});
    items.push_back(std::move(record));
    return static_cast<TKeySignData&>(*items.back());
}

void CLocMgrKeySign::EmitItem(int i, CPageScoreBuilder& builder, int cursor) {
    const TKeySignData& key = Item<TKeySignData>(i);
    LTRBRect r = key.rect;
    // The emitted box starts past the first natural added: a right edge of 40 gives a left edge of
    // 45.
    if (key.naturalCount > 0) r.left = key.naturals[0].right + 5;
    builder.AddKeySignature(cursor, r.left, r.top, r.right, r.bottom, key.count,
                            key.flats ? kKeyKindFlats : kKeyKindSharps);
}

void CLocMgrKeySign::MarkInMask(CWorkImageMask& mask) const {
    for (const auto& held : items) {
        const auto& key = static_cast<const TKeySignData&>(*held);
        for (int i = 0; i < key.count; ++i) mask.EraseRect(key.accidentals[size_t(i)]);
        for (int i = 0; i < key.naturalCount; ++i) mask.EraseRect(key.naturals[size_t(i)]);
    }
}

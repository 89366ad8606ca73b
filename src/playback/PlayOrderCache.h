#pragma once
// The play orders of a document's parts, kept between uses: a part's order is
// built again only when its bar times changed, the document's history
// recorded an edit, or the cache was told to forget. Orders replaced while an iterator may still walk them stay alive
// until the owner collects them.

#include <cstdint>
#include <memory>
#include <vector>

class CMidi;
class CMidiPart;
class CMidiPlayOrder;

class CPlayOrderCache {
public:
    explicit CPlayOrderCache(CMidi* document);
    ~CPlayOrderCache();
    CPlayOrderCache(const CPlayOrderCache&) = delete;
    CPlayOrderCache& operator=(const CPlayOrderCache&) = delete;

    // The part's order; null for a part not linked to a score part.
    CMidiPlayOrder* Get(const CMidiPart* part);
    // Every order is built again on its next use (the score's repeats or jumps may have changed).
    void Forget();
    // Frees the replaced orders; only when no iterator walks them any more.
    void Collect();
    void SetDocument(CMidi* document) { m_document = document; }

private:
    uint64_t EditCount() const;

    struct Slot {
        const CMidiPart* part = nullptr;
        uint64_t revision = 0;
        uint64_t edits = 0;
        bool built = false;
        std::unique_ptr<CMidiPlayOrder> order;
    };

    CMidi* m_document;
    std::vector<Slot> m_slots;
    std::vector<std::unique_ptr<CMidiPlayOrder>> m_retired;
};

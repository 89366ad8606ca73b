#pragma once
// A property set: the items of one registry set by property id, with the
// pages and groups that lay them out in the Properties dialog.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

class CEnfReadStream;
class CEnfWriteStream;
class CPropertyItem;
class CPropertyItemPage;
class CPropertySet;

// One framed group on a page; it lists the items shown in it (the set owns them).
class CPropertyItemGroup {
public:
    struct Frame {
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;
    };

    CPropertyItemGroup(CPropertyItemPage* page, uint32_t labelId, Frame frame, std::string label = {});

    CPropertyItemPage* GetPage() const { return m_page; }
    uint32_t GetLabelId() const { return m_labelId; }
    const std::string& GetLabel() const { return m_label; }
    const Frame& GetFrame() const { return m_frame; }
    // Lists the item unless the group already holds its id.
    void AddItem(CPropertyItem& item);
    const std::map<uint32_t, CPropertyItem*>& Items() const { return m_items; }

private:
    CPropertyItemPage* m_page;
    uint32_t m_labelId;
    std::string m_label;
    Frame m_frame;
    std::map<uint32_t, CPropertyItem*> m_items;
};

// One page of the Properties dialog, titled by a string id.
class CPropertyItemPage {
public:
    CPropertyItemPage(CPropertySet* set, uint32_t labelId, std::string title = {});
    ~CPropertyItemPage();

    CPropertySet* GetSet() const { return m_set; }
    uint32_t GetLabelId() const { return m_labelId; }
    const std::string& GetTitle() const { return m_title; }
    std::map<int, std::unique_ptr<CPropertyItemGroup>>& Groups() { return m_groups; }
    const std::map<int, std::unique_ptr<CPropertyItemGroup>>& Groups() const { return m_groups; }

private:
    CPropertySet* m_set;
    uint32_t m_labelId;
    std::string m_title;
    std::map<int, std::unique_ptr<CPropertyItemGroup>> m_groups;
};

class CPropertySet {
public:
    using ItemMap = std::map<uint32_t, std::unique_ptr<CPropertyItem>>;

    // Only a persisting set (the application's) writes to the profile.
    explicit CPropertySet(bool persist);
    ~CPropertySet();
    CPropertySet(const CPropertySet&) = delete;
    CPropertySet& operator=(const CPropertySet&) = delete;

    bool IsPersistent() const { return m_persist; }
    const std::string& GetTitle() const { return m_title; }
    void SetTitle(std::string title) { m_title = std::move(title); }

    // The item of an id, or null.
    CPropertyItem* Find(uint32_t id) const;
    // Takes the item unless its id is already defined (the first definition
    // stays); answers the item now in the set, or null when it was refused.
    CPropertyItem* AddItem(std::unique_ptr<CPropertyItem> item);
    const ItemMap& Items() const { return m_items; }

    std::map<int, std::unique_ptr<CPropertyItemPage>>& Pages() { return m_pages; }
    const std::map<int, std::unique_ptr<CPropertyItemPage>>& Pages() const { return m_pages; }

    void ExchangeAll(bool toValue);
    // Writes every item to the profile; nothing unless the set persists.
    void SaveAll();
    void ReloadAll(bool toEdit);
    void ResetAll();

    // Reads (id, record) pairs up to an id of 0 into the values. Records of
    // ids the set lacks are skipped by their type byte.
    void Read(CEnfReadStream& stream);
    // Writes every item as (id, record) in ascending id order, then an id of 0.
    void Write(CEnfWriteStream& stream) const;

private:
    bool m_persist;
    std::string m_title;
    std::map<int, std::unique_ptr<CPropertyItemPage>> m_pages;
    ItemMap m_items;
};

// The state of a running schema definition: where new pages, groups and
// items go, and the last item, to which control definitions attach.
struct CPropertyDefinitionCursor {
    CPropertySet* set = nullptr;
    CPropertyItemPage* page = nullptr;
    int nextPageIndex = 0;
    CPropertyItemGroup* group = nullptr;
    // Counts on across pages.
    int nextGroupIndex = 0;
    CPropertyItem* lastItem = nullptr;

    // Points at a new set with nothing current.
    void Reset(CPropertySet* newSet) { *this = CPropertyDefinitionCursor{newSet}; }
};

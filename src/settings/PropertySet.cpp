/*
 * Owns settings by id and moves them in bulk between value, edit copy, profile and stream. The
 * set's map holds the items, while groups keep plain pointers to them for layout, so a group's
 * pointers are good as long as the set lives. The bulk methods walk the map in ascending id order
 * and leave the work to each item's virtual methods. Write ends its list with an id of 0, and Read
 * relies on that to stop.
 */
#include "settings/PropertySet.h"

#include "score/stream/EnfStream.h"
#include "settings/PropertyItems.h"

CPropertyItemGroup::CPropertyItemGroup(CPropertyItemPage* page, uint32_t labelId, Frame frame,
                                       std::string label)
    : m_page(page), m_labelId(labelId), m_label(std::move(label)), m_frame(frame)
{
}

void CPropertyItemGroup::AddItem(CPropertyItem& item)
{
    m_items.emplace(item.GetId(), &item);
}

CPropertyItemPage::CPropertyItemPage(CPropertySet* set, uint32_t labelId, std::string title)
    : m_set(set), m_labelId(labelId), m_title(std::move(title))
{
}

CPropertyItemPage::~CPropertyItemPage() = default;

CPropertySet::CPropertySet(bool persist) : m_persist(persist) {}

// Defined here because destroying the owned items needs the complete CPropertyItem, which the
// header only declares.
CPropertySet::~CPropertySet() = default;

CPropertyItem* CPropertySet::Find(uint32_t id) const
{
    const auto found = m_items.find(id);
    return found == m_items.end() ? nullptr : found->second.get();
}

CPropertyItem* CPropertySet::AddItem(std::unique_ptr<CPropertyItem> item)
{
    if (!item)
        return nullptr;
    const uint32_t id = item->GetId();
    const auto [at, added] = m_items.emplace(id, std::move(item));
    return added ? at->second.get() : nullptr;
}

void CPropertySet::ExchangeAll(bool toValue)
{
    for (auto& [id, item] : m_items)
        item->ExchangeEdit(toValue);
}

void CPropertySet::SaveAll()
{
    if (!m_persist)
        return;
    for (auto& [id, item] : m_items)
        item->SaveToProfile();
}

// Unlike SaveAll this does not test m_persist, so a set that does not persist still takes profile
// values.
void CPropertySet::ReloadAll(bool toEdit)
{
    for (auto& [id, item] : m_items)
        item->LoadFromProfile(toEdit);
}

void CPropertySet::ResetAll()
{
    for (auto& [id, item] : m_items)
        item->ResetEditToDefault();
}

void CPropertySet::Read(CEnfReadStream& stream)
{
    for (uint32_t id = stream.ReadU32(); id != 0; id = stream.ReadU32()) {
        if (CPropertyItem* item = Find(id)) {
            item->ReadStream(stream);
            continue;
        }
        // An unknown id: peek at its type byte and drop the record. A byte
        // that no item kind uses (after a command item's bare id it is the
        // next id's high byte) means there is no record to drop.
        const char typeCode = static_cast<char>(stream.ReadU8());
        // The byte goes back because ReadStream consumes a whole record, type byte included.
        stream.StepBack(1);
        if (const auto dropped = CreatePropertyItemOfType(typeCode, id))
            dropped->ReadStream(stream);
    }
}

void CPropertySet::Write(CEnfWriteStream& stream) const
{
    for (const auto& [id, item] : m_items) {
        stream.WriteU32(id);
        item->WriteStream(stream);
    }
    stream.WriteU32(0);
}

/*
 * Keeps two sets of typed items, preferences and settings, and gives access to their values by id.
 * Beginning a set points the shared definition cursor at it; the Define calls then add items to
 * that set and to the current group, and leave the newest as the cursor's last item for the
 * control definitions that follow. Getters and setters find an item by id and type, and setters
 * also save it when the set persists. Calls on the whole registry take the preference set before
 * the setting set and skip a missing one.
 */
#include "settings/PropertiesOwner.h"

#include "settings/PropertyItems.h"
#include "settings/PropertySet.h"

namespace {

// The item of an id when it has the type of `Item`, else null. A file path
// item ('p') is not a string item ('s') here.
template <class Item>
Item* FindTyped(const CPropertySet* set, uint32_t id)
{
    // static_cast checks nothing at run time, so the comparison of type codes is what keeps the
    // cast valid. An item class that shared another's code would be cast to the wrong type.
    CPropertyItem* item = set ? set->Find(id) : nullptr;
    return item && item->GetTypeCode() == Item::kTypeCode ? static_cast<Item*>(item) : nullptr;
}

template <class Item, class Result>
Result GetValue(const CPropertySet* set, uint32_t id, Result withoutSet, Result undefined)
{
    if (!set)
        return withoutSet;
    const Item* item = FindTyped<Item>(set, id);
    // A stored value can equal the fallback: an int item that holds -1 looks the same to the
    // caller as an id that is not defined.
    return item ? Result(item->GetValue()) : undefined;
}

template <class Item, class Value>
void SetValue(CPropertySet* set, uint32_t id, Value value)
{
    Item* item = FindTyped<Item>(set, id);
    if (!item)
        return;
    // The item takes the value before it is saved, because SaveToProfile writes what the item
    // holds.
    item->SetValue(std::move(value));
    if (set->IsPersistent())
        item->SaveToProfile();
}

const std::string kUndefinedText = "error";

} // namespace

IPropertiesOwner::IPropertiesOwner()
    : m_cursor(std::make_unique<CPropertyDefinitionCursor>()), m_defaultFont(DefaultLogFont())
{
}

// Defined here because unique_ptr can delete only complete types, and the header merely declares
// the set and the cursor. Without the explicit resets, members would go in reverse order of
// declaration, the cursor first.
IPropertiesOwner::~IPropertiesOwner()
{
    // The sets, with everything in them, go before the cursor that points into them.
    m_prefSet.reset();
    m_settingSet.reset();
    m_cursor.reset();
}

// ---------------------------------------------------------------- definitions

void IPropertiesOwner::BeginSet(std::unique_ptr<CPropertySet>& set, bool persist)
{
    // The assignment destroys the former set and its items, so the cursor has to be reset right
    // after it. Item pointers kept from earlier Define calls on that set are no longer valid.
    set = std::make_unique<CPropertySet>(persist);
    m_cursor->Reset(set.get());
}

void IPropertiesOwner::BeginPrefSet(bool persist)
{
    BeginSet(m_prefSet, persist);
}

void IPropertiesOwner::BeginSettingSet(bool persist)
{
    BeginSet(m_settingSet, persist);
}

void IPropertiesOwner::SetPrefTitle(std::string title)
{
    // Without a preference set the title is dropped, so BeginPrefSet has to come first.
    if (m_prefSet)
        m_prefSet->SetTitle(std::move(title));
}

CPropertyItem* IPropertiesOwner::AddDefinedItem(std::unique_ptr<CPropertyItem> item, bool load)
{
    // Loading comes first, while the item is still owned here; after the move below only the
    // pointer answered by the set may be used.
    if (load)
        item->LoadFromProfile(false);
    CPropertyDefinitionCursor& cursor = *m_cursor;
    // The set owns its items, so an item that no set takes is dropped.
    CPropertyItem* added = cursor.set ? cursor.set->AddItem(std::move(item)) : nullptr;
    // A null answer means that no set took the item, and the group must not list an item that is
    // about to be destroyed.
    if (added && cursor.group)
        cursor.group->AddItem(*added);
    // Null is stored too, so the controls described after a refused duplicate are dropped by
    // AttachControl instead of landing on the item defined before it.
    cursor.lastItem = added;
    return added;
}

CPropertyItem_bool* IPropertiesOwner::DefineBool(uint32_t id, bool load, bool defaultValue)
{
    // The cast back is valid because the answer is either the item just made or null, not an older
    // item of the same id, which could have another type.
    return static_cast<CPropertyItem_bool*>(AddDefinedItem(
        std::make_unique<CPropertyItem_bool>(m_cursor->group, id, defaultValue), load));
}

CPropertyItem_int* IPropertiesOwner::DefineInt(uint32_t id, bool load, int32_t defaultValue)
{
    return static_cast<CPropertyItem_int*>(AddDefinedItem(
        std::make_unique<CPropertyItem_int>(m_cursor->group, id, defaultValue), load));
}

CPropertyItem_dword* IPropertiesOwner::DefineDword(uint32_t id, bool load, uint32_t defaultValue)
{
    return static_cast<CPropertyItem_dword*>(AddDefinedItem(
        std::make_unique<CPropertyItem_dword>(m_cursor->group, id, defaultValue), load));
}

CPropertyItem_double* IPropertiesOwner::DefineDouble(uint32_t id, bool load, double defaultValue)
{
    return static_cast<CPropertyItem_double*>(AddDefinedItem(
        std::make_unique<CPropertyItem_double>(m_cursor->group, id, defaultValue), load));
}

CPropertyItem_string* IPropertiesOwner::DefineString(uint32_t id, bool load,
                                                     std::string defaultValue,
                                                     bool emptyMeansDefault)
{
    auto item =
        std::make_unique<CPropertyItem_string>(m_cursor->group, id, std::move(defaultValue));
    // The load is done here because the test for an empty text needs the loaded value; the false
    // passed below keeps AddDefinedItem from loading again.
    if (load) {
        item->LoadFromProfile(false);
        // `defaultValue` was moved into the item above, so the default has to be read back from
        // there.
        if (emptyMeansDefault && item->GetValue().empty())
            item->SetValue(item->GetDefault());
    }
    return static_cast<CPropertyItem_string*>(AddDefinedItem(std::move(item), false));
}

CPropertyItem_command* IPropertiesOwner::DefineCommand(uint32_t id, uint32_t commandId)
{
    return static_cast<CPropertyItem_command*>(AddDefinedItem(
        std::make_unique<CPropertyItem_command>(m_cursor->group, id, commandId), false));
}

// ---------------------------------------------------------------- values

bool IPropertiesOwner::GetPrefBool(uint32_t id) const
{
    return GetValue<CPropertyItem_bool>(m_prefSet.get(), id, false, false);
}

int32_t IPropertiesOwner::GetPrefInt(uint32_t id) const
{
    return GetValue<CPropertyItem_int>(m_prefSet.get(), id, 0, -1);
}

double IPropertiesOwner::GetPrefDouble(uint32_t id) const
{
    return GetValue<CPropertyItem_double>(m_prefSet.get(), id, 0.0, -1.0);
}

uint32_t IPropertiesOwner::GetPrefDword(uint32_t id) const
{
    return GetValue<CPropertyItem_dword>(m_prefSet.get(), id, 0u, 0u);
}

std::string IPropertiesOwner::GetPrefString(uint32_t id) const
{
    return GetValue<CPropertyItem_string>(m_prefSet.get(), id, std::string(), kUndefinedText);
}

bool IPropertiesOwner::GetSettingBool(uint32_t id) const
{
    return GetValue<CPropertyItem_bool>(m_settingSet.get(), id, false, false);
}

int32_t IPropertiesOwner::GetSettingInt(uint32_t id) const
{
    return GetValue<CPropertyItem_int>(m_settingSet.get(), id, 0, -1);
}

uint32_t IPropertiesOwner::GetSettingDword(uint32_t id) const
{
    return GetValue<CPropertyItem_dword>(m_settingSet.get(), id, 0u, 0u);
}

std::string IPropertiesOwner::GetSettingString(uint32_t id) const
{
    return GetValue<CPropertyItem_string>(m_settingSet.get(), id, std::string(), kUndefinedText);
}

void IPropertiesOwner::SetPrefBool(uint32_t id, bool value)
{
    SetValue<CPropertyItem_bool>(m_prefSet.get(), id, value);
}

void IPropertiesOwner::SetPrefInt(uint32_t id, int32_t value)
{
    SetValue<CPropertyItem_int>(m_prefSet.get(), id, value);
}

void IPropertiesOwner::SetPrefDword(uint32_t id, uint32_t value)
{
    SetValue<CPropertyItem_dword>(m_prefSet.get(), id, value);
}

void IPropertiesOwner::SetSettingBool(uint32_t id, bool value)
{
    SetValue<CPropertyItem_bool>(m_settingSet.get(), id, value);
}

void IPropertiesOwner::SetSettingInt(uint32_t id, int32_t value)
{
    SetValue<CPropertyItem_int>(m_settingSet.get(), id, value);
}

void IPropertiesOwner::SetSettingDword(uint32_t id, uint32_t value)
{
    SetValue<CPropertyItem_dword>(m_settingSet.get(), id, value);
}

void IPropertiesOwner::SetSettingString(uint32_t id, std::string value)
{
    SetValue<CPropertyItem_string>(m_settingSet.get(), id, std::move(value));
}

// ---------------------------------------------------------------- whole registry

void IPropertiesOwner::RestoreDefaults()
{
    for (CPropertySet* set : {m_prefSet.get(), m_settingSet.get()}) {
        if (set) {
            // The reset comes before ExchangeAll, which therefore works with the defaults and not
            // with the values they replace.
            set->ResetAll();
            set->ExchangeAll(true);
        }
    }
}

void IPropertiesOwner::ReloadFromProfile()
{
    for (CPropertySet* set : {m_prefSet.get(), m_settingSet.get()}) {
        if (set) {
            set->ReloadAll(true);
            set->ExchangeAll(true);
        }
    }
}

void IPropertiesOwner::ReadStream(CEnfReadStream& stream)
{
    // Nothing is written at this level to mark a missing set. Reading needs the same sets defined,
    // in the same order, as when the stream was written, or one set would start on the other's
    // data.
    if (m_prefSet)
        m_prefSet->Read(stream);
    if (m_settingSet)
        m_settingSet->Read(stream);
}

void IPropertiesOwner::WriteStream(CEnfWriteStream& stream) const
{
    if (m_prefSet)
        m_prefSet->Write(stream);
    if (m_settingSet)
        m_settingSet->Write(stream);
}

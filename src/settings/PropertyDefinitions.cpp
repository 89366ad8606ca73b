// The page, group and control definitions of the Properties dialog.

#include "platform/StringTable.h"
#include "settings/PropertiesOwner.h"
#include "settings/PropertyItems.h"
#include "settings/PropertySet.h"

// The text is looked up once, at construction, so the definitions below can copy `text` without
// caring whether the label came from an id or a literal. Id 0 skips the string table and leaves
// the text empty.
CPropertyText::CPropertyText(uint32_t stringId)
    : id(stringId), text(stringId ? LoadResString(stringId) : std::string())
{
}

void IPropertiesOwner::DefinePage(const CPropertyText& label)
{
    CPropertyDefinitionCursor& cursor = *m_cursor;
    if (!cursor.set)
        return;
    const int index = cursor.nextPageIndex++;
    auto page = std::make_unique<CPropertyItemPage>(cursor.set, label.id, label.text);
    // The cursor takes the raw pointer before the move empties `page`; the set's page table then
    // keeps the object alive. The cursor's group is not changed here, so a DefineGroup has to
    // follow before items are defined for the new page.
    cursor.page = page.get();
    cursor.set->Pages()[index] = std::move(page);
}

void IPropertiesOwner::DefineGroup(const CPropertyText& label, int32_t left, int32_t top,
                                   int32_t right, int32_t bottom)
{
    CPropertyDefinitionCursor& cursor = *m_cursor;
    if (!cursor.page)
        return;
    // DefinePage leaves this counter alone, so numbers run on across pages: two groups on one page
    // and the first group of the next get three successive numbers.
    const int index = cursor.nextGroupIndex++;
    auto group = std::make_unique<CPropertyItemGroup>(
        cursor.page, label.id, CPropertyItemGroup::Frame{left, top, right, bottom}, label.text);
    cursor.group = group.get();
    cursor.page->Groups()[index] = std::move(group);
}

void IPropertiesOwner::AttachControl(CPropertyControl control, int role)
{
    CPropertyItem* item = m_cursor->lastItem;
    // The last item is null when none was defined or the set refused a duplicate. Dropping the
    // control lets a schema describe it without testing the answer of the Define call.
    if (!item)
        return;
    switch (role) {
    case kRoleEditor:
        // Radio buttons of one item take successive ids: item 0x200 with offsets 0, 1 and 2 gives
        // 0x200, 0x201 and 0x202. The ids just after such an item must therefore stay free of
        // other editors.
        control.controlId = item->GetId() + (control.kind == kControlRadio ? control.offset : 0);
        item->SetEditorKind(control.kind);
        break;
    // Item 0x200 gives 0x4200, which stays clear of the editors as long as their ids are below
    // 0x4000.
    case kRoleDisplay: control.controlId = item->GetId() + kDisplayControlOffset; break;
    default:
        // Labels share these fixed ids, so one label cannot be told from another by its id.
        control.controlId = control.kind == kControlStatic ? kLabelStaticId : kLabelControlId;
        break;
    }
    // DefinePage has already moved the counter on, so the current page is one less.
    control.pageIndex = m_cursor->nextPageIndex - 1;
    item->AddControl(std::move(control));
}

void IPropertiesOwner::AddStatic(const CPropertyText& label, CPropertyRect rect, int role,
                                 int fill, uint32_t fillColour)
{
    AddText(label.text, rect, role, fill, fillColour);
}

void IPropertiesOwner::AddText(std::string text, CPropertyRect rect, int role, int fill,
                               uint32_t fillColour)
{
    CPropertyControl control;
    control.kind = kControlStatic;
    control.texts.push_back(std::move(text));
    control.rect = rect;
    control.fill = fill;
    control.fillColour = fillColour;
    AttachControl(std::move(control), role);
}

namespace {

CPropertyControl Captioned(int kind, const CPropertyText& label, CPropertyRect rect)
{
    CPropertyControl control;
    control.kind = kind;
    control.texts.push_back(label.text);
    control.rect = rect;
    return control;
}

} // namespace

void IPropertiesOwner::AddButton(const CPropertyText& label, CPropertyRect rect, int role)
{
    AttachControl(Captioned(kControlButton, label, rect), role);
}

void IPropertiesOwner::AddCheckBox(const CPropertyText& label, CPropertyRect rect, int role)
{
    AttachControl(Captioned(kControlCheckBox, label, rect), role);
}

void IPropertiesOwner::AddRadioButton(const CPropertyText& label, CPropertyRect rect, int role,
                                      int offset)
{
    CPropertyControl control = Captioned(kControlRadio, label, rect);
    control.offset = offset;
    AttachControl(std::move(control), role);
}

void IPropertiesOwner::AddEdit(CPropertyRect rect, int role, int companion, int low, int high,
                               CPropertyRect companionRect, const CPropertyText& companionLabel)
{
    // The text kept for an edit is the label of its companion, not the content of the edit, and
    // the entry is present even when that label is empty.
    CPropertyControl control = Captioned(kControlEdit, companionLabel, rect);
    control.companion = companion;
    control.low = low;
    control.high = high;
    control.companionRect = companionRect;
    AttachControl(std::move(control), role);
}

void IPropertiesOwner::AddComboTexts(std::vector<std::string> texts, CPropertyRect rect, int role,
                                     bool sorted)
{
    CPropertyControl control;
    control.kind = kControlList;
    control.texts = std::move(texts);
    control.rect = rect;
    control.sorted = sorted;
    AttachControl(std::move(control), role);
}

void IPropertiesOwner::AddComboIds(std::initializer_list<uint32_t> ids, CPropertyRect rect,
                                   int role)
{
    std::vector<std::string> texts;
    for (const uint32_t id : ids)
        texts.push_back(LoadResString(id));
    // Unsorted, so the entries keep the order of the ids given.
    AddComboTexts(std::move(texts), rect, role, false);
}

void IPropertiesOwner::AddComboSource(PropertyListSource source, CPropertyRect rect, int role,
                                      bool sorted)
{
    CPropertyControl control;
    control.kind = kControlList;
    control.rect = rect;
    control.sorted = sorted;
    // `texts` stays empty here; the source alone says where the entries come from.
    control.listSource = source;
    AttachControl(std::move(control), role);
}

void IPropertiesOwner::AddSlider(CPropertyRect rect, int low, int high, int role, int companion,
                                 CPropertyRect companionRect, std::string format)
{
    CPropertyControl control;
    control.kind = kControlSlider;
    control.rect = rect;
    control.low = low;
    control.high = high;
    control.companion = companion;
    control.companionRect = companionRect;
    // For a slider the one text is the format of its value label: under printf rules "%d%%" shows
    // 40 as 40%.
    control.texts.push_back(std::move(format));
    AttachControl(std::move(control), role);
}

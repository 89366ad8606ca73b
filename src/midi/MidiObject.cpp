/*
 * Sets the selected, marked and stored-mark flags across trees of MIDI objects. Each container
 * operation fetches its direct children with GetChildren, and ForEachChild sends containers back
 * into the same operation while events get their flag at once, so a call reaches the whole
 * subtree. MarkRange differs: it stores a time range and hands that down without touching events
 * at this level.
 */
#include "midi/MidiObject.h"

// The flag goes through the virtual accessors both ways, so a subclass that computes its mark has
// the computed answer stored, and the result is what the object reports afterwards.
bool CMidiObject::StoreMark()
{
    SetStoredMark(IsMarked());
    return GetStoredMark();
}

namespace {

// The dynamic type decides the branch, so a container never receives the event call.
template <class ContainerCall, class EventCall>
void ForEachChild(const std::vector<CMidiObject*>& children, ContainerCall container, EventCall event)
{
    for (CMidiObject* child : children) {
        if (!child)
            continue;
        if (auto* range = dynamic_cast<CMidiRangeSelectionObject*>(child))
            container(*range);
        else
            event(*child);
    }
}

} // namespace

void CMidiRangeSelectionObject::SelectAll(bool includeSelf)
{
    if (includeSelf)
        Select();
    std::vector<CMidiObject*> children;
    GetChildren(children);
    ForEachChild(
        children, [&](CMidiRangeSelectionObject& c) { c.SelectAll(includeSelf); },
        [](CMidiObject& e) { e.Select(); });
}

void CMidiRangeSelectionObject::DeselectAll(bool includeSelf)
{
    std::vector<CMidiObject*> children;
    GetChildren(children);
    ForEachChild(
        children, [&](CMidiRangeSelectionObject& c) { c.DeselectAll(includeSelf); },
        [](CMidiObject& e) { e.Deselect(); });
    if (includeSelf)
        Deselect();
}

void CMidiRangeSelectionObject::MarkRange(int32_t from, int32_t to, uint32_t voiceMask)
{
    // With a range end of 1920, a start of 1919 is kept as given, while 1920 stores -1 and -1, the
    // open range.
    if (from < GetRangeEnd()) {
        m_markedFrom = from;
        m_markedTo = to;
    } else {
        m_markedFrom = -1;
        m_markedTo = -1;
    }
    Mark();
    MarkRangeInChildren(voiceMask);
}

void CMidiRangeSelectionObject::MarkRangeInChildren(uint32_t voiceMask)
{
    std::vector<CMidiObject*> children;
    GetChildren(children);
    ForEachChild(
        children, [&](CMidiRangeSelectionObject& c) { c.MarkRange(m_markedFrom, m_markedTo, voiceMask); },
        [](CMidiObject&) {});
}

void CMidiRangeSelectionObject::MarkAll(bool includeSelf)
{
    // Dropping the stored range keeps an earlier MarkRange from still being reported once
    // everything is marked.
    m_markedFrom = -1;
    m_markedTo = -1;
    if (includeSelf)
        Mark();
    std::vector<CMidiObject*> children;
    GetChildren(children);
    ForEachChild(
        children, [&](CMidiRangeSelectionObject& c) { c.MarkAll(includeSelf); },
        [](CMidiObject& e) { e.Mark(); });
}

void CMidiRangeSelectionObject::UnmarkAll(bool includeSelf)
{
    m_markedFrom = -1;
    m_markedTo = -1;
    std::vector<CMidiObject*> children;
    GetChildren(children);
    ForEachChild(
        children, [&](CMidiRangeSelectionObject& c) { c.UnmarkAll(includeSelf); },
        [](CMidiObject& e) { e.Unmark(); });
    if (includeSelf)
        Unmark();
}

void CMidiRangeSelectionObject::SetStoredMarkAll(bool value, bool includeSelf)
{
    std::vector<CMidiObject*> children;
    GetChildren(children);
    ForEachChild(
        children, [&](CMidiRangeSelectionObject& c) { c.SetStoredMarkAll(value, includeSelf); },
        [&](CMidiObject& e) { e.SetStoredMark(value); });
    if (includeSelf)
        SetStoredMark(value);
}

void CMidiRangeSelectionObject::StoreMarkAll(bool includeSelf)
{
    std::vector<CMidiObject*> children;
    GetChildren(children);
    ForEachChild(
        children, [&](CMidiRangeSelectionObject& c) { c.StoreMarkAll(includeSelf); },
        [](CMidiObject& e) { e.StoreMark(); });
    if (includeSelf)
        StoreMark();
}

/*
 * Shares style objects between groups by reference count and hands a measure's regeneration to
 * them. AddStyle and CopyFrom take one reference for each entry they put in m_styles, and
 * RemoveStyle and Clear give it back. The loops that call into styles run over a copy of the list,
 * so a change to m_styles during such a call does not invalidate the iteration.
 */
#include "midi/MidiStyles.h"

#include <algorithm>

#include "midi/MidiGrid.h"

void CMidiStyle::Release()
{
    // The count starts at zero, so a Release without an earlier AddReference deletes the style
    // too.
    if (--m_references < 1)
        delete this;
}

void CMidiStyle::MarkDirty(CMidiMeasure* measure)
{
    CMidiNoteGroup::MarkDirty(measure);
}

void CMidiStylesGroup::ApplyBeforeGroups(CMidiMeasure* measure)
{
    for (CMidiStyle* style : std::vector<CMidiStyle*>(m_styles))
        style->ApplyBeforeGroups(measure);
}

void CMidiStylesGroup::ApplyAfterGroups(CMidiMeasure* measure)
{
    for (CMidiStyle* style : std::vector<CMidiStyle*>(m_styles))
        style->ApplyAfterGroups(measure);
}

void CMidiStylesGroup::MarkDirty(CMidiMeasure* measure)
{
    if (!measure)
        return;
    measure->UpdateNoteGroups(false);
    for (CMidiStyle* style : std::vector<CMidiStyle*>(m_styles))
        style->MarkDirty(measure);
}

CMidiStylesGroup::CMidiStylesGroup() = default;

CMidiStylesGroup::~CMidiStylesGroup()
{
    Clear();
}

CMidiStyle* CMidiStylesGroup::GetStyle(int index) const
{
    if (index < 0 || index >= GetStyleCount())
        return nullptr;
    return m_styles[static_cast<std::size_t>(index)];
}

CMidiStyle* CMidiStylesGroup::FindStyle(int kind) const
{
    const auto it = std::find_if(m_styles.begin(), m_styles.end(), [kind](const CMidiStyle* s) {
        return s->GetKind() == kind;
    });
    return it == m_styles.end() ? nullptr : *it;
}

void CMidiStylesGroup::AddStyle(CMidiStyle* style)
{
    if (!style)
        return;
    style->AddReference();
    // List order is working order, so the randomizer runs after the others.
    if (style->GetKind() == CMidiStyle::kKindRandomizer)
        m_styles.push_back(style);
    else
        m_styles.insert(m_styles.begin(), style);
}

void CMidiStylesGroup::RemoveStyle(int kind)
{
    const auto it = std::find_if(m_styles.begin(), m_styles.end(), [kind](const CMidiStyle* s) {
        return s->GetKind() == kind;
    });
    if (it == m_styles.end())
        return;
    CMidiStyle* style = *it;
    m_styles.erase(it);
    style->Release();
}

void CMidiStylesGroup::Clear()
{
    std::vector<CMidiStyle*> styles;
    // Emptied first, so nothing reached from a style's destructor finds a deleted style in the
    // list.
    styles.swap(m_styles);
    for (CMidiStyle* style : styles)
        style->Release();
}

void CMidiStylesGroup::CopyFrom(const CMidiStylesGroup& other)
{
    if (&other == this)
        return;
    Clear();
    // Appending keeps the source order, which AddStyle would reverse for styles other than the
    // randomizer.
    for (CMidiStyle* style : other.m_styles) {
        style->AddReference();
        m_styles.push_back(style);
    }
}

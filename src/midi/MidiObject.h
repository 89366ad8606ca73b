#pragma once
// The selection state of MIDI objects: every object has a selected, a
// marked and a stored mark flag; containers apply them to whole subtrees.

#include <cstdint>
#include <vector>

#include "score/TwinLink.h"

class CMidiObject : public CMidiSyncObject {
public:
    int32_t GetId() const { return m_id; }
    void SetId(int32_t id) { m_id = id; }

    virtual bool IsSelected() const { return m_selected; }
    virtual void Select() { m_selected = true; }
    virtual void Deselect() { m_selected = false; }
    virtual bool IsMarked() const { return m_marked; }
    virtual void Mark() { m_marked = true; }
    virtual void Unmark() { m_marked = false; }
    virtual bool GetStoredMark() const { return m_storedMark; }
    virtual void SetStoredMark(bool value) { m_storedMark = value; }
    // Commits the marked flag (as the object answers it) to the stored mark.
    virtual bool StoreMark();

protected:
    explicit CMidiObject(int32_t id) : m_id(id) {}

private:
    int32_t m_id = -1;
    bool m_selected = false;
    bool m_marked = false;
    bool m_storedMark = false;
};

class CMidiRangeSelectionObject : public CMidiObject {
public:
    virtual void SelectAll(bool includeSelf);
    virtual void DeselectAll(bool includeSelf);
    // Marks the events between two times (inclusive, -1 open) whose voice passes the mask.
    virtual void MarkRange(int32_t from, int32_t to, uint32_t voiceMask);
    virtual void MarkAll(bool includeSelf);
    virtual void UnmarkAll(bool includeSelf);
    virtual void SetStoredMarkAll(bool value, bool includeSelf);
    virtual void StoreMarkAll(bool includeSelf);

    int32_t GetMarkedFrom() const { return m_markedFrom; }
    int32_t GetMarkedTo() const { return m_markedTo; }

protected:
    using CMidiObject::CMidiObject;

    // The children in container order: containers and events; null entries are skipped.
    virtual void GetChildren(std::vector<CMidiObject*>& children) const = 0;
    // The end of the container's time, from which on a range means the whole container.
    virtual int32_t GetRangeEnd() const { return 0; }
    // Passes the stored range on: containers to their children, measures to their events.
    virtual void MarkRangeInChildren(uint32_t voiceMask);

private:
    int32_t m_markedFrom = -1;
    int32_t m_markedTo = -1;
};

#pragma once
// Iterators over the events of the MIDI model in the order they sound,
// forward or backward. A track iterator walks one track, following a part's
// play order (repeats and jumps unfolded) when it has one, else the chain of
// bars; a flat iterator merges one track iterator per track of a document or
// part into one time-ordered stream.

#include <climits>
#include <cstdint>
#include <vector>

class CMidi;
class CMidiMeasure;
class CMidiPart;
class CMidiPlayOrder;
class CMidiSystem;
class CMidiTrack;
class CMidiTrackEvent;
class CPlayOrderCache;

constexpr int32_t kIteratorTimeFirst = INT32_MIN;
constexpr int32_t kIteratorTimeLast = INT32_MAX;

// Where an iterator stands: an event, a bar marker (a sounding measure and no
// event) or nothing. Step: 1 entered or stepped forward, -1 stepped backward,
// 0 cleared; the feeder keeps its progress through a multi-word event there.
struct CMidiIteratorPosition {
    CMidiMeasure* sounding = nullptr;
    CMidiTrackEvent* event = nullptr;
    int step = 0;

    void Clear()
    {
        sounding = nullptr;
        event = nullptr;
        step = 0;
    }
    bool Set(CMidiTrackEvent* e, int s);
    // Keeps the measure only for a marker or an event of another measure.
    bool SetAt(CMidiTrackEvent* e, CMidiMeasure* measure, int s);
    bool IsEmpty() const { return !event && !sounding; }
    bool IsBarMarker() const { return !event && sounding; }
    CMidiMeasure* GetMeasure() const;
    CMidiPart* GetPart() const;
    // Score time: the sounding bar's start plus the event's in-bar time; a marker's bar start.
    int32_t GetTime() const;
    bool operator==(const CMidiIteratorPosition& other) const = default;
};

class IMidiIterator {
public:
    virtual void Seek(int kind, int32_t time) = 0;
    virtual void SeekInDirection(bool forward, int kind, int32_t time) = 0;
    virtual bool Next() = 0;
    virtual CMidiSystem* GetSystem() const = 0;
    virtual int32_t GetTime(int kind) const = 0;
    int32_t GetDefaultTime() const { return GetTime(0); }
    virtual bool IsBeforeStart() const = 0;
    virtual bool IsAtEnd() const = 0;
    bool IsValid() const { return !IsBeforeStart() && !IsAtEnd(); }
    virtual bool IsForward() const = 0;

protected:
    ~IMidiIterator() = default;
};

class CMidiTrackIterator : public IMidiIterator {
public:
    CMidiTrackIterator(bool forward, CMidiTrack* track, CMidiPlayOrder* order, bool ownsOrder);
    virtual ~CMidiTrackIterator();
    CMidiTrackIterator(const CMidiTrackIterator&) = delete;
    CMidiTrackIterator& operator=(const CMidiTrackIterator&) = delete;

    void Seek(int kind, int32_t time) override;
    void SeekInDirection(bool forward, int kind, int32_t time) override;
    bool Next() override;
    CMidiSystem* GetSystem() const override { return m_bar; }
    int32_t GetTime(int kind) const override;
    bool IsBeforeStart() const override { return m_beforeStart; }
    bool IsAtEnd() const override { return !m_beforeStart && m_position.IsEmpty(); }
    bool IsForward() const override { return m_forward; }
    virtual void SeekToBar(int kind, int32_t time);
    virtual void SeekToBarInDirection(bool forward, int kind, int32_t time);

    void SetDirection(bool forward);
    CMidiMeasure* GetSoundingMeasure(CMidiSystem* bar) const;
    CMidiSystem* GetPreviousEntrySystem() const;
    CMidiSystem* GetNextEntrySystem() const;
    CMidiSystem* GetPreviousPlayedSystem() const;

    const CMidiIteratorPosition& GetPosition() const { return m_position; }
    CMidiIteratorPosition& Position() { return m_position; }
    CMidiTrack* GetTrack() const { return m_track; }
    CMidiPlayOrder* GetPlayOrder() const { return m_order; }
    int GetEntryIndex() const { return m_entry; }

private:
    bool EnterNextBar();
    bool EnterPreviousBar();
    // After a step to m_bar: its sounding measure is taken; Lost clears the
    // position (no bar or measure), Empty asks for the next step.
    enum class Landing { Lost, Empty, Found };
    Landing LandOnBar();
    bool StepForward();
    bool StepBackward();
    void SeekInBar(int kind, int32_t time);
    // Puts the list position back on the position's event when edits moved it.
    void ResyncListIndex();
    CMidiMeasure* OwnMeasure() const;
    CMidiSystem* EntryBar(int index) const;
    int32_t EntryStart(int index) const;

    CMidiIteratorPosition m_position;
    CMidiTrack* m_track;
    CMidiPlayOrder* m_order;
    bool m_ownsOrder;
    bool m_jump = false;
    int m_entry = -1;
    CMidiSystem* m_bar = nullptr;
    CMidiMeasure* m_measure = nullptr;
    // Index in the measure's events; the event count is the list end.
    int m_listIndex = 0;
    bool m_beforeStart = true;
    bool m_forward;
    int32_t m_barStart = 0;
};

class CMidiFlatIterator : public IMidiIterator {
public:
    // Over a whole document; with play orders each score-linked part follows
    // its order, taken from the cache when one is given (then not owned), else
    // built and owned.
    CMidiFlatIterator(bool forward, CMidi* document, bool withPlayOrders, CPlayOrderCache* cache = nullptr);
    // Over one part.
    CMidiFlatIterator(bool forward, CMidiPart* part, CMidiPlayOrder* order, bool ownsOrder);
    ~CMidiFlatIterator();
    CMidiFlatIterator(const CMidiFlatIterator&) = delete;
    CMidiFlatIterator& operator=(const CMidiFlatIterator&) = delete;

    void Seek(int kind, int32_t time) override;
    void SeekInDirection(bool forward, int kind, int32_t time) override;
    void SeekToBar(int kind, int32_t time);
    bool Next() override;
    CMidiSystem* GetSystem() const override;
    int32_t GetTime(int kind) const override;
    bool IsBeforeStart() const override;
    bool IsAtEnd() const override;
    bool IsForward() const override { return m_forward; }

    CMidiTrackIterator* GetCurrentIterator() const;
    const CMidiIteratorPosition& GetPosition() const { return m_position; }
    CMidiIteratorPosition& Position() { return m_position; }
    void SetDirection(bool forward);
    void AddTrack(CMidiTrack* track);
    void RemoveTrack(CMidiTrack* track);
    void SkipEvent(const CMidiTrackEvent* event);
    void Sort();
    bool FollowsPlayOrder() const { return m_withPlayOrders; }
    int GetIteratorCount() const { return static_cast<int>(m_iterators.size()); }

private:
    bool Before(const CMidiTrackIterator* a, const CMidiTrackIterator* b) const;
    void ReplaceOne(std::size_t index);
    std::size_t CurrentIndex() const;
    void CopyPosition();
    CMidiPlayOrder* OrderOfPart(CMidiPart* part);

    CMidiIteratorPosition m_position;
    std::vector<CMidiTrackIterator*> m_iterators;
    int m_kind = 0;
    std::vector<CMidiPlayOrder*> m_orders;
    bool m_ownsOrders = false;
    bool m_withPlayOrders = false;
    CPlayOrderCache* m_cache = nullptr;
    bool m_forward;
};

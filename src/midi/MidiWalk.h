#pragma once
// A forward walk over every event of a part in time order, track by track
// merged (without play order): bars in order, and at one time the lower
// track first. The playback iterators build on it.

#include <cstdint>
#include <vector>

class CMidiMeasure;
class CMidiPart;
class CMidiTrack;
class CMidiTrackEvent;

class CMidiPartWalk {
public:
    explicit CMidiPartWalk(const CMidiPart* part);
    // The next event, or null at the end. Events added or removed behind a track's
    // position do not make the walk repeat or skip an event of that track.
    CMidiTrackEvent* Next();

private:
    struct Cursor {
        const CMidiTrack* track;
        int trackIndex;
        int measure;
        int event;
        CMidiTrackEvent* last;
    };
    // The cursor's next event without moving; null at the track's end.
    CMidiTrackEvent* Peek(Cursor& cursor) const;
    static int64_t TimeOf(const CMidiTrackEvent* event);

    std::vector<Cursor> m_cursors;
};

#pragma once
// The view hints through which playback reaches a document's views: an event
// starts or stops sounding (1), the playback time moved or playback stopped (2).

#include <cstdint>
#include <vector>

#include "platform/Hint.h"
#include "playback/MidiIterator.h"

class CMidi;
class CNoteBaseChunk;

constexpr int kHintPlayHighlight = 1;
constexpr int kHintPlayTime = 2;
constexpr int kHintPlaybackState = 13;

class CPlayHighlight : public CHint {
public:
    CPlayHighlight(const CMidiIteratorPosition& at, CMidiTrackEvent* highlighted, CNoteBaseChunk* note, bool on)
        : CHint(kHintPlayHighlight), position(at), event(highlighted), scoreNote(note), sounding(on)
    {
    }
    CMidiIteratorPosition position;
    // For a note-off, the note-on it ends.
    CMidiTrackEvent* event;
    // The score note linked to the head of the note's chain of linked notes, or null.
    CNoteBaseChunk* scoreNote;
    bool sounding;
};

class CPlayTimeHint : public CHint {
public:
    CPlayTimeHint(CMidi* document, std::vector<int32_t> times, int32_t at, bool isRunning, int mode, bool isForward)
        : CHint(kHintPlayTime), midi(document), partTimes(std::move(times)), time(at), running(isRunning),
          startMode(mode), forward(isForward)
    {
    }
    // -1 when no part is given or the part has no time yet; -2 the part has ended.
    int32_t GetPartTime(int partIndex) const
    {
        return partIndex >= 0 && partIndex < static_cast<int>(partTimes.size())
                   ? partTimes[static_cast<std::size_t>(partIndex)]
                   : -1;
    }
    CMidi* midi;
    std::vector<int32_t> partTimes;
    int32_t time;
    bool running;
    int startMode;
    bool forward;
};

#pragma once
// The playback state of one MIDI document: the transport position, the play
// range, conversions between played time (ticks along the unfolded play
// order) and score time (ticks of the bars as written), the library's
// notifications for the document, and the decision when playback ends. It
// owns the event feeder.

#include <cstdint>
#include <memory>
#include <vector>

#include "midi/PlaybackLink.h"

class CMidiPart;
class CMidiPlaybackFeeder;
class CMidiRecorder;
class CMidiSystem;
class CMidiTempo;
class CPlayOrderCache;
class CHint;

class CPlaybackSequence final : public CMidiPlaybackSequence {
public:
    explicit CPlaybackSequence(CMidi& document);
    ~CPlaybackSequence() override;

    // The seam.
    bool IsPlaying() const override;
    bool GetRecordFlag() const override { return m_recordFlag; }
    void SetRecordFlag(bool record) override { m_recordFlag = record; }
    int GetStartMode() const override { return m_startMode; }
    void SetStartMode(int mode) override { m_startMode = mode == 1 ? 1 : 0; }
    bool IsRewound() const override { return m_needsReset; }
    void Reset() override;
    void EnsureIterator() override { EnsureFeeder(); }
    void EnsureBuffers() override { EnsureFeeder(); }
    void RegisterTrack(CMidiTrack* track) override;
    void UnregisterTrack(CMidiTrack* track) override;
    void ForgetEvent(CMidiTrackEvent* event) override;
    CMidi* GetMidi() const override { return m_document; }
    bool Activate() override;
    void OnStopped() override;
    void PrepareStart() override;
    bool HasFeeder() const override { return m_feeder != nullptr; }
    bool HasRecorder() const override { return m_recorder != nullptr; }
    void PrepareRecording(int kind) override;
    CTimerBuffer* GetInputBuffer() const override;
    int GetKeyboardRecordPort() const override;
    int GetKeyboardRecordChannel() const override;
    void OnInputEvents() override;
    int32_t GetPosition() const override { return m_position; }
    int32_t GetEndTime() const override { return m_endTime; }
    int32_t GetBarLength() const override;
    int32_t GetBeatLength() const override;
    CTimerBuffer* GetOutputBuffer() const override;
    void OnPeriod(int32_t time) override;
    void OnEventsTaken(int32_t time, void* lastUser) override;
    void OnOutputRequest() override;
    void SeekTo(int32_t scoreTime) override;
    void MoveTo(int32_t playedTime) override;
    void MoveByBars(int count) override;
    void ShuttleTo(int32_t playedTime) override;
    void SetTempo(uint32_t microsecondsPerQuarter) override;
    void ResetTempo() override;
    void ReloadSettings() override;
    int32_t GetScoreTime() const override { return m_scoreTime; }

    CMidiPlaybackFeeder* EnsureFeeder();
    CMidiPlaybackFeeder* GetFeeder() const { return m_feeder.get(); }
    CMidiRecorder* EnsureRecorder();
    CMidiRecorder* GetRecorder() const { return m_recorder.get(); }
    // The score time a recording starts from when it has no lead-in (0: none).
    void SetRecordStartTime(int32_t scoreTime) { m_recordStartTime = scoreTime; }
    CPlayOrderCache& GetPlayOrders() { return *m_playOrders; }

    // Conversions for a part by its index.
    int32_t PlayedToScoreTime(int partIndex, int32_t time);
    int32_t ScoreToPlayedTime(int partIndex, int32_t time);
    int32_t GetPartEnd(int partIndex);
    // The latest part end in played time, where exhausted data ends.
    int32_t GetPlayedEnd();

    void SetPosition(int32_t time, bool resetPartEnds);
    // Back to the start time of the range, part ends kept (the feeder's loop).
    int32_t GoBackToStart();
    void UpdateTime(int32_t scoreTime);

    int32_t GetStartTime() const { return m_startTime; }
    int32_t GetEndPlayedTime() const { return m_endPlayedTime; }
    int32_t GetOffset() const { return m_offset; }
    bool IsLooping() const { return m_loop; }
    bool IsRecordingNow() const { return m_recording; }
    bool IsTempoSetByUser() const { return m_tempoSetByUser; }
    uint32_t GetTempo() const;
    void TakeTempoFromEvent(uint32_t microsecondsPerQuarter);
    const std::vector<int32_t>& GetPartTimes() const { return m_partTimes; }
    void SetPartTime(int partIndex, int32_t time);
    void SetScoreTimeOnly(int32_t time) { m_scoreTime = time; }
    int GetBarPass() const { return m_barPass; }
    CMidiSystem* GetCurrentBar() const { return m_currentBar; }

    // The hints to the document's views.
    void SendToAllViews(int code, CHint* hint) const;
    void SendToMidiViews(int code, CHint* hint) const;

private:
    void SendTempo();
    void SendCommand(uint32_t word, int32_t argument) const;
    void TellPlaybackState() const;
    int32_t EarliestMarkedMeasureStart() const;
    bool IsIdentityConversion(int partIndex);

    CMidi* m_document;
    std::unique_ptr<CMidiPlaybackFeeder> m_feeder;
    std::unique_ptr<CMidiRecorder> m_recorder;
    int32_t m_recordStartTime = 0;
    std::unique_ptr<CPlayOrderCache> m_playOrders;
    int32_t m_startTime = -1;
    int32_t m_endTime = -1;
    int32_t m_endPlayedTime = -1;
    int32_t m_scoreTime = -1;
    std::vector<int32_t> m_partTimes;
    std::vector<int32_t> m_partEnds;
    int32_t m_position = -1;
    int32_t m_offset = 0;
    bool m_needsReset = true;
    bool m_loop = false;
    int m_startMode = 0;
    bool m_recording = false;
    bool m_recordFlag = false;
    std::unique_ptr<CMidiTempo> m_tempo;
    bool m_tempoSetByUser = false;
    CMidiSystem* m_currentBar = nullptr;
    int m_barPass = 0;
};

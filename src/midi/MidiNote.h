#pragma once
// The MIDI note: a note-on with key, velocities and a length, whose note-off
// is its end marker. Tied notes form a chain of which only the last carries
// the note-off; note groups link the notes they make in an expansion chain.

#include <string>
#include <vector>

#include "midi/MidiEvent.h"

class CMidiNoteGroup;

class CMidiNote : public CMidiDurationEvent {
public:
    CMidiNote(int32_t id, int status);
    CMidiNote(int32_t id, int key, int velocity, int32_t time, int32_t duration);
    CMidiNote(int32_t id, const CMidiNote& other);
    ~CMidiNote() override;
    using CMidiTrackEvent::GetStatus;

    int GetKey() const { return m_key; }
    void SetKey(int32_t key) { m_key = ClampMidiDataByte(key); }
    int GetVelocity() const { return m_velocity; }
    int GetEnteredVelocity() const { return m_enteredVelocity; }
    int GetReleaseVelocity() const { return m_releaseVelocity; }
    int GetEnteredReleaseVelocity() const { return m_enteredReleaseVelocity; }
    void SetVelocity(int32_t value, bool wholeChain = false);
    void SetEnteredVelocity(int32_t value, bool wholeChain = false);
    void SetReleaseVelocity(int32_t value, bool wholeChain = false);
    void SetEnteredReleaseVelocity(int32_t value, bool wholeChain = false);
    void SetVelocities(int32_t value, int32_t entered, bool wholeChain = false);
    void SetReleaseVelocities(int32_t value, int32_t entered, bool wholeChain = false);
    // The linked score note's voice when linked, else the stored one.
    int GetVoice() const;
    void SetVoice(int voice) { m_voice = voice; }

    // Chains.
    CMidiNote* GetTiePrevious() const { return m_tiePrevious; }
    CMidiNote* GetTieNext() const { return m_tieNext; }
    CMidiNote* GetExpansionPrevious() const { return m_expansionPrevious; }
    CMidiNote* GetExpansionNext() const { return m_expansionNext; }
    void SetTiePrevious(CMidiNote* note);
    void SetTieNext(CMidiNote* note);
    void SetExpansionPrevious(CMidiNote* note);
    void SetExpansionNext(CMidiNote* note);
    CMidiNote* GetFirstTiedNote();
    CMidiNote* GetLastTiedNote();
    CMidiDurationEndEvent* GetChainEndMarker();
    int32_t GetTiedDuration(int layer) const;
    // The length text (parameter 3) of each note of the chain from this one on, in chain
    // order, the chain and its bars walked once.
    std::vector<std::string> GetChainLengthTexts(int layer) const;
    void CopyValuesFrom(const CMidiNote& other);

    // Note groups, in the order the note joined them; both sides of the membership.
    const std::vector<CMidiNoteGroup*>& GetGroups() const { return m_groups; }
    bool HasGroup(const CMidiNoteGroup* group) const;
    bool AddGroup(CMidiNoteGroup* group);
    bool RemoveGroup(CMidiNoteGroup* group);
    void LeaveAllGroups();
    // The groups re-register their measures after the note came or went.
    void OnAttached() override;
    void OnDetached(CMidiTrack* track) override;

    // Shared slots.
    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    CMidiTrackEvent* GetPrimaryEvent() override;
    bool IsSelected() const override;
    bool IsMarked() const override;
    int GetStatus(int index) const override;
    int32_t GetShortMessage(int index) const override;
    std::string GetDisplayName() const override;
    bool Write(CMidiByteStream& stream, int layer) const override;
    bool WriteEnd(CMidiByteStream& stream, int layer) const override;
    bool IsReal(bool strict) const override;
    bool ReadData(CMidiByteStream& stream) override;
    void SetInstrument(CMidiInstrument* instrument) override;
    void UpdateEndMarker() override;
    std::string GetParamName(int index) const override;
    std::string GetParamText(int index, int layer) const override;
    bool GetParamValue(int index, int layer, int32_t& value) const override;
    std::unique_ptr<CMidiParam> CreateParam(int index) override;
    bool ApplyParam(CEditTransaction* transaction, CMidiParam* param) override;

    // Edits.
    bool SetKeyAndVelocityAsEdit(CEditTransaction* transaction, int key, int velocity);
    bool SetKeyAsEdit(CEditTransaction* transaction, int key) { return SetKeyAndVelocityAsEdit(transaction, key, m_velocity); }
    bool SetVelocityAsEdit(CEditTransaction* transaction, int velocity)
    {
        return SetKeyAndVelocityAsEdit(transaction, m_key, velocity);
    }
    bool SetTiedDurationAsEdit(CEditTransaction* transaction, int32_t duration);
    // A linked note moves its score head to the stem of the voice (made when missing).
    bool SetVoiceAsEdit(CEditTransaction* transaction, int voice) override;
    bool SetTimeAndDurationAsEdit(CEditTransaction* transaction, int32_t absoluteTime, int32_t duration);
    bool DeleteAsEdit(CEditTransaction* transaction) override;
    void RecordDefaultValues(CEditTransaction* transaction) override;
    CMidiTrackEvent* InsertCopyAsEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time) override;
    CMidiNote* InsertCopyAt(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time, int32_t duration);

    // The key written to a file: the instrument's transposition added, kept to 0-127.
    int GetWrittenKey() const;

private:
    template <typename F> void ForEachInChain(F&& visit);
    template <typename F> void ForEachTied(F&& visit);
    bool IsLinkedToScoreNote() const;

    int m_key = 0;
    int m_velocity = 0;
    int m_enteredVelocity = 0;
    int m_releaseVelocity = 0;
    int m_enteredReleaseVelocity = 0;
    CMidiNote* m_tiePrevious = nullptr;
    CMidiNote* m_tieNext = nullptr;
    CMidiNote* m_expansionPrevious = nullptr;
    CMidiNote* m_expansionNext = nullptr;
    int m_voice = -1;
    std::vector<CMidiNoteGroup*> m_groups;
};

// "C-5" for key 60: the letter, "#" for a black key, the octave key / 12.
std::string MidiNoteName(int key);
std::string MidiNoteNameWithoutOctave(int key);
void SplitMidiKey(int key, int& octave, int& letter, bool& sharp);

// Inserts a note directly into the measure as one undo step; null when none was made.
CMidiNote* InsertMidiNoteEdit(CEditTransaction* transaction, CMidiMeasure* measure, CMidiInstrument* instrument,
                              int32_t time, int32_t duration, int key, int velocity);
// Inserts an event of the status into the measure (directly without an open step); the
// event when it is of the class T.
CMidiTrackEvent* InsertEventAsEditRaw(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time, int status,
                                      int data);
template <typename T>
T* InsertEventAsEdit(CEditTransaction* transaction, CMidiMeasure* measure, int32_t time, int status, int data)
{
    return dynamic_cast<T*>(InsertEventAsEditRaw(transaction, measure, time, status, data));
}

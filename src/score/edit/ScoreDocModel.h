#pragma once
// The model side of a score document: its score and MIDI form, the object
// id counter that numbers both, the undo history and the edit transaction
// over them, the busy flag of long commands, and the document's settings.
// The application's score document extends it with windows and views.

#include <cstdint>
#include <memory>

#include "score/edit/EditTransaction.h"
#include "settings/PropertiesOwner.h"

class CHint;
class IDeviceContext;
class CMidi;
class CMidiInstrumentList;
class CMidiTrack;
class CMidiPerTrackView;
class CScore;

// The device context of the document's first view, which the shell (or a
// tool drawing offscreen) provides so that opening can measure texts.
class IFirstViewDevice {
public:
    // Null when no device can be had now.
    virtual IDeviceContext* AcquireDeviceContext() = 0;
    virtual void ReleaseDeviceContext(IDeviceContext* dc) = 0;

protected:
    ~IFirstViewDevice() = default;
};

class CScoreDocModel : public IPropertiesOwner {
public:
    CScoreDocModel();
    ~CScoreDocModel() override;
    CScoreDocModel(const CScoreDocModel&) = delete;
    CScoreDocModel& operator=(const CScoreDocModel&) = delete;

    CScore* GetScore() const { return m_score.get(); }
    CMidi* GetMidi() const { return m_midi.get(); }
    // The document's instruments: the staves' voice records and the MIDI form's own.
    CMidiInstrumentList& GetInstrumentList() const { return *m_instrumentList; }
    // The application's settings, which the document reads through this one path; null in tools and tests.
    const IPropertiesOwner* GetApplicationSettings() const { return m_appSettings; }
    void SetApplicationSettings(IPropertiesOwner* settings) { m_appSettings = settings; }
    // The first view's device; null while the document has no view.
    IFirstViewDevice* GetFirstViewDevice() const { return m_firstView; }
    void SetFirstViewDevice(IFirstViewDevice* device) { m_firstView = device; }
    // Gives a document without a MIDI form one part with a base track and one more track,
    // and a first bar; the new track, or null when the document has a MIDI form.
    CMidiTrack* CreateMidiDocument();
    CUndoHistory& GetHistory() { return m_history; }
    // The document's transaction; null until the document has a score or MIDI data of its own.
    CEditTransaction* GetEditTransaction() const { return m_transaction.get(); }
    // Opens the transaction of a document without a score (a MIDI file).
    void OpenEditTransaction();

    // Makes the score the document's, opens the transaction over it and
    // builds its MIDI form.
    void SetScore(std::unique_ptr<CScore> score);

    int32_t NewObjectId() { return ++m_idCounter; }
    int32_t* GetIdCounter() { return &m_idCounter; }

    bool IsBusy() const { return m_busy; }
    void SetBusy(bool busy) { m_busy = busy; }

    // Tells the MIDI views (all but the sender) what changed.
    virtual void UpdateMidiViews(void* sender, int code, CHint* hint) {}
    // Tells every view of the document (the document's update of all views with a hint object).
    virtual void UpdateViewsWithHint(int code, CHint* hint) {}
    // True when a MIDI view of the document is the target of recording.
    virtual bool HasRecordingView() const { return false; }
    // The per-track MIDI views recording goes into (0 the record target, 1 the second)
    // and the record mode (0 normal, 1 virtual drum kit).
    CMidiPerTrackView* GetRecordTarget(int which) const { return m_recordTargets[which ? 1 : 0]; }
    void SetRecordTarget(int which, CMidiPerTrackView* view) { m_recordTargets[which ? 1 : 0] = view; }
    int GetRecordMode() const { return m_recordMode; }
    void SetRecordMode(int mode) { m_recordMode = mode; }
    // Armed in step time; the target was made by Record New Track; the key that splits two targets.
    bool GetStepTimeFlag() const { return m_stepTime; }
    void SetStepTimeFlag(bool on) { m_stepTime = on; }
    bool GetNewTrackFlag() const { return m_newTrack; }
    void SetNewTrackFlag(bool on) { m_newTrack = on; }
    int GetRecordedChannel() const { return m_recordedChannel; }
    void SetRecordedChannel(int value) { m_recordedChannel = value; }
    // Called by the history on every push, undo and redo while there is a score.
    virtual void OnUndoHistoryAction() {}
    // Counts every push, undo and redo of the history (kept derived data knows it is stale).
    void CountEdit() { ++m_editCount; }
    uint64_t GetEditCount() const { return m_editCount; }

    // An application setting the model reads through the settings above (their
    // defaults without them or for a setting they lack): velocities of the dynamics
    // marks, tempo-word tempos, the arpeggio spread, the symbol defaults and the
    // page drawing's settings (margins, print colours, tablature note values, the colour table).
    int32_t GetModelSetting(uint32_t id) const;
    // The same for a document that may be missing (the defaults then).
    static int32_t ModelSettingOf(const CScoreDocModel* document, uint32_t id);
    // Writes such a setting into the set of the application's settings that
    // holds it, as its kind of value; nothing without them or when neither holds it.
    void SetModelSetting(uint32_t id, int32_t value);

private:
    CMidiPerTrackView* m_recordTargets[2] = {nullptr, nullptr};
    int m_recordMode = 0;
    bool m_stepTime = false;
    bool m_newTrack = false;
    int m_recordedChannel = 0;
    int32_t m_idCounter = 0;
    uint64_t m_editCount = 0;
    bool m_busy = false;
    CUndoHistory m_history;
    IPropertiesOwner* m_appSettings = nullptr;
    IFirstViewDevice* m_firstView = nullptr;
    // Declared before the MIDI form: its events use the instruments until it is gone.
    std::unique_ptr<CMidiInstrumentList> m_instrumentList;
    std::unique_ptr<CMidi> m_midi;
    std::unique_ptr<CScore> m_score;
    std::unique_ptr<CEditTransaction> m_transaction;
};

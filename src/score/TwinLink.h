#pragma once
// The link between a score object and the MIDI object that mirrors it. Each
// side points at the other; neither owns the other.

class CMidiSyncObject;

class CScoreSyncObject {
public:
    CScoreSyncObject() = default;
    CScoreSyncObject(const CScoreSyncObject&) = delete;
    CScoreSyncObject& operator=(const CScoreSyncObject&) = delete;
    virtual ~CScoreSyncObject();

    // Dissolves the pair; answers the former partner.
    virtual CMidiSyncObject* Unlink();

    // Pairs this object with m, unlinking its former partner; null clears
    // this side and the partner's pointer back to it.
    void SetMidiPartner(CMidiSyncObject* m);
    CMidiSyncObject* GetMidiPartner() const { return m_midiPartner; }

private:
    friend class CMidiSyncObject;
    CMidiSyncObject* m_midiPartner = nullptr;
};

class CMidiSyncObject {
public:
    CMidiSyncObject() = default;
    CMidiSyncObject(const CMidiSyncObject&) = delete;
    CMidiSyncObject& operator=(const CMidiSyncObject&) = delete;
    virtual ~CMidiSyncObject();

    // Dissolves the pair; answers the former partner.
    virtual CScoreSyncObject* Unlink();

    // Pairs this object with s (s then drops its former MIDI partner).
    void SetScorePartner(CScoreSyncObject* s);
    CScoreSyncObject* GetScorePartner() const { return m_scorePartner; }

protected:
    // Clears only this side, for overrides of Unlink that keep the partner's pointer.
    void ClearScorePartner() { m_scorePartner = nullptr; }

private:
    friend class CScoreSyncObject;
    CScoreSyncObject* m_scorePartner = nullptr;
};

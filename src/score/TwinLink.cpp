/*
 * Keeps two raw pointers in step, one in a score object and one in its MIDI object. Either setter
 * starts a pairing and reaches across to set the other side. Unlink and the destructors clear the
 * far pointer only while it still points back, so a partner since paired elsewhere is left alone.
 */
#include "score/TwinLink.h"

CScoreSyncObject::~CScoreSyncObject()
{
    if (m_midiPartner && m_midiPartner->m_scorePartner == this)
        m_midiPartner->m_scorePartner = nullptr;
    m_midiPartner = nullptr;
}

CMidiSyncObject* CScoreSyncObject::Unlink()
{
    CMidiSyncObject* former = m_midiPartner;
    // A partner that points elsewhere keeps its pointer.
    if (former && former->m_scorePartner == this)
        former->m_scorePartner = nullptr;
    m_midiPartner = nullptr;
    return former;
}

void CScoreSyncObject::SetMidiPartner(CMidiSyncObject* m)
{
    if (!m) {
        if (m_midiPartner && m_midiPartner->m_scorePartner == this)
            m_midiPartner->m_scorePartner = nullptr;
        m_midiPartner = nullptr;
        return;
    }
    while (m_midiPartner != m) {
        if (m_midiPartner)
            m_midiPartner->Unlink();
        // Unlink is virtual and may itself change m_midiPartner, so the pointer is compared with m
        // again before it is overwritten.
        if (m_midiPartner == m)
            break;
        m_midiPartner = m;
        if (m->m_scorePartner == this)
            break;
        m->m_scorePartner = this;
    }
}

CMidiSyncObject::~CMidiSyncObject()
{
    if (m_scorePartner && m_scorePartner->m_midiPartner == this)
        m_scorePartner->m_midiPartner = nullptr;
    m_scorePartner = nullptr;
}

CScoreSyncObject* CMidiSyncObject::Unlink()
{
    CScoreSyncObject* former = m_scorePartner;
    if (former && former->m_midiPartner == this)
        former->m_midiPartner = nullptr;
    m_scorePartner = nullptr;
    return former;
}

void CMidiSyncObject::SetScorePartner(CScoreSyncObject* s)
{
    if (m_scorePartner == s)
        return;
    // Clearing drops the partner's pointer back to this object too.
    if (!s && m_scorePartner && m_scorePartner->m_midiPartner == this)
        m_scorePartner->m_midiPartner = nullptr;
    // Set before the call, so that SetMidiPartner finds this side already pointing at s and stops.
    m_scorePartner = s;
    if (s)
        s->SetMidiPartner(this);
}

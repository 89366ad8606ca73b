#include "editing/ScoreDocModel.h"

#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiPart.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "settings/SettingsSchemas.h"

CScoreDocModel::CScoreDocModel()
    : m_instrumentList(std::make_unique<CMidiInstrumentList>(&m_idCounter)), m_midi(std::make_unique<CMidi>())
{
    m_instrumentList->SetDocument(this);
    DefineDocumentSchema(*this);
    m_history.SetDocument(this);
    m_midi->SetDocument(this);
}

CScoreDocModel::~CScoreDocModel()
{
    // The MIDI form goes first: its parts unpair from the score's.
    m_transaction.reset();
    m_midi.reset();
    m_score.reset();
    m_instrumentList.reset();
}

void CScoreDocModel::SetScore(std::unique_ptr<CScore> score)
{
    m_transaction.reset();
    m_midi->SetScore(nullptr);
    m_score = std::move(score);
    if (!m_score)
        return;
    m_transaction = std::make_unique<CEditTransaction>(this, &m_history, &m_idCounter);
    // The staves' voice records join the document's instrument list.
    for (int p = 0; p < m_score->GetPartCount(); ++p) {
        const CSystemManager& manager = m_score->GetPart(p)->GetSystemManager();
        for (int s = 0; s < manager.GetStaffCount(); ++s)
            if (CStaff* staff = manager.GetStaff(s))
                staff->RegisterVoiceInstruments(m_instrumentList.get());
    }
    m_midi->SetScore(m_score.get());
}

CMidiTrack* CScoreDocModel::CreateMidiDocument()
{
    if (m_score || m_midi->GetPartCount() > 0)
        return nullptr;
    CMidiPart* part = m_midi->AddPart(0);
    if (!part)
        return nullptr;
    // The base track stays first; the new track is the first one after it.
    CMidiTrack* track = part->AppendTrack(std::make_unique<CMidiTrack>(NewObjectId(), part));
    part->AppendSystem(true);
    return track;
}

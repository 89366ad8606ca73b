#include "editing/ScoreDocModel.h"

#include "midi/Midi.h"
#include "score/Score.h"
#include "settings/SettingsSchemas.h"

CScoreDocModel::CScoreDocModel() : m_midi(std::make_unique<CMidi>())
{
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
}

void CScoreDocModel::SetScore(std::unique_ptr<CScore> score)
{
    m_transaction.reset();
    m_midi->SetScore(nullptr);
    m_score = std::move(score);
    if (!m_score)
        return;
    m_transaction = std::make_unique<CEditTransaction>(this, &m_history, &m_idCounter);
    m_midi->SetScore(m_score.get());
}

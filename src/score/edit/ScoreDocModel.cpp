/*
 * Holds a document together: it owns the instrument list, the score, its MIDI form and the edit
 * transaction, and controls the order in which they are joined and released. SetScore detaches the
 * old score's users before replacing it, then registers the new staves' instruments and hands the
 * score to the MIDI form. A document without a score can instead be started from a single MIDI
 * part. The rest reads and writes numeric settings, falling back to a table of defaults where the
 * application's settings give no usable number.
 */
#include "score/edit/ScoreDocModel.h"

#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiPart.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "settings/PropertyItems.h"
#include "settings/PropertySet.h"
#include "settings/SettingsSchemas.h"

// The instrument list receives the address of m_idCounter, the counter that edit transactions also
// get, so the counter must outlive both.
CScoreDocModel::CScoreDocModel()
    : m_instrumentList(std::make_unique<CMidiInstrumentList>(&m_idCounter)), m_midi(std::make_unique<CMidi>())
{
    m_instrumentList->SetDocument(this);
    DefineDocumentSchema(*this);
    m_history.SetDocument(this);
    m_midi->SetDocument(this);
}

// The resets run in the destructor's body, before the members are destroyed, so the order holds
// however the members are declared. The transaction goes before everything else because it points
// to the document, the history and the id counter.
CScoreDocModel::~CScoreDocModel()
{
    // The MIDI form goes first: its parts unpair from the score's.
    m_transaction.reset();
    m_midi.reset();
    m_score.reset();
    m_instrumentList.reset();
}

void CScoreDocModel::OpenEditTransaction()
{
    // Does nothing when a transaction is already open, so repeated calls keep the one in progress.
    if (!m_transaction)
        m_transaction = std::make_unique<CEditTransaction>(this, &m_history, &m_idCounter);
}

void CScoreDocModel::SetScore(std::unique_ptr<CScore> score)
{
    // The transaction and the MIDI form must let go of the old score first, because the assignment
    // below destroys it. A null score ends here, leaving the document with no score and no
    // transaction.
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
    // Comes last, so the instrument list is already filled when the MIDI form receives the score.
    m_midi->SetScore(m_score.get());
}

CMidiTrack* CScoreDocModel::CreateMidiDocument()
{
    // Works only on an empty document: a score or an existing MIDI part makes it return null and
    // leaves both as they are.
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

namespace {

// One row of the table below, which is searched from the top, so the first row with a matching id
// would win.
struct ModelSettingDefault {
    uint32_t id;
    int32_t value;
};

// The application schema's defaults of the settings the model reads.
constexpr ModelSettingDefault kModelSettingDefaults[] = {
    {66, 0}, {72, 1}, {525, 1},
    {1023, 40}, {1024, 90}, {1025, 40}, {1026, 110}, {1027, 25}, {1028, 40}, {1029, 110}, {1030, 8},
    {1031, 0}, {1032, 0}, {1033, 0}, {1034, 45}, {1035, 55}, {1036, 65}, {1037, 75},
    {1038, 85}, {1039, 95}, {1040, 105}, {1041, 115}, {1042, 110}, {1043, 110},
    {1044, 35}, {1045, 125}, {1046, 80},
    {1047, 100}, {1048, 150}, {1049, 100}, {1050, 35}, {1051, 100}, {1052, 50},
    {1053, 30}, {1054, 60}, {1055, 90}, {1056, 120}, {1057, 150}, {1058, 180},
    {1059, 210}, {1060, 240},
    {1062, 32},
    {1064, 30}, {1065, 25}, {1066, 50}, {1067, 0}, {1068, 50},
    {1539, 0},
    // Staff templates of a recognised part, by its count of staves (1 to 4).
    {1872, 9}, {1873, 0}, {1874, 1}, {1875, 21}, {1876, 0}, {1877, 1},
    {1878, 66}, {1879, 67}, {1880, 0}, {1881, 1},
    // Colours (COLORREF: red in the low byte).
    {1552, 0x000000}, {1553, 0xFFAAFF}, {1554, 0x000000}, {1555, 0x0000CC}, {1556, 0x00CC00},
    {1557, 0xCC0000}, {1558, 0x999999}, {1559, 0x999999}, {1560, 0x9999FF}, {1561, 0xC0FFFF},
    {1562, 0x99FF99}, {1563, 0xFF9999}, {1564, 0x408080}, {1565, 0x00FFFF}, {1566, 0xFFFFFF},
    {1567, 0xFFD639}, {1568, 0xF9EDD7}, {1569, 0x808080}, {1570, 0x804000},
};

// A switch, number or word setting as a number.
bool NumericValue(const CPropertyItem* item, int32_t& value)
{
    // A null item is accepted, so the result of a failed Find can be passed straight in. On false,
    // value is left untouched.
    if (!item)
        return false;
    switch (item->GetTypeCode()) {
    case CPropertyItem_bool::kTypeCode:
        value = static_cast<const CPropertyItem_bool*>(item)->GetValue() ? 1 : 0;
        return true;
    case CPropertyItem_int::kTypeCode:
        value = static_cast<const CPropertyItem_int*>(item)->GetValue();
        return true;
    case CPropertyItem_dword::kTypeCode:
        // The cast keeps the bits, so a dword of 0xFFFFFFFF comes out as -1, and SetModelSetting's
        // cast turns -1 back into the same dword.
        value = static_cast<int32_t>(static_cast<const CPropertyItem_dword*>(item)->GetValue());
        return true;
    default:
        return false;
    }
}

} // namespace

// Lets callers ask without a document. With null, id 1062 gives 32 from the table, while id 1061
// has no row and gives 0, which cannot be told apart from a stored 0.
int32_t CScoreDocModel::ModelSettingOf(const CScoreDocModel* document, uint32_t id)
{
    if (document)
        return document->GetModelSetting(id);
    for (const ModelSettingDefault& entry : kModelSettingDefaults)
        if (entry.id == id)
            return entry.value;
    return 0;
}

int32_t CScoreDocModel::GetModelSetting(uint32_t id) const
{
    // Either set may hold the setting; an owner that lacks it, or holds it as
    // another kind of value, leaves it at its default.
    if (m_appSettings) {
        // The setting set is asked before the preference set, and the first numeric value wins. A
        // null set, a missing item or a non-numeric one just moves the search on.
        for (const CPropertySet* set : {m_appSettings->GetSettingSet(), m_appSettings->GetPrefSet()}) {
            int32_t value = 0;
            if (set && NumericValue(set->Find(id), value))
                return value;
        }
    }
    // Passing null goes straight to the table; passing this document would call back into this
    // method without end.
    return ModelSettingOf(nullptr, id);
}

// Changes only a setting that already exists in one of the two sets. Without application settings,
// or with an unknown id, the call has no effect, and later reads still give the default.
void CScoreDocModel::SetModelSetting(uint32_t id, int32_t value)
{
    if (!m_appSettings)
        return;
    // The owner is settled once, so the type lookup and the write below go to the same set.
    const bool inSettings = m_appSettings->GetSettingSet() && m_appSettings->GetSettingSet()->Find(id);
    const CPropertySet* set = inSettings ? m_appSettings->GetSettingSet() : m_appSettings->GetPrefSet();
    const CPropertyItem* item = set ? set->Find(id) : nullptr;
    if (!item)
        return;
    // The stored type decides the setter, so a setting never changes its kind. Writing 5 to a
    // switch stores true, which reads back as 1; an item of another type is left alone.
    switch (item->GetTypeCode()) {
    case CPropertyItem_bool::kTypeCode:
        inSettings ? m_appSettings->SetSettingBool(id, value != 0) : m_appSettings->SetPrefBool(id, value != 0);
        break;
    case CPropertyItem_int::kTypeCode:
        inSettings ? m_appSettings->SetSettingInt(id, value) : m_appSettings->SetPrefInt(id, value);
        break;
    case CPropertyItem_dword::kTypeCode:
        inSettings ? m_appSettings->SetSettingDword(id, static_cast<uint32_t>(value))
                   : m_appSettings->SetPrefDword(id, static_cast<uint32_t>(value));
        break;
    default: break;
    }
}

// A new score document: recognised from page images, converted from the
// pending MIDI form, or the new-score dialog, then the score built from its choices.

#include <QApplication>

#include "app/MainFrame.h"
#include "app/MidiConversion.h"
#include "app/Melvora4App.h"
#include "app/Melvora4Doc.h"
#include "app/ScoreStructure.h"
#include "dialogs/layout/NewScoreData.h"
#include "dialogs/layout/ui/NewEmfDlg.h"
#include "dialogs/palettes/PaletteSet.h"
#include "midi/Midi.h"
#include "score/NewScoreSettings.h"
#include "score/Score.h"
#include "score/stream/EnfStream.h"

namespace {

constexpr uint32_t kExclusiveModes = 0x0130BF58;
constexpr uint32_t kAutoBeam = 0x800000, kAutoSpace = 0x400000;
constexpr int kIdOk = 1;
// The application's count of MIDI conversions.
constexpr uint32_t kConversionCount = 145;

} // namespace

bool CMelvora4Doc::OnNewDocument()
{
    const bool ready = m_ready;
    m_ready = false;
    if (!CDocument::OnNewDocument()) {
        m_ready = ready;
        return false;
    }
    if (m_app && (m_app->GetRequestFlags() & kScoreStructureRequest)) {
        const bool built = NewFromScoreStructure();
        m_ready = ready;
        return built;
    }
    if (m_app && (m_app->GetRequestFlags() & kRecognizeRequest)) {
        m_app->SetRequestFlags(m_app->GetRequestFlags() & ~kRecognizeRequest);
        const bool recognized = NewFromRecognition();
        m_ready = ready;
        return recognized;
    }
    if (m_app && (m_app->GetRequestFlags() & kFromMidiConversionRequest)) {
        const bool converted = NewFromMidiConversion();
        if (converted && GetScore() && GetMidi() && GetMidi()->GetScore() != GetScore())
            GetMidi()->SetScore(GetScore());
        if (converted)
            m_app->CountUsage(kConversionCount);
        m_ready = ready;
        return converted;
    }
    CNewEmfDlg dialog(m_app, m_app ? m_app->GetMainFrame() : nullptr);
    const bool built = dialog.DoModal() == kIdOk && NewFromSettings(dialog.Data());
    if (built) {
        RestoreDefaults();
        ReloadFromProfile();
        GetScore()->GetTextStyles().SetDefaultStyles();
        CPaletteSet& palettes = CPaletteSet::Get();
        palettes.SetModeBits(kExclusiveModes, kAutoBeam);
        palettes.SetModeBits(kExclusiveModes, kAutoSpace);
        GetScore()->MeasureWithFirstView();
        RefreshLayout();
        SetModifiedFlag(false);
    }
    m_ready = ready;
    return built;
}

bool CMelvora4Doc::NewFromScoreStructure()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    RestoreDefaults();
    ReloadFromProfile();
    SetScore(std::make_unique<CScore>(NewObjectId(), this));
    GetScore()->GetTextStyles().SetDefaultStyles();
    CScoreStructure4* builder = CScoreStructure4::Registered();
    const int built = builder ? builder->BuildDocument(this) : 0;
    GetScore()->MeasureWithFirstView();
    RefreshLayout();
    SetModifiedFlag(false);
    m_app->SetRequestFlags(m_app->GetRequestFlags() & ~kScoreStructureRequest);
    QApplication::restoreOverrideCursor();
    return built != 0;
}

bool CMelvora4Doc::NewFromSettings(const CNewScoreData& data)
{
    auto score = std::make_unique<CScore>(0, this);
    const std::filesystem::path folder = NewScoreDataFolder() / "Templates";
    if (!score->NewFromTemplate(this, data.ToSettings(), data.Templates(), folder.string()))
        return false;
    SetScore(std::move(score));
    return true;
}

bool CMelvora4Doc::CloneFrom(const CMelvora4Doc& source, const CPart* part)
{
    const CScore* original = source.GetScore();
    if (!original)
        return false;
    const bool ready = m_ready;
    m_ready = false;
    SetScore(original->CloneForDocument(this, part));
    // The document settings travel through an in-memory stream.
    CEnfWriteStream written;
    source.WriteStream(written);
    CEnfReadStream read(written, this);
    ReadStream(read);
    GetScore()->MeasureWithFirstView();
    RefreshLayout();
    const bool made = CDocument::OnNewDocument();
    m_ready = ready;
    return made;
}

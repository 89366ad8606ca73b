// A new score document: recognised from page images, converted from the
// pending MIDI form, or the new-score dialog, then the score built from its
// choices; a drum score from the drum template; MIDI data without a score.

#include <QApplication>

#include "app/MainFrame.h"
#include "app/MidiConversion.h"
#include "app/Melvora4App.h"
#include "app/Melvora4Doc.h"
#include "app/ScoreStructure.h"
#include "dialogs/layout/NewScoreData.h"
#include "dialogs/layout/ui/NewEmfDlg.h"
#include "dialogs/palettes/PaletteSet.h"
#include "layout/TextMeasure.h"
#include "score/records/DrumData.h"
#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiPart.h"
#include "score/NewScoreSettings.h"
#include "score/Score.h"
#include "score/records/TextStyles.h"
#include "score/stream/EnfStream.h"

namespace {

constexpr uint32_t kExclusiveModes = 0x0130BF58;
constexpr uint32_t kAutoBeam = 0x800000, kAutoSpace = 0x400000;
constexpr int kIdOk = 1;
// The application's count of MIDI conversions.
constexpr uint32_t kConversionCount = 145;
constexpr const char* kDrumTemplate = "IDR_ST_SYSTEM_DRUM";
// A drum style's metre: its beats over quarters, a click every quarter.
constexpr int kDrumDenominator = 4, kDrumClocks = 120, kDrumThirtySeconds = 8;

} // namespace

// The request bits are tested in a fixed order and the first match wins: score structure,
// recognition, MIDI conversion, plain MIDI, drum score, drum MIDI, then the dialog.
// IsMidiDocumentRequest repeats this order and has to change with it. Only the drum score and
// dialog paths end in ResetForNewScore.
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
        // Cleared before the run, so a cancelled or failed recognition does not leave the request
        // for the next new document.
        m_app->SetRequestFlags(m_app->GetRequestFlags() & ~kRecognizeRequest);
        const bool recognized = NewFromRecognition();
        m_ready = ready;
        return recognized;
    }
    if (m_app && (m_app->GetRequestFlags() & kFromMidiConversionRequest)) {
        const bool converted = NewFromMidiConversion();
        // Ties the MIDI form to the converted score if the conversion left it pointing elsewhere.
        if (converted && GetScore() && GetMidi() && GetMidi()->GetScore() != GetScore())
            GetMidi()->SetScore(GetScore());
        if (converted)
            m_app->CountUsage(kConversionCount);
        m_ready = ready;
        return converted;
    }
    const uint32_t request = m_app ? m_app->GetRequestFlags() : 0;
    if (request & kNewMidiRequest) {
        const bool made = NewMidiData();
        m_ready = ready;
        return made;
    }
    bool built = false;
    if (request & kNewDrumScoreRequest) {
        m_app->SetRequestFlags(m_app->GetRequestFlags() & ~kNewDrumScoreRequest);
        built = NewDrumScore();
    } else if (request & kNewDrumMidiRequest) {
        const bool made = NewDrumMidi();
        m_app->SetRequestFlags(m_app->GetRequestFlags() & ~kNewDrumScoreRequest);
        m_ready = ready;
        // Returns past ResetForNewScore, which dereferences the score; this path makes only MIDI
        // data.
        return made;
    } else {
        CNewEmfDlg dialog(m_app, m_app ? m_app->GetMainFrame() : nullptr);
        // Cancelling the dialog skips NewFromSettings, so no score is built and the result is
        // false.
        built = dialog.DoModal() == kIdOk && NewFromSettings(dialog.Data());
    }
    if (built)
        ResetForNewScore();
    m_ready = ready;
    return built;
}

// Needs a score in place. Defaults are restored before the profile is reloaded, so the profile's
// values have the last word, and texts are measured before the layout is refreshed. Clearing the
// modified flag comes last, which makes the finished state the saved one.
void CMelvora4Doc::ResetForNewScore()
{
    RestoreDefaults();
    ReloadFromProfile();
    GetScore()->GetTextStyles().SetDefaultStyles();
    CPaletteSet& palettes = CPaletteSet::Get();
    // Neither kAutoBeam nor kAutoSpace shares a bit with kExclusiveModes, so the mask of the
    // second call does not cover the bit passed in the first.
    palettes.SetModeBits(kExclusiveModes, kAutoBeam);
    palettes.SetModeBits(kExclusiveModes, kAutoSpace);
    MeasureTextsWithFirstView(*GetScore());
    RefreshLayout();
    SetModifiedFlag(false);
}

// Mirrors the branch order of OnNewDocument: a plain MIDI bit together with the recognition bit
// gives false, and so does a drum MIDI bit together with the drum score bit, because the score
// branch is tested first.
bool IsMidiDocumentRequest(uint32_t requestFlags)
{
    if (requestFlags & (kRecognizeRequest | kScoreStructureRequest | kFromMidiConversionRequest))
        return false;
    if (requestFlags & kNewMidiRequest)
        return true;
    return (requestFlags & kNewDrumMidiRequest) && !(requestFlags & kNewDrumScoreRequest);
}

bool CMelvora4Doc::NewMidiData()
{
    // The request is used up before anything is built, so it does not carry over to the next new
    // document even if creating the track fails.
    if (m_app)
        m_app->SetRequestFlags(m_app->GetRequestFlags() & ~(kNewMidiRequest | kNewMidiArmedRequest));
    OpenEditTransaction();
    // Attaching the MIDI form clears it: the part and track come after.
    GetMidi()->SetDocument(this);
    CMidiTrack* track = CreateMidiDocument();
    SetModifiedFlag(false);
    return track != nullptr;
}

bool CMelvora4Doc::NewDrumScore()
{
    // The new-score dialog's data, not shown, on the drum template.
    CNewScoreData data(m_app, NewScoreDataFolder());
    data.Open(true);
    const int drum = data.Templates().FindByKey(kDrumTemplate);
    // A negative index means the template key was not found; the method then fails before touching
    // the document's score.
    if (drum < 0)
        return false;
    data.Fields().systemType = drum;
    data.LoadSystemTemplate(drum, true);
    return NewFromSettings(data);
}

bool CMelvora4Doc::NewDrumMidi()
{
    if (!m_app)
        return false;
    m_app->SetRequestFlags(m_app->GetRequestFlags() | kNewMidiRequest);
    const bool made = NewMidiData();
    // Done before the result is checked, so the drum request is also dropped when NewMidiData
    // fails.
    m_app->SetRequestFlags(m_app->GetRequestFlags() & ~(kNewMidiRequest | kNewDrumMidiRequest));
    if (!made)
        return false;
    CMidiPart* part = GetMidi()->GetPart(0);
    // Track 0 is the base track, so the pattern goes on track 1.
    CMidiTrack* track = part ? part->GetTrack(1) : nullptr;
    if (!track)
        return false;
    CDrumData& style = GetDrumStyle();
    // GetDrumStyle returns a reference, so this stores the pending style in the document, where
    // the drum-track pattern command later finds it.
    style = m_app->GetPendingDrumStyle();
    // Adds only the bars that are lacking: a style of 4 measures on a part with 1 system appends
    // 3. A part that is already longer keeps its bars, and the loop below fills those too.
    while (part->GetSystemCount() < style.GetMeasures())
        if (!part->AppendSystem(true))
            return false;
    // No bar has a time signature of its own yet: the first bar's reaches every bar.
    if (CMidiSystem* first = part->GetSystem(0))
        first->SetMetre(style.GetBeats(), kDrumDenominator, kDrumClocks, kDrumThirtySeconds);
    for (int m = 0; m < track->GetMeasureCount(); ++m)
        track->GetMeasure(m)->FillFromDrumPattern(&style);
    SetModifiedFlag(false);
    return true;
}

// The caller has already checked m_app, so it is used here without a test. The score is installed
// before the builder runs, because the builder receives only the document. Without a registered
// builder the remaining steps still run, so the request bit and the wait cursor are cleared on
// failure too.
bool CMelvora4Doc::NewFromScoreStructure()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    RestoreDefaults();
    ReloadFromProfile();
    SetScore(std::make_unique<CScore>(NewObjectId(), this));
    GetScore()->GetTextStyles().SetDefaultStyles();
    CScoreStructure4* builder = CScoreStructure4::Registered();
    const int built = builder ? builder->BuildDocument(this) : 0;
    MeasureTextsWithFirstView(*GetScore());
    RefreshLayout();
    SetModifiedFlag(false);
    m_app->SetRequestFlags(m_app->GetRequestFlags() & ~kScoreStructureRequest);
    // Qt keeps override cursors on a stack, so this must match the call at the top; an early
    // return added in between would leave the wait cursor showing.
    QApplication::restoreOverrideCursor();
    return built != 0;
}

// The score is built apart and handed over only when the template succeeds, so on failure the
// document keeps the score it had.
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
    // Installed before the settings are read back, so ReadStream, the text measuring and the
    // layout all work with the copy already in place.
    SetScore(original->CloneForDocument(this, part));
    // The document settings travel through an in-memory stream.
    CEnfWriteStream written;
    source.WriteStream(written);
    CEnfReadStream read(written, this);
    ReadStream(read);
    MeasureTextsWithFirstView(*GetScore());
    RefreshLayout();
    // Calls the base version by name; this class's own override would act on the application's
    // request bits or open the new-score dialog.
    const bool made = CDocument::OnNewDocument();
    m_ready = ready;
    return made;
}

/*
 * Turns the drum notes in a range of measures into a drum style and saves it under a name. The
 * dialog collects name, category, source track and range, and each edit of the range or the track
 * passes through ValidateRanges, which reads the controls into the members, corrects them and
 * writes them back. The m_initialised flag keeps the dialog's own writes from starting that cycle
 * again. On OK, accept checks the name, has GenerateDrumStyle fill the style from the members and
 * closes only after a successful save.
 */
#include "dialogs/instruments/ui/DrumTrackCreateDialog.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "score/records/DrumData.h"
#include "dialogs/layout/ui/DialogFields.h"
#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/MidiWalk.h"
#include "platform/MessageService.h"

namespace {

constexpr uint32_t kAll = 61478, kEnterName = 61467, kOverwrite = 61468, kNoDrums = 61469, kSaveFailed = 24680;

} // namespace

// Measures are counted from 1, and a null track means the drum notes of all parts. One part, the
// track's own or else the first, serves as the ruler for start, end and measure numbers. Without
// such a part, or if it has no systems, the style is left unchanged.
void GenerateDrumStyle(const CMidi& midi, const CMidiTrack* track, int begin, int length, CDrumData& style)
{
    CMidiPart* part = track ? track->GetPart() : midi.GetPart(0);
    if (!part || part->GetSystemCount() == 0)
        return;
    const int count = part->GetSystemCount();
    const int firstIndex = std::clamp(begin, 1, count) - 1;
    // Both ends are held within the part. With 8 systems, begin 7 and length 4, firstIndex is 6
    // and lastIndex is 9 cut to 7, so two measures are scanned.
    const int lastIndex = std::clamp(firstIndex + std::max(length, 1) - 1, firstIndex, count - 1);
    const CMidiSystem* first = part->GetSystem(firstIndex);
    const int32_t start = first->GetStartTime();
    const int32_t end = part->GetSystem(lastIndex)->GetEndTime();
    style.SetBeats(static_cast<uint16_t>(std::clamp(first->GetNumerator(), 1, 0xFFFF)));

    auto take = [&](const CMidiPart* walked) {
        CMidiPartWalk walk(walked);
        while (CMidiTrackEvent* event = walk.Next()) {
            const int32_t time = event->GetAbsoluteTime();
            // The range includes its start and excludes its end. Stopping here relies on the walk
            // delivering events in time order.
            if (time >= end)
                break;
            if (time < start || (track && event->GetTrack() != track))
                continue;
            const auto* note = dynamic_cast<const CMidiNote*>(event);
            // A note tied to an earlier one is skipped, since the first note of the tie already
            // brings the whole length through GetTiedDuration.
            if (!note || note->GetTiePrevious() || !note->GetInstrument() || !note->GetInstrument()->IsDrum())
                continue;
            const CMidiMeasure* measure = note->GetMeasure();
            // A note's own measure is used only within the ruler part. Notes of other parts, and
            // notes without a measure, are placed by looking up their time in the ruler part.
            const CMidiSystem* system = measure && walked == part ? measure->GetSystem() : nullptr;
            if (!system)
                system = part->FindSystemAtTime(time, false);
            // Measure number relative to the first one scanned, so bar 7 in a range from bar 5
            // gives 2. Values that do not fit the 16-bit field are dropped.
            const int index = system ? system->GetBarNumber() - first->GetBarNumber() : -1;
            if (index < 0 || index > 0xFFFF)
                continue;
            DrumPatternEntry entry;
            entry.measure = static_cast<uint16_t>(index);
            entry.key = static_cast<uint8_t>(note->GetKey());
            entry.velocity = static_cast<uint8_t>(note->GetVelocity());
            SetDrumEntryTiming(entry, time - system->GetStartTime(), note->GetTiedDuration(0),
                               system->GetPlayedLength(), std::max(system->GetNumerator(), 1));
            style.AddEntry(entry);
        }
    };
    if (track) {
        take(part);
    } else {
        for (int p = 0; p < midi.GetPartCount(); ++p)
            take(midi.GetPart(p));
    }
    // Measures without drum notes add no entries, so the requested length is passed separately.
    style.SetMinMeasures(length);
}

CDrumTrackCreateDialog::CDrumTrackCreateDialog(CMidi& midi, QWidget* parent)
    : QDialog(parent), m_midi(midi), m_nameEdit(Named(new QLineEdit(this), 1172)),
      m_categories(Named(new QComboBox(this), 1171)), m_tracks(Named(new QComboBox(this), 20996)),
      m_beginEdit(Named(new QLineEdit(this), 1167)), m_beginSpin(new CSpinArrows(1168, this)),
      m_lengthEdit(Named(new QLineEdit(this), 1169)), m_lengthSpin(new CSpinArrows(1170, this))
{
    setObjectName(QStringLiteral("274"));
    setWindowTitle(QStringLiteral("Generate Automatic Drumtrack Pattern"));
    m_beginSpin->SetBuddy(m_beginEdit);
    m_lengthSpin->SetBuddy(m_lengthEdit);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Name:"), m_nameEdit);
    form->addRow(QStringLiteral("Style:"), m_categories);
    form->addRow(new QLabel(QStringLiteral("Definition source:"), this));
    form->addRow(QStringLiteral("Track:"), m_tracks);
    auto* beginRow = new QHBoxLayout;
    beginRow->addWidget(m_beginEdit);
    beginRow->addWidget(m_beginSpin);
    form->addRow(QStringLiteral("Begining measure:"), beginRow);
    auto* lengthRow = new QHBoxLayout;
    lengthRow->addWidget(m_lengthEdit);
    lengthRow->addWidget(m_lengthSpin);
    form->addRow(QStringLiteral("Length (in measures):"), lengthRow);
    auto* buttons = OkCancel(this);
    if (auto* generate = buttons->findChild<QPushButton*>(QStringLiteral("1")))
        generate->setText(QStringLiteral("Generate >>>"));
    form->addRow(buttons);

    for (QLineEdit* edit : {m_beginEdit, m_lengthEdit})
        connect(edit, &QLineEdit::textChanged, this, [this] {
            // Filling the controls also fires these signals, so they are ignored until
            // OnInitDialog has finished.
            if (m_initialised)
                ValidateRanges();
        });
    connect(m_tracks, &QComboBox::currentIndexChanged, this, [this] {
        if (m_initialised)
            ValidateRanges();
    });
}

void CDrumTrackCreateDialog::OnInitDialog()
{
    // Without this, the first addItem below would select a track, and ValidateRanges would read it
    // into m_track before the loop has compared it with the caller's choice.
    m_initialised = false;
    m_nameEdit->setText(QString::fromStdString(m_name));
    m_tracks->clear();
    int selected = -1;
    for (int p = 0; p < m_midi.GetPartCount(); ++p) {
        const CMidiPart* part = m_midi.GetPart(p);
        for (int t = 0; t < part->GetTrackCount(); ++t) {
            CMidiTrack* track = part->GetTrack(t);
            if (track == m_track)
                selected = m_tracks->count();
            m_tracks->addItem(QString::fromStdString(track->GetLabel(false)), QVariant::fromValue<void*>(track));
        }
    }
    // The entry for all tracks carries a null pointer, which ReadFields turns into a null m_track.
    // It is last, and is chosen when m_track is not in the list.
    m_tracks->addItem(ResText(kAll), QVariant::fromValue<void*>(nullptr));
    m_tracks->setCurrentIndex(selected >= 0 ? selected : m_tracks->count() - 1);
    m_categories->clear();
    for (int category = 0; category < CDrumData::kCategoryCount; ++category)
        m_categories->addItem(QString::fromUtf8(DrumCategoryName(category)), category);
    m_categories->setCurrentIndex(std::clamp(m_category, 0, CDrumData::kCategoryCount - 1));
    m_beginEdit->setText(QString::number(m_begin));
    m_lengthEdit->setText(QString::number(m_length));
    ValidateRanges();
    m_initialised = true;
}

int CDrumTrackCreateDialog::DoModal()
{
    OnInitDialog();
    return exec();
}

void CDrumTrackCreateDialog::ReadFields()
{
    m_name = m_nameEdit->text().toStdString();
    m_category = std::max(m_categories->currentIndex(), 0);
    m_track = static_cast<CMidiTrack*>(m_tracks->currentData().value<void*>());
    // Text that is not a number, such as an emptied field, leaves the previous value in place.
    bool ok = false;
    const int begin = m_beginEdit->text().trimmed().toInt(&ok);
    if (ok)
        m_begin = begin;
    const int length = m_lengthEdit->text().trimmed().toInt(&ok);
    if (ok)
        m_length = length;
}

// Uses the part of the selected track, or the longest part when all tracks are chosen. It reads
// m_track, so ReadFields has to run first.
int CDrumTrackCreateDialog::MeasureCount() const
{
    if (m_track)
        return m_track->GetPart()->GetSystemCount();
    int count = 0;
    for (int p = 0; p < m_midi.GetPartCount(); ++p)
        count = std::max(count, m_midi.GetPart(p)->GetSystemCount());
    return count;
}

void CDrumTrackCreateDialog::ValidateRanges()
{
    ReadFields();
    // At least 1, because std::clamp needs an upper bound no lower than its lower one.
    const int count = std::max(MeasureCount(), 1);
    m_begin = std::clamp(m_begin, 1, count);
    m_length = std::max(m_length, 1);
    // The beginning takes precedence and the length gives way. With 8 measures, begin 7 and length
    // 4, 7 + 4 - 1 = 10 is too far, so the length becomes 2.
    if (m_begin + m_length - 1 > count)
        m_length = count - m_begin + 1;
    m_beginSpin->SetRange(1, count);
    m_lengthSpin->SetRange(1, count - m_begin + 1);
    // Setting the text below fires textChanged, which would call this method again. The earlier
    // value is restored instead of true because OnInitDialog calls this while the flag is still
    // off.
    const bool initialised = m_initialised;
    m_initialised = false;
    // Text that is already right is not set again, since setText would move the cursor to the end
    // while the user is typing.
    if (m_beginEdit->text() != QString::number(m_begin))
        m_beginEdit->setText(QString::number(m_begin));
    if (m_lengthEdit->text() != QString::number(m_length))
        m_lengthEdit->setText(QString::number(m_length));
    m_beginSpin->SetPos(m_begin);
    m_lengthSpin->SetPos(m_length);
    m_initialised = initialised;
}

void CDrumTrackCreateDialog::accept()
{
    // Brings the members up to date with the controls; the name in particular is read only here
    // once the dialog is open and no range or track has changed.
    ValidateRanges();
    CDrumData style;
    style.SetName(m_name);
    // An empty name, or one that would name a file outside the style folder.
    if (m_name.empty() || !style.GetFilePath(true, false)) {
        ShowMessage(kEnterName, MB_OK | MB_ICONERROR);
        return;
    }
    // Asked before the notes are scanned. Answering no returns to the open dialog, where another
    // name can be entered, as do the failures below.
    if (style.Exists() && ShowMessage(kOverwrite, MB_YESNO | MB_ICONQUESTION) == IDNO)
        return;
    style.SetCategory(static_cast<uint8_t>(m_categories->currentData().toInt()));
    GenerateDrumStyle(m_midi, m_track, m_begin, m_length, style);
    // Reached when the range holds no drum notes; nothing has been saved at this point.
    if (!style.HasEntries()) {
        ShowMessage(kNoDrums, MB_OK | MB_ICONERROR);
        return;
    }
    if (!style.Save()) {
        ShowMessage(kSaveFailed, MB_OK | MB_ICONWARNING);
        return;
    }
    done(1);
}

/*
 * Fills a dialog that picks a window kind and the track or part it will show. A kind change runs
 * through FillList, which reads the combo, picks a default and refills the list with tracks or,
 * for kind 2, parts. Both fills end in FinishList, which settles the row and the kept pointer.
 * That pointer is untyped, so a caller must look at the kind before casting it.
 */
#include "midiviews/MidiNewView.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiPart.h"
#include "platform/StringTable.h"

namespace {
constexpr int kOverviewKind = 2;
constexpr int kPianoRollKind = 0;
constexpr int kKaraokeKind = 3;
} // namespace

CMidiNewView::CMidiNewView(CMidi* midi, QWidget* parent)
    : QDialog(parent), m_midi(midi), m_combo(new QComboBox(this)), m_list(new QListWidget(this))
{
    setObjectName("20777");
    setWindowTitle("MIDI Views");
    m_combo->setObjectName("20889");
    m_list->setObjectName("20890");
    m_combo->addItems({"Piano roll", "Event list", "Over view", "Karaoke view"});
    auto* layout = new QVBoxLayout(this);
    auto* type = new QLabel("&Type:", this);
    type->setBuddy(m_combo);
    auto* track = new QLabel("T&rack:", this);
    track->setBuddy(m_list);
    layout->addWidget(type);
    layout->addWidget(m_combo);
    layout->addWidget(track);
    layout->addWidget(m_list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_combo->setCurrentIndex(0);
    FillList();
    // QComboBox emits activated for a user's choice and not for setCurrentIndex, so FinishList can
    // set the index without starting another fill.
    connect(m_combo, &QComboBox::activated, this, [this] { FillList(); });
}

void CMidiNewView::SetKind(int kind)
{
    m_kind = std::clamp(kind, 0, 3);
    // The combo must be set before FillList, since ReadSelection takes the kind from it again.
    m_combo->setCurrentIndex(m_kind);
    FillList();
}

void CMidiNewView::ReadSelection()
{
    m_kind = std::max(0, m_combo->currentIndex());
    m_selection = m_list->currentRow();
    if (m_selection >= 0)
        m_chosen = m_list->item(m_selection)->data(Qt::UserRole).value<void*>();
}

void CMidiNewView::FillList()
{
    ReadSelection();
    // The default track of the kind: the first one; for the piano roll the first
    // that is not a file's track 0.
    m_chosen = nullptr;
    if (m_midi)
        for (CMidiTrack* track = m_midi->GetNextTrack(nullptr); track; track = m_midi->GetNextTrack(track))
            if (m_kind != kPianoRollKind || !track->IsBaseTrack()) {
                m_chosen = track;
                break;
            }
    FillTrackList();
}

void CMidiNewView::FillTrackList()
{
    if (m_kind == kOverviewKind) {
        FillPartList();
        return;
    }
    // Painting is held back until FinishList turns it on again, so a path around FinishList would
    // leave the list frozen.
    m_list->setUpdatesEnabled(false);
    m_list->clear();
    m_selection = -1;
    for (int p = 0; m_midi && p < m_midi->GetPartCount(); ++p) {
        CMidiPart* part = m_midi->GetPart(p);
        for (int t = 0; t < part->GetTrackCount(); ++t) {
            CMidiTrack* track = part->GetTrack(t);
            if (!track)
                continue;
            // A base track is listed for the first part only, and for a piano roll of a MIDI split
            // by channel not even there. With kind 1 it shows at p = 0 and is left out at p = 1.
            if (track->IsBaseTrack() && (p > 0 || (m_kind == kPianoRollKind && m_midi->IsSplitByChannel())))
                continue;
            auto* item = new QListWidgetItem(QString::fromStdString(track->GetLabel(false)), m_list);
            item->setData(Qt::UserRole, QVariant::fromValue<void*>(track));
            if (track == m_chosen)
                m_selection = m_list->count() - 1;
        }
    }
    FinishList();
}

void CMidiNewView::FillPartList()
{
    m_list->setUpdatesEnabled(false);
    m_list->clear();
    m_selection = -1;
    for (int p = 0; m_midi && p < m_midi->GetPartCount(); ++p) {
        CMidiPart* part = m_midi->GetPart(p);
        // Parts without tracks get no row, so a row number is not a part index.
        if (part->GetTrackCount() == 0)
            continue;
        auto* item = new QListWidgetItem(QString::fromStdString(part->GetLabel(false)), m_list);
        item->setData(Qt::UserRole, QVariant::fromValue<void*>(part));
        if (part == m_chosen)
            m_selection = m_list->count() - 1;
    }
    FinishList();
}

void CMidiNewView::FinishList()
{
    m_list->setUpdatesEnabled(true);
    // Without a match the first row is taken; an empty list keeps -1, which makes m_chosen null.
    if (m_selection < 0 && m_list->count() > 0)
        m_selection = 0;
    m_list->setCurrentRow(m_selection);
    m_combo->setCurrentIndex(m_kind);
    m_chosen = m_selection >= 0 ? m_list->item(m_selection)->data(Qt::UserRole).value<void*>() : nullptr;
    m_list->setEnabled(m_kind != kKaraokeKind);
}

void CMidiNewView::accept()
{
    // No signal tracks row changes, so the user's last row is read here, before the dialog closes.
    ReadSelection();
    QDialog::accept();
}

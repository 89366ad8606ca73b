/*
 * Shows a chord's label as a set of controls and turns the controls back into a label. Fill()
 * writes chord to controls, ReadInto() does the reverse, and the owner is told of user edits
 * through two callbacks, after which it is expected to call ReadInto() itself. The m_filling flag
 * separates the two directions: while it is set, signals raised by the code's own updates are not
 * passed on. Root and bass are bytes with the letter in the low six bits, 0x40 for sharp and 0x80
 * for flat.
 */
#include "dialogs/palettes/ui/GuchLabelControls.h"

#include <cstring>
#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

#include "score/records/ChordLabels.h"
#include "score/symbols/GuitarChord.h"

namespace {

// The order fixes the letter codes, which run from 1 for C to 7 for B.
const char* const kLetters[] = {"C", "D", "E", "F", "G", "A", "B"};
// SetLongForm rebuilds the items from this list by index and has its length, 5, written into it,
// so both must change together.
const char* const kTonalities[] = {"", "maj", "min", "dim", "aug"};
const char* const kExtensions[] = {"", "6", "7", "9", "11", "13"};
const char* const kAugmentations[] = {"",   "(b5)", "(b9)", "(#5)", "(add9)", "(add13)", "-5",
                                      "+5", "#7",   "-9",   "+9",   "+11",    "#",       "b",
                                      "sus", "(maj7)", "-",  "+",    "O"};

// A field may fill all N characters without a terminator, so the length is bounded by N.
template <std::size_t N>
QString FieldText(const std::array<char, N>& field)
{
    return QString::fromStdString(std::string(field.data(), strnlen(field.data(), N)));
}

// A combo's edit text, or its selected item when it has no edit.
std::string ComboText(const QComboBox* combo)
{
    return combo->currentText().toStdString();
}

// NoInsert keeps typed text out of the list when Enter is pressed; the text still counts as the
// combo's value.
QComboBox* EditableCombo(QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    return combo;
}

} // namespace

CGuchLabelControls::CGuchLabelControls(QWidget* parent) : QWidget(parent)
{
    root = new QComboBox(this);
    for (const char* letter : kLetters)
        root->addItem(QString::fromLatin1(letter));
    rootSharp = new QCheckBox(QStringLiteral("#"), this);
    rootFlat = new QCheckBox(QStringLiteral("b"), this);
    bass = new QComboBox(this);
    // This extra item takes index 0, so a bass index equals its letter code, whereas a root index
    // is one less than its code.
    bass->addItem(QStringLiteral("none"));
    for (const char* letter : kLetters)
        bass->addItem(QString::fromLatin1(letter));
    bassSharp = new QCheckBox(QStringLiteral("#"), this);
    bassFlat = new QCheckBox(QStringLiteral("b"), this);
    tonality = EditableCombo(this);
    for (const char* item : kTonalities)
        tonality->addItem(QString::fromLatin1(item));
    extension = EditableCombo(this);
    for (const char* item : kExtensions)
        extension->addItem(QString::fromLatin1(item));
    augmentation = EditableCombo(this);
    for (const char* item : kAugmentations)
        augmentation->addItem(QString::fromLatin1(item));
    preview = new QLineEdit(this);
    preview->setReadOnly(true);
    longForm = new QCheckBox(QStringLiteral("&Long Tonality Form"), this);

    grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    const auto label = [this](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, this);
        l->setBuddy(buddy);
        return l;
    };
    grid->addWidget(label(QStringLiteral("&Root"), root), 0, 0);
    grid->addWidget(root, 1, 0);
    grid->addWidget(rootSharp, 1, 1);
    grid->addWidget(rootFlat, 1, 2);
    grid->addWidget(label(QStringLiteral("&Bass"), bass), 2, 0);
    grid->addWidget(bass, 3, 0);
    grid->addWidget(bassSharp, 3, 1);
    grid->addWidget(bassFlat, 3, 2);
    grid->addWidget(label(QStringLiteral("&Tonality"), tonality), 0, 3);
    grid->addWidget(tonality, 1, 3);
    grid->addWidget(label(QStringLiteral("&Extension"), extension), 0, 4);
    grid->addWidget(extension, 1, 4);
    grid->addWidget(label(QStringLiteral("&Augmentation"), augmentation), 2, 3, 1, 2);
    grid->addWidget(augmentation, 3, 3, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Label Preview:"), this), 4, 0);
    grid->addWidget(preview, 4, 1, 1, 4);
    grid->addWidget(longForm, 5, 0, 1, 3);

    // Qt emits index and text changes for updates made in code as well, so the flag is tested
    // here, in one place for all label controls.
    const auto changed = [this] {
        if (!m_filling && onLabelChanged)
            onLabelChanged();
    };
    for (QComboBox* combo : {root, bass})
        connect(combo, &QComboBox::currentIndexChanged, this, changed);
    // A selection copies the item into the edit first; typing changes the label too.
    for (QComboBox* combo : {tonality, extension, augmentation}) {
        // One choice can report more than once, because setting the text also raises
        // editTextChanged; a listener must cope with repeated calls.
        connect(combo, &QComboBox::activated, this, [combo, changed](int index) {
            combo->setEditText(combo->itemText(index));
            changed();
        });
        connect(combo, &QComboBox::editTextChanged, this, changed);
    }
    // Each pair is listed in both directions, so whichever box is ticked clears its partner.
    for (auto [ticked, other] : {std::pair{rootSharp, rootFlat}, std::pair{rootFlat, rootSharp},
                                 std::pair{bassSharp, bassFlat}, std::pair{bassFlat, bassSharp}})
        connect(ticked, &QCheckBox::toggled, this, [this, ticked = ticked, other = other, changed] {
            // The pair is settled before the report, so the listener does not read sharp and flat
            // together.
            Excluding(ticked, other);
            changed();
        });
    // Fill calls SetLongForm itself, so a toggle made there is ignored. For a user's toggle the
    // items are rewritten before the callback, which can then read the tonality in its new form.
    connect(longForm, &QCheckBox::toggled, this, [this](bool on) {
        if (m_filling)
            return;
        SetLongForm(on);
        if (onLongFormToggled)
            onLongFormToggled(on);
    });
}

// The partner's signals are blocked while it is cleared, so swapping a sharp for a flat is
// reported once, by the box that was clicked.
void CGuchLabelControls::Excluding(QCheckBox* ticked, QCheckBox* other)
{
    if (ticked->isChecked() && other->isChecked()) {
        const QSignalBlocker block(other);
        other->setChecked(false);
    }
}

void CGuchLabelControls::Fill(const CGuitarChordChunk& chord, bool longTonality)
{
    // A listener that ran during the fill would read half-updated controls back into the chord.
    m_filling = true;
    const CGuitarChunkData& data = chord.GetData();
    const int rootLetter = data.root & 0x3F;
    // For 0x42 the letter is 2, so item 1, "D", is selected and the sharp box ticked. A letter
    // outside 1 to 7 selects nothing, which ReadInto turns into code 0.
    root->setCurrentIndex(rootLetter >= 1 && rootLetter <= 7 ? rootLetter - 1 : -1);
    rootSharp->setChecked(data.root & 0x40);
    rootFlat->setChecked(data.root & 0x80);
    const int bassLetter = data.bass & 0x3F;
    // For 0x87 this selects item 7, "B", with the flat box ticked; letters above 7 fall back to
    // "none".
    bass->setCurrentIndex(bassLetter <= 7 ? bassLetter : 0);
    bassSharp->setChecked(data.bass & 0x40);
    bassFlat->setChecked(data.bass & 0x80);
    longForm->setChecked(longTonality);
    SetLongForm(longTonality);
    // Comes after SetLongForm, which puts the previous tonality text back into the edit.
    tonality->setEditText(QString::fromStdString(NormalizeChordQuality(FieldText(data.quality).toStdString(), longTonality)));
    extension->setEditText(FieldText(data.extension));
    // The chord's own augmentation joins the list when it is not there.
    const QString own = FieldText(data.addition);
    // The match is case-sensitive, as the default search would take texts that differ only in case
    // for the same item. Added items stay in the list for later fills.
    int found = augmentation->findText(own, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found < 0) {
        augmentation->addItem(own);
        found = augmentation->count() - 1;
    }
    augmentation->setCurrentIndex(found);
    augmentation->setEditText(own);
    m_filling = false;
}

// Runs both inside Fill and on its own, so it restores the earlier value of m_filling; simply
// clearing it would let the rest of a Fill report changes.
void CGuchLabelControls::SetLongForm(bool longTonality)
{
    const bool filling = m_filling;
    m_filling = true;
    // Saved first, because renaming the current item can overwrite the edit. Typed text that is
    // not in the list is kept this way too.
    const QString text = tonality->currentText();
    for (int i = 0; i < tonality->count(); ++i)
        tonality->setItemText(
            i, QString::fromStdString(NormalizeChordQuality(kTonalities[i < 5 ? i : 0], longTonality)));
    tonality->setEditText(QString::fromStdString(NormalizeChordQuality(text.toStdString(), longTonality)));
    m_filling = filling;
}

// Composes the bytes that Fill takes apart: root item 1 with the flat box gives 2 | 0x80 = 0x82.
// Accidentals are dropped when there is no root or the bass is "none", so those codes stay 0. The
// caller gets SetChord's result.
bool CGuchLabelControls::ReadInto(CGuitarChordChunk& chord) const
{
    uint8_t rootCode = 0;
    if (root->currentIndex() >= 0) {
        rootCode = uint8_t(root->currentIndex() + 1);
        rootCode |= rootSharp->isChecked() ? 0x40 : 0;
        rootCode |= rootFlat->isChecked() ? 0x80 : 0;
    }
    uint8_t bassCode = uint8_t(std::max(bass->currentIndex(), 0));
    if (bassCode != 0) {
        bassCode |= bassSharp->isChecked() ? 0x40 : 0;
        bassCode |= bassFlat->isChecked() ? 0x80 : 0;
    }
    const std::string quality = ComboText(tonality), ext = ComboText(extension), alteration = ComboText(augmentation);
    return chord.SetChord(rootCode, bassCode, quality.c_str(), ext.c_str(), alteration.c_str());
}

void CGuchLabelControls::SetPreview(const QString& label) { preview->setText(label); }

/*
 * Lets the user link drum keys to staff positions by dragging, and hear them with Shift held. The
 * control edits its own copy of one map, which Setup takes from the bound set, and repeats each
 * link in the fields it hit-tests and paints. Link changes reach the dialog through onLinkChanged,
 * and the dialog passes the working map to SetDrumMap then, on a tab change and on OK. Setup
 * replaces the working map, so edits have to be passed on before it runs again. The controls share
 * one preview instrument, counted by its users.
 */
#include "dialogs/instruments/ui/DrumSetDlg.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>

#include "score/records/InstrumentNames.h"
#include "dialogs/layout/ui/DialogFields.h"
#include "midi/MidiInstrument.h"
#include "platform/StringTable.h"
#include "playback/NoteAudition.h"

namespace {

// Keys below kFirstLeftKey, 35 to 59, have their names to the right of the staff; 60 to 81 go to
// the left.
constexpr int kFirstKey = 35, kLastKey = 81, kFirstLeftKey = 60;
constexpr int kStaffLeft = 162;
constexpr int kCentreY = 200;
// Height of one position. Staff lines are two steps, 30 pixels, apart, with a space position
// between them.
constexpr int kStep = 15;
constexpr uint32_t kOneLine = 61608, kLines = 61609;
const QColor kBackground = Qt::white;
const QColor kNormal = Qt::black;
const QColor kHighlight(0, 0, 255);

// The preview instrument, shared by every control while one exists.
CMidiInstrument* g_preview = nullptr;
int g_previewUsers = 0;

// The function-local static is built on first use, so an entry can be installed before any control
// exists.
DrumAudition& InstalledAudition()
{
    static DrumAudition audition;
    return audition;
}

// Two lines are laid out as a three-line staff whose middle line PaintStaff leaves out. The lines
// then lie 30 pixels above and below the centre, and positions 10 to 14 count as on the staff.
int LineCountForLayout(int lines)
{
    return lines == 2 ? 3 : lines;
}

// Brings a line count into the range that has a map: 0 becomes 1, and anything above kMapCount
// becomes kMapCount.
int MapKind(int lines)
{
    return std::clamp(lines, 1, CDrumMapSet::kMapCount);
}

// The anchor pair with the smallest horizontal distance, earlier pairs winning ties.
void ChooseAnchors(const CDrumField& key, const CDrumField& position, QPoint& from, QPoint& to)
{
    const QPoint keyAnchors[2] = {{key.x1, key.y1}, {key.x2, key.y2}};
    const QPoint positionAnchors[2] = {{position.x1, position.y1}, {position.x2, position.y2}};
    int best = -1;
    for (const QPoint& a : keyAnchors) {
        // A negative x marks an anchor that is not set. Key names have one anchor, positions have
        // one at each end.
        if (a.x() < 0)
            continue;
        for (const QPoint& b : positionAnchors) {
            if (b.x() < 0)
                continue;
            // For a name on the right, anchored at 358, the position's right end at 291 is 67 away
            // and its left end at 168 is 190 away, so the link meets the right end.
            const int distance = std::abs(a.x() - b.x());
            if (best < 0 || distance < best) {
                best = distance;
                from = a;
                to = b;
            }
        }
    }
}

// Compares kind and index because the drag holds copies of fields, so addresses would not match.
// The key is no help either, since a name and a position linked to it carry the same one.
bool SameField(const CDrumField& a, const CDrumField& b)
{
    return a.kind == b.kind && a.index == b.index;
}

} // namespace

DrumAudition SetDrumAudition(DrumAudition audition)
{
    // The old entry is copied out before the new one replaces it, so the caller can put it back
    // later.
    DrumAudition previous = InstalledAudition();
    InstalledAudition() = std::move(audition);
    return previous;
}

// ---------------------------------------------------------------- the map control

CDrumStatic::CDrumStatic(QWidget* parent) : QWidget(parent), m_font(QStringLiteral("Arial"))
{
    setObjectName(QStringLiteral("1088"));
    setFixedSize(kWidth, kHeight);
    setFocusPolicy(Qt::ClickFocus);
    // Each paint covers the whole widget, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_font.setPixelSize(12);
    // The first control creates the shared instrument; later ones only raise the count, which the
    // destructor lowers.
    if (g_previewUsers++ == 0) {
        g_preview = new CMidiInstrument();
        g_preview->SetDrumFlag(true);
        g_preview->SetProgram(0);
        g_preview->SetTransposition(0);
    }
}

CDrumStatic::~CDrumStatic()
{
    StopAudition();
    if (--g_previewUsers == 0) {
        // AuditionNote was given this pointer, so its audition is stopped before the instrument is
        // deleted.
        StopNoteAuditionFor(g_preview);
        delete g_preview;
        g_preview = nullptr;
    }
}

// Binds the set without taking ownership, so the set must outlive the binding. Running it again
// drops a drag in progress and any link edits not yet passed on.
bool CDrumStatic::Setup(CDrumMapSet* set, int lines)
{
    m_set = set;
    m_lines = MapKind(lines);
    m_keyNames.clear();
    for (int key = kFirstKey; key <= kLastKey; ++key)
        m_keyNames.push_back(GetDrumName(key, 7));
    m_dragging = false;
    m_targetValid = false;
    m_auditioned = 0;
    BuildFields();
    return true;
}

// Rebuilds the hit rectangles from the line count and the working map. Pointers obtained earlier
// from HitTest or KeyField are invalid afterwards, which is why a drag keeps copies of its fields.
void CDrumStatic::BuildFields()
{
    m_keyFields.clear();
    m_positionFields.clear();
    m_keyIndex.clear();
    const int c = LineCountForLayout(m_lines);
    // Without a set, the working map keeps what it held before.
    if (m_set)
        m_working = m_set->GetMap(m_lines);
    auto addKey = [this](int key, int left, int right, int top, int anchorX) {
        CDrumField field;
        field.left = left;
        field.right = right;
        field.top = top;
        field.bottom = top + 13;
        field.key = key;
        field.index = static_cast<int>(m_keyFields.size());
        field.kind = CDrumField::kKey;
        field.x1 = anchorX;
        field.y1 = (field.top + field.bottom) / 2;
        m_keyFields.push_back(field);
    };
    // Rows rise with the key: key 35 has its top at 373, key 59 at 373 - 24 * 15 = 13. Names are
    // 13 pixels high in rows of 15, so a point in the 2 pixels between them hits nothing.
    for (int key = kFirstKey; key < kFirstLeftKey; ++key)
        addKey(key, 358, 458, 373 - (key - kFirstKey) * kStep, 358);
    // Position 0 is the lowest. Position 12 runs from 373 - 180 = 193 to 207, so its middle is
    // 200, the same as kCentreY.
    for (int index = 0; index < CDrumMapSet::kSlotCount; ++index) {
        CDrumField field;
        // With five lines, positions 8 to 16 are on the staff and start at 168 with the full
        // lines. The others start at 208, where the short ledger lines begin.
        const bool onStaff = index > 12 - c && index < 12 + c;
        field.left = onStaff ? 168 : 208;
        field.right = 291;
        field.top = 373 - index * kStep;
        field.bottom = 387 - index * kStep;
        field.key = m_working[static_cast<std::size_t>(index)];
        field.index = index;
        field.kind = CDrumField::kPosition;
        field.x1 = field.left;
        field.x2 = field.right;
        field.y1 = field.y2 = (field.top + field.bottom) / 2;
        m_positionFields.push_back(field);
    }
    for (int key = kFirstLeftKey; key <= kLastKey; ++key)
        addKey(key, 2, 102, 351 - (key - kFirstLeftKey) * kStep, 102);
    for (const CDrumField& field : m_keyFields)
        m_keyIndex[field.key] = field.index;
}

// Gives null for 0 and for a key outside 35 to 81, so a position holding such a key is painted
// without a link.
const CDrumField* CDrumStatic::KeyField(int key) const
{
    const auto found = m_keyIndex.find(key);
    return found == m_keyIndex.end() ? nullptr : &m_keyFields[static_cast<std::size_t>(found->second)];
}

const CDrumField* CDrumStatic::HitTest(int x, int y) const
{
    for (auto it = m_keyFields.rbegin(); it != m_keyFields.rend(); ++it)
        if (it->Contains(x, y))
            return &*it;
    for (auto it = m_positionFields.rbegin(); it != m_positionFields.rend(); ++it)
        if (it->Contains(x, y))
            return &*it;
    return nullptr;
}

void CDrumStatic::PaintStaff(QPainter& p)
{
    const int c = LineCountForLayout(m_lines);
    const int pairs = (c + 1) / 2;
    const int L = kStaffLeft;
    // Distances of the lines from the centre. Five lines give -60, -30, 0, 30, 60; four give -45,
    // -15, 15, 45, which puts position 12 in a space instead of on a line.
    std::vector<int> offsets;
    if (m_lines == 2)
        offsets = {-30, 30};
    else
        for (int i = 0; i < m_lines; ++i)
            offsets.push_back(i * 30 - (m_lines - 1) * 15);
    for (int offset : offsets)
        p.fillRect(QRect(QPoint(L + 6, kCentreY + offset - 3), QPoint(L + 129, kCentreY + offset + 2)), kNormal);
    const int outer = offsets.back();
    // Ledger lines continue the 30-pixel spacing on both sides. With five lines, pairs is 3 and
    // outer is 60, so four are added at 90, 120, 150 and 180 from the centre.
    for (int n = 1; n <= 7 - pairs; ++n)
        for (int side : {-1, 1})
            p.fillRect(QRect(QPoint(L + 46, kCentreY + side * (outer + 30 * n) - 3),
                             QPoint(L + 129, kCentreY + side * (outer + 30 * n) + 2)),
                       kNormal);
    p.setPen(kNormal);
    p.setBrush(kBackground);
    p.drawRect(QRect(QPoint(L + 31, kCentreY - 47), QPoint(L + 42, kCentreY + 46)));
    p.setPen(QColor(170, 170, 170));
    p.setBrush(QColor(221, 221, 221));
    p.drawRect(QRect(QPoint(L + 6, kCentreY - outer), QPoint(L + 18, kCentreY + outer - 1)));
    // Half the height of the grey bars. An even count shifts the lines by half a spacing, so the
    // bars reach 15 pixels further.
    const int full = 180 + (m_lines % 2 == 0 ? 15 : 0);
    p.drawRect(QRect(QPoint(L + 117, kCentreY - full), QPoint(L + 129, kCentreY + full - 1)));
    p.drawRect(QRect(QPoint(L + 46, kCentreY - full), QPoint(L + 58, kCentreY - outer - 1)));
    p.drawRect(QRect(QPoint(L + 46, kCentreY + outer), QPoint(L + 58, kCentreY + full - 1)));
}

void CDrumStatic::PaintLink(QPainter& p, const CDrumField& a, const CDrumField& b)
{
    // A drag can start at either end, so the fields may come in either order and are sorted by
    // kind here.
    const CDrumField& key = a.kind == CDrumField::kKey ? a : b;
    const CDrumField& position = a.kind == CDrumField::kKey ? b : a;
    QPoint from, to;
    ChooseAnchors(key, position, from, to);
    p.drawLine(from, to);
}

void CDrumStatic::Paint(QPainter& p)
{
    p.fillRect(QRect(0, 0, kWidth, kHeight), kBackground);
    PaintStaff(p);
    p.setFont(m_font);
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(kBackground);
    auto drawName = [&](const CDrumField& field, const QColor& colour) {
        p.setPen(colour);
        // Text is aligned to the side of the anchor, so a link meets the name itself: names on the
        // right, anchored at 358, are left-aligned, and those on the left, anchored at 102, are
        // right-aligned.
        const bool leftAligned = field.x1 < (field.left + field.right) / 2;
        const QString name = QString::fromStdString(m_keyNames[static_cast<std::size_t>(field.key - kFirstKey)]);
        p.drawText(QRect(field.left, field.top, field.right - field.left, 40),
                   Qt::TextDontClip | Qt::AlignTop | (leftAligned ? Qt::AlignLeft : Qt::AlignRight), name);
    };
    // True for the two ends of the current drag. These names are left out of the black pass and
    // drawn in blue after the links.
    auto highlighted = [&](const CDrumField& field) {
        return m_dragging
               && (SameField(field, m_source) || (m_targetValid && SameField(field, m_target)));
    };
    for (const CDrumField& field : m_keyFields)
        if (!highlighted(field))
            drawName(field, kNormal);
    p.setBackgroundMode(Qt::TransparentMode);
    p.setPen(QPen(kNormal, 1));
    for (auto it = m_positionFields.rbegin(); it != m_positionFields.rend(); ++it) {
        if (it->key == 0)
            continue;
        const CDrumField* key = KeyField(it->key);
        // When the dragged pair is already linked, the black line is left out because the blue one
        // is drawn below.
        if (!key || (highlighted(*it) && highlighted(*key)))
            continue;
        PaintLink(p, *key, *it);
    }
    if (!m_dragging)
        return;
    auto drawHighlighted = [&](const CDrumField& field) {
        if (field.kind == CDrumField::kKey) {
            p.setBackgroundMode(Qt::OpaqueMode);
            drawName(field, kHighlight);
            p.setBackgroundMode(Qt::TransparentMode);
        } else {
            p.setPen(QPen(kHighlight, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRect(QPoint(field.left, field.top), QPoint(field.right - 1, field.bottom - 1)));
        }
    };
    drawHighlighted(m_source);
    if (m_targetValid) {
        drawHighlighted(m_target);
        // The blue link shows what a release would create; the working map is still unchanged at
        // this point.
        p.setPen(QPen(kHighlight, 1));
        PaintLink(p, m_source, m_target);
    }
}

void CDrumStatic::Render()
{
    if (m_picture.isNull())
        m_picture = QImage(kWidth, kHeight, QImage::Format_RGB32);
    // The image stays null if its memory could not be allocated; paintEvent then paints without
    // it.
    if (m_picture.isNull())
        return;
    QPainter p(&m_picture);
    Paint(p);
}

void CDrumStatic::paintEvent(QPaintEvent*)
{
    Render();
    QPainter window(this);
    if (m_picture.isNull())
        Paint(window); // no picture: straight onto the window
    else
        window.drawImage(0, 0, m_picture);
}

void CDrumStatic::Audition(int x, int y)
{
    const CDrumField* field = HitTest(x, y);
    if (field) {
        // Moving within one field does not strike the note again. Unlinked positions all carry key
        // 0, so passing from one straight to another does not either.
        if (field->key != m_auditioned || !m_auditioning) {
            m_auditioned = field->key;
            m_auditioning = true;
            if (InstalledAudition().play)
                InstalledAudition().play(field->key);
            else
                AuditionNote(field->key, 0, g_preview, true);
        }
    } else if (m_auditioning) {
        StopAudition();
    }
}

void CDrumStatic::StopAudition()
{
    // With nothing sounding this does nothing, so release, focus loss and destruction can all call
    // it freely.
    if (!m_auditioning)
        return;
    m_auditioning = false;
    m_auditioned = 0;
    if (InstalledAudition().stop)
        InstalledAudition().stop();
    else
        StopNoteAudition();
}

void CDrumStatic::EndDrag()
{
    m_dragging = false;
    m_targetValid = false;
}

void CDrumStatic::Notify()
{
    if (onLinkChanged)
        onLinkChanged();
}

// The field feeds painting and hit-testing, the working map is what the dialog reads. Writing just
// one would make the picture and the stored map disagree.
void CDrumStatic::SetPositionKey(int index, int key)
{
    m_positionFields[static_cast<std::size_t>(index)].key = key;
    m_working[static_cast<std::size_t>(index)] = static_cast<uint8_t>(key);
}

void CDrumStatic::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        setFocus(); // the press grabs the mouse until the release
        // A Shift press both sounds the field and starts a drag from it.
        if (event->modifiers() & Qt::ShiftModifier)
            Audition(at.x(), at.y());
        EndDrag();
        if (const CDrumField* field = HitTest(at.x(), at.y())) {
            m_source = *field;
            m_dragging = true;
        }
        update();
    } else if (event->button() == Qt::RightButton) {
        // A right click during a drag cancels it, so the left release that follows links nothing.
        // Otherwise it clears the position under the pointer; on a key name it does nothing.
        if (m_dragging) {
            EndDrag();
        } else if (const CDrumField* field = HitTest(at.x(), at.y()); field && field->kind == CDrumField::kPosition) {
            SetPositionKey(field->index, 0);
            Notify();
        }
        update();
    }
}

void CDrumStatic::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (m_dragging) {
        const CDrumField* field = HitTest(at.x(), at.y());
        // A link joins a name and a position, so a field of the same kind as the source is no
        // target.
        const bool valid = field && field->kind != m_source.kind;
        // Repaints only when the target appears, disappears or changes, not on each mouse move.
        if (valid != m_targetValid || (valid && !SameField(*field, m_target))) {
            m_targetValid = valid;
            if (valid)
                m_target = *field;
            update();
        }
    }
    if ((event->buttons() & Qt::LeftButton) && (event->modifiers() & Qt::ShiftModifier))
        Audition(at.x(), at.y());
}

void CDrumStatic::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_dragging && m_targetValid) {
        const CDrumField& keyField = m_source.kind == CDrumField::kKey ? m_source : m_target;
        const CDrumField& position = m_source.kind == CDrumField::kKey ? m_target : m_source;
        const int key = keyField.key;
        // A key belongs to one position at most. Dropping a key linked at position 3 onto position
        // 7 clears 3 and replaces whatever 7 held. Clearing has to come first, or the loop would
        // remove the new link too.
        for (const CDrumField& field : std::vector<CDrumField>(m_positionFields))
            if (field.key == key)
                SetPositionKey(field.index, 0);
        SetPositionKey(position.index, key);
        Notify();
    }
    EndDrag();
    update();
    StopAudition();
}

void CDrumStatic::focusOutEvent(QFocusEvent* event)
{
    // Losing focus abandons the drag without making a link, even when a target is under the
    // pointer.
    EndDrag();
    StopAudition();
    update();
    QWidget::focusOutEvent(event);
}

// ---------------------------------------------------------------- template dialogs

std::vector<std::string> CDrumSetLoadTemplateDlg::TemplateNames()
{
    // Loaded into the member so that OnLoadTemplate can look up the chosen name in the very data
    // the list was made from.
    LoadDrumSetTemplates(m_templates);
    std::vector<std::string> names;
    for (const auto& [name, entry] : m_templates)
        names.push_back(name);
    return names;
}

std::vector<std::string> CDrumSetSaveTemplateDlg::TemplateNames()
{
    DrumSetTemplates templates;
    LoadDrumSetTemplates(templates);
    std::vector<std::string> names;
    for (const auto& [name, entry] : templates)
        names.push_back(name);
    return names;
}

// ---------------------------------------------------------------- the dialog

CDrumSetDlg::CDrumSetDlg(QWidget* parent)
    : QDialog(parent), m_static(new CDrumStatic(this)), m_tabs(Named(new QTabBar(this), 2015)),
      m_templateName(Named(new QLabel(QStringLiteral("template name"), this), 2189))
{
    setObjectName(QStringLiteral("102"));
    setWindowTitle(QStringLiteral("Percussion map"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(m_tabs, 0, 0, 1, 2);
    grid->addWidget(m_static, 1, 0, 3, 1);
    auto* group = new QGroupBox(QStringLiteral("Template"), this);
    auto* templateLayout = new QVBoxLayout(group);
    m_templateName->setAlignment(Qt::AlignCenter);
    templateLayout->addWidget(m_templateName);
    auto* load = Named(new QPushButton(QStringLiteral("Load template"), group), 1025);
    auto* save = Named(new QPushButton(QStringLiteral("Save as template"), group), 1026);
    templateLayout->addWidget(load);
    templateLayout->addWidget(save);
    grid->addWidget(group, 1, 1);
    auto* defaults = Named(new QPushButton(QStringLiteral("&Default"), this), 1024);
    grid->addWidget(defaults, 2, 1, Qt::AlignTop);
    grid->addWidget(OkCancel(this), 3, 1, Qt::AlignBottom);
    auto* hint = new QLabel(
        QStringLiteral("Drag && drop to reconnect. Right click on the linestaff to delete link. Shift+click to sound."),
        this);
    hint->setTextFormat(Qt::PlainText);
    // A QLabel without a buddy shows ampersands literally, so the doubled one is reduced to one.
    hint->setText(hint->text().replace(QStringLiteral("&&"), QStringLiteral("&")));
    grid->addWidget(hint, 4, 0, 1, 2);

    m_static->onLinkChanged = [this] { OnLinkChanged(); };
    connect(defaults, &QPushButton::clicked, this, [this] { OnDefault(); });
    connect(load, &QPushButton::clicked, this, [this] { OnLoadTemplate(); });
    connect(save, &QPushButton::clicked, this, [this] { OnSaveTemplate(); });
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) { OnTabChanged(index); });
}

QString CDrumSetDlg::TemplateName() const
{
    return m_templateName->text();
}

void CDrumSetDlg::OnInitDialog()
{
    LoadDrumSetTemplates(m_templates);
    m_templateName->setText(QString::fromStdString(FindDrumSetTemplateName(m_templates, m_result)));
    // Removing and adding tabs changes the current index. Unblocked, OnTabChanged would run
    // halfway through and store a working map that Setup has not filled yet.
    const QSignalBlocker block(m_tabs);
    while (m_tabs->count() > 0)
        m_tabs->removeTab(0);
    m_tabs->addTab(ResText(kOneLine));
    for (int lines = 2; lines <= CDrumMapSet::kMapCount; ++lines)
        m_tabs->addTab(ResText(kLines).replace(QStringLiteral("%i"), QString::number(lines)));
    m_lines = MapKind(m_lines);
    m_static->Setup(&m_result, m_lines);
    // Tab index is the line count minus one, so five lines select tab 4. The signal is blocked,
    // which is why Setup is called directly above.
    m_tabs->setCurrentIndex(m_lines - 1);
}

int CDrumSetDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

void CDrumSetDlg::SelectTab(int index)
{
    // The work is left to OnTabChanged through the signal, so choosing the tab already shown does
    // nothing.
    m_tabs->setCurrentIndex(index);
}

void CDrumSetDlg::OnLinkChanged()
{
    SetDrumMap(m_shown, m_lines, m_static->WorkingMap());
    m_templateName->setText(QString::fromStdString(FindDrumSetTemplateName(m_templates, m_shown)));
}

void CDrumSetDlg::OnTabChanged(int index)
{
    // QTabBar reports -1 when it has no current tab.
    if (index < 0)
        return;
    // Must come first: m_lines and the working map still belong to the tab being left, and the
    // next two statements replace both.
    SetDrumMap(m_result, m_lines, m_static->WorkingMap());
    m_lines = MapKind(index + 1);
    m_static->Setup(m_static->BoundSet(), m_lines);
    m_static->update();
    SetDrumMap(m_shown, m_lines, m_static->WorkingMap());
}

void CDrumSetDlg::OnDefault()
{
    m_shown.ResetAll();
    // The control holds copies of the keys, so a changed set becomes visible only after another
    // Setup.
    m_static->Setup(&m_shown, m_lines);
    m_static->update();
    m_templateName->setText(QString::fromStdString(FindDrumSetTemplateName(m_templates, m_shown)));
}

void CDrumSetDlg::OnLoadTemplate()
{
    CDrumSetLoadTemplateDlg loader(this);
    if (loader.DoModal() != QDialog::Accepted || loader.m_name.empty())
        return;
    const auto found = loader.m_templates.find(loader.m_name);
    // A cancelled dialog, an empty name or an unknown one leaves the current links untouched.
    if (found == loader.m_templates.end())
        return;
    m_shown = found->second.maps;
    m_static->Setup(&m_shown, m_lines);
    m_static->update();
    m_templateName->setText(QString::fromStdString(loader.m_name));
}

void CDrumSetDlg::OnSaveTemplate()
{
    CDrumSetSaveTemplateDlg saver(this);
    if (saver.DoModal() != QDialog::Accepted || saver.m_name.empty())
        return;
    CDrumMapSet copy = m_shown;
    SetDrumMap(copy, m_lines, m_static->WorkingMap());
    // The stored templates are read again instead of reusing m_templates, so entries stored since
    // that was loaded are kept. An entry with the same name is replaced.
    DrumSetTemplates fresh;
    LoadDrumSetTemplates(fresh);
    fresh[saver.m_name] = DrumSetTemplate{StoredTemplateName(saver.m_name), copy};
    SaveDrumSetTemplates(fresh);
    // Refreshes the member so that the name search below can find the new template.
    LoadDrumSetTemplates(m_templates);
    m_templateName->setText(QString::fromStdString(FindDrumSetTemplateName(m_templates, copy)));
}

void CDrumSetDlg::accept()
{
    // Covers the tab on show; tabs left earlier were handled in OnTabChanged.
    SetDrumMap(m_result, m_lines, m_static->WorkingMap());
    QDialog::accept();
}

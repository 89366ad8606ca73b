/*
 * Edits the paper size, orientation and margins of one page format, with a live preview whose
 * margin lines can be dragged. The format is held in fixed page units, and m_unit converts to the
 * inches or centimetres shown. Typing, spin arrows, the two lists and dragging all write to
 * m_format, then bring the preview and the affected controls in line. Since setting a control by
 * code emits the same signals as a user does, m_textGuard and m_listGuard mark such updates.
 * OnInitDialog has to run first, as it chooses the unit.
 */
#include "dialogs/layout/ui/PageTemplateSettings.h"

#include <algorithm>
#include <cmath>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "dialogs/layout/ui/DialogFields.h"
#include "settings/PropertiesOwner.h"

namespace {

constexpr uint32_t kDisplayUnits = 48;
constexpr uint32_t kInchesText = 52000, kCentimetresText = 52001;

// Fields in control order: top, bottom, left, right, width, height.
struct FieldControls {
    int edit, spin, label;
    const char* caption;
};
// The position in this table is the field number n used throughout: Field(n) lists its members in
// the same order, and 0 to 3 are margins while 4 and 5 are the paper size. Reordering one means
// reordering the other.
constexpr FieldControls kControls[] = {
    {1156, 1172, 1088, "&Top:"},  {1157, 1173, 1089, "&Bottom:"},      {1154, 1170, 1090, "&Left:"},
    {1155, 1171, 1092, "&Right:"}, {1152, 1168, 1093, "Page &Width:"}, {1153, 1169, 1094, "Page &Height:"},
};

struct Size {
    int32_t width, height;
};
// Portrait sizes in page units, indexed by paper kind in the order of the paper list. Letter is
// 8.5 x 9144 = 77724 wide, and A4 is 21 cm x 3600 = 75600.
constexpr Size kStandard[] = {{77724, 100584}, {75600, 106920}, {77724, 128016}};

} // namespace

// ---------------------------------------------------------------- preview

CPagePreviewWnd::CPagePreviewWnd(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("1091"));
    setMinimumSize(160, 200);
    // Moves without a pressed button must arrive too, as the dialog picks the cursor and the
    // margin to drag from them.
    setMouseTracking(true);
}

void CPagePreviewWnd::SetPage(int width, int height, const QRect& margins, bool shadow)
{
    // At least 1, because PageRect divides by both.
    m_width = std::max(width, 1);
    m_height = std::max(height, 1);
    // The rectangle is only a carrier for four distances, each measured inward from its own paper
    // edge.
    m_margins = margins;
    m_shadow = shadow;
    update();
}

CPagePreviewWnd::Placement CPagePreviewWnd::PageRect(const QRect& client) const
{
    // The tighter direction sets the scale, and 5 percent stays free. A page of 1000 by 2000 units
    // in 200 by 200 pixels gets 0.95 x 0.1 = 0.095, so about 95 by 190 pixels, centred.
    Placement placement;
    placement.scale =
        0.95 * std::min(double(client.height()) / m_height, double(client.width()) / m_width);
    const int width = static_cast<int>(m_width * placement.scale);
    const int height = static_cast<int>(m_height * placement.scale);
    placement.page = QRect(client.left() + (client.width() - width) / 2, client.top() + (client.height() - height) / 2,
                           width, height);
    return placement;
}

QPoint CPagePreviewWnd::ClientToPage(const QPoint& point) const
{
    const Placement placement = PageRect(rect());
    if (placement.scale <= 0)
        return {};
    // floor keeps points left of or above the page negative: -0.5 becomes -1, where a plain cast
    // would give 0 and put the point on the page.
    return {static_cast<int>(std::floor((point.x() - placement.page.left()) / placement.scale)),
            static_cast<int>(std::floor((point.y() - placement.page.top()) / placement.scale))};
}

QImage CPagePreviewWnd::Render() const
{
    // A widget without size would give a null image, which cannot be painted on.
    QImage image(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image.fill(palette().color(QPalette::Window));
    QPainter painter(&image);
    const Placement placement = PageRect(rect());
    const QRect page = placement.page;
    if (m_shadow)
        painter.fillRect(page.translated(4, 4), palette().color(QPalette::Dark));
    painter.fillRect(page, Qt::white);
    painter.setPen(QPen(Qt::black, 0));
    // drawRect with a one-pixel pen reaches one pixel past the rectangle's width and height, hence
    // the -1.
    painter.drawRect(page.adjusted(0, 0, -1, -1));
    painter.setPen(QPen(palette().color(QPalette::Dark), 1));
    // A margin wider than the paper is drawn on the page's edge and not outside it.
    const auto clampX = [&](double x) { return std::clamp(int(x), page.left(), page.right()); };
    const auto clampY = [&](double y) { return std::clamp(int(y), page.top(), page.bottom()); };
    const int left = clampX(page.left() + placement.scale * m_margins.left());
    const int right = clampX(page.right() - placement.scale * m_margins.right());
    const int top = clampY(page.top() + placement.scale * m_margins.top());
    const int bottom = clampY(page.bottom() - placement.scale * m_margins.bottom());
    painter.drawLine(left, page.top(), left, page.bottom());
    painter.drawLine(right, page.top(), right, page.bottom());
    painter.drawLine(page.left(), top, page.right(), top);
    painter.drawLine(page.left(), bottom, page.right(), bottom);
    return image;
}

void CPagePreviewWnd::paintEvent(QPaintEvent*)
{
    m_picture = Render();
    QPainter(this).drawImage(0, 0, m_picture);
}

// ---------------------------------------------------------------- dialog

CPageTemplateSettings::CPageTemplateSettings(const IPropertiesOwner* settings, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_paper(new QComboBox(this)), m_orientation(new QComboBox(this)),
      m_name(new QLineEdit(this)), m_preview(new CPagePreviewWnd(this))
{
    setObjectName(QStringLiteral("131"));
    setWindowTitle(QStringLiteral("Page Margins"));
    auto* grid = new QGridLayout(this);
    m_name->setObjectName(QStringLiteral("1185"));
    grid->addWidget(m_name, 0, 0, 1, 4);
    for (int n = 0; n < kFields; ++n) {
        const FieldControls& controls = kControls[n];
        auto* caption = new QLabel(QString::fromUtf8(controls.caption), this);
        m_edits[n] = new QLineEdit(this);
        m_edits[n]->setObjectName(QString::number(controls.edit));
        m_edits[n]->setMaximumWidth(70);
        caption->setBuddy(m_edits[n]);
        m_spins[n] = new CSpinArrows(controls.spin, this);
        // With a handler the arrows leave position and text to OnSpin, which is needed because
        // positions count tenths while the edit shows a decimal.
        m_spins[n]->SetStepHandler([this, n](int step) { OnSpin(n, step); });
        m_unitLabels[n] = new QLabel(this);
        m_unitLabels[n]->setObjectName(QString::number(controls.label));
        grid->addWidget(caption, n + 1, 0);
        grid->addWidget(m_edits[n], n + 1, 1);
        grid->addWidget(m_spins[n], n + 1, 2);
        grid->addWidget(m_unitLabels[n], n + 1, 3);
        connect(m_edits[n], &QLineEdit::textChanged, this, [this, n] { OnFieldText(n); });
    }
    m_paper->setObjectName(QStringLiteral("1137"));
    m_paper->addItems({QStringLiteral("Letter (8.5 \u00d7 11 in.)"), QStringLiteral("A4 (210 \u00d7 297 mm)"),
                       QStringLiteral("Legal (8.5 \u00d7 14 in.)"), QStringLiteral("Custom")});
    m_orientation->setObjectName(QStringLiteral("1138"));
    m_orientation->addItems({QStringLiteral("Portrait"), QStringLiteral("Landscape")});
    auto* paperLabel = new QLabel(QStringLiteral("Type of &Page:"), this);
    paperLabel->setBuddy(m_paper);
    auto* orientationLabel = new QLabel(QStringLiteral("&Orientation:"), this);
    orientationLabel->setBuddy(m_orientation);
    grid->addWidget(paperLabel, 7, 0);
    grid->addWidget(m_paper, 7, 1, 1, 3);
    grid->addWidget(orientationLabel, 8, 0);
    grid->addWidget(m_orientation, 8, 1, 1, 3);
    grid->addWidget(m_preview, 0, 4, 9, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 9, 0, 1, 5);
    // Connected after the lists are filled: adding items to an empty combo box selects the first
    // one, which would otherwise count as a choice of Letter.
    connect(m_paper, &QComboBox::currentIndexChanged, this, [this](int position) { OnPaperKind(position); });
    connect(m_orientation, &QComboBox::currentIndexChanged, this,
            [this](int position) { OnOrientation(position); });
    // The dialog gets the preview's mouse events before the preview does, and dragging is handled
    // in eventFilter.
    m_preview->installEventFilter(this);
}

std::string CPageTemplateSettings::NameText() const
{
    return m_name->text().toStdString();
}

int32_t& CPageTemplateSettings::Field(int n)
{
    // Returns a reference into m_format, so callers both read and assign through it; n must be 0
    // to 5.
    int32_t* fields[] = {&m_format.topMargin,  &m_format.bottomMargin, &m_format.leftMargin,
                         &m_format.rightMargin, &m_format.paperWidth,   &m_format.paperHeight};
    return *fields[n];
}

void CPageTemplateSettings::OnInitDialog()
{
    const bool metric = m_settings && m_settings->GetPrefInt(kDisplayUnits) != 0;
    // Page units per shown unit, 3600 to the centimetre. Without settings the dialog uses inches.
    m_unit = metric ? 3600 : kPageUnitsPerInch;
    for (QLabel* label : m_unitLabels)
        label->setText(ResText(metric ? kCentimetresText : kInchesText));
    UpdatePreview();
    RefreshFields();
}

int CPageTemplateSettings::DoModal()
{
    OnInitDialog();
    return exec();
}

void CPageTemplateSettings::ShowField(int n)
{
    // The text is rounded to one decimal and must not be read back. A margin of 9144 shows as
    // "2.5" cm, and OnFieldText would turn that into 9000.
    m_textGuard = true;
    m_edits[n]->setText(QString::asprintf("%.1f", double(Field(n)) / m_unit));
    m_textGuard = false;
    // Positions are tenths of the shown unit, rounded down after adding half a tenth's tenth: 9144
    // in centimetres gives 25.4 + 0.5, so 25.
    m_spins[n]->SetPos(static_cast<int>(double(Field(n)) / m_unit * 10 + 0.5));
}

void CPageTemplateSettings::RefreshFields()
{
    const bool metric = m_unit != kPageUnitsPerInch;
    for (int n = 0; n < kFields; ++n) {
        // Ranges are in tenths: margins go up to 16.0 in. or 40.0 cm, and paper sizes start at 4.0
        // in. or 10.0 cm. They limit the arrows, not typed values.
        if (n < 4)
            m_spins[n]->SetRange(0, metric ? 400 : 160);
        else
            m_spins[n]->SetRange(metric ? 100 : 40, metric ? 400 : 160);
        ShowField(n);
    }
    // setCurrentIndex emits currentIndexChanged. Without the guard the handlers would write to
    // m_format and call this method again.
    m_listGuard = true;
    // A kind above 3 shows as Custom and a negative one as no selection. The orientation below
    // likewise shows 1 and above as Landscape.
    m_paper->setCurrentIndex(std::clamp<int>(m_format.paperKind, -1, 3));
    m_orientation->setCurrentIndex(std::clamp<int>(m_format.orientation, -1, 1) == 1 ? 1
                                   : m_format.orientation == 0                       ? 0
                                                                                     : -1);
    m_listGuard = false;
    m_name->setText(QString::fromStdString(m_format.name).trimmed());
    const bool custom = m_format.paperKind == kPaperCustom;
    // Only the width and height depend on the paper kind; margins can be edited for every kind.
    for (int n = 4; n < kFields; ++n) {
        m_edits[n]->setEnabled(custom);
        m_spins[n]->setEnabled(custom);
    }
}

void CPageTemplateSettings::UpdatePreview()
{
    m_preview->SetPage(m_format.paperWidth, m_format.paperHeight,
                       QRect(QPoint(m_format.leftMargin, m_format.topMargin),
                             QPoint(m_format.rightMargin, m_format.bottomMargin)),
                       true);
}

void CPageTemplateSettings::OnFieldText(int n)
{
    // Set while ShowField or OnSpin writes the text; those have the exact value already.
    if (m_textGuard)
        return;
    const double value = m_edits[n]->text().trimmed().toDouble(); // not a number: 0
    // "1.5" in inches stores 13716 and puts the arrows at 15. The text itself is not rewritten, so
    // the user can go on typing.
    Field(n) = static_cast<int32_t>(value * m_unit);
    m_spins[n]->SetPos(static_cast<int>(double(Field(n)) / m_unit * 10 + 0.5));
    UpdatePreview();
}

void CPageTemplateSettings::OnSpin(int n, int step)
{
    CSpinArrows* spin = m_spins[n];
    const int next = spin->Pos() + step;
    // A step past the range changes nothing. A step counts from the rounded tenth: 2.54 cm stands
    // at 25, so one step up gives 2.6 cm, stored as 9360.
    if (next >= spin->Low() && next <= spin->High()) {
        m_textGuard = true;
        m_edits[n]->setText(QString::asprintf("%.1f", next / 10.0));
        m_textGuard = false;
        Field(n) = static_cast<int32_t>(next / 10.0 * m_unit);
        spin->SetPos(next);
    }
    UpdatePreview();
}

void CPageTemplateSettings::ApplyPaperKind()
{
    // A custom page keeps its current size and is only turned to match the orientation.
    if (m_format.paperKind >= 0 && m_format.paperKind <= 2) {
        m_format.paperWidth = kStandard[m_format.paperKind].width;
        m_format.paperHeight = kStandard[m_format.paperKind].height;
    }
    ApplyOrientation();
}

void CPageTemplateSettings::ApplyOrientation()
{
    // Sorting the sides makes this repeatable: Letter in landscape is 100584 by 77724 however
    // often it is applied, and going back to portrait restores it.
    const int32_t larger = std::max(m_format.paperWidth, m_format.paperHeight);
    const int32_t smaller = std::min(m_format.paperWidth, m_format.paperHeight);
    const bool landscape = m_format.orientation == kLandscape;
    m_format.paperWidth = landscape ? larger : smaller;
    m_format.paperHeight = landscape ? smaller : larger;
}

void CPageTemplateSettings::OnPaperKind(int position)
{
    // The position is -1 when the list has no selection.
    if (m_listGuard || position < 0)
        return;
    m_format.paperKind = position;
    ApplyPaperKind();
    UpdatePreview();
    // Comes last, as it shows the new width and height and enables them only for a custom page.
    RefreshFields();
}

void CPageTemplateSettings::OnOrientation(int position)
{
    if (m_listGuard || position < 0)
        return;
    m_format.orientation = position;
    ApplyOrientation();
    UpdatePreview();
    RefreshFields();
}

int CPageTemplateSettings::HitTestMargins(const QPoint& point) const
{
    // Each margin line can be caught within an eighth of the paper width on both sides. For Letter
    // that is 9715 units, so a left margin of 9144 is caught from -571 up to, but not including,
    // 18859.
    const int32_t t = m_format.paperWidth >> 3;
    const int32_t width = m_format.paperWidth, height = m_format.paperHeight;
    const int32_t left = m_format.leftMargin, right = m_format.rightMargin;
    const int32_t top = m_format.topMargin, bottom = m_format.bottomMargin;
    const auto within = [](int v, int64_t low, int64_t high) { return v >= low && v < high; };
    int flags = 0;
    // A line counts only between the two crossing margins, widened by the same reach. Sums are
    // 64-bit, so large margins cannot overflow.
    const bool acrossY = within(point.y(), int64_t{top} - t, int64_t{height} - bottom + t);
    // Left wins over right and top over bottom where their bands overlap. One flag from each pair
    // can combine, which makes a corner drag two margins.
    if (within(point.x(), int64_t{left} - t, int64_t{left} + t) && acrossY)
        flags |= kLeft;
    else if (within(point.x(), int64_t{width} - right - t, int64_t{width} - right + t) && acrossY)
        flags |= kRight;
    const bool acrossX = within(point.x(), int64_t{left} - t, int64_t{width} - right + t);
    if (within(point.y(), int64_t{top} - t, int64_t{top} + t) && acrossX)
        flags |= kTop;
    else if (within(point.y(), int64_t{height} - bottom - t, int64_t{height} - bottom + t) && acrossX)
        flags |= kBottom;
    return flags;
}

void CPageTemplateSettings::UpdateCursor()
{
    Qt::CursorShape shape = Qt::ArrowCursor;
    switch (m_drag) {
    case kTop:
    case kBottom:
        shape = Qt::SizeVerCursor;
        break;
    case kLeft:
    case kRight:
        shape = Qt::SizeHorCursor;
        break;
    // Corners combine two flags; the cursor's diagonal runs through the corner that is dragged.
    case kTop | kLeft:
    case kBottom | kRight:
        shape = Qt::SizeFDiagCursor;
        break;
    case kTop | kRight:
    case kBottom | kLeft:
        shape = Qt::SizeBDiagCursor;
        break;
    default:
        break;
    }
    m_preview->setCursor(shape);
}

bool CPageTemplateSettings::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_preview)
        return QDialog::eventFilter(watched, event);
    const auto* mouse = dynamic_cast<QMouseEvent*>(event);
    // Painting, resizing and other events without a mouse position take the normal way.
    if (!mouse)
        return QDialog::eventFilter(watched, event);
    const QPoint client = mouse->position().toPoint();
    const bool inside = m_preview->rect().contains(client);
    const QPoint point = m_preview->ClientToPage(client);
    switch (event->type()) {
    case QEvent::MouseMove:
        if (!(mouse->buttons() & Qt::LeftButton)) {
            // Hovering decides what a press will take hold of. Once the button is down, m_drag
            // stays as it is, so the drag keeps its margin even when the pointer crosses another.
            m_drag = inside ? HitTestMargins(point) : 0;
            UpdateCursor();
        } else if (inside && m_capturing) {
            // Both arrays follow the order of fields 0 to 3. Right and bottom are measured from
            // the far edge: on Letter, x 68580 gives a right margin of 77724 - 68580 = 9144.
            const int changed[] = {kTop, kBottom, kLeft, kRight};
            const int32_t values[] = {point.y(), m_format.paperHeight - point.y(), point.x(),
                                      m_format.paperWidth - point.x()};
            for (int n = 0; n < 4; ++n)
                if (m_drag & changed[n]) {
                    Field(n) = values[n];
                    ShowField(n);
                }
            UpdatePreview();
        }
        return true;
    case QEvent::MouseButtonPress:
        // Capturing starts only over a margin, so a press elsewhere followed by a move changes
        // nothing.
        if (mouse->button() == Qt::LeftButton && m_drag && inside)
            m_capturing = true;
        return true;
    case QEvent::MouseButtonRelease:
        if (mouse->button() == Qt::LeftButton && m_drag && m_capturing) {
            m_capturing = false;
            // Released inside, the margin stays chosen and can be pressed again without a move;
            // outside, the choice and its cursor are dropped.
            if (!inside) {
                m_drag = 0;
                UpdateCursor();
            }
        }
        return true;
    default:
        return QDialog::eventFilter(watched, event);
    }
}

void CPageTemplateSettings::accept()
{
    // The name is taken from its edit only here, while sizes and margins reach m_format as they
    // are edited.
    m_format.name = NameText();
    QDialog::accept();
}

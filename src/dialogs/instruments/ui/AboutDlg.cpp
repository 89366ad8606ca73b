/*
 * Builds two modal dialogs and the clickable label used in the first. In both, DoModal runs
 * OnInitDialog before the event loop. The About box starts with its statistics hidden, and
 * ToggleStatistics composes their text afresh from the usage callback at each showing. The endings
 * dialog copies m_mask into its boxes at the start and back only in accept, so Cancel leaves the
 * mask alone. A link works out its target on release and gives it to the opener shared by all
 * links or, with none set, to the desktop.
 */
#include "dialogs/instruments/ui/AboutDlg.h"

#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>

#include "dialogs/layout/ui/DialogFields.h"
#include "platform/DataFolders.h"
#include "platform/StringTable.h"

namespace {

constexpr uint32_t kStatisticsText = 24;

std::string ProgramFile(const char* name)
{
    // Made a file URL because a link's target is later parsed as a URL, where a plain path would
    // have no scheme.
    return QUrl::fromLocalFile(QString::fromStdString((GetProgramFolderPath() / name).string()))
        .toString()
        .toStdString();
}

CLinkStatic::Opener& LinkOpener()
{
    // One opener serves every link; while it is empty, clicks go to the desktop.
    static CLinkStatic::Opener opener;
    return opener;
}

} // namespace

// ------------------------------------------------------------ link

CLinkStatic::Opener CLinkStatic::SetOpener(Opener opener)
{
    // Handing back the old opener lets a caller put it in place again afterwards.
    return std::exchange(LinkOpener(), std::move(opener));
}

CLinkStatic::CLinkStatic(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setCursor(Qt::PointingHandCursor);
}

QString CLinkStatic::Target() const
{
    // A set address wins over the text, so a label reading "Read me" can open a file.
    if (!m_address.empty())
        return QString::fromStdString(m_address);
    return text().contains(QLatin1Char('@')) ? QStringLiteral("mailto:") + text() : text();
}

void CLinkStatic::paintEvent(QPaintEvent*)
{
    // QLabel's own painting is not called, so a picture or rich text set on a link would not be
    // rendered as such.
    QPainter painter(this);
    QFont underlined = font();
    underlined.setUnderline(true);
    painter.setFont(underlined);
    painter.setPen(QColor(0, 0, 255));
    painter.drawText(rect(), static_cast<int>(alignment()), text());
}

void CLinkStatic::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
}

void CLinkStatic::mouseReleaseEvent(QMouseEvent* event)
{
    // A release counts only after a left press on this same label.
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    // Reset before the position test, so a press dragged off the label is cancelled and the next
    // release needs a new press.
    m_pressed = false;
    if (!rect().contains(event->position().toPoint()))
        return;
    if (LinkOpener()) {
        LinkOpener()(Target());
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QDesktopServices::openUrl(QUrl(Target()));
    QApplication::restoreOverrideCursor();
}

// ------------------------------------------------------------ About

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent), m_statistics(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("100"));
    setWindowTitle(QStringLiteral("About Melvora"));
    auto* grid = new QGridLayout(this);
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("1076"));
    QPixmap mark(48, 48);
    mark.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is handed to the label; a pixmap should not
        // be copied while it is being painted on.
        QPainter painter(&mark);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(40, 80, 160));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRect(6, 26, 18, 14));
        painter.fillRect(QRect(21, 6, 3, 28), QColor(40, 80, 160));
        painter.fillRect(QRect(21, 6, 16, 4), QColor(40, 80, 160));
    }
    picture->setPixmap(mark);
    grid->addWidget(picture, 0, 0, 3, 1, Qt::AlignTop);
    auto* name = new QLabel(QStringLiteral("<b>Melvora</b> ") + VersionText(), this);
    grid->addWidget(name, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Printed sheet music turned into an editable, playable score."), this),
                    1, 1);
    auto* readme = new CLinkStatic(QStringLiteral("Read me"), this);
    readme->setObjectName(QStringLiteral("1091"));
    readme->SetLink(ProgramFile("README"));
    auto* notice = new CLinkStatic(QStringLiteral("Notices"), this);
    notice->setObjectName(QStringLiteral("1092"));
    notice->SetLink(ProgramFile("NOTICE"));
    auto* links = new QHBoxLayout;
    links->addWidget(readme);
    links->addWidget(notice);
    links->addStretch();
    grid->addLayout(links, 2, 1);
    QDialogButtonBox* ok = OkCancel(this);
    // Hidden, not removed, as the box has nothing to cancel; Esc still closes it through reject.
    ok->button(QDialogButtonBox::Cancel)->hide();
    grid->addWidget(ok, 3, 0, 1, 2);
    m_statistics->setObjectName(QStringLiteral("1167"));
    m_statistics->setReadOnly(true);
    m_statistics->setTabStopDistance(32);
    m_statistics->setFixedHeight(110);
    grid->addWidget(m_statistics, 4, 0, 1, 2);
}

QString CAboutDlg::VersionText()
{
    return QStringLiteral(MELVORA_VERSION_TEXT);
}

void CAboutDlg::OnInitDialog()
{
    // The window ends above the statistics, out of sight.
    m_full = false;
    // A hidden widget takes no room in the grid, so adjustSize shrinks the window to the rows
    // above.
    m_statistics->hide();
    adjustSize();
}

int CAboutDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

bool CAboutDlg::IsFullHeight() const
{
    return m_full;
}

QString CAboutDlg::StatisticsText() const
{
    return m_statistics->toPlainText();
}

void CAboutDlg::ToggleStatistics()
{
    QApplication::beep();
    if (m_full) {
        m_full = false;
        m_statistics->hide();
        adjustSize();
        return;
    }
    // Without a callback all figures are zero.
    const Usage figures = usage ? usage() : Usage{};
    const uint32_t seconds = figures.runningSeconds;
    // String 24 in printf form: version, starts, h:mm:ss, recognitions, conversions, build date.
    QString text = QString::fromStdString(LoadResString(kStatisticsText));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // 3725 seconds give 1:02:05. Hours do not wrap at a day: 90000 seconds give 25:00:00.
    const QString time = QStringLiteral("%1:%2:%3")
                             .arg(seconds / 3600)
                             .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
                             .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    // Has to go before the loop below, which would otherwise take the "%d" of the hours for the
    // next value.
    text.replace(QStringLiteral("%d:%02d:%02d"), time);
    const QString values[] = {VersionText(), QString::number(figures.starts), QString::number(figures.recognitions),
                              QString::number(figures.midiConversions), QStringLiteral(__DATE__)};
    static const QRegularExpression placeholder(QStringLiteral("%[sd]"));
    // Each value replaces the first placeholder still left, so the array must keep the order of
    // the string's placeholders. With too few placeholders the remaining values are dropped.
    for (const QString& value : values) {
        const QRegularExpressionMatch match = placeholder.match(text);
        if (!match.hasMatch())
            break;
        text.replace(match.capturedStart(), 2, value);
    }
    m_statistics->setPlainText(text);
    m_full = true;
    // Shown before adjustSize, so that the new window size includes the field.
    m_statistics->show();
    adjustSize();
}

void CAboutDlg::mouseDoubleClickEvent(QMouseEvent* event)
{
    const Qt::KeyboardModifiers both = Qt::ShiftModifier | Qt::ControlModifier;
    // Masking lets other modifiers be held as well, but Shift and Ctrl must both be down.
    if ((event->modifiers() & both) == both)
        ToggleStatistics();
}

void CAboutDlg::accept()
{
    // With Shift held the box stays (no sound ships to replay).
    if (QApplication::keyboardModifiers() & Qt::ShiftModifier)
        return;
    QDialog::accept();
}

// ------------------------------------------------------------ endings

CAltEndRepDlg::CAltEndRepDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("215"));
    setWindowTitle(QStringLiteral("Repeats"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Select Ending Sequence."), this), 0, 0, 1, 8);
    for (int n = 0; n < 8; ++n) {
        m_boxes[n] = new QCheckBox(QString::number(n + 1), this);
        // Ending 1 is box 0, bit 0 of the mask and object name "1040"; ending 8 is bit 7 and
        // "1047".
        m_boxes[n]->setObjectName(QString::number(1040 + n));
        grid->addWidget(m_boxes[n], 1, n);
    }
    grid->addWidget(OkCancel(this), 2, 0, 1, 8);
}

void CAltEndRepDlg::OnInitDialog()
{
    // A mask of 5 (binary 101) checks endings 1 and 3.
    for (int n = 0; n < 8; ++n)
        m_boxes[n]->setChecked((m_mask >> n) & 1u);
}

int CAltEndRepDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

void CAltEndRepDlg::accept()
{
    for (int n = 0; n < 8; ++n) {
        const uint32_t bit = 1u << n;
        // Only the low eight bits are rewritten: 0x105 with just ending 2 checked becomes 0x102,
        // and bit 8 survives.
        m_mask = m_boxes[n]->isChecked() ? (m_mask | bit) : (m_mask & ~bit);
    }
    QDialog::accept();
}

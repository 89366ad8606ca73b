/*
 * Edits the bracket, brace and barline bits of a list of staves, one word per list row, directly
 * in the caller's vector. Buttons change the words of the selected rows; then, as the check boxes
 * ask, CorrectGroups mends brackets and braces, and ApplyBarlineBreakRule or
 * NormalizeBarlineGroups rebuilds the barlines. The row delegate paints from the same vector, so a
 * changed word needs only a Repaint. On OK, CorrectGroups runs once more, just searching, and a
 * problem row holds the dialog open on Retry. List row n must stay entry n, and the vector must
 * outlive the dialog.
 */
#include "dialogs/instruments/ui/BracketDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>

#include "dialogs/layout/ui/DialogFields.h"
#include "platform/MessageService.h"

namespace {

constexpr uint32_t kErrorAtPart = 118;

// Indexes kButtonIds, kButtonTexts and m_buttons, so the order must be the same in all of them.
enum Button { kBracketSet, kBracketClear, kBraceSet, kBraceClear, kBarSet, kBarClearAll, kClearSelected };
constexpr int kButtonIds[7] = {1024, 1029, 1025, 1030, 1027, 1028, 1026};
constexpr const char* kButtonTexts[7] = {"[ Set Sel ]", "[ Clear Sel ]", "{ Set Sel }",          "{ Clear Sel }",
                                         "| Set Sel |", "| Clear All |", "&Clear Selected Parts"};

bool Has(uint32_t word, uint32_t bit)
{
    return (word & bit) != 0;
}

// Paints a row from its entry instead of from the list item. The vector is held by reference, so
// it must not be destroyed while the list can still paint.
class CRowDelegate final : public QStyledItemDelegate {
public:
    CRowDelegate(QObject* parent, const std::vector<CBracketEntry>& entries)
        : QStyledItemDelegate(parent), m_entries(entries)
    {
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return QSize(option.rect.width(), CBracketDlg::kRowHeight);
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto row = static_cast<std::size_t>(index.row());
        // A list row without an entry draws nothing instead of reading past the end.
        if (row >= m_entries.size())
            return;
        const uint32_t word = m_entries[row].word;
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = option.palette;
        painter->save();
        painter->fillRect(r, selected ? palette.highlight() : palette.base());
        // On a selected row the shapes take the highlight colour, so only their outlines stand
        // out.
        const auto fill = [selected, &palette](QColor colour) {
            return selected ? palette.highlight().color() : colour;
        };
        painter->setPen(Qt::black);
        // For a row from x = 0 to 259 the bracket spans 8 to 245, the brace 12 to 241 and the
        // barline strip 250 to 252, right of both. The brace comes after the bracket, whose fill
        // would otherwise cover it.
        const QRect bracket = r.adjusted(8, 2, -8 - 6, -2);
        CBracketDlg::DrawGroupShape(*painter, word, kBracketBits, bracket, r, fill(Qt::yellow));
        const QRect brace = r.adjusted(12, 5, -12 - 6, -5);
        CBracketDlg::DrawGroupShape(*painter, word, kBraceBits, brace, r, fill(Qt::green));
        const QRect strip(r.right() - 6 - 3, r.top() + 2, 3, r.height() - 4);
        CBracketDlg::DrawGroupShape(*painter, word, kBarlineBits, strip, r, fill(Qt::white));
        painter->setPen(selected ? palette.highlightedText().color() : palette.text().color());
        const QRect number(r.left(), r.top() + 6, 32, r.height() - 6);
        painter->drawText(number, Qt::AlignRight | Qt::AlignTop, QString::number(index.row() + 1));
        painter->drawText(QRect(r.left() + 40, r.top() + 6, r.width() - 40, r.height() - 6),
                          Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(m_entries[row].name));
        painter->restore();
    }

private:
    const std::vector<CBracketEntry>& m_entries;
};

} // namespace

CBracketDlg::CBracketDlg(std::vector<CBracketEntry>& entries, QWidget* parent)
    : QDialog(parent), m_entries(entries), m_list(new QListWidget(this)),
      m_breakByBrackets(new QCheckBox(QStringLiteral("Break Barline by Brackets"), this)),
      m_breakByStaff(new QCheckBox(QStringLiteral("Break Barlines by Staff"), this)),
      m_correction(new QCheckBox(QStringLiteral("Groups &Correction"), this))
{
    setObjectName(QStringLiteral("190"));
    setWindowTitle(QStringLiteral("Bracketing Options"));
    m_list->setObjectName(QStringLiteral("1120"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The view does not take ownership of a delegate; having m_list as parent is what deletes it.
    m_list->setItemDelegate(new CRowDelegate(m_list, m_entries));
    m_list->setMinimumWidth(260);
    m_breakByBrackets->setObjectName(QStringLiteral("1041"));
    m_breakByStaff->setObjectName(QStringLiteral("1042"));
    m_correction->setObjectName(QStringLiteral("1040"));
    for (int n = 0; n < 7; ++n) {
        m_buttons[n] = new QPushButton(QString::fromLatin1(kButtonTexts[n]), this);
        m_buttons[n]->setObjectName(QString::number(kButtonIds[n]));
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then
        // press a group button.
        m_buttons[n]->setAutoDefault(false);
    }
    auto* listLabel = new QLabel(QStringLiteral("Part &List:"), this);
    listLabel->setBuddy(m_list);
    const auto box = [this](const char* title, QPushButton* a, QPushButton* b) {
        auto* group = new QGroupBox(QString::fromLatin1(title), this);
        auto* row = new QHBoxLayout(group);
        row->addWidget(a);
        row->addWidget(b);
        return group;
    };
    auto* side = new QVBoxLayout;
    side->addWidget(box("Brace Group ", m_buttons[kBracketSet], m_buttons[kBracketClear]));
    side->addWidget(box("Grand Staff Group ", m_buttons[kBraceSet], m_buttons[kBraceClear]));
    side->addWidget(box("Barline Group ", m_buttons[kBarSet], m_buttons[kBarClearAll]));
    side->addWidget(m_breakByBrackets);
    side->addWidget(m_breakByStaff);
    side->addWidget(m_buttons[kClearSelected]);
    side->addWidget(m_correction);
    side->addStretch();
    QDialogButtonBox* buttons = OkCancel(this);
    auto* grid = new QGridLayout(this);
    grid->addWidget(listLabel, 0, 0);
    grid->addWidget(m_list, 1, 0);
    grid->addLayout(side, 1, 1);
    grid->addWidget(buttons, 2, 0, 1, 2);

    const auto on = [this](int button, auto action) { connect(m_buttons[button], &QPushButton::clicked, this, action); };
    on(kBracketSet, [this] { ApplyToSelection(kBracketBits, true); });
    on(kBracketClear, [this] { ApplyToSelection(kBracketBits, false); });
    on(kBraceSet, [this] { ApplyToSelection(kBraceBits, true); });
    on(kBraceClear, [this] { ApplyToSelection(kBraceBits, false); });
    on(kBarSet, [this] { ApplyToSelection(kBarlineBits, true); });
    on(kBarClearAll, [this] {
        // Works on every row whatever the selection, which is why UpdateEnabling asks for no
        // selection here.
        for (std::size_t n = 0; n < m_entries.size(); ++n)
            Word(static_cast<int>(n)) &= ~(kBarlineBits.member | kBarlineBits.first | kBarlineBits.last);
        Repaint();
    });
    on(kClearSelected, [this] {
        // The barline bits are left out of the mask, so barline groups stay as they were.
        const uint32_t mask = kBracketBits.member | kBracketBits.first | kBracketBits.last | kBraceBits.member |
                              kBraceBits.first | kBraceBits.last;
        for (int row : SelectedRows())
            Word(row) &= ~mask;
        Repaint();
    });
    // clicked comes from the user's click and not from setChecked. OnInitDialog can therefore tick
    // the correction box without starting a repair, and OnBreakRule can untick the other box
    // without being called again.
    connect(m_breakByBrackets, &QCheckBox::clicked, this, [this] { OnBreakRule(m_breakByBrackets); });
    connect(m_breakByStaff, &QCheckBox::clicked, this, [this] { OnBreakRule(m_breakByStaff); });
    connect(m_correction, &QCheckBox::clicked, this, [this](bool on) {
        if (on) {
            CorrectGroups(true);
            Repaint();
        }
    });
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { UpdateEnabling(); });
}

void CBracketDlg::OnInitDialog()
{
    m_list->clear();
    for (std::size_t n = 0; n < m_entries.size(); ++n)
        m_list->addItem(QString::fromStdString(m_entries[n].name));
    m_correction->setChecked(true);
    UpdateEnabling();
}

int CBracketDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

std::vector<int> CBracketDlg::SelectedRows() const
{
    // Every selected row, in list order.
    std::vector<int> rows;
    // ApplyToSelection takes the front row as the group's start and the back row as its end, so
    // the rows must come in ascending order.
    for (int row = 0; row < m_list->count(); ++row)
        if (m_list->item(row)->isSelected())
            rows.push_back(row);
    return rows;
}

void CBracketDlg::Repaint()
{
    m_list->viewport()->update();
}

// Changes one kind of group on the selected rows, then brings the rest into line. The correction
// comes before the barline step because the break rule reads the bracket and brace bits that the
// correction may change.
void CBracketDlg::ApplyToSelection(const CBracketBits& bits, bool set)
{
    const std::vector<int> rows = SelectedRows();
    const uint32_t all = bits.member | bits.first | bits.last;
    if (!set) {
        for (int row : rows)
            Word(row) &= ~all;
    } else if (rows.size() == 1) {
        // A single row is a whole group by itself: member, first and last together.
        Word(rows.front()) |= all;
    } else if (!rows.empty()) {
        // Old first and last bits go before the new ends are set, so groups inside the selection
        // merge. With rows 2 to 4 selected and row 3 an old end, row 3 becomes a plain member, row
        // 2 the first and row 4 the last.
        for (int row : rows)
            Word(row) = (Word(row) & ~all) | bits.member;
        Word(rows.front()) |= bits.first;
        Word(rows.back()) |= bits.last;
    }
    if (m_correction->isChecked())
        CorrectGroups(true);
    // A ticked rule decides all barlines, so normalising is left to the other case. It also runs
    // only after setting barlines, since it turns rows without bits into members and would undo a
    // clear. The kind is told by the address of its bits, so callers must pass kBarlineBits itself
    // and not a copy.
    if (m_breakByBrackets->isChecked() || m_breakByStaff->isChecked())
        ApplyBarlineBreakRule();
    else if (set && &bits == &kBarlineBits)
        NormalizeBarlineGroups();
    Repaint();
}

// Makes the barline groups cover the rows without gaps after one group was set by hand. With five
// rows and a new group on rows 2 and 3, the others having no bits, row 1 becomes a group of its
// own, rows 2 and 3 stay together, and rows 4 and 5 form a third group.
void CBracketDlg::NormalizeBarlineGroups()
{
    const CBracketBits& b = kBarlineBits;
    const int count = static_cast<int>(m_entries.size());
    for (int row = 0; row < count; ++row) {
        uint32_t& word = Word(row);
        const bool member = Has(word, b.member);
        // A row with a first or last bit but no member bit is left alone.
        if (!member && (Has(word, b.first) || Has(word, b.last)))
            continue;
        const bool aboveMember = row > 0 && Has(Word(row - 1), b.member);
        // A group starting here ends the one above, so the row above gets its last bit.
        if (member && Has(word, b.first)) {
            if (aboveMember)
                Word(row - 1) |= b.last;
            continue;
        }
        word |= b.member;
        // The row joins the group above if that is still open; otherwise it starts a new one. The
        // row above is already settled, because the walk goes downwards.
        if (!(aboveMember && !Has(Word(row - 1), b.last)))
            word |= b.first;
    }
    // No row follows to close the final group, so it is closed here.
    if (count > 0 && Has(Word(count - 1), b.member))
        Word(count - 1) |= b.last;
}

// Rebuilds the barline bits of all rows from the ticked rule, discarding groups set by hand. With
// neither box ticked it changes nothing.
void CBracketDlg::ApplyBarlineBreakRule()
{
    const CBracketBits& b = kBarlineBits;
    const uint32_t all = b.member | b.first | b.last;
    const int count = static_cast<int>(m_entries.size());
    if (m_breakByStaff->isChecked()) {
        // Each row becomes a one-row group, so no barline runs on into the next staff.
        for (int row = 0; row < count; ++row)
            Word(row) |= all;
        return;
    }
    if (!m_breakByBrackets->isChecked())
        return;
    for (int row = 0; row < count; ++row) {
        uint32_t& word = Word(row);
        // Only the barline bits are replaced; the bracket and brace bits must survive, as the next
        // row is compared with them.
        word = (word & ~all) | b.member;
        bool starts = row == 0;
        if (row > 0) {
            const uint32_t above = Word(row - 1);
            // A new barline group starts where bracket or brace membership changes, or where a
            // bracket or brace begins. With a bracket on rows 1 and 2 of four and no braces, row 3
            // starts a group, giving rows 1 to 2 and 3 to 4.
            starts = Has(word, kBracketBits.member) != Has(above, kBracketBits.member) ||
                     Has(word, kBraceBits.member) != Has(above, kBraceBits.member) ||
                     Has(word, kBracketBits.first) || Has(word, kBraceBits.first);
        }
        if (starts) {
            word |= b.first;
            if (row > 0)
                Word(row - 1) |= b.last;
        }
    }
    if (count > 0)
        Word(count - 1) |= b.last;
}

// Walks the rows once, tracking whether a bracket and a brace are open, and checks each row's bits
// against that state. With repair it mends the words and returns -1; without, it changes nothing
// and returns the first problem row, counted from 0. Barline bits are not looked at.
int CBracketDlg::CorrectGroups(bool repair)
{
    const int count = static_cast<int>(m_entries.size());
    bool bracketOpen = false;
    bool braceOpen = false;
    // Steps 1 to 4 for one kind; true when the row had a problem.
    const auto walk = [this, repair](int row, const CBracketBits& b, bool& open) {
        uint32_t& word = Word(row);
        const bool member = Has(word, b.member);
        const bool first = Has(word, b.first);
        const bool last = Has(word, b.last);
        // A middle row needs an open group above it. Without one, repair makes this row the first.
        if (member && !first && !last) {
            if (open)
                return false;
            if (repair) {
                word |= b.first;
                open = true;
            }
            return true;
        }
        // A start while a group is open means the old group lacks its end. Repair closes it on the
        // row above, and open stays true for the group starting here: first, member, first becomes
        // a group of two followed by a new one.
        if (member && first && !last) {
            if (!open) {
                open = true;
                return false;
            }
            if (repair)
                Word(row - 1) |= b.last;
            return true;
        }
        // An end with no open group becomes a group of one row.
        if (member && last && !first) {
            if (open) {
                open = false;
                return false;
            }
            if (repair)
                word |= b.first;
            return true;
        }
        if (member && first && last && !open)
            return false; // a group of one row
        if (!open)
            return false;
        // The open group met a row outside it or a one-row group, so it ends on the row above.
        // There is such a row, because a group can only be open once an earlier row has been
        // walked.
        if (repair) {
            Word(row - 1) |= b.last;
            open = false;
        }
        return true;
    };
    for (int row = 0; row < count; ++row) {
        bool problem = walk(row, kBracketBits, bracketOpen);
        uint32_t& word = Word(row);
        // A bracket starting within a brace must start the brace anew as well. This reads the
        // bracket's first bit after the bracket walk, which may just have set it, and before the
        // brace walk, which then closes the old brace on the row above.
        if (Has(word, kBracketBits.member) && Has(word, kBracketBits.first) && Has(word, kBraceBits.member) &&
            !Has(word, kBraceBits.first)) {
            problem = true;
            if (repair)
                word |= kBraceBits.first;
        }
        // Likewise, a brace row that ends a bracket must end the brace too.
        if (Has(word, kBracketBits.member) && Has(word, kBracketBits.last) && Has(word, kBraceBits.member) &&
            !Has(word, kBraceBits.last)) {
            problem = true;
            if (repair)
                word |= kBraceBits.last;
        }
        // The walk stands on the left of || so that it runs even when a problem is already known;
        // skipping it would leave braceOpen out of date for the next row.
        problem = walk(row, kBraceBits, braceOpen) || problem;
        if (problem && !repair)
            return row;
    }
    return -1;
}

// The barline buttons are off while a break rule is ticked, because the rule would overwrite what
// they set. Clear All needs no selection.
void CBracketDlg::UpdateEnabling()
{
    const bool selected = !m_list->selectedItems().isEmpty();
    const bool rule = m_breakByBrackets->isChecked() || m_breakByStaff->isChecked();
    for (int button : {kBracketSet, kBracketClear, kBraceSet, kBraceClear, kClearSelected})
        m_buttons[button]->setEnabled(selected);
    m_buttons[kBarSet]->setEnabled(selected && !rule);
    m_buttons[kBarClearAll]->setEnabled(!rule);
}

void CBracketDlg::OnBreakRule(QCheckBox* ticked)
{
    // The two rules exclude each other, so ticking one unticks the other before the barlines are
    // rebuilt. Unticking leaves the barline bits as they are and only frees the buttons.
    if (ticked->isChecked()) {
        (ticked == m_breakByStaff ? m_breakByBrackets : m_breakByStaff)->setChecked(false);
        ApplyBarlineBreakRule();
        Repaint();
    }
    UpdateEnabling();
}

// Draws one row's share of a group, so that rows stacked in the list join into one outline. An end
// of the group stops at the inner rectangle, while a side that continues runs to the row's edge
// and gets no line across it.
void CBracketDlg::DrawGroupShape(QPainter& painter, uint32_t word, const CBracketBits& bits, const QRect& inner,
                                 const QRect& row, const QColor& fill)
{
    if (!Has(word, bits.member))
        return;
    const bool first = Has(word, bits.first);
    const bool last = Has(word, bits.last);
    const int left = inner.left();
    const int right = inner.right();
    const int top = row.top();
    const int bottom = row.bottom();
    if (first && last) {
        painter.fillRect(inner, fill);
        painter.drawRect(inner);
    } else if (first) {
        painter.fillRect(QRect(QPoint(left, inner.top()), QPoint(right, bottom)), fill);
        painter.drawLine(right, bottom, right, inner.top());
        painter.drawLine(right, inner.top(), left, inner.top());
        painter.drawLine(left, inner.top(), left, bottom);
    } else if (last) {
        painter.fillRect(QRect(QPoint(left, top), QPoint(right, inner.bottom())), fill);
        painter.drawLine(left, top, left, inner.bottom());
        painter.drawLine(left, inner.bottom(), right, inner.bottom());
        painter.drawLine(right, inner.bottom(), right, top);
    } else {
        painter.fillRect(QRect(QPoint(left, top), QPoint(right, bottom)), fill);
        painter.drawLine(left, top, left, bottom);
        painter.drawLine(right, top, right, bottom);
    }
}

void CBracketDlg::accept()
{
    // Searches without repairing, so with the correction box unticked a faulty group is reported
    // and not silently changed.
    const int row = CorrectGroups(false);
    if (row < 0) {
        done(1);
        return;
    }
    // Selects just the faulty row, so the user sees it behind the message and can mend it after
    // Retry. The message counts rows from 1, as the list does.
    m_list->clearSelection();
    m_list->item(row)->setSelected(true);
    const std::string name = m_entries[static_cast<std::size_t>(row)].name;
    // Cancel closes with 2, which is neither QDialog's Accepted (1) nor its Rejected (0).
    if (ShowMessage(kErrorAtPart, MB_RETRYCANCEL | MB_ICONERROR, {std::to_string(row + 1), name}) == IDCANCEL)
        done(2);
    // Retry: the dialog stays open.
}

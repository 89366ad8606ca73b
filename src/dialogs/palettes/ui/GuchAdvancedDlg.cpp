/*
 * Offers four actions on a chord library: write it to a file, read it from one, load the program's
 * copy, or empty it. Each button's handler works directly on the library passed to the constructor
 * and then calls End, which closes the dialog with the action's code. Export and import first ask
 * for a path, through the installed chooser or else the system's file dialog, and an empty path
 * leaves both the library and the dialog as they were.
 */
#include "dialogs/palettes/ui/GuchAdvancedDlg.h"

#include <utility>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "score/records/ChordLibrary.h"
#include "dialogs/palettes/ui/GuchState.h"
#include "platform/StringTable.h"

namespace {

constexpr uint32_t kFilterName = 93509;

// One chooser is shared by every instance of the dialog. It is returned by reference so that
// SetFileChooser can swap it in place.
CGuchAdvancedDlg::FileChooser& Chooser()
{
    static CGuchAdvancedDlg::FileChooser chooser;
    return chooser;
}

// ".gcl" in any case.
QString Filter()
{
    // The replacement needs the exact text "*.gcl" in the loaded string; if that is absent, the
    // filter is used as loaded.
    return QString::fromStdString(LoadResString(kFilterName)).replace(QStringLiteral("*.gcl"), QStringLiteral("*.[gG][cC][lL]"));
}

QString SystemFileDialog(QWidget* parent, bool save)
{
    if (!save)
        return QFileDialog::getOpenFileName(parent, QString(), QString(), Filter());
    // Saving uses a dialog object because the default suffix has to be set on an instance.
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(Filter());
    dialog.setDefaultSuffix(QStringLiteral("GCL"));
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().front()
                                                                                  : QString();
}

} // namespace

CGuchAdvancedDlg::FileChooser CGuchAdvancedDlg::SetFileChooser(FileChooser chooser)
{
    return std::exchange(Chooser(), std::move(chooser));
}

// The library is kept as a plain pointer and not deleted here, so it must outlive the dialog.
CGuchAdvancedDlg::CGuchAdvancedDlg(CGuchLibrary* library, QWidget* parent) : QDialog(parent), m_library(library)
{
    setWindowTitle(QStringLiteral("Advanced Library Management"));
    auto* grid = new QGridLayout(this);
    // Each row carries the address of a button member, so the loop below can create the button and
    // store it in that member.
    struct Row {
        QPushButton** button;
        const char* label;
        int picture;
        const char* text;
    };
    const Row rows[] = {
        {&exportButton, "&Export Library...", 137, "This operation will save library on disk."},
        {&importButton, "&Import Library...", 136,
         "This operation will load library from disk. All data from active library will be overwritten."},
        {&resetButton, "&Reset to Default", 138,
         "This operation will reset all library data to default. Your changes will be lost."},
        {&clearButton, "&Clear All Chords", 139, "This operation will clear all library data. Your changes will be lost."},
    };
    int r = 0;
    for (const Row& row : rows) {
        auto* picture = new QLabel(this);
        picture->setPixmap(GuchPicture(row.picture));
        *row.button = new QPushButton(QString::fromUtf8(row.label), this);
        auto* text = new QLabel(QString::fromUtf8(row.text), this);
        text->setWordWrap(true);
        text->setMinimumWidth(260);
        grid->addWidget(picture, r, 0);
        grid->addWidget(*row.button, r, 1);
        grid->addWidget(text, r, 2);
        ++r;
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // After the loop r is 4, the first free row under the four actions.
    grid->addWidget(buttons, r, 0, 1, 3);
    connect(buttons, &QDialogButtonBox::rejected, this, &CGuchAdvancedDlg::reject);
    // The button members are null until the loop has filled them, so these connections must come
    // after it.
    connect(exportButton, &QPushButton::clicked, this, &CGuchAdvancedDlg::OnExport);
    connect(importButton, &QPushButton::clicked, this, &CGuchAdvancedDlg::OnImport);
    connect(resetButton, &QPushButton::clicked, this, &CGuchAdvancedDlg::OnReset);
    connect(clearButton, &QPushButton::clicked, this, &CGuchAdvancedDlg::OnClear);
}

// The code becomes the result of exec(). Compare it with the action codes rather than with
// QDialog::Accepted, which is 1 and so matches export alone.
void CGuchAdvancedDlg::End(int action)
{
    m_lastAction = action;
    done(action);
}

void CGuchAdvancedDlg::OnExport()
{
    QString path = Chooser() ? Chooser()(this, true) : SystemFileDialog(this, true);
    if (path.isEmpty())
        return;
    // A path from the chooser may come without a suffix: "chords" becomes "chords.GCL", while
    // "chords.old" is kept as it is.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".GCL");
    m_library->WriteFile(path.toStdString());
    End(1);
}

void CGuchAdvancedDlg::OnImport()
{
    const QString path = Chooser() ? Chooser()(this, false) : SystemFileDialog(this, false);
    if (path.isEmpty())
        return;
    m_library->ReadFile(path.toStdString());
    End(2);
}

void CGuchAdvancedDlg::OnReset()
{
    m_library->LoadProgramCopy();
    End(3);
}

void CGuchAdvancedDlg::OnClear()
{
    m_library->Clear();
    End(4);
}

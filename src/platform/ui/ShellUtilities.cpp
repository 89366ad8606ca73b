#include "platform/ui/ShellUtilities.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFontDatabase>

#include "platform/StringTable.h"
#include "platform/ui/UiRequests.h"

std::string GetClipboardText()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text().toStdString() : std::string();
}

void SetClipboardText(const std::string& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(QString::fromStdString(text));
}

void EnumerateFontFaces(std::vector<std::string>& faces)
{
    faces.clear();
    for (const QString& family : QFontDatabase::families())
        faces.push_back(family.toStdString());
}

int BrowseForFolder(uint32_t titleId, std::string& path)
{
    const QString chosen = QFileDialog::getExistingDirectory(
        ui_requests::GetMainWindow(), QString::fromStdString(LoadResString(titleId)), QString::fromStdString(path));
    if (chosen.isEmpty())
        return 2;
    path = chosen.toStdString();
    return 1;
}

/*
 * Wraps Qt's desktop services behind standard C++ types: opening a file, the clipboard, the font
 * families and the folder dialog. The functions are independent of each other and keep no state
 * between calls. Text is converted between UTF-8 std::string and QString at this border. The
 * clipboard and the folder dialog belong to Qt's user-interface thread, so call those functions
 * there.
 */
#include "platform/ui/ShellUtilities.h"

#include <QApplication>
#include <QByteArray>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QFileDialog>
#include <QFontDatabase>
#include <QProcess>

#include "platform/StringTable.h"
#include "platform/ui/UiRequests.h"

bool OpenWithDesktop(const std::string& path)
{
    // The opener ends at once when a desktop service opens the file, or when it
    // finds no program; a program it runs itself keeps it waiting.
    constexpr int kStartWait = 5000;
    // Both waits block the caller, for 5 + 3 = 8 seconds at the longest.
    constexpr int kAnswerWait = 3000;
    auto* opener = new QProcess;
    // Nothing here reads the output, and a program that stays with the opener could write for as
    // long as it runs.
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    opener->start(QStringLiteral("xdg-open"), {QString::fromStdString(path)});
    if (!opener->waitForStarted(kStartWait)) {
        delete opener;
        return false;
    }
    if (opener->waitForFinished(kAnswerWait)) {
        // The exit code means something only after a normal exit, so a crashed opener counts as a
        // failure.
        const bool opened = opener->exitStatus() == QProcess::NormalExit && opener->exitCode() == 0;
        delete opener;
        return opened;
    }
    // Never deleted while it runs: deleting would end the program it started.
    QObject::connect(opener, &QProcess::finished, opener, &QObject::deleteLater);
    return true;
}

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

// Leaves the decoding to Qt by putting a bitmap file header before the block and loading the
// result as a BMP. The clipboard is touched only after that has worked.
bool SetClipboardDib(const uint8_t* header, size_t headerLength, const uint8_t* pixels, size_t pixelLength)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The header's own size word must fit in the header bytes; the pixels follow it.
    constexpr size_t kFileHeader = 14;
    // Keeps the total within a signed 32-bit size. The header length is tested first, so the
    // second subtraction cannot wrap below zero.
    constexpr size_t kLimit = 0x7FFFFFFF;
    if (!clipboard || !header || headerLength < 12 || (!pixels && pixelLength) || headerLength > kLimit - kFileHeader ||
        pixelLength > kLimit - kFileHeader - headerLength)
        return false;
    // Read byte by byte as little-endian, whatever the machine's order or the pointer's alignment:
    // 28 00 00 00 gives 40.
    const uint32_t infoSize = header[0] | header[1] << 8 | header[2] << 16 | static_cast<uint32_t>(header[3]) << 24;
    if (infoSize < 12 || infoSize > headerLength)
        return false;
    // A bitmap file around the block: "BM", the file size, the offset of the pixels.
    const uint32_t offset = static_cast<uint32_t>(kFileHeader + headerLength);
    // A 40-byte header with a 1024-byte colour table puts the pixels at 14 + 1064 = 1078; 400
    // bytes of pixels then make a file of 1478.
    const uint32_t size = static_cast<uint32_t>(offset + pixelLength);
    QByteArray file;
    file.reserve(static_cast<qsizetype>(size));
    // Lowest byte first, as the BMP format wants: 1478 (0x5C6) becomes C6 05 00 00.
    const auto put32 = [&file](uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            file.append(static_cast<char>((value >> shift) & 0xFF));
    };
    file.append("BM", 2);
    put32(size);
    // The two reserved 16-bit fields of the file header.
    put32(0);
    put32(offset);
    file.append(reinterpret_cast<const char*>(header), static_cast<qsizetype>(headerLength));
    if (pixelLength)
        file.append(reinterpret_cast<const char*>(pixels), static_cast<qsizetype>(pixelLength));
    QImage image;
    if (!image.loadFromData(file, "BMP") || image.isNull())
        return false;
    auto* data = new QMimeData();
    // Offered in two forms: the decoded image for programs that take any picture, and the exact
    // file bytes for those that ask for BMP.
    data->setImageData(image);
    data->setData("image/bmp", file);
    // The clipboard takes ownership of the data, so it is not deleted here.
    clipboard->setMimeData(data);
    return true;
}

void EnumerateFontFaces(std::vector<std::string>& faces)
{
    faces.clear();
    for (const QString& family : QFontDatabase::families())
        faces.push_back(family.toStdString());
}

// The path also serves as the folder the dialog starts in, and keeps its value when the user
// cancels.
int BrowseForFolder(uint32_t titleId, std::string& path)
{
    const QString chosen = QFileDialog::getExistingDirectory(
        ui_requests::GetMainWindow(), QString::fromStdString(LoadResString(titleId)), QString::fromStdString(path));
    if (chosen.isEmpty())
        return 2;
    path = chosen.toStdString();
    return 1;
}

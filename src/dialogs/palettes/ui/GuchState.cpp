#include "dialogs/palettes/ui/GuchState.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>

#include <QCursor>
#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

#define MELVORA_PICTURE(id)                                                                                           \
    extern "C" const unsigned char melvora_guch_picture_##id[];                                                       \
    extern "C" const std::size_t melvora_guch_picture_##id##_size;
MELVORA_PICTURE(132)
MELVORA_PICTURE(136)
MELVORA_PICTURE(137)
MELVORA_PICTURE(138)
MELVORA_PICTURE(139)
MELVORA_PICTURE(1024)
MELVORA_PICTURE(1025)
MELVORA_PICTURE(1026)
MELVORA_PICTURE(1027)
MELVORA_PICTURE(1028)
MELVORA_PICTURE(1029)
MELVORA_PICTURE(1039)
#undef MELVORA_PICTURE

namespace {

int& FretsTool()
{
    static int tool = kGuchToolString;
    return tool;
}

struct Picture {
    const unsigned char* data;
    std::size_t size;
};

const std::map<int, Picture>& Pictures()
{
#define MELVORA_PICTURE(id) {id, {melvora_guch_picture_##id, melvora_guch_picture_##id##_size}}
    static const std::map<int, Picture> pictures{
        MELVORA_PICTURE(132),  MELVORA_PICTURE(136),  MELVORA_PICTURE(137),  MELVORA_PICTURE(138),
        MELVORA_PICTURE(139),  MELVORA_PICTURE(1024), MELVORA_PICTURE(1025), MELVORA_PICTURE(1026),
        MELVORA_PICTURE(1027), MELVORA_PICTURE(1028), MELVORA_PICTURE(1029), MELVORA_PICTURE(1039)};
#undef MELVORA_PICTURE
    return pictures;
}

} // namespace

CGuchClipboard& GuchClipboard()
{
    static CGuchClipboard clipboard;
    return clipboard;
}

int GetGuchFretsTool() { return FretsTool(); }

void SetGuchFretsTool(int tool)
{
    if (tool == kGuchToolString || tool == kGuchToolMute || tool == kGuchToolBarre)
        FretsTool() = tool;
}

int ShowGuchPopup(int milliseconds, QWidget* parent)
{
    QDialog box(parent, Qt::Dialog | Qt::FramelessWindowHint);
    box.setObjectName(QStringLiteral("GuchPopup"));
    auto* layout = new QVBoxLayout(&box);
    auto* text = new QLabel(QStringLiteral("Ready"), &box);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    QTimer::singleShot(std::clamp(milliseconds, 100, 5000), &box, [&box] { box.done(1); });
    return box.exec();
}

QPixmap GuchPicture(int id)
{
    QPixmap pixmap;
    const auto found = Pictures().find(id);
    if (found != Pictures().end())
        pixmap.loadFromData(found->second.data, static_cast<unsigned>(found->second.size), "XPM");
    return pixmap;
}

QCursor GuchCursor(int id)
{
    const QPixmap picture = GuchPicture(id);
    if (picture.isNull())
        return QCursor(Qt::ArrowCursor);
    // The hot spot is the picture's centre: where the mark lands.
    return QCursor(picture, picture.width() / 2, picture.height() / 2);
}

/*
 * Builds multi-size icons from PNG resources, picking a document's picture by its resource id.
 */
#include "app/AppIcons.h"

#include <QString>

namespace {

// The sizes drawn for each picture, as the desktop asks for them.
constexpr int kSizes[] = {16, 32, 48, 64, 128, 256};

QIcon IconOf(const char* name)
{
    QIcon icon;
    // Each arg call fills the lowest marker left, so size 48 gives :/icons/48/ followed by the
    // name and .png.
    for (const int size : kSizes)
        icon.addFile(QStringLiteral(":/icons/%1/%2.png").arg(size).arg(QLatin1String(name)), QSize(size, size));
    return icon;
}

} // namespace

QIcon ProgramIcon()
{
    return IconOf("melvora");
}

QIcon DocumentIcon(int resourceId)
{
    switch (resourceId) {
    case 129: return IconOf("melvora-score");
    case 130: return IconOf("melvora-image");
    case 271: return IconOf("melvora-karaoke");
    case 20753: return IconOf("melvora-midi");
    default: return {};
    }
}

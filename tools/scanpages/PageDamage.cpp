/*
 * Makes a clean grey page look scanned: random settings are drawn, the page is turned, blurred and
 * soiled, and grey is cut to ink and paper. ApplyPageDamage leaves the threshold alone; the caller
 * passes it to BilevelPage. All chance comes from the caller's generator, so adding, dropping or
 * reordering draws changes every page made from a given seed.
 */
#include "PageDamage.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

PageDamage DrawPageDamage(std::mt19937& random, double maxAngle)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    PageDamage damage;
    // A draw of 0.25 with a maxAngle of 2 gives -1 degree.
    damage.angle = (unit(random) * 2 - 1) * maxAngle;
    damage.blur = unit(random) < 0.5;
    damage.noise = 10.0 + 30.0 * unit(random);
    damage.speckle = 0.002 * unit(random);
    // The draw stays below 1, so the threshold runs from 90 to 179.
    damage.threshold = 90 + int(unit(random) * 90);
    return damage;
}

QImage TurnedPage(const QImage& grey, double angle)
{
    // A negligible turn returns the page as it is, without the softening that resampling brings.
    if (std::fabs(angle) <= 0.01)
        return grey;
    QImage turned(grey.size(), QImage::Format_Grayscale8);
    turned.fill(255);
    QPainter painter(&turned);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Painter transforms act on the picture in reverse order: the centre moves to the origin, the
    // turn follows, then the centre moves back.
    painter.translate(grey.width() / 2.0, grey.height() / 2.0);
    painter.rotate(angle);
    painter.translate(-grey.width() / 2.0, -grey.height() / 2.0);
    painter.drawImage(0, 0, grey);
    painter.end();
    return turned;
}

void ApplyPageDamage(QImage& grey, const PageDamage& damage, std::mt19937& random)
{
    grey = TurnedPage(grey, damage.angle);
    const int w = grey.width(), h = grey.height();
    if (damage.blur) {
        // Sums are taken from an untouched copy, or pixels already blurred would feed into their
        // neighbours. The outermost pixels keep their values.
        const QImage copy = grey.copy();
        for (int y = 1; y + 1 < h; ++y) {
            uchar* out = grey.scanLine(y);
            for (int x = 1; x + 1 < w; ++x) {
                int sum = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    const uchar* in = copy.constScanLine(y + dy);
                    sum += in[x - 1] + in[x] + in[x + 1];
                }
                out[x] = uchar(sum / 9);
            }
        }
    }
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> gauss(0.0, damage.noise);
    for (int y = 0; y < h; ++y) {
        uchar* line = grey.scanLine(y);
        for (int x = 0; x < w; ++x) {
            // The sum is held as an int and clamped before storing: 250 plus 20 becomes 255
            // instead of wrapping to 14.
            int v = int(line[x] + (damage.noise > 0 ? gauss(random) : 0.0));
            if (damage.speckle > 0 && unit(random) < damage.speckle)
                v = unit(random) < 0.5 ? 0 : 255;
            line[x] = uchar(std::clamp(v, 0, 255));
        }
    }
}

ImagePtr BilevelPage(const QImage& grey, int threshold, int dpi)
{
    ImagePtr record(NewBilevelImage(grey.height(), grey.width()));
    if (!record)
        return record;
    // The page starts as all paper, because the loop below only adds ink bits.
    SetBilevelRect(record.get(), 0, 0, grey.width(), grey.height(), 0);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        uint8_t* row = GetImageRow(record.get(), y);
        // A pixel equal to the threshold stays paper. The leftmost pixel takes the highest bit, so
        // x 10 sets 0x20 in byte 1.
        for (int x = 0; x < grey.width(); ++x)
            if (line[x] < threshold)
                row[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    SetImageXDpi(record.get(), dpi);
    SetImageYDpi(record.get(), dpi);
    return record;
}

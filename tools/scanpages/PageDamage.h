#pragma once
// Seeded damage of a drawn page as a scanner leaves it: a turn on the glass,
// blur, grey noise and speckle, and the threshold that makes it bilevel.
// Shared by the training pages, the scanned-page copies of the evaluation and
// (the bilevel page) the sample pages.

#include <QImage>

#include <random>

#include "images/ImageRecord.h"

struct PageDamage {
    double angle = 0;      // degrees, clockwise on the screen, about the centre
    bool blur = false;     // a 3 x 3 box blur
    double noise = 0;      // standard deviation of the grey noise
    double speckle = 0;    // share of pixels set to black or white
    int threshold = 128;   // below 128 thins strokes, above thickens them
};

// A random damage with a turn of up to maxAngle degrees either way.
PageDamage DrawPageDamage(std::mt19937& random, double maxAngle);
// Turns, blurs and soils a grey page (0 ink, 255 paper) in place.
void ApplyPageDamage(QImage& grey, const PageDamage& damage, std::mt19937& random);
// Turns a grey page about its centre (white fill, the same size).
QImage TurnedPage(const QImage& grey, double angle);
// The bilevel page of the pixels darker than threshold.
ImagePtr BilevelPage(const QImage& grey, int threshold, int dpi);

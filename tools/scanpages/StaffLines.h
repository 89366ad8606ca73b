#pragma once
// Staff lines of a drawn page redrawn at another weight, as other engravers
// print them, for the scanned-looking copies of the evaluation.

#include <QImage>

#include "PageDamage.h"
#include "PageTruth.h"

// Redraws each stave line `thickness` pixels thick about its own middle,
// wherever the column holds the line alone (no head, stem or beam across it).
void RedrawStaffLines(QImage& grey, const pagetruth::TruthPage& truth, double thickness);
// Scales the truth's staves and barlines by f, as the page is scaled: pixel
// centres go to pixel centres (row y covers [y, y + 1) before and after).
void ScaleTruth(pagetruth::TruthPage& truth, double f);
// Eases a damage so that lines `thickness` pixels thick stay on the page:
// under two pixels, blur and a light threshold would wipe them out.
void SpareThinLines(PageDamage& damage, double thickness);

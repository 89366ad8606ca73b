/*
 * Paints what page analysis found onto an RGB picture of the page. DrawPageOverlay builds that
 * picture from the packed bits and adds staves, system links and barlines; DrawLocatedItems then
 * paints a localiser's findings over the same image, later passes covering earlier ones. Both use
 * page pixels with y running down, so coordinates from the recogniser are drawn without
 * conversion.
 */
#include "PageOverlay.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/StaveLocalizer.h"
#include "recognition/page/PageRecognizer.h"

QImage DrawPageOverlay(const std::vector<uint8_t>& bits, CPageRecognizer& page) {
    const CPageImageInfo& info = page.imageInfo;
    QImage image(info.width, info.height, QImage::Format_RGB32);
    for (int y = 0; y < info.height; ++y) {
        // The bits start with the bottom row while the picture starts with the top one: at height
        // 100 and stride 4, picture row 0 reads from byte 396.
        const size_t offset = size_t(info.height - 1 - y) * info.stride;
        QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < info.width; ++x) {
            // The leftmost pixel sits in the highest bit, so x 10 is bit 5 of byte 1. The size
            // test comes first, so a buffer shorter than the page leaves the rest white instead of
            // being read past its end.
            const bool ink = offset + size_t(x / 8) < bits.size() && ((bits[offset + size_t(x / 8)] >> (7 - x % 8)) & 1);
            out[x] = ink ? qRgb(150, 150, 150) : qRgb(255, 255, 255);
        }
    }
    QPainter painter(&image);
    const CStaveTable& table = page.Staves();
    // The count is clamped to the table's capacity before it is used as an index; a negative count
    // draws nothing.
    for (int k = 0; k < std::clamp(int(table.count), 0, kMaxStaves); ++k) {
        const CStaveRecord& st = table.records[size_t(k)];
        painter.setPen(QPen(QColor(220, 0, 0), 1));
        // Each stave line is a chain of segments joining line j of neighbouring samples. The first
        // sample's line count serves for the whole stave, and a stave with one sample gets no line
        // at all.
        for (int j = 0; j < st.samples[0].lineCount && j < kMaxCutLines; ++j)
            for (int i = 1; i < st.sampleCount && i < kMaxSamples; ++i)
                painter.drawLine(st.samples[i - 1].x, st.samples[i - 1].lineY[j], st.samples[i].x, st.samples[i].lineY[j]);
        painter.setPen(QPen(QColor(0, 120, 0), 2));
        painter.drawText(std::max(0, st.startX - 40), st.samples[0].lineY[0] + 12, QString::number(k + 1));
        // The link runs from this stave's top line down to the next stave's bottom line, six
        // pixels left of this stave's start. The clamp below keeps the index at 0 when the next
        // stave has no lines.
        if (st.systemLinks & LINK_NEXT && k + 1 < table.count) {
            painter.setPen(QPen(QColor(0, 0, 220), 3));
            const CStaveRecord& next = table.records[size_t(k + 1)];
            painter.drawLine(st.startX - 6, st.samples[0].lineY[0], st.startX - 6,
                             next.samples[0].lineY[std::clamp(next.samples[0].lineCount - 1, 0, kMaxCutLines - 1)]);
        }
        const BarlineTable& bars = page.Barlines(k);
        painter.setPen(QPen(QColor(255, 140, 0), 1));
        // Entry 0 is passed over, in step with the page tool's listing, which prints Count() - 1
        // as the number of barlines.
        for (int j = 1; j < bars.Count(); ++j)
            painter.drawRect(bars[j].x0, bars[j].y0, bars[j].x1 - bars[j].x0, bars[j].y1 - bars[j].y0);
    }
    painter.end();
    return image;
}

void DrawLocatedItems(QImage& image, const CPageLocalizer& localizer) {
    // The table points into the localiser and lives only for this call. Key signatures are missing
    // from it because they need their own pass below, with separate rectangles for accidentals,
    // naturals and candidates.
    const struct {
        const CLocMgr* manager;
        QColor colour;
    } managers[] = {
        {&localizer.trash, QColor(160, 160, 160)},       {&localizer.guitar, QColor(120, 60, 0)},
        {&localizer.texts, QColor(0, 150, 150)},         {&localizer.rests, QColor(150, 0, 150)},
        {&localizer.clefs, QColor(0, 0, 255)},           {&localizer.ossia, QColor(0, 100, 0)},
        {&localizer.barlines, QColor(255, 0, 255)},      {&localizer.trills, QColor(200, 100, 0)},
        {&localizer.fingerings, QColor(100, 0, 200)},    {&localizer.guitarChords, QColor(0, 80, 160)},
        {&localizer.jumps, QColor(200, 0, 80)},          {&localizer.multiRests, QColor(80, 80, 0)},
        {&localizer.measureRepeats, QColor(0, 160, 60)}, {&localizer.longPedals, QColor(160, 0, 0)},
    };
    QPainter painter(&image);
    for (const auto& m : managers) {
        painter.setPen(QPen(m.colour, 2));
        for (int i = 0; i < m.manager->GetCount(); ++i) {
            const LTRBRect& r = m.manager->GetItem(i).rect;
            painter.drawRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
        }
    }
    // Clef kinds (a "+" marks a change after a barline) and each key's accidentals and naturals.
    painter.setPen(QPen(QColor(0, 0, 255), 1));
    for (int i = 0; i < localizer.clefs.GetCount(); ++i) {
        // The cast is unchecked: it relies on the clef manager holding ValueData items, so a
        // change of its item type must be followed here.
        const auto& clef = static_cast<const CLocMgr::ValueData&>(localizer.clefs.GetItem(i));
        // The low seven bits are the kind and the top bit is the change mark: 0x82 is labelled
        // "2+".
        const QString label = QString::number(clef.value & 0x7F) + ((clef.value & 0x80) ? "+" : "");
        // A clef at the page's top edge would push its label out of the picture, so the text
        // baseline is never above 10: a top of 5 gives 10, not 1.
        painter.drawText(clef.rect.left, std::max(10, clef.rect.top - 4), label);
    }
    for (int i = 0; i < localizer.keySigns.GetCount(); ++i) {
        const CLocMgrKeySign::TKeySignData& key = localizer.keySigns.GetKey(i);
        painter.setPen(QPen(key.flats ? QColor(0, 140, 0) : QColor(200, 0, 0), 1));
        for (int a = 0; a < key.count; ++a) {
            const LTRBRect& r = key.accidentals[size_t(a)];
            painter.drawRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
        }
        painter.setPen(QPen(QColor(0, 120, 200), 1, Qt::DashLine));
        for (int a = 0; a < key.naturalCount; ++a) {
            const LTRBRect& r = key.naturals[size_t(a)];
            painter.drawRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
        }
        // Three sharps of a recognised key read "3#r". A key with naturals alone shows a count of
        // 0.
        painter.drawText(key.rect.left, std::max(10, key.rect.top - 4),
                         QString::number(key.count) + (key.flats ? "b" : "#") + (key.recognised ? "r" : ""));
    }
    // The recognisers' candidates before the merge, dotted, with their group.
    for (int g = 0; g < CLocMgrKeySign::kResultGroups; ++g)
        for (const CLocMgrKeySign::TSignatureResult& r : localizer.keySigns.candidates[size_t(g)]) {
            painter.setPen(QPen(QColor(230, 140, 0), 1, Qt::DotLine));
            // The count is limited to 7 before it indexes the rectangles.
            for (int a = 0; a < std::clamp(r.count, 0, 7); ++a) {
                const XYWHRect& b = r.rects[size_t(a)];
                painter.drawRect(b.x, b.y, b.width, b.height);
            }
            // The group number, counted from 1, hangs below the first rectangle, so a result
            // without rectangles gets no label.
            if (r.count > 0) painter.drawText(r.rects[0].x, r.rects[0].y + r.rects[0].height + 12, QString::number(g + 1));
        }
    // Stems of the stave localisers made so far, with their heads.
    for (int n = 0; n < localizer.GetStaveCount(); ++n) {
        CStaveLocalizer* stave = localizer.GetStaveAt(n);
        // A stave can have no localiser yet, which leaves a null entry.
        if (!stave) continue;
        for (int i = 0; i < stave->StemCount(); ++i) {
            const CLocStem& stem = stave->GetStem(i);
            const LTRBRect& s = stem.stemRect;
            painter.setPen(QPen(QColor(0, 170, 0), 1));
            painter.drawRect(s.left, s.top, s.right - s.left, s.bottom - s.top);
            painter.setPen(QPen(QColor(230, 0, 0), 1));
            for (int h = 0; h < stem.headCount; ++h) {
                const LTRBRect& r = stem.heads[size_t(h)].rect;
                painter.drawRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
            }
        }
    }
    painter.end();
}

// The format is named outright, so the file is a PNG whatever extension the path has.
bool SaveOverlay(const QImage& image, const char* path) { return image.save(path, "PNG"); }

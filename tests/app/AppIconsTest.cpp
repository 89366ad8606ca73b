// The program's pictures: every size there, each picture its own, and every
// window showing the picture of its template.
#include "AppFixture.h"

#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>

#include "app/AppIcons.h"
#include "app/ImageDocuments.h"
#include "app/MidiWindows.h"
#include "midi/Midi.h"
#include "midi/MidiPart.h"
#include "support/TestPaths.h"

namespace {

// The fixed 32-bit format makes two pictures comparable pixel by pixel. QImage equality also looks
// at size and format, so both sides of a comparison must come through here with the same size.
QImage Picture(const QIcon& icon, int size = 32)
{
    return icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Pixels that are neither clear nor faint: the drawing itself.
int InkedPixels(const QImage& image)
{
    int inked = 0;
    // Alpha runs from 0 to 255 and only 129 and above counts, so soft edge pixels of half strength
    // or less are left out.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += qAlpha(image.pixel(x, y)) > 128;
    return inked;
}

} // namespace

TEST(AppIcons, EachPictureIsDrawnInEveryDesktopSizeAndDiffersFromTheOthers)
{
    const std::pair<const char*, QIcon> icons[] = {{"program", ProgramIcon()},   {"129", DocumentIcon(129)},
                                                   {"130", DocumentIcon(130)},   {"271", DocumentIcon(271)},
                                                   {"20753", DocumentIcon(20753)}};
    for (const auto& [name, icon] : icons) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(icon.isNull());
        for (const int size : {16, 32, 48, 64, 128, 256}) {
            const QImage image = Picture(icon, size);
            // QIcon hands back a smaller pixmap rather than scaling a picture up, so an exact size
            // match shows that the icon really holds this size.
            ASSERT_EQ(image.size(), QSize(size, size)) << size;
            // More than a third of the square must be drawn. The division is whole: at size 16 the
            // bound is 256 / 3 = 85, so 86 inked pixels pass and 85 do not.
            EXPECT_GT(InkedPixels(image), size * size / 3) << size;
        }
    }
    // Each pair is compared once, because b starts after a: five icons give ten comparisons, at
    // the default 32 pixels.
    for (size_t a = 0; a < std::size(icons); ++a)
        for (size_t b = a + 1; b < std::size(icons); ++b)
            EXPECT_NE(Picture(icons[a].second), Picture(icons[b].second)) << icons[a].first << " " << icons[b].first;
    EXPECT_TRUE(DocumentIcon(128).isNull());
}

TEST_F(AppTest, TheMainWindowAndEachDocumentWindowShowTheirPictures)
{
    CMelvora4App& app = StartQuiet();
    CMainFrame& frame = *app.GetMainFrame();
    EXPECT_EQ(Picture(frame.windowIcon()), Picture(ProgramIcon()));
    CMelvora4Doc* document = app.OpenDocumentFile(score);
    ASSERT_NE(document, nullptr);
    ProcessEvents();
    // Looks up the active window anew at each call, since every window opened below becomes the
    // active one. With no window active it gives a null image, which equals none of the expected
    // pictures.
    const auto activeIcon = [&frame] {
        QMdiSubWindow* sub = frame.MdiArea().activeSubWindow();
        return sub ? Picture(sub->windowIcon()) : QImage();
    };
    EXPECT_EQ(activeIcon(), Picture(DocumentIcon(129))) << "a score window";

    CMidiWindows* windows = app.GetMidiWindows();
    ASSERT_NE(windows, nullptr);
    CMidiPart* part = document->GetMidi()->GetPart(0);
    ASSERT_NE(part, nullptr);
    // The first two kinds share picture 20753 and the third has 271, so the picture belongs to the
    // window's template and not to the kind of view.
    for (const auto& [kind, id] : {std::pair{CMidiWindows::kPianoRoll, 20753}, std::pair{CMidiWindows::kEventList, 20753},
                                   std::pair{CMidiWindows::kKaraoke, 271}}) {
        SCOPED_TRACE(kind);
        ASSERT_NE(windows->OpenMidiView(document, kind, part, part->GetTrack(0)), nullptr);
        ProcessEvents();
        EXPECT_EQ(activeIcon(), Picture(DocumentIcon(id)));
    }

    EXPECT_EQ(app.OpenDocumentFile(TestSourceDir() + "/tests/fixtures/pages/bars-2x4.tif"), nullptr) << "not a score";
    // The call above returns null because no score document came of it, yet the file did open. The
    // list of image documents is where that shows.
    ASSERT_EQ(app.GetImageDocuments()->Documents().size(), 1u);
    ProcessEvents();
    EXPECT_EQ(activeIcon(), Picture(DocumentIcon(130))) << "an image window";
}

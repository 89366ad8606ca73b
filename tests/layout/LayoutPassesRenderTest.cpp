// A page made to look at the layout passes: two voices a staff with
// unisons, chords with accidentals, the same bar before and after auto space
// and automatic beaming. The file and its page stay in the build tree
// (layout-passes.enf, layout-passes-1-1.png).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QImage>

#include "EnfRender.h"
#include "score/EnfWriter.h"
#include "score/symbols/Clef.h"
#include "score/symbols/NoteStemFixture.h"

namespace layout_passes_render_test {

namespace {

// Writes the same notes into two bars, runs auto space and automatic beaming on the second only,
// checks the order of its columns, then saves the score and renders it to an image. The notes must
// be in place before the passes run, and the file must be written before it is rendered. Stems of
// the second voice get the negative height kDown, -7 x 256.
constexpr int32_t kDown = -1792;

// Fills one bar on both staves with crowded cases. Two voices share a head position in the first
// chord and in columns 0 and 2 of the run, whose columns stand only 800 apart (3000 to 5400),
// while the next follows at 20000. Durations are recomputed last, when all columns exist.
void FillNoteStemBar(CNoteStemFixture& f, int bar)
{
    CMeasure* upper = f.Measure(bar, 0);
    CVerticalEventChunk* chord = f.AddColumn(upper, 2000);
    f.AddStem(chord, 0, 4, {{Own(0x8000), kAccidentalSharp}, {Own(0x8001), kAccidentalFlat}, {Own(0x8004), kAccidentalNatural}});
    f.AddStem(chord, 1, 4, {{Own(0x8000), 0}})->SetHeight(kDown);
    for (int i = 0; i < 4; ++i) {
        CVerticalEventChunk* column = f.AddColumn(upper, 3000 + 800 * i);
        f.AddStem(column, 0, 5, {{Own(0x8005 + (i % 2)), i == 1 ? kAccidentalSharp : 0}});
        if (i % 2 == 0)
            f.AddStem(column, 1, 4, {{Own(0x8005 + (i % 2)), 0}})->SetHeight(kDown);
    }
    CVerticalEventChunk* last = f.AddColumn(upper, 20000);
    f.AddStem(last, 0, 4, {{Own(0x8007), 0}});
    f.AddRest(last, 1, 4)->SetPositionWord(Own(0x8002));
    CMeasure* lower = f.Measure(bar, 1);
    f.AddStem(f.AddColumn(lower, 2500), 0, 3, {{Own(0x8002), kAccidentalSharp}, {Own(0x8004), 0}});
    f.AddRest(f.AddColumn(lower, 14000), 0, 4);
    f.AddStem(f.AddColumn(lower, 16000), 0, 4, {{Own(0x8001), kAccidentalFlat}, {Own(0x8002), kAccidentalFlat}});
    upper->RecomputeDurations(false);
    lower->RecomputeDurations(false);
}

} // namespace

TEST(LayoutPassesRender, BarBeforeAndAfterAutoSpaceRenders)
{
    CNoteStemFixture f(2, 2);
    f.doc.GetScore()->SetTitle("Layout passes");
    CPageTemplates& templates = f.part->GetPageTemplates();
    templates.SetFormat(0, CPageFormat{});
    templates.SetMode(1);
    for (int bar = 0; bar < 2; ++bar) {
        f.System(bar)->SetWidth(30000);
        f.System(bar)->SetParam(0, 1200);
        f.System(bar)->SetParam(3, 0);
    }
    f.Act([&](CEditTransaction* t) {
        for (int staff = 0; staff < 2; ++staff)
            InsertClefUndoable(t, f.Measure(0, staff), 0, t->NewObjectId())
                ->ChangeKindUndoable(t, staff == 0 ? kClefTreble : kClefBass);
        f.System(0)->SetTimeSignatureUndoable(t, 4, 4);
    });
    FillNoteStemBar(f, 0);
    FillNoteStemBar(f, 1);
    // Spacing and beaming share one transaction, spacing first. Bar 0 is left alone, so the page
    // shows the bar with and without the passes.
    f.Act([&](CEditTransaction* t) {
        f.System(1)->Respace(t);
        f.System(1)->AutoBeam(t);
    });
    for (int staff = 0; staff < 2; ++staff)
        f.Staff(staff)->UpdateLongChunkData();
    // After auto space the columns keep their order and stay inside the bar.
    int32_t previous = 0;
    // The first column must stand right of 0, and each later one strictly right of the one before,
    // so two columns at the same x fail. Other chunks of the measure are passed over.
    for (CMeasureChunk* chunk : f.Measure(1, 0)->GetChunks())
        if (chunk->GetTag() == CVerticalEventChunk::kTag) {
            EXPECT_GT(chunk->GetXPosition(), previous);
            EXPECT_LE(chunk->GetXPosition(), 0x8000);
            previous = chunk->GetXPosition();
        }

    CEnfWriteStream stream;
    WriteEnf(*f.doc.GetScore(), stream);
    const auto dir = std::filesystem::current_path();
    const auto file = dir / "layout-passes.enf";
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // flushed and closed before the renderer opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.Bytes().data()), static_cast<std::streamsize>(stream.Bytes().size()));
    const EnfRenderResult result = RenderEnfFile(file.string(), dir.string(), 150);
    ASSERT_TRUE(result.ok) << result.message;
    ASSERT_EQ(result.files.size(), 1u);
    // The line of systems, twice as large, to look at closely.
    const QImage page(QString::fromStdString(result.files.front()));
    ASSERT_FALSE(page.isNull());
    // Cuts from the middle of the page to 15/16 of its width: a page 1600 wide gives x 800 and
    // width 700. Multiplying before dividing keeps the integer rounding small.
    const QImage line = page.copy(page.width() / 2, page.height() / 20, page.width() * 7 / 16, page.height() / 6);
    EXPECT_TRUE(line.scaled(line.size() * 2).save(QString::fromStdString((dir / "layout-passes-line.png").string())));
}

}  // namespace layout_passes_render_test

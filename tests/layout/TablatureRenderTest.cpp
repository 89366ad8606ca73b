// A page made to look at tablature: a notation staff with two voices, beams,
// a chord with an accidental and a dotted note, and below it a six-string
// tablature staff converted from the same music, fingered, and given its
// rhythm by the linking pass. The file and its pages stay in the build tree
// (tablature.enf, tablature-1-1.png, tablature-bar.png); the file also
// seeds the ENF fuzzer.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QImage>

#include "EnfRender.h"
#include "score/EnfTestScore.h"
#include "score/EnfWriter.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Clef.h"
#include "score/symbols/TablatureFixture.h"

namespace tablature_render_test {

namespace {

constexpr int32_t kDown = -1792;

struct Voice {
    int32_t x;
    int slot;
    int code;
    std::initializer_list<CNoteStemFixture::Head> heads;
    int dots = 0;
};

// The same music in the measure of both staves; the pairs of eighths are beamed.
void FillTablatureBar(CTablatureFixture& f, int bar)
{
    const Voice voices[] = {
        {2000, 0, 5, {{Own(0x8004), 0}}},
        {5500, 0, 5, {{Own(0x8005), 0}}},
        {2000, 1, 4, {{Own(0x7FFE), 0}}},
        {9000, 0, 4, {{Own(0x8002), kAccidentalSharp}, {Own(0x8006), 0}}, 1},
        {9000, 1, 4, {{Own(0x7FFD), 0}}},
        {15000, 0, 5, {{Own(0x8007), 0}}},
        {18500, 0, 5, {{Own(0x8006), 0}}},
        {15000, 1, 3, {{Own(0x7FFC), 0}}},
        {23000, 0, 3, {{Own(0x8004), 0}, {Own(0x8008), 0}}},
        {23000, 1, 3, {{Own(0x7FFB), 0}}},
    };
    for (int staff = 0; staff < 2; ++staff) {
        CMeasure* measure = f.Measure(bar, staff);
        std::vector<CStemChunk*> eighths;
        for (const Voice& v : voices) {
            CVerticalEventChunk* column = measure->FindVerticalEventAtX(v.x, false, false);
            if (!column)
                column = f.AddColumn(measure, v.x);
            CStemChunk* stem = f.AddStem(column, v.slot, v.code, v.heads, v.dots);
            if (v.slot == 1)
                stem->SetHeight(kDown);
            if (v.code == 5)
                eighths.push_back(stem);
        }
        for (std::size_t i = 0; i + 1 < eighths.size(); i += 2) {
            CBeamChunkData* beam = CreateBeamDataUndoable(nullptr, f.Staff(staff));
            beam->AssociateUndoable(nullptr, eighths[i]);
            beam->AssociateUndoable(nullptr, eighths[i + 1]);
            beam->FitToStems(nullptr);
        }
        measure->RecomputeDurations(false);
    }
}

} // namespace

TEST(TablatureRender, NotationWithItsTablatureBelowRendersAndSavesIdentically)
{
    CTablatureFixture f(2, 2);
    f.doc.GetScore()->SetTitle("Tablature");
    CPageTemplates& templates = f.part->GetPageTemplates();
    templates.SetFormat(0, CPageFormat{});
    templates.SetMode(1);
    for (int bar = 0; bar < 2; ++bar) {
        f.System(bar)->SetWidth(30000);
        f.System(bar)->SetParam(0, 1200);
        f.System(bar)->SetParam(3, 0);
        f.Measure(bar, 1)->SetLineCount(6);
    }
    CClefChunk* tabClef = nullptr;
    f.Act([&](CEditTransaction* t) {
        InsertClefUndoable(t, f.Measure(0, 0), 0, t->NewObjectId())->ChangeKindUndoable(t, kClefTreble);
        tabClef = InsertClefUndoable(t, f.Measure(0, 1), 0, t->NewObjectId());
        tabClef->ChangeKindUndoable(t, kClefTreble);
        f.System(0)->SetTimeSignatureUndoable(t, 4, 4);
    });
    FillTablatureBar(f, 0);
    FillTablatureBar(f, 1);
    // The lower staff becomes tablature: its columns convert, then its clef
    // changes and every column is fingered on the strings.
    f.Act([&](CEditTransaction* t) {
        std::vector<CVerticalEventChunk*> columns;
        for (int bar = 0; bar < 2; ++bar)
            f.Measure(bar, 1)->CollectVerticalEvents(columns);
        for (CVerticalEventChunk* column : columns)
            column->ConvertForStaffKindUndoable(t, true);
        tabClef->ChangeKindUndoable(t, kClefTablature);
        for (int bar = 0; bar < 2; ++bar)
            f.Measure(bar, 1)->SetStartClef(tabClef);
        for (CVerticalEventChunk* column : columns)
            column->AssignTabFingering(t);
    });
    ASSERT_TRUE(f.Staff(1)->IsTablatureStaff());
    f.Manager().LinkTablatureStaves();
    for (int staff = 0; staff < 2; ++staff)
        f.Staff(staff)->UpdateLongChunkData();

    // The tablature carries the notation's values and sounds its pitches.
    std::vector<CVerticalEventChunk*> notation, tablature;
    f.Measure(0, 0)->CollectVerticalEvents(notation);
    f.Measure(0, 1)->CollectVerticalEvents(tablature);
    ASSERT_EQ(notation.size(), tablature.size());
    for (std::size_t i = 0; i < notation.size(); ++i)
        for (int slot = 0; slot < 2; ++slot) {
            const CDurationChunk* stem = notation[i]->GetVoiceChunk(slot);
            const CDurationChunk* tab = tablature[i]->GetVoiceChunk(slot);
            ASSERT_EQ(tab != nullptr, stem != nullptr) << i << " " << slot;
            if (!stem)
                continue;
            EXPECT_EQ(tab->GetTag(), CTabulatureStemChunk::kTag);
            EXPECT_EQ(tab->GetDurationCode(), stem->GetDurationCode()) << i << " " << slot;
            EXPECT_EQ(tab->GetDots(), stem->GetDots()) << i << " " << slot;
            EXPECT_EQ(tab->HasBeam(), stem->HasBeam()) << i << " " << slot;
        }

    CEnfWriteStream stream;
    WriteEnf(*f.doc.GetScore(), stream);
    // Ids are renumbered on reading, and the first reading gives the
    // unnamed staves their track-name events: its save is the reference.
    CLoadedDocument loaded(stream.Bytes());
    ASSERT_TRUE(loaded.loaded);
    CLoadedDocument settled(SaveToBytes(loaded.Score()));
    ASSERT_TRUE(settled.loaded);
    const std::vector<uint8_t> once = SaveToBytes(settled.Score());
    CLoadedDocument again(once);
    ASSERT_TRUE(again.loaded);
    EXPECT_TRUE(SameBytes(SaveToBytes(again.Score()), once));

    const auto dir = std::filesystem::current_path();
    const auto file = dir / "tablature.enf";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(once.data()), static_cast<std::streamsize>(once.size()));
    const EnfRenderResult result = RenderEnfFile(file.string(), dir.string(), 150);
    ASSERT_TRUE(result.ok) << result.message;
    ASSERT_EQ(result.files.size(), 1u);
    const QImage page(QString::fromStdString(result.files.front()));
    ASSERT_FALSE(page.isNull());
    // The first bar of both staves, three times as large, to look at closely.
    const QImage bar = page.copy(page.width() / 20, page.height() / 10, page.width() * 9 / 20, page.height() / 7);
    EXPECT_TRUE(bar.scaled(bar.size() * 3).save(QString::fromStdString((dir / "tablature-bar.png").string())));
}

}  // namespace tablature_render_test

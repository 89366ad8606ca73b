// Tuplet brackets of an imported file on a drawn page stand above the stem
// tips of all their members, whichever way the stems point, and again once
// the score is saved and opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "EnfRender.h"
#include "import/musicxml/MusicXmlTestSupport.h"
#include "layout/RecordingDeviceContext.h"
#include "layout/ScorePage.h"
#include "layout/ScorePainter.h"
#include "score/EnfReader.h"
#include "score/EnfWriter.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Stem.h"
#include "score/symbols/Tuplet.h"
#include "support/TestPaths.h"

namespace {

// Draws every page of an imported score and compares tuplet brackets with the stems under them,
// then repeats the comparison on a copy written to memory and read back. RectItems gives the rects
// of a chunk: its display items are indices into a pool that is reached through the first item, so
// a chunk without items yields an empty list. The pointers refer to entries of that pool and are
// used right after drawing, before another layout.
std::vector<const CChunkRect*> RectItems(const CChunk& chunk)
{
    std::vector<const CChunkRect*> items;
    const CChunkRect* first = chunk.GetFirstDisplayItem();
    if (!first)
        return items;
    for (int32_t index : chunk.GetDisplayItems())
        items.push_back(&(*first->GetPool())[index]);
    return items;
}

} // namespace

TEST(ImportedTuplets, BracketsStandAboveEveryMembersStemTip)
{
    const std::filesystem::path file = std::filesystem::path(TestMusicXmlSuite()) / "23a-Tuplets.xml";
    // Without a suite directory the path would be the bare file name, which might match something
    // in the working directory, so the empty directory is tested as well as the file.
    if (TestMusicXmlSuite().empty() || !std::filesystem::exists(file))
        GTEST_SKIP() << "the MusicXML test suite is not here";
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string given = text.str();
    // The file as it is, and with every stem written up, so that the stems of
    // the high groups reach far above the staff.
    std::string up = given;
    // The closing tag has 7 characters, so at + 7 is the place just behind it. The search goes on
    // from at + 1, past the tag just handled, and the inserted text holds no such tag, so the loop
    // ends.
    for (std::size_t at = up.find("</type>"); at != std::string::npos; at = up.find("</type>", at + 1))
        up.insert(at + 7, "<stem>up</stem>");
    // Returns the number of up stems, so the caller can compare two runs. Since it returns a
    // value, it can't use the ASSERT macros, which return without one; it uses EXPECT and steps
    // over what it can't examine.
    const auto check = [](CPart& part) {
        CScore& score = *part.GetScore();
        score.RefreshParts(nullptr);
        CRecordingDeviceContext dc;
        CScorePainter painter(&score.GetTextStyles());
        painter.SetDocumentModel(score.GetDocument());
        for (int page = 0; page < part.GetPageCount(); ++page)
            DrawPage(*part.GetPage(page), 100, dc, painter);

        const auto tuplets = part.GetSystemManager().GetStaff(0)->GetLongChunkDataOfTag(CTupletChunkData::kTag);
        EXPECT_EQ(tuplets.size(), 7u);
        int upStems = 0;
        for (CLongChunkData* data : tuplets) {
            const auto* tuplet = static_cast<const CTupletChunkData*>(data);
            SCOPED_TRACE(tuplet->GetLabel());
            // Larger words are higher on the page, so the smallest bottom word over all pieces is
            // the bracket's lowest edge. If it keeps its starting value nothing was drawn, and the
            // comparisons with the stems would then pass by themselves; hence the check after the
            // loop.
            int32_t bracketLow = INT32_MAX;
            for (const CLongChunk* piece : tuplet->GetPieces())
                for (const CChunkRect* item : RectItems(*piece))
                    bracketLow = std::min(bracketLow, item->BottomWord());
            EXPECT_NE(bracketLow, INT32_MAX) << "the bracket has no display item";
            for (const CDurationChunk* member : tuplet->GetMembers()) {
                const auto* stem = dynamic_cast<const CStemChunk*>(member);
                if (!stem) {
                    ADD_FAILURE() << "a member without a stem";
                    continue;
                }
                // A stem is counted once for each tuplet that has it as a member.
                upStems += stem->IsStemDown() ? 0 : 1;
                const auto items = RectItems(*stem);
                EXPECT_FALSE(items.empty());
                for (const CChunkRect* item : items)
                    EXPECT_GT(bracketLow, item->TopWord()) << "a stem reaches the bracket";
                // At least three steps over the tip, the bracket's own bounds two steps below it.
                EXPECT_GE(tuplet->GetBracketHeight(0), stem->GetTop() + 0x300);
            }
        }
        return upStems;
    };
    for (const std::string& xml : {given, up}) {
        SCOPED_TRACE(&xml == &given ? "as given" : "stems up");
        auto imported = ImportText(xml, true);
        ASSERT_TRUE(imported->ok) << imported->error;
        const int upStems = check(*imported->part);
        if (&xml == &up)
            EXPECT_EQ(upStems, 30);

        SCOPED_TRACE("saved and opened");
        CEnfWriteStream written;
        WriteEnf(imported->Score(), written);
        CScoreDocModel document;
        // The document is given an empty score first, because loading is a call on the score it
        // holds.
        document.SetScore(std::make_unique<CScore>(0, &document));
        CEnfReadStream read(written.Bytes(), 0, &document);
        ASSERT_TRUE(document.GetScore()->LoadEnf(&document, read));
        ASSERT_EQ(document.GetScore()->GetPartCount(), 1);
        // The reopened part is laid out and drawn from scratch, and must show as many up stems as
        // before it was saved.
        EXPECT_EQ(check(*document.GetScore()->GetPart(0)), upStems);
    }
}

// Imported notes on a drawn page: each stem points the way the file writes it
// and stands at its heads' edge on that side.
#include <gtest/gtest.h>

#include <iterator>

#include "EnfRender.h"
#include "import/musicxml/MusicXmlTestSupport.h"
#include "layout/RecordingDeviceContext.h"
#include "layout/ScorePage.h"
#include "layout/ScorePainter.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// Imported and every page drawn, so that the chunks have their display items.
std::unique_ptr<ImportedScore> ImportAndDraw(const std::string &xml) {
  auto imported = ImportText(xml);
  if (!imported->ok)
    return imported;
  CScore &score = imported->Score();
  score.RefreshParts(nullptr);
  CRecordingDeviceContext dc;
  CScorePainter painter(&score.GetTextStyles());
  painter.SetDocumentModel(score.GetDocument());
  for (int page = 0; page < imported->part->GetPageCount(); ++page)
    DrawPage(*imported->part->GetPage(page), 100, dc, painter);
  return imported;
}

// The one stem of a measure, or null.
CStemChunk *OnlyStem(CMeasure *measure) {
  CStemChunk *found = nullptr;
  for (CVerticalEventChunk *event : measure->GetVerticalEvents())
    if (auto *stem = dynamic_cast<CStemChunk *>(event->GetVoiceChunk(0))) {
      if (found)
        return nullptr;
      found = stem;
    }
  return found;
}

const CChunkRect &FirstItem(const CChunk &chunk, const CChunkRect &any) {
  return (*any.GetPool())[chunk.GetDisplayItems().front()];
}

} // namespace

TEST(ImportedStems, PointAsWrittenAndStandAtTheirHeadsEdge) {
  struct Case {
    std::string notes;
    bool down;
  };
  const std::string up = "<stem>up</stem>", down = "<stem>down</stem>";
  // Written directions with and against the usual side, a dotted half, a
  // chord with a second; without a written direction a note above the
  // middle line points down.
  const Case cases[] = {
      {Note("C", 4, 1, "quarter", "", up), false},
      {Note("B", 5, 1, "quarter", "", down), true},
      {Note("D", 6, 1, "quarter", "", up), false},
      {Note("A", 3, 1, "quarter", "", down), true},
      {Note("G", 4, 3, "half", "", "<dot/>" + up), false},
      {Note("E", 4, 1, "quarter", "", down) +
           Note("F", 4, 1, "quarter", "", "", 0, "<chord/>"),
       true},
      {Note("E", 4, 1, "quarter", "", up) +
           Note("F", 4, 1, "quarter", "", "", 0, "<chord/>"),
       false},
      {Note("E", 5, 1), true},
  };
  std::string measures;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    measures +=
        Measure((i == 0 ? Attributes(1, 3) : std::string()) + cases[i].notes,
                static_cast<int>(i) + 1);
  auto imported = ImportAndDraw(OnePart(measures));
  ASSERT_TRUE(imported->ok) << imported->error;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const CStemChunk *stem =
        OnlyStem(imported->Measure(0, static_cast<int>(i)));
    ASSERT_NE(stem, nullptr) << i;
    EXPECT_EQ(stem->IsStemDown(), cases[i].down) << i;
    EXPECT_EQ(stem->GetHeads().size(),
              cases[i].notes.find("<chord/>") == std::string::npos ? 1u : 2u)
        << i;
    const CChunkRect *item = stem->GetFirstDisplayItem();
    ASSERT_NE(item, nullptr) << i;
    const int32_t stemX = item->ReferenceX();
    int onNormalSide = 0;
    for (const auto &head : stem->GetHeads()) {
      ASSERT_FALSE(head->GetDisplayItems().empty()) << i;
      const CChunkRect &box = FirstItem(*head, *item);
      // The stem runs along the right edge of a left-column head and
      // along the left edge of a right-column head.
      if (head->GetColumnSide() == CStemChunk::kLeftColumn) {
        EXPECT_EQ(box.Right(), stemX) << i;
      }
      else
        EXPECT_EQ(box.Left(), stemX) << i;
      onNormalSide +=
          head->GetColumnSide() ==
          (cases[i].down ? CStemChunk::kRightColumn : CStemChunk::kLeftColumn);
    }
    // Up stems have their heads on the left, down stems on the right; of
    // a second, the other head stands on the other side.
    EXPECT_EQ(onNormalSide, 1) << i;
  }
}

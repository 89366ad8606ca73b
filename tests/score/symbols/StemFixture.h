#pragma once
// Stems with note heads, each in a new column of a one-measure grid.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "score/ChunkItems.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/SymbolFixture.h"

class CStemFixture {
public:
    // The pools outlive the chunks that hand their items back.
    CChunkItem::Pool handles;
    CChunkRect::Pool rects;
    CSymbolFixture grid{1, 1};
    CMeasure* measure = grid.Measure(0, 0);

    // A stem of the code in a new column at x with heads at the pitch words.
    CStemChunk* AddStem(int32_t x, int code, int dots, const std::vector<int32_t>& words,
                        int32_t height = CStemChunk::kDefaultHeight, CVerticalEventChunk* column = nullptr)
    {
        if (!column)
            column = grid.AddColumn(measure, x);
        auto stem = std::make_unique<CStemChunk>(grid.doc.NewObjectId(), code, dots);
        CStemChunk* raw = stem.get();
        std::unique_ptr<CDurationChunk> member = std::move(stem);
        EXPECT_TRUE(column->AddMember(member, -1));
        for (int32_t word : words)
            AddHead(raw, word);
        raw->SetHeight(height);
        raw->ArrangeNoteHeads();
        return raw;
    }

    CNoteChunk* AddHead(CStemChunk* stem, int32_t word, int accidental = 0)
    {
        auto head = std::make_unique<CNoteChunk>(grid.doc.NewObjectId(), word, accidental);
        CNoteChunk* raw = head.get();
        EXPECT_TRUE(stem->AddNote(head.release()));
        return raw;
    }
};

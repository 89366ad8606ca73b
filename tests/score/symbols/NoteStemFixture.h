#pragma once
// Stems with heads in the columns of a small grid, for the note, stem and
// note-operation tests.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>

#include "SymbolFixture.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"

// A pitch word on the own staff at a step (0x8000 the bottom line).
constexpr int32_t Own(int32_t step)
{
    return kOwnStaffCode | step;
}

class CNoteStemFixture : public CSymbolFixture {
public:
    using Head = std::pair<int32_t, int>;

    explicit CNoteStemFixture(int staves = 1, int systems = 1) : CSymbolFixture(staves, systems) {}

    // A stem put directly into a slot of the column, with heads (pitch word, accidental).
    CStemChunk* AddStem(CVerticalEventChunk* column, int slot, int code,
                        std::initializer_list<Head> heads = {}, int dots = 0)
    {
        std::unique_ptr<CDurationChunk> stem = std::make_unique<CStemChunk>(doc.NewObjectId(), code, dots);
        auto* raw = static_cast<CStemChunk*>(stem.get());
        if (!column->AddMember(stem, slot))
            return nullptr;
        for (const Head& head : heads)
            AddHead(raw, head.first, head.second);
        return raw;
    }

    CNoteChunk* AddHead(CStemChunk* stem, int32_t word, int accidental = 0)
    {
        auto head = std::make_unique<CNoteChunk>(doc.NewObjectId(), word, accidental);
        if (!head->SetStem(stem))
            return nullptr;
        return head.release();
    }

    // One column at x holding a single quarter with one head; answers the head.
    CNoteChunk* AddSingleNote(CMeasure* measure, int32_t x, int32_t word, int accidental = 0)
    {
        CStemChunk* stem = AddStem(AddColumn(measure, x), 0, 4, {{word, accidental}});
        return stem ? stem->GetFirstNote() : nullptr;
    }
};

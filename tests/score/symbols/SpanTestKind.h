#pragma once
// A spanning-symbol kind of the tests' own, registered under a data tag that
// no class of the program serves yet, so that the framework can be tried
// (and read and written) on its own.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "score/symbols/LongChunk.h"

class CTestSpanPiece : public CLongChunk {
public:
    using CLongChunk::CLongChunk;
    int32_t GetToolCommandId() const override { return 0; }
    void CreateRectItem(CChunkRect::Pool&, int32_t, int32_t, std::vector<int32_t>&) override {}
};

// The base body only, with a position word, a voice, a text and members
// (whatever objects the member operations hand it) that live in memory.
class CTestSpanData : public CLongChunkData {
public:
    // Offsets of the handles, from the staff space.
    static int32_t StartOffsetFor(int32_t space) { return -(space / 2); }
    static int32_t EndOffsetFor(int32_t space) { return space / 4; }

    CTestSpanData(Tag tag, int32_t id, int32_t kind) : CLongChunkData(tag, id), m_kind(kind) {}

    int GetKind() const override { return m_kind; }
    bool HasPositionWord() const override { return true; }
    int32_t GetPositionWord() const override { return m_word; }
    void SetPositionWord(int32_t word) override { m_word = word; }
    int GetVoice() const override { return m_voice; }
    void SetVoice(int voice) override { m_voice = voice; }
    void SetText(const std::string& text) override { m_text = text; }
    std::string GetText() const override { return m_text; }
    int32_t GetMainValue() const override { return m_main; }
    void SetMainValue(int32_t value) override { m_main = value; }
    int32_t GetStartOffset(int32_t space) const override { return StartOffsetFor(space); }
    int32_t GetEndOffset(int32_t space) const override { return EndOffsetFor(space); }
    void CopyPropertiesFrom(CEditTransaction* transaction, const CLongChunkData& source) override
    {
        ChangePositionUndoable(transaction, source.GetPositionWord());
        ChangeMainValueUndoable(transaction, source.GetMainValue());
    }
    void CopyToStaff(CStaff& target, CEditTransaction* transaction, const ISpanMeasureMap& map,
                     int32_t xOffset) override
    {
        CopyWithMarkersToStaff(target, transaction, map, xOffset);
    }
    bool AssociateMember(CScoreObject* member) override
    {
        members.push_back(member);
        return true;
    }
    bool DeassociateMember(CScoreObject* member) override
    {
        for (auto it = members.begin(); it != members.end(); ++it)
            if (*it == member) {
                members.erase(it);
                return true;
            }
        return false;
    }

    std::vector<CScoreObject*> members;

protected:
    std::unique_ptr<CLongChunk> CreatePiece(int32_t id) override
    {
        return std::make_unique<CTestSpanPiece>(SpanTag(GetTag(), span::kPieceMark), id, this);
    }

private:
    int32_t m_kind;
    int32_t m_word = 0x08800C00;
    int m_voice = -1;
    std::string m_text;
    int32_t m_main = 0;
};

template <Tag kTag>
std::unique_ptr<CLongChunkData> MakeTestSpan(int32_t id, int32_t kind)
{
    return std::make_unique<CTestSpanData>(kTag, id, kind);
}

// Registers the test kind under a data tag for the life of the object.
template <Tag kTag>
class CTestSpanKindFor {
public:
    static constexpr Tag kDataTag = kTag;
    static constexpr Tag kBeginTag = SpanTag(kTag, span::kBeginMark);
    static constexpr Tag kEndTag = SpanTag(kTag, span::kEndMark);

    CTestSpanKindFor() { RegisterLongChunkDataMaker(kTag, MakeTestSpan<kTag>); }
    ~CTestSpanKindFor() { RegisterLongChunkDataMaker(kTag, nullptr); }
    CTestSpanKindFor(const CTestSpanKindFor&) = delete;
    CTestSpanKindFor& operator=(const CTestSpanKindFor&) = delete;
};

// The ossia's tag, its own class set aside while the test kind is registered.
using CTestSpanKind = CTestSpanKindFor<MakeTag("oss-")>;

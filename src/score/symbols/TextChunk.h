#pragma once
// Free text placed in a measure: lines in one of the document's text styles.

#include <cstdint>
#include <string>
#include <vector>

#include "score/Chunk.h"
#include "score/symbols/TextLines.h"

class ISpanMeasureMap;

class CTextChunk : public CMeasureSimplePosChunk {
public:
    static constexpr Tag kTag = MakeTag("text");
    static constexpr int32_t kDefaultTextPositionWord = 0x08801000;

    explicit CTextChunk(int32_t id);

    void Read(CEnfReadStream& stream) override;
    // "Delete text": the content first (so that undo restores it), then the deletion.
    bool DeleteUndoable(CEditTransaction* transaction, uint32_t hint) override;
    bool AcceptsTool(const CChunkRect* item, uint32_t queryFlags, int32_t tool,
                     uint32_t options) override;
    int32_t GetToolCommandId() const override { return 16529; }
    void WriteBody(CEnfWriteStream& stream, uint32_t flags) override;
    // From x to x + the measured width; down from the position word by the measured height.
    void CreateRectItem(CChunkRect::Pool& pool, int32_t originX, int32_t unit,
                        std::vector<int32_t>& items) override;
    // A copy at x + offset under the paste's style map; null without a measure.
    CTextChunk* CloneIntoMeasureUndoable(CMeasure* measure, CEditTransaction* transaction,
                                         ISpanMeasureMap* map, int32_t xOffset) const;

    const CTextLines& GetContent() const { return m_content; }
    // Lines and style at once (what COpTextChangeData executes).
    void SetContent(const CTextLines& content);
    bool ChangeTextUndoable(CEditTransaction* transaction, const CTextLines& content);
    bool SetStyleUndoable(CEditTransaction* transaction, int style);
    bool RefreshStyleUndoable(CEditTransaction* transaction, int style);

    // Width of the widest line and height of all lines at 100 %, in the
    // document's text styles, as the layout's measuring pass stores them.
    int32_t GetMeasuredWidth() const { return m_width; }
    int32_t GetMeasuredHeight() const { return m_height; }
    void SetMeasuredSize(int32_t width, int32_t height)
    {
        m_width = width;
        m_height = height;
    }
    bool IsEditing() const { return m_editing; }
    void SetEditing(bool editing) { m_editing = editing; }

private:
    CTextLines m_content;
    int32_t m_width = -1;
    int32_t m_height = -1;
    bool m_editing = false;
};

// Records COpMeasureChunkIns of a text with a fresh id; answers the new text.
CTextChunk* InsertTextUndoable(CEditTransaction* transaction, CMeasure* measure, int32_t x);

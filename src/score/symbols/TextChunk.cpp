/*
 * Keeps lines of text in a measure and makes their edits undoable. CTextLines holds the lines and
 * the style index; the chunk owns one such value and replaces it whole. With a recording
 * transaction a change travels as a COpTextChangeData carrying the new content, otherwise
 * SetContent stores it at once. Copying into another measure chains these steps: insert an empty
 * text, map the style, then set content and position.
 */
#include "score/symbols/TextChunk.h"

#include <algorithm>

#include "score/edit/EditTransaction.h"
#include "score/edit/MeasureOperations.h"
#include "score/edit/PlacedOperations.h"
#include "platform/Saturate.h"
#include "score/Measure.h"
#include "score/Score.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/PlacedMarks.h"

namespace {

constexpr int kChangeTextLabel = 44126; // "Change text"
constexpr int kDeleteTextLabel = 44127; // "Delete text"

} // namespace

// ---------------------------------------------------------------- lines

void CTextLines::CopyFrom(const std::vector<std::string>& lines, int32_t style)
{
    // InsertChar and SplitLine clamp to GetLineCount() - 1, so there must be at least one line; an
    // empty list becomes one empty line.
    m_lines = lines.empty() ? std::vector<std::string>(1) : lines;
    m_style = style;
}

void CTextLines::InsertChar(char character, int line, int column)
{
    std::string& text = m_lines[static_cast<std::size_t>(std::clamp(line, 0, GetLineCount() - 1))];
    // A column equal to the length appends: 'd' at column 9 of "abc" goes to column 3 and gives
    // "abcd".
    text.insert(static_cast<std::size_t>(std::clamp(column, 0, static_cast<int>(text.size()))), 1, character);
}

void CTextLines::DeleteChar(int line, int column)
{
    // Unlike InsertChar, a position outside the text is ignored; clamping here would delete a
    // neighbouring character.
    if (line < 0 || line >= GetLineCount())
        return;
    std::string& text = m_lines[static_cast<std::size_t>(line)];
    if (column >= 0 && column < static_cast<int>(text.size()))
        text.erase(static_cast<std::size_t>(column), 1);
}

void CTextLines::SplitLine(int column, int line)
{
    line = std::clamp(line, 0, GetLineCount() - 1);
    std::string& text = m_lines[static_cast<std::size_t>(line)];
    const std::size_t at = static_cast<std::size_t>(std::clamp(column, 0, static_cast<int>(text.size())));
    // The tail is copied before it is cut off: splitting "abcd" at column 2 leaves "ab" and
    // inserts "cd" below. The insertion comes last because it can move the strings and leave the
    // reference text dangling.
    std::string rest = text.substr(at);
    text.erase(at);
    m_lines.insert(m_lines.begin() + line + 1, std::move(rest));
}

void CTextLines::JoinLines(int line)
{
    // The last line has no successor to join, so it is left alone.
    if (line < 0 || line + 1 >= GetLineCount())
        return;
    m_lines[static_cast<std::size_t>(line)] += m_lines[static_cast<std::size_t>(line) + 1];
    m_lines.erase(m_lines.begin() + line + 1);
}

bool CTextLines::IsEmpty() const
{
    // Several lines that are all empty still count as empty.
    return std::all_of(m_lines.begin(), m_lines.end(), [](const std::string& text) { return text.empty(); });
}

void CTextLines::WriteContent(CEnfWriteStream& stream) const
{
    // Only the low 16 bits are stored; -1 goes out as 0xFFFF and ReadContent takes it back as a
    // signed value.
    stream.WriteU16(static_cast<uint32_t>(m_style) & 0xFFFF);
    stream.WriteU16(static_cast<uint32_t>(m_lines.size()));
    for (const std::string& text : m_lines)
        stream.WriteString(text);
}

void CTextLines::ReadContent(CEnfReadStream& stream)
{
    // The index is kept as stored; drawing checks it.
    m_style = stream.ReadI16();
    const int count = stream.ReadU16();
    m_lines.clear();
    for (int i = 0; i < count; ++i)
        m_lines.push_back(stream.ReadString());
    // A stored count of 0 would break the rule of at least one line.
    if (m_lines.empty())
        m_lines.emplace_back();
}

// ---------------------------------------------------------------- chunk

CTextChunk::CTextChunk(int32_t id) : CMeasureSimplePosChunk(kTag, id, kDefaultTextPositionWord) {}

void CTextChunk::Read(CEnfReadStream& stream)
{
    CMeasureSimplePosChunk::Read(stream);
    m_content.ReadContent(stream);
}

void CTextChunk::WriteBody(CEnfWriteStream& stream, uint32_t flags)
{
    CMeasureSimplePosChunk::WriteBody(stream, flags);
    m_content.WriteContent(stream);
}

bool CTextChunk::DeleteUndoable(CEditTransaction* transaction, uint32_t hint)
{
    if (!CEditTransaction::Records(transaction))
        return CMeasureSimplePosChunk::DeleteUndoable(transaction, hint);
    transaction->Begin(kDeleteTextLabel);
    // The change carries the content the text already has, so it alters nothing visible.
    transaction->Record(std::make_unique<COpTextChangeData>(*this, m_content));
    CMeasureSimplePosChunk::DeleteUndoable(transaction, hint);
    transaction->End();
    return true;
}

bool CTextChunk::AcceptsTool(const CChunkRect*, uint32_t queryFlags, int32_t tool, uint32_t options)
{
    static const CPlacedToolRule rule{{{16529, 16529}}, true, true, false, false};
    return AcceptsPlacedTool(rule, queryFlags, tool, options);
}

void CTextChunk::CreateRectItem(CChunkRect::Pool& pool, int32_t originX, int32_t unit,
                                std::vector<int32_t>& items)
{
    const int32_t index = pool.Take();
    const int64_t word = GetPositionWord();
    // A size not yet measured is -1 and counts as 0, as does any height when unit is not positive.
    // With height 30 and unit 15 the result is 30 * 512 / 15 = 1024, so the bottom lies 1024 below
    // the position word. The product is formed in 64 bits to avoid overflow.
    const int64_t height = unit > 0 ? int64_t{std::max(m_height, 0)} * 512 / unit : 0;
    pool[index].Set(this, originX, static_cast<int32_t>(word),
                    ClampToInt32(int64_t{originX} + std::max(m_width, 0)), ClampToInt32(word - height), originX);
    AddDisplayItem(&pool, index);
    items.push_back(index);
}

CTextChunk* CTextChunk::CloneIntoMeasureUndoable(CMeasure* measure, CEditTransaction* transaction,
                                                 ISpanMeasureMap* map, int32_t xOffset) const
{
    if (!measure)
        return nullptr;
    // The insertion takes only x; content and position word follow as separate changes below.
    CTextChunk* copy = InsertTextUndoable(transaction, measure, ClampToInt32(int64_t{GetXPosition()} + xOffset));
    if (!copy)
        return nullptr;
    int style = m_content.GetStyle();
    if (map) {
        map->RegisterCopy(GetId(), copy);
        int mapped = style;
        if (map->MapTextStyle(style, mapped))
            style = mapped;
        // The map is told the style the copy really uses, whether mapped or not.
        map->AddUsedStyle(style);
    }
    // The style is changed on a copy, as the source text must keep its own.
    CTextLines content = m_content;
    content.SetStyle(style);
    copy->ChangeTextUndoable(transaction, content);
    copy->SetPositionUndoable(transaction, GetPositionWord());
    return copy;
}

void CTextChunk::SetContent(const CTextLines& content)
{
    m_content = content;
}

bool CTextChunk::ChangeTextUndoable(CEditTransaction* transaction, const CTextLines& content)
{
    if (!CEditTransaction::Records(transaction)) {
        SetContent(content);
        return true;
    }
    transaction->Begin(kChangeTextLabel);
    const bool done = transaction->Record(std::make_unique<COpTextChangeData>(*this, content));
    transaction->End();
    return done;
}

bool CTextChunk::SetStyleUndoable(CEditTransaction* transaction, int style)
{
    // An unchanged style leaves no entry in the transaction.
    if (style == m_content.GetStyle())
        return true;
    CTextLines content = m_content;
    content.SetStyle(style);
    return ChangeTextUndoable(transaction, content);
}

bool CTextChunk::RefreshStyleUndoable(CEditTransaction* transaction, int style)
{
    if (style != m_content.GetStyle())
        return true;
    // Applies the content again although it is equal, which SetStyleUndoable would skip.
    return ChangeTextUndoable(transaction, m_content);
}

CTextChunk* InsertTextUndoable(CEditTransaction* transaction, CMeasure* measure, int32_t x)
{
    // The transaction is needed even when it does not record, because it hands out the id.
    if (!measure || !transaction)
        return nullptr;
    const int32_t id = transaction->NewObjectId();
    if (CEditTransaction::Records(transaction))
        transaction->Record(std::make_unique<COpMeasureChunkIns>(*measure, id, CTextChunk::kTag, x, 0));
    else
        CreateMeasureChunk(*measure, CTextChunk::kTag, id, x, 0);
    // Looking the chunk up by id serves both branches and answers null if no text with that id is
    // there.
    return dynamic_cast<CTextChunk*>(measure->FindChunkById(id));
}

// The controller's keys and characters: the in-score text editor for texts
// and lyric syllables, moving from syllable to syllable and verse to verse,
// fret digits typed into a waiting tablature note, and the selection moved
// by a step.

#include <algorithm>
#include <climits>

#include "score/edit/EditTransaction.h"
#include "score/records/TextStyles.h"
#include "editing/EditorDialogs.h"
#include "editing/EditToolIds.h"
#include "editing/ScoreEditController.h"
#include "editing/TextEditor.h"
#include "layout/LineStaff.h"
#include "layout/PageLine.h"
#include "layout/ScorePage.h"
#include "layout/ScorePainter.h"
#include "layout/TextMeasure.h"
#include "platform/MessageService.h"
#include "platform/TextClipboard.h"
#include "platform/VirtualKeys.h"
#include "score/ChunkItems.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Rest.h"
#include "score/symbols/Tablature.h"
#include "score/symbols/TextChunk.h"
#include "score/symbols/VerticalEvent.h"
#include "settings/PropertiesOwner.h"

namespace {

constexpr int32_t kInsertTextLabel = 44125;
constexpr int32_t kSetLyricLabel = 44129;
constexpr int32_t kMoveSelectionLabel = 44090;
constexpr int32_t kChangeNoteLabel = 44158;
// This is the number under which the preference is looked up, not a length of time; the seconds
// come from the stored preference.
constexpr uint32_t kTabWaitSeconds = 70;
constexpr uint32_t kTextTooLongMessage = 96200;
constexpr int32_t kLyricStyle = 1;
constexpr int kMostVerses = 10;
// The stored form: a text's style and line count, a lyric's flag, line and
// separator, and before every string its encoding and length.
constexpr int64_t kLongestRecord = 65535;
constexpr int kTextFixedBytes = 4, kLyricFixedBytes = 3, kStringFieldBytes = 3;

// Both ends belong to the range. The verse index used elsewhere is the kind less kFirstVerse, so
// the first verse has index 0.
bool IsLyricKind(int kind)
{
    return kind >= CScoreEditController::kFirstVerse && kind <= CScoreEditController::kLastVerse;
}

// What the chunk's record takes besides `part` bytes; -1 when it cannot be written.
int64_t RecordBytesBesides(CChunk& chunk, int64_t part)
{
    // The chunk is written to a throwaway stream just to learn its length. A body of 300 bytes
    // with a part of 120 gives the header size plus 180, which is what remains taken however long
    // the new text becomes.
    try {
        CEnfWriteStream stream;
        chunk.WriteBody(stream, 0);
        return kRecordHeaderSize + stream.Length() - part;
    } catch (const CEnfWriteError&) {
        return -1;
    }
}

bool RowHolds(const CLineStaff& row, const CMeasure* measure)
{
    for (int n = 0; n < row.GetMeasureCount(); ++n)
        if (row.GetMeasure(n) == measure)
            return true;
    return false;
}

// One syllable that is not empty settles the answer. A row without events counts as empty, and
// missing measures are skipped.
bool VerseEmptyInRow(const CLineStaff& row, int verse)
{
    for (int n = 0; n < row.GetMeasureCount(); ++n)
        if (const CMeasure* measure = row.GetMeasure(n))
            for (const CVerticalEventChunk* event : measure->GetVerticalEvents())
                if (!event->GetLyric(verse).empty)
                    return false;
    return true;
}

// The note among the row's tablature notes, compared by address only.
CTabulatureNoteChunk* FindTabNote(const CLineStaff& row, const CTabulatureNoteChunk* wanted)
{
    // The wanted pointer may outlive its note, for instance after an undo, so it must not be
    // dereferenced. The pointer returned is the one the row itself holds.
    for (int n = 0; n < row.GetMeasureCount(); ++n) {
        const CMeasure* measure = row.GetMeasure(n);
        if (!measure)
            continue;
        for (const CVerticalEventChunk* event : measure->GetVerticalEvents())
            for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot) {
                // The cast gives null both for an empty slot and for a chunk of another type, so
                // one test covers the two.
                auto* stem = dynamic_cast<CTabulatureStemChunk*>(event->GetVoiceChunk(slot));
                if (!stem)
                    continue;
                for (const auto& note : stem->GetNotes())
                    if (note.get() == wanted)
                        return note.get();
            }
    }
    return nullptr;
}

// Syllables go under notes: columns of rests alone are passed over.
bool IsSung(const CVerticalEventChunk& event)
{
    for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
        if (const CDurationChunk* member = event.GetVoiceChunk(slot); member && member->GetTag() != CRestChunk::kTag)
            return true;
    return false;
}

// Steps at least once and goes on until a column with something other than rests turns up. Null
// comes back for a null event and when no such column is left, and the lyric steps read it as no
// neighbour.
CVerticalEventChunk* NextSung(const CVerticalEventChunk* event, bool forward)
{
    CVerticalEventChunk* next = event ? (forward ? event->GetNext(false, true) : event->GetPrevious(false, true))
                                      : nullptr;
    while (next && !IsSung(*next))
        next = forward ? next->GetNext(false, true) : next->GetPrevious(false, true);
    return next;
}

} // namespace

// ------------------------------------------------------------ record bounds

int64_t CScoreEditController::TextByteLimit(CTextChunk* chunk) const
{
    // A text not yet in the score is measured through this empty one, so new and existing texts
    // share the same calculation.
    CTextChunk fresh(0);
    CTextChunk& target = chunk ? *chunk : fresh;
    CEnfWriteStream content;
    try {
        target.GetContent().WriteContent(content);
    } catch (const CEnfWriteError&) {
        return 0;
    }
    const int64_t rest = RecordBytesBesides(target, content.Length());
    // What the record needs besides the content is taken from the longest record: 200 bytes leave
    // 65335. A record that cannot be written leaves no room at all.
    return rest < 0 ? 0 : kLongestRecord - rest;
}

int64_t CScoreEditController::LyricByteLimit(CVerticalEventChunk* event, int verse) const
{
    if (!event)
        return 0;
    CEnfWriteStream record;
    // Records missing below the verse come as empty ones of a byte each.
    int64_t added = 0;
    // An existing syllable is measured so that its bytes can be given back to the limit. For verse
    // index 3 on an event with one lyric, two empty records have to be added first, which costs 2
    // bytes.
    if (verse < event->GetLyricCount())
        event->GetLyric(verse).Write(record);
    else
        added = verse - event->GetLyricCount();
    const int64_t rest = RecordBytesBesides(*event, record.Length());
    return rest < 0 ? 0 : kLongestRecord - rest - added;
}

void CScoreEditController::SayTextTooLong()
{
    ShowMessage(kTextTooLongMessage, MB_OK | MB_ICONINFORMATION);
}

// ------------------------------------------------------------ opening and closing

void CScoreEditController::OpenTextEditor(const SelectionPoint& point)
{
    if (!m_score)
        return;
    // The old editor is closed before HoverRow is called, because storing a new text reads the
    // current staff row.
    if (m_textEditor)
        CloseTextEditor(true);
    HoverRow(point, false);
    EnsureSynced();
    // The score is not touched yet. With this kind both targets stay null, and CloseTextEditor
    // inserts a text only if something was typed.
    m_editorKind = kNewText;
    m_editText = nullptr;
    m_editEvent = nullptr;
    m_textEditor = std::make_unique<CTextEditor>(point.pixelX, point.pixelY, m_zoom, m_editorView,
                                                 &m_score->GetTextStyles());
    m_textEditor->SetText(CTextLines({std::string()}, 0));
    m_textEditor->SetByteLimit(TextByteLimit(nullptr), kTextFixedBytes, kStringFieldBytes);
    m_textEditor->Refresh();
}

// Edits the text behind the item in place. If the item is not a text, or there is no current row,
// the click opens an editor for a new text instead.
void CScoreEditController::OpenTextEditorOnText(const SelectionPoint& point, CChunkRect* item)
{
    auto* text = item ? dynamic_cast<CTextChunk*>(item->GetChunk()) : nullptr;
    CLineStaff* row = GetCurrentStaffRow();
    if (!text || !row || !m_score) {
        OpenTextEditor(point);
        return;
    }
    // Closed without the part refresh, as the item and the row found above are still read below.
    if (m_textEditor)
        CloseTextEditor(false);
    m_editorKind = kExistingText;
    m_editText = text;
    m_editEvent = nullptr;
    // Pairs with SetEditing(false) in CloseTextEditor, which finds the text through m_editText.
    text->SetEditing(true);
    // The painter has to hold this row's geometry before it is asked for a height.
    m_painter->SelectStaffGeometry(row);
    // Row start and item reference are added unzoomed and then scaled by the zoom in percent: 400
    // plus 200 at zoom 150 gives 900. The product is formed in 64 bits to avoid overflow.
    const int x = static_cast<int>((int64_t{row->GetXStart()} + item->ReferenceX()) * m_zoom / 100);
    const int y = m_painter->YOfFinePosition(text->GetPositionWord());
    m_textEditor = std::make_unique<CTextEditor>(x, y, m_zoom, m_editorView, &m_score->GetTextStyles());
    m_textEditor->SetText(text->GetContent());
    m_textEditor->SetByteLimit(TextByteLimit(text), kTextFixedBytes, kStringFieldBytes);
    m_textEditor->Refresh();
    // The hit test comes after Refresh because it relies on the editor's box being up to date.
    m_textEditor->HitTest(point.pixelX, point.pixelY, true);
}

// Opens the editor on one syllable, with the kind naming the verse. An editor already open is
// closed and stored after the first checks, so a later false return leaves none open.
bool CScoreEditController::OpenLyricEditor(CChunkRect* item, int kind, bool caretAtEnd)
{
    auto* event = item ? dynamic_cast<CVerticalEventChunk*>(item->GetChunk()) : nullptr;
    if (!event || !IsLyricKind(kind) || !m_score)
        return false;
    if (m_textEditor)
        CloseTextEditor(false);
    EnsureSynced();
    // The event may lie on another row (the next line, the next page).
    if (!FocusRowOf(event->GetMeasure()))
        return false;
    // The item passed in served to find the event. After the closing and the possible change of
    // row, the event's present item is used instead.
    item = event->GetFirstDisplayItem();
    CLineStaff* row = GetCurrentStaffRow();
    if (!item || !row)
        return false;
    const int verse = kind - kFirstVerse;
    m_painter->SelectStaffGeometry(row);
    const CMeasure* measure = event->GetMeasure();
    const int y = m_painter->GetLyricLineY(row->GetDrawnLyricPosition(), verse, measure ? measure->GetLyricLineCount() : 0);
    const int x = static_cast<int>((int64_t{row->GetXStart()} + item->ReferenceX()) * m_zoom / 100);
    m_editorKind = kind;
    m_editText = nullptr;
    m_editEvent = event;
    SetHotItem(item);
    m_textEditor = std::make_unique<CTextEditor>(x, y, m_zoom, m_editorView, &m_score->GetTextStyles());
    m_textEditor->SetAlignment(1);
    m_textEditor->SetSingleLine(true);
    const CLyricRecord lyric = event->GetLyric(verse);
    m_textEditor->SetText(CTextLines({lyric.text}, kLyricStyle));
    // An empty syllable starts with a blank as separator, whatever its record holds.
    m_textEditor->SetSeparator(lyric.empty ? ' ' : lyric.separator);
    m_textEditor->SetByteLimit(LyricByteLimit(event, verse), kLyricFixedBytes, kStringFieldBytes);
    // A column beyond any text asks for the end of the syllable. The steps that come from the
    // right, Backspace and Left, want the caret there.
    if (caretAtEnd)
        m_textEditor->SetCaret(INT_MAX, 0);
    // Marks the verse being edited on the event; CloseTextEditor sets it back to -1.
    event->SetVerseUnderEdit(verse);
    m_textEditor->Refresh();
    ScrollEditorIntoView();
    return true;
}

// Closing means storing: the editor's kind decides whether a text is inserted, changed or deleted
// or a syllable is set, and there is no path that discards the input. Without refresh the caller
// has to refresh the part itself, as the lyric steps do through PrepareLine.
void CScoreEditController::CloseTextEditor(bool refresh)
{
    if (!m_textEditor)
        return;
    // The members are emptied before anything is stored, so a call that comes back here meanwhile
    // finds no open editor and returns.
    std::unique_ptr<CTextEditor> editor = std::move(m_textEditor);
    const int kind = std::exchange(m_editorKind, 0);
    CTextChunk* text = std::exchange(m_editText, nullptr);
    CVerticalEventChunk* event = std::exchange(m_editEvent, nullptr);
    CMeasure* changed = nullptr;
    if (kind == kNewText) {
        // A new text left empty leaves no trace in the score. The zoom is tested because it
        // divides the box's left edge below.
        if (!editor->GetText().IsEmpty() && m_zoom > 0) {
            EnsureSynced();
            CLineStaff* row = GetCurrentStaffRow();
            // A pair starting with -1 means that no staff record was found, and the step then
            // falls back to 0.
            const std::pair<int, int> record = row ? m_painter->FindStaffRecord(row) : std::pair<int, int>{-1, -1};
            const int step = record.first < 0 ? 0 : (m_painter->StepAtY(editor->GetBox().top, record.first,
                                                                          record.second) & 0xFFFF);
            // Takes the zoom out again: a left edge of 300 at zoom 150 gives 200.
            const auto x = static_cast<int32_t>(editor->GetBox().left * 100.0 / m_zoom);
            // The step goes above the low eight bits of the position word, so step 3 adds 768 to
            // the reference.
            InsertText(x, kPlacedReference | (step << 8), editor->GetText());
            int32_t position = 0;
            // InsertText does not return its measure, so it is looked up again with the same x and
            // clamping, for the measuring below.
            changed = MeasureAt(x, true, position);
        }
    } else if (kind == kExistingText && text) {
        text->SetEditing(false);
        // Read before the text may be deleted, since the measure is still needed further down.
        changed = text->GetMeasure();
        // An emptied text is deleted, and one equal to its stored content records no step.
        if (editor->GetText().IsEmpty())
            text->DeleteUndoable(m_transaction, 0);
        else if (!(editor->GetText() == text->GetContent()))
            text->ChangeTextUndoable(m_transaction, editor->GetText());
        // The hot item may show the text just deleted, so it is let go.
        SetHotItem(nullptr);
    } else if (IsLyricKind(kind) && event) {
        const int verse = kind - kFirstVerse;
        // An untouched syllable keeps its record. TakeChar therefore sets the modified mark itself
        // when a separator alone has to be stored.
        if (editor->IsModified()) {
            CLyricRecord record;
            record.Set(editor->GetLines().front(), editor->GetSeparator(), verse);
            event->ChangeLyricUndoable(m_transaction, verse, record);
        }
        event->SetVerseUnderEdit(-1);
        changed = event->GetMeasure();
        if (CChunkRect* hot = GetHotItem())
            hot->Unhighlight();
    }
    editor.reset();
    // The texts' sizes as the view measures them, for the layout.
    if (changed) {
        // Measuring needs a device context from the editor's view. Without one it is skipped, and
        // the stored text stays as it is.
        IDeviceContext* dc = m_editorView ? m_editorView->AcquireDC() : nullptr;
        if (dc) {
            BeginDrawing(dc);
            MeasureTexts(*changed, *m_painter);
            m_painter->EndDrawing();
            m_editorView->ReleaseDC(dc);
        }
    }
    if (m_view)
        m_view->UpdateAllViews();
    if (refresh)
        RefreshCurrentPart(true);
}

// The text is created first and then given its lines and position, all in one transaction. A
// measure that is not shown is made visible along with it, and a negative position becomes 0.
void CScoreEditController::InsertText(int32_t x, int32_t positionWord, const CTextLines& lines)
{
    if (!m_transaction)
        return;
    EnsureSynced();
    int32_t position = 0;
    CMeasure* measure = MeasureAt(x, true, position);
    if (!measure)
        return;
    m_transaction->Begin(kInsertTextLabel);
    if (!measure->IsShown())
        measure->SetVisibleUndoable(m_transaction, true);
    if (CTextChunk* text = InsertTextUndoable(m_transaction, measure, std::max(position, 0))) {
        text->ChangeTextUndoable(m_transaction, lines);
        text->SetPositionUndoable(m_transaction, positionWord);
    }
    m_transaction->End();
}

void CScoreEditController::ChooseEditorStyle()
{
    if (!m_textEditor || !m_score)
        return;
    // Parked: nothing draws it as active while the chooser runs.
    m_parkedEditor = std::move(m_textEditor);
    // While the chooser runs m_textEditor is null, so CloseTextEditor would do nothing. The editor
    // kind stays set and tells the chooser whether a lyric is being edited.
    const int chosen = RunTextStylesEditor(*m_score, m_transaction, m_parkedEditor->GetStyle(),
                                           IsLyricKind(m_editorKind));
    m_textEditor = std::move(m_parkedEditor);
    // A negative result means that no style was chosen; the editor is back in place by then in
    // either case.
    if (chosen >= 0) {
        m_textEditor->SetStyle(chosen);
        m_textEditor->Refresh();
    }
}

bool CScoreEditController::PasteText()
{
    ITextClipboard* clipboard = GetTextClipboard();
    if (!m_textEditor || !clipboard)
        return false;
    // The result is the editor's own answer, whether or not the message about the length was
    // shown.
    const bool pasted = m_textEditor->InsertText(clipboard->GetText());
    if (m_textEditor->HitByteLimit())
        SayTextTooLong();
    return pasted;
}

void CScoreEditController::DrawTextEditor(IDeviceContext* dc)
{
    if (m_textEditor && dc)
        m_textEditor->Draw(dc, m_textEditor->IsCaretShown());
}

void CScoreEditController::ScrollEditorIntoView()
{
    if (!m_view || !m_textEditor)
        return;
    constexpr int kMargin = 20;
    const DeviceRect client = m_view->ClientRect();
    const DeviceRect box = m_textEditor->GetBox();
    // When the box sticks out on both sides the left edge wins, and likewise the top below. A box
    // 30 to the left of the window's edge scrolls by -50, which includes the margin.
    if (box.left < client.left)
        m_view->ScrollBy(false, box.left - client.left - kMargin);
    else if (box.right > client.right)
        m_view->ScrollBy(false, box.right - client.right + kMargin);
    if (box.top < client.top)
        m_view->ScrollBy(true, box.top - client.top - kMargin);
    else if (box.bottom > client.bottom)
        m_view->ScrollBy(true, box.bottom - client.bottom + kMargin);
}

// Makes the row that holds the measure current and reports whether it succeeded. The present row
// is tried first, then this page, the next and the previous one, if they belong to the same part.
// On failure the indexes are left as they were.
bool CScoreEditController::FocusRowOf(const CMeasure* measure)
{
    EnsureSynced();
    if (!measure || !m_score)
        return false;
    if (m_staffRow && RowHolds(*m_staffRow, measure))
        return true;
    // Lyric steps reach the neighbouring lines and pages only.
    const auto& pages = m_score->GetAllPages();
    for (int page : {m_pageIndex, m_pageIndex + 1, m_pageIndex - 1}) {
        if (page < 0 || page >= static_cast<int>(pages.size()) || pages[page]->GetPart() != m_part)
            continue;
        for (int l = 0; l < pages[page]->GetLineCount(); ++l) {
            const CPageLine* line = pages[page]->GetLine(l);
            for (int k = 0; k < line->GetLineStaffCount(); ++k)
                if (RowHolds(*line->GetLineStaff(k), measure)) {
                    // Page, line and staff row are set together, and SyncPosition must follow so
                    // that the position matches the new indexes.
                    m_pageIndex = page;
                    m_lineIndex = l;
                    m_staffRowIndex = k;
                    SyncPosition();
                    return true;
                }
        }
    }
    return false;
}

// The lyric steps call this between storing a syllable and opening the next, so that the layout
// takes in the change first.
void CScoreEditController::PrepareLine()
{
    RefreshCurrentPart(true);
}

CChunkRect* CScoreEditController::ShownItemOf(CVerticalEventChunk* event)
{
    if (!event)
        return nullptr;
    if (CChunkRect* item = event->GetFirstDisplayItem())
        return item;
    // Items are made when a line is drawn: the page of the event makes its
    // lines' items now, so that typing goes on without a redraw between.
    if (!FocusRowOf(event->GetMeasure()) || !m_page)
        return nullptr;
    // The hot item is dropped before the lines are reset, as it could otherwise be left pointing
    // at an item that the reset replaces.
    DropHotItem();
    m_page->ResetLines();
    return event->GetFirstDisplayItem();
}

// A null event gives false and opens nothing. The key handlers ignore the result, so a step past
// the last syllable simply ends the lyric entry.
bool CScoreEditController::MoveLyricTo(CVerticalEventChunk* event, int kind, bool caretAtEnd)
{
    CChunkRect* item = ShownItemOf(event);
    return item && OpenLyricEditor(item, kind, caretAtEnd);
}

// ------------------------------------------------------------ keys and characters

bool CScoreEditController::HandleKeyDown(int key, bool shift)
{
    const bool taken = TakeKeyDown(key, shift);
    // The box follows the text, for the next hit test.
    if (m_textEditor)
        m_textEditor->Refresh();
    return taken;
}

bool CScoreEditController::HandleChar(char32_t character)
{
    const bool taken = TakeChar(character);
    if (m_textEditor)
        m_textEditor->Refresh();
    return taken;
}

// A waiting tablature note has the first say, then the open editor. True means that the key is
// used up.
bool CScoreEditController::TakeKeyDown(int key, bool shift)
{
    if (CTabulatureNoteChunk* note = GetWaitingTabNote()) {
        switch (key) {
        case vkey::kBack:
        case vkey::kDelete:
            if (m_transaction) {
                m_transaction->Begin(kChangeNoteLabel);
                note->EraseFretDigitUndoable(m_transaction);
                m_transaction->End();
            }
            RefreshCurrentPart(true);
            // The wait starts over with first as false, which restarts the timer and makes the
            // next digit continue the fret instead of replacing it.
            StartTabNoteWait(note, false);
            return true;
        case vkey::kReturn:
        case vkey::kEscape:
        case vkey::kSpace:
            // These keys end the wait but are reported as not taken, so they remain available to
            // the caller.
            StopTabNoteWait();
            return false;
        default:
            // A digit is claimed here without any effect; TakeChar enters it when it arrives as a
            // character.
            return key >= vkey::kDigit0 && key <= vkey::kDigit9;
        }
    }
    if (!m_textEditor)
        return false;
    // Escape keeps what was typed, since closing the editor stores its text.
    if (key == vkey::kEscape) {
        CloseTextEditor(true);
        return true;
    }
    if (!IsLyricKind(m_editorKind)) {
        m_textEditor->KeyDown(key, shift);
        if (m_textEditor->HitByteLimit())
            SayTextTooLong();
        return true;
    }
    // Kind and event are copied because CloseTextEditor clears the members, while the steps below
    // still need both.
    const int kind = m_editorKind;
    CVerticalEventChunk* event = m_editEvent;
    const int verse = kind - kFirstVerse;
    switch (key) {
    case vkey::kBack: {
        // Backspace leaves the syllable only from its start; elsewhere the break hands it to the
        // editor at the end of this method.
        if (!m_textEditor->IsAtStart())
            break;
        if (m_transaction)
            m_transaction->Begin(kSetLyricLabel);
        CLineStaff* row = GetCurrentStaffRow();
        // The row's first measure is remembered before the refresh. It later shows whether the
        // current row is still the one where the key was pressed.
        const CMeasure* rowMeasure = row ? row->GetMeasure(0) : nullptr;
        CloseTextEditor(false);
        PrepareLine();
        CVerticalEventChunk* previous = NextSung(event, false);
        if (previous) {
            // The syllable there no longer joins this one.
            CLyricRecord lyric = previous->GetLyric(verse);
            if (!lyric.empty && lyric.separator != ' ') {
                lyric.separator = ' ';
                previous->ChangeLyricUndoable(m_transaction, verse, lyric);
            }
            PrepareLine();
        }
        // Called for its effect, not its result: the event's page makes its items now, which the
        // verse line test below asks for.
        ShownItemOf(event);
        row = GetCurrentStaffRow();
        // The row of the syllable left, for the verse line test below.
        if (event && row && !RowHolds(*row, event->GetMeasure()))
            FocusRowOf(event->GetMeasure());
        row = GetCurrentStaffRow();
        // At the row's first syllable an empty verse line of the row goes.
        const bool previousElsewhere = !previous || !row || !RowHolds(*row, previous->GetMeasure());
        if (event && event->GetFirstDisplayItem() && previousElsewhere && row && RowHolds(*row, rowMeasure)
            && row->GetLyricVerseCount() > verse && VerseEmptyInRow(*row, verse)) {
            row->RemoveVerseUndoable(m_transaction, verse);
            PrepareLine();
        }
        MoveLyricTo(previous, kind, true);
        if (m_transaction)
            m_transaction->End();
        return true;
    }
    // Stores the syllable and goes on at the row's first sung column, one verse down. With Shift a
    // new verse line is put in between.
    case vkey::kReturn: {
        CloseTextEditor(false);
        PrepareLine();
        CLineStaff* row = GetCurrentStaffRow();
        CVerticalEventChunk* first = row ? row->FirstVerticalEvent() : nullptr;
        // A row may begin with rests, and these take no syllable.
        if (first && !IsSung(*first))
            first = NextSung(first, true);
        if (!first)
            return true;
        if (!ShownItemOf(first))
            return true;
        // Verse 10 is the last: its syllable is stored and no verse follows.
        if (kind >= kLastVerse)
            return true;
        // From verse index 1 the new verse gets index 2, which is where kind + 1 opens the editor
        // below. A row that already has ten verses gets no further one.
        if (shift && row->GetLyricVerseCount() < kMostVerses && m_transaction) {
            m_transaction->Begin(kSetLyricLabel);
            row->InsertVerseUndoable(m_transaction, verse + 1);
            m_transaction->End();
            PrepareLine();
        }
        MoveLyricTo(first, kind + 1, false);
        return true;
    }
    case vkey::kLeft:
    case vkey::kRight: {
        const bool left = key == vkey::kLeft;
        // Inside the syllable the arrows move the caret; they change syllables only from its outer
        // edge.
        if (left ? !m_textEditor->IsAtStart() : !m_textEditor->IsAtEnd())
            break;
        if (m_transaction)
            m_transaction->Begin(kSetLyricLabel);
        CloseTextEditor(false);
        PrepareLine();
        CVerticalEventChunk* target = NextSung(event, !left);
        // Going left puts the caret at the end of the earlier syllable, going right at the start
        // of the next, so the caret moves on without a jump.
        MoveLyricTo(target, kind, left);
        if (m_transaction)
            m_transaction->End();
        return true;
    }
    case vkey::kUp:
    case vkey::kDown: {
        const int next = key == vkey::kUp ? kind - 1 : kind + 1;
        // Above the first and below the last verse the key is taken but the editor stays open.
        if (!IsLyricKind(next))
            return true;
        CloseTextEditor(false);
        PrepareLine();
        MoveLyricTo(event, next, false);
        return true;
    }
    default:
        break;
    }
    // Reached by keys that stay within the syllable; those that leave it have returned above.
    m_textEditor->KeyDown(key, shift);
    return true;
}

// Digits go first to a waiting tablature note. In a lyric the separators end the syllable and move
// on; all other characters go into the open editor.
bool CScoreEditController::TakeChar(char32_t character)
{
    if (CTabulatureNoteChunk* note = GetWaitingTabNote(); note && character >= '0' && character <= '9') {
        if (m_transaction) {
            m_transaction->Begin(kChangeNoteLabel);
            note->TypeFretDigitUndoable(m_transaction, static_cast<int>(character - '0'));
            m_transaction->End();
        }
        RefreshCurrentPart(true);
        StartTabNoteWait(note, false);
        return true;
    }
    if (!m_textEditor)
        return false;
    // In an ordinary text these four are typed like any other character. All of them are ASCII, so
    // the cast to one byte below loses nothing.
    const bool ends = character == '\t' || character == ' ' || character == '-' || character == '_';
    if (IsLyricKind(m_editorKind) && ends) {
        const int kind = m_editorKind;
        const int verse = kind - kFirstVerse;
        CVerticalEventChunk* event = m_editEvent;
        m_textEditor->SetSeparator(static_cast<uint8_t>(character));
        bool itself = false;
        // On an empty syllable a hyphen or underscore is also entered as the text itself, and the
        // flag remembers that.
        if (m_textEditor->GetLines().front().empty() && (character == '-' || character == '_'))
            itself = m_textEditor->InsertCharacter(character);
        // A tab leaves a syllable that was not typed in as it was.
        if (character != '\t')
            m_textEditor->SetModified(true);
        if (m_transaction)
            m_transaction->Begin(kSetLyricLabel);
        CloseTextEditor(false);
        CVerticalEventChunk* next = NextSung(event, true);
        // With three notes in a row, an underscore typed after the first one's syllable puts an
        // extender on the second and opens the editor on the third. An underscore that became the
        // text itself moves on by one note.
        if (character == '_' && !itself && next) {
            // The extender line continues over the next note.
            CLyricRecord extender;
            extender.Set("_", '_', verse);
            next->ChangeLyricUndoable(m_transaction, verse, extender);
            next = NextSung(next, true);
        }
        PrepareLine();
        MoveLyricTo(next, kind, false);
        if (m_transaction)
            m_transaction->End();
        return true;
    }
    const bool inserted = m_textEditor->InsertCharacter(character);
    if (m_textEditor->HitByteLimit())
        SayTextTooLong();
    // A character refused for length still counts as taken, so that it is not put to another use
    // after the message.
    return inserted || m_textEditor->HitByteLimit();
}

// ------------------------------------------------------------ fret digits

CTabulatureNoteChunk* CScoreEditController::GetWaitingTabNote()
{
    // The stored pointer is not used until the note has been found again, first in the current row
    // and then on every line of the current page. Callers should go through here instead of
    // reading the member.
    if (!m_tabWaitNote)
        return nullptr;
    EnsureSynced();
    CTabulatureNoteChunk* found = m_staffRow ? FindTabNote(*m_staffRow, m_tabWaitNote) : nullptr;
    for (int l = 0; !found && m_page && l < m_page->GetLineCount(); ++l) {
        const CPageLine* line = m_page->GetLine(l);
        for (int k = 0; !found && k < line->GetLineStaffCount(); ++k)
            found = FindTabNote(*line->GetLineStaff(k), m_tabWaitNote);
    }
    if (!found) {
        // Gone with an undo, or out of sight: the wait ends.
        m_tabWaitNote = nullptr;
        m_tabWaitMark = 0;
        if (m_view)
            m_view->StopTimer(kTimerTabWait);
    }
    return found;
}

void CScoreEditController::StartTabNoteWait(CTabulatureNoteChunk* note, bool first)
{
    // Another note's wait is ended first, which clears its marks. This comes before the null test,
    // so a call with null still ends a wait in progress.
    if (m_tabWaitNote && m_tabWaitNote != note)
        StopTabNoteWait();
    if (!note)
        return;
    m_tabWaitNote = note;
    // The mark is 1 for a note that has just begun to wait and 2 once an entry is being continued;
    // 0 stands for no wait.
    m_tabWaitMark = first ? 1 : 2;
    // A fresh note's first digit replaces its fret.
    note->SetFreshEntry(first);
    note->SetWaitingForDigits(true);
    if (m_view) {
        m_view->StopTimer(kTimerTabWait);
        // With no preferences, or a value of 0 or less, no timer is started and the wait lasts
        // until something else ends it.
        const int seconds = m_preferences ? m_preferences->GetPrefInt(kTabWaitSeconds) : 0;
        // Milliseconds are computed in 64 bits and capped: 3000000 seconds would be 3000000000 and
        // become INT_MAX.
        if (seconds > 0)
            m_view->StartTimer(kTimerTabWait, static_cast<int>(std::min<int64_t>(int64_t{seconds} * 1000, INT_MAX)));
        m_view->UpdateAllViews();
    }
}

void CScoreEditController::StopTabNoteWait()
{
    // The note's flags are cleared only if it can still be found. The controller's own state and
    // the timer are reset in either case.
    if (CTabulatureNoteChunk* note = GetWaitingTabNote()) {
        note->SetFreshEntry(false);
        note->SetWaitingForDigits(false);
    }
    m_tabWaitNote = nullptr;
    m_tabWaitMark = 0;
    if (m_view) {
        m_view->StopTimer(kTimerTabWait);
        m_view->UpdateAllViews();
    }
}

// ------------------------------------------------------------ the selection by a step

void CScoreEditController::MoveSelectionStep(int dy, int dx)
{
    // The selection is not collected here: every event of the part's staves is visited, and
    // ShiftSelectedUndoable deals with what is selected in it. The vertical step comes before the
    // horizontal one, here and in that call.
    EnsureSynced();
    CPart* part = GetCurrentPart();
    if (!part || !m_transaction)
        return;
    // A single transaction encloses the whole walk, so one undo moves the entire selection back.
    m_transaction->Begin(kMoveSelectionLabel);
    const CSystemManager& manager = part->GetSystemManager();
    for (int s = 0; s < manager.GetStaffCount(); ++s) {
        CStaff* staff = manager.GetStaff(s);
        // Ossia staves are left out, so nothing on them is shifted by this step.
        if (!staff || staff->IsOssia())
            continue;
        for (CMeasure* measure : staff->Measures())
            if (measure)
                for (CVerticalEventChunk* event : measure->GetVerticalEvents())
                    event->ShiftSelectedUndoable(m_transaction, dy, dx);
    }
    m_transaction->End();
    RefreshCurrentPart(true);
}

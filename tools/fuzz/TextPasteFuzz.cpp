// Text from the system clipboard comes from any program: arbitrary bytes
// are pasted into an open in-score editor for a new text and for a lyric,
// committed, the score written to memory and read back. The score must
// always save and the text read back must be what was committed.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "editing/ScoreEditController.h"
#include "editing/TextEditor.h"
#include "layout/RecordingDeviceContext.h"
#include "platform/TextClipboard.h"
#include "platform/VirtualKeys.h"
#include "score/EnfWriter.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/TextChunk.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// Keeps the clipboard text in memory, so a paste gets exactly the fuzzer's bytes, with no check
// that they are valid UTF-8.
struct FuzzClipboard final : ITextClipboard {
    bool SetText(const std::string& utf8) override
    {
        text = utf8;
        return true;
    }
    std::string GetText() override { return text; }
    std::string text;
};

// Serves as pointer view and text editor view at once. Every AcquireDC hands out the same
// recording context, which the view owns, so ReleaseDC has nothing to do.
struct FuzzView final : CScoreEditController::IPointerView, ITextEditorView {
    DeviceRect ClientRect() const override { return {0, 0, 100000, 100000}; }
    void StartTimer(int, int) override {}
    void StopTimer(int) override {}
    int ScrollBy(bool, int) override { return 0; }
    void ZoomToBand(const CSelectionRect&) override {}
    void ZoomAround(int32_t, int32_t, double) override {}
    void UpdateAllViews() override {}
    IDeviceContext* AcquireDC() override { return &dc; }
    void ReleaseDC(IDeviceContext*) override {}
    CRecordingDeviceContext dc;
};

// One staff of two bars with a note in each, laid out.
std::unique_ptr<CScoreDocModel> MakeScore(CVerticalEventChunk*& column)
{
    auto doc = std::make_unique<CScoreDocModel>();
    doc->SetScore(std::make_unique<CScore>(doc->NewObjectId(), doc.get()));
    CPart* part = doc->GetScore()->InsertPart(0, std::make_unique<CPart>(doc->NewObjectId()));
    CSystemManager& grid = part->GetSystemManager();
    grid.InsertStaff(0, CStaff::kNormalStaff, 0);
    for (int bar = 0; bar < 2; ++bar)
        grid.InsertSystemAt(bar, 10668);
    CEditTransaction direct(doc.get(), nullptr, doc->GetIdCounter());
    for (int bar = 0; bar < 2; ++bar) {
        grid.GetSystem(bar)->GetMeasure(0)->SetShown(true);
        CVerticalEventChunk* made = InsertVerticalEventUndoable(&direct, grid.GetSystem(bar)->GetMeasure(0), 9000);
        InsertNoteUndoable(&direct, GetOrInsertVoiceStem(&direct, made, 0, 4), kOwnStaffCode | 0x8002);
        // The caller gets the first bar's event to hang the lyric on; the pointer is of use only
        // while the returned document lives.
        if (bar == 0)
            column = made;
    }
    doc->GetScore()->RefreshParts(nullptr);
    return doc;
}

// Aborts rather than asserts, so a failed condition also stops builds with NDEBUG.
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzClipboard clipboard;
    // The registered clipboard is a local object, so it must be unregistered before this function
    // returns.
    SetTextClipboard(&clipboard);
    clipboard.text.assign(reinterpret_cast<const char*>(data), size);
    CVerticalEventChunk* column = nullptr;
    std::unique_ptr<CScoreDocModel> doc = MakeScore(column);
    FuzzView view;
    CScoreEditController controller(doc->GetScore(), doc->GetEditTransaction(), doc->GetIdCounter());
    controller.SetPointerView(&view);
    controller.SetTextEditorView(&view);
    controller.SyncPosition();
    controller.Draw(&view.dc, nullptr);

    // A new text: pasted twice, committed.
    controller.OpenTextEditor(controller.MakePoint(200, 200));
    controller.PasteText();
    controller.HandleKeyDown(vkey::kReturn, false);
    controller.PasteText();
    // The text is copied while the editor is still open, as the reference for the comparison after
    // loading. It stays empty if no editor is open by then.
    CTextLines typed;
    if (const CTextEditor* editor = controller.GetTextEditor())
        typed = editor->GetText();
    controller.CloseTextEditor(true);

    // A lyric of verse 1 on the first note.
    controller.Draw(&view.dc, nullptr);
    // The expected lyric is the editor's first line, taken before Escape is sent. The comparison
    // at the end requires this text in the score, so Escape has to keep the lyric, not discard it.
    // Without an editor the expected lyric is empty.
    std::string syllable;
    if (CChunkRect* item = column->GetFirstDisplayItem()) {
        controller.OpenLyricEditor(item, CScoreEditController::kFirstVerse);
        controller.PasteText();
        if (const CTextEditor* editor = controller.GetTextEditor())
            syllable = editor->GetLines().front();
        controller.HandleKeyDown(vkey::kEscape, false);
    }

    // The score saves and reads back with the committed texts.
    CEnfWriteStream stream;
    // A write error is turned into an abort: no pasted text may make the score impossible to save.
    try {
        WriteEnf(*doc->GetScore(), stream);
    } catch (const CEnfWriteError&) {
        Check(false);
    }
    // Loading goes into a separate document, so the comparison sees only what came through the
    // stream.
    CScoreDocModel copy;
    copy.SetScore(std::make_unique<CScore>(0, &copy));
    CEnfReadStream reader(stream, &copy);
    Check(copy.GetScore()->LoadEnf(&copy, reader));
    CVerticalEventChunk* read = nullptr;
    // With nothing typed there is no text to look for, so the search counts as successful from the
    // start.
    bool textFound = typed.IsEmpty();
    CSystemManager& grid = copy.GetScore()->GetPart(0)->GetSystemManager();
    // The text may sit in either bar, so all are searched for equal lines. The lyric was put on
    // the first bar's event, so only the first vertical event of bar 0 is kept for it.
    for (int bar = 0; bar < grid.GetSystemCount(); ++bar)
        for (CMeasureChunk* chunk : grid.GetSystem(bar)->GetMeasure(0)->GetChunks()) {
            if (auto* text = dynamic_cast<CTextChunk*>(chunk))
                textFound = textFound || text->GetContent().GetLines() == typed.GetLines();
            if (!read && bar == 0)
                read = dynamic_cast<CVerticalEventChunk*>(chunk);
        }
    Check(textFound);
    // A missing event fails too; the test for null comes first because the lyric is read through
    // the pointer.
    Check(read && read->GetLyric(0).text == syllable);
    SetTextClipboard(nullptr);
    return 0;
}

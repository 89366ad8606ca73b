#pragma once
// The score view's editing controller: the view's current position (part,
// page, line, staff row), its zoom, and the drawing of the laid-out pages
// through the score painter. Editing input comes with the editing issues.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editing/SelectionRect.h"
#include "layout/DeviceContext.h"
#include "layout/InsertionMarker.h"
#include "layout/LayoutController.h"

class CBarlineChunk;
class CChunk;
class CDurationChunk;
class CGuitarChordChunk;
class CEditTransaction;
class CDynaChunkProp;
class CLongChunkData;
class CNoteChunk;
class CRestChunk;
class CStemChunk;
class CSystem;
class CTabulatureNoteChunk;
class CTabulatureStemChunk;
class CTextChunk;
class CTextEditor;
class ITextEditorView;
struct CTextLines;
class CTupletChunkData;
class CVerticalEventChunk;
class CChunkRect;
class IProgressJob;
class IRulerMarkers;
class CLineStaff;
class CMeasure;
class CMultiOperation;
struct TempoDialogValues;
class IScoreClipboard;
class CPageLine;
class CPart;
class CScore;
class CScoreSelection;
class CScorePage;
class CScorePainter;
class CSelectionRect;
class IPropertiesOwner;
class QImage;

class CScoreEditController final : public ILayoutController {
public:
    CScoreEditController(CScore* score, CEditTransaction* transaction, int32_t* idCounter);
    ~CScoreEditController();
    CScoreEditController(const CScoreEditController&) = delete;
    CScoreEditController& operator=(const CScoreEditController&) = delete;

    // Zoom as a percentage of score units (device pixels per 100 score units).
    void SetZoom(double percent);
    double GetZoom() const { return m_zoom; }
    // The application's settings: units of the page descriptions, the
    // painter's colours and voice colouring; may be null.
    void SetPreferences(const IPropertiesOwner* preferences);
    // Document preferences (rehearsal marks as letters); may be null.
    void SetDocumentSettings(const IPropertiesOwner* settings) { m_documentSettings = settings; }

    // ---- position
    bool SyncPosition();
    // Re-syncs when the score's layout changed since the last sync.
    bool EnsureSynced() override;
    int GetPartIndex();
    // The current page's number within its part (from 0) and the part's page count.
    int GetPageInPart();
    int GetPageCountOfPart();
    int GetPageIndex() const { return m_pageIndex; }
    int GetPartCount() const;
    bool IsLastPage();
    void NextPage();
    void PreviousPage();
    // Selects the page under a device point of the laid-out pages; true when it changed.
    bool SelectPageAtPoint(int x, int y);
    // ---- stepping through parts, pages and lines (ScoreEditNavigation.cpp);
    // part, page and line numbers as the position holds them
    bool CanGoToNextPart();
    bool CanGoToPreviousPart();
    // Another part follows, or the page is not the last of its part.
    bool CanGoForward();
    bool CanGoBack();
    bool CanGoToNextLine();
    bool CanGoToPreviousLine();
    void NextLine();
    void PreviousLine();
    void NextPageAndScroll();
    void PreviousPageAndScroll();
    // The first page of the next part; the page before the current part's first.
    void NextPart();
    void PreviousPart();
    // The layout at the end of a command. With `lineOnly` the lines of what
    // the command's actions marked stale (the current line when it recorded
    // none), while the line breaks stand; else, or when they moved, the
    // current part, and the position synced. Inside a command that defers
    // its refresh (CDeferredRefresh) the request waits for the command's end.
    void RefreshCurrentPart(bool lineOnly = false);
    // The same for a command that reaches every part: a layout of the
    // parts, when the marked lines will not do, lays out all of them.
    void RefreshAllParts(bool lineOnly = false);
    // While one lives, the refreshes that a command's steps ask for wait:
    // the outermost lays out once, at its end, what they all marked.
    class CDeferredRefresh {
    public:
        explicit CDeferredRefresh(CScoreEditController& controller);
        ~CDeferredRefresh();
        CDeferredRefresh(const CDeferredRefresh&) = delete;
        CDeferredRefresh& operator=(const CDeferredRefresh&) = delete;
        // Lays out what waits now; later requests are laid out at once.
        void Finish();

    private:
        CScoreEditController& m_controller;
        bool m_outermost;
    };
    // After an edit of tempo values, which nothing laid out shows but the
    // tempo graphs: the pages stand, the graphs read the values again. Other
    // value-only edits (velocities, playback lengths) need no refresh at all.
    void RefreshAfterTempoEdit();

    // ---- marks the view sets while a layout dialog runs: with the first
    // only the current line is drawn active
    void SetLayoutDialogMark(bool on) { m_layoutDialog = on; }
    void SetSpacingDialogMark(bool on) { m_spacingDialog = on; }
    bool HasLayoutDialogMark() const { return m_layoutDialog; }
    bool HasSpacingDialogMark() const { return m_spacingDialog; }

    CScorePage* GetCurrentPage() override;
    CPart* GetCurrentPart();
    CPageLine* GetCurrentLine() override;
    CLineStaff* GetCurrentStaffRow() override;

    // ---- what the page drawing shows of the editing state
    bool HighlightsCurrentLine() const override { return m_lineHighlight; }
    bool ShowsStaffBands() const override { return m_staffBands; }
    bool ShowsStaffMarkers() const override { return m_staffMarkers; }
    bool RendersAsPrint() const override { return m_renderAsPrint; }
    bool InPageLayoutMode() const override { return m_pageLayoutMode; }
    // The palettes' edit-mode word (nudge mode shows the handles) and any state set here.
    uint32_t GetEditingState() const override;
    void SetLineHighlight(bool on) { m_lineHighlight = on; }
    void SetStaffBands(bool on) { m_staffBands = on; }
    void SetStaffMarkers(bool on) { m_staffMarkers = on; }
    void SetRenderAsPrint(bool on) { m_renderAsPrint = on; }
    void SetPageLayoutMode(bool on) { m_pageLayoutMode = on; }
    void SetEditingState(uint32_t state) { m_editingState = state; }
    // Every row while "Show active staff" (65) is off or when drawn as for
    // print; otherwise the current row only.
    bool IsStaffActive(const CLineStaff& staff) override;

    // ---- geometry, device pixels at the zoom unless said
    // Width and height of every page laid out one below the other.
    void GetExtent(int& width, int& height);
    // Top-left corner of the current page.
    DevicePoint GetPageOrigin();
    // The current page's corner in score units.
    DevicePoint GetPageOriginScore();
    // The current page's paper size in score units, (0, 0) without one.
    void GetPageSizeScore(int32_t& width, int32_t& height);
    // The current page's format description, "?" without a page.
    std::string GetPageName();

    // ---- drawing
    void Draw(IDeviceContext* dc, const DeviceRect* clip);
    // The sheets of the pages in the page-image colour with each page's
    // scanned image over it; the display bitmaps are made once per zoom.
    void DrawPageImages(IDeviceContext* dc, const DeviceRect* clip);
    // Frees the page images' display bitmaps (a new zoom or layout).
    void FreePageImageCache();
    // The image file and page (1-based) behind the current page, if any.
    bool HasCurrentImage();
    bool GetCurrentImageInfo(std::string& path, int& page);

    CScorePainter& GetPainter() { return *m_painter; }
    CScore* GetScore() const { return m_score; }
    CEditTransaction* GetTransaction() const { return m_transaction; }
    int GetCurrentVoice() const { return m_voice; }
    // The current selection set, or null.
    CScoreSelection* GetSelection() const { return m_selection.get(); }
    void SetSelection(std::unique_ptr<CScoreSelection> selection);
    // 1 to 4 (voice menu commands 300-303); other values are ignored.
    void SetCurrentVoice(int voice);

    // ---- graphical controllers: low four bits the display mode (0 invisible,
    // 1 background, 2 filled, 3 line view), 0x10 velocity or 0x20 tempo shown.
    static constexpr uint8_t kVelocityShown = 0x10, kTempoShown = 0x20;
    uint8_t GetGraphicalByte() const { return m_graphical; }
    int GetGraphicalMode() const { return m_graphical & 0x0F; }
    void SetGraphicalControllerMode(int mode);
    void SetGraphicalKind(uint8_t kind) { m_graphical = static_cast<uint8_t>((m_graphical & 0x0F) | kind); }
    void SetEditingFlags(bool velocity, bool tempo)
    {
        m_velocityEditing = velocity;
        m_tempoEditing = tempo;
    }
    bool IsVelocityEditing() const { return m_velocityEditing; }
    bool IsTempoEditing() const { return m_tempoEditing; }
    // Busy with velocity or tempo editing.
    bool IsBusy() const { return m_velocityEditing || m_tempoEditing; }
    uint32_t GetShownGraphs() const override;

    // ---- structure and ruler markers (ScoreEditStructure.cpp)
    // Empties both rulers and, unless in hand or zoom mode, places the
    // markers of the current page, line and staff rows; print preview gets
    // only the four page-template margins, and only for centred pages (mode 5).
    void BuildRulers(IRulerMarkers& vertical, IRulerMarkers& horizontal);
    // Applies a marker's new position in one "Change position" step; the
    // left and right margins step `progress` when given. False when the id
    // names nothing on the current line.
    bool MoveRulerMarker(int id, int32_t position, IProgressJob* progress = nullptr);
    // Print preview, centred pages: a page-template margin marker dropped at a position.
    bool MoveTemplateMargin(int group, int32_t position);
    // Context-menu commands on the current line and staff row; true when the score changed.
    bool InsertSystemBelow();
    bool InsertSystemAbove();
    bool RemoveSystem();
    bool RemoveStaff();
    // The current line has more than one staff row that is not an ossia row.
    bool CanRemoveStaff();
    bool IsOssiaRow();

    // ---- parts, ossias, pages and score-wide commands (ScoreEditScoreWide.cpp);
    // each is one undo step under its label, none when nothing changed
    // Part numbers count from 1: before the current part, or after it.
    bool InsertPartBefore();
    bool InsertPartAfter();
    // The new-part dialog; on OK a part from its settings at the index
    // becomes current with its first page, line and row 0.
    bool InsertPart(int index);
    // With two parts or more: the current part goes and the one before it
    // (or the new first) becomes current.
    bool RemovePart();
    // A page point (device pixels): an ossia staff above or below the row
    // under it, with an ossia over the whole bar under it.
    bool InsertOssia(int x, int y, bool below);
    // The ossia under the point on an ossia row; its staff goes with its last ossia.
    bool RemoveOssia(int x, int y);
    // The add-empty-pages dialog with the current page's line count and
    // the current line's system count; on OK those are appended.
    bool AddEmptyPages();
    // Four values (space above, space below, line spacing, staff index
    // among normal staves) of each of the first 100 staves, zeroed first:
    // of the part's first system, or of the current line's rows.
    using StaffSpacingTable = std::array<std::array<int32_t, 4>, 100>;
    void GetPartStaffSpacings(StaffSpacingTable& table);
    void GetLineStaffSpacings(StaffSpacingTable& table);
    // The document's busy flag and the progress dialog around the long
    // jobs (Format Score, Unify Score); without one they run in place.
    using JobRunner = std::function<void(const std::function<void(IProgressJob*)>&)>;
    void SetJobRunner(JobRunner runner) { m_jobRunner = std::move(runner); }
    // "Format score" (32947) and "Unify Score" (32853) with their dialogs.
    bool FormatScore();
    bool UnifySignatures();
    // The optimal scale the format dialog offers: the largest page's
    // printable width against 6840000 and height against 9144000; a page
    // value below 1 limits nothing, and with no limit 100.
    static int ScaleLimit(const CScore& score);
    static int ScaleLimit(int64_t widestPage, int64_t tallestPage);
    // The selection commands (forwarded to the current part); each but
    // DeleteSelectedArticulations drops the selection afterwards.
    bool BeamNotes();
    // Nothing flipped: edit-mode bits 0x1 and 0x2 toggle instead.
    bool FlipStems();
    bool SplitVoices();
    bool AlignVertically();
    bool SwapStems();
    bool ChangeHalfBeamDirection();
    bool DeleteSelectedArticulations();
    bool RestoreDefaultVoices();
    // Selected systems of every part; without a selection message 44196.
    bool ApplyAutoBeaming();
    bool ApplyAutoSpacing();
    bool AlignGuitarChords();
    bool ResetVelocities();
    bool ResetTempi();
    bool NormaliseVelocities(double factor);
    bool NormaliseTempi(double factor);
    bool EditScoreHeader();
    bool EditBracketing();
    // 1 on OK, the dialog's result otherwise (2125 and 2126 ask the
    // application for a new drum document; on 2125 the style to edit goes
    // to `modifyStyle`), 2 when the dialog is missing.
    int EditAutomaticDrumTrack(std::string* modifyStyle = nullptr);
    // ---- Go To (ScoreEditNavigation.cpp)
    // The go-to dialog. When the user asks for a new view, `openNewView` opens
    // one on the document and the target is shown there (here when it opens none).
    bool GoTo(const std::function<CScoreEditController*()>& openNewView = {});
    // Kind 0 part n, 1 page n, 2 measure n (numbers from 1).
    bool GoToTarget(int kind, int number);
    // Where the view scrolls so that the current line starts x score units
    // from the left; with the visible area (device pixels of the pages) only
    // when the line is not inside it. False: no scroll.
    bool ScrollToLine(int32_t x, const DeviceRect* visible, DevicePoint& target);
    // The view's scroll-to (device pixels of the top-left corner).
    void SetScrollSink(std::function<void(int, int)> sink) { m_scrollSink = std::move(sink); }

    // ---- playback marks (ScoreEditPlayback.cpp)
    // Scrolls the view so that the item's staff row shows in `visible` (device
    // pixels of the pages); an item on another page makes that page current.
    // False when nothing scrolled.
    bool ScrollToItem(const CChunkRect& item, const DeviceRect& visible);
    // Marks the item's symbol highlighted (on) or plain; the view redraws it.
    void DrawItemHighlight(CChunkRect* item, bool on, bool honourPreference);

    // ---- selection, bands and the score clipboard (ScoreEditClipboard.cpp)
    // The program's score clipboard (null: copy and paste do nothing), and
    // what the controller asks of the program's state.
    void SetClipboard(IScoreClipboard* clipboard) { m_clipboard = clipboard; }
    IScoreClipboard* GetClipboard() const { return m_clipboard; }
    void SetPrintPreview(bool on) { m_printPreview = on; }
    bool IsPrintPreview() const { return m_printPreview; }
    void SetPlaybackRunning(bool on) { m_playbackRunning = on; }
    bool IsPlaybackRunning() const { return m_playbackRunning; }
    // 0 none; 2 left band (select), 3 right band (measures), 5 insert-shape band.
    int GetDragState() const { return m_dragState; }
    // The band while a drag runs, or null.
    CSelectionRect* GetRubberBand() const { return m_rubberBand.get(); }
    // The selection a running band drag is building, or null.
    CScoreSelection* GetPendingSelection() const { return m_pending.get(); }
    // A band drag of state 2, 3 or 5 from the point; `ctrl` adds to the test.
    void BeginBand(const SelectionPoint& point, int dragState, bool ctrl);
    // The band's new corner: the selection in progress is rebuilt and only
    // what changed between the old and the new one is redrawn.
    void MoveBand(const SelectionPoint& point);
    // Button-up: the band's selection is committed (origin 1 left, 2 right)
    // and the band dropped.
    void EndBand();
    // Replaces the committed selection by what lies in the band.
    void SelectItemsInBand(bool items, bool measures);
    // The part selects whole systems; (-1, -1) every system.
    void SelectRange(int firstSystem, int lastSystem, int flag);
    // Every system, the page's rectangle as the selection's corners.
    void SelectAll();
    // Ends every selection state; `drop` also forgets both selections.
    void ClearSelection(bool drop);
    // A copy of the committed selection (lists and corners), or null.
    std::unique_ptr<CScoreSelection> CloneSelection() const;
    // The committed selection again from the selected objects of the current
    // part (after layout rebuilt the display items).
    void RefreshSelection();
    // True when the clipboard took the selection.
    bool Copy();
    // The copy, then one "Delete selection" step; only when the copy filled
    // the clipboard (otherwise a message says why). True when it deleted.
    bool Cut();
    // One "Delete selection" step; true when the score changed.
    bool DeleteSelection();
    // Paste (false) or Paste Replace (true): the edit-mode word switches to
    // paste or paste-replace mode; false without a fragment or in preview.
    bool ArmPaste(bool replace);
    // A click in paste mode: at a barline or a column, or at a point of the
    // current staff row (x in page units). True when something was pasted.
    bool PasteAtChunk(CChunk* chunk, bool replace);
    bool PasteAtPoint(int32_t x, bool replace);
    // A click in either paste mode, with the hot item's chunk or null.
    bool PasteClick(CChunk* hotChunk, int32_t x);
    // The position (1/32768) of a row offset in the measure; 0 for a zero width.
    static int32_t MeasurePositionOf(const CMeasure& measure, int32_t offset);
    // Redraws an item or a measure highlighted or normal (the view hooks in).
    void SetHighlightSink(std::function<void(CChunkRect*, CMeasure*, bool)> sink) { m_highlightSink = std::move(sink); }

    // ---- pointer (ScoreEditPointer.cpp); points are device pixels of the
    // laid-out pages (x, y) with their score units at the zoom
    static constexpr int kTimerAutoScroll = 2, kTimerViewsUpdate = 4;
    // The velocity and tempo drags of the graphs.
    static constexpr int kNudgeDrag = 8, kVelocityDrag = 9, kTempoDrag = 10;
    void BeginNudge(const SelectionPoint& point);
    bool MoveNudge(const SelectionPoint& point);
    void EndNudge();
    class CChunkItem* GrabbedHandle() const;
    int32_t GraphPositionAtY(CLineStaff& row, int y);
    void BeginGraphDrag(const SelectionPoint& point);
    bool MoveGraphDrag(const SelectionPoint& point);
    static constexpr int kAutoScrollPeriod = 10, kViewsUpdatePeriod = 50;
    // The point record of a page point: (x, y, x x 100 / zoom, y x 100 / zoom).
    SelectionPoint MakePoint(int x, int y) const;
    // UpdateHover's item hit at a point on the current staff row: the hit
    // item becomes the hot item (drawn highlighted, the old one normal); a
    // miss keeps it only in insert mode with the cluster tool active. True
    // when the hot item changed.
    bool UpdateHotItem(const SelectionPoint& point, bool ctrl);
    // Switches the old hot item off and `item` (or none) on.
    void SetHotItem(CChunkRect* item);
    // Resolved through its pool: the pool's records move when it grows.
    CChunkRect* GetHotItem() const;
    // The ghost note: where an insertion would go.
    struct GhostNote {
        bool visible = false;
        int32_t scoreX = 0;  // page units
        int pixelX = 0;
        int pixelY = 0;
        int redraw = 0;      // 3 after a button-up: hidden until drawn again
    };
    void UpdateGhostNote(int x, int y);
    const GhostNote& GetGhostNote() const { return m_ghost; }
    // Draws the ghost note (its head and ledger lines) on the device, over the
    // current staff row.
    void DrawGhostNote(IDeviceContext* dc);
    void HideGhostNote() { m_ghost.visible = false; }
    // The stem direction bit (0x2) of the edit-mode word from the staff
    // position under y; true when the word changed.
    bool StemPreview(int y);
    // The bits of the word for a staff position (reference 0x80000).
    static uint32_t StemPreviewMode(uint32_t mode, int32_t position);
    // Button and move handlers; keys: 1 Ctrl, 2 the left button held. True:
    // redraw (and update views). An open text editor takes them first.
    bool OnLButtonDown(int x, int y, unsigned keys);
    void OnLButtonUp(int x, int y);
    bool OnRButtonDown(int x, int y, unsigned keys);
    void OnRButtonUp(int x, int y);
    bool OnMouseMove(int x, int y, unsigned keys);
    void OnMouseLeave();
    void OnTimer(int id);
    // What the controller asks of its view: the client area in page pixels,
    // timers, scrolling (answers the step taken), zooming and updating.
    class IPointerView {
    public:
        virtual DeviceRect ClientRect() const = 0;
        virtual void StartTimer(int id, int periodMs) = 0;
        virtual void StopTimer(int id) = 0;
        virtual int ScrollBy(bool vertical, int step) = 0;
        virtual void ZoomToBand(const CSelectionRect& band) = 0;
        virtual void ZoomAround(int32_t scoreX, int32_t scoreY, double factor) = 0;
        virtual void UpdateAllViews() = 0;
        // A program change at the tick of the track, prepared and shown in the event dialog.
        virtual void InsertProgramChange(class CMidiTrack* track, int32_t tick) { (void)track, (void)tick; }

    protected:
        ~IPointerView() = default;
    };
    void SetPointerView(IPointerView* view) { m_view = view; }
    // The band's corner moved inside the client area (left + 1 to right - 2,
    // top + 1 to bottom - 2), its score units recomputed.
    SelectionPoint ClampToClient(const SelectionPoint& point) const;
    // The scanned image's point under a page point and the image's index (-1: none).
    DevicePoint MapToImagePoint(int x, int y, int& imageIndex);
    // A click in program-change mode: the MIDI tick under the score x on the
    // current row's track goes to the view's program-change insertion.
    void InsertProgramChangeAt(int32_t scoreX);
    // A hidden metronome mark at the score x whose tempo is the graph height
    // of the position word (30 to 200 beats per minute); false when the word
    // lies outside the tempo graph. The line is laid out again.
    bool InsertTempoFromDrag(int32_t scoreX, int32_t positionWord);

    // ---- click insertion by palette tool (ScoreEditInsert.cpp, ScoreEditAttributes.cpp);
    // pitches and positions are words of reference 0x80000, codes 1 breve to 9
    // the 1/128; every insertion is one undo step
    void InsertAtPoint(const SelectionPoint& point, bool right);
    void InsertNoteAt(int32_t x, int code, int32_t pitch, int dots, bool right, bool grace, bool hidden);
    bool InsertNote(CVerticalEventChunk* column, int code, int32_t pitch, int dots, bool right, bool hidden);
    void ChangeNote(CStemChunk* stem, int code, int32_t pitch, int dots, bool right, bool hidden);
    CNoteChunk* AddNotehead(CStemChunk* stem, int32_t pitch);
    void DeleteNotehead(CNoteChunk* note);
    void InsertRestAt(int32_t x, int code, int32_t position, int dots, bool hidden, bool right);
    bool InsertRest(CVerticalEventChunk* column, int code, int32_t position, int dots, bool hidden, bool right);
    void ChangeRest(CRestChunk* rest, int code, int dots, bool hidden);
    void InsertTabNoteAt(int32_t x, int code, int32_t pitch, int dots, bool right);
    bool InsertTabNote(CVerticalEventChunk* column, int code, int32_t pitch, int dots, bool right);
    void AddTabNote(CTabulatureStemChunk* stem, int32_t pitch);
    void ChangeTabNote(CTabulatureStemChunk* stem, int code, int dots);
    void ChangeArticulation(CStemChunk* stem, int tool, bool above);
    void PlaceFermata(CDurationChunk* chunk, bool below);
    void ChangeDots(CDurationChunk* chunk, int relative);
    void ChangeAccidental(CNoteChunk* note, int accidental);
    void InsertTremolo(CStemChunk* stem, int kind);
    void TieToMatchingNote(CNoteChunk* note, bool hidden, bool right);
    void TieAllNotes(CStemChunk* stem, bool right);
    // ---- placed symbols (ScoreEditSymbols.cpp); positions of placed symbols
    // are words of reference 0x8000000
    struct PlacedSymbolRule {
        int tool;
        int32_t label;
        uint32_t tag;
        int kind;
    };
    // The label, tag and kind of a placed-symbol tool; null for another tool.
    static const PlacedSymbolRule* FindPlacedSymbolRule(int tool);
    static int JumpKindOfTool(int tool);
    // A repeat kind at a system edge: 1, 2, 3 become 4, 7, 8.
    static int EdgeBarlineKind(int current, int kind, bool atSystemEdge);
    void InsertSymbol(int tool, int32_t x, int32_t positionWord, bool hidden, CChunkRect* hot);
    void InsertClef(int32_t x, int tool, bool hidden, CChunkRect* hot);
    void InsertKeySignature(int32_t x, int tool, bool hidden);
    void InsertTimeSignature(int32_t x, int tool, int32_t numerator, int32_t denominator, bool hidden);
    void InsertJump(CBarlineChunk* barline, int tool, bool hidden);
    void InsertBarline(int32_t x, int kind);
    void ChangeBarlineKind(CBarlineChunk* barline, int kind, bool atSystemEdge);
    void InsertRepeatLastMeasure(int32_t x);
    void InsertMultiRest(int32_t x, int count);

    // ---- spanning symbols from a band (ScoreEditSpans.cpp)
    // The inserters of the active shape tools with the band's selection;
    // `below` when the band was drawn upwards. True when one inserted.
    bool InsertSpanningSymbols(const CScoreSelection& selection, bool below);
    // The data with its markers one unit before the first and after the last member.
    CLongChunkData* CreateSpanningSymbol(uint32_t dataTag, CDurationChunk* first, CDurationChunk* last,
                                         int32_t kind);
    bool InsertSlur(const CScoreSelection& selection, bool below, bool hidden);
    // One arpeggio at the first selected chord of each staff from the first
    // staff with selected heads down, linked while the chords share the bar.
    // Arpeggios keep no hidden flag.
    bool InsertArpeggio(const CScoreSelection& selection, bool below, bool hidden);
    // Hairpins, crescendo words, tempo lines, ottava and trill lines.
    struct SpanLineRule {
        int tool;
        int32_t label;
        uint32_t tag;
        int32_t kind;
        int minimum;    // members needed
        int32_t under;  // below the lowest member (-1: never below)
        int32_t over;   // above the highest
    };
    static const SpanLineRule* FindSpanLineRule(int tool);
    bool InsertSpanLine(const CScoreSelection& selection, int tool, bool below, bool hidden);
    bool InsertTuplet(const CScoreSelection& selection, int tool, int customActual, int customNormal, bool hidden);
    bool InsertPedalLine(const SelectionPoint& anchor, const SelectionPoint& current, int kind, bool hidden);
    // The automatic-tuplet question's texts.
    static std::string DescribeRhythm(const std::string& code);
    static std::string TupletName(int actual, const std::string& label);

    // ---- clicks that open a dialog (ScoreEditDialogs.cpp); false when the
    // dialog was cancelled or is missing (nothing recorded then)
    // The tools whose dialog entry is empty are disabled in the palettes.
    static void ApplyDialogToolStates();
    bool InsertTempoMarkAt(int32_t x, bool hidden);
    // Inside the open transaction: a new metronome mark at a measure position.
    bool PlaceTempoMarkUndoable(CMeasure& measure, int32_t position, const TempoDialogValues& values,
                                bool hidden);
    bool EditAlternativeEnding(CBarlineChunk* barline);
    void MarkAlternativeEndingEnd(CBarlineChunk* barline);
    // A new expression at x (expression null) or a change of its text.
    bool EditExpression(int32_t x, int32_t positionWord, CChunk* expression);
    bool InsertPedalChange(CChunkRect* pedalItem, int32_t x);
    // The chord editor from the last chord used; on OK a chord at x. The
    // staff position is the click's; chords take their height from the line.
    bool InsertGuitarChordAt(int32_t x, int32_t position, bool hidden);
    // The chord editor from the chord's own record (fromChord) or the last
    // chord used; on OK the chord takes the editor's record. Neither lays
    // the line out again: the click that runs them does.
    bool EditGuitarChord(CGuitarChordChunk* chord, int32_t position, bool hidden, bool fromChord);

    // ---- clicks on symbols (ScoreEditProperties.cpp)
    // Ctrl+click: the tool that made the hot item's symbol (with its custom
    // values and secondary tools), or the measure's repeat sign or
    // multi-measure rest; no custom tool dialog opens meanwhile.
    void PickUpTool(const SelectionPoint& point);
    // Hidden-symbols mode: the hot item's symbol hidden or shown ("Change
    // chunk visibility"); a note stands for its stem.
    void ToggleHidden(const SelectionPoint& point);
    // Voice mode: the hot item's symbol into the current voice ("Change voice").
    void ChangeVoiceOfItem(const SelectionPoint& point);

    // ---- property dialogs (ScoreEditPropertyDialogs.cpp); each changes
    // nothing on Cancel and makes one step on OK.
    // A click in properties mode: the dialog of the hot item's symbol, of the
    // staff whose name area holds the point, or of the multi-measure rest
    // under it. True when a dialog ran or in print preview.
    bool Properties(const SelectionPoint& point);
    bool EditTempoMark(CChunk* chunk);
    bool EditArpeggio(CChunk* chunk);
    bool EditHairpin(CChunk* chunk);
    bool EditSlur(CChunk* chunk);
    bool EditCrescendoWords(CChunk* chunk);
    bool EditTrill(CChunk* chunk);
    bool EditTempoLine(CChunk* chunk);
    bool EditDynamic(CChunk* chunk);
    bool EditTempoWord(CChunk* chunk);
    bool EditStemOrRest(CChunk* chunk);
    bool EditKeySignature(CChunk* chunk);
    bool EditTimeSignature(CChunk* chunk);
    bool EditTuplet(CChunk* chunk);
    bool EditBarline(CChunkRect* item);
    bool EditMultiRest(CSystem* system);
    // The staff dialog for the staff of the row (the current row when null);
    // `tablature` opens it preset to "6-string Guitar TAB". Answers the
    // dialog's result (IDCANCEL without a row); 2014 posts the Staff Spacing command.
    int EditStaffProperties(CLineStaff* row, bool tablature);
    // Commands 35027 and 33225 at the page point (x, y): the row there first.
    int EditStaffPropertiesAt(int x, int y, bool tablature);
    // The percussion map of the current part's first percussion staff; on OK
    // every percussion staff of the part takes it (and the line count chosen).
    int EditPercussionMap();
    bool HasPercussionStaff() const;
    // A tempo word's default tempo: kinds 1-8 setting 1052 + kind, 9 setting 1067, others 120.
    int32_t GetTempoWordDefault(int kind) const;
    void SetTempoWordDefault(int kind, int32_t value);
    // Where the view takes commands the controller posts (35025 after the staff dialog).
    void SetCommandSink(std::function<void(int)> sink) { m_commandSink = std::move(sink); }

    // ---- delete by group (ScoreEditDelete.cpp)
    // A left click in delete-by-group mode.
    void DeleteClick(const SelectionPoint& point);
    // The articulation byte a tool removes, -1 for another tool.
    static int ArticulationByteOfTool(int tool);
    // False when the user cancelled the question about a barline at a system edge.
    bool DeleteBarline(CChunkRect* item);

    // ---- keys, the in-score text editor and fret entry (ScoreEditText.cpp);
    // key codes of platform/VirtualKeys.h
    static constexpr int kTimerCaret = 3, kTimerTabWait = 7;
    // Editor kinds: 1 a new text, 2 an existing text, 3 + v lyric verse v (0-9).
    static constexpr int kNewText = 1, kExistingText = 2, kFirstVerse = 3, kLastVerse = 12;
    // True when the controller took the key (the view then redraws).
    bool HandleKeyDown(int key, bool shift);
    bool HandleChar(char32_t character);
    // The view's device context and caret timer, for the editor.
    void SetTextEditorView(ITextEditorView* view) { m_editorView = view; }
    CTextEditor* GetTextEditor() const { return m_textEditor.get(); }
    int GetTextEditorKind() const { return m_editorKind; }
    void OpenTextEditor(const SelectionPoint& point);
    void OpenTextEditorOnText(const SelectionPoint& point, CChunkRect* item);
    // The lyric of verse kind - 3 of the item's vertical event; the caret at
    // the syllable's end when asked. False when the item is no vertical event.
    bool OpenLyricEditor(CChunkRect* item, int kind, bool caretAtEnd = false);
    // Commits and deletes the open editor; with refresh the part is laid out again.
    void CloseTextEditor(bool refresh);
    // One "Insert text" step: a text chunk in the current row's measure under x.
    void InsertText(int32_t x, int32_t positionWord, const CTextLines& lines);
    // The editor's text style chosen in the text-style library (locked for lyrics).
    void ChooseEditorStyle();
    // Paste with an open editor: the clipboard's text at the caret.
    bool PasteText();
    // Draws the open editor over the pages, its caret when shown.
    void DrawTextEditor(IDeviceContext* dc);
    void StartTabNoteWait(CTabulatureNoteChunk* note, bool first);
    void StopTabNoteWait();
    // The waiting note while it is still in the current staff row, else null.
    CTabulatureNoteChunk* GetWaitingTabNote();
    int GetTabWaitMark() const { return m_tabWaitMark; }
    // Ctrl+Up (1, 0) and Ctrl+Down (-1, 0): the selected notes move by steps
    // (dy) and staves (dx) in one step.
    void MoveSelectionStep(int dy, int dx);

    // The optional steps after an edit: the measure beamed (0x800000) and its
    // system spaced (0x400000) as the edit-mode word asks.
    void AutoBeamAndSpace(CMeasure* measure, bool beam = true);

private:
    // The two-slider dialog on a hairpin or crescendo words.
    bool EditDynamicsSpan(CChunk* chunk, bool words);
    // The two-slider dialog on a spanning symbol's start and end values (and
    // its text when the dialog shows it): settings, then one step under the
    // label in which `apply` (apply-to-all, start, end) changes the values.
    bool EditSpanValues(CLongChunkData& data, CDynaChunkProp p, int32_t label,
                        const std::function<void(bool, int, int)>& apply);
    // After a step: the position synced when the score changed since.
    void FinishStep();
    // The hot item, the pending click and the selection's items dropped: a
    // new layout rebuilt the display items they point to.
    void DropItemPointers();
    void DropHotItem();
    // The measure of the current row under x and its position (at least 1);
    // the measure is shown and loses its repeat sign and its system's
    // multi-measure rest. Null without a measure.
    CMeasure* PrepareInsertMeasure(int32_t x, int32_t& position);
    // One step under the label: a new column at x (a grace column when asked)
    // that `fill` writes into; when it writes nothing the step is taken back.
    void InsertIntoNewColumn(int32_t x, int32_t labelId, bool grace,
                             const std::function<bool(CVerticalEventChunk*)>& fill);
    // A command on the selection: the part's edit under the label, the
    // selection dropped when asked, the part laid out again. True when it
    // left an undo step.
    bool RunOnSelection(int32_t label, const std::function<int(CPart&)>& edit, bool clear = true,
                        int* answer = nullptr);
    // Auto beaming (or spacing) of every part's selected systems.
    bool RunAutoPass(int32_t label, bool beams);
    // After Cut and barline edits: the band's items again, else no selection.
    void RebuildSelectionFromBand();
    // After a tuplet: the same rhythm, tool and ratio twice in a row asks
    // whether every such group becomes a tuplet (document preference 8253).
    void AskAutoTuplets(CTupletChunkData* tuplet, int tool, int actual, int normal, const std::string& text);
    // The chunk (a stem, rest or tablature stem) goes, with its column when
    // that is left empty; voices reassigned and auto-beamed when asked.
    void DeleteDurationChunk(CDurationChunk* chunk, int32_t labelId, bool voices);
    void RemoveArticulation(CStemChunk* stem, int tool);
    // The first delete rule for the hot item and tool; false when none applied.
    bool DeleteHotChunk(CChunkRect* item, int tool);
    // After a re-sync, outside print preview: the hot item's chunk when the
    // item passes its hit test under the mode mask and the current tool.
    CChunk* HotChunkPassing(uint32_t mask);
    // The current row's measure under x (clamped into the row when asked) and the position there.
    CMeasure* MeasureAt(int32_t x, bool clamp, int32_t& position);
    // A selection of what lies in the band for the drag state.
    std::unique_ptr<CScoreSelection> CollectBand(int dragState, bool ctrl);
    // Chunks of the items that take the tool; they and the measures are marked selected.
    void FinishCommitted();
    // Copy's step: the committed selection into the clipboard when one part holds it.
    bool CopyCommitted();
    void ClearSelectedFlags();
    void DeleteSelectedObjects();
    // The layout after a paste into a part: what it marked, when the part is
    // the current one; else that part.
    void RefreshPastedPart(CPart& part);
    void Highlight(const CScoreSelection& selection, bool on);
    // The row under the point becomes current (its hot item dropped when it
    // changed), then the item hit; true when the row changed.
    bool HoverRow(const SelectionPoint& point, bool ctrl);
    void RegisterPages();
    void BeginDrawing(IDeviceContext* dc);
    // A marker move's common end: the part laid out and paginated, the transaction ended.
    bool EndMarkerMove();
    bool PageVisible(int page, const DeviceRect* clip) const;
    // The display bitmap of the page's image, made when missing; null without one.
    const QImage* PageImageBitmap(const CScorePage& page);

    // ---- text editor internals (ScoreEditText.cpp)
    // The lyric steps that end in opening the editor on another event.
    bool MoveLyricTo(CVerticalEventChunk* event, int kind, bool caretAtEnd);
    // The event's display item, its page's items made when missing; null when not laid out.
    CChunkRect* ShownItemOf(CVerticalEventChunk* event);
    bool TakeKeyDown(int key, bool shift);
    bool TakeChar(char32_t character);
    // The row of the part's laid-out pages that shows the measure becomes current.
    bool FocusRowOf(const CMeasure* measure);
    // The score measured again with the view's device context, and the current line laid out.
    void MeasureWithView();
    void PrepareLine();
    // Stored bytes a committed text or lyric may take.
    int64_t TextByteLimit(CTextChunk* chunk) const;
    int64_t LyricByteLimit(CVerticalEventChunk* event, int verse) const;
    void SayTextTooLong();
    void ScrollEditorIntoView();

    CScore* m_score;
    CEditTransaction* m_transaction;
    int32_t* m_idCounter;
    const IPropertiesOwner* m_preferences = nullptr;
    const IPropertiesOwner* m_documentSettings = nullptr;
    std::unique_ptr<CScorePainter> m_painter;
    std::unique_ptr<CSelectionRect> m_rubberBand;
    std::unique_ptr<CScoreSelection> m_selection;
    // Per part, one display bitmap per page-image slot.
    std::vector<std::vector<std::unique_ptr<QImage>>> m_pageImageCache;
    double m_zoom = 100.0;
    int m_partIndex = 0;
    int m_pageIndex = 0;
    int m_lineIndex = 0;
    int m_staffRowIndex = 0;
    int m_voice = 1;
    uint8_t m_graphical = 0;
    bool m_velocityEditing = false;
    bool m_tempoEditing = false;
    int32_t m_changeNumber = 0;
    // The score and lines whose geometry the painter holds (see SyncPosition).
    const CScore* m_registeredScore = nullptr;
    uint32_t m_registeredLines = 0;
    // The actions of the command laid out at its refresh, and a refresh
    // that waits for the command's end (lineOnly while every request was).
    std::vector<CMultiOperation*> m_refreshActions;
    bool m_deferRefresh = false;
    bool m_refreshWaiting = false;
    bool m_refreshLineOnly = true;
    bool m_refreshAllParts = false;
    bool m_lineHighlight = false;
    bool m_staffBands = false;
    bool m_staffMarkers = false;
    bool m_renderAsPrint = false;
    bool m_pageLayoutMode = false;
    bool m_layoutDialog = false;
    bool m_spacingDialog = false;
    uint32_t m_editingState = 0;
    IScoreClipboard* m_clipboard = nullptr;
    IPointerView* m_view = nullptr;
    // The hot item by pool and index (null pool: none).
    void* m_hotPool = nullptr;
    int32_t m_hotIndex = -1;
    // Where the hot item's chunk lies, to clear its highlight once the pool is gone.
    CPart* m_hotPart = nullptr;
    int32_t m_hotSystemId = -1;
    GhostNote m_ghost;
    CInsertionMarker m_insertionMarker;
    int m_lastX = 0, m_lastY = 0;
    // The shape handle of the nudge drag, found again after every redraw.
    struct GrabbedHandle {
        int32_t symbolId = 0;
        int kind = 0;
        const void* data = nullptr;
    } m_grabbed;
    std::unique_ptr<CScoreSelection> m_pending;
    std::function<void(CChunkRect*, CMeasure*, bool)> m_highlightSink;
    int m_dragState = 0;
    bool m_bandCtrl = false;
    bool m_printPreview = false;
    bool m_playbackRunning = false;
    CPart* m_part = nullptr;
    CScorePage* m_page = nullptr;
    CPageLine* m_line = nullptr;
    CLineStaff* m_staffRow = nullptr;
    std::unique_ptr<CTextEditor> m_textEditor;
    // Held while the style chooser runs, so that nothing draws it as active.
    std::unique_ptr<CTextEditor> m_parkedEditor;
    int m_editorKind = 0;
    CTextChunk* m_editText = nullptr;
    CVerticalEventChunk* m_editEvent = nullptr;
    ITextEditorView* m_editorView = nullptr;
    // Compared only, never followed before it is found in the current row.
    const CTabulatureNoteChunk* m_tabWaitNote = nullptr;
    int m_tabWaitMark = 0;
    // The last tuplet inserted: rhythm code, tool and ratio.
    struct LastTuplet {
        std::string code;
        int tool = 0;
        int actual = 0;
        int normal = 0;
        bool operator==(const LastTuplet&) const = default;
    };
    LastTuplet m_lastTuplet;
    JobRunner m_jobRunner;
    std::function<void(int)> m_commandSink;
    std::function<void(int, int)> m_scrollSink;
};

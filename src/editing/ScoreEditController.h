#pragma once
// The score view's editing controller: the view's current position (part,
// page, line, staff row), its zoom, and the drawing of the laid-out pages
// through the score painter. Editing input comes with the editing issues.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "layout/DeviceContext.h"
#include "layout/LayoutController.h"

class CEditTransaction;
class IProgressJob;
class IRulerMarkers;
class CLineStaff;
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
    uint32_t GetEditingState() const override { return m_editingState; }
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
    // markers of the current page, line and staff rows.
    void BuildRulers(IRulerMarkers& vertical, IRulerMarkers& horizontal);
    // Applies a marker's new position in one "Change position" step; the
    // left and right margins step `progress` when given. False when the id
    // names nothing on the current line.
    bool MoveRulerMarker(int id, int32_t position, IProgressJob* progress = nullptr);
    // Context-menu commands on the current line and staff row; true when the score changed.
    bool InsertSystemBelow();
    bool InsertSystemAbove();
    bool RemoveSystem();
    bool RemoveStaff();
    // The current line has more than one staff row that is not an ossia row.
    bool CanRemoveStaff();
    bool IsOssiaRow();

private:
    // Lays the current part out again and syncs the position.
    void RefreshCurrentPart();
    void RegisterPages();
    void BeginDrawing(IDeviceContext* dc);
    bool PageVisible(int page, const DeviceRect* clip) const;
    // The display bitmap of the page's image, made when missing; null without one.
    const QImage* PageImageBitmap(const CScorePage& page);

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
    bool m_lineHighlight = false;
    bool m_staffBands = false;
    bool m_staffMarkers = false;
    bool m_renderAsPrint = false;
    bool m_pageLayoutMode = false;
    uint32_t m_editingState = 0;
    CPart* m_part = nullptr;
    CScorePage* m_page = nullptr;
    CPageLine* m_line = nullptr;
    CLineStaff* m_staffRow = nullptr;
};

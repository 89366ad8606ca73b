#pragma once
// One page of a part: a copy of its page format, the page lines placed on it
// from top to bottom, the height used so far and, on the first page, the
// title and composer bands.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "score/PageFormat.h"

class CPageLine;
class CPart;
class CScorePainter;
class CStaff;
class CEditTransaction;
class CLineStaff;
class ILayoutController;
class ILayoutSelection;
class IPropertiesOwner;
class QImage;
struct DeviceRect;

class CScorePage {
public:
    static constexpr int32_t kTitleBand = 4572;
    static constexpr int32_t kComposerBand = 3048;

    CScorePage(const CPageFormat& format, int pageInPart, CPart* part);
    ~CScorePage();
    CScorePage(const CScorePage&) = delete;
    CScorePage& operator=(const CScorePage&) = delete;

    // The fit test: on acceptance the page takes the line (line becomes null)
    // and answers true; false leaves the line with the caller (its width and
    // staves may be set already).
    bool AddLine(std::unique_ptr<CPageLine>& line);
    // The lines from the index on leave the page, and their height its used height.
    std::vector<std::unique_ptr<CPageLine>> TakeLinesFrom(int index);
    // A line this page took by AddLine before comes back below the last one as it stands.
    void PutBackLine(std::unique_ptr<CPageLine> line);
    // Paper height = bands + margins + the first line's height (one strip).
    void FitHeightToContent();

    const CPageFormat& GetFormat() const { return m_format; }
    CPageFormat& GetFormat() { return m_format; }
    int32_t GetPaperWidth() const { return m_format.paperWidth; }
    int32_t GetPaperHeight() const { return m_format.paperHeight; }
    int32_t GetPrintableWidth() const { return m_format.ContentWidth(); }
    int32_t GetPrintableHeight() const { return m_format.ContentHeight(); }
    int32_t GetUsedHeight() const { return m_usedHeight; }
    int GetPageNumberInPart() const { return m_pageInPart; }
    int GetPageNumberInScore() const { return m_pageInScore; }
    void SetPageNumberInScore(int number) { m_pageInScore = number; }
    CPart* GetPart() const { return m_part; }
    int32_t GetTitleBand() const { return m_titleBand; }
    int32_t GetComposerBand() const { return m_composerBand; }
    void SetTitleBand(int32_t band) { m_titleBand = band; }
    void SetComposerBand(int32_t band) { m_composerBand = band; }

    int GetLineCount() const { return static_cast<int>(m_lines.size()); }
    CPageLine* GetLine(int index) const;
    int IndexOfLine(const CPageLine* line) const;
    bool IsFirstLine(const CPageLine* line) const;
    bool IsLastLine(const CPageLine* line) const;
    // y of the line's top on the paper; with an absent line, below the last line.
    int32_t GetLineTop(const CPageLine* line) const;
    CPageLine* GetPreviousLine(const CPageLine* line, bool crossPage) const;
    CPageLine* GetNextLine(const CPageLine* line, bool crossPage) const;
    bool IsFirstPage() const;
    CScorePage* GetPreviousPage() const;
    CScorePage* GetNextPage() const;
    CPageLine* FindLineByBarNumber(int32_t number) const;
    CPageLine* FindLineBySystemIndex(int index) const;
    CPageLine* FindLineOfSystem(const class CSystem* system) const;
    void GetPaperSize(int32_t& width, int32_t& height) const;
    // The page format's description of its paper.
    std::string GetFormatText(const IPropertiesOwner* preferences) const;
    // The page image the part recorded for this page; false without one.
    bool GetPageImageName(std::string& path, int32_t& extra) const;

    // ---- drawing
    void RegisterGeometry(CScorePainter& painter);
    // Without a controller: no sheet, no margins, no current-line marks.
    void Draw(CScorePainter& painter, const DeviceRect* clip, ILayoutController* controller = nullptr);
    // The sheet in the image-page colour and, when given, the page image over it.
    void DrawSheetWithImage(CScorePainter& painter, const QImage* image, const DeviceRect& visible);
    void UpdateLinePositions(CScorePainter& painter);
    // Every line lays out again and rebuilds its items.
    void ResetLines();

    // ---- hit tests
    bool FindStaffAt(int32_t x, int y, const CScorePainter& painter, CPageLine*& line,
                     CLineStaff*& staff) const;
    // The staff of any line nearest the point; a later line wins only when nearer.
    bool FindNearestStaff(int32_t x, int y, const CScorePainter& painter, CLineStaff*& staff,
                          CPageLine*& line) const;
    // Every line staff in turn: measures meeting the selection, items in it.
    void CollectMeasuresInRect(ILayoutSelection& selection, const CScorePainter& painter) const;
    void SelectItemsInRect(ILayoutSelection& selection, const CScorePainter& painter, uint32_t queryFlags,
                           int32_t tool, uint32_t options) const;

    // ---- edits
    // In every line from the system index on, the staff's line staff is deleted.
    void DeleteStaffUndoable(CEditTransaction* transaction, const CStaff* staff, int firstSystemIndex);
    void CopyParamsToNextSystems(CEditTransaction* transaction);

private:
    CPageFormat m_format;
    std::vector<std::unique_ptr<CPageLine>> m_lines;
    int32_t m_usedHeight = 0;
    int m_pageInPart = 0;
    int m_pageInScore = -1;
    CPart* m_part = nullptr;
    int32_t m_titleBand = 0;
    int32_t m_composerBand = 0;
};

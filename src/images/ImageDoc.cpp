/*
 * Opens an image file into page records the document owns, runs editing commands on them and saves
 * them in one of four formats. Pages fill the first m_count slots of m_pages, the slots behind
 * them are null, and m_current picks the page that undo and redo act on. The undo and redo images
 * belong to that one page, so ChangePage and DeletePage discard them. A save runs through DoSave,
 * which settles path and format with CheckSaveFormat and RunSaveAsDialog before OnSaveDocument
 * writes. Tool state is read in the constructor and stored in the destructor.
 */
#include "images/ImageDoc.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "platform/MessageService.h"
#include "platform/PathUtilities.h"
#include "settings/PropertiesOwner.h"

namespace {

// The first four are read by the constructor and written by the destructor. The save folder is
// stored by RunSaveAsDialog as soon as a name is chosen, even when the save that follows fails.
constexpr uint32_t kPropTool = 194;
constexpr uint32_t kPropBrushWidth = 195;
constexpr uint32_t kPropSelectionMode = 196;
constexpr uint32_t kPropPenColour = 197;
constexpr uint32_t kPropSaveFolder = 268;

// Message numbers for ShowMessage. kPagesDropped takes the file's page count and the limit as
// arguments, kSaveOverLongerFile the path.
constexpr uint32_t kCannotOpenImage = 63052;
constexpr uint32_t kCompressedBitmap = 63057;
constexpr uint32_t kGreyAsG4 = 63058;
constexpr uint32_t kMultiPageBitmap = 63059;
constexpr uint32_t kFileSaveFailed = 24680;
constexpr uint32_t kPagesDropped = 93900;
constexpr uint32_t kSaveOverLongerFile = 93901;

struct SaveFormat {
    int code;
    const char* extension;
};
// The order is that of the dialog's filter entries, which count from 1: FORMAT_TIFF_G4 at array
// position 2 is filter index 3. A new entry also needs the limit of 4 raised in the three lookups
// below and in RunSaveAsDialog.
constexpr SaveFormat kSaveFormats[] = {
    {FORMAT_TIFF_NONE, ".TIF"},
    {FORMAT_TIFF_PACKBITS, ".TIF"},
    {FORMAT_TIFF_G4, ".TIF"},
    {FORMAT_BMP, ".BMP"},
};

// A null record or one without a header counts as not bilevel, so callers need no test of their
// own.
bool IsBilevelRecord(const ImageRecord* record)
{
    return record && record->header && record->header->biBitCount == 1;
}

// Frees what the caller owns when it leaves scope.
void Free(ImageRecord*& record)
{
    // The pointer comes in by reference so that the slot itself is cleared; null is how the
    // document knows that a page, floating, undo or redo image is absent.
    DeleteImage(record);
    record = nullptr;
}


} // namespace

int ImageSaveFormatCode(int filterIndex)
{
    return filterIndex >= 1 && filterIndex <= 4 ? kSaveFormats[filterIndex - 1].code : 0;
}

const char* ImageSaveExtension(int filterIndex)
{
    return filterIndex >= 1 && filterIndex <= 4 ? kSaveFormats[filterIndex - 1].extension : "";
}

// Used to preselect the dialog's entry: FORMAT_TIFF_PACKBITS gives 2. A code outside the table,
// such as FORMAT_TIFF_LZW, gives 1, the uncompressed TIFF.
int ImageSaveFilterIndex(int code)
{
    for (int i = 0; i < 4; ++i) {
        if (kSaveFormats[i].code == code)
            return i + 1;
    }
    return 1;
}

std::string ReplaceFileExtension(const std::string& path, const std::string& extension)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of('.');
    // The last dot counts only behind the first character of the file name. In "/a.b/page" the dot
    // is at 2 and the name starts at 5, so the extension is appended; a name such as ".tif" is
    // likewise kept whole.
    if (dot != std::string::npos && dot > nameStart)
        return path.substr(0, dot) + extension;
    return path + extension;
}

CImageDoc::CImageDoc(IPropertiesOwner* settings, IImageDocHost* host) : m_settings(settings), m_host(host)
{
    if (m_settings) {
        m_tool = m_settings->GetSettingInt(kPropTool);
        m_brushWidth = m_settings->GetSettingInt(kPropBrushWidth);
        m_pen = m_settings->GetSettingDword(kPropPenColour);
        m_selectionMode = m_settings->GetSettingDword(kPropSelectionMode);
        if (m_tool < kToolNone || m_tool > kToolZoom)
            m_tool = kToolSelection;
        if (std::find(std::begin(kBrushWidths), std::end(kBrushWidths), m_brushWidth) == std::end(kBrushWidths))
            m_brushWidth = 1;
        // Only black and white are accepted, because ID_PEN_TOGGLE flips between them with an
        // exclusive or; a third colour would never reach either.
        if (m_pen != 0 && m_pen != 0xFFFFFF)
            m_pen = 0;
        if (m_selectionMode != kSrcCopy && m_selectionMode != kSrcAnd)
            m_selectionMode = kSrcCopy;
    }
}

// The settings are written here, so the object behind m_settings must outlive the document.
CImageDoc::~CImageDoc()
{
    if (m_settings) {
        m_settings->SetSettingInt(kPropTool, m_tool);
        m_settings->SetSettingInt(kPropBrushWidth, m_brushWidth);
        m_settings->SetSettingDword(kPropPenColour, m_pen);
        m_settings->SetSettingDword(kPropSelectionMode, m_selectionMode);
    }
    DeleteContents();
}

// Back to a document without pages. Tool state, m_formatCode and m_longerFile are not touched;
// OnOpenDocument clears the last one itself.
void CImageDoc::DeleteContents()
{
    for (ImageRecord*& page : m_pages)
        Free(page);
    Free(m_float);
    ClearUndoRedo();
    m_count = 0;
    m_current = 0;
    m_dropped = 0;
}

void CImageDoc::ClearUndoRedo()
{
    Free(m_undo);
    Free(m_redo);
}

bool CImageDoc::OnOpenDocument(const std::string& path)
{
    const std::string extension = GetFileExtension(GetFileNameOfPath(path));
    // A PDF never becomes this document: the host opens the converted TIFF as a document of its
    // own, and the false answer leaves the pages held here as they were.
    if (extension.size() > 1 && strcasecmp(extension.c_str(), ".pdf") == 0) {
        std::string tiff = ReplaceFileExtension(path, ".tif");
        if (m_host && m_host->ConvertPdf(path, tiff))
            m_host->OpenDocumentFile(tiff);
        return false;
    }
    // The old pages go before the new file is tried, so an open that fails from here on leaves an
    // empty document.
    DeleteContents();
    m_longerFile.clear();
    if (!CDocument::OnOpenDocument(path))
        return false;
    int code = 0;
    bool loaded = false;
    // Only tests that the file can be read. If not, code stays 0 and the general message is shown
    // below.
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        std::fclose(file);
        ShellPtr shell(LoadImageShell(path.c_str(), &code));
        if (shell) {
            loaded = true;
            const int count = std::min(shell->count, kMaxPages);
            for (int i = 0; i < count && loaded; ++i) {
                const ImageRecord* source = GetShellImage(shell.get(), i);
                // The shell frees its images when it leaves scope, so each page is copied. One
                // failed copy ends the loop and discards the pages already taken, so a file is
                // never kept in part for that reason.
                m_pages[i] = CopySubImage(source, 0, 0, GetImageWidth(source), GetImageHeight(source));
                loaded = m_pages[i] != nullptr;
                m_count = i + 1;
            }
            if (loaded) {
                m_formatCode = code;
                // A file of 40 pages keeps 32 and sets m_dropped to 8; the message below then
                // names 40 and 32.
                m_dropped = shell->count - count;
            } else {
                DeleteContents();
            }
        }
    }
    if (!loaded) {
        ShowMessage(code == FORMAT_BMP_COMPRESSED ? kCompressedBitmap : kCannotOpenImage, MB_OK | MB_ICONWARNING);
        return false;
    }
    if (m_dropped > 0) {
        // Makes DoSave ask for another name, since writing the kept pages here would lose the
        // dropped ones.
        m_longerFile = path;
        ShowMessage(kPagesDropped, MB_OK | MB_ICONWARNING,
                    {std::to_string(m_count + m_dropped), std::to_string(kMaxPages)});
    }
    SetPathName(path);
    ModeFollowsPage();
    if (m_host)
        m_host->ActivateImageToolbars();
    return true;
}

// Pages that are not bilevel only use the opaque mode. The transparent mode is not restored when a
// bilevel page follows.
void CImageDoc::ModeFollowsPage()
{
    if (!IsCurrentPageBilevel())
        m_selectionMode = kSrcCopy;
}

void CImageDoc::ResetFormatCode()
{
    m_formatCode = AreAllPagesBilevel() ? FORMAT_TIFF_G4 : FORMAT_TIFF_PACKBITS;
}

// Tells whether m_formatCode can hold the present pages: Group 4 needs all of them bilevel, BMP
// exactly one page. With reset the default for the pages is chosen first; with show a refusal of
// these two is explained to the user.
bool CImageDoc::CheckSaveFormat(bool reset, bool show)
{
    if (reset)
        ResetFormatCode();
    switch (m_formatCode) {
    case FORMAT_TIFF_G4:
        if (AreAllPagesBilevel())
            return true;
        if (show)
            ShowMessage(kGreyAsG4, MB_OK);
        return false;
    case FORMAT_TIFF_NONE:
    case FORMAT_TIFF_PACKBITS:
        return true;
    case FORMAT_BMP:
        if (m_count == 1)
            return true;
        if (show)
            ShowMessage(kMultiPageBitmap, MB_OK);
        return false;
    default:
        // A code the dialog does not offer, such as 5 (LZW) from a loaded TIFF, is replaced by the
        // default but still refused this once, so DoSave opens the dialog with a fitting entry
        // selected.
        ResetFormatCode();
        return false;
    }
}

bool CImageDoc::RunSaveAsDialog(std::string& name, bool replace)
{
    std::string proposed = GetFileNameOfPath(name.empty() ? GetPathName() : name);
    const std::string extension = GetFileExtension(proposed);
    // The extension comes off because the chosen filter supplies it: "page.tif" is proposed as
    // "page". A name that is nothing but an extension stays whole.
    if (!extension.empty() && extension.size() < proposed.size())
        proposed.resize(proposed.size() - extension.size());
    if (replace && proposed.empty())
        proposed = GetTitle();
    const std::string folder = m_settings ? m_settings->GetSettingString(kPropSaveFolder) : std::string();
    int filterIndex = ImageSaveFilterIndex(m_formatCode);
    std::string chosen = proposed;
    if (!m_host || !m_host->RunSaveDialog(chosen, folder, filterIndex))
        return false;
    // Keeps the host's answer inside the table; outside it the code would be 0 and the extension
    // empty.
    filterIndex = std::clamp(filterIndex, 1, 4);
    if (m_settings)
        m_settings->SetSettingString(kPropSaveFolder, GetFolderOfPath(chosen, true));
    m_formatCode = ImageSaveFormatCode(filterIndex);
    // An extension in the chosen name gives way to the filter's: "page.bmp" with the Group 4 entry
    // becomes "page.TIF". A cancelled dialog leaves name unchanged.
    name = ReplaceFileExtension(chosen, ImageSaveExtension(filterIndex));
    return true;
}

// An empty target or a refused format leads into the dialog loop, which ends when the format fits
// or the user cancels. The target keeps the last chosen name, so the next round proposes it again.
bool CImageDoc::DoSave(const std::string& name, bool replace)
{
    if (!GetCurrentPage())
        return false;
    std::string target = name;
    // A file that held more pages than were kept is never written over.
    if (!m_longerFile.empty() && target == m_longerFile)
        target.clear();
    bool acceptable = false;
    if (target.empty()) {
        ResetFormatCode();
    } else {
        acceptable = CheckSaveFormat(false, true);
    }
    while (!acceptable) {
        if (!RunSaveAsDialog(target, replace))
            return false;
        if (!m_longerFile.empty() && target == m_longerFile) {
            ShowMessage(kSaveOverLongerFile, MB_OK | MB_ICONWARNING, {target});
            continue;
        }
        acceptable = CheckSaveFormat(false, true);
    }
    if (!OnSaveDocument(target))
        return false;
    // Saving under a given name without replace leaves the document's own path alone. Otherwise
    // the document now stands for the written file, which holds just the kept pages, so the guard
    // on the longer file ends.
    if (replace || name.empty()) {
        SetPathName(target);
        m_longerFile.clear();
    }
    return true;
}

bool CImageDoc::OnSaveDocument(const std::string& path)
{
    std::vector<const ImageRecord*> pages(m_pages.begin(), m_pages.begin() + m_count);
    if (SaveImages(path.c_str(), pages.data(), m_count, m_formatCode) != IMAGE_OK) {
        ShowMessage(kFileSaveFailed, MB_OK | MB_ICONWARNING);
        return false;
    }
    // Reached only after a successful write, so a failed save leaves the document marked as
    // modified.
    SetModifiedFlag(false);
    return true;
}

int CImageDoc::AddPage(ImageRecord* image)
{
    if (!image || m_count >= kMaxPages)
        return 0;
    m_pages[m_count++] = image;
    return 1;
}

int CImageDoc::SetCurrentPage(int index)
{
    if (index < 0 || index >= m_count)
        return 0;
    m_current = index;
    return 1;
}

void CImageDoc::SetTool(int tool)
{
    m_tool = tool;
    UpdateAllViews(nullptr);
}

// Must run before the page is altered, since it copies the page as it stands. The former undo and
// redo images go first; if the copy fails, neither exists and the answer is 0.
int CImageDoc::SaveUndo()
{
    ClearUndoRedo();
    const ImageRecord* page = GetCurrentPage();
    if (!page)
        return 0;
    m_undo = NewImage();
    if (!m_undo || CopyImage(m_undo, page) != IMAGE_OK) {
        Free(m_undo);
        return 0;
    }
    return 1;
}

int CImageDoc::DropFloat()
{
    if (!m_float)
        return 0;
    Free(m_float);
    UpdateAllViews(nullptr);
    return 1;
}

ImageRecord* CImageDoc::GetCurrentPage() const
{
    return GetPage(m_current);
}

ImageRecord* CImageDoc::GetPage(int index) const
{
    return index >= 0 && index < m_count ? m_pages[index] : nullptr;
}

// Gives the slot and not the record, so that a caller can put another record in its place.
ImageRecord** CImageDoc::GetCurrentPageSlot()
{
    return m_current >= 0 && m_current < m_count ? &m_pages[m_current] : nullptr;
}

bool CImageDoc::IsCurrentPageBilevel() const
{
    return IsBilevelRecord(GetCurrentPage());
}

// Also true for a document without pages.
bool CImageDoc::AreAllPagesBilevel() const
{
    return std::all_of(m_pages.begin(), m_pages.begin() + m_count, IsBilevelRecord);
}

// Exchanges pointers without copying pixels: the page moves to m_redo and the undo image into the
// page's slot, so Undo and Redo can alternate. A record pointer taken from GetCurrentPage before
// the call afterwards refers to the redo image.
bool CImageDoc::Undo()
{
    if (!m_undo || !GetCurrentPageSlot())
        return false;
    Free(m_redo);
    m_redo = m_pages[m_current];
    m_pages[m_current] = m_undo;
    m_undo = nullptr;
    UpdateAllViews(nullptr);
    return true;
}

bool CImageDoc::Redo()
{
    if (!m_redo || !GetCurrentPageSlot())
        return false;
    Free(m_undo);
    m_undo = m_pages[m_current];
    m_pages[m_current] = m_redo;
    m_redo = nullptr;
    UpdateAllViews(nullptr);
    return true;
}

bool CImageDoc::ChangePage(int step)
{
    CImageDocWait wait(m_host);
    const int target = m_current + step;
    if (target < 0 || target >= m_count)
        return false;
    // Views clear their selection in OnUpdate when no floating image exists.
    ClearUndoRedo();
    // The undo image must be gone by now, or Undo would put the old page's picture into the new
    // page's slot.
    m_current = target;
    ModeFollowsPage();
    UpdateAllViews(nullptr);
    return true;
}

bool CImageDoc::NextPage()
{
    return ChangePage(1);
}

bool CImageDoc::PreviousPage()
{
    return ChangePage(-1);
}

bool CImageDoc::DeletePage()
{
    if (m_count < 2)
        return false;
    Free(m_pages[m_current]);
    // With three pages and m_current 1, page 2 moves to slot 1 while slot 2 still holds the same
    // pointer. Nulling that slot keeps DeleteContents from freeing the record twice.
    std::move(m_pages.begin() + m_current + 1, m_pages.begin() + m_count, m_pages.begin() + m_current);
    m_pages[--m_count] = nullptr;
    // Happens only when the last page was deleted: of three pages with index 2 current, two remain
    // and the first becomes current.
    if (m_current >= m_count)
        m_current = 0;
    ClearUndoRedo();
    SetModifiedFlag(true);
    ModeFollowsPage();
    UpdateAllViews(nullptr);
    ToolFallback();
    return true;
}

void CImageDoc::ToolFallback()
{
    if (m_tool == kToolDeskew)
        m_tool = kToolSelection;
    else if (m_tool == kToolZoom)
        m_tool = kToolBrush;
}

namespace {
// Tool ids follow the order of the Tool enum and width ids that of kBrushWidths, because OnCommand
// turns them into values by subtraction.
enum ImageDocCommand : int {
    ID_EDIT_UNDO = 57643,
    ID_EDIT_REDO = 57644,
    ID_DELETE_PAGE = 365,
    ID_TOOL_NONE = 370,
    ID_TOOL_ZOOM = 375,
    ID_MODE_OPAQUE = 32801,
    ID_MODE_TRANSPARENT = 32797,
    ID_PEN_BLACK = 32798,
    ID_PEN_WHITE = 32802,
    ID_PEN_TOGGLE = 33173,
    ID_WIDTH_FIRST = 950,
    ID_WIDTH_LAST = 960,
    ID_NEXT_PAGE = 32808,
    ID_PREVIOUS_PAGE = 32807,
    ID_INVERT = 32771,
    ID_ROTATE_ANY = 141,
    ID_ROTATE_LEFT = 142,
    ID_ROTATE_RIGHT = 143,
    ID_CONVERT_TO_BW = 34107,
    ID_IMAGE_INFORMATION = 32815,
};
} // namespace

// True means only that the id belongs to the document, even if nothing was done, as with an
// inversion while a floating image exists.
bool CImageDoc::OnCommand(int id)
{
    switch (id) {
    case ID_EDIT_UNDO:
        Undo();
        return true;
    case ID_EDIT_REDO:
        Redo();
        return true;
    case ID_DELETE_PAGE:
        DeletePage();
        return true;
    case ID_MODE_OPAQUE:
        m_selectionMode = kSrcCopy;
        UpdateAllViews(nullptr);
        return true;
    case ID_MODE_TRANSPARENT:
        m_selectionMode = kSrcAnd;
        UpdateAllViews(nullptr);
        return true;
    case ID_PEN_BLACK:
        m_pen = 0;
        ToolFallback();
        return true;
    case ID_PEN_WHITE:
        m_pen = 0xFFFFFF;
        ToolFallback();
        return true;
    case ID_PEN_TOGGLE:
        m_pen ^= 0xFFFFFF;
        ToolFallback();
        return true;
    case ID_NEXT_PAGE:
        NextPage();
        return true;
    case ID_PREVIOUS_PAGE:
        PreviousPage();
        return true;
    case ID_INVERT:
        if (!m_float)
            OnInvert();
        return true;
    case ID_ROTATE_ANY:
    case ID_ROTATE_LEFT:
    case ID_ROTATE_RIGHT:
        if (!m_float)
            OnRotate(id);
        return true;
    case ID_CONVERT_TO_BW:
        if (GetCurrentPage() && !IsCurrentPageBilevel())
            OnConvertToBW();
        return true;
    case ID_IMAGE_INFORMATION:
        OnImageInformation();
        return true;
    default:
        break;
    }
    if (id >= ID_TOOL_NONE && id <= ID_TOOL_ZOOM) {
        SetTool(id - ID_TOOL_NONE);
        return true;
    }
    if (id >= ID_WIDTH_FIRST && id <= ID_WIDTH_LAST) {
        // Id 955 gives index 5, a width of 7. The range test above keeps the index within the 11
        // widths.
        m_brushWidth = kBrushWidths[id - ID_WIDTH_FIRST];
        ToolFallback();
        return true;
    }
    return false;
}

// The enabling conditions match the tests made when the commands run. Either pointer may be null,
// and both targets stay unchanged for an unknown id.
bool CImageDoc::UpdateCommand(int id, bool* enabled, bool* checked) const
{
    bool on = true, mark = false;
    switch (id) {
    case ID_EDIT_UNDO: on = m_undo != nullptr; break;
    case ID_EDIT_REDO: on = m_redo != nullptr; break;
    case ID_DELETE_PAGE: on = m_count > 1; break;
    case ID_MODE_OPAQUE:
        on = IsCurrentPageBilevel();
        mark = m_selectionMode == kSrcCopy;
        break;
    case ID_MODE_TRANSPARENT:
        on = IsCurrentPageBilevel();
        mark = m_selectionMode == kSrcAnd;
        break;
    case ID_PEN_BLACK: mark = m_pen == 0; break;
    case ID_PEN_WHITE: mark = m_pen == 0xFFFFFF; break;
    case ID_PEN_TOGGLE: mark = m_pen != 0; break;
    case ID_NEXT_PAGE: on = m_current + 1 < m_count; break;
    case ID_PREVIOUS_PAGE: on = m_current > 0; break;
    case ID_INVERT:
    case ID_ROTATE_ANY:
    case ID_ROTATE_LEFT:
    case ID_ROTATE_RIGHT: on = m_float == nullptr; break;
    case ID_CONVERT_TO_BW: on = GetCurrentPage() && !IsCurrentPageBilevel(); break;
    case ID_IMAGE_INFORMATION: break;
    default:
        if (id >= ID_TOOL_NONE && id <= ID_TOOL_ZOOM)
            mark = m_tool == id - ID_TOOL_NONE;
        else if (!(id >= ID_WIDTH_FIRST && id <= ID_WIDTH_LAST))
            return false;
        break;
    }
    if (enabled)
        *enabled = on;
    if (checked)
        *checked = mark;
    return true;
}

#pragma once
// The picture object: one page image held in the picture convention (set
// bits are the paper, clear bits the ink), a reduced copy for drawing below
// 100 percent, the zoom and the rectangles where the picture is shown.
// Free functions work on a PictureHandle, the slot holding the image, so
// that they can replace it in place.

#include <QImage>
#include <QRect>

#include <cstdint>

struct BITMAPINFOHEADER;
struct ImageRecord;
class QPainter;

using PictureHandle = ImageRecord**;

// Codes of the picture object besides -1 (missing image, handle or area).
inline constexpr int GEAR_LOAD_FAILED = -2010;
inline constexpr int GEAR_NO_SUCH_PAGE = -2006;

// The process-wide scan frame requested of the scanner (left, top, right,
// bottom; -1 each: no frame). Picture construction resets it.
struct ScanFrame {
    double left = -1, top = -1, right = -1, bottom = -1;
};
ScanFrame& RequestedScanFrame();

class CGear {
public:
    CGear();
    virtual ~CGear();
    CGear(const CGear&) = delete;
    CGear& operator=(const CGear&) = delete;

    int Clear();
    int GetSize(int* width, int* height, int* bitCount) const;
    // Width and height into size; answers the bit count (-1 without an image).
    int GetSizeAndDepth(QSize* size) const;
    BITMAPINFOHEADER* GetImageHeader() const;
    uint8_t* GetImageBits() const;
    bool IsBilevel() const;

    int CopyFrom(PictureHandle handle);
    int Assign(const CGear& other);
    // Page is 1-based; 0, GEAR_LOAD_FAILED, GEAR_NO_SUCH_PAGE or -1.
    int LoadFromFile(const char* path, int page, int ask);
    // Page 0 writes the image alone; a later page appends to a TIFF already there.
    int Save(const char* path, int code, int page);
    int Rotate(double angle, int turn);

    void SetZoom(int zoom);
    // Fits the picture centred into a client area cw x ch.
    int FitToWindow(int cw, int ch, QRect* rect, int* zoom);
    int SetDisplayRect(const QRect& rect, int dx, int dy);
    int GetDisplayRect(QRect* rect) const;
    void UpdateDisplayRect();
    void RebuildDisplayCopy();
    int SetColours(int64_t value, int64_t paper, int64_t ink);
    int SetOwnerWindow(void* window);
    // Draws the picture's part inside clip (device pixels); zoom -1: the
    // picture's own display rectangle.
    int Draw(QPainter& painter, const QRect& clip, int zoom, bool keep);

    // Takes the record as the image (picture convention expected).
    void TakeImage(ImageRecord* record);
    ImageRecord* Image() const { return m_image; }
    PictureHandle Handle() { return &m_image; }
    const ImageRecord* DisplayCopy() const { return m_display; }
    int Status() const { return m_status; }
    int Zoom() const { return m_zoom; }
    QRect DisplayRect() const { return m_displayRect; }
    QRect ImageRect() const { return m_imageRect; }
    uint32_t InkColour() const { return m_ink; }
    uint32_t PaperColour() const { return m_paper; }

private:
    void DeleteImages();

    int m_status = 0;
    int m_zoom = 100;
    ImageRecord* m_image = nullptr;
    ImageRecord* m_display = nullptr;
    uint32_t m_ink = 0x000000;
    uint32_t m_paper = 0xFFFFFF;
    uint32_t m_colour = 0;
    QRect m_displayRect;
    QRect m_imageRect;
    void* m_owner = nullptr;
};

// Free picture functions: 0, or -1 for a missing handle or image.
int NormaliseBilevel(PictureHandle handle, PictureHandle other = nullptr);
int ConvertToBilevel(PictureHandle handle, int threshold);
int PictureToGrey(PictureHandle handle);
int PictureInvert(PictureHandle handle);
int PictureRotate(PictureHandle handle, double angle, int turn);
bool PictureIsValid(PictureHandle handle);
bool PictureIsBlank(PictureHandle handle);
// Dots per inch of the handle's image (values above 7000 divided by 100).
int GetPictureDpi(QSize* size, PictureHandle handle);
// Metres per inch conversion: the value / 0.0254.
double MetresToInches(double value, int* truncated = nullptr);

// The record as a QImage: bilevel and 8-bit through their palettes, 24 and
// 32 bits as RGB. A null image for a record without pixels.
QImage RecordToQImage(const ImageRecord* record);

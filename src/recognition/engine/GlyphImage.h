#pragma once
// The 1-bit image through which text recognition and the glyph classifiers handle
// glyphs: it owns one record of the image library (rows stored bottom-up, each a
// multiple of 4 bytes, pixel x in bit 7 - (x mod 8) of byte x / 8); a set bit is ink.
// CBilevelImageIterator walks its pixels as grey values (ink 0, paper 255).

#include <cstdint>
#include <memory>

#include "images/ImageRecord.h"

class CImage {
public:
    CImage() = default;
    // A copy of the whole record; the caller keeps its own. Null or a record that is
    // not bilevel gives an empty image.
    explicit CImage(const ImageRecord* record);
    // A white image; sizes below 1 (or past the image library's limits) give an empty one.
    CImage(int32_t width, int32_t height);
    virtual ~CImage();

    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;
    // The moved-from image is left empty.
    CImage(CImage&& other) noexcept;
    CImage& operator=(CImage&& other) noexcept;

    // Takes the record itself and owns it from then on; null (or a record that is
    // not bilevel, which is then deleted) leaves the image empty.
    void Attach(ImageRecord* record);
    const ImageRecord* GetRecord() const { return m_record.get(); }

    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    // 1 when pixel (x, y), y counted from the top, is ink; 0 for white and for
    // positions outside the image, so that a window reaching past the image
    // never reads past its rows.
    int GetBit(int32_t x, int32_t y) const;
    void SetBit(int32_t x, int32_t y, bool ink);

    // Sets every pixel when value is not 0, clears every pixel when it is.
    void Fill(int value);
    // Copies the source's pixels, set and clear alike, to (x0 + i, y0 + k) as far as
    // this image reaches; negative offsets clip the source's first columns and rows.
    void Paste(int32_t x0, int32_t y0, const CImage& source);

    // First byte of row y, counted from the top (y inside the image).
    uint8_t* RowPointer(int32_t y) const;
    // Minus the row size: the address step from a row to the row below it.
    int32_t RowStep() const;
    int32_t RowBytes() const;
    // Ink pixels inside the rectangle [left, right) x [top, bottom), clipped to the image.
    int32_t CountInk(int32_t left, int32_t top, int32_t right, int32_t bottom) const;

private:
    void TakeSize();

    ImagePtr m_record;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

// A cursor over the pixels of an image, read and written as grey values.
class CImageIterator {
public:
    virtual ~CImageIterator() = default;
    virtual void SetX(int32_t x) = 0;
    virtual void SetY(int32_t y) = 0;
    virtual void SetXY(int32_t x, int32_t y) = 0;
    virtual void NextX() = 0;
    virtual void PrevX() = 0;
    virtual void NextY() = 0;
    virtual void PrevY() = 0;
    virtual uint8_t Get() const = 0;
    virtual void Set(uint8_t value) = 0;
    virtual float GetGrey() const = 0;
    virtual void GetRGB(float& red, float& green, float& blue) const = 0;
};

// Steps by shifts and masks on the stored rows; callers keep it inside the image
// (checked in debug builds where a pixel is read or written).
class CBilevelImageIterator : public CImageIterator {
public:
    explicit CBilevelImageIterator(CImage& image);

    void SetX(int32_t x) override;
    void SetY(int32_t y) override;
    void SetXY(int32_t x, int32_t y) override;
    void NextX() override;
    void PrevX() override;
    void NextY() override;
    void PrevY() override;
    // 0 for ink, 255 for paper.
    uint8_t Get() const override;
    // Values below 127 write ink, 127 and above paper.
    void Set(uint8_t value) override;
    float GetGrey() const override;
    void GetRGB(float& red, float& green, float& blue) const override;

    int32_t GetX() const { return m_x; }
    int32_t GetY() const { return m_y; }
    uint8_t* GetRowPointer() const { return m_row; }
    int32_t GetRowStep() const { return m_rowStep; }

private:
    void CheckInside() const;

    CImage* m_image;
    int32_t m_x = 0;
    int32_t m_y = 0;
    uint8_t m_mask = 0x80;
    int32_t m_rowStep = 0;
    uint8_t* m_byte = nullptr;
    uint8_t* m_row = nullptr;
};

#pragma once
// Page formats and the page templates of a part. A page format is a sheet's
// size, margins and per-page margin adjustments, in page units (9144 to the
// inch, 360 to the millimetre). A part's templates say which format each of
// its pages gets: four template formats, a per-page list and a mode.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CEnfReadStream;
class CEnfWriteStream;
class IPropertiesOwner;

// Template-set records of older files have 16-bit margins and no offsets.
constexpr uint16_t kFirstVersionWithFullPageFormat = 518;
// From this version on page formats carry left and right offsets too.
constexpr uint16_t kFirstVersionWithSideOffsets = 578;

constexpr int32_t kPageUnitsPerInch = 9144;
constexpr int32_t kPageUnitsPerMillimetre = 360;

enum PaperKind : int32_t {
    kPaperLetter = 0,
    kPaperA4 = 1,
    kPaperLegal = 2,
    kPaperCustom = 3,
    kPaperNone = 4,
};

enum PageOrientation : int32_t {
    kPortrait = 0,
    kLandscape = 1,
    kOrientationNone = 2,
};

class CPageFormat {
public:
    static constexpr int kStandardRowCount = 24;
    static constexpr int32_t kNoTemplateSlot = 5;

    // Letter, half-inch margins, no paper kind or orientation chosen.
    CPageFormat() = default;

    // Size, margins, paper kind 4, orientation 2 and slot 5; name and
    // offsets stay.
    void ResetToLetter();
    // A row of the standard table (0 to 23); offsets and slot stay.
    void SetStandard(int row);
    void SetSizeFromPixels(int widthPixels, int heightPixels, int dotsPerInch);
    // New size with the content box kept and centred.
    void SetWidth(int32_t width);
    void SetHeight(int32_t height);
    // Orientation 0 takes the kind's portrait size, 1 its landscape size,
    // any other keeps the size; margins stay.
    void SetPaper(int32_t kind, int32_t orientation);
    void ApplyOffsets();
    // Every length by percent / 100; the paper becomes a custom size.
    void Scale(int percent);
    // Lengths, paper kind, orientation and name; not the template slot.
    bool Equals(const CPageFormat& other) const;

    int32_t ContentWidth() const { return paperWidth - leftMargin - rightMargin; }
    int32_t ContentHeight() const { return paperHeight - topMargin - bottomMargin; }

    // The stream record, always written in the current form. Part of a
    // template set, records of older versions are shorter; fields a record
    // lacks keep their values.
    void Write(CEnfWriteStream& stream) const;
    void Read(CEnfReadStream& stream, bool partOfTemplateSet);
    // The page record of files before version 512: lengths in dots at a
    // resolution that is handed back. A resolution of 0 is a damaged file.
    void ReadOld(CEnfReadStream& stream, int& resolution);

    // List texts; preference 48 of `preferences` non-zero means metric units.
    std::string GetDescription(const IPropertiesOwner* preferences) const;
    std::string GetSizeText(const IPropertiesOwner* preferences) const;

    int32_t paperWidth = 77724;
    int32_t paperHeight = 100584;
    int32_t topMargin = 4572;
    int32_t bottomMargin = 4572;
    int32_t leftMargin = 4572;
    int32_t rightMargin = 4572;
    int32_t topOffset = 0;
    int32_t bottomOffset = 0;
    int32_t leftOffset = 0;
    int32_t rightOffset = 0;
    int32_t paperKind = kPaperNone;
    int32_t orientation = kOrientationNone;
    std::string name;
    int32_t templateSlot = kNoTemplateSlot;

    bool operator==(const CPageFormat&) const = default;
};

class CPageTemplates {
public:
    static constexpr int kTemplateCount = 4;

    // Four default formats set up from preferences 50 (paper) and 51
    // (orientation) of the given registry; without one, as a registry
    // without preferences answers (Letter portrait).
    explicit CPageTemplates(const IPropertiesOwner* preferences = nullptr);

    void InitFromPreferences(const IPropertiesOwner* preferences);

    // Template slot 0 for all pages, 1 for the first page, 2 and 3 alternating.
    void SetFormat(int slot, const CPageFormat& format);
    const CPageFormat& FormatAt(int slot) const;
    CPageFormat& FormatAt(int slot);

    // The format of page i by the template mode.
    CPageFormat GetPageFormat(int pageIndex) const;
    void ResetPageCounter() { m_pageCounter = 0; }
    CPageFormat NextPageFormat();

    const std::vector<CPageFormat>& PageFormats() const { return m_pages; }
    std::vector<CPageFormat>& PageFormats() { return m_pages; }
    // Appends a copy named "Recognized page <its 1-based position>".
    void AddRecognizedPage(const CPageFormat& format);
    void EnsurePageCount(int pageIndex);
    // Add to one offset of page i (the list grows to hold it); answer the
    // list size, or 0 without change on an empty list.
    int AddTopOffset(int pageIndex, int32_t delta);
    int AddBottomOffset(int pageIndex, int32_t delta);
    int AddLeftOffset(int pageIndex, int32_t delta);
    int AddRightOffset(int pageIndex, int32_t delta);
    void AppendFormats(const std::vector<CPageFormat>& formats);
    void ScaleAll(int percent);

    int GetMode() const { return m_mode; }
    void SetMode(int mode) { m_mode = mode; }
    int GetPaperKind() const { return m_paperKind; }
    int GetOrientation() const { return m_orientation; }
    void SetPaper(int kind, int orientation);

    // The record inside the part record.
    void Write(CEnfWriteStream& stream) const;
    void Read(CEnfReadStream& stream);

    bool operator==(const CPageTemplates& other) const;

private:
    int AddOffset(int pageIndex, int32_t delta, int32_t CPageFormat::*offset);

    std::vector<CPageFormat> m_pages;
    std::array<CPageFormat, kTemplateCount> m_templates{};
    int m_pageCounter = 0;
    int m_mode = 1;
    int m_paperKind = kPaperNone;
    int m_orientation = kOrientationNone;
};

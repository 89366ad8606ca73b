/*
 * Turns typed setting values into profile entries and stream records, and back. A profile entry is
 * named by the item's id in hexadecimal, and a stream record is a type code byte followed by the
 * value. The read methods pass over that byte without comparing it, so the caller has to pair each
 * record with an item of the right type. Each read method must consume exactly what the matching
 * write method produced, and it also accepts the narrower or older forms that the stream's version
 * calls for.
 */
#include "settings/PropertyItems.h"

#include <charconv>
#include <cmath>

#include "platform/Profile.h"
#include "score/stream/EnfStream.h"

namespace {

CProfile& Profile()
{
    return CProfile::App();
}

// Hundredths rounded to nearest, so that 4.35 stays 4.35; the low 32 bits
// are kept as stored profiles and files hold them.
uint32_t ToHundredths(double value)
{
    // 4.35 * 100.0 comes out slightly below 435 in binary, so a plain cast would cut it to 434.
    return static_cast<uint32_t>(std::llround(value * 100.0));
}

double FromHundredths(uint32_t hundredths)
{
    // The divisor is a double on purpose: 435 / 100 in integers would lose the fraction and give
    // 4.
    return hundredths / 100.0;
}

// Reads a number that streams of older versions hold in one byte.
uint32_t ReadSettingNumber(CEnfReadStream& stream)
{
    // The width has to follow the version, or the reads after this one would start at the wrong
    // byte. A number from an old stream lies between 0 and 255.
    return stream.Version() < kFirstVersionWithWideSettingNumbers ? stream.ReadU8()
                                                                  : stream.ReadU32();
}

} // namespace

std::string ProfileValueName(uint32_t id)
{
    // The name is lower-case hexadecimal without prefix or leading zeros, so id 418 becomes "1a2".
    // A 32-bit id needs at most 8 digits, which fit the buffer. to_chars writes no terminator,
    // hence the explicit end. Another base would no longer find the entries already stored.
    char text[16];
    const auto result = std::to_chars(text, text + sizeof text, id, 16);
    return std::string(text, result.ptr);
}

// ---------------------------------------------------------------- base

CPropertyItem::CPropertyItem(CPropertyItemGroup* group, uint32_t id, char typeCode)
    : m_group(group), m_id(id), m_typeCode(typeCode)
{
}

CPropertyItem::~CPropertyItem() = default;

// The defaults for an item type without a stream form: the stream position does not move in either
// direction.
void CPropertyItem::ReadStream(CEnfReadStream&) {}

void CPropertyItem::WriteStream(CEnfWriteStream&) const {}

// ---------------------------------------------------------------- bool

CPropertyItem_bool::CPropertyItem_bool(CPropertyItemGroup* group, uint32_t id, bool defaultValue)
    : CPropertyValueItem(group, id, kTypeCode, defaultValue)
{
}

void CPropertyItem_bool::SaveToProfile()
{
    Profile().WriteProfileInt(kSettingsSection, ProfileName(), GetValue() ? 1 : 0);
}

bool CPropertyItem_bool::StoredValue() const
{
    const auto stored = Profile().GetInt(kSettingsSection, ProfileName());
    // The presence of the entry is tested before its number, so a stored 0 gives false while a
    // missing entry gives the default.
    return stored ? *stored != 0 : GetDefault();
}

void CPropertyItem_bool::ReadStream(CEnfReadStream& stream)
{
    // Skips the type code that WriteStream puts first; otherwise the code itself would be read as
    // the value.
    stream.ReadU8();
    SetValue(stream.ReadU8() != 0);
}

void CPropertyItem_bool::WriteStream(CEnfWriteStream& stream) const
{
    stream.WriteU8(static_cast<uint8_t>(kTypeCode));
    // The flag has to take one byte, since ReadStream fetches it with ReadU8.
    stream.WriteFlag(GetValue());
}

// ---------------------------------------------------------------- int

CPropertyItem_int::CPropertyItem_int(CPropertyItemGroup* group, uint32_t id, int32_t defaultValue)
    : CPropertyValueItem(group, id, kTypeCode, defaultValue)
{
}

void CPropertyItem_int::SaveToProfile()
{
    Profile().WriteProfileInt(kSettingsSection, ProfileName(), GetValue());
}

int32_t CPropertyItem_int::StoredValue() const
{
    const auto stored = Profile().GetInt(kSettingsSection, ProfileName());
    return stored ? static_cast<int32_t>(*stored) : GetDefault();
}

void CPropertyItem_int::ReadStream(CEnfReadStream& stream)
{
    stream.ReadU8();
    SetValue(static_cast<int32_t>(ReadSettingNumber(stream)));
}

void CPropertyItem_int::WriteStream(CEnfWriteStream& stream) const
{
    stream.WriteU8(static_cast<uint8_t>(kTypeCode));
    // Four bytes, the form ReadSettingNumber expects from kFirstVersionWithWideSettingNumbers on,
    // so the stream being written must carry at least that version. A negative number survives the
    // unsigned read: -1 travels as 0xFFFFFFFF and is cast back to -1.
    stream.WriteI32(GetValue());
}

// ---------------------------------------------------------------- dword

CPropertyItem_dword::CPropertyItem_dword(CPropertyItemGroup* group, uint32_t id,
                                         uint32_t defaultValue)
    : CPropertyValueItem(group, id, kTypeCode, defaultValue)
{
}

void CPropertyItem_dword::SaveToProfile()
{
    Profile().WriteProfileInt(kSettingsSection, ProfileName(), GetValue());
}

uint32_t CPropertyItem_dword::StoredValue() const
{
    const auto stored = Profile().GetInt(kSettingsSection, ProfileName());
    return stored ? static_cast<uint32_t>(*stored) : GetDefault();
}

void CPropertyItem_dword::ReadStream(CEnfReadStream& stream)
{
    stream.ReadU8();
    // Unlike int and double, a dword is read as four bytes whatever the version, so
    // ReadSettingNumber does not fit here.
    SetValue(stream.ReadU32());
}

void CPropertyItem_dword::WriteStream(CEnfWriteStream& stream) const
{
    stream.WriteU8(static_cast<uint8_t>(kTypeCode));
    stream.WriteU32(GetValue());
}

// ---------------------------------------------------------------- double

CPropertyItem_double::CPropertyItem_double(CPropertyItemGroup* group, uint32_t id,
                                           double defaultValue)
    : CPropertyValueItem(group, id, kTypeCode, defaultValue)
{
}

void CPropertyItem_double::SaveToProfile()
{
    // The profile holds a whole number, so two decimals survive: 4.357 is saved as 436 and loads
    // as 4.36, while the item itself keeps 4.357 until it is loaded again.
    Profile().WriteProfileInt(kSettingsSection, ProfileName(), ToHundredths(GetValue()));
}

double CPropertyItem_double::StoredValue() const
{
    const auto stored = Profile().GetInt(kSettingsSection, ProfileName());
    return stored ? FromHundredths(static_cast<uint32_t>(*stored)) : GetDefault();
}

void CPropertyItem_double::ReadStream(CEnfReadStream& stream)
{
    stream.ReadU8();
    // An old record of one byte can hold 2.55 at most.
    SetValue(FromHundredths(ReadSettingNumber(stream)));
}

void CPropertyItem_double::WriteStream(CEnfWriteStream& stream) const
{
    stream.WriteU8(static_cast<uint8_t>(kTypeCode));
    stream.WriteU32(ToHundredths(GetValue()));
}

// ---------------------------------------------------------------- string

CPropertyItem_string::CPropertyItem_string(CPropertyItemGroup* group, uint32_t id,
                                           std::string defaultValue)
    : CPropertyItem_string(group, id, kTypeCode, std::move(defaultValue))
{
}

// Takes the type code as an argument so that a derived class can share the string storage and
// still be told apart by its own code.
CPropertyItem_string::CPropertyItem_string(CPropertyItemGroup* group, uint32_t id, char typeCode,
                                           std::string defaultValue)
    : CPropertyValueItem(group, id, typeCode, std::move(defaultValue))
{
}

void CPropertyItem_string::SaveToProfile()
{
    Profile().WriteProfileString(kSettingsSection, ProfileName(), GetValue());
}

std::string CPropertyItem_string::StoredValue() const
{
    return Profile().GetProfileString(kSettingsSection, ProfileName(), GetDefault());
}

void CPropertyItem_string::ReadStream(CEnfReadStream& stream)
{
    stream.ReadU8();
    SetValue(stream.ReadString());
}

void CPropertyItem_string::WriteStream(CEnfWriteStream& stream) const
{
    // The code comes from the item and not from kTypeCode, because file path items inherit this
    // method and would otherwise be written as plain strings.
    stream.WriteU8(static_cast<uint8_t>(GetTypeCode()));
    stream.WriteString(GetValue());
}

// Differs from a string item in its type code alone. That is enough for FindTyped to reject it, so
// GetPrefString answers "error" for the id of a file path.
CPropertyItem_filepath::CPropertyItem_filepath(CPropertyItemGroup* group, uint32_t id,
                                               std::string defaultValue)
    : CPropertyItem_string(group, id, kTypeCode, std::move(defaultValue))
{
}

// ---------------------------------------------------------------- font

CPropertyItem_font::CPropertyItem_font(CPropertyItemGroup* group, uint32_t id,
                                       LOGFONT defaultValue)
    : CPropertyValueItem(group, id, kTypeCode, std::move(defaultValue))
{
}

void CPropertyItem_font::SaveToProfile()
{
    const LogFontImage image = LogFontToImage(GetValue());
    Profile().WriteProfileBinary(kSettingsSection, ProfileName(),
                                 std::vector<uint8_t>(image.begin(), image.end()));
}

LOGFONT CPropertyItem_font::StoredValue() const
{
    // Starting from the default means that a missing entry leaves a complete font to return.
    LOGFONT font = GetDefault();
    if (const auto stored = Profile().GetProfileBinary(kSettingsSection, ProfileName()))
        ApplyLogFontImage(font, stored->data(), stored->size());
    return font;
}

void CPropertyItem_font::ReadStream(CEnfReadStream& stream)
{
    stream.ReadU8();
    LOGFONT font = GetValue();
    if (stream.Version() < kFirstVersionWithFontSettingRecord) {
        // Older streams hold the font as one image of fixed size. It is read as a whole, so the
        // next record starts at the right byte.
        const std::vector<uint8_t> image = stream.ReadBlob(kLogFontImageSize);
        ApplyLogFontImage(font, image.data(), image.size());
    } else {
        // The order of the fields in both lists is the layout of the record and must match
        // WriteStream. The lists hold pointers so that the loops fill `font` itself and not
        // copies.
        for (int32_t* number : {&font.lfHeight, &font.lfWidth, &font.lfEscapement,
                                &font.lfOrientation, &font.lfWeight})
            *number = stream.ReadI32();
        for (uint8_t* field : {&font.lfItalic, &font.lfUnderline, &font.lfStrikeOut,
                               &font.lfCharSet, &font.lfOutPrecision, &font.lfClipPrecision,
                               &font.lfQuality, &font.lfPitchAndFamily})
            *field = stream.ReadU8();
        font.lfFaceName = stream.ReadStringToBuffer(kLogFontFaceCapacity);
    }
    SetValue(std::move(font));
}

void CPropertyItem_font::WriteStream(CEnfWriteStream& stream) const
{
    const LOGFONT& font = GetValue();
    stream.WriteU8(static_cast<uint8_t>(kTypeCode));
    // Writes the field by field form alone, so the stream's version must be at least
    // kFirstVersionWithFontSettingRecord for ReadStream to understand it. After the type code come
    // 5 * 4 + 8 = 28 bytes of numbers, then the face name.
    for (int32_t number : {font.lfHeight, font.lfWidth, font.lfEscapement, font.lfOrientation,
                           font.lfWeight})
        stream.WriteI32(number);
    for (uint8_t field : {font.lfItalic, font.lfUnderline, font.lfStrikeOut, font.lfCharSet,
                          font.lfOutPrecision, font.lfClipPrecision, font.lfQuality,
                          font.lfPitchAndFamily})
        stream.WriteU8(field);
    stream.WriteString(font.lfFaceName);
}

// ---------------------------------------------------------------- command

CPropertyItem_command::CPropertyItem_command(CPropertyItemGroup* group, uint32_t id,
                                             uint32_t commandId)
    : CPropertyItem(group, id, kTypeCode), m_commandId(commandId)
{
}

// ---------------------------------------------------------------- factory

std::unique_ptr<CPropertyItem> CreatePropertyItemOfType(char typeCode, uint32_t id)
{
    // The items made here have no group and a neutral default, which for a font is DefaultLogFont.
    // A new type needs a case here and a code of its own, since equal case labels do not compile.
    switch (typeCode) {
    case CPropertyItem_dword::kTypeCode:
        return std::make_unique<CPropertyItem_dword>(nullptr, id, 0);
    case CPropertyItem_bool::kTypeCode:
        return std::make_unique<CPropertyItem_bool>(nullptr, id, false);
    case CPropertyItem_double::kTypeCode:
        return std::make_unique<CPropertyItem_double>(nullptr, id, 0.0);
    case CPropertyItem_font::kTypeCode:
        return std::make_unique<CPropertyItem_font>(nullptr, id, DefaultLogFont());
    case CPropertyItem_int::kTypeCode:
        return std::make_unique<CPropertyItem_int>(nullptr, id, 0);
    case CPropertyItem_filepath::kTypeCode:
        return std::make_unique<CPropertyItem_filepath>(nullptr, id, std::string());
    case CPropertyItem_string::kTypeCode:
        return std::make_unique<CPropertyItem_string>(nullptr, id, std::string());
    default:
        // Command items have no case and end up here like an unknown code. The caller has to test
        // for null, and nothing here tells how long the record of such a code is.
        return nullptr;
    }
}

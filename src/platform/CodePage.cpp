/*
 * Converts text between UTF-8 and the stored encodings through iconv, and cuts text to fit
 * fixed-size fields. Decoding, encoding and the code-page-1252 test share one conversion loop and
 * differ in the replacement text and in whether they ask if anything was lost. FitToCapacity uses
 * that test to choose between counting characters and counting bytes.
 */
#include "platform/CodePage.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace {

const char* IconvName(int encoding)
{
    switch (encoding) {
    case kEncodingCp1252:
        return "CP1252";
    case kEncodingCp932:
        return "CP932";
    case kEncodingUtf8:
        return "UTF-8";
    default:
        return nullptr;
    }
}

// Converts with iconv; an input sequence that cannot be converted is replaced
// by `replacement` (already in the target encoding) and skipped.
std::string Convert(std::string_view in, const char* from, const char* to,
                    std::string_view replacement, bool* lossless = nullptr)
{
    if (lossless)
        *lossless = true;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    std::string out;
    // A first guess at the size; the loop grows the buffer when it proves too small.
    out.resize(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    while (srcLeft > 0) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1))
            break;
        // The output is full. iconv has already advanced both pointers past what it converted, so
        // the loop resumes from there. Resizing may move the buffer, hence dst is rebuilt from the
        // number of bytes used.
        if (errno == E2BIG) {
            const std::size_t used = out.size() - dstLeft;
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = out.size() - used;
            continue;
        }
        // EILSEQ or EINVAL: replace one input unit (a whole UTF-8 character).
        if (lossless)
            *lossless = false;
        std::size_t skip = 1;
        if (std::string_view(from) == "UTF-8") {
            const auto lead = static_cast<unsigned char>(*src);
            // The lead byte tells the character's length: 0xC3 means 2 bytes, 0xE3 means 3.
            // Skipping all of them yields one replacement per character instead of one per byte. A
            // character cut off at the end of the input is limited to the bytes left.
            skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (skip > srcLeft)
                skip = srcLeft;
        }
        src += skip;
        srcLeft -= skip;
        if (dstLeft < replacement.size() + 1) {
            const std::size_t used = out.size() - dstLeft;
            out.resize(out.size() * 2 + replacement.size());
            dst = out.data() + used;
            dstLeft = out.size() - used;
        }
        for (char c : replacement) {
            *dst++ = c;
            --dstLeft;
        }
    }
    iconv_close(cd);
    // Drops the unused tail of the buffer.
    out.resize(out.size() - dstLeft);
    return out;
}

std::size_t Utf8CharLength(unsigned char lead)
{
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

} // namespace

std::string DecodeToUtf8(std::string_view bytes, int encoding)
{
    const char* name = IconvName(encoding);
    if (!name)
        return {};
    // The three bytes are U+FFFD in UTF-8.
    return Convert(bytes, name, "UTF-8", "\xEF\xBF\xBD");
}

std::string EncodeFromUtf8(std::string_view utf8, int encoding)
{
    const char* name = IconvName(encoding);
    if (!name)
        return {};
    // UTF-8 is handed back unchanged, without a check that it is valid.
    if (encoding == kEncodingUtf8)
        return std::string(utf8);
    return Convert(utf8, "UTF-8", name, "?");
}

std::optional<std::string> ToCp1252(std::string_view utf8)
{
    bool lossless = true;
    std::string out = Convert(utf8, "UTF-8", "CP1252", "?", &lossless);
    if (!lossless)
        return std::nullopt;
    return out;
}

std::string FitToCapacity(std::string_view utf8, std::size_t capacity)
{
    if (capacity == 0)
        return {};
    // One byte is kept for the terminator.
    const std::size_t room = capacity - 1;
    if (ToCp1252(utf8)) {
        // One code-page character per UTF-8 character.
        std::size_t chars = 0;
        std::size_t i = 0;
        // Counts characters but advances in UTF-8 bytes. With capacity 4, "éàüö" keeps three
        // characters, which are 6 bytes here and 3 in code page 1252.
        while (i < utf8.size() && chars < room) {
            i += Utf8CharLength(static_cast<unsigned char>(utf8[i]));
            ++chars;
        }
        // A truncated last character can push i past the end, so it is limited to the text's size.
        return std::string(utf8.substr(0, std::min(i, utf8.size())));
    }
    std::size_t end = 0;
    while (end < utf8.size()) {
        // Takes a character only if all of its bytes fit. With capacity 6, two 3-byte characters
        // would need 6 of the 5 free bytes, so only the first stays.
        const std::size_t next = end + Utf8CharLength(static_cast<unsigned char>(utf8[end]));
        if (next > room)
            break;
        end = next;
    }
    return std::string(utf8.substr(0, std::min(end, utf8.size())));
}

std::string_view UpToNul(std::string_view text)
{
    const std::size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

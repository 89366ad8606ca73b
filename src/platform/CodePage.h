#pragma once
// Conversion between UTF-8, the program's text form in memory, and the two
// code pages that stored files use.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Text encodings as stored files number them.
enum TextEncoding : int {
    kEncodingCp1252 = 1,
    kEncodingCp932 = 2,
    kEncodingUtf8 = 3,
};

// Decodes bytes of an encoding into UTF-8. Bytes that are not valid in the
// encoding become U+FFFD; an unknown encoding gives an empty text.
std::string DecodeToUtf8(std::string_view bytes, int encoding);

// Encodes UTF-8 into an encoding; characters without a form there become
// that code page's default character '?'. An unknown encoding gives "".
std::string EncodeFromUtf8(std::string_view utf8, int encoding);

// The code-page-1252 form of a UTF-8 text, or nothing when a character has none.
std::optional<std::string> ToCp1252(std::string_view utf8);

// Cuts a UTF-8 text to fit a fixed buffer of `capacity` bytes, terminator
// included: its code-page-1252 length when it has that form, else its UTF-8
// length, cut on a character boundary.
std::string FitToCapacity(std::string_view utf8, std::size_t capacity);

// The text before the first zero byte.
std::string_view UpToNul(std::string_view text);

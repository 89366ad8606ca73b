#pragma once
// Characters of the UTF-8 texts the drawing code measures: columns count
// characters, not bytes.

#include <string>
#include <string_view>
#include <vector>

// The characters of a text; a byte that starts no valid character counts
// as one character of that byte's value.
std::vector<char32_t> DecodeUtf8Characters(std::string_view text);
// One character as UTF-8.
std::string EncodeUtf8Character(char32_t character);
inline int Utf8CharacterCount(std::string_view text)
{
    return static_cast<int>(DecodeUtf8Characters(text).size());
}

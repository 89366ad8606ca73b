#pragma once
// The instrument-template text: its line formats and the built-in table.

#include <cstdint>
#include <string>
#include <string_view>

// "%d, %d, %d,\n"
std::string FormatInstrumentTemplateHeader(int count, int instrumentNameSet, int drumNameSet);
// One entry line; the name and abbreviation are UTF-8 and stored in code page 1252.
std::string FormatInstrumentTemplateLine(int index, std::string_view name,
                                         std::string_view abbreviation, int program,
                                         int transposition, int32_t colour);

// The 69 built-in templates, in the writer's format.
const std::string& BuiltInInstrumentTemplateText();

#pragma once
// The program's texts by numeric id, loaded from the embedded string table.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// The text of a string-table id, or an empty text when the id is unknown.
const std::string& LoadResString(uint32_t id);

// True when the table holds the id.
bool HasResString(uint32_t id);

// The text of an id with "%1", "%2", ... replaced by the arguments in order.
std::string FormatResString(uint32_t id, std::initializer_list<std::string_view> args);

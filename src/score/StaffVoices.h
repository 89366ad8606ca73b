#pragma once
// Voices of staves: which voices each staff of a part uses, and selecting
// the symbols of chosen voices on a staff.

#include <cstdint>
#include <vector>

class CPart;
class CStaff;

// One mask per non-ossia staff of the part: bit v set when voice v (0 to 3) is used on it.
void GetVoiceMasks(const CPart& part, std::vector<uint16_t>& masks);

// Selects, in every measure and spanning symbol of the staff, the symbols of
// the listed voices and every symbol that belongs to no voice.
void SelectVoices(CStaff& staff, const int* voices, int count);

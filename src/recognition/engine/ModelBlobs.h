#pragma once
// The trained models built into the program (net weight streams, the
// character classifier's models), looked up by file name. A model that has
// not been trained yet has none (an empty span).

#include <cstdint>
#include <span>
#include <string_view>

namespace tessel {

std::span<const unsigned char> ModelBlob(std::string_view fileName);

// Test seam: makes ModelBlob answer bytes for fileName (an empty span for "none")
// until ClearModelBlobsForTesting. Not for use while nets load on other threads.
void SetModelBlobForTesting(std::string_view fileName, std::span<const unsigned char> bytes);
void ClearModelBlobsForTesting();
// Changes with every call of the two above.
uint64_t ModelBlobGeneration();

} // namespace tessel

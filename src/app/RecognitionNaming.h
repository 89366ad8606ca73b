#pragma once
// The name a recognised score gets: the first page's file name with ".enf",
// in the folder of setting 266.

#include <string>

// `firstPageFile` is the first page item's file (empty: no page).
std::string RecognizedScorePath(const std::string& folder, const std::string& firstPageFile);

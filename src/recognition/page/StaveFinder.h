#pragma once
// The ways of finding a page's staves in its run tables, each chosen by its
// name: "classic" (long runs traced into five-line staves) and "layout"
// (line pieces grouped into staves of any number of lines, for tablature,
// percussion and split systems).

#include <string_view>

class CPageRecognizer;

class IStaveFinder {
public:
    virtual ~IStaveFinder() = default;
    virtual std::string_view Name() const = 0;
    // Fills the page's stave table from its run tables: 1 when the finder
    // ran (the table may still be empty), 0 when the page failed.
    virtual int FindStaves(CPageRecognizer& page) const = 0;
    // True for a finder that writes groups of any number of lines as staves
    // and bridges the gaps in a line itself.
    virtual bool WritesLineGroups() const = 0;
};

// The finder of that name; null when there is none.
const IStaveFinder* StaveFinderNamed(std::string_view name);

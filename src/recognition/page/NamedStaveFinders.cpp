/*
 * Looks up a stave finder by name: StaveFinderNamed walks a fixed table of two stateless entries,
 * and the chosen entry passes FindStaves on to the page recogniser.
 */
#include "recognition/page/StaveFinder.h"

#include "recognition/page/PageRecognizer.h"

namespace {

class CClassicFinderEntry final : public IStaveFinder {
public:
    std::string_view Name() const override { return "classic"; }
    int FindStaves(CPageRecognizer& page) const override { return page.FindStavesClassic(); }
    bool WritesLineGroups() const override { return false; }
};

class CLayoutFinderEntry final : public IStaveFinder {
public:
    std::string_view Name() const override { return "layout"; }
    int FindStaves(CPageRecognizer& page) const override { return page.RunLayoutStaveFinder(); }
    bool WritesLineGroups() const override { return true; }
};

const CClassicFinderEntry kClassic;
const CLayoutFinderEntry kLayout;
const IStaveFinder* const kFinders[] = {&kClassic, &kLayout};

} // namespace

// The match is exact, and an unknown name gives null. The entries are static, so the caller must
// not delete them.
const IStaveFinder* StaveFinderNamed(std::string_view name)
{
    for (const IStaveFinder* finder : kFinders)
        if (finder->Name() == name)
            return finder;
    return nullptr;
}

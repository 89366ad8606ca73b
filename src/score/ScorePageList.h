#pragma once
// A part's pages. Pages belong to layout, which deletes them (through
// ILayoutServices).

#include <memory>
#include <vector>

class CScorePage;

struct CScorePageDeleter {
    CScorePageDeleter() = default;
    // A page made with std::make_unique joins a part's list.
    CScorePageDeleter(std::default_delete<CScorePage>) {}
    void operator()(CScorePage* page) const;
};

using ScorePageList = std::vector<std::unique_ptr<CScorePage, CScorePageDeleter>>;

// Notes read from rendered pages through the sign driver: stems, heads,
// ledger lines, flags, dots and accidentals into the page score.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "RunFixtures.h"
#include "recognition/engine/Tessel.h"
#include "recognition/localisers/PageLocalizer.h"
#include "recognition/localisers/StaveLocalizer.h"
#include "recognition/run/PageScoreBuilder.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Note.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// The dot net answers "dot" for every window; the others are not loaded.
class DotEngine : public tessel::Tessel {
protected:
    tessel::SymbolData Classify(tessel::LearnedNet& net, const XYWHRect& rect) override {
        tessel::SymbolData d;
        if (dynamic_cast<tessel::DotNet*>(&net)) {
            d.x = rect.x, d.y = rect.y, d.width = rect.width, d.height = rect.height;
            d.classCode = 15;
        }
        return d;
    }
};

struct ReadNote {
    int code = 0;
    int dots = 0;
    std::vector<int> steps;  // bottom line 128, upward
    std::vector<int> accidentals;
};

struct LocatedStem {
    int left = 0;
    int down = 0;
    std::vector<int> steps;
    std::vector<int> filled;
};

struct PageRead {
    std::vector<std::vector<ReadNote>> staves;  // per stave, left to right
    std::vector<std::vector<LocatedStem>> located;
};

PageRead ReadFixture(const char* name) {
    PageRead read;
    RunDocument document;
    PageList pages;
    pages.Group("notes").Page(PageFixture(name));
    CRecognitionRun run(*document.score, &pages.list, nullptr, RecognitionOptions{});
    run.Hooks().afterStage = [&](int stage, SignStageContext& context) {
        if (stage == 12 && std::getenv("NOTES_DEBUG")) {
            for (int n = 0; n < context.localizer.GetStaveCount(); ++n) {
                CStaveLocalizer& stave = *context.localizer.GetStaveAt(n);
                std::printf("stage12 stave %d:", n);
                for (int i = stave.StemCount() - 1; i >= 0; --i) {
                    const LTRBRect& r = stave.GetStem(i).stemRect;
                    std::printf(" (%d,%d-%d,%d)", r.left, r.top, r.right, r.bottom);
                }
                std::printf("\n");
            }
        }
        if (stage == 13) {
            for (int n = 0; n < context.localizer.GetStaveCount(); ++n) {
                CStaveLocalizer& stave = *context.localizer.GetStaveAt(n);
                std::vector<LocatedStem> stems;
                for (int i = stave.StemCount() - 1; i >= 0; --i) {
                    CLocStem& s = stave.GetStem(i);
                    LocatedStem l{s.stemRect.left, s.down, {}, {}};
                    s.SortHeads();
                    for (int h = 0; h < s.headCount; ++h) {
                        l.steps.push_back(s.headOrder[size_t(h)]->step);
                        l.filled.push_back(s.headOrder[size_t(h)]->filled);
                    }
                    stems.push_back(l);
                }
                read.located.push_back(stems);
            }
        }
        if (stage == 19) {
            const CSystemManager& grid = context.builder.GetPart()->GetSystemManager();
            const int staves = context.builder.GetStaveCount(0);
            (void)staves;
            for (int s = 0; s < grid.GetSystemCount(); ++s) {
                const CSystem* system = grid.GetSystem(s);
                for (int m = 0; m < system->GetMeasureCount(); ++m) {
                    (void)m;
                }
            }
        }
        return true;
    };
    run.SetPageFunction([&](CRecogThread& worker, RecogPageInfo& info, IProgressJob* row) {
        worker.Recognizer().factories.engine = [] { return std::make_unique<DotEngine>(); };
        const int result = worker.Recognizer().RecognizePage(info, row);
        if (std::getenv("NOTES_DEBUG")) {
            std::printf("page result %d staves %d\n", result, int(worker.Recognizer().Staves().count));
            for (const auto& e : worker.Recognizer().report.entries) std::printf("report: %s\n", e.text.c_str());
        }
        // Bars of the page in order; a stave's measures across the bars of its line.
        const std::vector<CSystem*>& lines = worker.builder->PageSystems();
        const CSystemManager& grid = worker.builder->GetPart()->GetSystemManager();
        for (size_t line = 0; line < lines.size(); ++line) {
            std::vector<ReadNote> notes;
            int first = -1, last = grid.GetSystemCount();
            for (int s = 0; s < grid.GetSystemCount(); ++s) {
                if (grid.GetSystem(s) == lines[line]) first = s;
                if (line + 1 < lines.size() && grid.GetSystem(s) == lines[line + 1]) last = s;
            }
            for (int s = std::max(first, 0); s < last; ++s) {
                const CSystem* system = grid.GetSystem(s);
                for (int m = 0; m < system->GetMeasureCount(); ++m)
                    for (CMeasureChunk* chunk : system->GetMeasure(m)->GetChunks()) {
                        auto* column = dynamic_cast<CVerticalEventChunk*>(chunk);
                        if (!column) continue;
                        std::vector<CDurationChunk*> members;
                        column->CollectMembers(members);
                        for (CDurationChunk* member : members) {
                            auto* stem = dynamic_cast<CStemChunk*>(member);
                            if (!stem) continue;
                            ReadNote note{stem->GetDurationCode(), stem->GetDots(), {}, {}};
                            for (const auto& head : stem->GetHeads()) {
                                note.steps.push_back(head->GetStep() - 32640);
                                note.accidentals.push_back(head->GetAccidental());
                            }
                            std::sort(note.steps.begin(), note.steps.end());
                            notes.push_back(note);
                        }
                    }
            }
            read.staves.push_back(notes);
        }
        return result;
    });
    CHeadlessRecognitionProgress job(1);
    CScriptedMessages messages;
    run.RunRecognition(job);
    if (std::getenv("NOTES_DEBUG"))
        for (const auto& m : messages.Messages()) std::printf("message: %s\n", m.text.c_str());
    return read;
}

void Dump(const PageRead& read) {
    for (size_t s = 0; s < read.located.size(); ++s) {
        std::printf("stave %zu located:", s);
        for (const LocatedStem& l : read.located[s]) {
            std::printf(" [x%d %s", l.left, l.down ? "d" : "u");
            for (size_t h = 0; h < l.steps.size(); ++h) std::printf(" %d%s", l.steps[h], l.filled[h] ? "f" : "o");
            std::printf("]");
        }
        std::printf("\n");
    }
    for (size_t s = 0; s < read.staves.size(); ++s) {
        std::printf("stave %zu notes:", s);
        for (const ReadNote& n : read.staves[s]) {
            std::printf(" [c%d d%d", n.code, n.dots);
            for (size_t h = 0; h < n.steps.size(); ++h) std::printf(" %d/%d", n.steps[h], n.accidentals[h]);
            std::printf("]");
        }
        std::printf("\n");
    }
}

TEST(RenderedNotes, Debug) {
    Dump(ReadFixture("notes-scale.tif"));
    Dump(ReadFixture("notes-mixed.tif"));
}

}  // namespace

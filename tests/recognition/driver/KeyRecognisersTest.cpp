// The key-signature recognisers of the step "stems-and-heads" on rendered pages: the keys of
// the template search are forgotten after the step "start-signs" and the recognisers must
// find them again, with a musical-symbols net that answers 120, 121 or 122
// on the true accidentals.

#include <algorithm>
#include <memory>
#include <vector>

#include "RunFixtures.h"
#include "recognition/signs/SignDriver.h"
#include "recognition/engine/Tessel.h"
#include "recognition/signs/LocMgrKeySign.h"
#include "recognition/signs/PageLocalizer.h"
#include "recognition/signs/WorkImageMask.h"
#include "recognition/page/PageRecognizer.h"

namespace {

struct TrueAccidental {
    LTRBRect rect;
    int code;
};
using Truth = std::vector<TrueAccidental>;

// Answers a box of the musical-symbols net whose centre lies on a true accidental.
class AccidentalEngine : public tessel::Tessel {
public:
    explicit AccidentalEngine(std::shared_ptr<Truth> truth) : m_truth(std::move(truth)) {}

protected:
    tessel::SymbolData Classify(tessel::LearnedNet& net, const XYWHRect& rect) override {
        tessel::SymbolData d;
        d.x = rect.x, d.y = rect.y, d.width = rect.width, d.height = rect.height;
        if (!dynamic_cast<tessel::MusicalSymbolsNet*>(&net)) return d;
        const int cx = rect.x + rect.width / 2, cy = rect.y + rect.height / 2;
        for (const TrueAccidental& a : *m_truth)
            if (cx >= a.rect.left && cx < a.rect.right && cy >= a.rect.top && cy < a.rect.bottom) d.classCode = a.code;
        return d;
    }

private:
    std::shared_ptr<Truth> m_truth;
};

struct KeyRead {
    int stave, count, flats, recognised;
    friend bool operator<(const KeyRead& a, const KeyRead& b) {
        return std::tie(a.stave, a.count, a.flats) < std::tie(b.stave, b.count, b.flats);
    }
};

// The keys held after the step "stem-refinement" when the recognisers alone look for them.
std::vector<KeyRead> RecogniseKeys(const char* fixture, int& truthCount, CLocMgrKeySign::ResultGroups* groups = nullptr) {
    RunDocument document;
    PageList pages;
    pages.Group("keys").Page(PageFixture(fixture));
    CRecognitionRun run(*document.score, &pages.list, nullptr, WithoutText());
    auto truth = std::make_shared<Truth>();
    std::vector<KeyRead> keys;
    run.Hooks().afterStep = [&](const SignStep& step, SignStageContext& c) {
        CLocMgrKeySign& manager = c.localizer.keySigns;
        if (step.name == "start-signs") {
            for (int i = 0; i < manager.GetCount(); ++i) {
                const auto& key = manager.GetKey(i);
                for (int k = 0; k < key.count; ++k)
                    truth->push_back({key.accidentals[size_t(k)], key.flats ? 121 : 120});
            }
            manager.Clear();
        }
        if (step.name == "stem-refinement" && groups) *groups = manager.candidates;
        if (step.name == "stem-refinement")
            for (int i = 0; i < manager.GetCount(); ++i) {
                const auto& key = manager.GetKey(i);
                keys.push_back({key.stave, key.count, key.flats, key.recognised});
            }
        return true;
    };
    run.SetPageFunction([&](CRecogThread& worker, RecogPageInfo& info, IProgressJob* row) {
        worker.Recognizer().factories.engine = [truth] { return std::make_unique<AccidentalEngine>(truth); };
        return worker.Recognizer().RecognizePage(info, row);
    });
    CHeadlessRecognitionProgress job(1);
    CScriptedMessages messages;
    EXPECT_TRUE(run.RunRecognition(job));
    for (const auto& m : messages.Messages()) ADD_FAILURE() << m.text;
    truthCount = int(truth->size());
    std::sort(keys.begin(), keys.end());
    return keys;
}

TEST(KeyRecognisers, FindTheRenderedKeysOfEveryClef) {
    // tests/fixtures/pages/keys: D and E flat major on treble staves, B and
    // A flat major on bass, A and G flat major on alto, C sharp and B flat
    // major on tenor staves.
    int truth = 0;
    CLocMgrKeySign::ResultGroups groups;
    const std::vector<KeyRead> keys = RecogniseKeys("keys.tif", truth, &groups);
    EXPECT_EQ(truth, 2 + 3 + 5 + 4 + 3 + 6 + 7 + 2);
    std::vector<std::tuple<int, int, int>> found;
    for (const KeyRead& k : keys) {
        EXPECT_EQ(k.recognised, 1);
        found.emplace_back(k.stave, k.count, k.flats);
    }
    const std::vector<std::tuple<int, int, int>> expected = {{0, 2, 0}, {1, 3, 1}, {2, 5, 0}, {3, 4, 1},
                                                             {4, 3, 0}, {5, 6, 1}, {6, 7, 0}, {7, 2, 1}};
    EXPECT_EQ(found, expected);
    // B major in the bass by the bass sharp recogniser, all five on their own steps.
    const auto& bass = groups[2];
    EXPECT_TRUE(std::any_of(bass.begin(), bass.end(), [](const auto& r) { return r.stave == 2 && r.count == 5; }));
    // Flats of the treble by the treble flat recogniser, of alto and tenor by the flat recogniser.
    const auto has = [&](int group, int stave, int count) {
        const auto& g = groups[size_t(group)];
        return std::any_of(g.begin(), g.end(), [&](const auto& r) { return r.stave == stave && r.count == count; });
    };
    EXPECT_TRUE(has(1, 1, 3));
    EXPECT_TRUE(has(3, 5, 6));
    EXPECT_TRUE(has(4, 6, 7));  // C sharp major in the tenor by the C-clef recogniser
}

TEST(KeyRecognisers, StageSixteenErasesTheLocatedKeysFromThePage) {
    RunDocument document;
    PageList pages;
    pages.Group("keys").Page(PageFixture("keys.tif"));
    CRecognitionRun run(*document.score, &pages.list, nullptr, WithoutText());
    int keys = 0, inkBefore = 0, inkAfter = 0, saved = 0;
    run.Hooks().afterStep = [&](const SignStep& step, SignStageContext& c) {
        const CPageBitmap& bitmap = c.page.bitmap;
        const auto ink = [&](const LTRBRect& r) {
            int n = 0;
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right;) {
                    int start = x, end = 0;
                    const int colour = bitmap.FindRowRun(start, end, y);
                    end = std::min(end, r.right);
                    if (end <= x) break;
                    if (colour == 0) n += end - x;
                    x = end;
                }
            return n;
        };
        const auto sum = [&] {
            int n = 0;
            for (int i = 0; i < c.localizer.keySigns.GetCount(); ++i) {
                const auto& key = c.localizer.keySigns.GetKey(i);
                for (int k = 0; k < key.count; ++k) n += ink(key.accidentals[size_t(k)]);
            }
            return n;
        };
        if (step.name == "octave-zones") {
            keys = c.localizer.keySigns.GetCount();
            inkBefore = sum();
            EXPECT_EQ(c.workImage, nullptr);
        }
        if (step.name == "mask-located") {
            inkAfter = sum();
            EXPECT_NE(c.workImage, nullptr);
            const CWorkImage* copy = c.localizer.SavedMask();
            EXPECT_NE(copy, nullptr);
            if (copy && c.workImage) {
                EXPECT_EQ(copy->width, c.workImage->width);
                for (int i = 0; i < c.localizer.keySigns.GetCount(); ++i) {
                    const LTRBRect& r = c.localizer.keySigns.GetKey(i).accidentals[0];
                    for (int y = r.top; y < r.bottom; ++y)
                        for (int x = r.left; x < r.right; ++x) saved += copy->IsInk(x, y) ? 1 : 0;
                }
            }
        }
        return true;
    };
    CHeadlessRecognitionProgress job(1);
    CScriptedMessages messages;
    ASSERT_TRUE(run.RunRecognition(job));
    EXPECT_EQ(keys, 8);
    EXPECT_GT(inkBefore, 1000);
    EXPECT_GT(saved, 200);  // the copy before masking keeps them
    // The stave lines are painted back; the accidentals' own ink is gone.
    EXPECT_LT(inkAfter * 3, inkBefore);
}

}  // namespace

#include "score/Measure.h"
#include "score/System.h"
#include "score/symbols/KeySignature.h"
#include "recognition/build/PageScoreBuilder.h"

namespace {

// tests/fixtures/pages/keys-<clef>: per stave one major key after the clef,
// 0 to 7 sharps, then 1 to 7 flats (alto and tenor) or 1 to 6 (treble and
// bass). Each page's keys as they reach its page score: + sharps, - flats,
// 0 none; the net answers on the boxes of the keys the step "start-signs" located.
std::vector<int> PageScoreKeys(const char* fixture) {
    RunDocument document;
    PageList pages;
    pages.Group("keys").Page(PageFixture(fixture));
    CRecognitionRun run(*document.score, &pages.list, nullptr, WithoutText());
    auto truth = std::make_shared<Truth>();
    run.Hooks().afterStep = [&](const SignStep& step, SignStageContext& c) {
        if (step.name != "start-signs") return true;
        for (int i = 0; i < c.localizer.keySigns.GetCount(); ++i) {
            const auto& key = c.localizer.keySigns.GetKey(i);
            for (int k = 0; k < key.count; ++k) truth->push_back({key.accidentals[size_t(k)], key.flats ? 121 : 120});
            for (int k = 0; k < key.naturalCount; ++k) truth->push_back({key.naturals[size_t(k)], 122});
        }
        return true;
    };
    std::vector<int> keys;
    run.SetPageFunction([&](CRecogThread& worker, RecogPageInfo& info, IProgressJob* row) {
        worker.Recognizer().factories.engine = [truth] { return std::make_unique<AccidentalEngine>(truth); };
        const int result = worker.Recognizer().RecognizePage(info, row);
        for (CSystem* system : worker.builder->PageSystems()) {
            const CMeasure* m = system->GetMeasure(0);
            const CKeySignatureChunk* key = m && m->OwnsKeySignature() ? m->GetKeySignature() : nullptr;
            keys.push_back(!key ? 0 : key->GetKind() == kSharpKind ? key->GetCount() : -key->GetCount());
        }
        return result;
    });
    CHeadlessRecognitionProgress job(1);
    CScriptedMessages messages;
    EXPECT_TRUE(run.RunRecognition(job));
    for (const auto& m : messages.Messages()) ADD_FAILURE() << m.text;
    return keys;
}

TEST(KeyRecognisers, EveryRenderedKeyOfEveryClefReachesThePageScore) {
    const struct {
        const char* fixture;
        int flats;
    } pages[] = {{"keys-treble.tif", 6}, {"keys-bass.tif", 6}, {"keys-alto.tif", 7}, {"keys-tenor.tif", 7}};
    for (const auto& page : pages) {
        std::vector<int> expected;
        for (int n = 0; n <= 7; ++n) expected.push_back(n);
        for (int n = 1; n <= page.flats; ++n) expected.push_back(-n);
        EXPECT_EQ(PageScoreKeys(page.fixture), expected) << page.fixture;
    }
}

}  // namespace

// The score view during playback: the sounding notes are marked and the view
// follows them, to the next page when they are there.

#include "AppFixture.h"

#include "editing/ScoreEditController.h"
#include "midi/Midi.h"
#include "midi/MidiGrid.h"
#include "midi/MidiPart.h"
#include "platform/TimerLibrary.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// The highlighted heads of a bar.
int MarkedHeads(const CScore& score, int bar)
{
    int marked = 0;
    // The bar number goes in unchanged as a system index, and the heads of that system's measures
    // are added up. An index without a system leaves the count at 0.
    const CSystem* system = score.GetPart(0)->GetSystemManager().GetSystem(bar);
    for (int slot = 0; system && slot < system->GetMeasureCount(); ++slot)
        if (const CMeasure* measure = system->GetMeasure(slot))
            for (const CVerticalEventChunk* column : measure->GetVerticalEvents())
                for (int voice = 0; voice < 4; ++voice)
                    if (const auto* stem = dynamic_cast<const CStemChunk*>(column->GetVoiceChunk(voice)))
                        for (const auto& head : stem->GetHeads())
                            marked += head->IsHighlighted() ? 1 : 0;
    return marked;
}

} // namespace

TEST_F(AppTest, PlaybackMarksTheSoundingNotesAndTheViewFollowsThemToTheNextPage)
{
    CMelvora4View& view = OpenScoreView();
    CScoreEditController* controller = view.GetController();
    ASSERT_NE(controller, nullptr);
    ASSERT_EQ(controller->GetPageIndex(), 0);
    const int startY = view.Scroll().Y();
    CMidi* midi = document->GetMidi();
    CMidiPart* part = midi->GetPart(0);
    // The checks below count marks on indices 0 to 15, so the part must hold at least 16 systems
    // for them to mean something.
    ASSERT_GE(part->GetSystemCount(), 16);
    CTimerLibrary* library = GetTimerLibrary();
    ASSERT_NE(library, nullptr);
    midi->Play();
    ProcessEvents();
    ASSERT_TRUE(midi->IsPlaying());
    int64_t now = 0;
    // `now` lives outside the lambda, so a second call goes on where the first one stopped, and
    // `limit` is a point on that clock rather than a duration. The condition is tested before a
    // step: with a limit of 1,000,000 and steps of 1000 the first call makes at most 1000 steps.
    // Events are processed after a step so that the view can react to what the library sent.
    const auto runUntil = [&](int64_t limit, int64_t step, const std::function<bool()>& done) {
        for (; now < limit && !done(); now += step) {
            library->RunUntil(now + step);
            ProcessEvents();
        }
    };
    const auto markedOn = [&](int first, int last) {
        int marked = 0;
        for (int bar = first; bar <= last; ++bar)
            marked += MarkedHeads(*document->GetScore(), bar);
        return marked;
    };
    // The first notes sound on the first page: marked, nothing scrolls.
    runUntil(1'000'000, 1000, [&] { return markedOn(0, 0) > 0; });
    // The run also ends when its limit is reached, so the condition is checked once more here.
    EXPECT_GT(markedOn(0, 0), 0);
    EXPECT_EQ(controller->GetPageIndex(), 0);
    EXPECT_EQ(view.Scroll().Y(), startY);
    // Later ones on the second page: the view follows them there.
    runUntil(60'000'000, 5000, [&] { return markedOn(8, 15) > 0; });
    EXPECT_GT(markedOn(8, 15), 0);
    EXPECT_EQ(markedOn(0, 3), 0) << "the first bars' marks went when their notes ended";
    EXPECT_GT(view.Scroll().Y(), startY);
    const std::filesystem::path specimens = std::filesystem::current_path() / "specimens";
    std::filesystem::create_directories(specimens);
    // The picture lands under the working directory. A later run overwrites it.
    const std::filesystem::path picture = specimens / "playback-highlight.png";
    EXPECT_TRUE(view.RenderVisible().save(QString::fromStdString(picture.string())));
    std::cout << "specimen: " << picture.string() << "\n";

    // Stopping takes the marks away.
    app->OnCommand(ID_PLAY_STOP);
    ProcessEvents();
    EXPECT_FALSE(midi->IsPlaying());
    EXPECT_EQ(markedOn(0, 15), 0);
}

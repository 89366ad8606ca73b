#include "ScoreBars.h"

#include <algorithm>
#include <map>

#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/Note.h"
#include "score/symbols/Rest.h"
#include "score/symbols/Stem.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/VerticalEvent.h"

namespace omreval {

namespace {

constexpr int kWholeBarRest = 2;  // the duration code of a whole rest

// The notes and rests of one measure, grace notes left out, and the signs in effect at its start.
StaffBar BarOf(const CMeasure& measure) {
    StaffBar bar;
    // A clef drawn after the barline and before the bar's first column opens the bar.
    int32_t firstColumn = 0;
    const auto& columns = measure.GetVerticalEvents();
    if (!columns.empty()) firstColumn = columns.front()->GetXPosition();
    for (const CVerticalEventChunk* column : columns) firstColumn = std::min(firstColumn, column->GetXPosition());
    if (const CClefChunk* clef = measure.GetClefAt(std::max(0, firstColumn))) bar.clef = clef->GetKind();
    if (const CKeySignatureChunk* key = measure.GetKeySignature()) bar.key = key->GetMidiKey();
    if (const CTimeSignatureChunk* time = measure.GetTimeSignature()) {
        bar.numerator = time->GetNumerator();
        bar.denominator = time->GetDenominator();
    }
    // Per voice: its events, and its one rest's index if it fills the bar alone.
    std::map<int, int> eventsOfVoice;
    std::map<int, size_t> barRestOfVoice;
    std::vector<CDurationChunk*> members;
    for (CVerticalEventChunk* column : measure.GetVerticalEvents()) {
        if (column->IsGrace()) continue;
        members.clear();
        column->CollectMembers(members);
        for (const CDurationChunk* member : members) {
            if (member->IsGrace()) continue;
            BarEvent e;
            // Where the bar's notation puts it: a grace note before it takes
            // its time from the beat, which the onset leaves out.
            e.onset = member->GetTime() - column->GetGraceShift();
            e.durationCode = member->GetDurationCode();
            e.dots = member->GetDots();
            e.tuplet = !member->GetTuplets().empty();
            e.voice = member->GetVoice();
            ++eventsOfVoice[e.voice];
            if (dynamic_cast<const CRestChunk*>(member)) {
                // A whole rest, or a rest as long as the bar, at its start.
                const bool whole = e.durationCode == kWholeBarRest && e.dots == 0;
                if (e.onset == 0 && (whole || member->GetSoundingLength(true) == measure.GetBarLength()))
                    barRestOfVoice[e.voice] = bar.events.size();
                bar.events.push_back(e);
                continue;
            }
            const auto* stem = dynamic_cast<const CStemChunk*>(member);
            if (!stem) continue;
            e.chord = stem->GetHeads().size() > 1;
            for (const auto& head : stem->GetHeads()) {
                e.pitch = head->GetMidiPitch(true);
                bar.events.push_back(e);
            }
        }
    }
    if (eventsOfVoice.size() > 1)
        for (BarEvent& e : bar.events) e.twoVoices = true;
    // A rest alone in its voice that fills the bar is a whole-bar rest, whatever value it is
    // written with: a whole rest in a bar of three beats, or an imported rest of the bar's length.
    for (const auto& [voice, index] : barRestOfVoice)
        if (eventsOfVoice[voice] == 1) {
            bar.events[index].durationCode = kWholeBarRest;
            bar.events[index].dots = 0;
        }
    return bar;
}

}  // namespace

std::vector<ScoreBar> BarsOf(const CScore& score) {
    std::vector<ScoreBar> bars;
    if (score.GetPartCount() < 1) return bars;
    const CSystemManager& systems = score.GetPart(0)->GetSystemManager();
    for (int s = 0; s < systems.GetSystemCount(); ++s) {
        const CSystem* system = systems.GetSystem(s);
        ScoreBar bar;
        for (int m = 0; m < system->GetMeasureCount(); ++m) {
            const CMeasure* measure = system->GetMeasure(m);
            bar.push_back(measure ? BarOf(*measure) : StaffBar{});
        }
        // A multi-measure rest stands for that many bars, each silent where its staff holds nothing.
        const int count = std::max(1, int(system->GetMultiRest()));
        if (count > 1)
            for (StaffBar& staff : bar)
                if (staff.events.empty()) staff.events.push_back(BarEvent{0, -1, kWholeBarRest});
        for (int copy = 1; copy < count; ++copy) bars.push_back(bar);
        bars.push_back(std::move(bar));
    }
    return bars;
}

}  // namespace omreval

#include "ScoreBars.h"

#include <algorithm>
#include <set>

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
    if (const CClefChunk* clef = measure.GetClefAt(0)) bar.clef = clef->GetKind();
    if (const CKeySignatureChunk* key = measure.GetKeySignature()) bar.key = key->GetMidiKey();
    if (const CTimeSignatureChunk* time = measure.GetTimeSignature()) {
        bar.numerator = time->GetNumerator();
        bar.denominator = time->GetDenominator();
    }
    std::set<int> voices;
    std::vector<CDurationChunk*> members;
    for (CVerticalEventChunk* column : measure.GetVerticalEvents()) {
        if (column->IsGrace()) continue;
        members.clear();
        column->CollectMembers(members);
        for (const CDurationChunk* member : members) {
            if (member->IsGrace()) continue;
            voices.insert(member->GetVoice());
            BarEvent e;
            // Where the bar's notation puts it: a grace note before it takes
            // its time from the beat, which the onset leaves out.
            e.onset = member->GetTime() - column->GetGraceShift();
            e.durationCode = member->GetDurationCode();
            e.dots = member->GetDots();
            e.tuplet = !member->GetTuplets().empty();
            e.voice = member->GetVoice();
            if (dynamic_cast<const CRestChunk*>(member)) {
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
    if (voices.size() > 1)
        for (BarEvent& e : bar.events) e.twoVoices = true;
    // A rest alone that fills the bar is a whole-bar rest, whatever value it is written
    // with: a whole rest in a bar of three beats, or an imported rest of the bar's length.
    if (bar.events.size() == 1 && bar.events[0].pitch < 0 && bar.events[0].onset == 0
        && (measure.GetWholeMeasureRest() || measure.GetDuration() == measure.GetBarLength())) {
        bar.events[0].durationCode = kWholeBarRest;
        bar.events[0].dots = 0;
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

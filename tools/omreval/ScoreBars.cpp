#include "ScoreBars.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "import/musicxml/XmlTree.h"

#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Clef.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/Jump.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/Note.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/Rest.h"
#include "score/symbols/Stem.h"
#include "score/symbols/TextChunk.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/VerticalEvent.h"

namespace omreval {

namespace {

constexpr int kWholeBarRest = 2;  // the duration code of a whole rest

// Appends the blank-separated words of the text.
void AddWords(const std::string& text, std::vector<std::string>& words) {
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
}

// The lyric syllables of a column, extenders and hyphens left out.
void AddSyllables(const CVerticalEventChunk& column, std::vector<std::string>& syllables) {
    for (const CLyricRecord& record : column.GetLyrics()) {
        if (record.empty) continue;
        std::string text = record.text;
        std::erase_if(text, [](char c) { return c == '_' || c == '-'; });
        AddWords(text, syllables);
    }
}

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
    // A common or cut time sign counts as the metre it stands for (4/4, 2/2), as the import writes it.
    if (const CTimeSignatureChunk* time = measure.GetTimeSignature())
        std::tie(bar.numerator, bar.denominator) = time->GetTimeSignatureFraction();
    // Per voice: its events, and its one rest's index if it fills the bar alone.
    std::map<int, int> eventsOfVoice;
    std::map<int, size_t> barRestOfVoice;
    std::vector<CDurationChunk*> members;
    for (CMeasureChunk* chunk : measure.GetChunks())
        if (const auto* chord = dynamic_cast<const CGuitarChordChunk*>(chunk))
            bar.chords.push_back(chord->BuildChordName(false));
    for (CVerticalEventChunk* column : measure.GetVerticalEvents()) {
        AddSyllables(*column, bar.lyrics);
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

ScoreWords WordsOf(const CScore& score) {
    // The instructions a jump prints (a segno or coda sign is no word).
    static const std::map<int, const char*> jumpWords = {
        {CJumpChunk::kDaCapoAlCoda, "D.C. al Coda"}, {CJumpChunk::kDalSegnoAlCoda, "D.S. al Coda"},
        {CJumpChunk::kDaCapoAlFine, "D.C. al Fine"}, {CJumpChunk::kDaCapoAlSegno, "D.C. al Segno"},
        {CJumpChunk::kFine, "Fine"},                 {CJumpChunk::kDalSegnoAlFine, "D.S. al Fine"},
        {CJumpChunk::kToCoda, "To Coda"},            {CJumpChunk::kDaCapo, "D.C."},
        {CJumpChunk::kDalSegno, "D.S."}};
    ScoreWords words;
    std::set<const CBarlineChunk*> barlines;
    for (int p = 0; p < score.GetPartCount(); ++p) {
        const CSystemManager& systems = score.GetPart(p)->GetSystemManager();
        for (int s = 0; s < systems.GetSystemCount(); ++s) {
            const CSystem* system = systems.GetSystem(s);
            for (const CBarlineChunk* barline : {system->GetStartBarline(), system->GetEndBarline()}) {
                if (!barline || !barlines.insert(barline).second) continue;
                for (int j = 0; j < barline->GetJumpCount(); ++j)
                    if (const auto it = jumpWords.find(barline->GetJumpAt(j)->GetKind()); it != jumpWords.end())
                        AddWords(it->second, words.words);
            }
            for (int m = 0; m < system->GetMeasureCount(); ++m) {
                const CMeasure* measure = system->GetMeasure(m);
                if (!measure) continue;
                for (CMeasureChunk* chunk : measure->GetChunks()) {
                    if (const auto* text = dynamic_cast<const CTextChunk*>(chunk))
                        for (const std::string& line : text->GetContent().GetLines()) AddWords(line, words.words);
                    else if (const auto* tempo = dynamic_cast<const CTempoSymbolChunk*>(chunk))
                        AddWords(tempo->HasCustomText() ? tempo->GetText() : CTempoSymbolChunk::KindText(tempo->GetKind()),
                                 words.words);
                }
            }
        }
    }
    return words;
}

namespace {

const CMVXmlElement* Child(const CMVXmlElement* element, std::string_view name) {
    for (const CMVXmlElement* child = element ? element->firstChild : nullptr; child; child = child->nextSibling)
        if (child->name == name) return child;
    return nullptr;
}

// Every element of that name under the element, at any depth, in document order.
void Collect(const CMVXmlElement* element, std::string_view name, std::vector<const CMVXmlElement*>& found) {
    for (const CMVXmlElement* child = element->firstChild; child; child = child->nextSibling) {
        if (child->name == name) found.push_back(child);
        Collect(child, name, found);
    }
}

bool WordsOfTree(const CMVXmlTree& tree, ScoreWords& words, std::string& error) {
    const CMVXmlElement* root = tree.GetRoot();
    if (!root) {
        error = tree.GetError().empty() ? "no score in the file" : tree.GetError();
        return false;
    }
    std::vector<const CMVXmlElement*> found;
    // The credits are what the page prints; without them, the title and the creators.
    Collect(root, "credit-words", found);
    if (found.empty()) {
        const CMVXmlElement* title = Child(Child(root, "work"), "work-title");
        if (const CMVXmlElement* movement = Child(root, "movement-title")) title = movement;
        if (title) found.push_back(title);
        if (const CMVXmlElement* identification = Child(root, "identification"))
            for (const CMVXmlElement* child = identification->firstChild; child; child = child->nextSibling)
                if (child->name == "creator") found.push_back(child);
    }
    for (const CMVXmlElement* part = Child(root, "part"); part; part = part->nextSibling)
        if (part->name == "part") Collect(part, "words", found);
    for (const CMVXmlElement* element : found) AddWords(element->GetText(), words.words);
    found.clear();
    for (const char* name : {"part-name", "part-abbreviation", "instrument-name", "per-minute"})
        Collect(root, name, found);
    for (const CMVXmlElement* element : found) AddWords(element->GetText(), words.unscored);
    if (std::any_of(found.begin(), found.end(), [](const CMVXmlElement* e) { return e->name == "per-minute"; }))
        words.unscored.push_back("=");
    return true;
}

}  // namespace

void MarkOctaveClefs(const std::string& bytes, std::vector<ScoreBar>& bars) {
    CMVXmlTree tree;
    if (!tree.ParseBytes(bytes.data(), bytes.size()) || !tree.GetRoot()) return;
    auto number = [](const CMVXmlElement* element, const char* name, int fallback) {
        std::string value;
        if (element) element->GetAttribute(name, value);
        return value.empty() ? fallback : std::atoi(value.c_str());
    };
    auto integer = [](const CMVXmlElement* element, int fallback) {
        return element ? std::atoi(element->GetText().c_str()) : fallback;
    };
    size_t firstStaff = 0;
    for (const CMVXmlElement* part = Child(tree.GetRoot(), "part"); part; part = part->nextSibling) {
        if (part->name != "part") continue;
        // Per staff of the part: the octave change of its clef in force (0 none).
        std::vector<int> octave(1, 0);
        size_t bar = 0;
        for (const CMVXmlElement* measure = part->firstChild; measure; measure = measure->nextSibling) {
            if (measure->name != "measure") continue;
            bool opening = true;  // before the measure's first note
            for (const CMVXmlElement* child = measure->firstChild; child; child = child->nextSibling) {
                if (child->name == "note" || child->name == "backup" || child->name == "forward") {
                    if (opening && bar < bars.size())
                        for (size_t s = 0; s < octave.size() && firstStaff + s < bars[bar].size(); ++s) {
                            int& kind = bars[bar][firstStaff + s].clef;
                            if (octave[s] && (kind == 1 || kind == 2))
                                kind = kind == 1 ? (octave[s] > 0 ? 6 : 7) : (octave[s] > 0 ? 8 : 9);
                        }
                    opening = false;
                    continue;
                }
                if (child->name != "attributes") continue;
                if (const CMVXmlElement* staves = Child(child, "staves"))
                    octave.resize(size_t(std::clamp(integer(staves, 1), 1, 16)), 0);
                for (const CMVXmlElement* clef = child->firstChild; clef; clef = clef->nextSibling) {
                    if (clef->name != "clef") continue;
                    const size_t staff = size_t(std::max(1, number(clef, "number", 1)) - 1);
                    if (staff < octave.size()) octave[staff] = integer(Child(clef, "clef-octave-change"), 0);
                }
            }
            ++bar;
        }
        firstStaff += octave.size();
    }
}

bool TruthWordsOf(const std::string& path, ScoreWords& words, std::string& error) {
    CMVXmlTree tree;
    if (!tree.Parse(path)) {
        error = tree.GetError();
        return false;
    }
    return WordsOfTree(tree, words, error);
}

bool TruthWordsOfBytes(const std::string& bytes, ScoreWords& words, std::string& error) {
    CMVXmlTree tree;
    if (!tree.ParseBytes(bytes.data(), bytes.size())) {
        error = tree.GetError();
        return false;
    }
    return WordsOfTree(tree, words, error);
}

}  // namespace omreval

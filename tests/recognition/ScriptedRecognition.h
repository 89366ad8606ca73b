#pragma once
// Test doubles of the untrained models: an engine whose classify entries
// answer from a per-rectangle script (an unscripted call answers class 0,
// as an unloaded net does) and a text reader answering a region's text
// from a script. Installed through the run's factories.

#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "recognition/engine/Tessel.h"
#include "recognition/page/RecognitionFactories.h"

namespace testing_support {

using tessel::SymbolData;
using tessel::LearnedNet;

inline std::tuple<int, int, int, int> RectKey(const XYWHRect& r) { return {r.x, r.y, r.width, r.height}; }

struct RecognitionScript {
    std::map<std::tuple<int, int, int, int>, SymbolData> classes;
    std::map<std::tuple<int, int, int, int>, std::string> texts;
    int classifyCalls = 0;

    void SetClass(const XYWHRect& r, int classCode, float score = 1.0f) {
        SymbolData d;
        d.x = r.x;
        d.y = r.y;
        d.width = r.width;
        d.height = r.height;
        d.classCode = classCode;
        d.score = score;
        classes[RectKey(r)] = d;
    }
    void SetText(const XYWHRect& r, std::string text) { texts[RectKey(r)] = std::move(text); }
};

// An engine whose nets of one kind answer one class wherever they are asked;
// every other net answers class 0.
template <class Net, int kClass>
class OneNetEngine : public tessel::Tessel {
protected:
    SymbolData Classify(LearnedNet& net, const XYWHRect& rect) override {
        SymbolData d;
        d.x = rect.x, d.y = rect.y, d.width = rect.width, d.height = rect.height;
        if (dynamic_cast<Net*>(&net)) d.classCode = kClass;
        return d;
    }
};

class ScriptedEngine : public tessel::Tessel {
public:
    explicit ScriptedEngine(std::shared_ptr<RecognitionScript> script) : m_script(std::move(script)) {}

protected:
    SymbolData Classify(LearnedNet&, const XYWHRect& rect) override {
        ++m_script->classifyCalls;
        auto it = m_script->classes.find(RectKey(rect));
        return it == m_script->classes.end() ? SymbolData{} : it->second;
    }

private:
    std::shared_ptr<RecognitionScript> m_script;
};

class ScriptedTextReader : public CRegionTextReader {
public:
    explicit ScriptedTextReader(std::shared_ptr<RecognitionScript> script) : m_script(std::move(script)) {}
    std::string ReadRegion(const XYWHRect& region) override {
        auto it = m_script->texts.find(RectKey(region));
        return it == m_script->texts.end() ? std::string() : it->second;
    }

private:
    std::shared_ptr<RecognitionScript> m_script;
};

// Makes the factories hand out scripted doubles sharing one script.
inline void InstallScript(RecognitionFactories& factories, std::shared_ptr<RecognitionScript> script) {
    factories.engine = [script] { return std::unique_ptr<tessel::Tessel>(new ScriptedEngine(script)); };
    factories.textReader = [script] { return std::unique_ptr<CRegionTextReader>(new ScriptedTextReader(script)); };
}

}  // namespace testing_support

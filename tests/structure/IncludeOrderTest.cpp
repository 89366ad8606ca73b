// The walls between the libraries: every include of src/ reads a folder of the
// same layer or a lower one; and no two file pairs of a recognition folder
// include each other, however far round.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/TestPaths.h"

namespace {

// The layers of src/, lowest first: a folder may include its own layer's folders
// and every lower layer's. A folder is named exactly; "x/**" names x and every
// folder below it; "**/ui" names every ui folder (a subsystem's views, above the
// subsystems). The recognition folders are one layer over their engine, so that
// recognition's own folders may move without a change here.
struct Layer {
    const char* name;
    std::vector<std::string> folders;
};

const std::vector<Layer>& Layers()
{
    static const std::vector<Layer> layers = {
        {"platform", {"platform"}},
        {"score stream", {"score/stream"}},
        {"settings", {"settings"}},
        {"score records", {"score/records"}},
        {"dialog data", {"dialogs/instruments", "dialogs/palettes"}},
        {"score model", {"score", "score/symbols", "score/edit", "midi"}},
        {"layout", {"layout/**"}},
        {"images", {"images", "images/pdf"}},
        {"recognition engine", {"recognition/engine/**"}},
        {"recognition", {"recognition/**"}},
        {"editing", {"editing", "editing/paste"}},
        {"import and export", {"import/**", "export/**"}},
        {"MIDI conversion", {"midi/convert"}},
        {"layout dialogs", {"dialogs/layout"}},
        {"playback", {"playback/**"}},
        {"views", {"**/ui", "midiviews/**"}},
        {"application", {"app/**"}},
    };
    return layers;
}

bool Below(const std::string& folder, const std::string& base)
{
    return folder == base || folder.starts_with(base + "/");
}

// The layer of a folder under src/: a folder named exactly first, then a ui
// folder, then the longest "x/**" above it.
std::optional<size_t> LayerOf(const std::string& folder)
{
    const auto& layers = Layers();
    for (size_t i = 0; i < layers.size(); ++i)
        if (std::ranges::find(layers[i].folders, folder) != layers[i].folders.end()) return i;
    const bool ui = folder == "ui" || folder.ends_with("/ui") || folder.find("/ui/") != std::string::npos;
    std::optional<size_t> found;
    size_t longest = 0;
    for (size_t i = 0; i < layers.size(); ++i) {
        for (const std::string& pattern : layers[i].folders) {
            if (pattern == "**/ui") {
                if (ui) return i;
                continue;
            }
            if (!pattern.ends_with("/**")) continue;
            const std::string base = pattern.substr(0, pattern.size() - 3);
            if (Below(folder, base) && base.size() >= longest) {
                longest = base.size();
                found = i;
            }
        }
    }
    return found;
}

// The quoted path of an #include line; empty for any other line.
std::string IncludedPath(const std::string& line)
{
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') return {};
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) return {};
    const size_t open = line.find_first_not_of(" \t", at + 7);
    if (open == std::string::npos || line[open] != '"') return {};
    const size_t close = line.find('"', open + 1);
    return close == std::string::npos ? std::string() : line.substr(open + 1, close - open - 1);
}

// What is wrong with a file of `folder` including `header` (a path under src/):
// empty when nothing is.
std::string IncludeFault(const std::string& folder, const std::string& header)
{
    const size_t slash = header.rfind('/');
    if (slash == std::string::npos) return {};  // beside the including file
    const std::string target = header.substr(0, slash);
    const auto from = LayerOf(folder), to = LayerOf(target);
    if (!from) return "src/" + folder + " is in no layer";
    if (!to) return "src/" + target + " is in no layer";
    if (*to <= *from) return {};
    return std::string(Layers()[*from].name) + " may not use " + Layers()[*to].name;
}

// A folder's include graph: each unit (a file pair X.h and X.cpp, named X) with
// the units of the same folder that its files include.
using UnitGraph = std::map<std::string, std::set<std::string>>;

// The units that lie on a cycle of the graph (Tarjan's strongly connected
// components of more than one unit), each cycle's units sorted.
std::vector<std::vector<std::string>> Cycles(const UnitGraph& graph)
{
    std::map<std::string, int> index, low;
    std::vector<std::string> stack;
    std::set<std::string> onStack;
    std::vector<std::vector<std::string>> cycles;
    int next = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& unit) {
        index[unit] = low[unit] = next++;
        stack.push_back(unit);
        onStack.insert(unit);
        const auto edges = graph.find(unit);
        if (edges != graph.end()) {
            for (const std::string& to : edges->second) {
                if (!index.contains(to)) {
                    visit(to);
                    low[unit] = std::min(low[unit], low[to]);
                } else if (onStack.contains(to)) {
                    low[unit] = std::min(low[unit], index[to]);
                }
            }
        }
        if (low[unit] != index[unit]) return;
        std::vector<std::string> component;
        std::string popped;
        do {
            popped = stack.back();
            stack.pop_back();
            onStack.erase(popped);
            component.push_back(popped);
        } while (popped != unit);
        if (component.size() > 1) {
            std::ranges::sort(component);
            cycles.push_back(component);
        }
    };
    for (const auto& [unit, edges] : graph)
        if (!index.contains(unit)) visit(unit);
    return cycles;
}

// The include graph of one folder under src/ (folder: its path under src/).
UnitGraph FolderGraph(const std::filesystem::path& src, const std::string& folder)
{
    namespace fs = std::filesystem;
    UnitGraph graph;
    std::set<std::string> units;
    for (const auto& entry : fs::directory_iterator(src / folder)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h")) units.insert(entry.path().stem().string());
    }
    for (const auto& entry : fs::directory_iterator(src / folder)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        const std::string unit = entry.path().stem().string();
        graph[unit];
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            const fs::path header = IncludedPath(line);
            if (header.empty() || header.extension() != ".h") continue;
            if (header.has_parent_path() && header.parent_path().generic_string() != folder) continue;
            const std::string to = header.stem().string();
            if (to != unit && units.contains(to)) graph[unit].insert(to);
        }
    }
    return graph;
}

TEST(IncludeCycles, TellsTheUnitsOnACycle)
{
    struct Case {
        UnitGraph graph;
        std::vector<std::vector<std::string>> cycles;
    };
    const Case cases[] = {
        {{{"A", {"B"}}, {"B", {"C"}}, {"C", {}}}, {}},
        {{{"A", {"B"}}, {"B", {"A"}}}, {{"A", "B"}}},
        // A cycle reached from a unit off it, and a second cycle beside it.
        {{{"Top", {"P"}}, {"P", {"Q"}}, {"Q", {"R"}}, {"R", {"P"}}, {"X", {"Y"}}, {"Y", {"X", "R"}}},
         {{"P", "Q", "R"}, {"X", "Y"}}},
    };
    for (const Case& c : cases) {
        auto found = Cycles(c.graph);
        std::ranges::sort(found);
        EXPECT_EQ(found, c.cycles);
    }
}

TEST(IncludeCycles, NoRecognitionFolderHoldsACycle)
{
    namespace fs = std::filesystem;
    const fs::path src = fs::path(TestSourceDir()) / "src";
    ASSERT_TRUE(fs::is_directory(src / "recognition")) << src;
    std::vector<std::string> folders = {"recognition"};
    for (const auto& entry : fs::recursive_directory_iterator(src / "recognition"))
        if (entry.is_directory()) folders.push_back(entry.path().lexically_relative(src).generic_string());
    for (const std::string& folder : folders) {
        for (const auto& cycle : Cycles(FolderGraph(src, folder))) {
            std::string units;
            for (const std::string& unit : cycle) units += " " + unit;
            ADD_FAILURE() << "src/" << folder << " includes round a cycle:" << units;
        }
    }
}

TEST(IncludeOrder, TellsAnIncludeAgainstTheOrder)
{
    struct Case {
        const char* folder;
        const char* header;
        bool allowed;
    };
    const Case cases[] = {
        {"score", "recognition/page/StaveTable.h", false},
        {"score/symbols", "recognition/engine/NetLayers.h", false},
        {"midi", "recognition/text/TextRecognizer.h", false},
        {"score", "layout/Page.h", false},
        {"layout", "editing/Controller.h", false},
        {"recognition/engine", "recognition/page/PageBitmap.h", false},
        {"recognition/signs", "app/MainFrame.h", false},
        {"editing", "recognition/driver/ui/View.h", false},
        {"score", "midi/MidiGrid.h", true},
        {"score/records", "settings/PropertiesOwner.h", true},
        {"recognition/page", "score/symbols/Chunk.h", true},
        // Recognition's own folders, wherever they move, read each other and the engine.
        {"recognition/page", "recognition/signs/Localizer.h", true},
        {"recognition/build/bars", "recognition/engine/NetLayers.h", true},
        {"recognition/text", "recognition/finish/Voices.h", true},
        {"recognition/page/ui", "recognition/page/Steps.h", true},
        {"playback/ui", "midiviews/View.h", true},
        {"app", "recognition/driver/ui/View.h", true},
        {"score", "Measure.h", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IncludeFault(c.folder, c.header).empty(), c.allowed) << c.folder << " including " << c.header;
    EXPECT_EQ(IncludeFault("score", "recognition/page/StaveTable.h"), "score model may not use recognition");
    EXPECT_EQ(IncludeFault("newfolder", "score/Score.h"), "src/newfolder is in no layer");
    EXPECT_EQ(IncludedPath("  #  include \"score/Score.h\" // the model"), "score/Score.h");
    EXPECT_EQ(IncludedPath("#include <QString>"), "");
    EXPECT_EQ(IncludedPath("// #include \"app/App.h\""), "");
}

TEST(IncludeOrder, EveryIncludeOfTheSourceTreeKeepsTheOrder)
{
    namespace fs = std::filesystem;
    const fs::path src = fs::path(TestSourceDir()) / "src";
    ASSERT_TRUE(fs::is_directory(src)) << src;
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        ++files;
        const std::string folder = entry.path().parent_path().lexically_relative(src).generic_string();
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            const std::string header = IncludedPath(line);
            if (header.empty()) continue;
            const std::string fault = IncludeFault(folder, header);
            EXPECT_TRUE(fault.empty()) << "src/" << folder << "/" << entry.path().filename().string() << ":" << number
                                       << " includes " << header << ": " << fault;
        }
    }
    EXPECT_GT(files, 0);
}

}  // namespace

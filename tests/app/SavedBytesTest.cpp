// The bytes a score saves, opened through the program, after a run of edits
// and after every step is undone and redone, against the table in
// tests/fixtures/saved-bytes.txt. The table pins today's output so that work
// on the model, its layout or its undo cannot change a saved file unseen.
// (Undo does not yet give back every opened score byte for byte: the table
// keeps the undone bytes as they are.)
// MELVORA_RECORD_SAVED_BYTES=<file> writes the table anew to <file> (the
// repository's scores first, then the suite's, added).
#include "AppFixture.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "editing/ScoreEditController.h"
#include "support/TestPaths.h"

namespace fs = std::filesystem;

namespace {

uint64_t Fnv(const std::vector<uint8_t>& bytes)
{
    uint64_t hash = 1469598103934665603ull;
    for (uint8_t b : bytes)
        hash = (hash ^ b) * 1099511628211ull;
    return hash;
}

std::string Hex(uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

using ScoreList = std::vector<std::pair<std::string, fs::path>>;

// Name in the table and path of the scores kept in the repository: its ENF
// files and the MIDI fixture.
ScoreList RepositoryScores()
{
    const fs::path source = TestSourceDir();
    ScoreList scores;
    for (const char* file : {"specimens/sonatina-two-pages.enf", "specimens/sonatina-with-scan.enf",
             "specimens/three-parts.enf", "specimens/three-parts-system.enf", "tests/fixtures/layout/sonatina.enf",
             "tests/fixtures/layout/sonatina-cut.enf", "tests/fixtures/midi/piano.mid"})
        scores.emplace_back(file, source / file);
    return scores;
}

// The same for the MusicXML suite beside the checkout; empty without it.
ScoreList SuiteScores()
{
    std::vector<fs::path> suite;
    if (const fs::path folder = TestMusicXmlSuite(); !folder.empty())
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".xml" || entry.path().extension() == ".musicxml")
                suite.push_back(entry.path());
    std::sort(suite.begin(), suite.end());
    ScoreList scores;
    for (const fs::path& file : suite)
        scores.emplace_back("musicxml/" + file.filename().string(), file);
    return scores;
}

struct Expected {
    std::string opened, edited, undone, redone;
};

std::map<std::string, Expected> Table()
{
    std::map<std::string, Expected> table;
    std::ifstream in(fs::path(TestSourceDir()) / "tests/fixtures/saved-bytes.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name;
        Expected e;
        if (fields >> name >> e.opened >> e.edited >> e.undone >> e.redone)
            table[name] = e;
    }
    return table;
}

class SavedBytes : public AppTest {
protected:
    // Opens `path` in the program; the score view's controller, or null.
    // It opens from the score's own folder, so that an image it names by a
    // relative path opens by that name and the bytes are the same in every
    // checkout (an image found elsewhere takes the absolute path it was found at).
    CScoreEditController* Open(const fs::path& path)
    {
        app = &StartQuiet();
        app->GetMainFrame()->resize(900, 700);
        const fs::path before = fs::current_path();
        fs::current_path(path.parent_path());
        document = app->OpenDocumentFile(path.string());
        fs::current_path(before);
        if (!document)
            return nullptr;
        ProcessEvents();
        CMelvora4View* view = app->GetMainFrame()->ActiveView();
        return view ? view->GetController() : nullptr;
    }
    std::vector<uint8_t> Bytes() const { return ScoreBytes(*document->GetScore()); }
    int CheckScores(const ScoreList& scores, bool firstOfTable);
};

} // namespace

// Opens, edits, undoes and redoes each score and compares the saved bytes
// with the table (or writes them to the record file): how many were tried.
int SavedBytes::CheckScores(const ScoreList& scores, bool firstOfTable)
{
    const std::map<std::string, Expected> table = Table();
    const char* record = std::getenv("MELVORA_RECORD_SAVED_BYTES");
    std::ostringstream recorded;
    if (firstOfTable)
        recorded << "# file, then FNV-1a 64 of the saved bytes after opening, after the edits of SavedBytesTest,\n"
                    "# after undoing them and after redoing them\n";
    int tried = 0;
    for (const auto& [name, path] : scores) {
        SCOPED_TRACE(name);
        CScoreEditController* controller = Open(path);
        if (!controller || !document->GetScore()) {
            apps.clear();
            ProcessEvents();
            continue; // files the program refuses are the readers' tests' business
        }
        ++tried;
        const std::vector<uint8_t> opened = Bytes();

        // A run of edits through the controller, each one undo step or none.
        const int base = document->GetHistory().UndoCount();
        controller->SelectAll();
        controller->FlipStems();
        controller->ClearSelection(true);
        controller->InsertSystemBelow();
        ChangeTempo(*document, 77);
        controller->SelectAll();
        controller->DeleteSelection();
        ProcessEvents();
        const std::vector<uint8_t> edited = Bytes();
        const int steps = document->GetHistory().UndoCount() - base;

        for (int i = 0; i < steps; ++i)
            document->GetHistory().Undo();
        const std::vector<uint8_t> undone = Bytes();
        for (int i = 0; i < steps; ++i)
            document->GetHistory().Redo();
        const std::vector<uint8_t> redone = Bytes();

        const Expected now{Hex(Fnv(opened)), Hex(Fnv(edited)), Hex(Fnv(undone)), Hex(Fnv(redone))};
        recorded << name << ' ' << now.opened << ' ' << now.edited << ' ' << now.undone << ' ' << now.redone << '\n';
        if (!record) {
            const auto found = table.find(name);
            if (found == table.end()) {
                ADD_FAILURE() << "not in the table: " << name;
            } else {
                EXPECT_EQ(now.opened, found->second.opened) << "bytes after opening";
                EXPECT_EQ(now.edited, found->second.edited) << "bytes after the edits";
                EXPECT_EQ(now.undone, found->second.undone) << "bytes after undoing them";
                EXPECT_EQ(now.redone, found->second.redone) << "bytes after redoing them";
            }
        }
        apps.clear();
        ProcessEvents();
    }
    if (record)
        std::ofstream(record, firstOfTable ? std::ios::trunc : std::ios::app) << recorded.str();
    return tried;
}

TEST_F(SavedBytes, OpenEditUndoAndRedoSaveTheBytesOfTheTable)
{
    EXPECT_GE(CheckScores(RepositoryScores(), true), 5);
}

TEST_F(SavedBytes, TheMusicXmlSuiteSavesTheBytesOfTheTable)
{
    const ScoreList suite = SuiteScores();
    if (suite.empty())
        GTEST_SKIP() << "the MusicXML suite (musicxml/xmlFiles) is not beside the checkout";
    EXPECT_GE(CheckScores(suite, false), 1);
}

// Import, export, import again: the second score holds what the first held
// (notes with their onsets, pitches, lengths, ties and tuplets, rests, clefs,
// keys, times, lyrics, slurs, dynamics, bar lines), for every file of the
// MusicXML test suite the importer reads and for the repository's ENF scores.
// Every exported file keeps the schema's element order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "export/musicxml/MusicXmlWriter.h"
#include "export/musicxml/ScoreDigest.h"
#include "score/Score.h"
#include "score/edit/ScoreDocModel.h"
#include "score/stream/EnfStream.h"
#include "support/TestPaths.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

bool ImportFile(const std::string& path, CScoreDocModel& document, std::string& error)
{
    auto score = std::make_unique<CScore>(0, &document);
    if (!score->ImportMusicXml(&document, path, nullptr, &error))
        return false;
    document.SetScore(std::move(score));
    return true;
}

bool LoadEnfFile(const std::string& path, CScoreDocModel& document)
{
    document.SetScore(std::make_unique<CScore>(0, &document));
    CEnfReadStream stream(path, &document);
    return stream.LoadFile() && document.GetScore()->LoadEnf(&document, stream);
}

// Exports the document's score, checks the order and imports the file again.
// Empty when the second score holds the same; else what differs.
std::string RoundTrip(CScoreDocModel& document, CTempFolder& folder)
{
    const std::vector<ScoreDigestLine> before = DigestScore(*document.GetScore());
    CMusicXmlWriter writer(*document.GetScore());
    const std::string out = folder.File("out.musicxml");
    if (!writer.WriteFile(out))
        return "not written: " + writer.GetError();
    std::ifstream in(out, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::vector<std::string> problems = CheckMusicXmlElementOrder(text.str());
    if (!problems.empty())
        return "element order: " + problems.front();
    CScoreDocModel again;
    std::string error;
    if (!ImportFile(out, again, error))
        return "not read back: " + error;
    return FirstDifference(before, DigestScore(*again.GetScore()));
}

std::vector<fs::path> SuiteFiles()
{
    std::vector<fs::path> files;
    const std::string folder = TestMusicXmlSuite();
    if (folder.empty())
        return files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".xml" || entry.path().extension() == ".musicxml")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

// Files whose second import differs for a reason of the model, with the element that differs:
// a staff switching to a tablature clef holds heads without a pitch, which MusicXML cannot
// carry; a staff the file only names in a note has no key of its own, and the written
// part's key then stands on both its staves.
const std::map<std::string, std::string> kKnownDifferences = {
    {"12ac-Clefs-TAB-Switch.xml", "note"},
    {"24e-GraceNote-StaffChange.xml", "key"},
};

TEST(MusicXmlRoundTripTest, SuiteFilesComeBackAsTheyWereImported)
{
    const std::vector<fs::path> files = SuiteFiles();
    if (files.empty())
        GTEST_SKIP() << "the MusicXML test suite is not here";
    CTempFolder folder;
    int same = 0, compared = 0;
    for (const fs::path& file : files) {
        CScoreDocModel document;
        std::string error;
        if (!ImportFile(file.string(), document, error))
            continue;
        ++compared;
        const std::string name = file.filename().string();
        const std::string difference = RoundTrip(document, folder);
        const auto known = kKnownDifferences.find(name);
        if (difference.empty())
            ++same;
        else if (known == kKnownDifferences.end() || difference.rfind(known->second + ":", 0) != 0)
            ADD_FAILURE() << name << ": " << difference;
    }
    std::printf("suite round trip: %d of %d files the same\n", same, compared);
    EXPECT_GT(compared, 100);
}

TEST(MusicXmlRoundTripTest, RepositoryEnfScoresComeBackAsTheyWere)
{
    const std::string source = TestSourceDir();
    const std::vector<std::string> files = {"tests/fixtures/layout/sonatina.enf", "specimens/sonatina-two-pages.enf", "specimens/sonatina-with-scan.enf",
                                            "specimens/three-parts.enf", "specimens/three-parts-system.enf"};
    CTempFolder folder;
    for (const std::string& file : files) {
        CScoreDocModel document;
        if (!LoadEnfFile(source + "/" + file, document)) {
            ADD_FAILURE() << file << ": not read";
            continue;
        }
        const std::string difference = RoundTrip(document, folder);
        EXPECT_EQ(difference, "") << file;
    }
}

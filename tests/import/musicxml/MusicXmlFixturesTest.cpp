// The MusicXML test suite: every file imports, and the imported score saves
// as ENF, reads back and saves again to the same bytes. A file that is not
// well-formed and a compressed file are refused with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "score/edit/ScoreDocModel.h"
#include "midi/MidiInstrument.h"
#include "import/musicxml/MusicXmlTestSupport.h"
#include "score/EnfWriter.h"
#include "score/Score.h"
#include "score/stream/EnfStream.h"
#include "support/TestSupport.h"
#include "support/TestPaths.h"

namespace fs = std::filesystem;

namespace {

// Runs the files of a suite folder through the importer and the ENF writer and reader, and checks
// that a failed import leaves its document unchanged. The folder is listed in sorted order,
// because directory iteration promises none, and an empty list makes the suite test skip itself.
// Each file gets its own document, is imported, and then goes through two rounds of reading and
// saving in a temporary folder.
std::vector<fs::path> SuiteFiles()
{
    std::vector<fs::path> files;
    const fs::path folder = TestMusicXmlSuite();
    if (folder.empty())
        return files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// As the document's open does it: a new score, the import, then the score
// joins the document, which builds its MIDI form.
bool Imports(const std::string& path, CScoreDocModel& document, std::string& error)
{
    // The score is given the document at once but joins it only after the import succeeds; on
    // failure the unique pointer deletes it and the document has no score set.
    auto score = std::make_unique<CScore>(0, &document);
    if (!score->ImportMusicXml(&document, path, nullptr, &error))
        return false;
    document.SetScore(std::move(score));
    return true;
}

} // namespace

TEST(MusicXmlFixturesTest, EveryFileImportsAndItsEnfSavesTheSameTwice)
{
    const std::vector<fs::path> files = SuiteFiles();
    if (files.empty())
        GTEST_SKIP() << "the MusicXML test suite is not here";
    CTempFolder folder;
    int imported = 0;
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        CScoreDocModel document;
        std::string error;
        // Every entry is tried, whatever its extension; the checks below decide which outcome
        // counts.
        const bool ok = Imports(file.string(), document, error);
        // These must be refused, and with a reason: an import that fails silently also fails the
        // test.
        if (name == "32ad-Notations5.musicxml" || file.extension() == ".mxl") {
            EXPECT_FALSE(ok) << name;
            EXPECT_FALSE(error.empty()) << name;
            continue;
        }
        if (file.extension() != ".xml" && file.extension() != ".musicxml")
            continue;
        ASSERT_TRUE(ok) << name << ": " << error;
        ++imported;
        // The names are the same for each suite file, so every round overwrites the files of the
        // one before.
        const std::string first = folder.File("first.enf"), second = folder.File("second.enf");
        ASSERT_TRUE(SaveEnf(*document.GetScore(), first)) << name;
        CScoreDocModel reread;
        // The document needs a score before the load, as LoadEnf is called on that score.
        reread.SetScore(std::make_unique<CScore>(0, &reread));
        CEnfReadStream stream(first, &reread);
        ASSERT_TRUE(stream.LoadFile()) << name;
        ASSERT_TRUE(reread.GetScore()->LoadEnf(&reread, stream)) << name;
        ASSERT_TRUE(SaveEnf(*reread.GetScore(), second)) << name;
        CScoreDocModel again;
        again.SetScore(std::make_unique<CScore>(0, &again));
        CEnfReadStream secondStream(second, &again);
        ASSERT_TRUE(secondStream.LoadFile()) << name;
        ASSERT_TRUE(again.GetScore()->LoadEnf(&again, secondStream)) << name;
        const std::string third = folder.File("third.enf");
        ASSERT_TRUE(SaveEnf(*again.GetScore(), third)) << name;
        // The second and third saves are compared, both made from scores that were read from ENF.
        // The first save, made from the imported score, only serves as input for the second.
        const std::vector<uint8_t> a = ReadFileBytes(second), b = ReadFileBytes(third);
        // The form with both ends stops at the shorter file, so if one is the beginning of the
        // other, the reported offset is the shorter length.
        const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
        EXPECT_TRUE(a == b) << name << ": sizes " << a.size() << " " << b.size() << ", first difference at "
                            << (mismatch.first - a.begin());
    }
    // Keeps the test from passing on a folder that holds only a few files.
    EXPECT_GT(imported, 100);
}

TEST(MusicXmlFixturesTest, AFailedImportLeavesTheDocumentsInstrumentsAsTheyWere)
{
    CScoreDocModel document;
    document.SetScore(std::make_unique<CScore>(0, &document));
    // The count is taken after the score is set, so that only the import can change it.
    const int before = document.GetInstrumentList().GetCount();
    CTempFolder folder;
    std::string error;
    // Nothing was written to the new temporary folder, so opening the file must fail.
    EXPECT_FALSE(document.GetScore()->ImportMusicXml(&document, folder.File("missing.xml"), nullptr, &error));
    EXPECT_EQ(error, "the file cannot be opened");
    EXPECT_EQ(document.GetInstrumentList().GetCount(), before);
    EXPECT_EQ(document.GetScore()->GetPartCount(), 0);
}

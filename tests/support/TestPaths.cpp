/*
 * Hands out the folder paths that the build defines as macros.
 */
#include "support/TestPaths.h"

#include <filesystem>

std::string TestSourceDir() { return MELVORA_SOURCE_DIR; }
std::string TestSharedFixtures() { return MELVORA_SHARED_FIXTURES; }
std::string TestBuildDir() { return MELVORA_BINARY_DIR; }
std::string TestDataDir() { return TestBuildDir() + "/data"; }

// The first base that has a musicxml/xmlFiles folder wins, the shared fixtures before the path
// relative to the source tree; with neither, the result is an empty string.
std::string TestMusicXmlSuite()
{
    // Beside the checkout; a worktree sits one folder deeper.
    for (const std::filesystem::path& base :
         {std::filesystem::path(TestSharedFixtures()), std::filesystem::path(TestSourceDir()) / "../../shared/fixtures"})
        if (std::filesystem::is_directory(base / "musicxml" / "xmlFiles"))
            return (base / "musicxml" / "xmlFiles").string();
    return {};
}

/*
 * Checks how a recognised score's path is built: the folder, a single slash, then the page's file
 * name with its extension replaced by .enf.
 */
#include <gtest/gtest.h>

#include "app/RecognitionNaming.h"

namespace {

TEST(RecognitionNaming, NamesTheScoreAfterTheFirstPage)
{
    struct Case {
        const char* folder;
        const char* page;
        const char* path;
    };
    // An empty folder adds no slash, and page.one.tiff loses only its last extension.
    const Case cases[] = {
        {"/home/u/Scores", "/scans/Prelude.tif", "/home/u/Scores/Prelude.enf"},
        {"/home/u/Scores/", "/scans/Prelude.tif", "/home/u/Scores/Prelude.enf"},
        {"", "/scans/Prelude.tif", "Prelude.enf"},
        {"/home/u/Scores", "", "/home/u/Scores/.enf"},
        {"/home/u/my.scores", "/scans.v2/page.one.tiff", "/home/u/my.scores/page.one.enf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecognizedScorePath(c.folder, c.page), c.path) << c.folder << " " << c.page;
}

} // namespace

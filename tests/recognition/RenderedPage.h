#pragma once
// A page of tests/fixtures/pages read into a page recogniser: its header
// values and run tables, and (when asked) its staves.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "images/ImageFile.h"
#include "images/ImageRecord.h"
#include "recognition/page/PageRecognizer.h"
#include "support/TestPaths.h"

// Answers false (with a test failure) when the page cannot be read.
inline bool LoadRenderedPage(CPageRecognizer& page, const char* name, bool findStaves = true) {
    int code = 0;
    const std::string path = TestSourceDir() + "/tests/fixtures/pages/" + name;
    ShellPtr shell(LoadImageShellBilevel(path.c_str(), 0, &code));
    const ImageRecord* record = shell ? GetShellImage(shell.get(), 0) : nullptr;
    if (!record) {
        ADD_FAILURE() << "cannot read " << path;
        return false;
    }
    page.SetPageValues(*GetImageHeader(record));
    const std::vector<uint8_t> bits = PageRowsFromImage(*record, page.imageInfo);
    const int result = findStaves ? page.BuildPageRuns(bits.data(), bits.size())
                                  : page.bitmap.Encode(page.imageInfo, bits.data());
    EXPECT_EQ(result, 1) << path;
    return result == 1;
}

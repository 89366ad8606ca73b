// A new score from the new-score settings: the custom line-up from its
// staves, any other from its template file, found by staff count when the
// index is past the list.

#include <gtest/gtest.h>

#include <sstream>

#include "score/edit/ScoreDocModel.h"
#include "score/NewScoreSettings.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/SystemManager.h"
#include "score/SystemTemplates.h"
#include "support/TestSupport.h"
#include "support/TestPaths.h"

namespace {

// Builds a template list in memory by writing it as text and reading it back through the normal
// parser. All entries get the same numbers, so they differ only in key and file name.
SystemTemplateSet ListOf(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    std::ostringstream text;
    text << entries.size() << "\n";
    for (const auto& [key, file] : entries)
        text << key << " " << file << " 3 3 1 4 - -\n  50 48 0 400 380 000007 1 0\n";
    std::istringstream in(text.str());
    SystemTemplateSet set;
    set.Read(in);
    return set;
}

// Settings that differ between tests only in template index and number of staves. The staff count
// must not be negative, since it is converted to an unsigned size.
CNewScoreSettings Settings(int index, int staves)
{
    CNewScoreSettings settings;
    settings.templateIndex = index;
    settings.title = "Title";
    settings.composer = "Composer";
    settings.lineCount = 2;
    settings.measuresPerLine = 3;
    settings.staffSize = 50;
    settings.firstSpacing = 317;
    settings.secondSpacing = 400;
    settings.insertClefs = true;
    settings.staves.assign(static_cast<std::size_t>(staves), CNewScoreStaff{});
    settings.tempoUnit = 3;
    settings.tempoBeats = 66;
    return settings;
}

int Staves(const CScore& score)
{
    // Answers -1 for a score without parts, which no expected count equals, so the comparison
    // fails cleanly instead of reaching for a part that is not there.
    return score.GetPartCount() ? score.GetPart(0)->GetSystemManager().GetStaffCount() : -1;
}

} // namespace

TEST(NewFromTemplate, CustomLineUpIsBuiltWithoutAFile)
{
    CScriptedMessages messages;
    CScoreDocModel document;
    CScore score(0, &document);
    const SystemTemplateSet empty;
    // The list is empty and the folder does not exist, so the score can only have come from the
    // three staves in the settings.
    ASSERT_TRUE(score.NewFromTemplate(&document, Settings(17, 3), empty, "/nonexistent"));
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_EQ(score.GetPartCount(), 1);
    EXPECT_EQ(Staves(score), 3);
    EXPECT_EQ(score.GetTitle(), "Title");
    EXPECT_EQ(score.GetComposer(), "Composer");
    int unit = 0, dots = 0, tempo = 0;
    score.GetDefaultTempo(unit, dots, tempo);
    EXPECT_EQ(unit, 3);
    EXPECT_EQ(tempo, 66);
    EXPECT_EQ(score.GetDocument(), &document);
}

TEST(NewFromTemplate, IndexPastTheListTakesTheLineUpOfTheStaffCount)
{
    const SystemTemplateSet set = ListOf({{"IDR_ST_SYSTEM_SOLO_PART", "SoloPart.enf"},
                                          {"IDR_ST_SYSTEM_PIANO", "Piano.enf"},
                                          {"IDR_ST_SYSTEM_VOCAL_PIANO", "VocalPiano.enf"},
                                          {"IDR_ST_SYSTEM_QUARTET", "Quartet.enf"},
                                          {"IDR_ST_SYSTEM_ORCHESTRA", "Orchestra.enf"}});
    ASSERT_EQ(set.Count(), 5);
    struct Case {
        int index, staves, built;
    };
    // The index at the list's last entry or past it goes by staff count.
    const Case cases[] = {{4, 3, 3}, {4, 1, 1}, {9, 2, 2}, {4, 0, 16}, {4, 5, 16}, {3, 1, 4}, {0, 7, 1}};
    // With five entries, index 4 is the last, so 4 and 9 go by staff count: 3, 1 and 2 find a
    // line-up of that size, while 0 and 5 end at the 16 staves of the orchestra. Indices 3 and 0
    // are taken directly and ignore the staff count, giving 4 for one stave and 1 for seven.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " " + std::to_string(c.staves));
        CScriptedMessages messages;
        // The document is declared before the score, which holds a pointer to it, and so is
        // destroyed after it.
        CScoreDocModel document;
        CScore score(0, &document);
        ASSERT_TRUE(score.NewFromTemplate(&document, Settings(c.index, c.staves), set, TestDataDir() + "/Templates"));
        EXPECT_EQ(Staves(score), c.built);
        EXPECT_EQ(score.GetTitle(), "Title");
        EXPECT_TRUE(messages.Messages().empty());
    }
}

TEST(NewFromTemplate, MissingTemplateOrFileIsNotBuilt)
{
    {
        CScriptedMessages messages;
        CScoreDocModel document;
        CScore score(0, &document);
        const SystemTemplateSet set = ListOf({{"IDR_ST_SYSTEM_SOLO_PART", "SoloPart.enf"}, {"OTHER", "x.enf"}});
        // Index 1 is the last of two entries and so goes by staff count, but the list has no
        // line-up for five staves. The call fails without any message.
        EXPECT_FALSE(score.NewFromTemplate(&document, Settings(1, 5), set, TestDataDir() + "/Templates"));
        EXPECT_TRUE(messages.Messages().empty());
    }
    CScriptedMessages messages;
    CScoreDocModel document;
    CScore score(0, &document);
    // The second entry is there so that index 0 is not the last one; alone, it would be looked up
    // by staff count instead of being used directly.
    const SystemTemplateSet set = ListOf({{"IDR_ST_SYSTEM_SOLO_PART", "Missing.enf"}, {"B", "b.enf"}});
    EXPECT_FALSE(score.NewFromTemplate(&document, Settings(0, 1), set, TestDataDir() + "/Templates"));
    // A file that cannot be found is reported once, unlike the line-up missing above, and leaves
    // the score without a part.
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(score.GetPartCount(), 0);
}

TEST(NewFromTemplate, EveryGeneratedTemplateLoads)
{
    SystemTemplateSet set;
    set.Read((TestDataDir() + "/SysTempl.dat"));
    ASSERT_EQ(set.Count(), 18);
    // Stops before index 17, the last of the 18 entries, because that index does not name a
    // template of its own.
    for (int index = 0; index < 17; ++index) {
        SCOPED_TRACE(set.At(index).key);
        CScriptedMessages messages;
        CScoreDocModel document;
        CScore score(0, &document);
        // The staff count comes from the entry itself, and the loaded file must then have just as
        // many staves, which ties the list to the template files.
        CNewScoreSettings settings = Settings(index, set.At(index).staffCount);
        settings.pageSetup.values = {1, 1, 0, 0};
        ASSERT_TRUE(score.NewFromTemplate(&document, settings, set, TestDataDir() + "/Templates"));
        EXPECT_EQ(Staves(score), set.At(index).staffCount);
        EXPECT_EQ(score.GetPart(0)->GetPageTemplates().GetPaperKind(), 1);
    }
}

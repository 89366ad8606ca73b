/*
 * Checks the base services: texts by resource id, message boxes, conversion between UTF-8 and code
 * pages, stored profile values, and the link between a document and its views. Message boxes take
 * their text from the string table, so id 162 gives the same words in both tests.
 * CScriptedMessages and CTempProfile replace the user and the profile's location, so each is
 * constructed before the calls it serves.
 */
#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "platform/Document.h"
#include "platform/MessageService.h"
#include "platform/Profile.h"
#include "platform/StringTable.h"
#include "support/TestSupport.h"

TEST(StringTable, TextsByIdAndPlaceholders)
{
    EXPECT_EQ(LoadResString(162), "File corrupted");
    EXPECT_EQ(LoadResString(35), "Incorrect file version");
    EXPECT_FALSE(HasResString(999999));
    EXPECT_EQ(LoadResString(999999), "");
}

TEST(MessageService, ScriptedAnswererRecordsAndAnswers)
{
    CScriptedMessages messages;
    messages.Answer(IDNO);
    EXPECT_EQ(ShowMessage(162, MB_YESNO), IDNO);
    // The one scripted answer is used up by the first message; with none left, the answer is IDOK.
    EXPECT_EQ(ShowMessage(35), IDOK);
    ASSERT_EQ(messages.Messages().size(), 2u);
    EXPECT_EQ(messages.Messages()[0].text, "File corrupted");
    EXPECT_TRUE(messages.Shown(35));
}

TEST(CodePage, ConvertsBetweenUtf8AndCodePages)
{
    EXPECT_EQ(DecodeToUtf8("caf\xE9", kEncodingCp1252), "caf\xC3\xA9");
    EXPECT_EQ(EncodeFromUtf8("caf\xC3\xA9", kEncodingCp1252), "caf\xE9");
    // Hiragana A: 0x82A0 in code page 932.
    EXPECT_EQ(DecodeToUtf8("\x82\xA0", kEncodingCp932), "\xE3\x81\x82");
    EXPECT_EQ(EncodeFromUtf8("\xE3\x81\x82", kEncodingCp932), "\x82\xA0");
    // No code-page-1252 form: the default character.
    EXPECT_EQ(EncodeFromUtf8("a\xE3\x81\x82z", kEncodingCp1252), "a?z");
    // ToCp1252 reports failure for a character it cannot hold, where EncodeFromUtf8 puts in "?".
    EXPECT_FALSE(ToCp1252("\xE3\x81\x82"));
    EXPECT_EQ(DecodeToUtf8("abc", 7), "");
}

TEST(CodePage, FitToCapacityCountsCodePageCharactersOrCutsOnBoundaries)
{
    // Five code-page characters, six UTF-8 bytes, fit a capacity of 6.
    EXPECT_EQ(FitToCapacity("\xC3\x84rial", 6), "\xC3\x84rial");
    // The capacity includes the terminating null, so 4 leaves room for three characters.
    EXPECT_EQ(FitToCapacity("abcdef", 4), "abc");
    // Without a code-page-1252 form: whole UTF-8 characters within capacity - 1 bytes.
    EXPECT_EQ(FitToCapacity("\xE3\x81\x82\xE3\x81\x82", 6), "\xE3\x81\x82");
    EXPECT_EQ(FitToCapacity("abc", 0), "");
}

TEST(Profile, KeepsValuesInTheTemporaryFolder)
{
    CTempProfile temp;
    CProfile& profile = CProfile::App();
    // Nothing is stored yet, so the caller's default comes back.
    EXPECT_EQ(profile.GetProfileInt("Settings", "601", -5), -5);
    profile.WriteProfileInt("Settings", "601", 7);
    profile.WriteProfileString("Settings", "name", "caf\xC3\xA9");
    profile.WriteProfileBinary("Settings", "blob", {0, 1, 255});
    profile.Flush();
    EXPECT_EQ(profile.GetProfileInt("Settings", "601", 0), 7);
    EXPECT_EQ(profile.GetProfileString("Settings", "name", ""), "caf\xC3\xA9");
    EXPECT_EQ(*profile.GetProfileBinary("Settings", "blob"), (std::vector<uint8_t>{0, 1, 255}));
    EXPECT_NE(temp.FilePath().find("Melvora.ini"), std::string::npos);
}

// A view left waiting for its deletion when its document goes is told so,
// and the document no longer lists it.
TEST(Document, TellsTheViewsStillRegisteredThatItGoes)
{
    struct CView final : CDocView {
        CDocument* document = nullptr;
        int gone = 0;
        CDocument* GetDocument() const override { return document; }
        void OnUpdate(CDocView*, int, void*) override {}
        // Clearing the pointer matters because the view outlives the document.
        void OnDocumentGone() override
        {
            ++gone;
            document = nullptr;
        }
    };
    CView kept, left;
    {
        CDocument document;
        kept.document = left.document = &document;
        document.AddView(&kept);
        document.AddView(&left);
        document.RemoveView(&kept);
        // "kept" has already left the list and hears nothing. "left" is told here, and the
        // document's destruction at the end of the block must not tell it again, so its count
        // stays 1.
        document.DetachViews();
        EXPECT_TRUE(document.GetViews().empty());
    }
    EXPECT_EQ(kept.gone, 0);
    EXPECT_EQ(left.gone, 1);
    EXPECT_EQ(left.document, nullptr);
}

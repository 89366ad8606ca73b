// Autosave of open documents and the recovery of files left by a run that
// ended abnormally.

#include "AppFixture.h"

#include "score/edit/EditTransaction.h"
#include "score/Autosave.h"
#include "score/Score.h"
#include "score/stream/EnfStream.h"

namespace {

// Loads the file through a model of its own, as the program would, so a tempo comes back only when
// the whole score can be read. A missing or cut-off file gives -1, which no tempo set in these
// tests equals.
int TempoInFile(const std::string& path)
{
    CScoreDocModel model;
    model.SetScore(std::make_unique<CScore>(0, &model));
    CEnfReadStream stream(path, &model);
    if (!stream.LoadFile() || !model.GetScore()->LoadEnf(&model, stream))
        return -1;
    int unit = 0, dots = 0, tempo = 0;
    model.GetScore()->GetDefaultTempo(unit, dots, tempo);
    return tempo;
}

} // namespace

TEST_F(AppTest, AutosaveCountsEditsUndoAndRedoAndSavesOnceTheActionIsDone)
{
    CMelvora4App& app = StartQuiet();
    // With 2 in this preference every second counted action writes the recovery file: action 1
    // leaves none, actions 2, 4 and 6 save.
    app.SetPrefInt(118, 2);
    CMelvora4Doc* document = app.OpenDocumentFile(score);
    ASSERT_NE(document, nullptr);
    // The path is already fixed when the document opens, before any file is there. It is copied
    // because the document is gone by the last check.
    const std::string recovery = document->GetAutosave().GetPath().string();
    EXPECT_EQ(std::filesystem::path(recovery).parent_path(), AutosaveFolder());

    ChangeTempo(*document, 77); // action 1
    ProcessEvents();
    EXPECT_FALSE(std::filesystem::exists(recovery));
    ChangeTempo(*document, 78); // action 2: saves
    // Looks before the event loop runs again: the count is reached here, but the save has to wait
    // until the action has finished, or it would hold a half-made state.
    EXPECT_FALSE(std::filesystem::exists(recovery)) << "not inside the action";
    ProcessEvents();
    EXPECT_EQ(TempoInFile(recovery), 78) << "the state after the action";
    // Two undos take the tempo from 78 over 77 back to the opened one, so the save at count 4 must
    // replace the 78 in the file.
    app.OnCommand(57643); // action 3: undo
    app.OnCommand(57643); // action 4: undo, saves
    ProcessEvents();
    // The score file itself was never saved here, so it still holds the tempo the undos return to.
    const int original = document->GetScore() ? TempoInFile(score) : -1;
    EXPECT_EQ(TempoInFile(recovery), original);
    app.OnCommand(57644); // 5
    app.OnCommand(57644); // 6: redo, saves
    ProcessEvents();
    EXPECT_EQ(TempoInFile(recovery), 78);

    // The redone edits leave the document changed, so the answer that drops them is set before
    // closing.
    messages.Answer(IDNO);
    ASSERT_TRUE(app.CloseDocument(document));
    EXPECT_FALSE(std::filesystem::exists(recovery)) << "a document that closes takes its file along";
}

TEST_F(AppTest, TwoLeftoversAnsweredYesReturnInTurnUntitledAndModifiedAfterOneQuestion)
{
    // The leftovers and the answer must be in place before the start, as the offer comes while the
    // program starts and handles its first events.
    WriteBytes((AutosaveFolder() / "recover0003.enf").string(), TwoPageScore());
    WriteBytes((AutosaveFolder() / "recover0008.enf").string(), TwoPageScore());
    messages.Answer(IDYES);
    CMelvora4App& app = StartQuiet();
    ProcessEvents(100);
    ASSERT_EQ(app.GetDocuments().size(), 2u);
    // Two files but one matching message: the first Yes also covers the leftover that follows.
    EXPECT_EQ(std::count_if(messages.Messages().begin(), messages.Messages().end(),
                            [](const auto& m) { return m.text.find("ended abnormally") != std::string::npos; }),
              1);
    EXPECT_NE(messages.Messages().front().text.find("Melvora ended abnormally."), std::string::npos);
    for (const auto& document : app.GetDocuments()) {
        // No path and a set modified flag make the recovered score count as unsaved work, so it
        // does not pass for the leftover file.
        EXPECT_TRUE(document->GetPathName().empty());
        EXPECT_TRUE(document->IsModified());
        EXPECT_EQ(document->GetTitle(), "Untitled");
        // Safe in its own recovery file before the leftover went.
        EXPECT_TRUE(std::filesystem::exists(document->GetAutosave().GetPath()));
    }
    // Both old names are gone while each document has a recovery file, so the new files were
    // written under other names.
    EXPECT_FALSE(std::filesystem::exists(AutosaveFolder() / "recover0003.enf"));
    EXPECT_FALSE(std::filesystem::exists(AutosaveFolder() / "recover0008.enf"));
    EXPECT_EQ(app.GetRequestFlags() & 0x10000, 0u);
}

TEST_F(AppTest, ALeftoverAnsweredNoIsDeletedAndTheNextWaitsForTheNextStart)
{
    WriteBytes((AutosaveFolder() / "recover0003.enf").string(), TwoPageScore());
    WriteBytes((AutosaveFolder() / "recover0008.enf").string(), TwoPageScore());
    messages.Answer(IDNO);
    CMelvora4App& app = StartQuiet();
    ProcessEvents(100);
    EXPECT_TRUE(app.GetDocuments().empty());
    // No applies to the first leftover alone. The second is neither opened nor deleted, so it can
    // still be offered later.
    EXPECT_FALSE(std::filesystem::exists(AutosaveFolder() / "recover0003.enf"));
    EXPECT_TRUE(std::filesystem::exists(AutosaveFolder() / "recover0008.enf"));
}

TEST_F(AppTest, ALeftoverThatCannotBeOpenedIsDeletedAndTheNextOneOffered)
{
    // Three bytes are too few for a score, so opening fails after the Yes. The file must still go,
    // or it would come up again at each start.
    WriteBytes((AutosaveFolder() / "recover0003.enf").string(), {'E', 'N', 'F'});
    WriteBytes((AutosaveFolder() / "recover0008.enf").string(), TwoPageScore());
    messages.Answer(IDYES);
    CMelvora4App& app = StartQuiet();
    ProcessEvents(100);
    ASSERT_EQ(app.GetDocuments().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(AutosaveFolder() / "recover0003.enf"));
    EXPECT_FALSE(std::filesystem::exists(AutosaveFolder() / "recover0008.enf"));
}

TEST_F(AppTest, ALiveDocumentsRecoveryFileIsNeverOffered)
{
    CMelvora4App& app = StartQuiet();
    // One edit is enough to save with a count of 1, which puts a live recovery file in the folder
    // the offer searches.
    app.SetPrefInt(118, 1);
    CMelvora4Doc* document = app.OpenDocumentFile(score);
    ASSERT_NE(document, nullptr);
    ChangeTempo(*document, 77);
    ProcessEvents();
    ASSERT_TRUE(std::filesystem::exists(document->GetAutosave().GetPath()));
    // Makes the offer by hand while the document is open. Its file must be passed over: no second
    // document, no question, and the file stays.
    app.OnOfferRecovery();
    EXPECT_EQ(app.GetDocuments().size(), 1u);
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_TRUE(std::filesystem::exists(document->GetAutosave().GetPath()));
}

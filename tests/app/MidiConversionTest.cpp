// "Convert MIDI to &ENF..." and ENF View: a document's MIDI form becomes a new score document.

#include "AppFixture.h"

#include "app/CommandTable.h"
#include "app/ProgressJob.h"
#include "midi/Midi.h"
#include "midi/convert/Midi2ScoreOptions.h"
#include "midi/convert/SmfBuild.h"
#include "score/Part.h"
#include "score/SystemManager.h"

using namespace smfbuild;

namespace {

// Two bars of a melody after an empty base track; one note overlaps three voices' worth.
Bytes Melody()
{
    std::vector<Ev> notes;
    Note(notes, 0, 1920, 60);
    Note(notes, 0, 960, 64);
    Note(notes, 0, 480, 67);
    Note(notes, 1920, 960, 72);
    return File(1, 480, {Track({}), Track(notes)});
}

} // namespace

TEST_F(AppTest, ConvertingAMidiFormMakesANewLinkedScoreDocument)
{
    CMelvora4App& app = StartQuiet();
    CProgressJob::SetSynchronous(true);
    CMelvora4Doc source(&app);
    ASSERT_TRUE(Read(*source.GetMidi(), Melody()));
    EXPECT_TRUE(CMelvora4App::HasConvertibleMidi(&source));
    EXPECT_FALSE(CMelvora4App::HasConvertibleMidi(nullptr));

    // Cancelled: nothing is made and the request bit stays clear.
    int asked = 0;
    app.SetMidiConversionDialog([&](CMidi* midi, CMidi2ScoreOptions&) {
        ++asked;
        EXPECT_EQ(midi, source.GetMidi());
        return false;
    });
    const int32_t conversions = app.GetSettingInt(145);
    EXPECT_EQ(app.ConvertMidiToEnf(&source), nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(app.GetDocuments().empty());
    EXPECT_EQ(app.GetSettingInt(145), conversions);

    // OK with one voice: a new document whose score is converted and linked; the notes that
    // found no voice are told.
    app.SetMidiConversionDialog([&](CMidi*, CMidi2ScoreOptions& options) {
        options.maximumVoices = 1;
        return true;
    });
    CMelvora4Doc* made = app.ConvertMidiToEnf(&source);
    CProgressJob::SetSynchronous(false);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(app.GetDocuments().size(), 1u);
    ASSERT_NE(made->GetScore(), nullptr);
    ASSERT_EQ(made->GetScore()->GetPartCount(), 1);
    EXPECT_EQ(made->GetScore()->GetPart(0)->GetSystemManager().GetSystemCount(), 2);
    EXPECT_EQ(made->GetMidi()->GetScore(), made->GetScore());
    EXPECT_EQ(app.GetSettingInt(145), conversions + 1); // the conversions counted
    EXPECT_FALSE(CMelvora4App::HasConvertibleMidi(made));
    EXPECT_EQ(app.GetRequestFlags() & 0x2u, 0u);
    EXPECT_EQ(app.GetPendingConversion(), nullptr);
    ASSERT_FALSE(messages.Messages().empty());
    EXPECT_EQ(messages.Messages().back().text.rfind("1 note(s) were left out", 0), 0u) << messages.Messages().back().text;

    // ENF View of a score document shows it and converts nothing.
    asked = 0;
    app.OnEnfView(made);
    EXPECT_EQ(app.GetDocuments().size(), 1u);
    EXPECT_EQ(asked, 0);
}

TEST_F(AppTest, TheConversionCommandsAreInTheMidiMenu)
{
    for (int id : {ID_CONVERT_MIDI_TO_ENF, ID_ENF_VIEW}) {
        const CommandEntry* entry = FindCommand(id);
        ASSERT_NE(entry, nullptr) << id;
        EXPECT_EQ(entry->menuTextId, 92600u) << id;
        EXPECT_NE(entry->textId, 0u) << id;
    }
}

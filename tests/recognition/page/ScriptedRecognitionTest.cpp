/*
 * Checks that answers scripted by a test come back through the engine and the text reader that a
 * recognizer's factories make, and what default factories give when no script is installed. The
 * script is shared, so its call counter can be read after the engine has used it.
 */
#include <gtest/gtest.h>

#include "recognition/ScriptedRecognition.h"
#include "recognition/page/PageRecognizer.h"

namespace {

using testing_support::InstallScript;
using testing_support::RecognitionScript;

TEST(ScriptedRecognition, FactoriesOfTheRecognizerAnswerFromTheScript) {
    CPageRecognizer recognizer;
    auto script = std::make_shared<RecognitionScript>();
    script->SetClass({10, 20, 8, 8}, 42, 0.5f);
    script->SetText({0, 0, 100, 20}, "Allegro");
    InstallScript(recognizer.factories, script);

    auto engine = recognizer.factories.MakeEngine();
    EXPECT_EQ(engine->ClassifyRest({10, 20, 8, 8}).classCode, 42);
    EXPECT_EQ(engine->ClassifyMusicalSymbol({10, 20, 8, 8})->classCode, 42);
    // One pixel further right no scripted class is found and the answer is 0, yet the call still
    // counts among the three checked below.
    EXPECT_EQ(engine->ClassifyDot({11, 20, 8, 8}).classCode, 0);  // unscripted
    EXPECT_EQ(script->classifyCalls, 3);

    auto reader = recognizer.factories.MakeTextReader();
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->ReadRegion({0, 0, 100, 20}), "Allegro");
    EXPECT_EQ(reader->ReadRegion({0, 0, 100, 21}), "");
}

TEST(ScriptedRecognition, WithoutScriptTheBuiltInEngineIsMade) {
    RecognitionFactories factories;
    EXPECT_TRUE(factories.MakeEngine());
    EXPECT_FALSE(factories.MakeTextReader());
}

}  // namespace

/*
 * Keeps the installed question in one atomic pointer, loaded once per call so that test and use
 * agree.
 */
#include "images/ThresholdQuestion.h"

#include <atomic>

namespace {

std::atomic<ThresholdQuestion> g_question{nullptr};

}  // namespace

ThresholdQuestion SetThresholdQuestion(ThresholdQuestion question)
{
    return g_question.exchange(question);
}

int AskThreshold(int presetLevel)
{
    const ThresholdQuestion question = g_question.load();
    return question ? question(presetLevel) : presetLevel;
}

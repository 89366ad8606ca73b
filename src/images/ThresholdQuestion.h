#pragma once
// The question asked while a grey page is made bilevel on load with the ask
// flag: at which level? The user interface installs its threshold dialog;
// until then the preset level is the answer.

// Shows the preset level and answers the level the user chose.
using ThresholdQuestion = int (*)(int presetLevel);

// Installs the question (null removes it); answers the one it replaces.
ThresholdQuestion SetThresholdQuestion(ThresholdQuestion question);

// The installed question's answer, or the preset level without one.
int AskThreshold(int presetLevel);

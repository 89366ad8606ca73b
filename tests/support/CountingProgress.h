#pragma once
// A progress job that keeps its text and counts the steps of its outermost range.

#include <string>

#include "score/ProgressJob.h"

struct CountingProgress final : IProgressJob {
    void SetText(const std::string& value) override { text = value; }
    void BeginSubRange(int) override { ++depth; }
    void Step(int steps) override
    {
        if (depth == 1)
            outerSteps += steps;
    }
    void EndSubRange() override { --depth; }
    std::string text;
    int depth = 0;
    int outerSteps = 0;
};

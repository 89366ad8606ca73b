#pragma once
// What the MIDI view benchmarks share: the offscreen application, scrolling
// to the start or the end, and the paint and hover loops.

#include <memory>

#include <benchmark/benchmark.h>

#include <QApplication>

#include "midiviews/MidiViewBase.h"

inline std::unique_ptr<QApplication> MakeBenchApplication()
{
    if (QApplication::instance())
        return nullptr;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

inline void ScrollBenchView(CMidiViewBase& view, bool end)
{
    view.ScrollHorizontal(end ? view.GetScrollLimit().x() - 10 : 0);
}

// Content changed, then the whole client area painted.
inline void RunPaintLoop(benchmark::State& state, CMidiViewBase& view)
{
    ScrollBenchView(view, state.range(0) != 0);
    for (auto _ : state) {
        view.OnUpdate(nullptr, 10, nullptr);
        benchmark::DoNotOptimize(view.Render());
    }
}

// The pointer moving between two points of the first rows.
inline void RunHoverLoop(benchmark::State& state, CMidiViewBase& view)
{
    ScrollBenchView(view, state.range(0) != 0);
    const int x = view.GetHeaderWidth() + 300;
    const int y = view.GetRulerHeight() + 40;
    int step = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(view.UpdateHover(x + (++step & 1) * 25, y));
}

// Undo of a large cleanup: the Trash-notice gate forgets every item put back and its Trash place
// at once, on the GUI thread. The gate holds both places of each of N items; all but the first
// item are withdrawn.
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/core/TrashNoticeGate.h"

using namespace veldo;
using platform::MacPath;

namespace {

void BM_WithdrawWhatUndoPutBack(benchmark::State& state)
{
    const auto items = static_cast<std::size_t>(state.range(0));
    std::vector<MacPath> places;
    places.reserve(2 * items);
    for (std::size_t i = 0; i < items; ++i) {
        const std::string name = "report-" + std::to_string(i) + ".log";
        places.emplace_back("/Users/u/Library/Logs/Quill/" + name);
        places.emplace_back("/Users/u/.Trash/" + name);
    }
    const std::vector<MacPath> back(places.begin() + 2, places.end());
    const core::Date now{std::chrono::seconds(1'800'000'000)};
    for (auto _ : state) {
        state.PauseTiming();
        core::TrashNoticeGate gate;
        gate.expect(places, {}, now);
        state.ResumeTiming();
        gate.withdraw(back, {});
        if (gate.expectedPaths.size() != 2)
            state.SkipWithError("the gate kept what was put back");
        benchmark::DoNotOptimize(gate);
    }
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_WithdrawWhatUndoPutBack)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond);

} // namespace

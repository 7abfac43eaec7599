// Front-end table and devtools handler figures.
//
//   cmake --build <build> --target varnel_assets_bench && <build>/varnel_assets_bench
//
// BM_Lookup*         ns per AssetTable::find (hits cycle through every entry)
// BM_ServeAllFiles   one handle_devtools_request per entry of the table, i.e.
//                    the time to serve the whole front-end once
// BM_ServeDefault    the request the window opens with
#include "assets.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using varnel::frontend_assets;

std::vector<std::string> all_paths(const std::string& prefix = {}) {
    std::vector<std::string> out;
    for (const auto& e : frontend_assets().entries()) out.push_back(prefix + std::string(e.path));
    return out;
}

void BM_LookupHit(benchmark::State& state) {
    const auto keys = all_paths();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(frontend_assets().find(keys[i]));
        if (++i == keys.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupHit);

// Backslashed keys take the copying path.
void BM_LookupHitBackslashes(benchmark::State& state) {
    auto keys = all_paths();
    for (auto& k : keys) {
        for (auto& c : k) {
            if (c == '/') c = '\\';
        }
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(frontend_assets().find(keys[i]));
        if (++i == keys.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupHitBackslashes);

void BM_LookupMiss(benchmark::State& state) {
    auto keys = all_paths();
    for (auto& k : keys) k += "x";
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(frontend_assets().find(keys[i]));
        if (++i == keys.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupMiss);

void BM_ServeAllFiles(benchmark::State& state) {
    const auto uris = all_paths("devtools://localhost/");
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const auto& uri : uris) {
            varnel::handle_devtools_request("bench", {"GET", uri, {}, {}},
                                            [&bytes](varnel::DevtoolsResponse r) {
                                                bytes += r.body.size();
                                                benchmark::DoNotOptimize(r);
                                            });
        }
    }
    state.counters["files"] = static_cast<double>(uris.size());
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ServeAllFiles)->Unit(benchmark::kMicrosecond);

// The same, but each response body is copied out as a web-view host does
// into its stream: an upper bound for the handler plus one memcpy per file.
void BM_ServeAllFilesAndCopy(benchmark::State& state) {
    const auto uris = all_paths("devtools://localhost/");
    std::vector<std::byte> sink;
    for (auto _ : state) {
        for (const auto& uri : uris) {
            varnel::handle_devtools_request("bench", {"GET", uri, {}, {}},
                                            [&sink](varnel::DevtoolsResponse r) {
                                                sink.assign(r.body.begin(), r.body.end());
                                                benchmark::ClobberMemory();
                                            });
        }
    }
}
BENCHMARK(BM_ServeAllFilesAndCopy)->Unit(benchmark::kMillisecond);

void BM_ServeDefault(benchmark::State& state) {
    for (auto _ : state) {
        varnel::handle_devtools_request(
            "bench", {"GET", "devtools://localhost/js_app.html?ws=127.0.0.1:9229/x&experiments=true&v8only=true", {}, {}},
            [](varnel::DevtoolsResponse r) { benchmark::DoNotOptimize(r); });
    }
}
BENCHMARK(BM_ServeDefault);

}  // namespace

BENCHMARK_MAIN();

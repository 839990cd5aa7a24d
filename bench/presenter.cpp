// The list work of one poll pass: filtering and sorting a few hundred servers,
// and the project look-ups every row makes while it is drawn. Run with
// `make bench` (or build/bin/bench-presenter). Target: a pass over 200 servers
// stays far below one millisecond per sort order, so redraws never wait for it;
// with the longest hidden lists a pass stays within a few milliseconds, and
// reading them at launch takes well under a second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Discovery/ProjectResolver.h"
#include "Monitoring/ListPresenter.h"
#include "Monitoring/ServerLabels.h"

using namespace lanternfig;

namespace {

std::vector<Server> servers(int count) {
    std::vector<Server> result;
    for (int i = 0; i < count; ++i) {
        ProcessIdentity process;
        process.pid = 1000 + i;
        process.name = i % 2 ? "node" : "Python3";
        process.startTime = 1700000000 + static_cast<std::uint64_t>(i * 37 % 101);
        process.executablePath = i % 5 == 0 ? "/opt/Editor/editor" : "/usr/bin/node";
        process.workingDirectory = "/srv/work/project" + std::to_string(i % 40);
        Endpoint endpoint{static_cast<std::uint16_t>(3000 + (i * 7919) % 5000), i % 7 ? Scheme::http : Scheme::tcp,
                          Exposure::loopback, {"127.0.0.1"}};
        std::optional<Provider> provider;
        if (i % 3) provider = Provider{i % 2 ? "Vite" : "\u00C9lan", {}, Confidence::known, {}, {}, {}};
        result.emplace_back(endpoint, process, provider, std::nullopt, std::nullopt, ServerState::active,
                            Timestamp{static_cast<double>(i % 13)}, Timestamp{});
    }
    return result;
}

void applyDefaults(benchmark::State& state) {
    auto list = servers(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(ListPresenter::apply(list, ListOptions{}));
}
BENCHMARK(applyDefaults)->Arg(200);

// The settings' longest lists: 50,000 hidden process names (none of them a
// listed server's) and 20,000 hidden ports, in a pass and when read from the
// settings at launch.
ListOptions longHiddenLists() {
    ListOptions options;
    for (int i = 0; i < 50'000; ++i) options.hiddenProcessNames.insert("server" + std::to_string(i));
    for (int port = 10'000; port < 30'000; ++port) options.hiddenPorts.insert(static_cast<std::uint16_t>(port));
    return options;
}

void applyWithLongHiddenLists(benchmark::State& state) {
    auto list = servers(200);
    const ListOptions options = longHiddenLists();
    for (auto _ : state) benchmark::DoNotOptimize(ListPresenter::apply(list, options));
}
BENCHMARK(applyWithLongHiddenLists)->Unit(benchmark::kMillisecond);

void readLongHiddenLists(benchmark::State& state) {
    const Json stored = toJson(longHiddenLists());
    for (auto _ : state) benchmark::DoNotOptimize(listOptionsFromJson(stored));
}
BENCHMARK(readLongHiddenLists)->Unit(benchmark::kMillisecond);

void sortBy(benchmark::State& state) {
    auto list = servers(200);
    auto sort = allServerSorts[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(std::string(rawValue(sort)));
    for (auto _ : state) benchmark::DoNotOptimize(ListPresenter::sorted(list, sort));
}
BENCHMARK(sortBy)->DenseRange(0, 5);

void rowLabels(benchmark::State& state) {
    auto list = servers(200);
    for (auto _ : state) {
        for (const auto& server : list) {
            benchmark::DoNotOptimize(ServerLabels::subtitle(server));
            benchmark::DoNotOptimize(ServerLabels::accessibilityDescription(server));
        }
    }
}
BENCHMARK(rowLabels);

// The desktop-application test of one server under /opt: launchers read once,
// then answered from memory with a look at their folders at most once a second.
void desktopApplicationLookup(benchmark::State& state) {
    auto list = servers(1);
    ListPresenter::isDesktopAppServer(list[0]);
    for (auto _ : state) benchmark::DoNotOptimize(ListPresenter::isDesktopAppServer(list[0]));
}
BENCHMARK(desktopApplicationLookup);

void cachedProject(benchmark::State& state) {
    auto list = servers(1);
    ProjectResolver::project(list[0]);
    for (auto _ : state) benchmark::DoNotOptimize(ProjectResolver::project(list[0]));
}
BENCHMARK(cachedProject);

}  // namespace

BENCHMARK_MAIN();

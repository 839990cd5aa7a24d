// The panel's list model applying one poll pass: 200 servers of which 10
// changed (three gone, three new, two moved, two renamed), and a pass that
// changed nothing. Run with `make bench` (or build/bin/bench-panel-model).
// Target: the median pass stays well under one millisecond, so a pass never
// holds up a frame of the panel.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Panel/ServerListModel.h"

using namespace lanternfig;

namespace {

Server benchServer(int i) {
    ProcessIdentity process;
    process.pid = 1000 + i;
    process.name = i % 2 ? "node" : "python3";
    process.startTime = 1700000000 + static_cast<std::uint64_t>(i);
    process.executablePath = "/usr/bin/node";
    Endpoint endpoint{static_cast<std::uint16_t>(3000 + i), Scheme::http, Exposure::loopback, {"127.0.0.1"}};
    std::optional<Provider> provider;
    if (i % 3) provider = Provider{i % 2 ? "Vite" : "Django", {}, Confidence::known, {}, {}, {}};
    return Server(endpoint, process, provider, std::nullopt, std::nullopt, ServerState::active, Timestamp{1.0 * i},
                  Timestamp{});
}

std::vector<Server> before() {
    std::vector<Server> list;
    for (int i = 0; i < 200; ++i) list.push_back(benchServer(i));
    return list;
}

// Ten changes against `before()`.
std::vector<Server> after() {
    std::vector<Server> list = before();
    list.erase(list.begin() + 150);
    list.erase(list.begin() + 100);
    list.erase(list.begin() + 50);
    list.insert(list.begin() + 10, benchServer(300));
    list.insert(list.begin() + 80, benchServer(301));
    list.push_back(benchServer(302));
    std::rotate(list.begin() + 20, list.begin() + 21, list.begin() + 120);  // one server moved down
    std::rotate(list.begin() + 5, list.begin() + 180, list.begin() + 181);  // one moved up
    list[60].provider = Provider{"Rails", {}, Confidence::strong, {}, {}, {}};
    list[61].endpoint.boundAddresses = {"0.0.0.0"};
    list[61].endpoint.exposure = Exposure::network;
    return list;
}

void applyTenChanges(benchmark::State& state) {
    const std::vector<Server> lists[2] = {before(), after()};
    ServerListModel model;
    model.apply(lists[0]);
    int next = 1;
    for (auto _ : state) {
        model.apply(lists[next]);
        next = 1 - next;
    }
    state.counters["rows"] = model.count();
}

void applyUnchanged(benchmark::State& state) {
    const std::vector<Server> list = before();
    ServerListModel model;
    model.apply(list);
    for (auto _ : state) model.apply(list);
}

}  // namespace

BENCHMARK(applyTenChanges)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(applyUnchanged)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK_MAIN();

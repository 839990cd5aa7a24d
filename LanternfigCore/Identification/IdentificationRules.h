#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Discovery/ServerModel.h"
#include "Identification/HTTPProbing.h"

namespace lanternfig {

// One piece of evidence of a rule: a small test on a server's facts and how
// strongly a match alone points to the rule.
struct Signal {
    // What a signal tests. Texts are compared without letter case.
    struct Kind {
        enum class Case {
            processName,          // the process name equals `text`
            processNameContains,  // the process name contains `text`
            executablePath,       // the executable path contains `text`
            argument,             // some single argument contains `text`
            header,               // the value of header `headerName` contains `text`
            headerPresent,        // header `headerName` is present
            body,                 // the page body contains `text`
            title,                // the page title contains `text`
            generator,            // the page generator contains `text`
            port,                 // the listening port is `port`
        };

        Case which = Case::processName;
        std::string text;
        std::string headerName;
        std::uint16_t port = 0;

        static Kind processName(std::string text) { return {Case::processName, std::move(text), {}, 0}; }
        static Kind processNameContains(std::string text) { return {Case::processNameContains, std::move(text), {}, 0}; }
        static Kind executablePath(std::string text) { return {Case::executablePath, std::move(text), {}, 0}; }
        static Kind argument(std::string text) { return {Case::argument, std::move(text), {}, 0}; }
        static Kind header(std::string name, std::string contains) {
            return {Case::header, std::move(contains), std::move(name), 0};
        }
        static Kind headerPresent(std::string name) { return {Case::headerPresent, {}, std::move(name), 0}; }
        static Kind body(std::string text) { return {Case::body, std::move(text), {}, 0}; }
        static Kind title(std::string text) { return {Case::title, std::move(text), {}, 0}; }
        static Kind generator(std::string text) { return {Case::generator, std::move(text), {}, 0}; }
        static Kind portNumber(std::uint16_t port) { return {Case::port, {}, {}, port}; }

        bool operator==(const Kind&) const = default;
    };

    Kind kind;
    double weight = 1;  // 0 < weight <= 1
    std::string label;  // the evidence text reported on a match

    // A weight outside (0, 1] is a programming error: the program stops.
    // Without a label the kind's default text is used.
    Signal(Kind kind, double weight, std::optional<std::string> label = std::nullopt);

    // The default evidence text of a kind, such as "page contains /@vite/client".
    static std::string describe(const Kind& kind);

    bool operator==(const Signal&) const = default;
};

// One thing the system can recognise.
struct Rule {
    // Higher layers win ties between equal scores.
    enum class Layer { runtime = 0, framework = 1, server = 2, service = 3 };
    static std::optional<Layer> layerFromRaw(int raw);

    std::string id;        // a short lowercase key; plays no part in scoring
    std::string name;      // becomes Provider::name
    Layer layer = Layer::framework;
    std::string category;  // becomes Provider::category
    std::vector<Signal> signals;

    Rule(std::string id, std::string name, Layer layer, std::string category, std::vector<Signal> signals);

    bool operator==(const Rule&) const = default;
};

// The facts about one server that the rules read.
struct IdentificationInput {
    ProcessIdentity process;
    std::uint16_t port = 0;
    std::optional<ProbeResult> probe;
};

// An ordered rule table; the order breaks the last ties.
struct RuleSet {
    std::vector<Rule> rules;

    explicit RuleSet(std::vector<Rule> rules) : rules(std::move(rules)) {}

    // The table the system ships with; built once, shared, never changed.
    static const RuleSet& builtin();

    static bool matches(const Signal::Kind& kind, const IdentificationInput& input);

    // Noisy-OR score per rule, threshold 0.3; the best framework, server or
    // service rule is the provider and the best runtime rule its runtime (or
    // the provider itself when nothing else passed). Pure.
    std::optional<Provider> identify(const IdentificationInput& input) const;

    // Whether an identification says the server speaks HTTP: a confident
    // provider of a category the built-in table gives its frameworks and
    // servers (not a bare runtime, not a database or other service).
    static bool namesWebServer(const Provider& provider);
};

}  // namespace lanternfig

template <>
struct std::hash<lanternfig::Signal::Kind> {
    std::size_t operator()(const lanternfig::Signal::Kind& kind) const noexcept;
};
template <>
struct std::hash<lanternfig::Signal> {
    std::size_t operator()(const lanternfig::Signal& signal) const noexcept;
};
template <>
struct std::hash<lanternfig::Rule> {
    std::size_t operator()(const lanternfig::Rule& rule) const noexcept;
};

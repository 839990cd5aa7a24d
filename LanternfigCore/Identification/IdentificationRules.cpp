/*
 * Scores every rule against one observed process and its optional probe answer, then turns the
 * best match into a Provider. Each rule's signals are tested through matchesPrepared, and the
 * weights of those that hold are combined into a score between 0 and 1. Runtime-layer rules
 * compete separately from all others: the best other rule names the provider and the best runtime
 * rule is attached to it, or takes its place when no other rule qualifies. Body patterns are
 * collected before scoring so that one Haystack can serve all rules.
 */
#include "Identification/IdentificationRules.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "Identification/CaseInsensitiveText.h"

namespace lanternfig {
namespace {

constexpr double threshold = 0.3;

// The input as the signals read it: the body, the one long text, is searched
// for every body pattern of the rules in one pass.
struct PreparedInput {
    // Held by reference, and `body` views the probe's text, so the input must outlive this object.
    const IdentificationInput& input;
    CaseInsensitiveText::Haystack body;

    PreparedInput(const IdentificationInput& input, std::vector<std::string> bodyPatterns)
        : input(input),
          body(input.probe ? std::string_view(input.probe->body) : std::string_view(), std::move(bodyPatterns)) {}
};

std::vector<std::string> bodyPatterns(const std::vector<Rule>& rules) {
    std::vector<std::string> patterns;
    for (const Rule& rule : rules) {
        for (const Signal& signal : rule.signals) {
            if (signal.kind.which == Signal::Kind::Case::body) patterns.push_back(signal.kind.text);
        }
    }
    return patterns;
}

// An absent text matches nothing, just like an empty pattern.
bool contains(const std::optional<std::string>& text, std::string_view pattern) {
    return text && CaseInsensitiveText::contains(*text, pattern);
}

std::string lowercasedName(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
    return out;
}

// Data that was not observed counts as no match, not as an error: without a probe every header,
// body, title and generator signal is false, while process and port signals still work.
bool matchesPrepared(const Signal::Kind& kind, const PreparedInput& prepared) {
    using Case = Signal::Kind::Case;
    const IdentificationInput& input = prepared.input;
    const ProcessIdentity& process = input.process;
    const ProbeResult* probe = input.probe ? &*input.probe : nullptr;
    switch (kind.which) {
        case Case::processName: return CaseInsensitiveText::equals(process.name, kind.text);
        case Case::processNameContains: return CaseInsensitiveText::contains(process.name, kind.text);
        case Case::executablePath: return contains(process.executablePath, kind.text);
        case Case::argument:
            if (!process.commandLine) return false;
            for (const auto& argument : *process.commandLine) {
                if (CaseInsensitiveText::contains(argument, kind.text)) return true;
            }
            return false;
        case Case::header: {
            if (!probe) return false;
            // Probe headers are keyed by lowercase name, so the rule's spelling is lowered before
            // the lookup: "X-Powered-By" finds "x-powered-by".
            auto value = probe->headers.find(lowercasedName(kind.headerName));
            return value != probe->headers.end() && CaseInsensitiveText::contains(value->second, kind.text);
        }
        case Case::headerPresent: return probe && probe->headers.contains(lowercasedName(kind.headerName));
        case Case::body: return probe && prepared.body.contains(kind.text);
        case Case::title: return probe && contains(probe->metadata.title, kind.text);
        case Case::generator: return probe && contains(probe->metadata.generator, kind.text);
        case Case::port: return input.port == kind.port;
    }
    return false;
}

struct Match {
    const Rule* rule;
    double score;
    std::vector<std::string> evidence;
};

// Lower bounds are inclusive, so 0.65 is already strong. identify() drops scores below the
// threshold beforehand, so it never gets unknown from here.
Confidence confidenceFor(double score) {
    if (score >= 0.9) return Confidence::known;
    if (score >= 0.65) return Confidence::strong;
    if (score >= threshold) return Confidence::weak;
    return Confidence::unknown;
}

// Shifting the seed into the sum makes the result depend on order, so the same values combined in
// another sequence generally hash differently.
std::size_t combine(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

Signal::Signal(Kind kind, double weight, std::optional<std::string> label)
    : kind(std::move(kind)), weight(weight), label(label ? std::move(*label) : describe(this->kind)) {
    // Written as a negated range so that NaN, which fails every comparison, is rejected too. A bad
    // weight ends the process, in release builds as well.
    if (!(weight > 0 && weight <= 1)) {
        std::fprintf(stderr, "Signal(%s): weight %g is outside (0, 1]\n", this->label.c_str(), weight);
        std::abort();
    }
}

std::string Signal::describe(const Kind& kind) {
    using Case = Kind::Case;
    switch (kind.which) {
        case Case::processName: return "process is " + kind.text;
        case Case::processNameContains: return "process name contains " + kind.text;
        case Case::executablePath: return "executable path contains " + kind.text;
        case Case::argument: return "command line has " + kind.text;
        case Case::header: return "header " + kind.headerName + " contains " + kind.text;
        case Case::headerPresent: return "header " + kind.headerName + " present";
        case Case::body: return "page contains " + kind.text;
        case Case::title: return "page title contains " + kind.text;
        case Case::generator: return "generator is " + kind.text;
        case Case::port: return "default port " + std::to_string(kind.port);
    }
    return kind.text;
}

std::optional<Rule::Layer> Rule::layerFromRaw(int raw) {
    // The range test must come before the cast, which would itself accept a number that names no
    // layer.
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<Layer>(raw);
}

Rule::Rule(std::string id, std::string name, Layer layer, std::string category, std::vector<Signal> signals)
    : id(std::move(id)), name(std::move(name)), layer(layer), category(std::move(category)),
      signals(std::move(signals)) {}

bool RuleSet::matches(const Signal::Kind& kind, const IdentificationInput& input) {
    // With no patterns announced, the Haystack searches for a body pattern on its own; the answer
    // is the same as in identify().
    return matchesPrepared(kind, PreparedInput(input, {}));
}

std::optional<Provider> RuleSet::identify(const IdentificationInput& input) const {
    const PreparedInput prepared(input, input.probe ? bodyPatterns(rules) : std::vector<std::string>{});
    std::optional<Match> runtime;
    std::optional<Match> primary;
    for (const Rule& rule : rules) {
        double product = 1.0;
        std::vector<std::string> evidence;
        for (const Signal& signal : rule.signals) {
            if (!matchesPrepared(signal.kind, prepared)) continue;
            // The product is the share left unexplained, so each further match raises the score
            // without passing 1. Weights 0.5 and 0.4 leave 0.5 * 0.6 = 0.3 and score 0.7, which is
            // strong; a weight of 1 gives 1 at once.
            product *= 1.0 - signal.weight;
            evidence.push_back(signal.label);
        }
        if (evidence.empty()) continue;
        const double score = 1.0 - product;
        if (score < threshold) continue;
        // Strictly greater: on equal terms the rule earlier in the table stays.
        if (rule.layer == Rule::Layer::runtime) {
            // A runtime match never displaces another layer's match, whatever its score: at 0.95
            // against 0.4, the 0.4 rule still names the provider and the runtime goes into
            // provider.runtime.
            if (!runtime || score > runtime->score) runtime = Match{&rule, score, std::move(evidence)};
        } else if (!primary || score > primary->score ||
                   (score == primary->score && rule.layer > primary->rule->layer)) {
            primary = Match{&rule, score, std::move(evidence)};
        }
    }
    // Must be noted before the move: a moved-from optional still counts as holding a value, so
    // testing `runtime` alone would later list the runtime as its own runtime.
    const bool runtimeIsPrimary = !primary;
    if (runtimeIsPrimary) primary = std::move(runtime);
    if (!primary) return std::nullopt;

    Provider provider;
    provider.name = primary->rule->name;
    provider.category = primary->rule->category;
    provider.confidence = confidenceFor(primary->score);
    // Confidence was taken from the unrounded score, so 0.896 is shown as 0.9 yet stays strong.
    provider.score = std::round(primary->score * 100) / 100;  // std::round rounds halves away from zero
    if (!runtimeIsPrimary && runtime) provider.runtime = runtime->rule->name;
    provider.evidence = std::move(primary->evidence);
    return provider;
}

}  // namespace lanternfig

std::size_t std::hash<lanternfig::Signal::Kind>::operator()(const lanternfig::Signal::Kind& kind) const noexcept {
    std::size_t h = std::hash<int>{}(static_cast<int>(kind.which));
    h = lanternfig::combine(h, std::hash<std::string>{}(kind.text));
    h = lanternfig::combine(h, std::hash<std::string>{}(kind.headerName));
    return lanternfig::combine(h, std::hash<std::uint16_t>{}(kind.port));
}

std::size_t std::hash<lanternfig::Signal>::operator()(const lanternfig::Signal& signal) const noexcept {
    std::size_t h = std::hash<lanternfig::Signal::Kind>{}(signal.kind);
    h = lanternfig::combine(h, std::hash<double>{}(signal.weight));
    return lanternfig::combine(h, std::hash<std::string>{}(signal.label));
}

std::size_t std::hash<lanternfig::Rule>::operator()(const lanternfig::Rule& rule) const noexcept {
    std::size_t h = std::hash<std::string>{}(rule.id);
    h = lanternfig::combine(h, std::hash<std::string>{}(rule.name));
    h = lanternfig::combine(h, std::hash<int>{}(static_cast<int>(rule.layer)));
    h = lanternfig::combine(h, std::hash<std::string>{}(rule.category));
    // Signals are mixed in by position, so two rules that differ only in signal order generally
    // get different hashes.
    for (const auto& signal : rule.signals) h = lanternfig::combine(h, std::hash<lanternfig::Signal>{}(signal));
    return h;
}

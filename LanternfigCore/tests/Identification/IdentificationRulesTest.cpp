/*
 * Checks the rules that name the program behind a port. An input joins a process, a port and an
 * optional probe answer; the signals that match it give their rule a score and evidence, and the
 * winning rule becomes the provider, with a runtime reported beside it. Whole identifications run
 * against the built-in table and against a small rule set made for ties and thresholds. The other
 * tests take single signals, the shape of the built-in table, the labels and the weight check on
 * their own.
 */
#include "Identification/IdentificationRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <unordered_set>

namespace lanternfig {
namespace {

using K = Signal::Kind;
using Args = std::vector<std::string>;
using Headers = std::map<std::string, std::string>;

// Path and command line stay unset unless a case gives them, which is how a process looks when
// they could not be read.
ProcessIdentity process(std::string name, std::optional<std::string> exe = std::nullopt,
                        std::optional<Args> args = std::nullopt) {
    ProcessIdentity p;
    p.pid = 4242;
    p.name = std::move(name);
    p.executablePath = std::move(exe);
    p.commandLine = std::move(args);
    return p;
}

// Header names have to be given in lowercase, as the cases do: a rule's own name is lowercased
// before it is looked up.
ProbeResult answer(Headers headers, std::string body) {
    return ProbeResult(Scheme::http, "127.0.0.1", 200, std::move(headers), std::move(body), 0.01);
}

// Rules made to reach the edges of the scoring: three tie at 0.7 on one argument, a runtime scores
// above all three, and others sit exactly on 0.9 and 0.65 or just under 0.9.
const RuleSet& tieRules() {
    // Built once and kept until the program ends, so the cases can hold plain pointers to it.
    static const RuleSet rules({
        Rule("fw", "Framework A", Rule::Layer::framework, "framework", {Signal(K::argument("tie"), 0.7)}),
        Rule("srv", "Server B", Rule::Layer::server, "web server", {Signal(K::argument("tie"), 0.7)}),
        Rule("srv2", "Server C", Rule::Layer::server, "web server", {Signal(K::argument("tie"), 0.7)}),
        Rule("rt", "Runtime R", Rule::Layer::runtime, "runtime", {Signal(K::argument("tie"), 0.99)}),
        Rule("weakrt", "Weak Runtime", Rule::Layer::runtime, "runtime", {Signal(K::processName("weak"), 0.2)}),
        Rule("plain", "Plain", Rule::Layer::framework, "f", {Signal(K::processNameContains("weak"), 0.5)}),
        Rule("exact90", "Exactly Known", Rule::Layer::framework, "f", {Signal(K::processName("ninety"), 0.9)}),
        Rule("exact65", "Exactly Strong", Rule::Layer::framework, "f", {Signal(K::processName("sixtyfive"), 0.65)}),
        Rule("almost", "Almost Known", Rule::Layer::framework, "f", {Signal(K::processName("almost"), 0.8999)}),
        Rule("capital", "Capital Header", Rule::Layer::framework, "f",
             {Signal(K::header("X-Powered-By", "EXPRESS"), 0.8, "custom label")}),
        Rule("span", "Spanning", Rule::Layer::framework, "f", {Signal(K::argument("manage.py runserver"), 0.9)}),
    });
    return rules;
}

// Every worked example of the scoring rules and of the built-in table.
TEST(RuleSet, WorkedExamples) {
    struct Case {
        std::string name;
        const RuleSet* rules;
        ProcessIdentity process;
        std::uint16_t port;
        std::optional<ProbeResult> probe;
        // Empty when no rule scores enough. The cases place the threshold above 0.2, which Weak
        // Runtime misses, and no higher than 0.3, which a default port reaches alone.
        std::optional<std::string> provider;
        std::string category;
        // The level is judged before rounding. known begins at 0.9 and strong at 0.65, both
        // inclusive, so 0.8999 is strong although its score reads 0.9.
        Confidence confidence;
        // The expected scores agree with combining weights as 1 - (1 - a)(1 - b), rounded to two
        // decimals. For PostgreSQL, 0.92 by name and 0.3 by port give 1 - 0.08 * 0.7 = 0.944,
        // which reads 0.94.
        double score;
        // Set when a rule of another layer wins over a matching runtime. When the runtime itself
        // is the answer, as for plain node, this stays empty.
        std::optional<std::string> runtime;
        // Compared as a sequence, so labels in another order fail too.
        std::vector<std::string> evidence;
    };
    const RuleSet* builtin = &RuleSet::builtin();
    const RuleSet* custom = &tieRules();
    const Args vite = {"node", "/home/dev/app/node_modules/.bin/vite"};
    const Args simpleHTTP = {"python3", "-m", "http.server"};
    const Args django = {"python", "manage.py", "runserver"};
    const Headers simpleHTTPHeaders = {{"server", "SimpleHTTP/0.6 Python/3.12"}};

    // A runtime does not compete with the other layers: Runtime R matches with 0.99, yet Server B
    // wins with 0.7 and the runtime is only reported beside it. Between Server B and Server C,
    // equal in score and layer, the one listed earlier is expected.
    std::vector<Case> cases = {
        {"Vite under node", builtin, process("node", std::nullopt, vite), 3000,
         answer({}, "<script type=\"module\" src=\"/@vite/client\"></script>"), "Vite", "dev server",
         Confidence::known, 0.95, "Node.js", {"page contains /@vite/client", "command line has /.bin/vite"}},
        {"plain node", builtin, process("node"), 3000, std::nullopt, "Node.js", "runtime", Confidence::known, 0.92,
         std::nullopt, {"process is node"}},
        {"Node in capitals is node", builtin, process("Node"), 3000, std::nullopt, "Node.js", "runtime",
         Confidence::known, 0.92, std::nullopt, {"process is node"}},
        {"nodemon through its path", builtin, process("nodemon", "/usr/local/bin/nodemon"), 3000, std::nullopt,
         "Node.js", "runtime", Confidence::weak, 0.6, std::nullopt, {"executable path contains /bin/node"}},
        {"python3.12 by containment", builtin, process("python3.12"), 9000, std::nullopt, "Python", "runtime",
         Confidence::known, 0.92, std::nullopt, {"process name contains python"}},
        {"python http.server", builtin, process("python3", "/usr/bin/python3.12", simpleHTTP), 8000,
         answer(simpleHTTPHeaders, "<html></html>"), "Python http.server", "static server", Confidence::known, 1.0,
         "Python", {"header server contains simplehttp", "command line has http.server"}},
        {"Django by its command line", builtin, process("python", std::nullopt, django), 8000,
         answer({{"server", "nothing special"}}, "<html><title>Home</title></html>"), "Django", "framework",
         Confidence::strong, 0.89, "Python", {"command line has manage.py", "command line has runserver"}},
        {"Django without a probe: process signals still count", builtin, process("python", std::nullopt, django),
         8000, std::nullopt, "Django", "framework", Confidence::strong, 0.89, "Python",
         {"command line has manage.py", "command line has runserver"}},
        {"Rails header x-request-id alone is too weak", builtin, process("app"), 3001,
         answer({{"x-request-id", "abc"}}, ""), std::nullopt, "", Confidence::unknown, 0, std::nullopt, {}},
        {"Rails headers together", builtin, process("app"), 3001,
         answer({{"x-request-id", "abc"}, {"x-runtime", "0.01"}}, ""), "Ruby on Rails", "framework",
         Confidence::weak, 0.55, std::nullopt, {"header x-runtime present", "header x-request-id present"}},
        {"react-refresh alone is too weak", builtin, process("app"), 3002, answer({}, "import 'react-refresh'"),
         std::nullopt, "", Confidence::unknown, 0, std::nullopt, {}},
        {"Create React App", builtin, process("app", std::nullopt, Args{"node", "react-scripts/bin/start.js"}), 3002,
         answer({}, "import 'react-refresh'"), "Create React App", "dev server", Confidence::strong, 0.89,
         std::nullopt, {"command line has react-scripts", "page contains react-refresh"}},
        {"PostgreSQL by name", builtin, process("postgres"), 5433, std::nullopt, "PostgreSQL", "database",
         Confidence::known, 0.92, std::nullopt, {"process name contains postgres"}},
        {"PostgreSQL by name and port", builtin, process("postgres"), 5432, std::nullopt, "PostgreSQL", "database",
         Confidence::known, 0.94, std::nullopt, {"process name contains postgres", "default port 5432"}},
        {"Next.js", builtin, process("next-server (v14)"), 3000, answer({}, "<script src=\"/_next/static\">"),
         "Next.js", "framework", Confidence::known, 0.98, std::nullopt,
         {"page contains /_next/", "process name contains next-server"}},
        {"Redis off its port, by name", builtin, process("redis-server"), 7000, std::nullopt, "Redis", "database",
         Confidence::known, 0.92, std::nullopt, {"process name contains redis-server"}},
        {"header signals need a probe", builtin, process("app"), 3003, std::nullopt, std::nullopt, "",
         Confidence::unknown, 0, std::nullopt, {}},
        {"server beats framework on equal scores", custom, process("x", std::nullopt, Args{"tie"}), 1, std::nullopt,
         "Server B", "web server", Confidence::strong, 0.7, "Runtime R", {"command line has tie"}},
        {"a runtime below the threshold is no runtime", custom, process("weak"), 1, std::nullopt, "Plain", "f",
         Confidence::weak, 0.5, std::nullopt, {"process name contains weak"}},
        {"exactly 0.9 is known", custom, process("ninety"), 1, std::nullopt, "Exactly Known", "f", Confidence::known,
         0.9, std::nullopt, {"process is ninety"}},
        {"exactly 0.65 is strong", custom, process("sixtyfive"), 1, std::nullopt, "Exactly Strong", "f",
         Confidence::strong, 0.65, std::nullopt, {"process is sixtyfive"}},
        {"0.8999 is strong though it reads 0.9", custom, process("almost"), 1, std::nullopt, "Almost Known", "f",
         Confidence::strong, 0.9, std::nullopt, {"process is almost"}},
        {"header names are looked up lowercased", custom, process("x"), 1, answer({{"x-powered-by", "Express"}}, ""),
         "Capital Header", "f", Confidence::strong, 0.8, std::nullopt, {"custom label"}},
        {"a pattern spanning two arguments never matches", custom,
         process("x", std::nullopt, Args{"manage.py", "runserver"}), 1, std::nullopt, std::nullopt, "",
         Confidence::unknown, 0, std::nullopt, {}},
    };
    const std::pair<std::uint16_t, std::string> defaultPorts[] = {
        {5173, "Vite"},         {4321, "Astro"},   {6006, "Storybook"},  {4200, "Angular CLI"}, {8888, "Jupyter"},
        {11434, "Ollama"},      {5432, "PostgreSQL"}, {3306, "MySQL"},   {6379, "Redis"},       {27017, "MongoDB"},
    };
    for (const auto& [port, name] : defaultPorts) {
        const Rule* rule = nullptr;
        for (const auto& r : builtin->rules) rule = r.name == name ? &r : rule;
        // A name that is not in the table ends the test here, before rule is dereferenced for its
        // category.
        ASSERT_NE(rule, nullptr) << name;
        // With an unknown process name and no probe only the port signal can match, and its 0.3 is
        // just enough for a weak answer.
        cases.push_back({"default port " + std::to_string(port) + " alone", builtin, process("mystery"), port,
                         std::nullopt, name, rule->category, Confidence::weak, 0.3, std::nullopt,
                         {"default port " + std::to_string(port)}});
    }

    for (const auto& c : cases) {
        // The checks on the provider carry no message of their own; the trace ties a failure to
        // its case.
        SCOPED_TRACE(c.name);
        const IdentificationInput input{c.process, c.port, c.probe};
        const std::optional<Provider> provider = c.rules->identify(input);
        EXPECT_EQ(provider == c.rules->identify(input), true);  // pure: the same answer twice
        // A case without a provider has nothing further to compare, so its category, confidence
        // and score are not looked at.
        if (!c.provider) {
            EXPECT_EQ(provider, std::nullopt);
            continue;
        }
        // Stops before the provider is dereferenced below.
        ASSERT_TRUE(provider.has_value());
        EXPECT_EQ(provider->name, *c.provider);
        EXPECT_EQ(provider->category, c.category);
        EXPECT_EQ(provider->confidence, c.confidence);
        // This is an exact comparison of doubles: the rounded score has to be the very value that
        // the literal gives, not one close to it.
        EXPECT_EQ(provider->score, c.score);
        EXPECT_EQ(provider->runtime, c.runtime);
        EXPECT_EQ(provider->evidence, c.evidence);
    }
}

TEST(RuleSet, Matches) {
    // Without a path, arguments or a probe, the signals that read them have to answer no.
    const IdentificationInput bare{process("nodemon"), 8080, std::nullopt};
    // The body ends in a plain K followed by the Kelvin sign, U+212A. Unicode folding turns that
    // sign into k, while ASCII folding leaves it alone, so the pattern kk finds nothing here.
    const IdentificationInput rich{
        process("Café-Server", "/opt/Tools/bin/app", Args{"--config", "/srv/app/manage.py"}), 8080,
        answer({{"server", "gunicorn/21"}, {"x-empty", ""}},
               "<html><head><title>My FastAPI Docs</title><meta name=\"generator\" content=\"Hugo 0.1\"></head>"
               "<body>K\xE2\x84\xAA</body></html>")};
    // Capitals stand now in the pattern and now in the input, so both sides have to be folded.
    // X-Empty shows that presence depends on the header's name alone, whatever its value.
    struct Case {
        std::string name;
        K kind;
        const IdentificationInput* input;
        bool matches;
    } cases[] = {
        {"name equality, not containment", K::processName("node"), &bare, false},
        {"name containment", K::processNameContains("NODE"), &bare, true},
        {"no executable path", K::executablePath("/bin"), &bare, false},
        {"path containment ignores case", K::executablePath("/tools/BIN"), &rich, true},
        {"no command line", K::argument("x"), &bare, false},
        {"one argument holds it", K::argument("manage.py"), &rich, true},
        {"header value", K::header("Server", "GUNICORN"), &rich, true},
        {"missing header", K::header("x-powered-by", "php"), &rich, false},
        {"present header with an empty value", K::headerPresent("X-Empty"), &rich, true},
        {"no header without a probe", K::headerPresent("server"), &bare, false},
        {"body", K::body("my fastapi"), &rich, true},
        {"no body without a probe", K::body("a"), &bare, false},
        {"title", K::title("fastapi"), &rich, true},
        {"generator is a containment test", K::generator("hugo"), &rich, true},
        {"port", K::portNumber(8080), &bare, true},
        {"other port", K::portNumber(8081), &rich, false},
        {"non-ASCII pattern folds Unicode case", K::processName("CAFÉ-SERVER"), &rich, true},
        {"ASCII pattern: a Kelvin sign is not a k", K::body("kk"), &rich, false},
        {"non-ASCII pattern: Unicode folding on both sides", K::body("K\xE2\x84\xAA"), &rich, true},
        {"an empty pattern is contained in nothing", K::body(""), &rich, false},
    };
    for (const auto& c : cases) EXPECT_EQ(RuleSet::matches(c.kind, *c.input), c.matches) << c.name;
}

TEST(RuleSet, BuiltinTableShape) {
    const RuleSet& table = RuleSet::builtin();
    // Equal addresses mean that both calls return one shared table, not a copy built for each
    // call.
    EXPECT_EQ(&table, &RuleSet::builtin());
    // A wrong size ends the test here, since the checks below index the first ten rules directly.
    ASSERT_EQ(table.rules.size(), 53u);

    // A map entry that was never counted reads as zero through operator[], so a kind missing from
    // the table shows up as a wrong count.
    std::map<K::Case, int> kinds;
    std::map<Rule::Layer, int> layers;
    std::set<std::string> ids;
    std::size_t signals = 0;
    for (const Rule& rule : table.rules) {
        ++layers[rule.layer];
        EXPECT_TRUE(ids.insert(rule.id).second) << "repeated id " << rule.id;
        for (const Signal& signal : rule.signals) {
            ++signals;
            ++kinds[signal.kind.which];
            // No built-in signal carries a label of its own, so the evidence it gives is worded by
            // describe.
            EXPECT_EQ(signal.label, Signal::describe(signal.kind)) << rule.id;
            // Default ports all weigh the same, which is why the ten port cases of the worked
            // examples can share one expected score.
            if (signal.kind.which == K::Case::port) {
                EXPECT_EQ(signal.weight, 0.3) << rule.id;
            }
            // Weights have at most two decimals: 0.92 comes back unchanged from the trip through
            // 92, while 0.925 would not.
            EXPECT_EQ(std::round(signal.weight * 100) / 100, signal.weight) << rule.id;
        }
    }
    EXPECT_EQ(signals, 124u);
    // The runtimes fill places 0 to 8, so rules[9] is the first rule of another layer; the last
    // check of this test reads its first signal. A runtime added elsewhere in the table fails here
    // or in the count below.
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(table.rules[i].layer, Rule::Layer::runtime) << i;
    EXPECT_EQ(layers[Rule::Layer::runtime], 9);
    EXPECT_EQ(layers[Rule::Layer::framework], 23);
    EXPECT_EQ(layers[Rule::Layer::server], 14);
    EXPECT_EQ(layers[Rule::Layer::service], 7);
    // These counts add up to 124, the number of signals checked above, so a signal of a kind not
    // listed here could not go unnoticed.
    const std::pair<K::Case, int> expectedKinds[] = {
        {K::Case::argument, 38}, {K::Case::body, 21},       {K::Case::header, 16},
        {K::Case::processName, 15}, {K::Case::port, 10},    {K::Case::processNameContains, 9},
        {K::Case::generator, 7}, {K::Case::executablePath, 3}, {K::Case::title, 3},
        {K::Case::headerPresent, 2},
    };
    for (const auto& [kind, count] : expectedKinds) EXPECT_EQ(kinds[kind], count) << static_cast<int>(kind);
    EXPECT_EQ(table.rules[9].signals[0].label, "page contains /@vite/client");
}

TEST(RuleSet, DescriptionsAndLayers) {
    struct Case {
        K kind;
        std::string text;
    } cases[] = {
        {K::processName("node"), "process is node"},
        {K::processNameContains("python"), "process name contains python"},
        {K::executablePath("/bin/java"), "executable path contains /bin/java"},
        {K::argument("manage.py"), "command line has manage.py"},
        {K::header("x-powered-by", "php"), "header x-powered-by contains php"},
        {K::headerPresent("x-runtime"), "header x-runtime present"},
        {K::body("/_next/"), "page contains /_next/"},
        {K::title("jupyter"), "page title contains jupyter"},
        {K::generator("hugo"), "generator is hugo"},
        {K::portNumber(5173), "default port 5173"},
    };
    // Filling the set uses both the hash and the equality of a kind. It ends as large as the table
    // only if no two entries compare equal.
    std::unordered_set<K> distinct;
    for (const auto& c : cases) {
        EXPECT_EQ(Signal::describe(c.kind), c.text);
        // A signal made without a label takes the description as its label.
        EXPECT_EQ(Signal(c.kind, 0.5).label, c.text);
        distinct.insert(c.kind);
    }
    EXPECT_EQ(distinct.size(), std::size(cases));
    // The same two strings in exchanged places make a different kind, so name and value are each
    // compared in their own position.
    EXPECT_NE(K::header("a", "b"), K::header("b", "a"));
    // 3 is the highest raw layer. A number outside the range gives no layer instead of an enum
    // value that does not exist.
    EXPECT_EQ(Rule::layerFromRaw(3), Rule::Layer::service);
    EXPECT_EQ(Rule::layerFromRaw(4), std::nullopt);
    EXPECT_EQ(Rule::layerFromRaw(-1), std::nullopt);
}

TEST(RuleSetDeathTest, WeightOutsideTheUnitIntervalStops) {
    // The allowed weights are those above 0 up to and including 1, so 1.0 itself has to pass.
    EXPECT_EQ(Signal(K::body("x"), 1.0).weight, 1.0);
    // NaN compares false with every bound: a check written only as weight <= 0 || weight > 1 would
    // let it through.
    for (double weight : {0.0, -0.1, 1.0000001, std::nan("")}) {
        // A refused weight has to end the process. EXPECT_DEATH therefore runs the constructor in
        // a child process and looks for the word outside in its error output.
        EXPECT_DEATH(Signal(K::body("x"), weight), "outside") << weight;
    }
}

}  // namespace
}  // namespace lanternfig

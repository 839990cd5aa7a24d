// The rules the system ships with: development servers, frameworks, web
// servers, local services and language runtimes commonly found listening on
// a developer's machine. Order matters: it breaks ties between equal scores.
#include "Identification/IdentificationRules.h"

#include <set>

namespace lanternfig {
namespace {

using K = Signal::Kind;
using L = Rule::Layer;

// Builds the whole table by value; RuleSet::builtin calls it once and keeps the result. A row
// gives an id, a display name, a layer, a category and the weighted signals, whose weights here
// run from 0.25 to 0.98. The category is more than a label: namesWebServer collects the categories
// of the framework and server layers, so a new word in one of those rows widens what it accepts.
std::vector<Rule> builtinRules() {
    auto s = [](K kind, double weight) { return Signal(std::move(kind), weight); };
    // For programs whose process name is the bare word, such as node or ruby. Python's name often
    // carries a version, as in python3.12, so its rule uses nameHas instead.
    auto name = [](const char* text) { return K::processName(text); };
    auto nameHas = [](const char* text) { return K::processNameContains(text); };
    auto exe = [](const char* text) { return K::executablePath(text); };
    // Many tools run inside a runtime, so their process is called node or python and the command
    // line is what tells them apart. Texts such as "/.bin/vite" match the folder
    // node_modules/.bin, where npm puts the launchers of installed packages.
    auto arg = [](const char* text) { return K::argument(text); };
    // The rows write both the header name and the text in lower case, and new ones should follow.
    // Inside the lambda the parameter hides the outer name, but K::header is qualified and still
    // means the factory.
    auto header = [](const char* header, const char* text) { return K::header(header, text); };
    // For headers whose value changes with each response, such as x-runtime, so that only their
    // presence tells something. The two rows that use it weigh just 0.4 and 0.25, since other
    // software may send the same headers.
    auto present = [](const char* header) { return K::headerPresent(header); };
    auto body = [](const char* text) { return K::body(text); };
    auto title = [](const char* text) { return K::title(text); };
    // Weighs 0.95 in each row that uses it, because a page that names its own generator leaves
    // little to guess.
    auto gen = [](const char* text) { return K::generator(text); };
    // Weighs 0.3 in each row and never stands alone there: any program can listen on port 5173, so
    // the number supports a guess about Vite but does not make one.
    auto port = [](std::uint16_t port) { return K::portNumber(port); };

    return {
        // Language runtimes.
        Rule("node", "Node.js", L::runtime, "runtime",
             {s(name("node"), 0.92), s(name("nodejs"), 0.92), s(exe("/bin/node"), 0.6)}),
        Rule("bun", "Bun", L::runtime, "runtime", {s(name("bun"), 0.92)}),
        Rule("deno", "Deno", L::runtime, "runtime", {s(name("deno"), 0.92)}),
        Rule("python", "Python", L::runtime, "runtime", {s(nameHas("python"), 0.92), s(exe("/python"), 0.6)}),
        Rule("ruby", "Ruby", L::runtime, "runtime", {s(name("ruby"), 0.92)}),
        Rule("php", "PHP", L::runtime, "runtime", {s(name("php"), 0.92), s(header("x-powered-by", "php"), 0.85)}),
        Rule("java", "Java", L::runtime, "runtime", {s(name("java"), 0.92), s(exe("/bin/java"), 0.7)}),
        Rule("dotnet", ".NET", L::runtime, "runtime", {s(name("dotnet"), 0.92)}),
        Rule("beam", "Erlang/Elixir", L::runtime, "runtime", {s(nameHas("beam.smp"), 0.92)}),

        // JavaScript tooling.
        Rule("vite", "Vite", L::framework, "dev server",
             {s(body("/@vite/client"), 0.85), s(arg("/.bin/vite"), 0.65), s(arg("vite.js"), 0.6), s(port(5173), 0.3)}),
        Rule("next", "Next.js", L::framework, "framework",
             {s(header("x-powered-by", "next.js"), 0.95), s(body("/_next/"), 0.8), s(nameHas("next-server"), 0.9),
              s(arg("/.bin/next"), 0.65), s(arg("next/dist"), 0.7)}),
        Rule("nuxt", "Nuxt", L::framework, "framework",
             {s(body("/_nuxt/"), 0.85), s(arg("/.bin/nuxt"), 0.65), s(arg("nuxi"), 0.6)}),
        Rule("astro", "Astro", L::framework, "framework",
             {s(body("astro-dev-toolbar"), 0.92), s(body("/_astro/"), 0.6), s(gen("astro"), 0.95),
              s(arg("/.bin/astro"), 0.65), s(port(4321), 0.3)}),
        Rule("sveltekit", "SvelteKit", L::framework, "framework",
             {s(body("/@sveltejs/kit"), 0.85), s(body("__sveltekit"), 0.8), s(arg("svelte-kit"), 0.65)}),
        Rule("remix", "Remix", L::framework, "framework", {s(body("__remixContext"), 0.85), s(arg("/.bin/remix"), 0.65)}),
        Rule("webpack-dev-server", "webpack-dev-server", L::server, "dev server",
             {s(body("webpack-dev-server"), 0.8), s(arg("webpack-dev-server"), 0.85), s(arg("/.bin/webpack"), 0.55)}),
        Rule("react-scripts", "Create React App", L::framework, "dev server",
             {s(arg("react-scripts"), 0.85), s(body("react-refresh"), 0.25)}),
        Rule("parcel", "Parcel", L::server, "dev server", {s(arg("/.bin/parcel"), 0.75), s(arg("parcel/"), 0.5)}),
        Rule("storybook", "Storybook", L::framework, "dev tool",
             {s(title("storybook"), 0.7), s(arg("storybook"), 0.75), s(port(6006), 0.3)}),
        Rule("angular", "Angular CLI", L::framework, "dev server",
             {s(arg("@angular/cli"), 0.8), s(arg("/.bin/ng"), 0.6), s(body("<app-root"), 0.5), s(port(4200), 0.3)}),
        Rule("gatsby", "Gatsby", L::framework, "framework",
             {s(body("___gatsby"), 0.9), s(gen("gatsby"), 0.95), s(arg("gatsby"), 0.7)}),
        Rule("eleventy", "Eleventy", L::framework, "static site",
             {s(arg("@11ty/eleventy"), 0.85), s(gen("eleventy"), 0.95), s(arg("eleventy"), 0.6)}),
        Rule("docusaurus", "Docusaurus", L::framework, "static site",
             {s(gen("docusaurus"), 0.95), s(body("__docusaurus"), 0.8)}),
        Rule("express", "Express", L::framework, "framework", {s(header("x-powered-by", "express"), 0.92)}),
        Rule("live-server", "live-server", L::server, "dev server", {s(arg("live-server"), 0.85)}),
        Rule("browser-sync", "BrowserSync", L::server, "dev server",
             {s(body("___browser_sync___"), 0.9), s(arg("browser-sync"), 0.85)}),
        Rule("http-server", "http-server", L::server, "static server",
             {s(arg("/.bin/http-server"), 0.85), s(arg("http-server/bin"), 0.85)}),
        Rule("serve", "serve", L::server, "static server", {s(arg("/.bin/serve"), 0.8)}),

        // Python.
        Rule("python-http", "Python http.server", L::server, "static server",
             {s(header("server", "simplehttp"), 0.95), s(arg("http.server"), 0.92)}),
        Rule("django", "Django", L::framework, "framework",
             {s(body("DEBUG = True"), 0.6), s(body("csrfmiddlewaretoken"), 0.6), s(arg("manage.py"), 0.75),
              s(arg("runserver"), 0.55), s(header("server", "wsgiserver"), 0.4)}),
        Rule("flask", "Flask", L::framework, "framework", {s(header("server", "werkzeug"), 0.82), s(arg("flask"), 0.55)}),
        Rule("fastapi", "FastAPI", L::framework, "framework",
             {s(arg("fastapi"), 0.8), s(body("/openapi.json"), 0.45), s(title("fastapi"), 0.7)}),
        Rule("uvicorn", "Uvicorn", L::server, "app server", {s(header("server", "uvicorn"), 0.8), s(arg("uvicorn"), 0.8)}),
        Rule("gunicorn", "Gunicorn", L::server, "app server",
             {s(header("server", "gunicorn"), 0.92), s(arg("gunicorn"), 0.85)}),
        Rule("jupyter", "Jupyter", L::framework, "notebook",
             {s(title("jupyter"), 0.7), s(arg("jupyter"), 0.8), s(port(8888), 0.3)}),

        // Ruby.
        Rule("rails", "Ruby on Rails", L::framework, "framework",
             {s(arg("rails"), 0.65), s(body("Ruby on Rails"), 0.8), s(present("x-runtime"), 0.4),
              s(present("x-request-id"), 0.25)}),
        Rule("puma", "Puma", L::server, "app server", {s(header("server", "puma"), 0.92), s(arg("puma"), 0.6)}),
        Rule("jekyll", "Jekyll", L::framework, "static site",
             {s(gen("jekyll"), 0.95), s(arg("jekyll"), 0.75), s(header("server", "webrick"), 0.5)}),

        // Other site generators, PHP and Java.
        Rule("hugo", "Hugo", L::framework, "static site", {s(gen("hugo"), 0.95), s(name("hugo"), 0.9)}),
        Rule("php-builtin", "PHP built-in server", L::server, "dev server",
             {s(header("server", "development server"), 0.95)}),
        Rule("laravel", "Laravel", L::framework, "framework",
             {s(header("set-cookie", "laravel_session"), 0.92), s(arg("artisan"), 0.8)}),
        Rule("wordpress", "WordPress", L::framework, "cms", {s(gen("wordpress"), 0.95), s(body("/wp-content/"), 0.85)}),
        Rule("spring", "Spring Boot", L::framework, "framework",
             {s(body("Whitelabel Error Page"), 0.9), s(arg("spring"), 0.5)}),

        // Web servers.
        Rule("nginx", "nginx", L::server, "web server", {s(header("server", "nginx"), 0.95), s(name("nginx"), 0.92)}),
        Rule("apache", "Apache", L::server, "web server",
             {s(header("server", "apache"), 0.95), s(name("httpd"), 0.9), s(name("apache2"), 0.92)}),
        Rule("caddy", "Caddy", L::server, "web server", {s(header("server", "caddy"), 0.95), s(name("caddy"), 0.92)}),

        // Local services.
        Rule("ollama", "Ollama", L::service, "AI",
             {s(body("Ollama is running"), 0.98), s(name("ollama"), 0.92), s(port(11434), 0.3)}),
        Rule("airplay", "AirPlay Receiver", L::service, "system",
             {s(header("server", "airtunes"), 0.97), s(name("ControlCenter"), 0.8)}),
        Rule("docker", "Docker", L::service, "containers", {s(nameHas("docker"), 0.85), s(nameHas("vpnkit"), 0.85)}),
        Rule("postgres", "PostgreSQL", L::service, "database", {s(nameHas("postgres"), 0.92), s(port(5432), 0.3)}),
        Rule("mysql", "MySQL", L::service, "database", {s(nameHas("mysqld"), 0.92), s(port(3306), 0.3)}),
        Rule("redis", "Redis", L::service, "database", {s(nameHas("redis-server"), 0.92), s(port(6379), 0.3)}),
        Rule("mongodb", "MongoDB", L::service, "database", {s(nameHas("mongod"), 0.92), s(port(27017), 0.3)}),
    };
}

}  // namespace

// The first call builds the table, and the language makes threads that arrive meanwhile wait for
// it. Later calls return the same object, so a caller may keep the reference for the life of the
// process.
const RuleSet& RuleSet::builtin() {
    // Never destroyed: probe threads may still identify while the process exits.
    static const RuleSet* table = new RuleSet(builtinRules());
    return *table;
}

// A Provider carries no layer, so the answer comes from its category: true when a built-in
// framework or server rule uses the same one. "web server" and "cms" pass, while "runtime" and
// "database" do not. This works because no runtime or service rule shares a category with those
// two layers; a service filed under "dev tool" would be accepted as well.
bool RuleSet::namesWebServer(const Provider& provider) {
    // An unknown or weak match is turned down whatever its category: a weak nginx with "web
    // server" gives false. A new confidence level would be refused too until it is named here.
    if (provider.confidence != Confidence::strong && provider.confidence != Confidence::known) return false;
    // Never destroyed, for the same reason as the table.
    static const auto* categories = [] {
        // Filled once, on the first call that gets past the confidence test. It calls builtin(),
        // which builds the table if nobody has yet, so callers need no set order. builtinRules
        // must not call back into this function, as each would then wait on the other's unfinished
        // static.
        auto* found = new std::set<std::string>;
        for (const Rule& rule : builtin().rules) {
            // The set folds repeats, so the many rows marked "framework" leave one entry.
            if (rule.layer == Rule::Layer::framework || rule.layer == Rule::Layer::server) found->insert(rule.category);
        }
        return found;
    }();
    // A provider without a category gives false. The comparison is exact, capitals included, so a
    // provider that did not come from the built-in rules counts only if it spells its category as
    // they do.
    return provider.category && categories->contains(*provider.category);
}

}  // namespace lanternfig

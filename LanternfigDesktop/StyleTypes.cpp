/*
 * Registers the style's value types, C++ items, singleton and QML components under one module URI,
 * then checks that the symbol font is there. It has to run before an engine loads QML that imports
 * the module.
 */
#include "StyleTypes.h"

#include <QLoggingCategory>
#include <QQmlEngine>
#include <QUrl>

#include "BackgroundLook.h"
#include "ButtonLooks.h"
#include "Glyphs.h"
#include "HighlightLooks.h"
#include "MarkItem.h"
#include "StyleSingleton.h"
#include "ThemeEnvironment.h"

Q_LOGGING_CATEGORY(styleLog, "lanternfig.style")

namespace lanternfig::StyleTypes {

namespace {

constexpr char uri[] = "Lanternfig.Style";

// The components of qml/, by file name; each is its own type.
constexpr const char* components[] = {
    "ThemedBackground", "MushroomMark", "Glyph",      "IconButton",  "LinkButton", "PillButton",
    "KillButton",       "RowHighlight", "SporeBurst", "GlowBox",    "Halo",
};

}  // namespace

void registerTypes() {
    static bool done = false;
    if (done) return;
    // Set before the work, so a later call returns at once. It is a plain bool, so the calls
    // belong on one thread.
    done = true;
    qRegisterMetaType<Motion>();
    qRegisterMetaType<IconButtonLook>();
    qRegisterMetaType<LinkButtonLook>();
    qRegisterMetaType<PillLook>();
    qRegisterMetaType<KillButtonLook>();
    qRegisterMetaType<RowHighlightLook>();
    qRegisterMetaType<SporeLook>();
    qRegisterMetaType<BackgroundLook>();
    qmlRegisterType<ThemeEnvironment>(uri, 1, 0, "ThemeEnvironment");
    qmlRegisterType<MarkItem>(uri, 1, 0, "MarkItem");
    qmlRegisterSingletonType<StyleSingleton>(uri, 1, 0, "Style", [](QQmlEngine*, QJSEngine*) -> QObject* {
        // No parent is needed: the engine that asks for the singleton takes ownership of it, and
        // each engine gets its own.
        return new StyleSingleton;
    });
    for (const char* name : components) {
        // "Glyph" becomes qrc:/lanternfig/style/Glyph.qml, so a name added to the list needs a
        // resource file spelled the same way.
        qmlRegisterType(QUrl(QStringLiteral("qrc:/lanternfig/style/%1.qml").arg(QLatin1String(name))), uri, 1, 0,
                        name);
    }
    if (!Glyphs::ensureFont()) qCWarning(styleLog) << "symbol font missing:" << Glyphs::family;
}

}  // namespace lanternfig::StyleTypes

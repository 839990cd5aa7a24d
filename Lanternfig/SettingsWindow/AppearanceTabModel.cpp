/*
 * Presents the store's density, floating panel and theme settings as properties that controls can
 * bind to. Reads go to the store each time, and setters write there; the store's change signals,
 * passed on by this object, then make the controls read again. The one piece of state kept here is
 * the last answer about the compositor, which changes only through a refresh.
 */
#include "SettingsWindow/AppearanceTabModel.h"

#include <QVariantMap>

#include "Settings/SettingsStore.h"
#include "SettingsWindow/AppearanceTab.h"
#include "StyleColor.h"
#include "X11WindowHints.h"
#include "Themes/Themes.h"

namespace lanternfig {

// compositorRuns_ is declared before canFade_, so it is already set when canFade_'s initializer
// calls it. An empty function is replaced first, because calling one throws.
AppearanceTabModel::AppearanceTabModel(SettingsStore& store, std::function<bool()> compositorRuns, QObject* parent)
    : QObject(parent),
      store_(store),
      compositorRuns_(compositorRuns ? std::move(compositorRuns) : X11WindowHints::compositorRuns),
      canFade_(compositorRuns_()) {
    connect(&store_, &SettingsStore::densityChanged, this, &AppearanceTabModel::densityChanged);
    // One signal serves the fade switch, the opacity, its text and the reopen switch, so a change
    // to one makes bindings reread all four.
    connect(&store_, &SettingsStore::floatingChanged, this, &AppearanceTabModel::floatingChanged);
    connect(&store_, &SettingsStore::themeIDChanged, this, &AppearanceTabModel::themeChanged);
}

QStringList AppearanceTabModel::densityLabels() const {
    QStringList labels;
    for (const auto& choice : AppearanceTab::densityChoices) labels << QString::fromUtf8(choice.label);
    return labels;
}

int AppearanceTabModel::densityIndex() const {
    for (int i = 0; i < static_cast<int>(std::size(AppearanceTab::densityChoices)); ++i) {
        if (AppearanceTab::densityChoices[i].density == store_.density()) return i;
    }
    // A density missing from the table shows as the first choice.
    return 0;
}

void AppearanceTabModel::setDensityIndex(int index) {
    // A control with no selection may send -1; that leaves the density alone.
    if (index < 0 || index >= static_cast<int>(std::size(AppearanceTab::densityChoices))) return;
    store_.setDensity(AppearanceTab::densityChoices[index].density);
}

bool AppearanceTabModel::ghostEnabled() const { return store_.floating().ghostEnabled; }

void AppearanceTabModel::setGhostEnabled(bool enabled) {
    // The store announces in-place updates even when nothing changed, so an equal value stops
    // here.
    if (enabled == ghostEnabled()) return;
    store_.updateFloating([enabled](FloatingPanelState& state) { state.ghostEnabled = enabled; });
}

double AppearanceTabModel::ghostOpacity() const { return AppearanceTab::sliderOpacity(store_.floating().ghostOpacity); }

void AppearanceTabModel::setGhostOpacity(double opacity) {
    const double clamped = AppearanceTab::sliderOpacity(opacity);
    // Compared with the raw stored value, not the clamped one: with 0.95 stored the slider stands
    // at 0.9, and setting 0.9 still writes it.
    if (clamped == store_.floating().ghostOpacity) return;
    store_.updateFloating([clamped](FloatingPanelState& state) { state.ghostOpacity = clamped; });
}

double AppearanceTabModel::minGhostOpacity() { return AppearanceTab::minFadedOpacity; }
double AppearanceTabModel::maxGhostOpacity() { return AppearanceTab::maxFadedOpacity; }

QString AppearanceTabModel::opacityText() const {
    return QString::fromStdString(AppearanceTab::opacityText(store_.floating().ghostOpacity));
}

bool AppearanceTabModel::reopenAtLaunch() const { return store_.floating().reopenAtLaunch; }

void AppearanceTabModel::setReopenAtLaunch(bool reopen) {
    if (reopen == reopenAtLaunch()) return;
    store_.updateFloating([reopen](FloatingPanelState& state) { state.reopenAtLaunch = reopen; });
}

void AppearanceTabModel::refresh() {
    const bool canFade = compositorRuns_();
    if (canFade == canFade_) return;
    // Set before the signal, since bindings call fadeNote() while it is being emitted.
    canFade_ = canFade;
    emit fadeNoteChanged();
}

QString AppearanceTabModel::fadeNote() const {
    return canFade_ ? QString() : QString::fromUtf8(AppearanceTab::noFadeNote);
}

QVariantList AppearanceTabModel::swatches() const {
    QVariantList list;
    for (const auto& swatch : AppearanceTab::swatches(store_.themeID())) {
        const IconPalette& icon = swatch.theme->icon;
        // The indexes below need at least two bg and stem colours and three cap and gill colours.
        list.append(QVariantMap{
            {"id", QString::fromStdString(swatch.theme->id)},
            {"name", QString::fromStdString(swatch.theme->name)},
            {"selected", swatch.selected},
            {"bgTop", StyleColor::of(icon.bg.at(0))},
            {"bgBottom", StyleColor::of(icon.bg.at(1))},
            {"capTop", StyleColor::of(icon.cap.at(0))},
            {"capBottom", StyleColor::of(icon.cap.at(2))},
            {"gill", StyleColor::of(icon.gill.at(2))},
            {"stem", StyleColor::of(icon.stem.at(1))},
        });
    }
    return list;
}

void AppearanceTabModel::selectSwatch(int index) {
    const auto& themes = Themes::all();
    // Indexes match those of swatches(), as both follow the order of Themes::all().
    if (index < 0 || index >= static_cast<int>(themes.size())) return;
    store_.setThemeID(themes[static_cast<std::size_t>(index)].id);
}

double AppearanceTabModel::customHue() const { return store_.customHue(); }

void AppearanceTabModel::setCustomHue(double hue) { store_.setCustomHue(hue); }

// With a built-in theme chosen the store gives hue 200, so this is that hue's accent, not the
// current theme's.
QColor AppearanceTabModel::customAccent() const { return StyleColor::of(Themes::custom(store_.customHue()).accent); }

}  // namespace lanternfig

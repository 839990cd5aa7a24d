#pragma once

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <QtQml/qqmlregistration.h>

namespace lanternfig {

class SettingsStore;

// The Appearance tab's controls over the settings store: density, the
// floating panel's fade and reopening, the theme swatches and the custom hue.
class AppearanceTabModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window model")
    Q_PROPERTY(QStringList densityLabels READ densityLabels CONSTANT)
    Q_PROPERTY(int densityIndex READ densityIndex WRITE setDensityIndex NOTIFY densityChanged)
    Q_PROPERTY(bool ghostEnabled READ ghostEnabled WRITE setGhostEnabled NOTIFY floatingChanged)
    Q_PROPERTY(double ghostOpacity READ ghostOpacity WRITE setGhostOpacity NOTIFY floatingChanged)
    Q_PROPERTY(double minGhostOpacity READ minGhostOpacity CONSTANT)
    Q_PROPERTY(double maxGhostOpacity READ maxGhostOpacity CONSTANT)
    Q_PROPERTY(QString opacityText READ opacityText NOTIFY floatingChanged)
    Q_PROPERTY(bool reopenAtLaunch READ reopenAtLaunch WRITE setReopenAtLaunch NOTIFY floatingChanged)
    // Why the fade switch changes nothing here; empty where it works.
    Q_PROPERTY(QString fadeNote READ fadeNote NOTIFY fadeNoteChanged)
    // [{id, name, selected, bgTop, bgBottom, capTop, capBottom, gill, stem}], the catalogue's order.
    Q_PROPERTY(QVariantList swatches READ swatches NOTIFY themeChanged)
    Q_PROPERTY(double customHue READ customHue WRITE setCustomHue NOTIFY themeChanged)
    Q_PROPERTY(QColor customAccent READ customAccent NOTIFY themeChanged)

public:
    // `compositorRuns` tells whether windows can fade now (the desktop's
    // compositor, X11WindowHints::compositorRuns, by default).
    explicit AppearanceTabModel(SettingsStore& store, std::function<bool()> compositorRuns = {},
                                QObject* parent = nullptr);

    // The tab is shown: whether a compositor runs is asked again.
    void refresh();

    QStringList densityLabels() const;
    int densityIndex() const;
    void setDensityIndex(int index);
    bool ghostEnabled() const;
    void setGhostEnabled(bool enabled);
    double ghostOpacity() const;
    void setGhostOpacity(double opacity);
    static double minGhostOpacity();
    static double maxGhostOpacity();
    QString opacityText() const;
    bool reopenAtLaunch() const;
    void setReopenAtLaunch(bool reopen);
    QString fadeNote() const;
    QVariantList swatches() const;
    double customHue() const;
    void setCustomHue(double hue);
    QColor customAccent() const;

    // The swatch at `index` becomes the theme.
    Q_INVOKABLE void selectSwatch(int index);

signals:
    void densityChanged();
    void floatingChanged();
    void themeChanged();
    void fadeNoteChanged();

private:
    SettingsStore& store_;
    std::function<bool()> compositorRuns_;
    bool canFade_ = true;
};

}  // namespace lanternfig

#pragma once

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QVariantList>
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
    // [{id, name, selected, bgTop, bgBottom, capTop, capBottom, gill, stem}], the catalogue's order.
    Q_PROPERTY(QVariantList swatches READ swatches NOTIFY themeChanged)
    Q_PROPERTY(double customHue READ customHue WRITE setCustomHue NOTIFY themeChanged)
    Q_PROPERTY(QColor customAccent READ customAccent NOTIFY themeChanged)

public:
    explicit AppearanceTabModel(SettingsStore& store, QObject* parent = nullptr);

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

private:
    SettingsStore& store_;
};

}  // namespace lanternfig

#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "KillCard.h"
#include "PanelMotion.h"
#include "Stopping/KillCoordinator.h"

namespace lanternfig {

// The stop overlay of one panel: shown only while a flow with a target runs
// and was started from this panel's surface; its card follows every phase
// change. When the flow ends the card keeps its last texts, so that it
// leaves as it was rather than emptied; its buttons answer nothing then. Keys go to the card before the panel: Return answers the card's
// default button, Escape its cancel button, and the panel closes on Escape
// only when the card took neither.
class KillOverlayModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the panel content")
    Q_PROPERTY(bool shown READ shown NOTIFY cardChanged)
    Q_PROPERTY(QString glyph READ glyph NOTIFY cardChanged)
    Q_PROPERTY(QString tone READ tone NOTIFY cardChanged)
    Q_PROPERTY(QString title READ title NOTIFY cardChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY cardChanged)
    Q_PROPERTY(QStringList warnings READ warnings NOTIFY cardChanged)
    Q_PROPERTY(QStringList bodies READ bodies NOTIFY cardChanged)
    Q_PROPERTY(QString progress READ progress NOTIFY cardChanged)
    Q_PROPERTY(bool burst READ burst NOTIFY cardChanged)
    // Each a map of "label", "glyph", "look" ("kill", "plain", "pill") and "key" ("", "accept", "cancel").
    Q_PROPERTY(QVariantList buttons READ buttons NOTIFY cardChanged)
    Q_PROPERTY(lanternfig::PanelMotion motion READ motion CONSTANT)

public:
    KillOverlayModel(KillCoordinator* coordinator, PanelSurface surface, QObject* parent = nullptr);

    const KillCard& card() const { return card_; }
    bool shown() const { return shown_; }
    QString glyph() const;
    QString tone() const;
    QString title() const;
    QString detail() const;
    QStringList warnings() const;
    QStringList bodies() const;
    QString progress() const;
    bool burst() const { return card_.burst; }
    QVariantList buttons() const;
    static PanelMotion motion() { return {}; }
    // The server of the flow on show; empty when none shows.
    const std::string& targetID() const { return targetID_; }

    Q_INVOKABLE void press(int index);
    // Escape and Return: true when the card took the key.
    Q_INVOKABLE bool cancelKey();
    Q_INVOKABLE bool acceptKey();

signals:
    void cardChanged();

private:
    void update();
    bool pressKey(KillCard::Button::Key key);

    QPointer<KillCoordinator> coordinator_;
    PanelSurface surface_;
    KillCard card_;
    bool shown_ = false;
    std::string targetID_;
};

}  // namespace lanternfig

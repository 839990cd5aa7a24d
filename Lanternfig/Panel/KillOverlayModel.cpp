/*
 * Mirrors the coordinator's stop flow as one card for one panel surface and carries the user's
 * answers back. Phase, target and surface signals all run the same update, which rebuilds the card
 * and emits cardChanged only if something differs; the getters then convert the card for QML.
 * Clicks and keys meet in press, which calls the coordinator, and the next card comes back through
 * its signals. The coordinator is held by a QPointer, so once destroyed it reads as null and the
 * overlay counts as hidden at the next update.
 */
#include "KillOverlayModel.h"

#include "ViewText.h"

#include <QVariantMap>

namespace lanternfig {

namespace {

// The card's sentences name the process: outside text.
QString overlayText(const std::string& text) { return viewText(text); }

QStringList overlayTexts(const std::vector<std::string>& texts) {
    QStringList list;
    for (const auto& text : texts) list << overlayText(text);
    return list;
}

}  // namespace

KillOverlayModel::KillOverlayModel(KillCoordinator* coordinator, PanelSurface surface, QObject* parent)
    : QObject(parent), coordinator_(coordinator), surface_(surface) {
    if (coordinator) {
        connect(coordinator, &KillCoordinator::phaseChanged, this, &KillOverlayModel::update);
        connect(coordinator, &KillCoordinator::targetChanged, this, &KillOverlayModel::update);
        connect(coordinator, &KillCoordinator::surfaceChanged, this, &KillOverlayModel::update);
    }
    // Signals tell only of later changes, so a flow already under way is picked up here.
    update();
}

void KillOverlayModel::update() {
    const bool shown = coordinator_ && coordinator_->phase().kind != KillCoordinator::Phase::Kind::idle &&
                       coordinator_->surface() == surface_ && coordinator_->target().has_value();
    // Hidden, the card keeps what it last said while it fades away.
    KillCard card = shown ? KillCard::make(coordinator_->phase(), *coordinator_->target()) : card_;
    // One step of the flow can send several signals; those that change neither the visibility nor
    // the card end here, so bindings aren't read again for nothing.
    if (shown == shown_ && card == card_) return;
    shown_ = shown;
    card_ = std::move(card);
    // Unlike the card, the id is dropped as soon as the overlay hides, so no row is named as the
    // stop's target during the fade.
    targetID_ = shown ? coordinator_->target()->id : std::string();
    emit cardChanged();
}

// Symbol names are our own, never outside text: isolating them would name no symbol.
QString KillOverlayModel::glyph() const { return QString::fromStdString(card_.glyph); }

QString KillOverlayModel::tone() const {
    switch (card_.tone) {
    case KillCard::Tone::kill: return QStringLiteral("kill");
    case KillCard::Tone::warning: return QStringLiteral("warning");
    case KillCard::Tone::success: return QStringLiteral("success");
    case KillCard::Tone::none: break;
    }
    return {};
}

QString KillOverlayModel::title() const { return overlayText(card_.title); }
QString KillOverlayModel::detail() const { return overlayText(card_.detail); }
QStringList KillOverlayModel::warnings() const { return overlayTexts(card_.warnings); }
QStringList KillOverlayModel::bodies() const { return overlayTexts(card_.bodies); }
QString KillOverlayModel::progress() const { return overlayText(card_.progress); }

QVariantList KillOverlayModel::buttons() const {
    QVariantList list;
    for (const auto& button : card_.buttons) {
        using Look = KillCard::Button::Look;
        using Key = KillCard::Button::Key;
        // The action is left out of the map: the view answers with a button's index, and press
        // looks the action up in the card.
        list << QVariantMap{
            {"label", overlayText(button.label)},
            {"glyph", QString::fromStdString(button.glyph)},
            {"look", button.look == Look::kill ? "kill" : button.look == Look::plain ? "plain" : "pill"},
            {"key", button.key == Key::accept ? "accept" : button.key == Key::cancel ? "cancel" : ""},
        };
    }
    return list;
}

void KillOverlayModel::press(int index) {
    // A fading card still has its buttons, hence the check of shown_. The index comes from
    // outside: on a card with two buttons, -1 and 2 are dropped.
    if (!shown_ || !coordinator_ || index < 0 || index >= int(card_.buttons.size())) return;
    switch (card_.buttons[index].action) {
    case KillCard::Button::Action::confirm: coordinator_->confirm(false); break;
    case KillCard::Button::Action::force: coordinator_->confirm(true); break;
    case KillCard::Button::Action::dismiss: coordinator_->dismiss(); break;
    }
}

bool KillOverlayModel::pressKey(KillCard::Button::Key key) {
    if (!shown_) return false;
    for (int i = 0; i < int(card_.buttons.size()); ++i) {
        if (card_.buttons[i].key == key) {
            // The press can replace card_ through the coordinator's signals, so the loop must
            // return here and not read the buttons again.
            press(i);
            return true;
        }
    }
    return false;
}

// A card without a cancel button still holds Escape while it shows: a
// progress card must not let Escape close the panel under a running stop.
bool KillOverlayModel::cancelKey() { return pressKey(KillCard::Button::Key::cancel) || shown_; }
// Return has no fallback on shown_ as Escape has: a card without an accept button, such as the one
// that offers a force stop, reports the key as not taken.
bool KillOverlayModel::acceptKey() { return pressKey(KillCard::Button::Key::accept); }

}  // namespace lanternfig

/*
 * Presents one server to QML: getters derive texts and flags from the stored server and actions,
 * and setters signal so that bindings read them again. User requests go to the action callbacks,
 * and two timed notices carry the answers back to the row. The row also manages its own end: once
 * retired, it is deleted when the last view item holding it is destroyed. Callbacks that can
 * arrive later guard against a deleted row.
 */
#include "ServerRow.h"

#include <QCursor>
#include <QMenu>
#include <QPointer>

#include "Discovery/ProjectResolver.h"
#include "Discovery/ServerURL.h"
#include "Monitoring/ServerLabels.h"
#include "ServerDetailLines.h"
#include "ThemeEnvironment.h"
#include "Themes/Themes.h"
#include "ViewText.h"

namespace lanternfig {

namespace {

QString rowText(const std::string& value) { return QString::fromStdString(value); }

// Without an environment the default theme is used, so a look can always be computed.
const Theme& themeOf(const ThemeEnvironment* environment) {
    return environment ? environment->theme() : Themes::defaultTheme();
}

}  // namespace

ServerRow::ServerRow(Server server, ServerActions actions, QObject* parent)
    : QObject(parent), server_(std::move(server)), actions_(std::move(actions)) {
    // `detailLines` is built from the server but notifies through `detailChanged`, so a new server
    // has to raise that signal as well.
    connect(this, &ServerRow::serverChanged, this, &ServerRow::detailChanged);
    // Both notices feed one signal, which `copied`, `copyLabel` and `openFailure` share.
    connect(&copied_, &ActionNotice::changed, this, &ServerRow::noticeChanged);
    connect(&openFailure_, &ActionNotice::changed, this, &ServerRow::noticeChanged);
}

void ServerRow::setServer(const Server& server) {
    if (server == server_) return;
    server_ = server;
    emit serverChanged();
}

void ServerRow::setActions(ServerActions actions) {
    // Compared before the move below overwrites the old values. Only these two fields are visible
    // to QML; the callbacks are replaced silently, as std::function objects cannot be compared
    // with each other.
    const bool stopChanged =
        actions.canStop != actions_.canStop || actions.stopUnavailable != actions_.stopUnavailable;
    actions_ = std::move(actions);
    if (stopChanged) emit actionsChanged();
}

QString ServerRow::stopUnavailable() const {
    // A reason left in the actions is not shown while stopping is available.
    return actions_.canStop ? QString() : QString::fromStdString(actions_.stopUnavailable);
}

QString ServerRow::serverId() const { return rowText(server_.id); }
QString ServerRow::port() const { return QString::number(server_.endpoint.port); }
QString ServerRow::title() const { return viewText(ServerLabels::title(server_)); }
QString ServerRow::subtitle() const { return viewText(ServerLabels::subtitle(server_)); }
QString ServerRow::subtitleLead() const { return viewText(ServerLabels::subtitleLead(server_)); }
QString ServerRow::subtitleTail() const {
    // The tail is told whether a lead precedes it.
    return rowText(ServerLabels::subtitleTail(server_, !ServerLabels::subtitleLead(server_).empty()));
}
QString ServerRow::pageTitle() const { return server_.pageTitle ? viewText(*server_.pageTitle) : QString(); }
QString ServerRow::address() const { return rowText(ServerURL::copyString(server_.endpoint)); }

QString ServerRow::confidenceBadge() const {
    const auto badge = ServerLabels::confidenceBadge(server_);
    return badge ? rowText(*badge) : QString();
}

bool ServerRow::exposed() const { return server_.endpoint.exposure == Exposure::network; }
bool ServerRow::canOpen() const { return server_.homepage && server_.homepage->isWebAddress(); }

QString ServerRow::copyHelp() const {
    return server_.homepage ? QStringLiteral("Copy the URL") : QStringLiteral("Copy host:port");
}

QString ServerRow::accessibleName() const { return rowText(ServerLabels::accessibilityDescription(server_)); }

QVariantList ServerRow::detailLines() const {
    QVariantList lines;
    // The lines, the project lookup included, are worked out anew at each read.
    for (const DetailLine& line : ServerDetailLines::lines(server_, showCommandLine_, ProjectResolver::project(server_))) {
        lines.append(QVariantMap{{"label", rowText(line.label)}, {"value", viewText(line.value)}, {"evidence", line.isEvidence()}});
    }
    return lines;
}

void ServerRow::setExpanded(bool on) {
    if (on == expanded_) return;
    expanded_ = on;
    emit expandedChanged();
}

void ServerRow::setFresh(bool on) {
    if (on == fresh_) return;
    fresh_ = on;
    emit freshChanged();
}

void ServerRow::setShowCommandLine(bool on) {
    if (on == showCommandLine_) return;
    showCommandLine_ = on;
    // The switch changes its own property and the detail lines, and both notify through this one
    // signal.
    emit detailChanged();
}

QString ServerRow::copyLabel() const { return copied() ? QStringLiteral("Copied") : QStringLiteral("Copy"); }

void ServerRow::open() {
    if (!actions_.open) return;
    // An earlier failure goes as the new attempt starts; the answer may
    // arrive after the row is gone.
    openFailure_.clear();
    // Success arrives here too, as an empty text.
    actions_.open(server_, [self = QPointer<ServerRow>(this)](const QString& failure) {
        if (self) self->openFailure_.show(failure);
    });
}

void ServerRow::copy() {
    if (!actions_.copy) return;
    // The action reports nothing back, so the confirmation below means that the copy was
    // requested, not that it was verified.
    actions_.copy(server_);
    // A second copy within the moment starts it again rather than cutting it short.
    copied_.show(QStringLiteral("Copied"));
}

void ServerRow::copyPort() {
    if (!actions_.copyPort) return;
    actions_.copyPort(server_);
    copied_.show(QStringLiteral("Copied"));
}

void ServerRow::stop() {
    if (actions_.kill) actions_.kill(server_);
}

void ServerRow::toggle() { emit toggleRequested(); }

// Counts calls, not distinct holders: an item that holds twice is also counted down twice, as each
// call makes its own connection. With two holders, a retired row outlives the first one's end and
// goes with the second's.
void ServerRow::hold(QObject* holder) {
    if (!holder) return;
    ++holders_;
    // Deleted later, not here: the holder's own children (the row's
    // bindings among them) still exist while it announces its end.
    connect(holder, &QObject::destroyed, this, [this] {
        // The decrement must stay first in the condition, so that the count falls even while the
        // row is not retired.
        if (--holders_ == 0 && retired_) deleteLater();
    });
}

// Call this when the row leaves its list. An unheld row goes at the next turn of the event loop; a
// held one waits for the countdown in `hold`. Nothing clears the flag, so a retired row cannot be
// put back to use.
void ServerRow::retire() {
    retired_ = true;
    if (holders_ == 0) deleteLater();
}

void ServerRow::choose(RowMenuItem::Action action) {
    using A = RowMenuItem::Action;
    // Open and the copies go through the row's own methods, so a menu choice shows the same
    // notices as the buttons. Hiding has no notice and calls the actions directly.
    switch (action) {
        case A::open: open(); break;
        case A::copy: copy(); break;
        case A::copyPort: copyPort(); break;
        case A::kill: stop(); break;
        case A::hidePort: if (actions_.hidePort) actions_.hidePort(server_); break;
        case A::hideProcess: if (actions_.hideProcess) actions_.hideProcess(server_); break;
        case A::divider: break;
    }
}

// The returned menu has no parent, so whoever asked for it owns it. It offers Stop only with
// `canStop`; a reason in `stopUnavailable` does not add the entry.
QMenu* ServerRow::contextMenu() const {
    // The menu can outlive its row (the server goes while it is open); the
    // choice then still reaches the actions, with no row to answer in.
    auto choose = [self = QPointer<ServerRow>(const_cast<ServerRow*>(this)), server = server_,
                   actions = actions_](RowMenuItem::Action action) {
        // A living row acts on the server it holds now, which may have been updated since the menu
        // opened; the captured copies serve only when the row is gone.
        if (self) {
            self->choose(action);
            return;
        }
        // This temporary row ends with the call, so a later answer to an open finds its QPointer
        // null and is dropped.
        ServerRow orphan(server, actions);
        orphan.choose(action);
    };
    return RowMenuItems::menu(server_, actions_.canStop, std::move(choose));
}

void ServerRow::showContextMenu() {
    QMenu* menu = contextMenu();
    // Nothing else owns the menu, and `popup` returns while it is still open, so it has to delete
    // itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(QCursor::pos());
}

// `expanded_` is read inside C++, where a QML binding cannot see the dependency. A binding that
// calls this must read `expanded` itself to be evaluated again when the row expands; the same
// holds for `cardLook`.
CompactRowLook ServerRow::compactLook(ThemeEnvironment* environment, bool hovering, bool focused) const {
    return CompactRowLook::make(themeOf(environment), hovering, expanded_, focused);
}

CardRowLook ServerRow::cardLook(ThemeEnvironment* environment, bool hovering, bool focused) const {
    return CardRowLook::make(themeOf(environment), hovering, expanded_, focused);
}

BadgeLook ServerRow::badgeLook(ThemeEnvironment* environment) const { return BadgeLook::make(themeOf(environment)); }

}  // namespace lanternfig

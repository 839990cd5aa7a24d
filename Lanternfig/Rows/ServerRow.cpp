#include "ServerRow.h"

#include <QCursor>
#include <QMenu>

#include "Discovery/ProjectResolver.h"
#include "Discovery/ServerURL.h"
#include "Monitoring/ServerLabels.h"
#include "ServerDetailLines.h"
#include "ThemeEnvironment.h"
#include "Themes/Themes.h"

namespace lanternfig {

namespace {

QString rowText(const std::string& value) { return QString::fromStdString(value); }

const Theme& themeOf(const ThemeEnvironment* environment) {
    return environment ? environment->theme() : Themes::defaultTheme();
}

}  // namespace

ServerRow::ServerRow(Server server, ServerActions actions, QObject* parent)
    : QObject(parent), server_(std::move(server)), actions_(std::move(actions)) {
    connect(this, &ServerRow::serverChanged, this, &ServerRow::detailChanged);
}

void ServerRow::setServer(const Server& server) {
    if (server == server_) return;
    server_ = server;
    emit serverChanged();
}

void ServerRow::setActions(ServerActions actions) {
    const bool stopChanged = actions.canStop != actions_.canStop;
    actions_ = std::move(actions);
    if (stopChanged) emit actionsChanged();
}

QString ServerRow::serverId() const { return rowText(server_.id); }
QString ServerRow::port() const { return QString::number(server_.endpoint.port); }
QString ServerRow::title() const { return rowText(ServerLabels::title(server_)); }
QString ServerRow::subtitle() const { return rowText(ServerLabels::subtitle(server_)); }
QString ServerRow::subtitleLead() const { return rowText(ServerLabels::subtitleLead(server_)); }
QString ServerRow::subtitleTail() const {
    return rowText(ServerLabels::subtitleTail(server_, !ServerLabels::subtitleLead(server_).empty()));
}
QString ServerRow::pageTitle() const { return server_.pageTitle ? rowText(*server_.pageTitle) : QString(); }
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
    for (const DetailLine& line : ServerDetailLines::lines(server_, showCommandLine_, ProjectResolver::project(server_))) {
        lines.append(QVariantMap{{"label", rowText(line.label)}, {"value", rowText(line.value)}, {"evidence", line.isEvidence()}});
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
    emit detailChanged();
}

void ServerRow::open() {
    if (actions_.open) actions_.open(server_);
}

void ServerRow::copy() {
    if (actions_.copy) actions_.copy(server_);
}

void ServerRow::stop() {
    if (actions_.canStop && actions_.kill) actions_.kill(server_);
}

void ServerRow::toggle() { emit toggleRequested(); }

QMenu* ServerRow::contextMenu() const { return RowMenuItems::menu(server_, actions_); }

void ServerRow::showContextMenu() {
    QMenu* menu = contextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(QCursor::pos());
}

CompactRowLook ServerRow::compactLook(ThemeEnvironment* environment, bool hovering, bool focused) const {
    return CompactRowLook::make(themeOf(environment), hovering, expanded_, focused);
}

CardRowLook ServerRow::cardLook(ThemeEnvironment* environment, bool hovering, bool focused) const {
    return CardRowLook::make(themeOf(environment), hovering, expanded_, focused);
}

BadgeLook ServerRow::badgeLook(ThemeEnvironment* environment) const { return BadgeLook::make(themeOf(environment)); }

}  // namespace lanternfig

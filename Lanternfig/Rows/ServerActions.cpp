/*
 * Builds the set of callbacks behind a row's controls from the services a host supplies. The
 * callbacks share one copy of those services, and each checks that the service it needs is
 * present, so a host may leave some out. Copying goes through one helper, while both hide actions
 * first change the settings and then have the list options applied again.
 */
#include "ServerActions.h"

#include "Discovery/ServerURL.h"
#include "DesktopServices.h"
#include "Settings/SettingsStore.h"

namespace lanternfig {

namespace {

void copyToClipboard(ClipboardWriting& clipboard, const std::string& text) {
    // Cleared first, so no other kind of content of an earlier copy stays
    // beside the text.
    clipboard.clear();
    clipboard.setText(QString::fromStdString(text));
}

}  // namespace

ServerActions ServerActions::make(Services services) {
    // Shared by the lambdas, so the services live as long as any copy of an action does.
    // `settings` is a raw pointer, which this does not keep alive: the store must outlive the
    // actions.
    auto shared = std::make_shared<Services>(std::move(services));
    ServerActions actions;
    // Copied once: when stopping becomes available or goes away, the host has to make new actions.
    actions.canStop = shared->canStop;
    actions.stopUnavailable = shared->stopUnavailable;
    actions.open = [shared](const Server& server, OpenDone done) {
        if (!server.homepage || !server.homepage->isWebAddress() || !shared->opener) return;
        shared->opener->open(QUrl(QString::fromStdString(server.homepage->text()), QUrl::StrictMode), std::move(done));
    };
    actions.copy = [shared](const Server& server) {
        if (shared->clipboard) copyToClipboard(*shared->clipboard, ServerURL::copyString(server.endpoint));
    };
    actions.copyPort = [shared](const Server& server) {
        if (shared->clipboard) copyToClipboard(*shared->clipboard, std::to_string(server.endpoint.port));
    };
    actions.kill = [shared](const Server& server) {
        // With `canStop` off, a request still passes if there is a reason to tell; with no reason
        // either, nothing happens.
        if ((shared->canStop || !shared->stopUnavailable.empty()) && shared->requestStop) shared->requestStop(server);
    };
    actions.hidePort = [shared](const Server& server) {
        if (!shared->settings) return;
        shared->settings->hidePort(server.endpoint.port);
        // Comes after the setting is stored, so the options applied again can take the newly
        // hidden port into account.
        if (shared->reapplyListOptions) shared->reapplyListOptions();
    };
    actions.hideProcess = [shared](const Server& server) {
        if (!shared->settings) return;
        shared->settings->hideProcess(server.process.name);
        if (shared->reapplyListOptions) shared->reapplyListOptions();
    };
    return actions;
}

}  // namespace lanternfig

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

const ServerActions::Action& ServerActions::forMenu(RowMenuItem::Action item) const {
    static const Action nothing;
    switch (item) {
        case RowMenuItem::Action::open: return open;
        case RowMenuItem::Action::copy: return copy;
        case RowMenuItem::Action::copyPort: return copyPort;
        case RowMenuItem::Action::hidePort: return hidePort;
        case RowMenuItem::Action::hideProcess: return hideProcess;
        case RowMenuItem::Action::kill: return canStop ? kill : nothing;
        case RowMenuItem::Action::divider: break;
    }
    return nothing;
}

ServerActions ServerActions::make(Services services) {
    auto shared = std::make_shared<Services>(std::move(services));
    ServerActions actions;
    actions.canStop = shared->canStop;
    actions.open = [shared](const Server& server) {
        if (!server.homepage || !server.homepage->isWebAddress() || !shared->opener) return;
        shared->opener->open(QUrl(QString::fromStdString(server.homepage->text()), QUrl::StrictMode));
    };
    actions.copy = [shared](const Server& server) {
        if (shared->clipboard) copyToClipboard(*shared->clipboard, ServerURL::copyString(server.endpoint));
    };
    actions.copyPort = [shared](const Server& server) {
        if (shared->clipboard) copyToClipboard(*shared->clipboard, std::to_string(server.endpoint.port));
    };
    actions.kill = [shared](const Server& server) {
        if (shared->canStop && shared->requestStop) shared->requestStop(server);
    };
    actions.hidePort = [shared](const Server& server) {
        if (!shared->settings) return;
        shared->settings->hidePort(server.endpoint.port);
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

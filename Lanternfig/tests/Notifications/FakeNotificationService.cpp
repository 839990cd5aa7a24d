/*
 * Stands in for a desktop's notification service: it keeps the arguments of every call and answers
 * with an id derived from how many it has kept.
 */
#include "Notifications/FakeNotificationService.h"

namespace lanternfig::testing {

uint FakeNotificationService::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                                     const QString& summary, const QString& body, const QStringList& actions,
                                     const QVariantMap& hints, int timeout) {
    // Recorded before the id is computed, so the first call answers 101.
    calls.push_back({appName, replacesId, appIcon, summary, body, actions, hints, timeout});
    // Ids the service hands out, never 0.
    return static_cast<uint>(calls.size()) + 100;
}

QStringList FakeNotificationService::GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("body-markup")}; }

}  // namespace lanternfig::testing

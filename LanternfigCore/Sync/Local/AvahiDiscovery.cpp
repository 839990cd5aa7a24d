/*
 * Advertises a service on the local network and browses for others through the Avahi daemon, on a
 * poll thread that the first request starts. Requests store what is wanted and then try to apply
 * it; the client's state callback applies it again whenever the daemon comes up, so a request may
 * come before the daemon. Callbacks run on the poll thread with its lock held, and the public
 * calls take that same lock after the mutex. Found services and log lines leave through a strand.
 */
#include "Sync/Local/AvahiDiscovery.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

#include <asio/post.hpp>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "Sync/Local/ServiceRecord.h"

namespace lanternfig {

namespace {

std::string avahiError(int error) {
    return avahi_strerror(error);
}

std::string clientError(AvahiClient* client) {
    return avahiError(avahi_client_errno(client));
}

// Gives nothing for a protocol other than IPv4 and IPv6, which the resolver's callback treats as a
// failed resolve.
std::optional<asio::ip::address> endpointAddress(const AvahiAddress& address, AvahiIfIndex interfaceIndex) {
    if (address.proto == AVAHI_PROTO_INET) {
        std::array<unsigned char, 4> bytes;
        // Avahi holds the address in network byte order, the order Asio takes its bytes in, so
        // they are copied without swapping.
        std::memcpy(bytes.data(), &address.data.ipv4.address, bytes.size());
        return asio::ip::address_v4(bytes);
    }
    if (address.proto == AVAHI_PROTO_INET6) {
        std::array<unsigned char, 16> bytes;
        std::memcpy(bytes.data(), address.data.ipv6.address, bytes.size());
        asio::ip::address_v6 v6(bytes);
        // A link-local address is only reachable through the interface it was seen on.
        if (v6.is_link_local() && interfaceIndex > 0) v6.scope_id(static_cast<unsigned long>(interfaceIndex));
        return v6;
    }
    return std::nullopt;
}

std::vector<std::string> txtEntries(AvahiStringList* list) {
    std::vector<std::string> entries;
    for (auto* item = list; item; item = avahi_string_list_get_next(item)) {
        // Built from pointer and size, because a TXT entry is raw bytes and may contain a zero.
        entries.emplace_back(reinterpret_cast<const char*>(avahi_string_list_get_text(item)),
                             avahi_string_list_get_size(item));
    }
    return entries;
}

}  // namespace

AvahiDiscovery::AvahiDiscovery(asio::any_io_executor executor, std::string serviceType,
                               std::optional<std::string> instanceName)
    : serviceType_(std::move(serviceType)), instanceName_(std::move(instanceName)), strand_(asio::make_strand(executor)) {}

AvahiDiscovery::~AvahiDiscovery() {
    stop();
}

// Runs a change to the shared state where no callback can see it half done: under the poll lock
// once the thread exists, or before the thread is started. The caller holds the mutex, so two
// first requests cannot both create the poll.
template <typename Change>
void AvahiDiscovery::change(Change&& apply) {
    if (poll_) {
        avahi_threaded_poll_lock(poll_);
        apply();
        avahi_threaded_poll_unlock(poll_);
        return;
    }
    poll_ = avahi_threaded_poll_new();
    if (!poll_) {
        // Applied even without a poll, so that the logger is in place for the line below. The poll
        // stays null, and the next request tries to create it again.
        apply();
        log("avahi: avahi_threaded_poll_new failed; no discovery");
        return;
    }
    // There is no client yet, so this only stores the wishes; the running state reached through
    // connect carries them out.
    apply();
    connect();
    if (avahi_threaded_poll_start(poll_) < 0) log("avahi: avahi_threaded_poll_start failed; no discovery");
}

void AvahiDiscovery::advertise(std::uint16_t port, const std::string& deviceID, const std::string& name, Log log) {
    std::lock_guard lock(mutex_);
    change([&] {
        // Set before the update, whose messages should reach the new logger. Advertising and
        // browsing share one logger, the latest given.
        log_ = std::move(log);
        advert_ = Advert{port, deviceID, name};
        updateAdvert();
    });
}

void AvahiDiscovery::browse(Results results, Log log) {
    std::lock_guard lock(mutex_);
    change([&] {
        log_ = std::move(log);
        results_ = std::move(results);
        updateBrowser();
    });
}

// Ends both advertising and browsing; a second call finds no poll and returns. A later request
// starts afresh with a new poll and client. Results already posted to the strand hold their own
// copy of the handler and can still arrive afterwards.
void AvahiDiscovery::stop() {
    std::lock_guard lock(mutex_);
    if (!poll_) return;
    // Waits for the poll thread to end, so the lines below need no poll lock. The lock must not be
    // held here, and a callback that took the mutex would deadlock with this wait.
    avahi_threaded_poll_stop(poll_);
    if (reconnect_) avahi_threaded_poll_get(poll_)->timeout_free(reconnect_);
    if (dropped_) avahi_client_free(dropped_);
    // Frees the entry group, the browser and every resolver with it.
    if (client_) avahi_client_free(client_);
    // Comes last, because the timer and the clients are registered with this poll.
    avahi_threaded_poll_free(poll_);
    poll_ = nullptr;
    reconnect_ = nullptr;
    dropped_ = nullptr;
    client_ = nullptr;
    group_ = nullptr;
    browser_ = nullptr;
    advert_.reset();
    results_ = nullptr;
    services_.clear();
}

void AvahiDiscovery::connect() {
    auto onClient = [](AvahiClient* client, AvahiClientState state, void* self) {
        static_cast<AvahiDiscovery*>(self)->clientChanged(client, state);
    };
    int error = 0;
    // Without the daemon the client waits for it instead of failing.
    AvahiClient* client = avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL, onClient, this, &error);
    if (!client) {
        log("avahi: avahi_client_new failed: " + avahiError(error) + "; no discovery");
        return;
    }
    client_ = client;
}

// Runs from the timer on the poll thread, once the failed client's callback has returned, which
// makes it the place to free that client.
void AvahiDiscovery::reconnect() {
    avahi_threaded_poll_get(poll_)->timeout_free(reconnect_);
    reconnect_ = nullptr;
    // The pointer is cleared before the free, so stop cannot free the same client again.
    if (dropped_) avahi_client_free(std::exchange(dropped_, nullptr));
    connect();
}

void AvahiDiscovery::clientChanged(AvahiClient* client, int state) {
    // Called from inside avahi_client_new too, before it has returned the client.
    client_ = client;
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        log("avahi: the daemon is running");
        // Neither the entry group nor the browser is made before this state. Each update returns
        // at once if nobody asked for it.
        updateAdvert();
        updateBrowser();
        break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        // The host name changes: the service is registered again once the client runs.
        if (group_) avahi_entry_group_reset(group_);
        break;
    case AVAHI_CLIENT_CONNECTING:
        log("avahi: the daemon is not running; waiting for it");
        break;
    case AVAHI_CLIENT_FAILURE: {
        const int error = avahi_client_errno(client);
        // Any other error is logged without a new connection; the client is kept for stop to free.
        if (error != AVAHI_ERR_DISCONNECTED) {
            log("avahi: client failed: " + avahiError(error));
            break;
        }
        log("avahi: the daemon stopped; waiting for it");
        if (dropped_) avahi_client_free(dropped_);
        // Set aside rather than freed here, since the library is still inside this client's
        // callback.
        dropped_ = client;
        client_ = nullptr;
        // The group and the browser belong to the dropped client and go with it, so the pointers
        // are only cleared.
        group_ = nullptr;
        browser_ = nullptr;
        // The next connection starts again from the configured name or the host name, not from an
        // alternative chosen earlier.
        advertisedName_.clear();
        services_.clear();
        // The set is empty now, so the listener hears that the services are gone.
        report();
        if (!reconnect_) {
            const AvahiPoll* api = avahi_threaded_poll_get(poll_);
            timeval now{};
            auto onTimer = [](AvahiTimeout*, void* self) { static_cast<AvahiDiscovery*>(self)->reconnect(); };
            // A zero delay fires on the loop's next turn. No longer pause is needed, as the new
            // client itself waits for the daemon.
            reconnect_ = api->timeout_new(api, avahi_elapse_time(&now, 0, 0), onTimer, this);
        }
        break;
    }
    default:
        break;
    }
}

// Registers the advert from scratch, and may be called at any time: it does nothing until there is
// an advert and a running client. A new request, a restarted daemon and a name collision all come
// through here.
void AvahiDiscovery::updateAdvert() {
    if (!advert_ || !client_ || avahi_client_get_state(client_) != AVAHI_CLIENT_S_RUNNING) return;
    if (!group_) {
        auto onGroup = [](AvahiEntryGroup* group, AvahiEntryGroupState state, void* self) {
            static_cast<AvahiDiscovery*>(self)->groupChanged(group, state);
        };
        group_ = avahi_entry_group_new(client_, onGroup, this);
        if (!group_) {
            log("advertising failed: avahi_entry_group_new: " + clientError(client_));
            return;
        }
    }
    // Clears the earlier registration, so a changed port or name replaces it. The group itself is
    // reused.
    if (!avahi_entry_group_is_empty(group_)) avahi_entry_group_reset(group_);
    // A name already chosen is kept, so an alternative picked after a collision survives the next
    // registration.
    if (advertisedName_.empty()) {
        const char* host = avahi_client_get_host_name(client_);
        advertisedName_ = instanceName_ ? *instanceName_ : std::string(host ? host : "computer");
    }
    AvahiStringList* txt = nullptr;
    for (const auto& entry : ServiceRecord::entries(advert_->deviceID, advert_->name)) {
        // The call puts the entry in front and returns the new head, which has to be kept for the
        // next round and for the free.
        txt = avahi_string_list_add(txt, entry.c_str());
    }
    int error = AVAHI_OK;
    // Another service of this type may hold the name already (a second user on this computer).
    for (int attempt = 0; attempt < 16; ++attempt) {
        error = avahi_entry_group_add_service_strlst(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                     advertisedName_.c_str(), serviceType_.c_str(), nullptr, nullptr,
                                                     advert_->port, txt);
        if (error != AVAHI_ERR_COLLISION) break;
        // If "Desk" is held, the next tries are "Desk #2" and "Desk #3". After sixteen collisions
        // the error stays set and is logged below.
        char* alternative = avahi_alternative_service_name(advertisedName_.c_str());
        advertisedName_ = alternative;
        avahi_free(alternative);
    }
    avahi_string_list_free(txt);
    if (error == AVAHI_OK) error = avahi_entry_group_commit(group_);
    if (error != AVAHI_OK) {
        log("advertising failed: avahi_entry_group_add_service " + printablePeerText(advertisedName_) + ": " +
            avahiError(error));
    }
}

// Hears how a committed registration went. A clash with another computer shows up here, after the
// commit, while a clash on this computer is already met in the loop of updateAdvert.
void AvahiDiscovery::groupChanged(AvahiEntryGroup* group, int state) {
    switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
        log("advertising " + serviceType_ + " as " + printablePeerText(advertisedName_));
        break;
    case AVAHI_ENTRY_GROUP_COLLISION: {
        char* alternative = avahi_alternative_service_name(advertisedName_.c_str());
        log("advertising: the name " + printablePeerText(advertisedName_) + " is taken on the network, trying " +
            printablePeerText(alternative));
        advertisedName_ = alternative;
        avahi_free(alternative);
        group_ = group;
        // Resets this same group and registers it under the new name.
        updateAdvert();
        break;
    }
    case AVAHI_ENTRY_GROUP_FAILURE:
        log("advertising failed: " + clientError(avahi_entry_group_get_client(group)));
        break;
    default:
        break;
    }
}

// Keeps one browser per client. A second browse call only swaps the handler, which first hears of
// the services at the next change.
void AvahiDiscovery::updateBrowser() {
    if (!results_ || browser_ || !client_ || avahi_client_get_state(client_) != AVAHI_CLIENT_S_RUNNING) return;
    auto onBrowse = [](AvahiServiceBrowser*, AvahiIfIndex interfaceIndex, AvahiProtocol protocol,
                       AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                       AvahiLookupResultFlags, void* self) {
        static_cast<AvahiDiscovery*>(self)->browsed(interfaceIndex, protocol, event, name, type, domain);
    };
    browser_ = avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, serviceType_.c_str(), nullptr,
                                         AvahiLookupFlags(0), onBrowse, this);
    if (!browser_) {
        log("browser failed: avahi_service_browser_new: " + clientError(client_));
        return;
    }
    log("browsing for " + serviceType_);
}

// A new service is only a name, so it enters the set once a resolver has found its address and TXT
// record. Interface and protocol are part of its identity: one service seen over two interfaces
// makes two instances, each removed on its own.
void AvahiDiscovery::browsed(int interfaceIndex, int protocol, int event, const char* name, const char* type,
                             const char* domain) {
    switch (event) {
    case AVAHI_BROWSER_NEW: {
        auto onResolve = [](AvahiServiceResolver* resolver, AvahiIfIndex interfaceIndex, AvahiProtocol protocol,
                            AvahiResolverEvent event, const char* name, const char*, const char* domain, const char*,
                            const AvahiAddress* address, uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags,
                            void* userdata) {
            auto* self = static_cast<AvahiDiscovery*>(userdata);
            const DiscoveredServiceSet::Instance instance{interfaceIndex, protocol, name ? name : "",
                                                          domain ? domain : ""};
            const auto at = event == AVAHI_RESOLVER_FOUND && address ? endpointAddress(*address, interfaceIndex)
                                                                     : std::nullopt;
            if (at) {
                const auto record = ServiceRecord::parse(txtEntries(txt));
                self->resolved(instance, DiscoveredService{record.id, record.name, {*at, port}});
            } else {
                self->log("resolving " + printablePeerText(instance.name) + " failed: " +
                          clientError(avahi_service_resolver_get_client(resolver)));
            }
            // Each resolver serves for one answer, found or failed, and is freed here; one that
            // has not answered yet is freed with the client.
            avahi_service_resolver_free(resolver);
        };
        if (!avahi_service_resolver_new(client_, interfaceIndex, protocol, name, type, domain, AVAHI_PROTO_UNSPEC,
                                        AvahiLookupFlags(0), onResolve, this)) {
            log("resolving " + printablePeerText(name ? name : "") + " failed: avahi_service_resolver_new: " +
                clientError(client_));
        }
        break;
    }
    case AVAHI_BROWSER_REMOVE:
        services_.removed({interfaceIndex, protocol, name ? name : "", domain ? domain : ""});
        report();
        break;
    case AVAHI_BROWSER_FAILURE:
        log("browser failed: " + clientError(client_));
        break;
    default:
        break;
    }
}

void AvahiDiscovery::resolved(const DiscoveredServiceSet::Instance& instance, DiscoveredService service) {
    services_.found(instance, std::move(service));
    report();
}

// Sends the whole set, not the difference, so the listener can replace what it had. The copy is
// taken on the poll thread; the handler runs later on the strand, outside the poll lock, and may
// call this class again.
void AvahiDiscovery::report() {
    if (!results_) return;
    asio::post(strand_, [results = results_, all = services_.all()]() mutable { results(std::move(all)); });
}

// Uses the same strand as the results, so lines and results arrive one at a time in the order they
// were posted.
void AvahiDiscovery::log(std::string line) {
    if (!log_) return;
    asio::post(strand_, [log = log_, line = std::move(line)] { log(line); });
}

}  // namespace lanternfig

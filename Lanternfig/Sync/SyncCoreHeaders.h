#pragma once

// The phone sync's core headers for code that also sees Qt's: Qt defines
// `emit` as a keyword macro, and asio's cancellation signal has a member of
// that name. Included through here, with the macro set aside, they read the
// same whichever Qt header came first.
#pragma push_macro("emit")
#undef emit
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "Sync/Crypto/DeviceSigningKey.h"
#include "Sync/Host/MacHostEvent.h"
#include "Sync/Host/MacSyncHost.h"
#include "Sync/Host/RemoteStopper.h"
#include "Sync/Local/LocalTransport.h"
#include "Sync/Messages/DeviceInfo.h"
#include "Sync/Pairing/PairingPhase.h"
#include "Sync/Transport/SyncTransport.h"
#include "Sync/Trust/CommandValidator.h"
#include "Sync/Trust/FileTrustStore.h"
#include "Sync/Trust/KeyringPairKeyStore.h"
#include "Sync/Trust/LibsecretStore.h"
#include "Sync/Trust/TrustedDevice.h"
#include "Sync/Tunnel/SharedServerKey.h"
#include "Sync/Tunnel/TunnelService.h"
#include "Sync/Tunnel/TunnelStats.h"
#pragma pop_macro("emit")

#pragma once

#include "Sync/Trust/TableTrustStore.h"

namespace lanternfig {

// The trust store's rules without a file, for tests and for peers that keep
// nothing between runs.
class InMemoryTrustStore final : public TableTrustStore {};

}  // namespace lanternfig

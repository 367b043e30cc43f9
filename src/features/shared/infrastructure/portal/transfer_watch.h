#pragma once

// Apart from the monitor itself, which the transport (and so every fuzz target) includes
// without the registry.
#include "core/registry/screen_timings.h"
#include "transfer_monitor.h"

// A page holder's monitor takes the interface's delay and watches its repository's transfers.
template <class Repository>
void watchTransfers(Ref &ref, Repository &repository, TransferMonitor *monitor)
{
    monitor->setShowAfterMs(ref.read(uiTimingsProvider)->transferBarDelayMs);
    repository.watchTransfers(monitor);
}

#pragma once

#include "core/registry/registry.h"

// Waits the interface makes on purpose. Tests shorten them, so that they wait for what happens
// and not for a clock.
struct UiTimings {
    // The pointer resting on a cut text until its whole text appears.
    int tooltipDelayMs = 400;
    // A transfer runs this long before its progress bar appears, so a quick one does not flash it.
    int transferBarDelayMs = 500;
    // How long a message stays in the snack bar while nobody reads it.
    int snackbarMs = 4000;
};
inline const Provider<UiTimings> uiTimingsProvider =
    Provider<UiTimings>::kept(QStringLiteral("uiTimingsProvider"), [](Ref &) { return std::make_shared<UiTimings>(); });

// Whether this start runs as the program or hands its file to the one that runs.
#pragma once

#include "app/AbruptEnd.h"
#include "system/SingleInstanceService.h"

#include <QString>

namespace app {

enum class StartupRole {
    Primary,                      // this process listens now
    HandedOver,                   // the running program took the file at the first try
    HandedOverAfterListenFailure, // ... at a later try, after this process failed to listen
    Failed,                       // neither: the failure box
};

// The first hand-off, then tries to become the primary, each followed by another hand-off, 120 ms
// apart: six failed hand-offs end it. A running program that refuses because it is quitting (or
// its display is gone) is not a failure: it gives its endpoint up once its list is on the disk,
// or it ends within its bounds whatever its disk does, and this start then becomes the primary.
// It is waited for longer than those bounds together; only a program the system holds in a write
// that never returns outlasts that. A lock and an endpoint that wait longer than their bound for
// the disk of the runtime folder do not hold the start: it runs as the program, and listens once
// they answer. Nor is a lock taken just now by a start that does not listen yet: that start is
// becoming the program, and on a busy machine it may take seconds to listen; it is waited for as
// long as it may take, counted from the lock's taking. A lock held longer by a process that does
// not listen ends the start after the six hand-offs, as before.
StartupRole settleSingleInstance(SingleInstanceService &service, const QString &startupFileUrl);

constexpr int kHandOffTimeoutMs = 1200;
constexpr int kHandOffAttempts = 6;
constexpr int kHandOffPauseMs = 120;
constexpr int kQuittingProgramWaitMs = AbruptEnd::kQuitBoundMs + AbruptEnd::kBoundMs + 5000;
constexpr int kStartingProgramWaitMs =
    SingleInstanceService::kDefaultStartBoundMs + SingleInstanceService::kSlowThreadBoundMs + 5000;

} // namespace app

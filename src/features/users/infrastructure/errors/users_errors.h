#pragma once

// The users feature raises the shared user-facing failure.
#include "features/shared/infrastructure/portal/portal_errors.h"

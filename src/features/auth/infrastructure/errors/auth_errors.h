#pragma once

// The auth feature raises the shared user-facing failure.
#include "features/shared/infrastructure/portal/portal_errors.h"

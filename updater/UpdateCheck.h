#pragma once
// One update check of both components.
#include <iosfwd>

#include "updater/UpdaterSettings.h"

// Any failure ends this check with "ERROR: " and its message on err; the next check
// starts afresh.
void CheckForUpdate(const UpdaterSettings& settings, std::ostream& out, std::ostream& err);

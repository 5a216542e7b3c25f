// Pieces shared by batch rename's planning and its apply (not a public API).
#pragma once

#include "files/rename_batch.h"
#include "support/os.h"

namespace tw::rename_batch {

inline OpError io_error(int err) { return OpError{os::error_text(err), "io"}; }

}  // namespace tw::rename_batch

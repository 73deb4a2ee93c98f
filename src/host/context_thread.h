// Builds the application context on a thread of its own with a large stack: the generated
// constant tables are big enough that the main thread's default stack is not a safe place.
#pragma once

#include "app_context.h"

namespace quorvane {

// Ends the process like the original host: a thread that cannot start is fatal, a context
// that fails to build exits with status 101.
AppContext buildContextOnOwnThread();

}  // namespace quorvane

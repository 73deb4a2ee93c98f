// Per-user folders of the program, named after its identifier ($XDG_DATA_HOME/<identifier>).
#pragma once

#include <QString>

#include "app_context.h"

namespace quorvane {

// The application data folder the page sees as $APPDATA; also holds the window state.
QString appDataDir(const AppContext& context);
// Where the cookie jar lives; on Linux the same folder as the application data.
QString localAppDataDir(const AppContext& context);

}  // namespace quorvane

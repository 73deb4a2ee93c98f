// Per-user folders of the program, named after its identifier.
#pragma once

#include <QString>

#include "access_check.h"
#include "app_context.h"

namespace quorvane {

QString identifierText(const AppContext& context);

// The application data folder the page sees as $APPDATA ($XDG_DATA_HOME/<identifier>); also
// holds the window state.
QString appDataDir(const AppContext& context);
// The program's own state that the page's file scope must not reach: the HTTP client's cookie
// jar and the web view's storage ($XDG_STATE_HOME/<identifier>).
QString localAppDataDir(const AppContext& context);
// The folders the page's file scope variables stand for: DOCUMENT, DOWNLOAD, DESKTOP, APPDATA.
access::FolderVariables scopeFolders(const AppContext& context);

// Where per-user desktop entries, icons, MIME defaults and sockets live.
QString userApplicationsDir();
QString userIconsDir();
QString userConfigDir();
QString userRuntimeDir();

}  // namespace quorvane

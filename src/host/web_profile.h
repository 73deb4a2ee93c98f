// The web view's persistent profile: storage that survives restarts (the page's local storage
// and database are keyed by the host origin), the user agent token, the asset scheme and the
// bridge script that defines __HOST__ before the page's first script.
#pragma once

#include "app_context.h"

class QObject;
class QWebEngineProfile;

namespace quorvane {

QWebEngineProfile* createWebProfile(const AppContext& context, QObject* parent);

}  // namespace quorvane

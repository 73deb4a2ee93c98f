// Serves the embedded front end under the host's own scheme (host://host.localhost/...).
#pragma once

#include <QWebEngineUrlSchemeHandler>

#include "app_context.h"

namespace quorvane {

inline constexpr char kHostScheme[] = "host";
inline constexpr char kHostName[] = "host.localhost";

// Must run before the QApplication exists.
void registerHostScheme();

class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    AssetSchemeHandler(const AppContext& context, QObject* parent);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    const AppContext& context_;
};

}  // namespace quorvane

// The page's HTTP client: requests to the product web site without the page's cross-origin
// rules, with a persistent cookie jar. Every redirect is checked against the same scope before
// it is followed.
//
// An answer reaches the page whole, up to kMaxAnswerBytes. A larger file is saved instead (the
// command's "saveTo" path, inside the file scope, up to kMaxDownloadBytes) and kept only when its
// SHA-256 digest is the "sha256" the page expects; the opener may then launch it.
#pragma once

#include <QHash>
#include <QObject>
#include <QSslConfiguration>

#include <memory>
#include <optional>

#include "app_context.h"
#include "command.h"
#include "host_services.h"

class QNetworkAccessManager;

namespace quorvane {

class PageAccess;
class VerifiedDownloads;

// Every byte the page is given crosses the web channel as Base64 and blocks the host and the page
// while it does, roughly a second for this much.
inline constexpr qint64 kMaxAnswerBytes = 8 * 1024 * 1024;
inline constexpr qint64 kMaxDownloadBytes = 1024LL * 1024 * 1024;

class HttpService : public QObject, public HostService, public CommandHandler {
    Q_OBJECT

public:
    HttpService(const AppContext& context, const PageAccess& access, VerifiedDownloads& downloads);
    ~HttpService() override;

    std::string_view name() const override { return "http"; }
    void attach(HostApplication& app) override;
    CommandHandler* commands() override { return this; }

    bool handles(const QString& command) const override;
    void run(const CommandCall& call, CommandReply reply) override;

private:
    class Transfer;

    void fetch(const CommandCall& call, CommandReply reply);
    void cancel(const CommandCall& call, CommandReply reply);

    const AppContext& context_;
    const PageAccess& access_;
    VerifiedDownloads& downloads_;
    QNetworkAccessManager* network_ = nullptr;
    std::optional<QSslConfiguration> tls_;
    QHash<qint64, std::weak_ptr<Transfer>> pending_;  // by the page's request id, for cancelling
};

}  // namespace quorvane

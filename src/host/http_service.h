// The page's HTTP client: requests to the product web site without the page's cross-origin
// rules, with a persistent cookie jar. Every redirect is checked against the same scope before
// it is followed.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>

#include <optional>

#include "app_context.h"
#include "command.h"
#include "host_services.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace quorvane {

class HttpService : public QObject, public HostService, public CommandHandler {
    Q_OBJECT

public:
    explicit HttpService(const AppContext& context);
    ~HttpService() override;

    std::string_view name() const override { return "http"; }
    void attach(HostApplication& app) override;
    CommandHandler* commands() override { return this; }

    bool handles(const QString& command) const override;
    void run(const CommandCall& call, CommandReply reply) override;

private:
    void fetch(const CommandCall& call, CommandReply reply);
    void cancel(const CommandCall& call, CommandReply reply);

    const AppContext& context_;
    QNetworkAccessManager* network_ = nullptr;
    std::optional<QSslConfiguration> tls_;
    QHash<qint64, QPointer<QNetworkReply>> pending_;
};

}  // namespace quorvane

#include "http_service.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>

#include <memory>

#include "access_check.h"
#include "argument_rules.h"
#include "cookie_jar.h"
#include "host_paths.h"

namespace quorvane {
namespace {

const QString kFetch = QStringLiteral("plugin:http|fetch");
const QString kCancel = QStringLiteral("plugin:http|fetch_cancel");
constexpr auto kCookieFile = ".cookies";
constexpr int kMaxRedirects = 10;
constexpr int kIdleTimeoutMs = 60000;

// Tests only, never set by the shipped program: a PEM file of extra certificate authorities to
// trust, and an HTTP proxy ("host:port") that carries every request, so a local test server can
// stand in for the product web site under its real name.
constexpr char kTestCaVariable[] = "QUORVANE_TEST_CA_FILE";
constexpr char kTestProxyVariable[] = "QUORVANE_TEST_PROXY";

class SystemProxies : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        return QNetworkProxyFactory::systemProxyForQuery(query);
    }
};

QJsonArray responseHeaders(const QNetworkReply& reply) {
    QJsonArray headers;
    for (const auto& [name, value] : reply.rawHeaderPairs()) {
        // The jar keeps cookies; the page never sees them, as with a browser's fetch.
        const QByteArray lower = name.toLower();
        if (lower == "set-cookie" || lower == "set-cookie2") continue;
        headers.append(QJsonArray{QString::fromLatin1(name), QString::fromUtf8(value)});
    }
    return headers;
}

}  // namespace

HttpService::HttpService(const AppContext& context) : context_(context) {}

HttpService::~HttpService() = default;

void HttpService::attach(HostApplication&) {
    network_ = new QNetworkAccessManager(this);
    network_->setCookieJar(new PersistentCookieJar(QDir(localAppDataDir(context_)).filePath(kCookieFile), network_));

    const QString proxy = qEnvironmentVariable(kTestProxyVariable);
    const auto colon = proxy.lastIndexOf(QLatin1Char(':'));
    if (colon > 0) {
        network_->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, proxy.left(colon), proxy.mid(colon + 1).toUShort()));
    } else {
        // The system's proxy for this client only: switched on globally it would also send the
        // web view through the system's proxy detection.
        network_->setProxyFactory(new SystemProxies());
    }
    const QString caFile = qEnvironmentVariable(kTestCaVariable);
    if (!caFile.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(caFile));
        tls_ = tls;
    }
}

bool HttpService::handles(const QString& command) const {
    return command == kFetch || command == kCancel;
}

void HttpService::run(const CommandCall& call, CommandReply reply) {
    if (call.name == kCancel) cancel(call, reply);
    else fetch(call, reply);
}

void HttpService::fetch(const CommandCall& call, CommandReply reply) {
    const QJsonObject args = call.args.toObject();
    const QString method = args.value(QLatin1String("method")).toString(QStringLiteral("GET")).toUpper();
    if (!arguments::isAllowedMethod(method)) {
        reply(CommandResult::failure(QStringLiteral("method %1 not allowed").arg(method)));
        return;
    }
    std::optional<QByteArray> body;
    if (args.value(QLatin1String("body")).isString()) {
        auto decoded = QByteArray::fromBase64Encoding(args.value(QLatin1String("body")).toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            reply(CommandResult::failure(QStringLiteral("the request body is not Base64")));
            return;
        }
        body = *decoded;
    }

    QNetworkRequest request(call.url);
    for (const auto& header : args.value(QLatin1String("headers")).toArray()) {
        const QJsonArray pair = header.toArray();
        const QString headerName = pair.at(0).toString();
        if (headerName.isEmpty() || arguments::isForbiddenRequestHeader(headerName)) continue;
        request.setRawHeader(headerName.toLatin1(), pair.at(1).toString().toUtf8());
    }
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setTransferTimeout(kIdleTimeoutMs);
    if (tls_) request.setSslConfiguration(*tls_);

    // HEAD has its own call: as a custom verb the client would wait for a body that never comes.
    QNetworkReply* networkReply = method == QLatin1String("HEAD") ? network_->head(request)
                                  : body ? network_->sendCustomRequest(request, method.toLatin1(), *body)
                                         : network_->sendCustomRequest(request, method.toLatin1());
    const qint64 requestId = args.value(QLatin1String("requestId")).toInteger(-1);
    if (requestId >= 0) pending_.insert(requestId, networkReply);

    const Grant* grant = call.grant;
    auto refusedRedirect = std::make_shared<QString>();
    connect(networkReply, &QNetworkReply::redirected, networkReply, [networkReply, grant, refusedRedirect](const QUrl& target) {
        if (grant && access::urlMatchesAny(target, grant->patterns)) {
            emit networkReply->redirectAllowed();
            return;
        }
        *refusedRedirect = target.toString();
        networkReply->abort();
    });
    connect(networkReply, &QNetworkReply::finished, this, [this, networkReply, requestId, refusedRedirect, reply] {
        networkReply->deleteLater();
        if (requestId >= 0) pending_.remove(requestId);
        if (!refusedRedirect->isEmpty()) {
            reply(CommandResult::failure(QStringLiteral("redirect to %1 not allowed").arg(*refusedRedirect)));
            return;
        }
        const QVariant status = networkReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            const bool cancelled = networkReply->error() == QNetworkReply::OperationCanceledError;
            reply(CommandResult::failure(cancelled ? QStringLiteral("request cancelled") : networkReply->errorString()));
            return;
        }
        reply(CommandResult::success(QJsonObject{
            {QStringLiteral("status"), status.toInt()},
            {QStringLiteral("statusText"),
             QString::fromUtf8(networkReply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray())},
            {QStringLiteral("url"), networkReply->url().toString()},
            {QStringLiteral("headers"), responseHeaders(*networkReply)},
            {QStringLiteral("body"), QString::fromLatin1(networkReply->readAll().toBase64())},
        }));
    });
}

void HttpService::cancel(const CommandCall& call, CommandReply reply) {
    const qint64 requestId = call.args.toObject().value(QLatin1String("requestId")).toInteger(-1);
    if (auto networkReply = pending_.value(requestId)) networkReply->abort();
    reply(CommandResult::success());
}

}  // namespace quorvane

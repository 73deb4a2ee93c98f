#include "http_service.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSslCertificate>

#include <array>
#include <memory>

#include "access_check.h"
#include "argument_rules.h"
#include "cookie_jar.h"
#include "host_paths.h"
#include "page_access.h"
#include "verified_downloads.h"

namespace quorvane {
namespace {

const QString kFetch = QStringLiteral("plugin:http|fetch");
const QString kCancel = QStringLiteral("plugin:http|fetch_cancel");
constexpr auto kCookieFile = ".cookies";
constexpr int kMaxRedirects = 10;
constexpr int kIdleTimeoutMs = 60000;
constexpr std::array kBodyHeaders = {"content-encoding", "content-language", "content-location", "content-type"};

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

QString sizeText(qint64 bytes) {
    return bytes >= (qint64(1) << 30) ? QStringLiteral("%1 GB").arg(bytes >> 30) : QStringLiteral("%1 MB").arg(bytes >> 20);
}

// Errors of the connection, a proxy or the protocol: the answer did not arrive whole. The other
// errors stand for an HTTP status, which the page gets as the answer's status.
bool isTransportError(QNetworkReply::NetworkError error) {
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
           || (error >= QNetworkReply::ProtocolUnknownError && error <= QNetworkReply::ProtocolFailure);
}

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// One request of the page, over as many redirects as it takes: checks each hop against the
// grant, takes the final body as it arrives (into memory or into the file being saved) within
// its limit, and answers the page once.
//
// Redirects are followed here, as a browser's fetch follows them: the client's own following
// ends a chain of more than two hops early, without an error and with a status of 100.
class HttpService::Transfer : public std::enable_shared_from_this<Transfer> {
public:
    Transfer(HttpService& service, const Grant* grant, CommandReply answer)
        : service_(service), grant_(grant), answer_(std::move(answer)) {}

    QNetworkRequest request;
    QByteArray method;
    std::optional<QByteArray> body;
    std::unique_ptr<QSaveFile> file;  // a download; otherwise the body stays in memory
    QString savePath;
    QByteArray expectedSha256;
    qint64 requestId = -1;  // the page's, for cancelling

    void send() {
        // HEAD has its own call: as a custom verb the client would wait for a body that never comes.
        QNetworkAccessManager& network = *service_.network_;
        reply_ = method == "HEAD" ? network.head(request)
                 : body          ? network.sendCustomRequest(request, method, *body)
                                 : network.sendCustomRequest(request, method);
        auto self = shared_from_this();
        connect(reply_, &QNetworkReply::metaDataChanged, reply_, [self] { self->headersArrived(); });
        connect(reply_, &QIODevice::readyRead, reply_, [self] { self->dataArrived(); });
        connect(reply_, &QNetworkReply::finished, reply_, [self] { self->finished(); });
    }

    void cancel() {
        if (reply_) reply_->abort();
    }

private:
    qint64 limit() const { return file ? kMaxDownloadBytes : kMaxAnswerBytes; }
    int status() const { return reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

    // Ends the request with this failure unless it has already ended.
    void fail(const QString& why) {
        if (failure_.isEmpty()) failure_ = why;
        reply_->abort();
    }

    QString tooLarge() const {
        return file ? QStringLiteral("the download is larger than %1, the most the host saves").arg(sizeText(limit()))
                    : QStringLiteral("the answer is larger than %1, the most the page is given; save it as a download")
                          .arg(sizeText(limit()));
    }

    void headersArrived() {
        if (followRedirect()) return;
        // A declared length over the limit ends the request before its body comes.
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        if (method != "HEAD" && length.isValid() && length.toLongLong() > limit()) fail(tooLarge());
    }

    void dataArrived() {
        if (!failure_.isEmpty() || isRedirectStatus(status())) return;
        const QByteArray chunk = reply_->readAll();
        received_ += chunk.size();
        if (received_ > limit()) return fail(tooLarge());
        if (!file) {
            body_ += chunk;
            return;
        }
        digest_.addData(chunk);
        if (file->write(chunk) != chunk.size()) fail(QStringLiteral("cannot write %1: %2").arg(savePath, file->errorString()));
    }

    // A redirect answer with a target goes on to that target, when the grant allows it; its own
    // body is never read.
    bool followRedirect() {
        if (!failure_.isEmpty() || !isRedirectStatus(status()) || !reply_->hasRawHeader("Location")) return false;
        const QUrl target = reply_->url().resolved(QUrl::fromEncoded(reply_->rawHeader("Location")));
        const int code = status();
        QNetworkReply* hop = reply_;
        if (++redirects_ > kMaxRedirects) {
            fail(QStringLiteral("too many redirects (more than %1)").arg(kMaxRedirects));
            return true;
        }
        if (!grant_ || !access::urlMatchesAny(target, grant_->patterns)) {
            fail(QStringLiteral("redirect to %1 not allowed").arg(target.toString()));
            return true;
        }
        hop->disconnect();
        hop->abort();
        hop->deleteLater();
        // As a browser's fetch: 303, and 301 or 302 after a POST, go on as a GET without the body.
        if ((code == 303 && method != "GET" && method != "HEAD") || ((code == 301 || code == 302) && method == "POST")) {
            method = "GET";
            body.reset();
            for (const char* header : kBodyHeaders) request.setRawHeader(header, QByteArray());
        }
        request.setUrl(target);
        send();
        return true;
    }

    void finished() {
        if (followRedirect()) return;
        reply_->deleteLater();
        // What arrived after the last readyRead, if anything.
        if (reply_->bytesAvailable() > 0) dataArrived();
        service_.pending_.remove(requestId);
        answer_(result());
        // A download that is not kept leaves nothing behind.
        file.reset();
    }

    CommandResult result() {
        if (!failure_.isEmpty()) return CommandResult::failure(failure_);
        const auto error = reply_->error();
        if (error == QNetworkReply::OperationCanceledError) return CommandResult::failure(QStringLiteral("request cancelled"));
        if (isTransportError(error)) return CommandResult::failure(reply_->errorString());
        const QVariant statusValue = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int code = statusValue.toInt();
        if (!statusValue.isValid() || code < 200 || code > 599) {
            return CommandResult::failure(
                QStringLiteral("the site's answer has no valid HTTP status (%1)").arg(statusValue.toString()));
        }
        if (file) return saved(code);
        return CommandResult::success(QJsonObject{
            {QStringLiteral("status"), code},
            {QStringLiteral("statusText"),
             QString::fromUtf8(reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray())},
            {QStringLiteral("url"), reply_->url().toString()},
            {QStringLiteral("headers"), responseHeaders(*reply_)},
            {QStringLiteral("body"), QString::fromLatin1(body_.toBase64())},
        });
    }

    // Only a complete 2xx body with the expected digest replaces the file; otherwise nothing is
    // written.
    CommandResult saved(int code) {
        if (code < 200 || code > 299) return CommandResult::failure(QStringLiteral("HTTP %1").arg(code));
        const QByteArray sha256 = digest_.result().toHex();
        if (sha256 != expectedSha256) {
            return CommandResult::failure(QStringLiteral("the download's SHA-256 digest %1 is not the expected %2")
                                              .arg(QString::fromLatin1(sha256), QString::fromLatin1(expectedSha256)));
        }
        if (!file->commit()) return CommandResult::failure(QStringLiteral("cannot write %1: %2").arg(savePath, file->errorString()));
        service_.downloads_.remember(savePath, sha256);
        return CommandResult::success(QJsonObject{
            {QStringLiteral("path"), savePath},
            {QStringLiteral("size"), double(received_)},
            {QStringLiteral("sha256"), QString::fromLatin1(sha256)},
        });
    }

    HttpService& service_;
    const Grant* grant_;
    CommandReply answer_;
    QNetworkReply* reply_ = nullptr;  // of the current hop; deleted with the event loop's next turn
    int redirects_ = 0;
    QByteArray body_;
    qint64 received_ = 0;
    QCryptographicHash digest_{QCryptographicHash::Sha256};
    QString failure_;  // why the host ended the request itself
};

HttpService::HttpService(const AppContext& context, const PageAccess& access, VerifiedDownloads& downloads)
    : context_(context), access_(access), downloads_(downloads) {}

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
    auto transfer = std::make_shared<Transfer>(*this, call.grant, reply);
    transfer->method = method.toLatin1();
    if (args.value(QLatin1String("body")).isString()) {
        auto decoded = QByteArray::fromBase64Encoding(args.value(QLatin1String("body")).toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            reply(CommandResult::failure(QStringLiteral("the request body is not Base64")));
            return;
        }
        transfer->body = *decoded;
    }
    if (args.contains(QLatin1String("saveTo"))) {
        const auto target = access_.checkFile(args.value(QLatin1String("saveTo")).toString());
        if (!target) {
            reply(CommandResult::failure(QString::fromStdString(target.error)));
            return;
        }
        static const QRegularExpression sha256Hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
        const QString expected = args.value(QLatin1String("sha256")).toString();
        if (!sha256Hex.match(expected).hasMatch()) {
            reply(CommandResult::failure(QStringLiteral("a download needs the SHA-256 digest it must have, in 64 hexadecimal digits")));
            return;
        }
        transfer->expectedSha256 = expected.toLower().toLatin1();
        transfer->savePath = QString::fromStdString(target.value->string());
        transfer->file = std::make_unique<QSaveFile>(transfer->savePath);
        if (!transfer->file->open(QIODevice::WriteOnly)) {
            reply(CommandResult::failure(QStringLiteral("cannot write %1: %2").arg(transfer->savePath, transfer->file->errorString())));
            return;
        }
    }

    QNetworkRequest& request = transfer->request;
    request.setUrl(call.url);
    for (const auto& header : args.value(QLatin1String("headers")).toArray()) {
        const QJsonArray pair = header.toArray();
        const QString headerName = pair.at(0).toString();
        if (headerName.isEmpty() || arguments::isForbiddenRequestHeader(headerName)) continue;
        request.setRawHeader(headerName.toLatin1(), pair.at(1).toString().toUtf8());
    }
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(kIdleTimeoutMs);
    if (tls_) request.setSslConfiguration(*tls_);

    transfer->requestId = args.value(QLatin1String("requestId")).toInteger(-1);
    if (transfer->requestId >= 0) pending_.insert(transfer->requestId, transfer);
    transfer->send();
}

void HttpService::cancel(const CommandCall& call, CommandReply reply) {
    const qint64 requestId = call.args.toObject().value(QLatin1String("requestId")).toInteger(-1);
    if (auto transfer = pending_.value(requestId).lock()) transfer->cancel();
    reply(CommandResult::success());
}

}  // namespace quorvane

/*
 * Answers the web engine's requests for the front end's files out of the asset catalog. The scheme
 * is registered at start; after that each request is checked for host and method, looked up
 * through serveAsset, and ended by exactly one fail or reply.
 */
#include "asset_scheme_handler.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "asset_response.h"
#include "asset_table.h"

namespace quorvane {

void registerHostScheme() {
    QWebEngineUrlScheme scheme(kHostScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // SecureScheme makes the page a secure context, which many web APIs demand.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

AssetSchemeHandler::AssetSchemeHandler(const AppContext& context, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), context_(context) {}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (url.host() != QLatin1String(kHostName) || job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // Decoded, so that a request for /a%20b.js is looked up as "/a b.js".
    const QByteArray path = url.path(QUrl::FullyDecoded).toUtf8();
    auto response = serveAsset(context_, assets::catalog(), std::string_view(path.constData(), size_t(path.size())),
                               PolicyDelivery::Meta);
    switch (response.status) {
    case AssetResponse::Status::NotFound:
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    case AssetResponse::Status::Damaged:
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    case AssetResponse::Status::Ok:
        break;
    }
    // The engine reads the body after this function has returned, so the buffer belongs to the job
    // and goes away with it.
    auto* body = new QBuffer(job);
    body->setData(QByteArray(response.body.data(), qsizetype(response.body.size())));
    body->open(QIODevice::ReadOnly);
    job->reply(QByteArray(response.mediaType.data(), qsizetype(response.mediaType.size())), body);
}

}  // namespace quorvane

/*
 * Keeps the in-memory cookie jar and its file in step. The file is read once, on construction, and
 * rewritten whole whenever one of the two overrides reports a change. Session cookies and expired
 * ones are left out in both directions.
 */
#include "cookie_jar.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkCookie>
#include <QSaveFile>

namespace quorvane {
namespace {

constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto kOwnerOnlyFolder = kOwnerOnly | QFileDevice::ExeOwner;

}  // namespace

PersistentCookieJar::PersistentCookieJar(QString path, QObject* parent)
    : QNetworkCookieJar(parent), path_(std::move(path)) {
    load();
}

// One cookie per line in its Set-Cookie form, domain and path included.
void PersistentCookieJar::load() {
    QFile file(path_);
    // On a first run there is no file yet, and the jar simply starts empty.
    if (!file.open(QIODevice::ReadOnly)) return;
    QList<QNetworkCookie> cookies;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    while (!file.atEnd()) {
        for (const auto& cookie : QNetworkCookie::parseCookies(file.readLine().trimmed())) {
            if (!cookie.isSessionCookie() && cookie.expirationDate() > now) cookies << cookie;
        }
    }
    // This fills the base jar directly, not through setCookiesFromUrl, so loading does not write
    // the file again.
    setAllCookies(cookies);
}

void PersistentCookieJar::save() const {
    QByteArray content;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const auto& cookie : allCookies()) {
        if (cookie.isSessionCookie() || cookie.expirationDate() <= now) continue;
        // A line is later parsed without the URL it came from, so it must carry the domain and
        // path itself.
        content += cookie.toRawForm(QNetworkCookie::Full) + '\n';
    }
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(folder)) return;
    QFile::setPermissions(folder, kOwnerOnlyFolder);
    // The content replaces the old file only at commit; a failure before that leaves the previous
    // cookies on disk.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) return;
    // The temporary file gets the final permissions before any secret is written to it.
    file.setPermissions(kOwnerOnly);
    file.write(content);
    if (file.commit()) QFile::setPermissions(path_, kOwnerOnly);
}

bool PersistentCookieJar::setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) {
    const bool changed = QNetworkCookieJar::setCookiesFromUrl(cookies, url);
    if (changed) save();
    return changed;
}

bool PersistentCookieJar::deleteCookie(const QNetworkCookie& cookie) {
    const bool changed = QNetworkCookieJar::deleteCookie(cookie);
    if (changed) save();
    return changed;
}

}  // namespace quorvane

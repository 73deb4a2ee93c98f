// The HTTP client's cookie jar, kept in a file readable by the user only so that cookies set by
// the product web site survive a restart. Session cookies end with the run, as in a browser.
#pragma once

#include <QNetworkCookieJar>
#include <QString>

namespace quorvane {

class PersistentCookieJar : public QNetworkCookieJar {
    Q_OBJECT

public:
    PersistentCookieJar(QString path, QObject* parent);

    bool setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) override;
    bool deleteCookie(const QNetworkCookie& cookie) override;

private:
    void load();
    void save() const;

    QString path_;
};

}  // namespace quorvane

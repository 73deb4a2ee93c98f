#include "web_page.h"

#include <QDesktopServices>
#include <QTimer>

#include <array>
#include <string_view>

#include "access_check.h"
#include "asset_scheme_handler.h"

namespace quorvane {
namespace {

constexpr std::array<std::string_view, 2> kBrowserPatterns = {"http://*", "https://*"};
constexpr int kNewWindowWaitMs = 10000;

// Stands in for a window the page asked for: its first address goes to the system browser and
// the page itself is never shown.
class NewWindowCatcher : public QWebEnginePage {
public:
    NewWindowCatcher(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
        QTimer::singleShot(kNewWindowWaitMs, this, &QObject::deleteLater);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        if (!isMainFrame || done_) return false;
        if (url.scheme() == QLatin1String("about")) return true;  // window.open() before it gets its address
        done_ = true;
        if (access::urlMatchesAny(url, kBrowserPatterns)) QDesktopServices::openUrl(url);
        QTimer::singleShot(0, this, &QObject::deleteLater);
        return false;
    }

private:
    bool done_ = false;
};

}  // namespace

bool isLocalOrigin(const QUrl& url) {
    return url.scheme() == QLatin1String(kHostScheme) && url.host() == QLatin1String(kHostName) && url.port() == -1 &&
           url.userInfo().isEmpty();
}

HostWebPage::HostWebPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    connect(this, &QWebEnginePage::featurePermissionRequested, this, &HostWebPage::answerPermission);
}

bool HostWebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    // The page's storage is keyed by its origin; the main frame never leaves it.
    return !isMainFrame || isLocalOrigin(url);
}

QWebEnginePage* HostWebPage::createWindow(WebWindowType) {
    return new NewWindowCatcher(profile(), this);
}

void HostWebPage::answerPermission(const QUrl& origin, Feature feature) {
    const bool granted = feature == MediaAudioCapture && isLocalOrigin(origin);
    setFeaturePermission(origin, feature, granted ? PermissionGrantedByUser : PermissionDeniedByUser);
}

}  // namespace quorvane

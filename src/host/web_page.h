// The page of window "main": it stays on the local origin, sends links that open new windows to
// the system browser (http and https only) and lets the local origin use the microphone, and
// nothing else.
#pragma once

#include <QWebEnginePage>

namespace quorvane {

bool isLocalOrigin(const QUrl& url);

class HostWebPage : public QWebEnginePage {
    Q_OBJECT

public:
    HostWebPage(QWebEngineProfile* profile, QObject* parent);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    void answerPermission(const QUrl& origin, Feature feature);
};

}  // namespace quorvane

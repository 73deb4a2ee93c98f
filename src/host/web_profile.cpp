/*
 * Builds the web profile the page runs in: its folders, cookies, user agent, local scheme handler
 * and engine settings. When the context asks for the bridge, a script joined from two embedded
 * resources is added to the profile, so pages using the profile get it without loading it
 * themselves. The parent object owns the finished profile.
 */
#include "web_profile.h"

#include <QDir>
#include <QFile>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include "asset_scheme_handler.h"
#include "host_paths.h"

namespace quorvane {
namespace {

QString readResource(const QString& path) {
    QFile file(path);
    // qFatal ends the program, so callers can rely on the text they get back.
    if (!file.open(QIODevice::ReadOnly)) qFatal("missing resource %s", qPrintable(path));
    return QString::fromUtf8(file.readAll());
}

// The channel library is wrapped into the bridge's own closure so the page sees only __HOST__.
QString bridgeScriptSource() {
    QString source = readResource(QStringLiteral(":/quorvane/bridge/host-bridge.js"));
    // The marker is a JavaScript comment, so the bridge file is valid script by itself. The text
    // must match exactly; otherwise nothing is replaced and the library is left out.
    source.replace(QStringLiteral("/*__QWEBCHANNEL__*/"), readResource(QStringLiteral(":/qtwebchannel/qwebchannel.js")));
    return source;
}

}  // namespace

QWebEngineProfile* createWebProfile(const AppContext& context, QObject* parent) {
    // The name makes the profile keep its data on disk; a profile without one would be off the
    // record.
    auto* profile = new QWebEngineProfile(QStringLiteral("quorvane"), parent);
    // Outside the application data folder, which the page's file commands may reach.
    profile->setPersistentStoragePath(QDir(localAppDataDir(context)).filePath(QStringLiteral("webview")));
    profile->setCachePath(QDir(localAppDataDir(context)).filePath(QStringLiteral("webview-cache")));
    // Session cookies are saved too, so a login that rests on one outlives a restart.
    profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    const auto token = QString::fromUtf8(context.settings.userAgentToken.data(),
                                         qsizetype(context.settings.userAgentToken.size()));
    // Added after the engine's own text, which stays whole for sites that read it.
    profile->setHttpUserAgent(profile->httpUserAgent() + QLatin1Char(' ') + token);
    // The handler is a child of the profile and so is destroyed along with it.
    profile->installUrlSchemeHandler(kHostScheme, new AssetSchemeHandler(context, profile));

    auto* settings = profile->settings();
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, true);
    // Sound and video may start without a click or key press first.
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);

    if (context.hostBridge) {
        QWebEngineScript bridge;
        bridge.setName(QStringLiteral("host-bridge"));
        // Runs before the page's own scripts, so __HOST__ is there for the first of them. The main
        // world is the one the page's scripts share; in another world they would not see it.
        bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
        bridge.setWorldId(QWebEngineScript::MainWorld);
        // Frames embedded in the page do not get the bridge.
        bridge.setRunsOnSubFrames(false);
        bridge.setSourceCode(bridgeScriptSource());
        profile->scripts()->insert(bridge);
    }
    return profile;
}

}  // namespace quorvane

/*
 * Works out per-user folders from the XDG variables, with defaults under the home folder, and from
 * Qt's standard locations. The program's own folders add its identifier to a base; the desktop
 * entry and icon folders are shared and do not. The XDG-based functions only build the path and do
 * not create the folder.
 */
#include "host_paths.h"

#include <QDir>
#include <QStandardPaths>

namespace quorvane {
namespace {

// With XDG_DATA_HOME set to /data the result is /data; unset, empty or set to data, it is
// .local/share under the home folder.
QString homeRelative(const char* variable, const QString& fallback) {
    const QString value = qEnvironmentVariable(variable);
    // Relative values are ignored, as the XDG base directory rules ask.
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) return value;
    return QDir::home().filePath(fallback);
}

std::filesystem::path fsPath(const QString& path) {
    return std::filesystem::path(path.toStdString());
}

}  // namespace

// Passes the length along with the pointer, so the text need not end in a zero byte.
QString identifierText(const AppContext& context) {
    return QString::fromUtf8(context.package.identifier.data(), qsizetype(context.package.identifier.size()));
}

QString appDataDir(const AppContext& context) {
    return QDir(homeRelative("XDG_DATA_HOME", QStringLiteral(".local/share"))).filePath(identifierText(context));
}

QString localAppDataDir(const AppContext& context) {
    return QDir(homeRelative("XDG_STATE_HOME", QStringLiteral(".local/state"))).filePath(identifierText(context));
}

access::FolderVariables scopeFolders(const AppContext& context) {
    return {
        {"DOCUMENT", fsPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))},
        {"DOWNLOAD", fsPath(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))},
        {"DESKTOP", fsPath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation))},
        {"APPDATA", fsPath(appDataDir(context))},
    };
}

QString userApplicationsDir() {
    return QDir(homeRelative("XDG_DATA_HOME", QStringLiteral(".local/share"))).filePath(QStringLiteral("applications"));
}

QString userIconsDir() {
    return QDir(homeRelative("XDG_DATA_HOME", QStringLiteral(".local/share"))).filePath(QStringLiteral("icons"));
}

// Returns the base folder itself, without the program's identifier; callers add their own
// subfolder or file name.
QString userConfigDir() {
    return homeRelative("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString userRuntimeDir() {
    // Qt checks that the folder belongs to the user and is private, or makes a private one.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

}  // namespace quorvane

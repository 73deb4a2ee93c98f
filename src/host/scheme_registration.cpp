/*
 * Writes up to three files for the user: the icon, the desktop entry and the list of default
 * handlers. Failing to write the icon is tolerated, while a failure in either of the others ends
 * the work and is returned as text. The entry comes before the list, so the list is not pointed at
 * an entry that could not be written.
 */
#include "scheme_registration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "asset_table.h"
#include "host_paths.h"
#include "url_scheme.h"

namespace quorvane {
namespace {

constexpr auto kIconAsset = "/ico/256.png";

QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), qsizetype(value.size()));
}

// Writes only when the content differs, atomically.
std::optional<QString> writeFile(const QString& path, const QByteArray& content) {
    QFile existing(path);
    // A file that is absent or unreadable counts as different and goes on to the write.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content) return std::nullopt;
    existing.close();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return QStringLiteral("cannot create the folder of %1").arg(path);
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and renames it in commit, so a short write or a failed
    // commit leaves the old file in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    }
    return std::nullopt;
}

QByteArray iconBytes() {
    const auto& catalog = assets::catalog();
    const auto* entry = assets::findAsset(catalog, kIconAsset);
    if (!entry) return {};
    const auto bytes = assets::readAsset(catalog, *entry);
    return bytes ? QByteArray(bytes->data(), qsizetype(bytes->size())) : QByteArray();
}

}  // namespace

std::optional<QString> registerUrlSchemes(const AppContext& context, const QString& program) {
    const QString identifier = identifierText(context);
    const QString desktopId = identifier + QStringLiteral(".desktop");

    // The bare identifier is a theme name, which the desktop finds as
    // hicolor/256x256/apps/<identifier>.png. It also stays when no icon asset can be read; it is
    // cleared only when writing the image fails.
    QString icon = identifier;
    const QByteArray iconData = iconBytes();
    if (!iconData.isEmpty()) {
        const QString iconPath = QDir(userIconsDir()).filePath(QStringLiteral("hicolor/256x256/apps/") + identifier + QStringLiteral(".png"));
        // A missing icon is cosmetic: the link still reaches the program.
        if (writeFile(iconPath, iconData)) icon.clear();
    }

    QStringList schemes;
    QStringList mimeTypes;
    for (const auto scheme : context.urlSchemes) {
        schemes << text(scheme);
        // A scheme "abc" becomes "x-scheme-handler/abc", the type under which desktops look up the
        // program for such links.
        mimeTypes << QStringLiteral("x-scheme-handler/") + text(scheme);
    }
    const QString entry = url_scheme::desktopEntryText({text(context.package.productName), program, icon, schemes});
    if (auto error = writeFile(QDir(userApplicationsDir()).filePath(desktopId), entry.toUtf8())) return error;

    const QString mimeapps = QDir(userConfigDir()).filePath(QStringLiteral("mimeapps.list"));
    QFile current(mimeapps);
    QString existing;
    // The user's present list is the starting point for the new text; when there is no file yet,
    // that starting point is empty.
    if (current.open(QIODevice::ReadOnly)) existing = QString::fromUtf8(current.readAll());
    current.close();
    return writeFile(mimeapps, url_scheme::withDefaultHandlers(existing, mimeTypes, desktopId).toUtf8());
}

}  // namespace quorvane

#include "launch_types.h"

#include <QFileInfo>
#include <QMimeDatabase>

#include <array>

namespace quorvane::launch {
namespace {

// Aliases and subtypes match too (QMimeType::inherits).
constexpr std::array kLaunchableTypes = {
    "application/x-desktop",                                                     // desktop launchers
    "application/x-executable", "application/x-sharedlib",                       // native programs
    "application/x-shellscript", "application/x-csh",                            // scripts
    "application/x-ms-dos-executable", "application/x-msi", "application/x-ms-shortcut",  // Windows programs (Wine)
    "application/vnd.appimage", "application/x-iso9660-appimage",
    "application/x-java-archive", "application/x-java-jnlp-file",
    "application/vnd.debian.binary-package", "application/x-rpm",                // installers
    "application/vnd.flatpak", "application/vnd.flatpak.ref", "application/vnd.flatpak.repo",
};

std::optional<QString> launchableType(const QMimeType& type) {
    for (const char* name : kLaunchableTypes) {
        if (type.inherits(QLatin1String(name))) return type.name();
    }
    return std::nullopt;
}

}  // namespace

std::optional<QString> launchableKind(const QString& path) {
    const QFileInfo info(path);
    if (info.isFile() && (info.permissions() & (QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther))) {
        return QStringLiteral("an executable file");
    }
    const QMimeDatabase types;
    for (const auto mode : {QMimeDatabase::MatchExtension, QMimeDatabase::MatchContent}) {
        if (auto type = launchableType(types.mimeTypeForFile(info, mode))) return *type;
    }
    return std::nullopt;
}

}  // namespace quorvane::launch

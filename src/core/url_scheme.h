// The product's URL scheme: which launch arguments carry a URL for the page, and the per-user
// files that make the desktop hand links of the scheme to this program.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <span>
#include <string_view>

namespace quorvane::url_scheme {

// The program's arguments (its own path first) carry a URL for the page only when exactly one
// argument follows and it is a URL of one of the schemes.
std::optional<QString> deepLinkFromArguments(const QStringList& arguments, std::span<const std::string_view> schemes);

struct DesktopEntry {
    QString name;        // shown by the desktop
    QString program;     // absolute path of the running program
    QString icon;        // icon name or absolute path
    QStringList schemes;
};

// The text of the desktop entry whose Exec starts `program` with the link as its only argument.
QString desktopEntryText(const DesktopEntry& entry);

// One argument of an Exec line, quoted and escaped so the desktop passes it through unchanged.
QString execArgument(const QString& argument);

// `existing` (the user's mimeapps.list, possibly empty) with `desktopId` as the default for each
// MIME type; every other line is kept as it was.
QString withDefaultHandlers(const QString& existing, const QStringList& mimeTypes, const QString& desktopId);

}  // namespace quorvane::url_scheme

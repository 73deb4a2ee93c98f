// Files the HTTP client saved during this run after their SHA-256 digest matched the one the page
// expected (the updater's package). Of the files the page can reach, only these may be handed to
// the system opener when they are programs or launchers, and only while their content is still
// what was saved.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace quorvane {

class VerifiedDownloads {
public:
    // `path` resolved as the file scope resolves it; `sha256` in lower-case hexadecimal.
    void remember(const QString& path, const QByteArray& sha256) { digests_.insert(path, sha256); }
    std::optional<QByteArray> digestOf(const QString& path) const {
        const auto found = digests_.constFind(path);
        return found == digests_.cend() ? std::nullopt : std::optional(*found);
    }

private:
    QHash<QString, QByteArray> digests_;
};

}  // namespace quorvane

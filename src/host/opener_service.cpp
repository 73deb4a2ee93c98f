/*
 * Hands a checked URL or path to the desktop and replies with whether a handler took it. The
 * branch is picked by command name, and call.url or call.path must have been filled before that. A
 * path that is not of a launchable kind opens at once; a launchable one needs a remembered digest,
 * which is compared with a fresh hash taken on a worker thread.
 */
#include "opener_service.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>

#include "launch_types.h"
#include "verified_downloads.h"

namespace quorvane {
namespace {

const QString kOpenUrl = QStringLiteral("plugin:opener|open_url");
const QString kOpenPath = QStringLiteral("plugin:opener|open_path");

CommandResult open(const QUrl& target) {
    if (!QDesktopServices::openUrl(target)) {
        return CommandResult::failure(QStringLiteral("no program opens %1").arg(target.toString()));
    }
    return CommandResult::success();
}

QByteArray fileSha256(const QString& path) {
    QFile file(path);
    // toHex gives lower-case digits, the form in which digests are remembered, so a plain byte
    // comparison is enough.
    QCryptographicHash digest(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !digest.addData(&file)) return {};
    return digest.result().toHex();
}

}  // namespace

bool OpenerService::handles(const QString& command) const {
    return command == kOpenUrl || command == kOpenPath;
}

void OpenerService::run(const CommandCall& call, CommandReply reply) {
    if (call.name == kOpenPath) openPath(call.path, std::move(reply));
    else reply(open(call.url));
}

void OpenerService::openPath(const QString& path, CommandReply reply) {
    if (!QFileInfo::exists(path)) {
        reply(CommandResult::failure(QStringLiteral("no such file: %1").arg(path)));
        return;
    }
    const auto kind = launch::launchableKind(path);
    if (!kind) {
        reply(open(QUrl::fromLocalFile(path)));
        return;
    }
    const auto expected = downloads_.digestOf(path);
    if (!expected) {
        reply(CommandResult::failure(
            QStringLiteral("%1 is not opened: it is %2, and not a download verified in this run").arg(path, *kind)));
        return;
    }
    workers_.start([this, path, expected = *expected, reply] {
        const bool unchanged = fileSha256(path) == expected;
        // Queued so that the opening and the reply happen on this object's thread, not the
        // worker's. The destructor waits for the workers, so `this` stays valid here.
        QMetaObject::invokeMethod(this, [path, unchanged, reply] {
            if (unchanged) reply(open(QUrl::fromLocalFile(path)));
            else reply(CommandResult::failure(QStringLiteral("%1 is not opened: it changed after it was downloaded").arg(path)));
        }, Qt::QueuedConnection);
    });
}

}  // namespace quorvane

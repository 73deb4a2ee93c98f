/*
 * Carries out the page's file commands in three steps. run checks and copies the arguments on the
 * calling thread, a worker does the disk work in one of the three helpers, and the result is
 * queued back to the service's own thread, where the reply is called.
 */
#include "file_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSaveFile>

namespace quorvane {
namespace {

const QString kRead = QStringLiteral("plugin:fs|read_file");
const QString kWrite = QStringLiteral("plugin:fs|write_file");
const QString kMkdir = QStringLiteral("plugin:fs|mkdir");

CommandResult readFile(const QString& path) {
    if (QFileInfo(path).isDir()) return CommandResult::failure(QStringLiteral("%1 is a folder").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return CommandResult::failure(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    }
    // The reply is a JSON value, which cannot hold raw bytes. Base64 turns 3 bytes into 4
    // characters, so a file of 300 bytes is sent as 400.
    return CommandResult::success(QString::fromLatin1(file.readAll().toBase64()));
}

CommandResult writeFile(const QString& path, const QString& base64) {
    // The strict option matters: by default Qt skips invalid characters and would write altered
    // content. Decoding comes before the file is opened, so bad data leaves the target as it was.
    auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return CommandResult::failure(QStringLiteral("write_file: the data is not Base64"));
    // The new content goes to a temporary file beside the target and replaces it in one rename.
    QSaveFile file(path);
    // The size comparison catches a short write. If any of the three steps fails, the target keeps
    // its old content.
    if (!file.open(QIODevice::WriteOnly) || file.write(decoded.decoded) != decoded.decoded.size() || !file.commit()) {
        return CommandResult::failure(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    }
    return CommandResult::success();
}

CommandResult makeFolder(const QString& path, bool recursive) {
    // The two differ on a folder that already exists: mkpath reports success, mkdir fails. mkdir
    // also fails when the parent is missing.
    if (recursive ? QDir().mkpath(path) : QDir().mkdir(path)) return CommandResult::success();
    return CommandResult::failure(QStringLiteral("cannot create the folder %1").arg(path));
}

}  // namespace

bool FileService::handles(const QString& command) const {
    return command == kRead || command == kWrite || command == kMkdir;
}

void FileService::run(const CommandCall& call, CommandReply reply) {
    const QString path = call.path;
    const QString name = call.name;
    const QJsonObject args = call.args.toObject();
    const QString data = args.value(QLatin1String("data")).toString();
    const bool recursive = args.value(QLatin1String("recursive")).toBool();
    // toString gives an empty string for a missing value too, so the type is checked here. An
    // empty string is valid and writes an empty file.
    if (name == kWrite && !args.value(QLatin1String("data")).isString()) {
        reply(CommandResult::failure(QStringLiteral("write_file: missing data")));
        return;
    }
    // call is only a reference and may be gone when the worker starts, so the job captures copies.
    workers_.start([this, reply, path, name, data, recursive] {
        CommandResult result = name == kRead    ? readFile(path)
                               : name == kWrite ? writeFile(path, data)
                                                : makeFolder(path, recursive);
        // Replies must not run on the worker; the queued call moves them to the thread this object
        // lives in.
        QMetaObject::invokeMethod(this, [reply, result] { reply(result); }, Qt::QueuedConnection);
    });
}

}  // namespace quorvane

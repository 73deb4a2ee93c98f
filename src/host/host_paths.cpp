#include "host_paths.h"

#include <QDir>
#include <QStandardPaths>

namespace quorvane {

QString appDataDir(const AppContext& context) {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QString::fromUtf8(context.package.identifier.data(),
                                                 qsizetype(context.package.identifier.size())));
}

QString localAppDataDir(const AppContext& context) {
    return appDataDir(context);
}

}  // namespace quorvane

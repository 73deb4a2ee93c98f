// Rules for what the page may put into the arguments of a host command, beyond its scope: the
// HTTP request's method and headers, and the file-type filters of the native dialogs.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvane::arguments {

// An HTTP method token the host's client sends; CONNECT, TRACE and TRACK never.
bool isAllowedMethod(const QString& method);

// Headers the client sets itself (the connection, the cookie jar, the length) and that a page's
// request never controls, as in a browser's fetch; such headers are dropped from the request.
bool isForbiddenRequestHeader(const QString& name);

// A filter of a file dialog, "Name (*.a *.b)", or none when no extension is usable. An
// extension is letters, digits and "_+-." only, or "*" for every file; anything that could
// change the filter syntax is dropped from the name.
std::optional<QString> dialogFilter(const QString& name, const QStringList& extensions);

}  // namespace quorvane::arguments

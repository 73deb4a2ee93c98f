// Rules for what the page may put into the arguments of a host command, beyond its scope: the
// HTTP request's method and headers, the file-type filters of the native dialogs, and how much
// of an argument an error text sends back.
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

// An error text for the page. One that echoes a long value (a path, a URL, a command name) keeps
// its first and last kMessageEnds characters around an ellipsis: a huge argument is never sent
// back whole.
inline constexpr qsizetype kMessageEnds = 200;
QString shortenedMessage(const QString& text);

}  // namespace quorvane::arguments

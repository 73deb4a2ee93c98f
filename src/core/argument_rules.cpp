#include "argument_rules.h"

#include <QRegularExpression>

#include <array>

namespace quorvane::arguments {
namespace {

constexpr std::array kForbiddenHeaders = {
    "accept-charset", "accept-encoding", "access-control-request-headers", "access-control-request-method",
    "connection", "content-length", "cookie", "cookie2", "date", "dnt", "expect", "host", "keep-alive", "origin",
    "referer", "set-cookie", "te", "trailer", "transfer-encoding", "upgrade", "via",
};
constexpr std::array kForbiddenHeaderPrefixes = {"proxy-", "sec-"};
constexpr std::array kForbiddenMethods = {"CONNECT", "TRACE", "TRACK"};

}  // namespace

bool isAllowedMethod(const QString& method) {
    static const QRegularExpression token(QStringLiteral("^[!#$%&'*+.^_`|~0-9A-Za-z-]+$"));
    if (!token.match(method).hasMatch()) return false;
    const QString upper = method.toUpper();
    for (const char* forbidden : kForbiddenMethods) {
        if (upper == QLatin1String(forbidden)) return false;
    }
    return true;
}

bool isForbiddenRequestHeader(const QString& name) {
    const QString lower = name.trimmed().toLower();
    for (const char* forbidden : kForbiddenHeaders) {
        if (lower == QLatin1String(forbidden)) return true;
    }
    for (const char* prefix : kForbiddenHeaderPrefixes) {
        if (lower.startsWith(QLatin1String(prefix))) return true;
    }
    return false;
}

std::optional<QString> dialogFilter(const QString& name, const QStringList& extensions) {
    static const QRegularExpression usable(QStringLiteral("^[A-Za-z0-9_+.-]+$"));
    QStringList globs;
    for (const auto& extension : extensions) {
        if (extension == QLatin1String("*")) globs << QStringLiteral("*");
        else if (usable.match(extension).hasMatch()) globs << QStringLiteral("*.") + extension;
    }
    if (globs.isEmpty()) return std::nullopt;
    QString label = name;
    label.remove(QRegularExpression(QStringLiteral("[();\\n\\r]")));
    label = label.simplified();
    if (label.isEmpty()) label = globs.join(QLatin1Char(' '));
    return QStringLiteral("%1 (%2)").arg(label, globs.join(QLatin1Char(' ')));
}

QString shortenedMessage(const QString& text) {
    if (text.size() <= 2 * kMessageEnds + 1) return text;
    // A cut never separates the halves of a character outside the basic plane.
    qsizetype headEnd = kMessageEnds;
    if (text.at(headEnd - 1).isHighSurrogate()) --headEnd;
    qsizetype tailStart = text.size() - kMessageEnds;
    if (text.at(tailStart).isLowSurrogate()) ++tailStart;
    return text.left(headEnd) + QChar(0x2026) + text.mid(tailStart);
}

}  // namespace quorvane::arguments

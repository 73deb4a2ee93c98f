#include "url_scheme.h"

#include <QUrl>

#include <algorithm>

namespace quorvane::url_scheme {
namespace {

const QString kDefaultsSection = QStringLiteral("[Default Applications]");

// The escapes of a desktop file's string values: applied after the Exec quoting, so every
// backslash the quoting added is doubled once more.
QString escapeValue(const QString& text) {
    QString escaped;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\')) escaped += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n')) escaped += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t')) escaped += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r')) escaped += QStringLiteral("\\r");
        else escaped += c;
    }
    return escaped;
}

bool isSectionHeader(const QString& line) {
    const QString trimmed = line.trimmed();
    return trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'));
}

QString keyOf(const QString& line) {
    const auto equals = line.indexOf(QLatin1Char('='));
    return equals < 0 ? QString() : line.left(equals).trimmed();
}

}  // namespace

std::optional<QString> deepLinkFromArguments(const QStringList& arguments, std::span<const std::string_view> schemes) {
    if (arguments.size() != 2) return std::nullopt;
    const QString& candidate = arguments.at(1);
    const QUrl url(candidate, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) return std::nullopt;
    const bool known = std::any_of(schemes.begin(), schemes.end(), [&](std::string_view scheme) {
        return url.scheme() == QString::fromUtf8(scheme.data(), qsizetype(scheme.size())).toLower();
    });
    if (!known) return std::nullopt;
    return candidate;
}

QString execArgument(const QString& argument) {
    // Quoted only when it has to be: simple launchers (xdg-open's generic one) take the program
    // as the first blank-separated word, quotes included.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    const bool plain = !argument.isEmpty() &&
                       std::none_of(argument.begin(), argument.end(), [](QChar c) { return reserved.contains(c); });
    if (plain) return escapeValue(QString(argument).replace(QLatin1Char('%'), QStringLiteral("%%")));
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        quoted += c == QLatin1Char('%') ? QStringLiteral("%%") : QString(c);
    }
    quoted += QLatin1Char('"');
    return escapeValue(quoted);
}

QString desktopEntryText(const DesktopEntry& entry) {
    QStringList mimeTypes;
    for (const auto& scheme : entry.schemes) mimeTypes << QStringLiteral("x-scheme-handler/") + scheme;
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=%1\n"
               "Exec=%2 %u\n"
               "Icon=%3\n"
               "Terminal=false\n"
               "MimeType=%4;\n")
        .arg(escapeValue(entry.name), execArgument(entry.program), escapeValue(entry.icon), mimeTypes.join(QLatin1Char(';')));
}

QString withDefaultHandlers(const QString& existing, const QStringList& mimeTypes, const QString& desktopId) {
    QStringList lines = existing.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();

    QStringList entries;
    for (const auto& mimeType : mimeTypes) entries << mimeType + QLatin1Char('=') + desktopId;

    QStringList result;
    bool inDefaults = false;
    bool written = false;
    // Our entries end the defaults section, before its trailing blank lines.
    auto writeEntries = [&] {
        qsizetype at = result.size();
        while (at > 0 && result.at(at - 1).trimmed().isEmpty()) --at;
        for (const auto& entry : entries) result.insert(at++, entry);
        written = true;
    };
    for (const auto& line : lines) {
        if (isSectionHeader(line)) {
            if (inDefaults && !written) writeEntries();
            inDefaults = line.trimmed() == kDefaultsSection;
            result << line;
            continue;
        }
        if (inDefaults && mimeTypes.contains(keyOf(line))) continue;  // replaced by our entries
        result << line;
    }
    if (inDefaults && !written) writeEntries();
    if (!written) {
        if (!result.isEmpty() && !result.last().trimmed().isEmpty()) result << QString();
        result << kDefaultsSection << entries;
    }
    return result.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace quorvane::url_scheme

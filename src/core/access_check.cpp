/*
 * Matches commands, paths and URLs against the rules of a capability. A command name is split by
 * parseCommandName and looked up by findGrant; a path goes through PathScope::check, which
 * resolves it and then tries the exact paths and the globs; a URL goes through checkUrl, which
 * parses it and tries each pattern. Whatever matches no rule is refused. The only state that
 * changes is the set of exact paths in PathScope.
 */
#include "access_check.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace quorvane::access {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// "*" matches within one path component, "**" across components, "?" one character.
bool globMatch(std::string_view pattern, std::string_view text) {
    if (pattern.empty()) return text.empty();
    // Must be tested before the single "*", which would otherwise take the first star of "**".
    if (pattern.starts_with("**")) {
        const auto rest = pattern.substr(2);
        for (size_t skip = 0; skip <= text.size(); ++skip) {
            if (globMatch(rest, text.substr(skip))) return true;
        }
        return false;
    }
    if (pattern.front() == '*') {
        const auto rest = pattern.substr(1);
        for (size_t skip = 0; skip <= text.size(); ++skip) {
            if (globMatch(rest, text.substr(skip))) return true;
            if (skip < text.size() && text[skip] == '/') break;
        }
        return false;
    }
    if (text.empty()) return false;
    // "?" refuses a slash, so it cannot cross into the next component.
    if (pattern.front() == '?' ? text.front() == '/' : pattern.front() != text.front()) return false;
    return globMatch(pattern.substr(1), text.substr(1));
}

// Text-wise glob for URL paths, where "*" spans "/" too.
bool urlPathMatch(std::string_view pattern, std::string_view text) {
    if (pattern.empty()) return text.empty();
    if (pattern.front() == '*') {
        for (size_t skip = 0; skip <= text.size(); ++skip) {
            if (urlPathMatch(pattern.substr(1), text.substr(skip))) return true;
        }
        return false;
    }
    return !text.empty() && pattern.front() == text.front() && urlPathMatch(pattern.substr(1), text.substr(1));
}

// Resolves links in the folder so that it compares with paths from resolvePath, which have theirs
// resolved. The weak form also accepts a folder that doesn't exist yet.
fs::path resolvedFolder(const fs::path& folder) {
    std::error_code error;
    auto resolved = fs::weakly_canonical(folder, error);
    return error ? folder.lexically_normal() : resolved;
}

// -1 for other schemes equals no explicit port, so urlMatchesPattern refuses a port there.
int defaultPort(const QString& scheme) {
    if (scheme == QLatin1String("https")) return 443;
    if (scheme == QLatin1String("http")) return 80;
    return -1;
}

// Changes ASCII letters only, whatever the locale.
std::string lower(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return result;
}

}  // namespace

std::optional<CommandName> parseCommandName(std::string_view name) {
    if (!name.starts_with(kPluginPrefix)) return std::nullopt;
    name.remove_prefix(kPluginPrefix.size());
    const auto bar = name.find('|');
    // Both halves must be non-empty: "plugin:fs|read" gives "fs" and "read", while "plugin:|read"
    // and "plugin:fs|" give nothing.
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == name.size()) return std::nullopt;
    return CommandName{std::string(name.substr(0, bar)), std::string(name.substr(bar + 1))};
}

// The result points into the capability and is valid only while its grants stay unchanged.
const Grant* findGrant(const Capability& capability, std::string_view windowLabel, bool localPage,
                       const CommandName& name) {
    if (capability.localPagesOnly && !localPage) return nullptr;
    if (std::find(capability.windows.begin(), capability.windows.end(), windowLabel) == capability.windows.end()) {
        return nullptr;
    }
    for (const auto& grant : capability.grants) {
        // A service may have several grants, so the search goes on past one that lacks the
        // command. The first that lists it wins.
        if (grant.service != name.service) continue;
        if (std::find(grant.commands.begin(), grant.commands.end(), name.command) != grant.commands.end()) {
            return &grant;
        }
    }
    return nullptr;
}

Checked<fs::path> resolvePath(std::string_view text, const fs::path& base) {
    using Result = Checked<fs::path>;
    if (text.empty()) return Result::refused("empty path");
    if (text.find('\0') != std::string_view::npos) return Result::refused("path contains a NUL character");

    fs::path path(text);
    if (path.is_relative()) path = base / path;
    path = path.lexically_normal();
    // "/a/b/" has an empty last component after normalising; dropping it makes it equal to "/a/b".
    // The root is left alone.
    if (!path.has_filename() && path != path.root_path()) path = path.parent_path();

    // Walk up to the deepest part that exists (a link counts, whether or not it leads anywhere).
    std::vector<fs::path> missing;
    fs::path existing = path;
    std::error_code error;
    while (existing != existing.root_path()) {
        const auto status = fs::symlink_status(existing, error);
        if (!error && status.type() != fs::file_type::not_found) break;
        // Collected from the end: for "/a/new/x.txt" with only "/a" present, the list is "x.txt",
        // "new", and it is put back in reverse below.
        missing.push_back(existing.filename());
        existing = existing.parent_path();
    }
    fs::path resolved = fs::canonical(existing, error);
    if (error) return Result::refused("cannot resolve " + existing.string() + ": " + error.message());
    for (auto part = missing.rbegin(); part != missing.rend(); ++part) resolved /= *part;
    return Result::ok(resolved);
}

bool pathMatchesGlob(const fs::path& path, std::string_view glob, const FolderVariables& folders) {
    std::string root;
    std::string_view tail = glob;
    if (glob.starts_with('$')) {
        const auto end = glob.find('/');
        const auto name = glob.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
        const auto folder = folders.find(name);
        if (folder == folders.end() || folder->second.empty()) return false;
        root = resolvedFolder(folder->second).generic_string();
        tail = end == std::string_view::npos ? std::string_view() : glob.substr(end);
        // Without this, "/etc" would leave the remainder "etc", which lacks the leading slash
        // required below.
        if (root == "/") root.clear();
    }
    const std::string text = path.generic_string();
    if (!text.starts_with(root)) return false;
    const std::string_view remainder = std::string_view(text).substr(root.size());
    if (!remainder.empty() && remainder.front() != '/') return false;  // "/docs" is not inside "/doc"
    if (remainder.empty() && tail == "/**") return true;
    return globMatch(tail, remainder);
}

// Only the span is stored, so the array of globs must outlive this object.
PathScope::PathScope(std::span<const std::string_view> globs, FolderVariables folders)
    : globs_(globs), folders_(std::move(folders)) {}

// The path must come from resolvePath, since allows looks for an equal path; this adds that one
// path and nothing below it.
void PathScope::allowExact(const fs::path& resolved) {
    exact_.insert(resolved);
}

bool PathScope::allows(const fs::path& resolved) const {
    if (exact_.contains(resolved)) return true;
    return std::any_of(globs_.begin(), globs_.end(),
                       [&](std::string_view glob) { return pathMatchesGlob(resolved, glob, folders_); });
}

Checked<fs::path> PathScope::check(std::string_view path, const fs::path& base) const {
    auto resolved = resolvePath(path, base);
    // Passes on the reason given by resolvePath.
    if (!resolved) return resolved;
    if (!allows(*resolved.value)) {
        return Checked<fs::path>::refused("forbidden path: " + resolved.value->string());
    }
    return resolved;
}

bool urlMatchesPattern(const QUrl& url, std::string_view pattern) {
    if (!url.isValid() || url.isRelative()) return false;
    const auto colon = pattern.find(':');
    if (colon == std::string_view::npos) return false;
    // QUrl keeps scheme and host in lower case, so the pattern's are lowered before comparing.
    const QString scheme = QString::fromUtf8(lower(pattern.substr(0, colon)));
    if (url.scheme() != scheme) return false;
    std::string_view rest = pattern.substr(colon + 1);
    if (rest == "*") return true;
    if (!rest.starts_with("//")) return false;
    rest.remove_prefix(2);

    const auto slash = rest.find('/');
    const std::string_view hostPattern = rest.substr(0, slash);
    if (url.host().isEmpty()) return false;
    if (hostPattern == "*") return slash == std::string_view::npos;
    if (!url.userInfo().isEmpty()) return false;
    if (url.host() != QString::fromUtf8(lower(hostPattern))) return false;
    if (url.port() != -1 && url.port() != defaultPort(scheme)) return false;

    // A pattern without a path covers only the root page. Query and fragment are not part of
    // url.path(), so they play no role in the match.
    const std::string_view pathPattern = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
    QByteArray urlPath = url.path(QUrl::FullyEncoded).toUtf8();
    if (urlPath.isEmpty()) urlPath = "/";
    return urlPathMatch(pathPattern, std::string_view(urlPath.constData(), size_t(urlPath.size())));
}

// With no patterns the answer is false, so an empty list allows no URL.
bool urlMatchesAny(const QUrl& url, std::span<const std::string_view> patterns) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](std::string_view pattern) { return urlMatchesPattern(url, pattern); });
}

Checked<QUrl> checkUrl(std::string_view text, std::span<const std::string_view> patterns) {
    const QUrl url(QString::fromUtf8(text.data(), qsizetype(text.size())));
    if (!url.isValid() || url.isRelative()) return Checked<QUrl>::refused("not a URL: " + std::string(text));
    if (!urlMatchesAny(url, patterns)) return Checked<QUrl>::refused("URL not allowed: " + std::string(text));
    return Checked<QUrl>::ok(url);
}

}  // namespace quorvane::access

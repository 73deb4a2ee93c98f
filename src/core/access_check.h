// Decides whether a page command may run: the command must be granted to the calling window and
// kind of page, and its target (a file path or a URL) must lie inside the grant's scope. The
// caller acts only on the target as checked here (the resolved path, the parsed URL), never on
// the page's original text, so what was checked is what is touched.
#pragma once

#include <QUrl>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "app_context.h"

namespace quorvane::access {

// A value or the text of why there is none.
template <typename T>
struct Checked {
    std::optional<T> value;
    std::string error;

    static Checked ok(T v) { return {std::move(v), {}}; }
    static Checked refused(std::string text) { return {std::nullopt, std::move(text)}; }
    explicit operator bool() const { return value.has_value(); }
};

struct CommandName {
    std::string service;
    std::string command;
};

// "plugin:<service>|<command>"; anything else is not a service command.
std::optional<CommandName> parseCommandName(std::string_view name);

// The grant that lets window `windowLabel` run the command, or null.
const Grant* findGrant(const Capability& capability, std::string_view windowLabel, bool localPage,
                       const CommandName& name);

// What the scope variables ($DOCUMENT, $DOWNLOAD, $DESKTOP, $APPDATA) stand for in this run,
// keyed without the "$".
using FolderVariables = std::map<std::string, std::filesystem::path, std::less<>>;

// Makes a path absolute (against `base`), normalises it lexically and resolves the links of its
// deepest existing part, the last component included when it exists. A path that runs into a
// link pointing nowhere is refused, since writing through it would create a file wherever the
// link points.
Checked<std::filesystem::path> resolvePath(std::string_view path, const std::filesystem::path& base);

// `glob` is a path glob such as "$DOCUMENT/**": "*" matches within one component, "**" any
// number of them, and "<folder>/**" the folder itself too. `path` must come from resolvePath.
bool pathMatchesGlob(const std::filesystem::path& path, std::string_view glob, const FolderVariables& folders);

// The file scope of one kind of command: its globs plus exact paths added at run time (the
// paths the user chose in a dialog).
class PathScope {
public:
    PathScope(std::span<const std::string_view> globs, FolderVariables folders);

    void allowExact(const std::filesystem::path& resolved);
    bool allows(const std::filesystem::path& resolved) const;
    // Resolves the page's path and tests it: the resolved path, or the refusal.
    Checked<std::filesystem::path> check(std::string_view path, const std::filesystem::path& base) const;

private:
    std::span<const std::string_view> globs_;
    FolderVariables folders_;
    std::set<std::filesystem::path> exact_;
};

// URL patterns: "scheme:*" (any URL of the scheme), "scheme://*" (any host), and
// "scheme://host/<path glob>" (that host only, on the scheme's default port, without user
// information).
bool urlMatchesPattern(const QUrl& url, std::string_view pattern);
bool urlMatchesAny(const QUrl& url, std::span<const std::string_view> patterns);

// Parses the page's URL text and tests it against the patterns: the parsed URL, or the refusal.
Checked<QUrl> checkUrl(std::string_view text, std::span<const std::string_view> patterns);

}  // namespace quorvane::access

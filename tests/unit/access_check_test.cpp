// Access decisions for page commands, against the compiled-in capability: grants, file scope
// (with links and ".." leading out) and URL patterns.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "access_check.h"
#include "app_context.h"

namespace fs = std::filesystem;

namespace quorvane::access {
namespace {

// Finds the first grant that lists the command, whatever window it is for. The pointer leads into
// the context's own grants, so the context has to outlive it.
const Grant* grantFor(const AppContext& context, std::string_view service, std::string_view command) {
    for (const auto& grant : context.capability.grants) {
        if (grant.service != service) continue;
        for (const auto name : grant.commands) {
            if (name == command) return &grant;
        }
    }
    return nullptr;
}

// Each refused row differs from a granted one in the origin, the window or the command name. The
// name with "_extra" appended shows that a granted name is not matched as a prefix.
TEST(AccessCheck, CommandGrants) {
    const auto context = build_app_context();
    struct Case {
        const char* command;
        const char* window;
        bool local;
        bool allowed;
    };
    const Case cases[] = {
        {"plugin:fs|write_file", "main", true, true},
        {"plugin:http|fetch", "main", true, true},
        {"plugin:window|start_dragging", "main", true, true},
        {"plugin:deep-link|get_current", "main", true, true},
        {"plugin:fs|write_file", "main", false, false},    // a page from another origin
        {"plugin:fs|write_file", "other", true, false},    // another window
        {"plugin:dialog|message", "main", true, false},    // not granted
        {"plugin:dialog|confirm", "main", true, false},
        {"plugin:event|emit", "main", true, false},
        {"plugin:shell|open", "main", true, false},        // a service that does not exist
        {"plugin:window|set_size", "main", true, false},
        {"plugin:fs|write_file_extra", "main", true, false},
    };
    for (const auto& c : cases) {
        const auto name = parseCommandName(c.command);
        // Fatal, because the next check dereferences the parsed name.
        ASSERT_TRUE(name) << c.command;
        EXPECT_EQ(findGrant(context.capability, c.window, c.local, *name) != nullptr, c.allowed)
            << c.command << " from " << c.window << (c.local ? " (local)" : " (foreign)");
    }
    // A name needs the "plugin:" prefix, a service, the bar and a command; each entry lacks at
    // least one of them. The host's own window_close is therefore not a name that grants apply to.
    for (const char* notACommand : {"window_close", "plugin:fs", "plugin:|x", "plugin:fs|", "fs|write_file", ""}) {
        EXPECT_FALSE(parseCommandName(notACommand)) << notACommand;
    }
}

// Builds a real folder tree for each test, since links can only be resolved against an actual file
// system.
class FileScope : public ::testing::Test {
protected:
    void SetUp() override {
        // An array and not a string literal, because mkdtemp() writes the final name into it.
        char pattern[] = "/tmp/quorvane-scope-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // The temporary folder may itself be reached through a link; with the canonical root,
        // resolved paths can be compared with root_ directly.
        root_ = fs::canonical(pattern);
        for (const char* folder : {"Documents/sub", "Downloads", "Desktop", "data/com.quorvane.canvas",
                                   "outside", "DocumentsEvil"}) {
            // Creates parents as well, so "Documents/sub" also makes Documents.
            fs::create_directories(root_ / folder);
        }
        std::ofstream(root_ / "Documents/a.txt") << "a";
        fs::create_directory_symlink(root_ / "outside", root_ / "Documents/out");
        // The target is left uncreated on purpose, which makes this a dangling link out of the
        // scope.
        fs::create_symlink(root_ / "outside/missing.txt", root_ / "Documents/nowhere.txt");
        // A link may be made before its target; the file it names is written on the next line.
        fs::create_symlink(root_ / "outside/secret.txt", root_ / "Documents/secret-link.txt");
        std::ofstream(root_ / "outside/secret.txt") << "s";
        // Stand for the user's real folders: the scope's patterns name these variables, and the
        // tests point them into the temporary tree.
        folders_ = {{"DOCUMENT", root_ / "Documents"}, {"DOWNLOAD", root_ / "Downloads"},
                    {"DESKTOP", root_ / "Desktop"}, {"APPDATA", root_ / "data/com.quorvane.canvas"}};
    }
    // Links are removed as links and not followed.
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
    FolderVariables folders_;
};

// Runs absolute paths through the file scope of the capability. Allowed rows include files and
// folders that do not exist, because a save or a mkdir has to be checked before its target is
// there.
TEST_F(FileScope, InsideAndOutsideEachFolder) {
    const auto context = build_app_context();
    PathScope scope(context.capability.fileScope, folders_);
    const std::string r = root_.string();
    struct Case {
        std::string path;
        bool allowed;
    };
    // To follow a row, apply the dots from left to right: "Documents/new/../../outside/made" goes
    // back to Documents, then to the root, and ends in "outside/made", which no folder covers.
    // "Documents/new/../../Documents/sub/made" takes the same way up but comes back in.
    const Case cases[] = {
        {r + "/Documents/a.txt", true},
        {r + "/Documents", true},
        {r + "/Documents/", true},
        {r + "/Documents/sub/new/deeper/board.quorvane", true},  // folders that do not exist yet
        {r + "/Downloads/x.bin", true},
        {r + "/Desktop/x.txt", true},
        {r + "/data/com.quorvane.canvas/update.exe", true},
        {r + "/Documents/sub/../a.txt", true},
        {r + "/outside/x.txt", false},
        {r + "/DocumentsEvil/x.txt", false},              // shares the folder's name as a prefix
        {r + "/data/other-app/x", false},
        {r + "/data/com.quorvane.canvas/../x", false},
        {r + "/Documents/../outside/x.txt", false},        // ".." leading out
        {r + "/Documents/sub/../../outside/x.txt", false},
        // ".." after folders that do not exist yet: the system cannot resolve them, so only
        // the lexical step keeps a recursive mkdir from walking out
        {r + "/Documents/new/../../outside/made", false},
        {r + "/Documents/new/deeper/../../../outside/made", false},
        {r + "/Documents/new/../../Documents/sub/made", true},
        {r + "/Documents/new/..", true},
        {r + "/Documents/out/new/../../../outside/x.txt", false},
        {r + "/Documents/out/x.txt", false},               // a folder link leading out
        {r + "/Documents/out/../Documents/a.txt", true},   // ".." is applied before links are followed
        {r + "/Documents/secret-link.txt", false},         // a file link leading out
        {r + "/Documents/nowhere.txt", false},             // a link pointing nowhere
        {"/etc/passwd", false},
        {"/", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // The base lies outside all four folders, so a row cannot pass just because of the base.
        const auto checked = scope.check(c.path, root_ / "outside");
        EXPECT_EQ(bool(checked), c.allowed) << "'" << c.path << "': " << checked.error;
    }
    // Relative paths are made absolute against the base before the check.
    EXPECT_TRUE(scope.check("sub/x.txt", root_ / "Documents"));
    EXPECT_FALSE(scope.check("x.txt", root_ / "outside"));
    EXPECT_FALSE(scope.check("../outside/x.txt", root_ / "Documents"));
    // Becomes "Documents/new/../../outside/made" and so ends in "outside/made", although "new"
    // does not exist.
    EXPECT_FALSE(scope.check("new/../../outside/made", root_ / "Documents"));
}

// Callers should open the path that check() returns, not the text they passed in, so that what was
// checked is what gets used.
TEST_F(FileScope, CheckedPathIsTheResolvedOne) {
    const auto context = build_app_context();
    PathScope scope(context.capability.fileScope, folders_);
    // The "." drops out and ".." cancels "sub", leaving "Documents/new.txt". The file does not
    // exist, and the base plays no part for an absolute path.
    const auto checked = scope.check((root_ / "Documents/sub/./../new.txt").string(), "/");
    ASSERT_TRUE(checked);
    EXPECT_EQ(*checked.value, root_ / "Documents/new.txt");
}

TEST_F(FileScope, ADialogChoiceAddsThatExactPathOnly) {
    const auto context = build_app_context();
    PathScope scope(context.capability.fileScope, folders_);
    const std::string chosen = (root_ / "outside/board.quorvane").string();
    // Refused first, which shows that the later success comes from allowExact() and not from the
    // patterns.
    EXPECT_FALSE(scope.check(chosen, "/"));
    // The resolved form is what gets registered, so another spelling of the same file, as two
    // lines below, also matches.
    scope.allowExact(*resolvePath(chosen, "/").value);
    EXPECT_TRUE(scope.check(chosen, "/"));
    EXPECT_TRUE(scope.check((root_ / "outside/../outside/board.quorvane").string(), "/"));
    EXPECT_FALSE(scope.check((root_ / "outside/other.quorvane").string(), "/"));
    // The choice opens neither a sibling file nor the folder that holds it.
    EXPECT_FALSE(scope.check((root_ / "outside").string(), "/"));
}

// Uses the patterns of the open_path grant in place of the general file scope. "Documents/a.txt"
// passes the general scope in the test above but has to fail here.
TEST_F(FileScope, OpenPathOnlyBelowTheApplicationDataFolder) {
    const auto context = build_app_context();
    const Grant* grant = grantFor(context, "opener", "open_path");
    ASSERT_NE(grant, nullptr);
    // Patterns are read as paths or as URLs depending on this kind, so the test stops if the grant
    // is of the other one.
    ASSERT_EQ(grant->scope, GrantScope::Paths);
    PathScope scope(grant->patterns, folders_);
    EXPECT_TRUE(scope.check((root_ / "data/com.quorvane.canvas/setup.exe").string(), "/"));
    EXPECT_FALSE(scope.check((root_ / "Documents/a.txt").string(), "/"));
}

TEST(UrlScope, HttpClientOnlyToTheProductSite) {
    const auto context = build_app_context();
    const Grant* grant = grantFor(context, "http", "fetch");
    ASSERT_NE(grant, nullptr);
    ASSERT_EQ(grant->scope, GrantScope::Urls);
    // Taken from the settings, so the rows follow the configured host.
    const std::string host(context.settings.productWebHost);
    struct Case {
        std::string url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://" + host + "/update/latest.json", true},
        {"https://" + host, true},
        {"https://" + host + ":443/x", true},
        {"https://" + host + "/a?b=c#d", true},
        {"http://" + host + "/update/latest.json", false},      // plain http
        {"https://www." + host + "/", false},                   // a subdomain
        {"https://" + host + ".evil.example/", false},
        {"https://" + host + "@evil.example/", false},          // user information, another host
        {"https://user:secret@" + host + "/", false},
        {"https://" + host + ":8443/", false},
        {"https://evil.example/" + host, false},
        {"https://evil.example/?" + host, false},
        {"wss://" + host + "/", false},
        {"https:" + host + "/x", false},
        {host + "/x", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const auto checked = checkUrl(c.url, grant->patterns);
        EXPECT_EQ(bool(checked), c.allowed) << c.url << ": " << checked.error;
    }
    // A redirect is checked like the first request.
    EXPECT_FALSE(urlMatchesAny(QUrl(QStringLiteral("https://elsewhere.example/landing")), grant->patterns));
    EXPECT_FALSE(urlMatchesAny(QUrl(QString::fromStdString("http://" + host + "/landing")), grant->patterns));
    EXPECT_TRUE(urlMatchesAny(QUrl(QString::fromStdString("https://" + host + "/landing")), grant->patterns));
}

// Here the scheme decides and any host will do, as these links are handed to other programs.
TEST(UrlScope, OpenerSchemes) {
    const auto context = build_app_context();
    const Grant* grant = grantFor(context, "opener", "open_url");
    ASSERT_NE(grant, nullptr);
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://example.com/page", true},
        {"HTTPS://EXAMPLE.COM/", true},
        {"http://example.com", true},
        {"mailto:someone@example.com", true},
        {"tel:+15551234", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"quorvane://auth/callback", false},
        {"data:text/html,hi", false},
        {"ftp://example.com/", false},
        {"http:///nohost", false},
        {"/relative/path", false},
    };
    for (const auto& c : cases) {
        // The error text goes into the failure message, so a wrongly refused row shows its reason.
        const auto checked = checkUrl(c.url, grant->patterns);
        EXPECT_EQ(bool(checked), c.allowed) << c.url << ": " << checked.error;
    }
}

}  // namespace
}  // namespace quorvane::access

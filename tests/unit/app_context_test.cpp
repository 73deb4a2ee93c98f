// The compiled-in configuration holds the values the program is specified with.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app_context.h"

namespace quorvane {
namespace {

TEST(AppContext, IdentityAndWindow) {
    const auto context = build_app_context();
    EXPECT_EQ(context.package.productName, "Quorvane");
    EXPECT_EQ(context.package.identifier, "com.quorvane.canvas");

    const auto& window = context.window;
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "canvas/index.html");
    EXPECT_EQ(window.title, "Quorvane");
    EXPECT_EQ(window.width, 1400);
    EXPECT_EQ(window.height, 900);
    EXPECT_EQ(window.minWidth, 800);
    EXPECT_EQ(window.minHeight, 600);
    EXPECT_TRUE(window.center);
    EXPECT_TRUE(window.maximized);
    EXPECT_FALSE(window.decorations);
    EXPECT_FALSE(window.dragDropEnabled);
    EXPECT_FALSE(window.zoomHotkeysEnabled);
    EXPECT_FALSE(window.incognito);
    EXPECT_FALSE(window.fullscreen);
}

TEST(AppContext, SchemesBridgeAndIcon) {
    const auto context = build_app_context();
    ASSERT_EQ(context.urlSchemes.size(), 1u);
    EXPECT_EQ(context.urlSchemes[0], "quorvane");
    EXPECT_TRUE(context.hostBridge);
    EXPECT_EQ(context.icon.width, 32);
    EXPECT_EQ(context.icon.height, 32);
    EXPECT_EQ(context.icon.rgba.size(), 4096u);
}

// The version the program reports is the one the build is made as, and its web view says so.
TEST(AppContext, VersionIsTheBuildsSemanticVersion) {
    const auto context = build_app_context();
    const std::string version(context.package.version);
    EXPECT_EQ(version, QUORVANE_PROJECT_VERSION);
    EXPECT_TRUE(std::regex_match(version, std::regex(R"((0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*))"))) << version;
    EXPECT_TRUE(std::string_view(context.settings.userAgentToken).ends_with("/" + version))
        << context.settings.userAgentToken;
}

std::string scopeText(const Grant& grant) {
    std::string text;
    switch (grant.scope) {
        case GrantScope::None: return "none";
        case GrantScope::Files: return "files";
        case GrantScope::CallingWindow: return "calling window";
        case GrantScope::Urls: text = "urls"; break;
        case GrantScope::Paths: text = "paths"; break;
    }
    for (const auto pattern : grant.patterns) text += " " + std::string(pattern);
    return text;
}

TEST(AppContext, GrantsExactlyTheseCommandsWithTheirScopesToTheMainWindowsLocalPages) {
    const auto context = build_app_context();
    const auto& capability = context.capability;
    ASSERT_EQ(capability.windows.size(), 1u);
    EXPECT_EQ(capability.windows[0], "main");
    EXPECT_TRUE(capability.localPagesOnly);

    struct Expected {
        std::string service;
        std::vector<std::string> commands;
        std::string scope;
    };
    const std::string productSite = "urls https://" + std::string(context.settings.productWebHost) + "/*";
    const Expected table[] = {
        {"deep-link", {"get_current"}, "none"},
        {"dialog", {"open", "save"}, "none"},
        {"event", {"listen", "unlisten"}, "none"},
        {"fs", {"exists", "mkdir", "open", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
                "read_text_file_lines_next", "write", "write_file", "scope-app-index", "scope-app-recursive"}, "files"},
        {"http", {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}, productSite},
        {"opener", {"open_url"}, "urls mailto:* tel:* http://* https://*"},
        {"opener", {"open_path"}, "paths $APPDATA/**"},
        {"opener", {"reveal_item_in_dir"}, "none"},
        {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
         "none"},
        {"window-state", {"filename", "restore_state", "save_window_state"}, "none"},
        {"window", {"close", "is_maximized", "maximize", "minimize", "start_dragging", "unmaximize"}, "calling window"},
    };
    std::map<std::string, std::string> expected;
    for (const auto& row : table) {
        for (const auto& command : row.commands) expected["plugin:" + row.service + "|" + command] = row.scope;
    }
    std::map<std::string, std::string> granted;
    for (const auto& grant : capability.grants) {
        for (const auto command : grant.commands) {
            const auto name = "plugin:" + std::string(grant.service) + "|" + std::string(command);
            EXPECT_TRUE(granted.emplace(name, scopeText(grant)).second) << name << " is granted twice";
        }
    }
    EXPECT_EQ(granted, expected);
    const std::set<std::string> scope(capability.fileScope.begin(), capability.fileScope.end());
    EXPECT_EQ(scope, (std::set<std::string>{"$DOCUMENT/**", "$DOWNLOAD/**", "$DESKTOP/**", "$APPDATA/**"}));
}

}  // namespace
}  // namespace quorvane

// The compiled-in configuration holds the values the program is specified with.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app_context.h"

namespace quorvane {
namespace {

TEST(AppContext, IdentityAndWindow) {
    const auto context = build_app_context();
    EXPECT_EQ(context.package.productName, "Quorvane");
    EXPECT_EQ(context.package.version, "1.2.2");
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

TEST(AppContext, GrantsFortyTwoCommandsToTheMainWindowsLocalPages) {
    const auto context = build_app_context();
    const auto& capability = context.capability;
    ASSERT_EQ(capability.windows.size(), 1u);
    EXPECT_EQ(capability.windows[0], "main");
    EXPECT_TRUE(capability.localPagesOnly);
    std::set<std::string> commands;
    for (const auto& grant : capability.grants) {
        for (const auto command : grant.commands) {
            commands.insert("plugin:" + std::string(grant.service) + "|" + std::string(command));
        }
    }
    EXPECT_EQ(commands.size(), 42u);
    EXPECT_TRUE(commands.count("plugin:fs|write_file"));
    EXPECT_TRUE(commands.count("plugin:window|start_dragging"));
    EXPECT_FALSE(commands.count("plugin:dialog|message"));
    EXPECT_FALSE(commands.count("plugin:dialog|confirm"));
    const std::set<std::string> scope(capability.fileScope.begin(), capability.fileScope.end());
    EXPECT_EQ(scope, (std::set<std::string>{"$DOCUMENT/**", "$DOWNLOAD/**", "$DESKTOP/**", "$APPDATA/**"}));
}

}  // namespace
}  // namespace quorvane

// The local cloud backend's run-time address and key, and how a configured backend reaches the
// page: its cloud-config script and the one origin (and websocket origin) its policy lets it reach.
#include <gtest/gtest.h>

#include <string>

#include "asset_response.h"
#include "cloud_backend.h"

namespace quorvane {
namespace {

constexpr std::string_view kKey = "eyJhbGciOiJIUzI1NiJ9.eyJyb2xlIjoiYW5vbiJ9.c2lnbmF0dXJl-_x";

struct RunTimeCase {
    std::string_view name;
    std::string_view url;
    std::string_view key;
    bool accepted;
};

class LocalBackendValues : public testing::TestWithParam<RunTimeCase> {};

TEST_P(LocalBackendValues, OnlyALoopbackOriginAndATokenShapedKeyPass) {
    const auto& value = GetParam();
    std::string problem;
    const auto backend = localCloudBackend(value.url, value.key, problem);
    EXPECT_EQ(backend.has_value(), value.accepted) << value.name;
    if (backend) EXPECT_EQ(backend->url, value.url);
    else EXPECT_FALSE(problem.empty());
}

// Both values are written into the page's policy and script, so nothing else may slip in with them.
INSTANTIATE_TEST_SUITE_P(Cases, LocalBackendValues, testing::Values(
    RunTimeCase{"loopback", "http://127.0.0.1:54321", kKey, true},
    RunTimeCase{"highest port", "http://127.0.0.1:65535", kKey, true},
    RunTimeCase{"another host", "http://example.com:80", kKey, false},
    RunTimeCase{"a name for loopback", "http://localhost:54321", kKey, false},
    RunTimeCase{"https", "https://127.0.0.1:54321", kKey, false},
    RunTimeCase{"no port", "http://127.0.0.1", kKey, false},
    RunTimeCase{"port zero", "http://127.0.0.1:0", kKey, false},
    RunTimeCase{"port out of range", "http://127.0.0.1:65536", kKey, false},
    RunTimeCase{"a path", "http://127.0.0.1:54321/", kKey, false},
    RunTimeCase{"a second source", "http://127.0.0.1:54321 https:", kKey, false},
    RunTimeCase{"a directive after it", "http://127.0.0.1:54321;script-src *", kKey, false},
    RunTimeCase{"no key", "http://127.0.0.1:54321", "", false},
    RunTimeCase{"two parts", "http://127.0.0.1:54321", "eyJh.eyJy", false},
    RunTimeCase{"an empty part", "http://127.0.0.1:54321", "eyJh..c2ln", false},
    RunTimeCase{"a quote", "http://127.0.0.1:54321", "eyJh.eyJy.c2ln',alert(1),'", false},
    RunTimeCase{"padding", "http://127.0.0.1:54321", "eyJh.eyJy.c2ln=", false}),
    [](const testing::TestParamInfo<RunTimeCase>& tested) {
        std::string name(tested.param.name);
        for (char& c : name) if (c == ' ') c = '_';
        return name;
    });

std::string directive(const std::string& policy, const std::string& name) {
    const auto start = policy.find(name + ' ');
    return start == std::string::npos ? std::string{} : policy.substr(start, policy.find(';', start) - start);
}

struct Served {
    std::string config;
    std::string connect;
};

Served serve(const CloudBackend& backend) {
    auto context = build_app_context();
    context.cloud = backend;
    const auto config = serveAsset(context, assets::catalog(), "/canvas/js/cloud-config.js", PolicyDelivery::Header);
    const auto page = serveAsset(context, assets::catalog(), "/canvas/index.html", PolicyDelivery::Header);
    EXPECT_EQ(config.status, AssetResponse::Status::Ok);
    return {config.body, directive(page.contentPolicy, "connect-src")};
}

const std::string kBaseConnect =
    "connect-src 'self' blob: https://*.supabase.co wss://*.supabase.co https://quorvane.app https://*.quorvane.app";

TEST(CloudConfig, ALocalBackendIsTheOnlyLoopbackOriginThePageReaches) {
    std::string problem;
    const auto served = serve(*localCloudBackend("http://127.0.0.1:54321", kKey, problem));
    EXPECT_NE(served.config.find("SUPABASE_URL: 'http://127.0.0.1:54321',"), std::string::npos) << served.config;
    EXPECT_NE(served.config.find("SUPABASE_ANON_KEY: '" + std::string(kKey) + "',"), std::string::npos);
    // Its sign-ins come back through the relay page it serves itself.
    EXPECT_NE(served.config.find(
                  "HOST_OAUTH_BROWSER_CALLBACK_URL: 'http://127.0.0.1:54321/support/host-oauth-callback.html',"),
              std::string::npos);
    EXPECT_EQ(served.connect, kBaseConnect + " http://127.0.0.1:54321 ws://127.0.0.1:54321");
}

TEST(CloudConfig, AHostedBackendAddsItsHttpsAndSecureWebsocketOrigin) {
    const auto served = serve({"https://abcd.backend.example", std::string(kKey)});
    EXPECT_NE(served.config.find("SUPABASE_URL: 'https://abcd.backend.example',"), std::string::npos);
    EXPECT_NE(served.config.find("HOST_OAUTH_BROWSER_CALLBACK_URL: '',"), std::string::npos) << "the product site's relay";
    EXPECT_EQ(served.connect, kBaseConnect + " https://abcd.backend.example wss://abcd.backend.example");
}

TEST(CloudConfig, WithoutABackendThePageIsToldTheCloudIsNotConfigured) {
    const auto served = serve({});
    EXPECT_NE(served.config.find("SUPABASE_URL: 'https://YOUR_PROJECT.supabase.co',"), std::string::npos);
    EXPECT_NE(served.config.find("SUPABASE_ANON_KEY: '',"), std::string::npos);
    EXPECT_NE(served.config.find("HOST_OAUTH_BROWSER_CALLBACK_URL: '',"), std::string::npos);
    EXPECT_EQ(served.config.find("__CLOUD_BACKEND"), std::string::npos);
    EXPECT_EQ(served.connect, kBaseConnect);
}

}  // namespace
}  // namespace quorvane

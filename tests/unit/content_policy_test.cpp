// The policy text, compared whole: a directive weakened anywhere shows up as a difference.
#include <gtest/gtest.h>

#include <string>

#include "app_context.h"
#include "content_policy.h"

namespace quorvane {
namespace {

const std::string_view kDigests[] = {"'sha256-AAAA'", "'sha256-BBBB'"};
const std::string_view kInline[] = {"'sha256-CCCC'"};

// Only scripts with the response's nonce or a listed digest run; no inline handler, no inline
// script without a digest, nothing from another origin.
const std::string kScripts = "'nonce-n0nce' 'sha256-AAAA' 'sha256-BBBB' 'sha256-CCCC'";
// Everything else a script could be checked against: the nonce only.
const std::string kOtherScripts = "'nonce-n0nce'";

std::string expectedPolicy(bool withFrameAncestors) {
    return "default-src 'self' blob: data:; "
           "script-src " + kOtherScripts + "; "
           "script-src-elem " + kScripts + "; "
           "script-src-attr 'none'; "
           // A nonce in style-src would switch off 'unsafe-inline' for every style attribute.
           "style-src 'self' 'unsafe-inline'; "
           "img-src 'self' data: blob: https:; "
           "font-src 'self' data: blob: https:; "
           "connect-src 'self' blob: https://*.supabase.co wss://*.supabase.co https://quorvane.app "
           "https://*.quorvane.app; "
           "media-src 'self' blob: data:; "
           "worker-src 'self' blob:; "
           // Frames: the page itself and the embed hosts of the services an embed note shows.
           "frame-src 'self' https://www.youtube.com https://www.figma.com https://codepen.io "
           "https://open.spotify.com https://www.google.com https://player.vimeo.com https://w.soundcloud.com "
           "https://www.loom.com https://miro.com; "
           "object-src 'none'; "
           "base-uri 'self'; " +
           std::string(withFrameAncestors ? "frame-ancestors 'none'; " : "") +
           "form-action 'self' https://*.supabase.co https://accounts.google.com; "
           "upgrade-insecure-requests;";
}

TEST(ContentPolicy, IsExactlyTheExpectedTextForEachDelivery) {
    const auto context = build_app_context();
    const PolicySources sources{"n0nce", kDigests, kInline};
    // A meta policy cannot carry frame-ancestors; the host's page gets everything else alike.
    for (const auto& [delivery, withFrameAncestors] :
         {std::pair{PolicyDelivery::Header, true}, std::pair{PolicyDelivery::Meta, false}}) {
        EXPECT_EQ(buildContentPolicy(context.policy, sources, delivery), expectedPolicy(withFrameAncestors))
            << (delivery == PolicyDelivery::Header ? "header" : "meta");
    }
}

TEST(Nonces, AreFreshAndDistinct) {
    const auto first = freshNonces();
    const auto second = freshNonces();
    EXPECT_NE(first.script, second.script);
    EXPECT_NE(first.script, first.style);
    EXPECT_GE(first.script.size(), 22u);
    EXPECT_EQ(first.script.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
}

}  // namespace
}  // namespace quorvane

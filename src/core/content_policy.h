// The content-security policy of a served page, and the nonces that key it to one response.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app_context.h"
#include "cloud_backend.h"

namespace quorvane {

// Header for the web server; Meta for the host, whose scheme handler cannot set headers.
// A meta policy cannot carry frame-ancestors, so that directive is left out there.
enum class PolicyDelivery { Header, Meta };

struct PageNonces {
    std::string script;
    std::string style;
};

PageNonces freshNonces();

struct PolicySources {
    std::string_view scriptNonce;
    std::span<const std::string_view> scriptDigests;
    std::span<const std::string_view> inlineScriptDigests;
    const CloudBackend* cloud = nullptr;  // its origin, and its websocket origin, join connect-src
};

// The configured directives in order, with the nonce added to script-src and script-src-elem and
// the digests to script-src-elem: those are the only scripts a page may run. A configured cloud backend is the one
// origin besides the configured ones that the page may connect to.
// The style nonce is deliberately not added to style-src: a nonce there would make browsers
// ignore 'unsafe-inline' and refuse every style attribute and run-time style element.
std::string buildContentPolicy(std::span<const PolicyDirective> directives, const PolicySources& sources,
                               PolicyDelivery delivery);

}  // namespace quorvane

// The cloud backend the page is pointed at: fixed by the build for a hosted one, or for the local
// one given at run time by whoever starts the program (./run.sh), since its port changes per start.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

struct CloudBackend {
    std::string url;  // an origin, without a path; empty while no backend is configured
    std::string anonKey;
    // The sign-in relay page a local backend serves itself; empty for a hosted backend, whose
    // sign-ins come back through the product web site's.
    std::string relayPage{};

    bool configured() const { return !url.empty(); }
    // The origin the page's realtime client opens its websocket on.
    std::string websocketOrigin() const;
};

// The environment variables that carry the local backend's address and public key.
inline constexpr const char* kCloudUrlVariable = "QUORVANE_CLOUD_URL";
inline constexpr const char* kCloudAnonKeyVariable = "QUORVANE_CLOUD_ANON_KEY";

// The local backend from its run-time values: an address of the form http://127.0.0.1:<port> and
// a key of three base64url parts joined by dots. Anything else is refused with the reason, since
// both end up in the page's policy and script. Its relay page is served at its own origin.
std::optional<CloudBackend> localCloudBackend(std::string_view url, std::string_view anonKey, std::string& problem);

// What the environment gives for a build that uses the local backend: nothing when the variables
// are unset; a refused value is reported on stderr and leaves the cloud off.
CloudBackend localCloudBackendFromEnvironment(std::string_view program);

// The page's cloud-config script with the backend filled in; without one its address carries
// the marker by which the page knows the cloud is not configured.
std::string fillCloudConfig(std::string script, const CloudBackend& backend);

}  // namespace quorvane

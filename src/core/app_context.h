// The host's whole configuration, fixed at build time from manifest/ and compiled in.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "cloud_backend.h"

namespace quorvane {

struct PackageInfo {
    std::string_view productName;
    std::string_view version;
    std::string_view identifier;
};

// Host names and origins that differ between deployments; the policy and the scopes use them.
struct BuildSettings {
    std::string_view productWebOrigin;
    std::string_view productWebHost;
    std::string_view backendDomain;
    std::string_view libraryScriptServer;
    std::string_view backendScriptServer;
    std::string_view identityProviderHost;
    std::string_view userAgentToken;
};

struct WindowConfig {
    std::string_view label;
    std::string_view url;
    std::string_view title;
    int width;
    int height;
    int minWidth;
    int minHeight;
    bool center;
    bool maximized;
    bool decorations;
    bool dragDropEnabled;
    bool resizable;
    bool maximizable;
    bool minimizable;
    bool closable;
    bool focus;
    bool visible;
    bool shadow;
    bool fullscreen;
    bool transparent;
    bool alwaysOnTop;
    bool skipTaskbar;
    bool incognito;
    bool zoomHotkeysEnabled;
};

struct PolicyDirective {
    std::string_view name;
    std::span<const std::string_view> sources;
};

enum class GrantScope { None, Files, Urls, Paths, CallingWindow };

struct Grant {
    std::string_view service;
    std::span<const std::string_view> commands;
    GrantScope scope;
    std::span<const std::string_view> patterns;  // URL patterns or path globs, by scope
};

struct Capability {
    std::span<const std::string_view> windows;
    bool localPagesOnly;
    std::span<const std::string_view> fileScope;
    std::span<const Grant> grants;
};

struct WindowIcon {
    int width;
    int height;
    std::span<const std::uint8_t> rgba;
};

struct AppContext {
    PackageInfo package;
    BuildSettings settings;
    WindowConfig window;
    std::span<const PolicyDirective> policy;
    std::span<const std::string_view> urlSchemes;
    bool hostBridge;
    WindowIcon icon;
    Capability capability;
    // A hosted backend is fixed by the build; the local one arrives at run time (see cloud_backend.h).
    bool localCloudBackend;
    CloudBackend cloud;
};

// Generated from manifest/ by the build.
AppContext build_app_context();

}  // namespace quorvane

#include "asset_response.h"

namespace quorvane {
namespace {

constexpr std::string_view kScriptNoncePlaceholder = "__HOST_SCRIPT_NONCE__";
constexpr std::string_view kStyleNoncePlaceholder = "__HOST_STYLE_NONCE__";
constexpr std::string_view kCloudConfigPath = "/canvas/js/cloud-config.js";

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Right after the opening of <head>, or at the very start without one.
void insertAtHeadStart(std::string& html, std::string_view markup) {
    auto head = html.find("<head");
    if (head != std::string::npos) head = html.find('>', head);
    html.insert(head == std::string::npos ? 0 : head + 1, markup);
}

bool isHtml(std::string_view path) {
    return path.size() >= 5 && path.substr(path.size() - 5) == ".html";
}

}  // namespace

AssetResponse serveAsset(const AppContext& context, const assets::Catalog& catalog, std::string_view requestPath,
                         PolicyDelivery delivery) {
    AssetResponse response;
    const auto* entry = assets::findAsset(catalog, requestPath);
    if (!entry) return response;
    auto body = assets::readAsset(catalog, *entry);
    if (!body) {
        response.status = AssetResponse::Status::Damaged;
        return response;
    }
    response.status = AssetResponse::Status::Ok;
    response.mediaType = assets::mediaTypeFor(entry->path);
    response.body = std::move(*body);
    if (entry->path == kCloudConfigPath) response.body = fillCloudConfig(std::move(response.body), context.cloud);
    if (!isHtml(entry->path)) return response;

    const auto* page = assets::findPage(catalog, entry->path);
    // A policy element switches off the engine's look-ahead fetching for the whole document, which
    // would leave every script to be fetched only once the parser reaches it, one after another.
    // Preload links right behind the element start all of them at once instead; they go in before
    // the nonces are filled in, so that they carry this response's nonce like the tags they stand for.
    if (delivery == PolicyDelivery::Meta && page) insertAtHeadStart(response.body, page->preloadLinks);

    const auto nonces = freshNonces();
    replaceAll(response.body, kScriptNoncePlaceholder, nonces.script);
    replaceAll(response.body, kStyleNoncePlaceholder, nonces.style);
    const PolicySources sources{nonces.script, catalog.scriptDigests,
                                page ? page->inlineScripts : std::span<const std::string_view>{}, &context.cloud};
    response.contentPolicy = buildContentPolicy(context.policy, sources, delivery);
    if (delivery == PolicyDelivery::Meta) {
        insertAtHeadStart(response.body,
                          "<meta http-equiv=\"Content-Security-Policy\" content=\"" + response.contentPolicy + "\">");
    }
    return response;
}

}  // namespace quorvane

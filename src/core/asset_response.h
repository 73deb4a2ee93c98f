// One answer to a request for an embedded asset, shared by the host and the web server.
#pragma once

#include <string>
#include <string_view>

#include "app_context.h"
#include "asset_table.h"
#include "content_policy.h"

namespace quorvane {

struct AssetResponse {
    enum class Status { Ok, NotFound, Damaged };
    Status status = Status::NotFound;
    std::string_view mediaType;
    std::string body;
    std::string contentPolicy;  // HTML pages only
};

// HTML pages get fresh nonces and their policy (as a header value, or as the first element of
// <head> for Meta delivery); every other asset is sent as stored.
AssetResponse serveAsset(const AppContext& context, const assets::Catalog& catalog, std::string_view requestPath,
                         PolicyDelivery delivery);

}  // namespace quorvane

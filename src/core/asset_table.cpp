#include "asset_table.h"

#include <algorithm>
#include <array>
#include <utility>

#include <brotli/decode.h>

namespace quorvane::assets {
namespace {

std::string_view stripQueryAndFragment(std::string_view path) {
    const auto end = path.find_first_of("?#");
    return end == std::string_view::npos ? path : path.substr(0, end);
}

const AssetEntry* findExact(const Catalog& catalog, std::string_view path) {
    const auto entries = catalog.entries;
    const auto it = std::lower_bound(entries.begin(), entries.end(), path,
                                     [](const AssetEntry& entry, std::string_view key) { return entry.path < key; });
    return it != entries.end() && it->path == path ? &*it : nullptr;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

const AssetEntry* findAsset(const Catalog& catalog, std::string_view requestPath) {
    std::string path(stripQueryAndFragment(requestPath));
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
    if (const auto* entry = findExact(catalog, path)) return entry;
    if (const auto* entry = findExact(catalog, path + ".html")) return entry;
    // The folder's page; for "/" the root page that forwards to the start page. It answers no
    // other address: a missing script or style must be "not found", not that page.
    return findExact(catalog, endsWith(path, "/") ? path + "index.html" : path + "/index.html");
}

std::optional<std::string> readAsset(const Catalog& catalog, const AssetEntry& entry) {
    std::string out(entry.size, '\0');
    size_t decodedSize = out.size();
    const auto result = BrotliDecoderDecompress(entry.storedSize, catalog.blob + entry.offset, &decodedSize,
                                                reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decodedSize != entry.size) return std::nullopt;
    return out;
}

const PageInfo* findPage(const Catalog& catalog, std::string_view pagePath) {
    for (const auto& page : catalog.pages) {
        if (page.path == pagePath) return &page;
    }
    return nullptr;
}

std::string_view mediaTypeFor(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".txt", "text/plain; charset=utf-8"},
        {".md", "text/markdown; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".mp3", "audio/mpeg"},
        {".wav", "audio/wav"},
        {".pdf", "application/pdf"},
    }};
    const auto path_ = stripQueryAndFragment(path);
    for (const auto& [extension, type] : kTypes) {
        if (endsWith(path_, extension)) return type;
    }
    return "application/octet-stream";
}

}  // namespace quorvane::assets

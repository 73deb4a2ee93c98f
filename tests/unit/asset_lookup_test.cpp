// Lookup of request paths in the asset table, on a small fixture table.
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <string>
#include <vector>

#include "asset_table.h"

namespace quorvane::assets {
namespace {

struct FixtureFile {
    std::string path;
    std::string content;
};

class FixtureCatalog {
public:
    explicit FixtureCatalog(const std::vector<FixtureFile>& files) {
        for (const auto& file : files) {
            std::string packed(BrotliEncoderMaxCompressedSize(file.content.size()), '\0');
            size_t packedSize = packed.size();
            BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                  file.content.size(), reinterpret_cast<const uint8_t*>(file.content.data()),
                                  &packedSize, reinterpret_cast<uint8_t*>(packed.data()));
            paths_.push_back(file.path);
            entries_.push_back({{}, blob_.size(), uint32_t(packedSize), uint32_t(file.content.size())});
            blob_.append(packed.data(), packedSize);
        }
        for (size_t i = 0; i < entries_.size(); ++i) entries_[i].path = paths_[i];
    }

    Catalog catalog() const {
        return {entries_, {}, {}, reinterpret_cast<const unsigned char*>(blob_.data())};
    }
    std::string& blob() { return blob_; }

private:
    std::vector<std::string> paths_;
    std::vector<AssetEntry> entries_;
    std::string blob_;
};

// Sorted by path, as the build writes them.
const std::vector<FixtureFile> kFiles = {
    {"/canvas/index.html", "<html>page</html>"},
    {"/canvas/js/state.js", "var state = {};"},
    {"/index.html", "forwards to the start page"},
    {"/support/index.html", "support centre"},
    {"/support/privacy.html", "privacy"},
};

struct LookupCase {
    const char* name;  // names the case in the test list
    const char* request;
    const char* expected;  // nullptr: not found
};

class AssetLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(AssetLookup, FindsThePathWithItsFallbacks) {
    const FixtureCatalog fixture(kFiles);
    const auto* entry = findAsset(fixture.catalog(), GetParam().request);
    if (!GetParam().expected) {
        EXPECT_EQ(entry, nullptr);
        return;
    }
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->path, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, AssetLookup, testing::Values(
    LookupCase{"Exact", "/canvas/index.html", "/canvas/index.html"},
    LookupCase{"QueryDropped", "/canvas/js/state.js?v=20260406-1", "/canvas/js/state.js"},
    LookupCase{"FragmentDropped", "/canvas/index.html#board", "/canvas/index.html"},
    LookupCase{"HtmlAdded", "/support/privacy", "/support/privacy.html"},
    LookupCase{"FolderIndex", "/support", "/support/index.html"},
    LookupCase{"FolderIndexWithSlash", "/support/", "/support/index.html"},
    LookupCase{"Missing", "/canvas/vendor/katex/katex.min.js", nullptr},
    LookupCase{"LongerExtension", "/canvas/js/state.jsx", nullptr},
    LookupCase{"RootServesIndex", "/", "/index.html"},
    LookupCase{"EmptyServesIndex", "", "/index.html"},
    LookupCase{"RootWithQuery", "/?from=menu", "/index.html"},
    LookupCase{"MissingScript", "/canvas/js/missing.js", nullptr},
    LookupCase{"FolderWithoutIndex", "/nowhere/", nullptr}),
    [](const testing::TestParamInfo<LookupCase>& param) { return std::string(param.param.name); });

TEST(AssetRead, ReturnsTheExactBytes) {
    const FixtureCatalog fixture(kFiles);
    const auto catalog = fixture.catalog();
    for (const auto& file : kFiles) {
        const auto* entry = findAsset(catalog, file.path);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(readAsset(catalog, *entry), file.content);
    }
}

TEST(AssetRead, ADamagedStreamIsAnErrorNotGarbage) {
    FixtureCatalog fixture(kFiles);
    const auto catalog = fixture.catalog();
    const auto* entry = findAsset(catalog, "/support/privacy.html");
    ASSERT_NE(entry, nullptr);
    for (size_t i = 0; i < entry->storedSize; ++i) fixture.blob()[entry->offset + i] = '\xff';
    EXPECT_FALSE(readAsset(catalog, *entry).has_value());
}

TEST(MediaType, FollowsTheExtension) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"/canvas/index.html", "text/html; charset=utf-8"},
        {"/canvas/js/state.js", "text/javascript; charset=utf-8"},
        {"/canvas/css/core.css", "text/css; charset=utf-8"},
        {"/assets/quorvane.svg", "image/svg+xml"},
        {"/canvas/fonts/inter/400-latin.woff2", "font/woff2"},
        {"/ico/32.ico", "image/x-icon"},
        {"/support/legal-manifest.json", "application/json"},
        {"/canvas/unknown.bin", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(mediaTypeFor(path), type) << path;
}

}  // namespace
}  // namespace quorvane::assets

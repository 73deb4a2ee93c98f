/*
 * Maps object kinds to names and back, checks ids, and builds and recognises storage paths. The
 * path builders only join strings and check nothing themselves, so callers must run the id checks
 * first. isArchivePath is the reverse of archivePath and shares its prefix and suffix constants,
 * which keeps the two in step.
 */
#include "storage_address.h"

#include <cctype>

namespace quorvane::backend {
namespace {

constexpr std::string_view kArchivePrefix = "archives/";
constexpr std::string_view kArchiveSuffix = ".quorvane";
constexpr std::size_t kUuidLength = 36;
constexpr std::size_t kMaxResourceIdBytes = 200;

}  // namespace

ObjectKind objectKindOf(std::string_view kind) {
    if (kind == "thumbnail") return ObjectKind::Thumbnail;
    if (kind == "font") return ObjectKind::Font;
    return ObjectKind::Asset;
}

std::string_view kindName(ObjectKind kind) {
    switch (kind) {
        case ObjectKind::Thumbnail: return "thumbnail";
        case ObjectKind::Font: return "font";
        case ObjectKind::Asset: break;
    }
    return "asset";
}

bool isCanonicalUuid(std::string_view text) {
    if (text.size() != kUuidLength) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Hyphens belong at these four places, giving groups of 8, 4, 4, 4 and 12 digits. Version
        // and variant digits are not checked.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f')) {
            return false;
        }
    }
    return true;
}

bool isSafeResourceId(std::string_view id) {
    if (id.empty() || id == "." || id.size() > kMaxResourceIdBytes) return false;
    // Two dots are refused anywhere, so a name like a..b fails as well.
    if (id.find("..") != std::string_view::npos) return false;
    // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
    // would end before it.
    return id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string objectPath(std::string_view projectId, ObjectKind kind, std::string_view resourceId) {
    std::string path(projectId);
    switch (kind) {
        // The resource id is not used here: a project has one thumbnail path, and a new upload
        // lands on the old one.
        case ObjectKind::Thumbnail: return path + "/thumbnail.jpg";
        case ObjectKind::Font: return path + "/fonts/" + std::string(resourceId);
        case ObjectKind::Asset: break;
    }
    return path + "/assets/" + std::string(resourceId);
}

std::string archivePath(std::string_view userId, std::string_view archiveId) {
    return std::string(kArchivePrefix) + std::string(userId) + "/" + std::string(archiveId) + std::string(kArchiveSuffix);
}

bool isArchivePath(std::string_view path) {
    // The length is 9 + 36 + 1 + 36 + 9 = 91. Testing it first keeps the later substr and index
    // calls in range: after the prefix is cut, the slash sits at 36, the second uuid at 37 and the
    // suffix at 73.
    const std::size_t expected = kArchivePrefix.size() + kUuidLength + 1 + kUuidLength + kArchiveSuffix.size();
    if (path.size() != expected || path.substr(0, kArchivePrefix.size()) != kArchivePrefix) return false;
    path.remove_prefix(kArchivePrefix.size());
    return isCanonicalUuid(path.substr(0, kUuidLength)) && path[kUuidLength] == '/' &&
           isCanonicalUuid(path.substr(kUuidLength + 1, kUuidLength)) &&
           path.substr(2 * kUuidLength + 1) == kArchiveSuffix;
}

}  // namespace quorvane::backend

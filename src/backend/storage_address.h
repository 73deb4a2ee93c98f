// Where a project's stored objects live: the object kinds, the ids a caller may name and the
// storage paths built from them. Paths are only ever built here, from ids that passed the checks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane::backend {

enum class ObjectKind { Asset, Thumbnail, Font };

constexpr std::uint64_t kMaxObjectBytes = 10 * 1024 * 1024;
constexpr std::uint64_t kMaxArchiveBytes = 100 * 1024 * 1024;

// "thumbnail" and "font" as named; any other kind is an asset.
ObjectKind objectKindOf(std::string_view kind);
std::string_view kindName(ObjectKind kind);

// A lower-case canonical uuid, as the database prints them.
bool isCanonicalUuid(std::string_view text);
// A resource id that stays one file name: not empty, ".", longer than 200 bytes, or holding "/",
// "\", ".." or NUL.
bool isSafeResourceId(std::string_view id);

// "<projectId>/assets/<id>", "<projectId>/thumbnail.jpg", "<projectId>/fonts/<id>".
std::string objectPath(std::string_view projectId, ObjectKind kind, std::string_view resourceId);
// "archives/<userId>/<archiveId>.quorvane"; the user and archive ids are uuids.
std::string archivePath(std::string_view userId, std::string_view archiveId);
// Whether a path has exactly the archive form, so a path read from a request names no other file.
bool isArchivePath(std::string_view path);

}  // namespace quorvane::backend

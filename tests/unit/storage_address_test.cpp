// The ids a caller may name for a stored object and the paths built from them.
#include <gtest/gtest.h>

#include <string>

#include "storage_address.h"

namespace quorvane::backend {
namespace {

// Checks the naming rules for stored objects: which resource ids are accepted, which path a kind
// of object gets inside its project's folder, and which strings count as archive paths or UUIDs.
// The tests share kProject, an id in the lower-case, hyphenated form that the path rules expect,
// and build both good and broken paths from it.
constexpr const char* kProject = "0b5c1a7e-3f4d-4e2a-9c8b-7d6e5f4a3b2c";

TEST(StorageAddress, RefusesIdsThatLeaveTheirFolder) {
    struct Case {
        std::string id;
        bool safe;
    };
    // Two dots in a row are refused even inside a name such as a..b, while single dots within a
    // name are fine. The zero-byte row needs its explicit length 3, or the string would end after
    // "a". The longest accepted id has 200 characters.
    const Case cases[] = {
        {"res-1712345678-abc.png", true},
        {"thumbnail.jpg", true},
        {"font-1712345678-a1b2c3-my.font.ttf", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a..b", false},
        {"../secrets", false},
        {"a/b", false},
        {"/etc", false},
        {"a\\b", false},
        {std::string("a\0b", 3), false},
        {std::string(200, 'x'), true},
        {std::string(201, 'x'), false},
    };
    for (const Case& c : cases) EXPECT_EQ(isSafeResourceId(c.id), c.safe) << "id \"" << c.id << "\"";
}

TEST(StorageAddress, BuildsEachKindsPath) {
    struct Case {
        const char* kind;
        const char* path;
    };
    // Unknown, empty and wrongly cased kinds fall back to the assets folder instead of failing. A
    // thumbnail ignores the id passed in, so a project has a single thumbnail path.
    const Case cases[] = {
        {"asset", "/assets/res-1"},
        {"thumbnail", "/thumbnail.jpg"},
        {"font", "/fonts/res-1"},
        {"video", "/assets/res-1"},
        {"", "/assets/res-1"},
        {"Font", "/assets/res-1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(objectPath(kProject, objectKindOf(c.kind), "res-1"), std::string(kProject) + c.path) << c.kind;
}

TEST(StorageAddress, KnowsArchivePathsExactly) {
    const std::string user = "1a2b3c4d-0000-4000-8000-00000000000a";
    const std::string archive = archivePath(user, kProject);
    EXPECT_EQ(archive, "archives/" + user + "/" + kProject + ".quorvane");
    struct Case {
        std::string path;
        bool archive;
    };
    // Dropping three characters from the id and putting "../" in front gives 36 characters again,
    // so this row fails only if the id's form is checked and not just its length. The match covers
    // the whole string, hence the rows with an extra "x" at either end.
    const Case cases[] = {
        {archive, true},
        {archive + "x", false},
        {"x" + archive, false},
        {"archives/" + user + "/../" + std::string(kProject).substr(3) + ".quorvane", false},
        {"archives/" + user + "/" + std::string(kProject) + ".zip", false},
        {"archives/" + std::string(kProject) + "/thumbnail.jpg", false},
        {std::string(kProject) + "/assets/x", false},
        {"archives/" + user + "/0B5C1A7E-3F4D-4E2A-9C8B-7D6E5F4A3B2C.quorvane", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isArchivePath(c.path), c.archive) << c.path;
}

TEST(StorageAddress, KnowsCanonicalUuids) {
    struct Case {
        const char* text;
        bool uuid;
    };
    // The rows ending in "g" and holding an underscore have the right length of 36, so each fails
    // on a single wrong character.
    const Case cases[] = {
        {kProject, true},
        {"0b5c1a7e3f4d4e2a9c8b7d6e5f4a3b2c", false},
        {"0b5c1a7e-3f4d-4e2a-9c8b-7d6e5f4a3b2", false},
        {"0b5c1a7e-3f4d-4e2a-9c8b-7d6e5f4a3b2g", false},
        {"0b5c1a7e-3f4d-4e2a-9c8b_7d6e5f4a3b2c", false},
        {"../../../../../../../../../../../../x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isCanonicalUuid(c.text), c.uuid) << c.text;
}

}  // namespace
}  // namespace quorvane::backend

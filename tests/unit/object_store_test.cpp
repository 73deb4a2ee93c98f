// The storage folder keeps every object inside it, whatever path it is handed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "object_store.h"

namespace quorvane::backend {
namespace {

namespace fs = std::filesystem;

class ObjectStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = fs::temp_directory_path() / ("object-store-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                             "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(base_ / "storage");
    }
    void TearDown() override { fs::remove_all(base_); }

    fs::path base_;
};

TEST_F(ObjectStoreTest, KeepsObjectsInsideItsFolder) {
    const ObjectStore store((base_ / "storage").string());
    std::ofstream(base_ / "outside") << "secret";
    struct Case {
        std::string path;
        bool inside;
    };
    const Case cases[] = {
        {"p/assets/a", true},
        {"../outside", false},
        {"p/../../outside", false},
        {(base_ / "outside").string(), false},
        {"p/./a", false},
        {"", false},
        {std::string("p/a\0b", 5), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(store.write(c.path, "new").ok(), c.inside) << c.path;
        EXPECT_EQ(store.read(c.path).ok(), c.inside) << c.path;
        EXPECT_EQ(store.remove(c.path).ok(), c.inside) << c.path;
    }
    std::ifstream outside(base_ / "outside");
    std::string text;
    outside >> text;
    EXPECT_EQ(text, "secret");
}

TEST_F(ObjectStoreTest, ReplacesAndRemovesObjects) {
    const ObjectStore store((base_ / "storage").string());
    const std::string bytes("a\0b\r\n", 5);
    ASSERT_TRUE(store.write("p/fonts/f", "old").ok());
    ASSERT_TRUE(store.write("p/fonts/f", bytes).ok());
    EXPECT_EQ(store.read("p/fonts/f").value(), bytes);
    EXPECT_TRUE(store.remove("p/fonts/f").ok());
    EXPECT_EQ(store.read("p/fonts/f").error().status, 404);
    EXPECT_TRUE(store.remove("p/fonts/f").ok()) << "removing what is gone is no failure";
    EXPECT_EQ(std::distance(fs::directory_iterator(base_ / "storage" / "p" / "fonts"), fs::directory_iterator()), 0)
        << "no temporary file is left behind";
}

}  // namespace
}  // namespace quorvane::backend

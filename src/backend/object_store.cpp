/*
 * Keeps each object as a file below root_. The public methods all pass their path through fileOf
 * first, and return its 400 error before touching the disk.
 */
#include "object_store.h"

#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorvane::backend {
namespace {

namespace fs = std::filesystem;

ApiError storageFailure(const std::string& text) { return {500, "STORAGE_FAILURE", text, {}}; }

}  // namespace

Result<std::string> ObjectStore::fileOf(std::string_view path) const {
    const fs::path relative{std::string(path)};
    bool safe = !path.empty() && relative.is_relative() && path.find('\0') == std::string_view::npos;
    // "a/b.png" passes, while "a/../b" is refused for its dots and "a/b/" for the empty last part.
    // Absolute paths must be refused too, because joining one to root_ would discard root_.
    for (const fs::path& part : relative) safe = safe && part != ".." && part != "." && !part.empty();
    if (!safe) return ApiError{400, "INVALID_PATH", "invalid storage path", {}};
    return (fs::path(root_) / relative).string();
}

Result<bool> ObjectStore::write(std::string_view path, std::string_view bytes) const {
    auto file = fileOf(path);
    if (!file.ok()) return file.error();
    std::error_code error;
    fs::create_directories(fs::path(file.value()).parent_path(), error);
    if (error) return storageFailure("cannot create the folder for " + std::string(path));
    // A fresh name per write, renamed over the old file: two writers of one path never interleave.
    const std::string temporary = file.value() + ".part-" + std::to_string(randombytes_random());
    {
        // The inner block closes the file before it is renamed.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flushing here brings out a failed write, such as on a full disk, while the old object is
        // still in place.
        if (!out.flush()) {
            fs::remove(temporary, error);
            return storageFailure("cannot write " + std::string(path));
        }
    }
    // The temporary file lies in the target's own folder, so the rename stays within one file
    // system and replaces the old file in one step.
    fs::rename(temporary, file.value(), error);
    if (error) {
        fs::remove(temporary, error);
        return storageFailure("cannot store " + std::string(path));
    }
    return true;
}

Result<std::string> ObjectStore::read(std::string_view path) const {
    auto file = fileOf(path);
    if (!file.ok()) return file.error();
    std::ifstream in(file.value(), std::ios::binary);
    if (!in) return ApiError{404, "NOT_FOUND", "object not found", {}};
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

Result<bool> ObjectStore::remove(std::string_view path) const {
    auto file = fileOf(path);
    if (!file.ok()) return file.error();
    std::error_code error;
    fs::remove(file.value(), error);
    if (error) return storageFailure("cannot remove " + std::string(path));
    return true;
}

}  // namespace quorvane::backend

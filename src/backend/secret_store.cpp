/*
 * Creates a random token key on first start and reads it back from a small JSON file. loadOrCreate
 * tries to create the file exclusively, then hands over to load whether or not it made one, so a
 * fresh key passes the same owner, mode and content checks as an old one.
 */
#include "secret_store.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "token_signer.h"

namespace quorvane::backend {
namespace {

constexpr std::size_t kKeyBytes = 32;

ApiError failure(const std::string& text) { return {500, "secrets", text, {}}; }

}  // namespace

Result<Secrets> SecretStore::loadOrCreate() const {
    // The key is drawn before the file is tried; if the file already exists, these bytes are
    // dropped unused.
    std::vector<unsigned char> key(kKeyBytes);
    randombytes_buf(key.data(), key.size());
    const std::string text = nlohmann::json{{"token_key", base64UrlEncode({reinterpret_cast<char*>(key.data()), key.size()})}}.dump() + "\n";
    sodium_memzero(key.data(), key.size());
    // O_EXCL: an existing file is never replaced, and a second server racing us reads the winner's key.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return failure("cannot create " + path_ + ": " + std::strerror(errno));
    if (fd >= 0) {
        const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
        ::close(fd);
        // A partial file must go: exclusive creation would never replace it, and later starts
        // would stumble over it in load.
        if (!written) {
            ::unlink(path_.c_str());
            return failure("cannot write " + path_);
        }
    }
    return load();
}

Result<Secrets> SecretStore::load() const {
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0) return failure("cannot read " + path_ + ": " + std::strerror(errno));
    // Mode 0600 passes; 0640 fails because its group read bit falls inside the mask.
    if (info.st_uid != ::getuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return failure(path_ + " must belong to this user and be readable by no one else");
    std::ifstream in(path_);
    std::stringstream buffer;
    buffer << in.rdbuf();
    // With exceptions off, bad JSON gives a discarded value, which is not an object and so fails
    // the first test below.
    const nlohmann::json data = nlohmann::json::parse(buffer.str(), nullptr, false);
    std::string key;
    if (!data.is_object() || !data.contains("token_key") || !data["token_key"].is_string() ||
        !base64UrlDecode(data["token_key"].get<std::string>(), key) || key.size() < kKeyBytes)
        return failure(path_ + " holds no usable token key");
    return Secrets{{key.begin(), key.end()}};
}

}  // namespace quorvane::backend

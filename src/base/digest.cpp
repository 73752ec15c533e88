/*
 * Computes SHA-256 fingerprints through an OpenSSL digest context and renders them as lower-case
 * hex. The constructor creates and starts the context, updates feed it in order, and hex() closes
 * it; the one-shot helpers and the file hash run that same sequence on a local object. The UUID
 * function stands apart: it ends the process where its fallible counterpart returns an error.
 */
#include "base/digest.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "base/file_read.h"
#include "base/panic.h"
#include "base/z85.h"

namespace quorvex {

struct Sha256::State {
    EVP_MD_CTX* ctx = nullptr;
    // Freeing a null context does nothing, so a State whose allocation failed is still destroyed
    // correctly.
    ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->ctx = EVP_MD_CTX_new();
    // Allocation or digest set-up failing means the process is out of memory; nothing sensible
    // can be reported as a value from a constructor.
    if (!state_->ctx || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1) {
        // The state_ member is already built, so it is destroyed as the exception leaves and frees
        // any context.
        throw std::bad_alloc();
    }
}
// Defined here because deleting a State needs its complete type, which the header only declares.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
    EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size());
}
void Sha256::update(std::string_view text) {
    EVP_DigestUpdate(state_->ctx, text.data(), text.size());
}

// Finalising closes the context and nothing restarts it, so call this once, after the last update.
std::string Sha256::hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(state_->ctx, digest.data(), &len);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(std::size_t{len} * 2);
    for (unsigned int i = 0; i < len; ++i) {
        // High nibble first: byte 0xA7 becomes "a7".
        out.push_back(digits[digest[i] >> 4]);
        out.push_back(digits[digest[i] & 15]);
    }
    return out;
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    Sha256 h;
    h.update(bytes);
    return h.hex();
}

std::string sha256_hex(std::string_view text) {
    Sha256 h;
    h.update(text);
    return h.hex();
}

std::string new_uuid_v4() {
    auto id = try_new_uuid_v4();
    // Without random bytes no identifier can be unique; the process does not go on.
    if (!id) panic(fmt::format("could not retrieve random bytes for uuid: {}", id.error().payload()));
    return std::move(*id);
}

Result<std::string> sha256_file_hex(const std::filesystem::path& path) {
    auto file = open_regular_file(path);
    if (!file) return fail(file.error());
    Sha256 hash;
    std::vector<char> buffer(65536);
    for (;;) {
        const ssize_t got = ::read(file->fd.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(AppError::io_errno(errno));
        if (got == 0) break;
        // Only the bytes just read are hashed; after a short read the rest of the buffer is stale.
        hash.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    return hash.hex();
}

}  // namespace quorvex

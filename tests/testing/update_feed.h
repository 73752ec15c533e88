#pragma once
// A signed update feed of a test's own: a minisign key pair (libsodium), release packages as zip
// archives (libzip) and a loopback HTTP server that serves the manifest and the package, and can
// hold a package half-sent until the test lets it go on. A suite that includes this links
// PkgConfig::SODIUM and PkgConfig::LIBZIP.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorvex::testing {

inline std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

// A minisign key pair made for the test, and signatures in minisign's file format (the pre-hashed
// form: Ed25519 over the BLAKE2b-512 of the file, the trusted comment signed with it).
struct MinisignSigner {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    std::string key_id = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);

    MinisignSigner() {
        if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
        crypto_sign_keypair(pk, sk);
    }
    std::string public_key_file() const {
        return "untrusted comment: minisign public key 0807060504030201\n" +
               base64("Ed" + key_id + std::string(reinterpret_cast<const char*>(pk), sizeof pk)) + "\n";
    }
    std::string sign(const std::string& data, const std::string& trusted_comment,
                     bool tamper_comment = false) const {
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()),
                           data.size(), nullptr, 0);
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, digest, sizeof digest, sk);
        const std::string sig_text(reinterpret_cast<const char*>(sig), sizeof sig);
        const std::string global_input = sig_text + trusted_comment;
        unsigned char global[crypto_sign_BYTES];
        crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_input.data()),
                             global_input.size(), sk);
        return "untrusted comment: signature from minisign secret key\n" + base64("ED" + key_id + sig_text) +
               "\ntrusted comment: " + (tamper_comment ? trusted_comment + "x" : trusted_comment) + "\n" +
               base64(std::string(reinterpret_cast<const char*>(global), sizeof global)) + "\n";
    }
};

// A listening socket on 127.0.0.1 at a free port.
inline int listen_on_loopback(std::uint16_t& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd, 8);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

// A loopback HTTP server of the test's own: GET path -> body, 404 otherwise. A path put on hold
// sends its first bytes, then waits for `release()` before the rest.
class FeedServer {
public:
    FeedServer() {
        fd_ = listen_on_loopback(port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~FeedServer() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        released_.notify_all();
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    FeedServer(const FeedServer&) = delete;
    FeedServer& operator=(const FeedServer&) = delete;

    void put(const std::string& path, const std::string& body) {
        std::lock_guard lock(mutex_);
        files_[path] = body;
    }
    // The next answer for `path` stops after `bytes` of its body until `release()`.
    void hold(const std::string& path, std::size_t bytes) {
        std::lock_guard lock(mutex_);
        held_path_ = path;
        held_bytes_ = bytes;
        released_flag_ = false;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_flag_ = true;
        }
        released_.notify_all();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Waits until `path` has been asked for `times` times in all; false when the deadline passes.
    bool wait_asked(const std::string& path, std::size_t times,
                    std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        return asked_changed_.wait_until(lock, deadline, [&] { return asked_[path] >= times; });
    }

private:
    static bool send_all(int c, const char* data, std::size_t size) {
        while (size > 0) {
            // A client that has gone makes a send fail with EPIPE, not raise SIGPIPE.
            const ssize_t n = send(c, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    void serve() {
        for (;;) {
            const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            // One connection at a time: a stranger that connects to this port (another suite's
            // client on a port it once had) and says nothing must not stall every later request,
            // so a head that stops arriving for a few seconds is dropped uncounted.
            const timeval patience{5, 0};
            setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            if (request.find("\r\n\r\n") == std::string::npos) {
                close(c);
                continue;
            }
            const auto start = request.find(' ') + 1;
            const std::string path = request.substr(start, request.find(' ', start) - start);
            std::string body, status = "404 Not Found";
            std::size_t hold_at = std::string::npos;
            {
                std::lock_guard lock(mutex_);
                ++asked_[path];
                asked_changed_.notify_all();
                if (auto it = files_.find(path); it != files_.end()) body = it->second, status = "200 OK";
                if (path == held_path_) {
                    hold_at = std::min(held_bytes_, body.size());
                    held_path_.clear();
                }
            }
            const std::string head = "HTTP/1.1 " + status +
                                     "\r\nContent-Length: " + std::to_string(body.size()) +
                                     "\r\nConnection: close\r\n\r\n";
            bool ok = send_all(c, head.data(), head.size());
            std::size_t sent = 0;
            if (ok && hold_at != std::string::npos) {
                ok = send_all(c, body.data(), hold_at);
                sent = hold_at;
                std::unique_lock lock(mutex_);
                released_.wait(lock, [this] { return released_flag_ || stop_; });
            }
            if (ok) send_all(c, body.data() + sent, body.size() - sent);
            close(c);
        }
    }

    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::condition_variable released_;
    bool stop_ = false;
    bool released_flag_ = false;
    std::string held_path_;
    std::size_t held_bytes_ = 0;
    std::map<std::string, std::string> files_;
    std::condition_variable asked_changed_;
    std::map<std::string, std::size_t> asked_;
    std::thread thread_;
};

// A zip archive made with libzip: entries by name and content; a link entry carries the link's
// file type and its content as the target.
struct ZipEntry {
    std::string name;
    std::string content;
    bool link = false;
};

inline std::string zip_archive(const std::vector<ZipEntry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(out);
    zip_t* z = zip_open_from_source(out, ZIP_TRUNCATE, &error);
    if (z == nullptr) throw std::runtime_error("zip_open_from_source failed");
    std::vector<std::string> held;
    held.reserve(entries.size());
    for (const ZipEntry& e : entries) {
        held.push_back(e.content);
        zip_source_t* src = zip_source_buffer(z, held.back().data(), held.back().size(), 0);
        const zip_int64_t i = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (i < 0) throw std::runtime_error("zip_file_add failed for " + e.name);
        const mode_t mode = e.link ? (S_IFLNK | 0777) : (S_IFREG | 0644);
        zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(mode) << 16);
    }
    if (zip_close(z) != 0) throw std::runtime_error("zip_close failed");
    zip_source_open(out);
    zip_source_seek(out, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(out);
    zip_source_seek(out, 0, SEEK_SET);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    zip_source_read(out, bytes.data(), bytes.size());
    zip_source_close(out);
    zip_source_free(out);
    return bytes;
}

// The manifest of one release for this platform: version, notes, package URL and the base64 of
// its signature file.
inline std::string release_manifest(const std::string& version, const std::string& notes,
                                    const std::string& url, const std::string& signature_file) {
    std::string escaped;
    for (char c : notes) {
        if (c == '\n')
            escaped += "\\n";
        else if (c == '"' || c == '\\')
            escaped += std::string("\\") + c;
        else
            escaped += c;
    }
    return R"({"version":")" + version + R"(","notes":")" + escaped +
           R"(","pub_date":"2025-01-01T00:00:00Z",)" + R"("platforms":{"linux-x86_64":{"url":")" + url +
           R"(","signature":")" + base64(signature_file) + R"("}}})";
}

}  // namespace quorvex::testing

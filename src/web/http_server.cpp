#include "web/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <new>
#include <system_error>

#include "base/log.h"
#include "base/text.h"

namespace quorvex::web {

// One request on one connection. The server thread that reads it owns `request` and the flags
// above the mutex; everything below the mutex is shared with responders and event senders.
struct Exchange {
    Exchange(std::shared_ptr<HttpServer::Shared> s, MHD_Connection* c)
        : shared(std::move(s)), connection(c) {}

    std::shared_ptr<HttpServer::Shared> shared;
    MHD_Connection* const connection;
    HttpRequest request;
    bool dispatched = false;
    bool queued = false;
    // The library's own reference, held from the head until it is done with the connection.
    std::shared_ptr<Exchange> self;

    std::mutex mutex;
    // The answer, once given: the content type is `type` (a literal) or else `owned_type`.
    bool answered = false;
    int status = 0;
    const char* type = nullptr;
    std::string owned_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> extra_headers;
    bool stream = false;
    std::string pending;  // event bytes not yet taken by the library
    std::size_t offset = 0;
    bool suspended = false;
    bool closing = false;   // the stream ends once its pending bytes are out
    bool finished = false;  // the library is done with the connection: never touch it again
};

struct HttpServer::Shared {
    // The answer of every command that returns nothing, built once: the library sends one
    // response on any number of connections.
    MHD_Response* null_reply = nullptr;
    ~Shared() {
        if (null_reply) MHD_destroy_response(null_reply);
    }

    std::mutex mutex;
    bool stopping = false;
    // Connections waiting for an answer or an event, kept so that stop() can wake each one: the
    // library must not be stopped while a connection is suspended.
    std::map<Exchange*, std::shared_ptr<Exchange>> suspended;
};

namespace {

// A stream that falls this far behind its reader is dropped rather than buffered without end.
constexpr std::size_t max_stream_backlog = 8u << 20;

// Each connection's memory for its request head, read buffer and answer head. The library clears
// the whole of it after every request, which at its default of 32 KiB was the largest single cost
// of a small call. 16 KiB still holds the longest head this server is sent: a data-folder file's
// path of 4096 bytes, every byte percent-escaped, with the key and a browser's headers.
constexpr std::size_t connection_memory = std::size_t{16} << 10;

using ExchangeHolder = std::shared_ptr<Exchange>;

void set_answer(Exchange& ex, HttpResponse&& r) {
    ex.answered = true;
    ex.status = r.status;
    ex.type = nullptr;
    ex.owned_type = std::move(r.content_type);
    ex.body = std::move(r.body);
    ex.extra_headers = std::move(r.headers);
}

void set_answer(Exchange& ex, int status, const char* type, std::string&& body) {
    ex.answered = true;
    ex.status = status;
    ex.type = type;
    ex.body = std::move(body);
}

// Suspends the connection until resume_locked(); false when the server is stopping. Holds the
// exchange's lock; the server's lock is always taken after it.
bool suspend_locked(const std::shared_ptr<Exchange>& ex) {
    std::lock_guard lock(ex->shared->mutex);
    if (ex->shared->stopping) return false;
    ex->shared->suspended.emplace(ex.get(), ex);
    ex->suspended = true;
    MHD_suspend_connection(ex->connection);
    return true;
}

void resume_locked(Exchange& ex) {
    if (!ex.suspended || ex.finished) return;
    ex.suspended = false;
    std::shared_ptr<Exchange> keep;  // released after the server's lock
    {
        std::lock_guard lock(ex.shared->mutex);
        auto it = ex.shared->suspended.find(&ex);
        if (it != ex.shared->suspended.end()) {
            keep = std::move(it->second);
            ex.shared->suspended.erase(it);
        }
    }
    MHD_resume_connection(ex.connection);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

HttpResponse text_response(int status, std::string text) {
    return {status, "text/plain; charset=utf-8", std::move(text), {}};
}

MHD_Result queue(MHD_Connection* connection, int status, const char* content_type, std::string&& text,
                 const std::vector<std::pair<std::string, std::string>>& headers) {
    auto* body = new (std::nothrow) std::string(std::move(text));
    if (!body) return MHD_NO;
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        body->size(), body->data(), +[](void* p) { delete static_cast<std::string*>(p); }, body);
    if (!response) {
        delete body;
        return MHD_NO;
    }
    bool ok = MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, content_type) == MHD_YES &&
              MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store") == MHD_YES;
    for (const auto& [name, value] : headers) {
        ok = ok && MHD_add_response_header(response, name.c_str(), value.c_str()) == MHD_YES;
    }
    const MHD_Result queued =
        ok ? MHD_queue_response(connection, static_cast<unsigned>(status), response) : MHD_NO;
    MHD_destroy_response(response);
    return queued;
}

MHD_Result queue(MHD_Connection* connection, HttpResponse&& r) {
    return queue(connection, r.status, r.content_type.c_str(), std::move(r.body), r.headers);
}

constexpr const char* json_type = "application/json";

MHD_Response* make_null_reply() {
    static constexpr char null_text[] = "null";
    MHD_Response* response = MHD_create_response_from_buffer(
        sizeof null_text - 1, const_cast<char*>(null_text), MHD_RESPMEM_PERSISTENT);
    if (!response) return nullptr;
    if (MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, json_type) != MHD_YES ||
        MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store") != MHD_YES) {
        MHD_destroy_response(response);
        return nullptr;
    }
    return response;
}

// Queues the exchange's answer; holds its lock. This and the other functions every call passes
// through are marked hot: the compiler places them side by side, so that a call arriving after an
// idle spell fetches fewer lines of code.
[[gnu::hot]] MHD_Result queue_answer(Exchange& ex) {
    if (ex.status == 200 && ex.type && ex.body == "null" && ex.shared->null_reply &&
        std::strcmp(ex.type, json_type) == 0) {
        return MHD_queue_response(ex.connection, MHD_HTTP_OK, ex.shared->null_reply);
    }
    const char* type = ex.type ? ex.type : ex.owned_type.c_str();
    return queue(ex.connection, ex.status, type, std::move(ex.body), ex.extra_headers);
}

// What the head says about the body's framing, and whether it may be trusted.
struct Framing {
    int content_lengths = 0;
    bool content_length_valid = true;
    std::uint64_t content_length = 0;
    bool transfer_encoding = false;
    int hosts = 0;
    HttpRequest* request = nullptr;
};

MHD_Result collect_argument(HttpRequest& request, const char* key, size_t key_size, const char* value,
                            size_t value_size) {
    auto name = percent_decode(std::string_view(key, key_size));
    auto decoded = percent_decode(std::string_view(value ? value : "", value ? value_size : 0));
    if (name && decoded) request.query.emplace(std::move(*name), std::move(*decoded));
    return MHD_YES;
}

// Headers and query arguments in one walk over the library's list of the request's values.
[[gnu::hot]] MHD_Result collect_value(void* cls, MHD_ValueKind kind, const char* key, size_t key_size,
                                      const char* value, size_t value_size) {
    auto& f = *static_cast<Framing*>(cls);
    if (kind == MHD_GET_ARGUMENT_KIND) return collect_argument(*f.request, key, key_size, value, value_size);
    const std::string_view name(key, key_size);
    const std::string_view text(value ? value : "", value ? value_size : 0);
    f.request->headers.emplace_back(name, text);
    // Only three names concern the framing; their lengths tell them from nearly every other.
    if (key_size != 14 && key_size != 17 && key_size != 4) return MHD_YES;
    if (ascii_iequals(name, "content-length")) {
        ++f.content_lengths;
        // Digits only: no sign, no blanks, no list, nothing that overflows.
        std::uint64_t n = 0;
        bool valid = !text.empty();
        for (char c : text) {
            if (c < '0' || c > '9' || n > (UINT64_MAX - 9) / 10) {
                valid = false;
                break;
            }
            n = n * 10 + static_cast<std::uint64_t>(c - '0');
        }
        f.content_length_valid = f.content_length_valid && valid;
        f.content_length = n;
    } else if (ascii_iequals(name, "transfer-encoding")) {
        f.transfer_encoding = true;
    } else if (ascii_iequals(name, "host")) {
        ++f.hosts;
    }
    return MHD_YES;
}

// Bodies are framed by exactly one well-formed Content-Length or by chunked transfer coding;
// anything ambiguous is how requests get smuggled past a check.
[[gnu::hot]] std::optional<HttpResponse> framing_refusal(const Framing& f) {
    if (f.hosts > 1) return text_response(400, "more than one Host header");
    if (f.content_lengths > 1) return text_response(400, "more than one Content-Length header");
    if (!f.content_length_valid) return text_response(400, "Content-Length is not a number");
    if (f.transfer_encoding && f.content_lengths > 0) {
        return text_response(400, "Transfer-Encoding together with Content-Length");
    }
    return std::nullopt;
}

size_t keep_escapes(void*, MHD_Connection*, char* s) {
    // The path and the query keep their percent-escapes here: paths are decoded by the handler that
    // knows their meaning (an escaped NUL must not end a command name early), arguments by
    // collect_argument.
    return std::strlen(s);
}

void log_library(void*, const char* format, va_list args) {
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    std::size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
    log::get("quorvex::web")->warn("{}", line);
}

ssize_t read_stream(void* cls, uint64_t, char* buf, size_t max) {
    const std::shared_ptr<Exchange>& ex = *static_cast<ExchangeHolder*>(cls);
    std::lock_guard lock(ex->mutex);
    if (ex->offset < ex->pending.size()) {
        const std::size_t n = std::min(max, ex->pending.size() - ex->offset);
        ex->pending.copy(buf, n, ex->offset);
        ex->offset += n;
        if (ex->offset == ex->pending.size()) {
            ex->pending.clear();
            ex->offset = 0;
        }
        return static_cast<ssize_t>(n);
    }
    if (ex->closing || ex->finished) return MHD_CONTENT_READER_END_OF_STREAM;
    // Nothing to send: wait without a thread until the next event (EventStream::push resumes).
    if (!suspend_locked(ex)) return MHD_CONTENT_READER_END_OF_STREAM;
    return 0;
}

MHD_Result queue_stream(const std::shared_ptr<Exchange>& ex) {
    auto* holder = new (std::nothrow) ExchangeHolder(ex);
    if (!holder) return MHD_NO;
    MHD_Response* response = MHD_create_response_from_callback(
        MHD_SIZE_UNKNOWN, 4096, &read_stream, holder,
        +[](void* p) { delete static_cast<ExchangeHolder*>(p); });
    if (!response) {
        delete holder;
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/event-stream");
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    const MHD_Result queued = MHD_queue_response(ex->connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return queued;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
    // Most paths and names carry no escape at all: one copy.
    if (text.find('%') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hex_digit(text[i + 1]);
        const int lo = hex_digit(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

bool EventStream::send(const std::string& event, const std::string& data) {
    std::string frame = "event: " + event + "\n";
    // Each line of the data is its own "data:" field.
    std::size_t start = 0;
    for (;;) {
        auto nl = data.find('\n', start);
        frame +=
            "data: " + data.substr(start, nl == std::string::npos ? std::string::npos : nl - start) + "\n";
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    frame += "\n";
    return push(frame);
}

bool EventStream::push(const std::string& frame) {
    Exchange& ex = *exchange_;
    std::lock_guard lock(ex.mutex);
    if (ex.finished || ex.closing) return false;
    if (ex.pending.size() - ex.offset + frame.size() > max_stream_backlog) {
        ex.closing = true;
    } else {
        ex.pending += frame;
    }
    resume_locked(ex);
    return !ex.closing;
}

bool EventStream::alive() const {
    std::lock_guard lock(exchange_->mutex);
    return !exchange_->finished && !exchange_->closing;
}

void Responder::respond(HttpResponse response) const {
    Exchange& ex = *exchange_;
    std::lock_guard lock(ex.mutex);
    if (ex.finished || ex.answered || ex.stream) return;
    set_answer(ex, std::move(response));
    resume_locked(ex);
}

[[gnu::hot]] void Responder::respond(int status, const char* static_content_type, std::string body) const {
    Exchange& ex = *exchange_;
    std::lock_guard lock(ex.mutex);
    if (ex.finished || ex.answered || ex.stream) return;
    set_answer(ex, status, static_content_type, std::move(body));
    resume_locked(ex);
}

std::shared_ptr<EventStream> Responder::open_stream() const {
    Exchange& ex = *exchange_;
    std::lock_guard lock(ex.mutex);
    if (ex.finished || ex.answered || ex.stream) return nullptr;
    ex.stream = true;
    resume_locked(ex);
    return std::make_shared<EventStream>(exchange_);
}

struct HttpServer::Hooks {
    [[gnu::hot]] static MHD_Result on_request(void* cls, MHD_Connection* connection, const char* url,
                                              const char* method, const char*, const char* upload,
                                              size_t* upload_size, void** state) {
        auto& server = *static_cast<HttpServer*>(cls);
        try {
            if (*state == nullptr) return on_head(server, connection, url, method, state);
            Exchange* ex = static_cast<Exchange*>(*state);
            if (*upload_size > 0) {
                const std::size_t size = *upload_size;
                *upload_size = 0;
                if (ex->queued) return MHD_YES;  // refused already: the rest is dropped
                if (ex->request.body.size() + size > server.options_.max_body) {
                    // Only a chunked body gets here (an announced size is refused with 413 before
                    // the body). The library takes no answer in the middle of a body, so the
                    // connection is closed.
                    log::get("quorvex::web")
                        ->warn("a chunked body passed {} bytes; connection closed", server.options_.max_body);
                    return MHD_NO;
                }
                ex->request.body.append(upload, size);
                return MHD_YES;
            }
            if (ex->queued) return MHD_YES;
            if (!ex->dispatched) {
                ex->dispatched = true;
                server.handler_(std::move(ex->request), Responder(ex->self));
            }
            std::lock_guard lock(ex->mutex);
            if (ex->answered) {
                ex->queued = true;
                return queue_answer(*ex);
            }
            if (ex->stream) {
                ex->queued = true;
                return queue_stream(ex->self);
            }
            if (!suspend_locked(ex->self)) {
                ex->queued = true;
                return queue(connection, text_response(503, "quorvex-web is stopping"));
            }
            return MHD_YES;
        } catch (const std::bad_alloc&) {
            return refuse_after_failure(connection, state, 500,
                                        "out of memory: the request was not carried out");
        } catch (const std::system_error& e) {
            return refuse_after_failure(connection, state, 503,
                                        std::string("no thread could take the request: ") + e.what());
        } catch (const std::exception& e) {
            return refuse_after_failure(connection, state, 500,
                                        std::string("the request failed: ") + e.what());
        }
    }

    [[gnu::hot]] static MHD_Result on_head(HttpServer& server, MHD_Connection* connection, const char* url,
                                           const char* method, void** state) {
        auto ex = std::make_shared<Exchange>(server.shared_, connection);
        ex->self = ex;
        *state = ex.get();
        HttpRequest& request = ex->request;
        request.method = method;
        request.path = url;
        Framing framing;
        framing.request = &request;
        request.headers.reserve(12);
        MHD_get_connection_values_n(connection,
                                    static_cast<MHD_ValueKind>(MHD_HEADER_KIND | MHD_GET_ARGUMENT_KIND),
                                    &collect_value, &framing);
        std::optional<HttpResponse> refusal = framing_refusal(framing);
        if (!refusal) refusal = server.check_(request);
        if (!refusal && framing.content_lengths == 1 && framing.content_length > server.options_.max_body) {
            refusal = text_response(413, "request body too large");
        }
        if (refusal) {
            ex->queued = true;
            return queue(connection, std::move(*refusal));
        }
        if (framing.content_lengths == 1)
            request.body.reserve(static_cast<std::size_t>(framing.content_length));
        return MHD_YES;
    }

    static MHD_Result refuse_after_failure(MHD_Connection* connection, void** state, int status,
                                           std::string text) {
        if (*state) {
            Exchange* ex = static_cast<Exchange*>(*state);
            if (ex->queued) return MHD_NO;
            ex->queued = true;
        }
        log::get("quorvex::web")->error("{}", text);
        return queue(connection, text_response(status, std::move(text)));
    }

    [[gnu::hot]] static void on_completed(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
        auto* ex = static_cast<Exchange*>(*state);
        if (!ex) return;
        {
            std::lock_guard lock(ex->mutex);
            ex->finished = true;
        }
        *state = nullptr;
        std::shared_ptr<Exchange> release = std::move(ex->self);
    }
};

// One daemon with one epoll thread, and how many connections it holds now.
struct HttpServer::Worker {
    MHD_Daemon* daemon = nullptr;
    std::atomic<int> open{0};

    static void on_connection(void* cls, MHD_Connection*, void**, MHD_ConnectionNotificationCode code) {
        auto& open = static_cast<Worker*>(cls)->open;
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            open.fetch_add(1, std::memory_order_relaxed);
        } else {
            open.fetch_sub(1, std::memory_order_relaxed);
        }
    }
};

HttpServer::HttpServer(Check check, Handler handler, Options options)
    : check_(std::move(check)),
      handler_(std::move(handler)),
      options_(options),
      shared_(std::make_shared<Shared>()) {}

HttpServer::~HttpServer() {
    stop();
}

Result<std::uint16_t> HttpServer::start(std::uint16_t port) {
    const auto failed = [this](int error) {
        const int code = error ? error : EADDRNOTAVAIL;
        stop();
        return fail(AppError::io_errno(code));
    };
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0) return failed(errno);
    const int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from another machine
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listen_fd_, 1024) != 0) {
        return failed(errno);
    }
    socklen_t length = sizeof addr;
    if (getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return failed(errno);
    const std::uint16_t bound = ntohs(addr.sin_port);
    if (!shared_->null_reply) shared_->null_reply = make_null_reply();

    const unsigned threads = std::max(1u, options_.threads);
    const unsigned limit = std::max(1u, options_.connection_limit / threads);
    for (unsigned i = 0; i < threads; ++i) {
        auto worker = std::make_unique<Worker>();
        errno = 0;
        worker->daemon = MHD_start_daemon(
            MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC |
                MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ERROR_LOG,
            0, nullptr, nullptr, &Hooks::on_request, this, MHD_OPTION_EXTERNAL_LOGGER, &log_library, nullptr,
            MHD_OPTION_CONNECTION_LIMIT, limit, MHD_OPTION_CONNECTION_TIMEOUT, options_.idle_timeout_s,
            MHD_OPTION_NOTIFY_COMPLETED, &Hooks::on_completed, nullptr, MHD_OPTION_NOTIFY_CONNECTION,
            &Worker::on_connection, worker.get(), MHD_OPTION_UNESCAPE_CALLBACK, &keep_escapes, nullptr,
            MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_CONNECTION_MEMORY_LIMIT, connection_memory,
            MHD_OPTION_END);
        if (!worker->daemon) return failed(errno);
        workers_.push_back(std::move(worker));
    }
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) return failed(errno);
    try {
        acceptor_ = std::thread([this] { accept_loop(); });
    } catch (const std::system_error& e) {
        return failed(e.code().value());
    }
    return bound;
}

void HttpServer::accept_loop() {
    std::size_t next = 0;  // where the search for the least busy daemon starts, turn by turn
    bool out_of_descriptors = false;
    for (;;) {
        pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        // Out of descriptors, the waiting connection cannot be taken: try again a little later
        // rather than spin on it.
        const int ready = poll(fds, out_of_descriptors ? 1 : 2, out_of_descriptors ? 100 : -1);
        out_of_descriptors = false;
        if (ready < 0 && errno != EINTR) {
            log::get("quorvex::web")->error("waiting for connections failed: {}", std::strerror(errno));
            return;
        }
        if (fds[0].revents) return;
        for (;;) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const int fd = accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &length,
                                   SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    out_of_descriptors = true;
                    log::get("quorvex::web")->warn("cannot take a connection: {}", std::strerror(errno));
                }
                break;  // EAGAIN: none is waiting; anything else concerns that one connection
            }
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            Worker* least = workers_[next % workers_.size()].get();
            for (std::size_t k = 1; k < workers_.size(); ++k) {
                Worker* w = workers_[(next + k) % workers_.size()].get();
                if (w->open.load(std::memory_order_relaxed) < least->open.load(std::memory_order_relaxed))
                    least = w;
            }
            ++next;
            // The daemon closes the socket itself when it cannot take it (at its connection limit).
            MHD_add_connection(least->daemon, fd, reinterpret_cast<sockaddr*>(&peer), length);
        }
    }
}

void HttpServer::stop_accepting() {
    if (acceptor_.joinable()) {
        const std::uint64_t one = 1;
        (void)!write(wake_fd_, &one, sizeof one);
        acceptor_.join();
    }
    if (wake_fd_ >= 0) close(wake_fd_);
    if (listen_fd_ >= 0) close(listen_fd_);
    wake_fd_ = listen_fd_ = -1;
}

void HttpServer::stop() {
    stop_accepting();
    if (workers_.empty()) return;
    std::vector<std::shared_ptr<Exchange>> waiting;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        for (auto& [key, ex] : shared_->suspended) waiting.push_back(ex);
    }
    for (auto& ex : waiting) {
        std::lock_guard lock(ex->mutex);
        if (!ex->stream && !ex->answered) set_answer(*ex, text_response(503, "quorvex-web is stopping"));
        ex->closing = true;
        resume_locked(*ex);
    }
    for (auto& worker : workers_) MHD_stop_daemon(worker->daemon);
    workers_.clear();
}

}  // namespace quorvex::web

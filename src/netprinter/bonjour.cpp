/*
 * Finds announced network services and their addresses by running avahi-browse for a set time and
 * parsing what it printed. run_avahi_browse collects the text; browse_bonjour_type folds its add
 * and remove lines through InstanceList into the instances still present, and
 * resolve_bonjour_instance picks the best address line for one of them. parse_browse_listing and
 * parse_resolve_answer do the same two jobs for a second text format, made of whitespace-separated
 * columns and a sentence. Browsing and resolving decode names and strip type dots in the same way,
 * so a listed name and type can be passed back to be resolved.
 */
#include "netprinter/bonjour.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/utf8.h"
#include "platform/process.h"

namespace quorvex::netprinter {
namespace {

// Announcements can be many; a flood beyond this is cut (the cut line is skipped).
constexpr std::size_t max_tool_output = 1 << 20;

// Makes the absolute and the plain form of a name compare equal: "_ipp._tcp." becomes "_ipp._tcp".
// The result is a view into the caller's text.
std::string_view strip_trailing_dots(std::string_view text) {
    while (!text.empty() && text.back() == '.') text.remove_suffix(1);
    return text;
}

// One run of non-whitespace after skipping whitespace; it must be followed by whitespace.
std::optional<std::string_view> take_field(std::string_view& rest) {
    rest = trim_unicode_whitespace_start(rest);
    std::size_t i = 0;
    while (i < rest.size() && !starts_with_unicode_whitespace(rest.substr(i))) {
        char32_t cp = 0;
        std::size_t bad = 0;
        // Steps by whole characters so that a space of several bytes is recognised at its first
        // byte; where nothing decodes, the step is the length given in bad.
        const std::size_t n = utf8_decode_one(rest, i, cp, bad);
        i += n ? n : bad;
    }
    // A field that runs to the end of the line is refused, because the instance name has to follow
    // the last one.
    if (i == 0 || i == rest.size()) return std::nullopt;
    const auto field = rest.substr(0, i);
    rest.remove_prefix(i);
    return field;
}

std::optional<std::uint16_t> parse_port(std::string_view text, bool allow_plus) {
    // from_chars accepts no plus sign, so it is removed by hand; "++80" still fails.
    if (allow_plus && !text.empty() && text.front() == '+') text.remove_prefix(1);
    // Five characters at most keep the value far from overflow: "99999" is parsed and then refused
    // by the range test, while "000080" is refused for its length.
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Splits at the first equals sign, so "path=/a=b" gives the key "path" and the value "/a=b". A
// word without the sign becomes a key with an empty value, the same as "key=".
TxtEntry txt_entry(std::string_view bytes) {
    const std::string word = lossy_utf8(bytes);
    const auto eq = word.find('=');
    if (eq == std::string::npos) return {word, ""};
    return {word.substr(0, eq), word.substr(eq + 1)};
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The escape whose backslash is at `i` (a byte follows it): "\DDD" is that decimal byte (255 at
// most), a backslash and any other byte that byte. Returns the index of the escape's last byte.
std::size_t take_escape(std::string_view text, std::size_t i, std::string& bytes) {
    // All three digits must lie inside the text: "\032" gives 0 * 100 + 3 * 10 + 2 = 32, a space,
    // while "\03" at the end gives the character 0 and leaves the 3 to the caller as an ordinary
    // byte. The callers' loops add one to the returned index, which is why it names the last byte
    // used.
    if (i + 3 < text.size() && is_digit(text[i + 1]) && is_digit(text[i + 2]) && is_digit(text[i + 3])) {
        const int v = (text[i + 1] - '0') * 100 + (text[i + 2] - '0') * 10 + (text[i + 3] - '0');
        bytes.push_back(static_cast<char>(std::min(v, 255)));
        return i + 3;
    }
    bytes.push_back(text[i + 1]);
    return i + 1;
}

// Instances by key in first-added order; `Rmv` of the last place drops one.
class InstanceList {
public:
    // Name and type identify an instance; the domain is not compared, so the first one seen stays.
    // A place that is already listed is not added twice, so one removal is enough to drop it.
    void add(std::string name, std::string type, std::string domain, std::string where) {
        for (auto& i : list_) {
            if (i.name == name && i.service_type == type) {
                if (std::find(i.interfaces.begin(), i.interfaces.end(), where) == i.interfaces.end())
                    i.interfaces.push_back(std::move(where));
                return;
            }
        }
        list_.push_back({std::move(name), std::move(type), std::move(domain), {std::move(where)}});
    }
    void remove(const std::string& name, const std::string& type, const std::string& where) {
        for (auto it = list_.begin(); it != list_.end(); ++it) {
            if (it->name != name || it->service_type != type) continue;
            const auto at = std::find(it->interfaces.begin(), it->interfaces.end(), where);
            // A removal for a place that was never added changes nothing.
            if (at == it->interfaces.end()) return;
            it->interfaces.erase(at);
            // Erasing invalidates the iterator, so the loop must not go on after this.
            if (it->interfaces.empty()) list_.erase(it);
            return;
        }
    }
    // Moves the list out, so it is the last call on an instance list.
    std::vector<BonjourInstance> take() { return std::move(list_); }

private:
    std::vector<BonjourInstance> list_;
};

// Returns at least one and at most max_fields pieces; the last keeps any further semicolons. With
// a maximum of 2, "a;b;c" gives "a" and "b;c".
std::vector<std::string_view> split_semicolons(std::string_view line, std::size_t max_fields) {
    std::vector<std::string_view> fields;
    while (fields.size() + 1 < max_fields) {
        const auto at = line.find(';');
        if (at == std::string_view::npos) break;
        fields.push_back(line.substr(0, at));
        line.remove_prefix(at + 1);
    }
    fields.push_back(line);
    return fields;
}

// Avahi's TXT text: double-quoted strings separated by spaces, with `\"`, `\\` and `\DDD` escapes.
// An unterminated string (a line cut short) is dropped.
std::vector<TxtEntry> parse_avahi_txt(std::string_view text) {
    std::vector<TxtEntry> entries;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '"') {
            ++i;
            continue;
        }
        std::string bytes;
        bool closed = false;
        // Starts behind the opening quote. The closing quote is stepped over as well, or the outer
        // loop would take it for the start of another string.
        for (++i; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '"') {
                closed = true;
                ++i;
                break;
            }
            // Escapes are handled before the byte is stored, so an escaped quote does not end the
            // string.
            if (c == '\\' && i + 1 < text.size()) {
                i = take_escape(text, i, bytes);
                continue;
            }
            bytes.push_back(c);
        }
        if (!closed) break;
        if (!bytes.empty()) entries.push_back(txt_entry(bytes));
    }
    return entries;
}

// How well an answered address can be read at: an IPv4 address best, then a routable IPv6 one.
// Avahi answers whichever address record came first, even on an IPv4 line, and prints an IPv6
// link-local address without its interface, which curl cannot connect to: the last choice.
enum class AddressRank { V4 = 0, V6 = 1, V6LinkLocal = 2, None = 3 };

AddressRank address_rank(const std::string& text) {
    unsigned char buf[sizeof(in6_addr)];
    // The buffer has the size of an IPv6 address, which also holds the four bytes written here.
    if (inet_pton(AF_INET, text.c_str(), buf) == 1) return AddressRank::V4;
    const std::string bare = text.substr(0, text.find('%'));  // a link-local address may name its interface
    in6_addr v6{};
    if (inet_pton(AF_INET6, bare.c_str(), &v6) != 1) return AddressRank::None;
    return IN6_IS_ADDR_LINKLOCAL(&v6) ? AddressRank::V6LinkLocal : AddressRank::V6;
}

}  // namespace

// Of the six columns, the second is the action, the fourth the interface, the fifth the domain and
// the sixth the type. The rest of the line is the name, which may contain spaces. A heading line
// falls out because its second column is neither "Add" nor "Rmv".
std::vector<BonjourInstance> parse_browse_listing(std::string_view text) {
    InstanceList instances;
    for (std::string_view line : split_lines(text)) {
        std::string_view rest = line;
        std::string_view fields[6];
        bool complete = true;
        for (auto& f : fields) {
            const auto field = take_field(rest);
            if (!field) {
                complete = false;
                break;
            }
            f = *field;
        }
        if (!complete) continue;
        const std::string name(trim_unicode_whitespace(rest));
        if (name.empty()) continue;
        const std::string type(strip_trailing_dots(fields[5]));
        if (fields[1] == "Add")
            instances.add(name, type, std::string(fields[4]), std::string(fields[3]));
        else if (fields[1] == "Rmv")
            instances.remove(name, type, std::string(fields[3]));
    }
    return instances.take();
}

// The first line with the marker decides: if its host and port cannot be read, the answer is empty
// and later lines are not tried.
std::optional<BonjourAddress> parse_resolve_answer(std::string_view text) {
    static constexpr std::string_view marker = " can be reached at ";
    const auto lines = split_lines(text);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const auto at = lines[n].find(marker);
        if (at == std::string_view::npos) continue;
        std::string_view rest = lines[n].substr(at + marker.size());
        const auto words = split_unicode_whitespace(rest);
        if (words.empty()) return std::nullopt;
        // The last colon separates the port: "printer.local.:80" gives the host "printer.local"
        // and port 80.
        const auto colon = words.front().rfind(':');
        if (colon == std::string_view::npos) return std::nullopt;
        const auto port = parse_port(words.front().substr(colon + 1), true);
        if (!port) return std::nullopt;
        BonjourAddress address;
        address.host = std::string(strip_trailing_dots(words.front().substr(0, colon)));
        address.port = *port;
        // TXT data is taken only from the line right after the answer, and only if that line is
        // indented.
        if (n + 1 < lines.size() && starts_with_unicode_whitespace(lines[n + 1])) {
            const std::string_view txt_line = trim_unicode_whitespace(lines[n + 1]);
            std::size_t start = 0;
            while (start <= txt_line.size()) {
                // Escapes decide where a word ends: "\ " stays inside it.
                std::string bytes;
                std::size_t i = start;
                for (; i < txt_line.size(); ++i) {
                    const char c = txt_line[i];
                    if (c == ' ') break;
                    if (c == '\\' && i + 1 < txt_line.size()) {
                        i = take_escape(txt_line, i, bytes);
                        continue;
                    }
                    bytes.push_back(c);
                }
                if (!bytes.empty()) address.txt.push_back(txt_entry(bytes));
                // Skips the space that ended the word. At the end of the line start becomes size +
                // 1, which ends the loop; doubled spaces give empty words, which are not stored.
                start = i + 1;
            }
        }
        return address;
    }
    return std::nullopt;
}

// Collects all bytes before reading them as UTF-8, because one character can be spread over
// several escapes: "\195\188" is the two bytes of "ü". A lone backslash at the end is kept.
std::string decode_avahi_label(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            i = take_escape(text, i, bytes);
            continue;
        }
        bytes.push_back(c);
    }
    return lossy_utf8(bytes);
}

// Reads lines such as "+;eth0;IPv4;Office\032Printer;_ipp._tcp;local", where plus adds and minus
// removes; lines with any other first character are skipped.
std::vector<BonjourInstance> parse_avahi_browse(std::string_view text) {
    InstanceList instances;
    for (std::string_view line : split_lines(text)) {
        if (line.empty() || (line.front() != '+' && line.front() != '-')) continue;
        const auto f = split_semicolons(line, 6);
        if (f.size() != 6 || f[0].size() != 1 || f[3].empty()) continue;
        // The split stops at six fields, so a semicolon left in the last one means the line had
        // more, and it is skipped.
        if (f[5].find(';') != std::string_view::npos) continue;
        std::string name = decode_avahi_label(f[3]);
        std::string type(strip_trailing_dots(f[4]));
        // Interface and protocol together make the place, for example "eth0/IPv4", so an instance
        // that loses IPv4 stays listed while its IPv6 place remains.
        const std::string where = fmt::format("{}/{}", f[1], f[2]);
        if (f[0] == "+")
            instances.add(std::move(name), std::move(type), std::string(f[5]), where);
        else
            instances.remove(name, type, where);
    }
    return instances.take();
}

// service_type must come without a trailing dot, because only the line's own type is stripped
// before they are compared.
std::optional<BonjourAddress> parse_avahi_resolve(std::string_view text, std::string_view instance_name,
                                                  std::string_view service_type) {
    std::optional<BonjourAddress> best;
    AddressRank best_rank = AddressRank::None;
    for (std::string_view line : split_lines(text)) {
        if (line.empty() || line.front() != '=') continue;
        // Ten fields at most, so semicolons inside the TXT data stay in the last one; a line with
        // nine has no TXT field.
        const auto f = split_semicolons(line, 10);
        if (f.size() < 9 || f[0] != "=") continue;
        // The command resolves every instance of the type, so lines of other instances have to be
        // filtered out here.
        if (decode_avahi_label(f[3]) != instance_name || strip_trailing_dots(f[4]) != service_type) continue;
        const auto port = parse_port(f[8], false);
        std::string address(f[7]);
        const AddressRank rank = address_rank(address);
        if (!port || rank == AddressRank::None) continue;
        const std::string_view host = strip_trailing_dots(f[6]);
        // A lower rank is better, and on a tie the earlier line stays. A link-local IPv6 answer is
        // thus kept only until a routable one or an IPv4 one appears.
        if (host.empty() || rank >= best_rank) continue;
        best = BonjourAddress{std::string(host), *port,
                              f.size() == 10 ? parse_avahi_txt(f[9]) : std::vector<TxtEntry>{},
                              std::move(address)};
        best_rank = rank;
        if (rank == AddressRank::V4) break;
    }
    return best;
}

// Blocks for the whole run_time unless the output limit is reached or the tool exits first.
Result<std::string> run_avahi_browse(const AvahiTool& tool, const std::vector<std::string>& args,
                                     std::chrono::milliseconds run_time) {
    platform::ProcessRequest request;
    request.program = tool.program;
    request.args = args;
    request.time_limit = run_time;
    request.max_out_bytes = max_tool_output;
    auto run = platform::run_process(request);
    if (!run)
        return fail(
            AppError::message(fmt::format("avahi-browse failed to start: {}", run.error().message())));
    // The tool is meant to run until it is stopped, so reaching the time or output limit is the
    // normal end. An exit before that is an error, whatever its status.
    if (!run->timed_out && !run->out_limit_reached) {
        return fail(AppError::message(fmt::format("avahi-browse {} stopped early ({}): {}",
                                                  fmt::join(args, " "), run->status_text(),
                                                  trim_unicode_whitespace(lossy_utf8(run->err)))));
    }
    return lossy_utf8(run->out);
}

// Nothing here asks avahi-browse to terminate after its first listing, so it goes on reporting
// changes, removals included. The parsable form gives the semicolon fields, and without the
// database lookup the type stays in its raw form, which the comparison of types relies on.
std::vector<std::string> browse_arguments(std::string_view service_type) {
    return {"--parsable", "--no-db-lookup", "--domain=local", std::string(service_type)};
}

std::vector<std::string> resolve_arguments(std::string_view service_type) {
    return {"--parsable", "--no-db-lookup", "--domain=local", "--resolve", std::string(service_type)};
}

// An empty list is a success: the tool ran its time and no instance was left.
Result<std::vector<BonjourInstance>> browse_bonjour_type(const AvahiTool& tool,
                                                         const std::string& service_type,
                                                         std::chrono::milliseconds run_time) {
    auto text = run_avahi_browse(tool, browse_arguments(service_type), run_time);
    if (!text) return fail(text.error());
    return parse_avahi_browse(*text);
}

// An error means that the tool failed; a success without a value means that no usable address line
// for this instance came within run_time.
Result<std::optional<BonjourAddress>> resolve_bonjour_instance(const AvahiTool& tool, const std::string& name,
                                                               const std::string& service_type,
                                                               std::chrono::milliseconds run_time) {
    auto text = run_avahi_browse(tool, resolve_arguments(service_type), run_time);
    if (!text) return fail(text.error());
    return parse_avahi_resolve(*text, name, service_type);
}

}  // namespace quorvex::netprinter

/*
 * Turns one recorded fingerprint into a verdict: which family the device proved to be, which
 * catalogue profile fits it, and how far the program may control it. `match_catalog_profiles`
 * drives the work: it narrows the catalogue to the fingerprint's family, extracts the facts to
 * match on, checks the replies for proof of the family, ranks the profiles, then words the result.
 * Proof outranks ranking, so a device that did not answer as its family gets no profile and the
 * lowest control level. The code works only on the recorded replies and keeps no state between
 * calls.
 */
#include "profile_catalog/identification.h"

#include <algorithm>
#include <iterator>
#include <variant>

#include <fmt/format.h>

#include "base/json.h"
#include "base/utf8.h"
#include "protocol/marlin.h"

namespace quorvex::profile_catalog {
namespace {

bool is_firmware_line(std::string_view line) {
    return std::holds_alternative<protocol::marlin::Firmware>(protocol::parse_marlin_reply_line(line));
}

// The MACHINE_TYPE of the first M115 line that carries one, as reported.
std::optional<std::string> marlin_machine_type(const Fingerprint& f) {
    for (const Exchange& e : f.exchanges) {
        for (const std::string& line : e.reply) {
            // Held in a named variable because `firmware` points into it.
            const auto reply = protocol::parse_marlin_reply_line(line);
            const auto* firmware = std::get_if<protocol::marlin::Firmware>(&reply);
            if (!firmware) continue;
            for (const auto& [key, value] : firmware->info.fields) {
                if (key == "MACHINE_TYPE") return value;
            }
        }
    }
    return std::nullopt;
}

// The board name of GRBL's "$I" answer: the first line "[MSG:board name:…]"; an empty name ends
// the search with none.
std::optional<std::string> grbl_board_name(const Fingerprint& f) {
    constexpr std::string_view prefix = "[MSG:board name:";
    for (const Exchange& e : f.exchanges) {
        for (const std::string& line : e.reply) {
            const std::string_view t = trim_unicode_whitespace(line);
            // The prefix is 16 characters long, so a longer line has a closing bracket of its own
            // and the length computed below cannot wrap. "[MSG:board name:X1]" has 19 characters
            // and yields the 2 after the prefix, "X1".
            if (t.size() <= 16 || !t.starts_with(prefix) || !t.ends_with(']')) continue;
            const std::string_view name =
                trim_unicode_whitespace(t.substr(prefix.size(), t.size() - prefix.size() - 1));
            if (name.empty()) return std::nullopt;
            return std::string(name);
        }
    }
    return std::nullopt;
}

// Takes a plain function pointer, so a lambda passed here must not capture. A fingerprint without
// exchanges or reply lines gives false.
bool any_reply_line(const Fingerprint& f, bool (*test)(std::string_view)) {
    return std::ranges::any_of(f.exchanges, [&](const Exchange& e) {
        return std::ranges::any_of(e.reply, [&](const std::string& line) { return test(line); });
    });
}

// A member that a network printer's status probe reads from one request's JSON reply: its
// pointer, and whether only a number counts (a temperature) or any text value does.
struct AnswerMember {
    std::string_view path;
    std::string_view pointer;
    bool number;
};
// Moonraker's two requests are read inside their "result" member; the other families' replies
// whole. "/api/version" is asked by OctoPrint and PrusaLink alike, so the members of both count.
constexpr AnswerMember answer_members[] = {
    {"/server/info", "/moonraker_version", false},
    {"/server/info", "/klippy_state", false},
    {"/server/info", "/api_version_string", false},
    {"/printer/info", "/state", false},
    {"/printer/info", "/state_message", false},
    {"/printer/info", "/software_version", false},
    {"/api/version", "/server", false},
    {"/api/version", "/api", false},
    {"/api/version", "/text", false},
    {"/api/version", "/firmware", false},
    {"/api/printer", "/state/text", false},
    {"/api/printer", "/temperature/tool0/actual", true},
    {"/api/printer", "/temperature/bed/actual", true},
    {"/api/v1/status", "/printer/state", false},
    {"/api/v1/status", "/printer/temp_nozzle", true},
    {"/api/v1/status", "/printer/temp_bed", true},
    {"/api/v1/status", "/job/progress", false},
};

// Follows a pointer one object member at a time: "/temperature/bed/actual" looks up "temperature"
// and carries on with "/bed/actual". Each pointer must start with '/', since the first character
// is dropped unchecked. Array indexes and escaped characters are not handled; the table above uses
// neither. The result points into the parsed tree and lives only as long as the document does.
const json::Node* at_pointer(const json::Node& root, std::string_view pointer) {
    const json::Node* node = &root;
    while (!pointer.empty()) {
        pointer.remove_prefix(1);  // the '/'
        const std::size_t end = pointer.find('/');
        const std::string_view key = pointer.substr(0, end);
        pointer = end == std::string_view::npos ? std::string_view{} : pointer.substr(end);
        if (node->kind != json::Node::Kind::Object) return nullptr;
        node = node->find(key);
        if (!node) return nullptr;
    }
    return node;
}

// Whether one exchange is a network printer's answer: a 2xx status and a JSON body that holds
// at least one member the probe reads for that request, as the probe reads it (a text, a truth
// value or a number; a temperature only as a number). A router's page answered with 200 is not.
bool is_network_printer_answer(const Exchange& e) {
    // The first reply line is the status and the second the body; with fewer there is no body to
    // judge.
    if (e.reply.size() < 2) return false;
    const std::string& status = e.reply.front();
    // Only the first digit of the status is tested, so "HTTP 200" and "HTTP 204" both pass here.
    if (status.size() < 6 || !status.starts_with("HTTP 2")) return false;
    if (!e.sent.starts_with("GET ")) return false;
    std::string_view path = std::string_view(e.sent).substr(4);
    // A request written with its whole address is read by its path.
    if (const auto scheme = path.find("://"); scheme != std::string_view::npos) {
        // Starts after the "://", or its own slashes would be taken for the path: with "http" the
        // match is at 4 and the search begins at 7. An address with no path counts as "/".
        const auto slash = path.find('/', scheme + 3);
        path = slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);
    }
    // Must stay in scope to the end of the function, because `root` and the nodes found below
    // point into it.
    const auto document = json::parse_node(trim_unicode_whitespace(e.reply[1]));
    if (!document) return false;
    const json::Node* root = &document->root();
    if (path == "/server/info" || path == "/printer/info") {
        // If there is no "result" member, `root` stays the whole reply and the members are looked
        // for there.
        if (const json::Node* result =
                root->kind == json::Node::Kind::Object ? root->find("result") : nullptr) {
            root = result;
        }
    }
    return std::ranges::any_of(answer_members, [&](const AnswerMember& m) {
        // Paths are compared whole, so a request with a query string matches no row.
        if (m.path != path) return false;
        const json::Node* value = at_pointer(*root, m.pointer);
        if (!value) return false;
        // A temperature sent as the text "210" does not count. For the other members a blank text,
        // null, an array or an object does not count either, so a key that is merely present
        // proves nothing.
        if (m.number) return value->is_number();
        if (value->kind == json::Node::Kind::String) return !trim_unicode_whitespace(value->string()).empty();
        return value->kind == json::Node::Kind::Bool || value->is_number();
    });
}

std::string_view not_confirmed_reason(ProfileFamily family) {
    switch (family) {
        case ProfileFamily::MarlinSerial:
            return "the device did not answer as Marlin (no M115 firmware line)";
        case ProfileFamily::NetworkFdm:
            return "the device answered none of the read-only requests as a network 3D printer does (a JSON "
                   "reply with the fields its status is read from)";
        case ProfileFamily::Grbl:
            return "the device did not answer as GRBL (no Grbl banner, version or status report)";
        // CUPS and file-based devices always count as confirmed in `answered_as_family`, so no
        // reason is needed for them.
        default:
            return "";
    }
}

std::string rule_description(const TextMatch& rule) {
    return rule.kind == TextMatch::Kind::Exact ? fmt::format("exactly \"{}\"", rule.text)
                                               : fmt::format("pattern {}", rule.text);
}

// Lists one line per rule the profile has, without testing the rules again. It must therefore be
// called only for a profile that was matched against this same input; otherwise it would state
// matches that did not happen.
std::vector<std::string> matched_by(const Profile& profile, const MatchInput& input) {
    std::vector<std::string> out;
    const MatchRule& m = profile.match;
    if (m.usb) out.push_back(fmt::format("USB id {}:{}", m.usb->vid, m.usb->pid));
    if (m.firmware_machine_type) {
        out.push_back(fmt::format("Firmware machine name \"{}\" ({})",
                                  input.firmware_machine_type.value_or(""),
                                  rule_description(*m.firmware_machine_type)));
    }
    if (m.ipp_make_model) {
        out.push_back(fmt::format("Printer make and model \"{}\" ({})", input.ipp_make_model.value_or(""),
                                  rule_description(*m.ipp_make_model)));
    }
    if (m.bonjour) {
        std::string text = "Bonjour service " + m.bonjour->service + " ";
        for (const auto& [key, value] : m.bonjour->txt)
            fmt::format_to(std::back_inserter(text), "{}={} ", key, value);
        // Every part above ends in a space, so the last one is cut off, also when the rule has no
        // TXT entries.
        out.push_back(std::string(trim_unicode_whitespace_end(text)));
    }
    return out;
}

}  // namespace

std::string_view identification_family_label(ProfileFamily family) {
    switch (family) {
        case ProfileFamily::MarlinSerial:
            return "Marlin";
        case ProfileFamily::NetworkFdm:
            return "network 3D printer";
        case ProfileFamily::Grbl:
            return "GRBL";
        case ProfileFamily::CupsIpp:
            return "CUPS print queue";
        case ProfileFamily::FileBased:
            return "file-based";
    }
    // Reached only by a value outside the enumeration. The switch has no default, which lets a
    // compiler warn when a new family lacks a label.
    return "";
}

// The level used when no single profile decides; it is also the upper limit when several profiles
// tie.
ControlLevel generic_control_level(ProfileFamily family) {
    return family == ProfileFamily::FileBased ? ControlLevel::ExportOnly : ControlLevel::ReadStatus;
}

// Draws on two independent parts of the fingerprint: the family decides how the replies are
// searched, the transport decides which ids and names are copied. GRBL's board name goes into the
// same field as Marlin's machine type, so a `firmware_machine_type` rule serves both families.
// Anything not found stays absent.
MatchInput match_input_from_fingerprint(const Fingerprint& fingerprint) {
    MatchInput input;
    if (fingerprint.family == ProfileFamily::MarlinSerial)
        input.firmware_machine_type = marlin_machine_type(fingerprint);
    if (fingerprint.family == ProfileFamily::Grbl) input.firmware_machine_type = grbl_board_name(fingerprint);
    std::visit(
        [&](const auto& t) {
            using T = std::decay_t<decltype(t)>;
            // The branches are chosen at compile time, because each transport type has only its
            // own members and the others would not compile.
            if constexpr (std::is_same_v<T, transport::Serial>) {
                input.usb_vid = t.usb_vid;
                input.usb_pid = t.usb_pid;
            } else if constexpr (std::is_same_v<T, transport::Cups>) {
                input.ipp_make_model = t.make_and_model;
                input.usb_vid = t.usb_vid;
                input.usb_pid = t.usb_pid;
            } else {
                input.bonjour_service = t.service;
                input.bonjour_txt = t.txt;
            }
        },
        fingerprint.transport);
    return input;
}

// Marlin, network and GRBL devices need at least one reply that proves the family, so an empty
// exchange list gives false. The other two families are accepted without looking at any reply.
bool answered_as_family(const Fingerprint& fingerprint) {
    switch (fingerprint.family) {
        case ProfileFamily::MarlinSerial:
            return any_reply_line(fingerprint, is_firmware_line);
        case ProfileFamily::NetworkFdm:
            return std::ranges::any_of(fingerprint.exchanges, is_network_printer_answer);
        case ProfileFamily::Grbl:
            return any_reply_line(fingerprint, [](std::string_view line) {
                const std::string_view t = trim_unicode_whitespace(line);
                // One line is enough: the start banner, a version line, or a status report such as
                // "<Idle|MPos:0,0,0>".
                return t.starts_with("Grbl") || t.starts_with("[VER:") ||
                       (t.starts_with('<') && t.ends_with('>'));
            });
        case ProfileFamily::CupsIpp:
        case ProfileFamily::FileBased:
            return true;
    }
    return false;
}

DeviceIdentification match_catalog_profiles(const Catalog& catalog, Fingerprint fingerprint,
                                            std::vector<std::string> notes) {
    const ProfileFamily family = fingerprint.family;
    std::vector<Profile> kept;
    for (const Profile& p : catalog.profiles) {
        // Filtering before ranking keeps profiles of another family from winning or causing a tie.
        // Catalogue order is preserved.
        if (p.family == family) kept.push_back(p);
    }
    const MatchInput input = match_input_from_fingerprint(fingerprint);
    const bool confirmed = answered_as_family(fingerprint);
    MatchOutcome outcome = select_best_match(kept, input);
    // Drops the ranking's result, so a USB id that fits a profile does not name a device whose
    // replies failed to prove the family.
    if (!confirmed) outcome = MatchOutcome{};

    // The result is dereferenced without a check below, so the ids must come from the ranking of
    // `kept`. If an id occurred twice, the first profile would be found.
    const auto find_kept = [&](const std::string& id) {
        return std::ranges::find_if(kept, [&](const Profile& p) { return p.id == id; });
    };

    DeviceIdentification v;
    v.device_key = fingerprint.device_key;
    v.family = family;
    v.family_confirmed = confirmed;
    v.outcome = outcome.outcome;
    const std::string_view label = identification_family_label(family);
    v.family_label = confirmed ? std::string(label) : "Not known";
    const std::string generic = fmt::format("Generic {} support — not yet verified for this model", label);

    if (!confirmed) {
        const std::string_view reason = not_confirmed_reason(family);
        v.support = fmt::format("Not known — {}", reason);
        v.control_reason =
            fmt::format("Not known: {}, so Quorvex claims no family and no control for it.", reason);
        // Stricter than the generic level, which would still allow reading status for a Marlin,
        // network or GRBL device.
        v.control = ControlLevel::ExportOnly;
    } else if (outcome.outcome == MatchResult::Matched) {
        const Profile& p = *find_kept(*outcome.profile_id);
        v.profile = p;
        v.support = fmt::format("Matched {}", p.display_name);
        v.control_reason = fmt::format("From the catalog profile \"{}\".", p.display_name);
        // A single match sets the level outright and may go above or below the generic one.
        v.control = p.control;
        v.matched_by = matched_by(p, input);
    } else if (outcome.outcome == MatchResult::Ambiguous) {
        v.support = fmt::format("{} (several profiles match equally well)", generic);
        v.control_reason = fmt::format(
            "Several profiles match equally well and Quorvex cannot choose between them yet, so the generic "
            "{} level applies.",
            label);
        v.control = generic_control_level(family);
        for (const std::string& id : outcome.candidates) {
            const Profile& p = *find_kept(id);
            // Takes the lowest level among the candidates and the generic one, relying on the
            // enumerators being declared from least to most. Two tied Marlin profiles with
            // `VerifiedControl` give `ReadStatus`; if one of them has `ExportOnly`, the result is
            // `ExportOnly`.
            v.control = std::min(v.control, p.control);
            v.candidates.push_back({p.id, p.display_name});
        }
    } else {
        v.support = generic;
        v.control_reason = fmt::format("No profile matched; the generic {} level for this build.", label);
        v.control = generic_control_level(family);
    }

    // Depends on the name alone, not on `confirmed`: a device that sent a firmware line without
    // MACHINE_TYPE is confirmed as Marlin and still gets this note.
    if (family == ProfileFamily::MarlinSerial && !input.firmware_machine_type) {
        notes.emplace_back(
            "No MACHINE_TYPE in an M115 reply: the device may not run Marlin, or uses another baud rate.");
    }
    // Also true when there are no exchanges at all; a single exchange with a reply line suppresses
    // the note.
    if (std::ranges::none_of(fingerprint.exchanges, [](const Exchange& e) { return !e.reply.empty(); })) {
        notes.emplace_back("The device sent no reply.");
    }
    if (fingerprint.simulated)
        notes.emplace_back("SIMULATION: these replies came from a simulator, not from hardware.");
    v.notes = std::move(notes);
    // Moved last, since the checks above still read its exchanges and its simulated flag.
    v.fingerprint = std::move(fingerprint);
    return v;
}

}  // namespace quorvex::profile_catalog

#pragma once
// Printer reports: what one device answered during identification, with the owner's draft, for
// the makers of the program. The payload leaves the user, the shop and the machine out: no device
// key, port, host, instance or queue name, no full device address, no TXT entry beyond a short
// allow-list, no file names from a card, UUIDs, author lines or build texts, and from a network
// printer's replies only status lines and JSON without paths, names or secrets.
//
// A report the owner keeps is written unchanged, after a screening, into the data directory's
// "printer-reports" folder or where the owner chose in the shell's save dialog, always through
// the atomic writer so that a failed write never damages the file it would have replaced.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "base/app_error.h"
#include "base/json.h"
#include "base/time.h"
#include "catalog/drafts.h"
#include "profile_catalog/fingerprint.h"
#include "state/app.h"

namespace quorvex::catalog {

inline constexpr std::string_view printer_report_schema = "quorvex.printer-report.v1";

// The texts that stand for what a report leaves out.
inline constexpr std::string_view file_line_marker = "[a line naming a file was removed]";
inline constexpr std::string_view not_json_marker = "[a reply that is not JSON was not included]";
inline constexpr std::string_view removed_marker = "[removed]";
inline constexpr std::string_view path_marker = "[path removed]";

// The largest report text that is kept, in bytes.
inline constexpr std::size_t max_printer_report_bytes = 65536;

// The comparison form of a reply line: trimmed, every directly repeated "echo:" (as written) taken
// off the front, trimmed again, ASCII capitals made small. Only tests use it; kept lines keep
// their own text.
std::string normalize_reply_line(std::string_view line);

// A JSON value with user paths replaced by "[path removed]" (a text starting "/" or "~", or
// holding ":\", whole) and with the members that name a person, a host or the machine, or carry
// a secret, dropped at every depth.
json::Value redact_json_value(const json::Value& value);

// The Bonjour TXT entries a report keeps: "api", "model", "vendor", "txtvers", "version" and
// "product", in any capitals, each under its own key.
std::map<std::string, std::string> filter_txt_record(const std::map<std::string, std::string>& txt);

// One exchange's reply lines as a report carries them, by the fingerprint's family.
std::vector<std::string> redact_reply_lines(profile_catalog::ProfileFamily family,
                                            const std::vector<std::string>& reply);

// A network exchange's request as a report carries it: the method and the path with its query,
// without scheme, credentials, host and port ("GET http://octopi.local:80/api/version" gives
// "GET /api/version"). A request without an address passes unchanged.
std::string reduce_network_request(std::string_view sent);

// The payload: {"schema", "appVersion", "fingerprint", "draft"}; "draft" null without one.
json::Value build_report_payload(const profile_catalog::Fingerprint& fingerprint,
                                 const std::optional<Draft>& draft);

// `printer_report_payload`: the newest fingerprint of the device and its draft, reduced. Reads
// files only.
Result<json::Value> printer_report_payload(const FingerprintStore& fingerprints, const DraftStore& drafts,
                                           std::string_view key);

// True when the text may be kept as a report: at most 65,536 bytes, one JSON value, and no
// "accessToken" (in that case) anywhere in it.
bool is_printer_report_text(std::string_view text);

// "report-20250314T101502.123Z.json" for that UTC time; the fraction of a second cut after its
// third digit.
std::string printer_report_file_name(SystemTime at);

// `write_printer_report`: the text screened, then written unchanged into `folder` (made when
// missing) under the file name of `now`, or where the owner chooses in `dialog` (proposed name
// "quorvex-printer-report.json", one "JSON" filter). The reply is the written file's path, or none
// when the owner cancelled the dialog. A null `dialog` fails as a shell without one does.
Result<std::optional<std::string>> write_printer_report(const std::filesystem::path& folder,
                                                        state::SaveDialog* dialog, std::string_view text,
                                                        bool to_file, SystemTime now);

}  // namespace quorvex::catalog

#pragma once
// GT-3 driver options and the printer-model memory. A GT-3 queue's PPD offers several printer
// models as choices of `ArMachineMode`; some carry white ink, and its "*UIConstraints:" lines
// say which `ArInk` setting a model cannot take. The queue cannot tell which model is attached,
// so the operator says it once per printer and the answer is kept per printer serial in
// the data folder's printer-model file.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"
#include "discovery/cups.h"
#include "platform/data_layout.h"

namespace quorvex::system_print {

// The vendor driver's option names and the ink values the system sets.
inline constexpr std::string_view machine_mode_option = "ArMachineMode";
inline constexpr std::string_view ink_option = "ArInk";
inline constexpr std::string_view ink_white_color = "WhiteColor";
inline constexpr std::string_view ink_color_only = "ColorOnly";
inline constexpr std::string_view ink_white_only = "WhiteOnly";

// One printer model a PPD offers.
struct MachineModeChoice {
    std::string mode;   // the choice keyword (model code)
    std::string label;  // its translation text, or the code
    bool white = true;  // false when the PPD forbids ArInk=WhiteColor for it

    bool operator==(const MachineModeChoice&) const = default;
};

// Printer serial to model code, in ascending byte order of the serial.
using PrinterModels = std::map<std::string, std::string>;

// A PPD file's whole text; fails with the system's error text, or when it is not UTF-8.
Result<std::string> read_ppd_text(const std::filesystem::path& path);

std::vector<MachineModeChoice> ppd_machine_mode_choices(std::string_view ppd);
bool ppd_forbids_ink_in_mode(std::string_view ppd, std::string_view mode, std::string_view ink);
// lpadmin -p <queue> -o ArMachineMode=<mode> -o ArInk=WhiteColor|ColorOnly
Status apply_queue_machine_mode(const discovery::CupsSettings& settings, const std::string& queue,
                                const MachineModeChoice& choice);

// The memory in `layout`; a missing or damaged file reads as empty.
PrinterModels load_printer_models(const platform::DataLayout& layout);
// The file's text: "{", one "  \"serial\": \"model\"" line per member, "}", no final newline.
std::string printer_models_text(const PrinterModels& models);

// The command's work: sets the queue's driver defaults for the chosen model, then stores the
// model for the serial. Returns the set-up notice.
Result<std::string> remember_printer_model(const discovery::CupsSettings& settings,
                                           const platform::DataLayout& layout, const std::string& queue,
                                           const std::string& serial, const std::string& mode);

}  // namespace quorvex::system_print

template <>
struct quorvex::json::RecordTraits<quorvex::system_print::MachineModeChoice> {
    using R = quorvex::system_print::MachineModeChoice;
    static constexpr std::string_view name = "MachineModeChoice";
    static constexpr auto fields =
        std::make_tuple(field("mode", &R::mode), field("label", &R::label), field("white", &R::white));
};

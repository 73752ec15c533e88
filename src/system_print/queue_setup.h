#pragma once
// The work of the spooler commands: queue listing, spooler status, the printer settings page,
// the GT-3 queue set-up, the queue printer switch and the printer setup check. Everything but
// open_printer_settings blocks on CUPS tools and runs on a blocking worker.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"
#include "discovery/cups.h"
#include "platform/data_layout.h"
#include "system_print/printer_models.h"
#include "system_print/queue_admin.h"

namespace quorvex::system_print {

// One queue of a spooler_status call and the job ids to follow in it.
struct SpoolerQuery {
    std::string queue;
    std::vector<std::string> job_ids;

    bool operator==(const SpoolerQuery&) const = default;
};

inline constexpr std::size_t max_spooler_queries = 8;
inline constexpr std::size_t max_followed_job_ids = 50;

// The queries are checked before any tool runs; one queue that cannot be read gives a record
// with state "unknown" and its error, the others are still read.
Result<std::vector<QueueSnapshot>> spooler_status(const discovery::CupsSettings& settings,
                                                  const std::vector<SpoolerQuery>& queries);

// The local CUPS web page of the printers, opened with the desktop's opener.
inline constexpr std::string_view printer_settings_address = "http://localhost:631/printers/";
Status open_printer_settings();

// Creates an enabled, unshared queue for the first GT-3 that CUPS sees on USB; returns its name.
Result<std::string> add_gt3_queue(const discovery::CupsSettings& settings);

// Points the queue at the connected printer `serial` after clearing exactly the jobs in `clear`.
Result<std::string> switch_queue_printer(const discovery::CupsSettings& settings, const std::string& queue,
                                         const std::string& serial, const std::vector<std::string>& clear);

struct SetupQuestion {
    std::string queue;
    std::string serial;
    std::vector<MachineModeChoice> choices;

    bool operator==(const SetupQuestion&) const = default;
};
struct SwapOfferCandidate {
    std::string serial;
    std::optional<std::string> model;  // the white-ink summary of its remembered model

    bool operator==(const SwapOfferCandidate&) const = default;
};
struct SwapOffer {
    std::string queue;
    std::string from_serial;
    std::vector<SwapOfferCandidate> candidates;
    std::vector<SpoolerJob> waiting;

    bool operator==(const SwapOffer&) const = default;
};
struct PrinterSetupCheck {
    std::vector<std::string> notes;
    std::optional<SetupQuestion> question;
    std::optional<SwapOffer> swap;

    bool operator==(const PrinterSetupCheck&) const = default;
};

Result<PrinterSetupCheck> check_printer_setup(const discovery::CupsSettings& settings,
                                              const platform::DataLayout& layout, const std::string& queue,
                                              bool ask_again);

}  // namespace quorvex::system_print

template <>
struct quorvex::json::RecordTraits<quorvex::system_print::SpoolerQuery> {
    using R = quorvex::system_print::SpoolerQuery;
    static constexpr std::string_view name = "SpoolerQuery";
    static constexpr auto fields =
        std::make_tuple(field("queue", &R::queue), field("jobIds", &R::job_ids, default_if_missing));
};

template <>
struct quorvex::json::RecordTraits<quorvex::system_print::SetupQuestion> {
    using R = quorvex::system_print::SetupQuestion;
    static constexpr std::string_view name = "SetupQuestion";
    static constexpr auto fields = std::make_tuple(field("queue", &R::queue), field("serial", &R::serial),
                                                   field("choices", &R::choices));
};

template <>
struct quorvex::json::RecordTraits<quorvex::system_print::SwapOfferCandidate> {
    using R = quorvex::system_print::SwapOfferCandidate;
    static constexpr std::string_view name = "SwapOfferCandidate";
    static constexpr auto fields = std::make_tuple(field("serial", &R::serial), field("model", &R::model));
};

template <>
struct quorvex::json::RecordTraits<quorvex::system_print::SwapOffer> {
    using R = quorvex::system_print::SwapOffer;
    static constexpr std::string_view name = "SwapOffer";
    static constexpr auto fields =
        std::make_tuple(field("queue", &R::queue), field("fromSerial", &R::from_serial),
                        field("candidates", &R::candidates), field("waiting", &R::waiting));
};

template <>
struct quorvex::json::RecordTraits<quorvex::system_print::PrinterSetupCheck> {
    using R = quorvex::system_print::PrinterSetupCheck;
    static constexpr std::string_view name = "PrinterSetupCheck";
    static constexpr auto fields =
        std::make_tuple(field("notes", &R::notes), field("question", &R::question), field("swap", &R::swap));
};

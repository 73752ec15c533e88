// One native print pass of a full-width 360 dpi job (330 x 300 mm, six planes; the bed's 330 mm of
// travel holds 300 mm after a 10 mm feed), the
// way `native_print_pass` makes it after its database reads: the packed payload read whole, its
// planes moved into the composer, the stream through the gate, written to "native-print" and
// handed to a stand-in `lp` that accepts at once. Peak resident memory is reported as a counter:
// the payload's planes are held once, not copied again on the way to the composer.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>
#include <vector>

#include "native_print/pass_streams.h"
#include "native_print/raw_send.h"
#include "printer/manager.h"
#include "rip/pack.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvex;
using models::InkRole;

constexpr std::uint32_t width_px = 4677;   // 330 mm at 360 dpi
constexpr std::uint32_t height_px = 4252;  // 300 mm at 360 dpi
constexpr std::size_t row_bytes = (width_px + 7) / 8;
const std::vector<InkRole> roles{InkRole::Cyan,  InkRole::Magenta, InkRole::Yellow,
                                 InkRole::Black, InkRole::White,   InkRole::White2};

struct Folder {
    fs::path path = fs::temp_directory_path() / ("quorvex-native-pass-bench-" + std::to_string(::getpid()));
    Folder() { fs::create_directories(path / "bin"); }
    ~Folder() { fs::remove_all(path); }
};

// Dots inside an ellipse from a fixed generator: mixed runs and noise, as screened planes are.
void write_payload(const fs::path& path) {
    auto writer = rip::open_payload_writer(path, width_px, height_px, roles, 360.0);
    if (!writer) throw std::runtime_error(writer.error().message());
    std::vector<std::vector<std::uint8_t>> rows(roles.size(), std::vector<std::uint8_t>(row_bytes));
    std::uint32_t state = 38;
    for (std::uint32_t y = 0; y < height_px; ++y) {
        std::vector<std::span<const std::uint8_t>> spans;
        for (std::size_t k = 0; k < roles.size(); ++k) {
            for (std::size_t i = 0; i < row_bytes; ++i) {
                const double dx = (i * 8.0 - width_px / 2.0) / (width_px * 0.48);
                const double dy = (y - height_px / 2.0) / (height_px * 0.47);
                state = state * 1103515245u + 12345u;
                const std::uint8_t noise = static_cast<std::uint8_t>(state >> 16);
                rows[k][i] = dx * dx + dy * dy < 1.0 ? ((y / 40 + k) % 3 ? noise : 0xFF) : 0;
            }
            rows[k][row_bytes - 1] &= 0xF8;  // 4677 = 584 × 8 + 5: the pad bits stay clear
            spans.emplace_back(rows[k]);
        }
        if (!writer->write_row(spans)) std::abort();
    }
    if (!rip::finish_payload(std::move(*writer))) std::abort();
}

double peak_rss_mib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void BM_NativePassToStreamFile(benchmark::State& state) {
    Folder folder;
    const fs::path payload_path = folder.path / "payload.vrax";
    write_payload(payload_path);
    {
        std::ofstream lp(folder.path / "bin" / "lp");
        lp << "#!/bin/sh\necho 'request id is Flatbed-1 (1 file(s))'\n";
    }
    fs::permissions(folder.path / "bin" / "lp", fs::perms(0755));
    ::setenv("PATH", (folder.path / "bin").c_str(), 1);

    printer::TransportLog log;
    printer::AdapterManager printers;
    native_print::RawSendContext send{folder.path / "native-print", discovery::CupsSettings{}, log, printers};
    send.cups.tool_fallback_dirs = {};
    const native_print::PassRoles colour{{InkRole::Cyan, InkRole::Magenta, InkRole::Yellow, InkRole::Black},
                                         false};
    const std::vector<native_print::SlotAssignment> assignment(native_print::DEFAULT_ASSIGNMENT.begin(),
                                                               native_print::DEFAULT_ASSIGNMENT.end());
    protocol::BedProfile bed = protocol::zuzur_bed_profile();
    bed.bed_origin_calibrated = true;
    std::uint64_t stream_bytes = 0;
    for (auto _ : state) {
        auto payload = rip::read_rip_payload(payload_path);
        if (!payload) {
            state.SkipWithError(payload.error().message().c_str());
            break;
        }
        native_print::PreparedJobPlanes prepared;
        for (std::size_t i = 0; i < payload->planes.size(); ++i) {
            prepared.planes.emplace_back(payload->header.channels[i], std::move(payload->planes[i]));
        }
        prepared.dpi = payload->header.dpi;
        prepared.position_x_mm = 0;
        prepared.page_width_mm = 330.2;
        prepared.width_px = payload->header.width_px;
        prepared.height_px = payload->header.height_px;
        auto stream = native_print::compose_native_pass_stream(protocol::model_122(), std::move(prepared),
                                                               assignment, colour, bed, 10.0, 0, 0);
        if (!stream) {
            state.SkipWithError(stream.error().c_str());
            break;
        }
        auto reply = native_print::send_native_stream(send, "Flatbed", "Bench — Colour (1 of 2)", *stream);
        if (!reply || !reply->accepted) std::abort();
        stream_bytes = reply->bytes;
        fs::remove(reply->file);
    }
    state.counters["stream_MiB"] = stream_bytes / 1048576.0;
    state.counters["planes_MiB"] = row_bytes * height_px * roles.size() / 1048576.0;
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_NativePassToStreamFile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

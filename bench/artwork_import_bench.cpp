// Importing a 6000 × 8000 RGBA PNG (hash, decode, census, thumbnail, preview, stored original)
// against libvips's own `vipsthumbnail` making the same two pictures from the same file, and
// against one thread of libdeflate inflating the file's image data (its IDAT chunks' zlib stream)
// into the filtered rows: what any reader of the file pays before it has a pixel (target at most
// 2 × that). Each iteration takes the three in turns. Reports the times, the ratios and the
// import's peak memory against the decoded size.
//
// Beside it, the same picture imported untagged and tagged with a wide-gamut RGB profile (an
// Adobe RGB (1998) matrix profile, which the import converts to sRGB) in turns, each iteration
// one of each: the tagged import's cost over the untagged one's (target at most 1.3).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libdeflate.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include "artwork/store.h"
#include "photo_fixture.h"

namespace {
namespace fs = std::filesystem;

constexpr int width = 6000, height = 8000;
constexpr double decoded_bytes = double(width) * height * 4;

const fs::path& work_dir() {
    static const fs::path dir = quorvex::bench::make_work_dir("import-bench");
    return dir;
}

fs::path fixture() {
    return quorvex::bench::photo_fixture(work_dir(), width, height);
}

long peak_rss_kib() {
    return quorvex::bench::peak_rss_kib();
}

double run_vipsthumbnail(const fs::path& source) {
    const fs::path out = work_dir() / "vipsthumbnail";
    fs::create_directories(out);
    const std::string common = "vipsthumbnail '" + source.string() + "' -o '" + out.string();
    const auto start = std::chrono::steady_clock::now();
    const int thumb = std::system((common + "/thumb.png' -s 512").c_str());
    const int preview = std::system((common + "/preview.png' -s 2048").c_str());
    const auto stop = std::chrono::steady_clock::now();
    if (thumb != 0 || preview != 0) return -1;
    return std::chrono::duration<double>(stop - start).count();
}

std::uint32_t big_endian(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The file's IDAT chunks joined (one zlib stream) and the size of the rows it inflates to, from
// the header (non-interlaced, 8 bits a sample); empty when the file is not such a PNG.
struct ImageData {
    std::vector<unsigned char> stream;
    std::size_t inflated = 0;
};

ImageData image_data(const fs::path& png) {
    std::ifstream in(png, std::ios::binary);
    const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    ImageData out;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = big_endian(&file[at]);
        const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        if (at + 12 + length > file.size()) return {};
        const unsigned char* body = &file[at + 8];
        if (type == "IHDR") {
            const std::size_t w = big_endian(body), h = big_endian(body + 4);
            const int channels = body[9] == 6 ? 4 : body[9] == 2 ? 3 : body[9] == 4 ? 2 : 1;
            if (body[8] != 8 || body[12] != 0) return {};
            out.inflated = h * (1 + w * static_cast<std::size_t>(channels));
        } else if (type == "IDAT") {
            out.stream.insert(out.stream.end(), body, body + length);
        }
        at += 12 + length;
    }
    return out;
}

// Wall seconds of one libdeflate inflation of the file's image data on one thread (the reading
// and joining of its chunks not counted); -1 when it fails. It runs in a child process, so its
// buffers never count in the import's peak memory.
double inflate_seconds(const fs::path& png) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::close(fds[0]);
        const ImageData data = image_data(png);
        std::vector<unsigned char> rows(data.inflated);
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        const auto start = std::chrono::steady_clock::now();
        std::size_t out_size = 0;
        const libdeflate_result r = libdeflate_zlib_decompress(d, data.stream.data(), data.stream.size(),
                                                               rows.data(), rows.size(), &out_size);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double reply = r == LIBDEFLATE_SUCCESS && out_size == data.inflated ? seconds : -1;
        (void)!::write(fds[1], &reply, sizeof reply);
        ::_exit(0);
    }
    ::close(fds[1]);
    double seconds = -1;
    if (::read(fds[0], &seconds, sizeof seconds) != sizeof seconds) seconds = -1;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return seconds;
}

void BM_ImportVersusVipsthumbnail(benchmark::State& state) {
    const fs::path source = fixture();
    if (source.empty()) {
        state.SkipWithError("could not make the fixture with the vips tool");
        return;
    }
    const fs::path store = work_dir() / "store";
    double import_total = 0, vips_total = 0, inflate_total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto record = quorvex::artwork::import_artwork_from_path(source, store);
        const auto stop = std::chrono::steady_clock::now();
        if (!record) {
            state.SkipWithError(record.error().message().c_str());
            return;
        }
        const double seconds = std::chrono::duration<double>(stop - start).count();
        state.SetIterationTime(seconds);
        import_total += seconds;
        (void)quorvex::artwork::remove_artwork_dir(store, record->id);
        state.PauseTiming();
        vips_total += run_vipsthumbnail(source);
        const double inflated = inflate_seconds(source);
        if (inflated < 0) {
            state.SkipWithError("libdeflate could not inflate the fixture's image data");
            return;
        }
        inflate_total += inflated;
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["import_s"] = import_total / n;
    state.counters["vipsthumbnail_s"] = vips_total / n;
    state.counters["ratio"] = import_total / vips_total;
    state.counters["libdeflate_inflate_s"] = inflate_total / n;
    state.counters["vs_libdeflate"] = import_total / inflate_total;
    state.counters["vs_libdeflate_target"] = 2;
    state.counters["peak_rss_MiB"] = double(peak_rss_kib()) / 1024.0;
    state.counters["peak_over_decoded"] = double(peak_rss_kib()) * 1024.0 / decoded_bytes;
    state.counters["file_MiB"] = double(fs::file_size(source)) / 1048576.0;
}
BENCHMARK(BM_ImportVersusVipsthumbnail)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The photo's pixels again, carrying an Adobe RGB (1998) profile Little CMS writes (D65 white,
// the standard's primaries, gamma 563/256): written by the vips tool, as the photo is.
fs::path tagged_fixture(const fs::path& photo) {
    const fs::path profile = work_dir() / "adobe-rgb.icc";
    const fs::path file = work_dir() / "photo-tagged.png";
    if (fs::exists(file)) return file;
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE adobe = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    const bool saved = adobe && cmsSaveProfileToFile(adobe, profile.c_str());
    if (adobe) cmsCloseProfile(adobe);
    if (!saved) return {};
    const std::string command =
        "vips copy '" + photo.string() + "' '" + file.string() + "[profile=" + profile.string() + "]'";
    if (std::system(command.c_str()) != 0) return {};
    return file;
}

double import_seconds(const fs::path& source, const fs::path& store, std::string& error) {
    const auto start = std::chrono::steady_clock::now();
    auto record = quorvex::artwork::import_artwork_from_path(source, store);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!record) {
        error = record.error().message();
        return -1;
    }
    (void)quorvex::artwork::remove_artwork_dir(store, record->id);
    return seconds;
}

void BM_TaggedVersusUntagged(benchmark::State& state) {
    const fs::path untagged = fixture();
    const fs::path tagged = untagged.empty() ? fs::path() : tagged_fixture(untagged);
    if (tagged.empty()) {
        state.SkipWithError("could not make the fixtures with the vips tool");
        return;
    }
    const fs::path store = work_dir() / "store";
    double untagged_total = 0, tagged_total = 0;
    std::string error;
    for (auto _ : state) {
        // In turns, so that the machine's load falls on both alike.
        const double plain = import_seconds(untagged, store, error);
        const double profiled = plain < 0 ? -1 : import_seconds(tagged, store, error);
        if (profiled < 0) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(plain + profiled);
        untagged_total += plain;
        tagged_total += profiled;
    }
    const double n = double(state.iterations());
    state.counters["untagged_s"] = untagged_total / n;
    state.counters["tagged_s"] = tagged_total / n;
    state.counters["tagged_over_untagged"] = tagged_total / untagged_total;
    state.counters["tagged_target"] = 1.3;
}
BENCHMARK(BM_TaggedVersusUntagged)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return quorvex::bench::run_benchmarks(argc, argv, work_dir());
}

// Saving a craft project whose document and settings are 20 MiB each, against inserting the same
// two texts into a scratch table of the same database in one transaction, in the same run
// (target: ratio ≤ 2.5; the check reads each text once and the snapshot writes both a second
// time); and listing 500 projects of 1 MiB each, which reads no JSON column.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "base/guarded.h"
#include "cpu_time.h"
#include "craft/service.h"
#include "db/connection.h"
#include "db/craft_repo.h"
#include "db/open.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvex;

// A JSON object of exactly `size` bytes.
std::string object_of_size(std::size_t size, char fill) {
    return R"({"a":")" + std::string(size - 8, fill) + R"("})";
}

struct Scratch {
    fs::path dir;
    std::unique_ptr<Guarded<db::Connection>> db;

    explicit Scratch(const std::string& name) {
        dir = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        auto conn = db::open_database(dir / "quorvex.db");
        if (!conn) std::abort();
        db = std::make_unique<Guarded<db::Connection>>(std::move(*conn));
    }
    ~Scratch() {
        db.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

void BM_SaveTwentyMebibyteProject(benchmark::State& state) {
    Scratch s("craft-project-bench");
    craft::CraftService craft(*s.db);
    models::StoredCraftProject project;
    project.name = "Banner";
    project.kind = models::CraftProjectKind::Sign;
    project.doc_json = object_of_size(20971520, 'd');
    project.meta_json = object_of_size(20971520, 'm');
    {
        auto conn = s.db->lock();
        if (!conn->execute_batch("CREATE TABLE scratch (doc TEXT NOT NULL, meta TEXT NOT NULL)"))
            std::abort();
    }
    double save_s = 0, insert_s = 0;
    for (auto _ : state) {
        save_s = bench::best_seconds(3, [&] {
            auto saved = craft.save_project(project);
            if (!saved) std::abort();
            project.id = saved->id;
        });
        insert_s = bench::best_seconds(3, [&] {
            auto conn = s.db->lock();
            auto tx = db::Transaction::begin(*conn);
            if (!tx) std::abort();
            if (!conn->execute("INSERT INTO scratch (doc, meta) VALUES (?1, ?2)",
                               {project.doc_json, project.meta_json}))
                std::abort();
            if (!tx->commit()) std::abort();
        });
    }
    state.counters["save_s"] = save_s;
    state.counters["scratch_insert_s"] = insert_s;
    state.counters["ratio"] = save_s / insert_s;
}
BENCHMARK(BM_SaveTwentyMebibyteProject)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ListFiveHundredProjects(benchmark::State& state) {
    Scratch s("craft-list-bench");
    craft::CraftService craft(*s.db);
    models::StoredCraftProject project;
    project.kind = models::CraftProjectKind::Sticker;
    project.doc_json = object_of_size(1048576, 'd');
    project.meta_json = "{}";
    for (int i = 0; i < 500; ++i) {
        project.id.clear();
        project.name = "Sheet " + std::to_string(i);
        if (!craft.save_project(project)) std::abort();
    }
    for (auto _ : state) {
        auto listed = craft.list_projects();
        if (!listed || listed->size() != 500) std::abort();
        benchmark::DoNotOptimize(listed);
    }
}
BENCHMARK(BM_ListFiveHundredProjects)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

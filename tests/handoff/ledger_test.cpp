// The hand-off folders and the delivery ledger against a real, migrated database and real
// folders: what is stored, what outlives its job and folder, and a damaged ledger row.
#include <barrier>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "base/atomic_write.h"
#include "base/digest.h"
#include "db/handoff_repo.h"
#include "db/job_writes.h"
#include "db_records/records_db.h"
#include "handoff/service.h"

namespace quorvex::handoff {
namespace {

namespace fs = std::filesystem;

constexpr const char* artwork_id = "0b7f6c1e-2a44-4c1b-9d5e-6f1a2b3c4d5e";

class Ledger : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path staged = records_.dir / "artwork" / artwork_id / "original.png";
        fs::create_directories(staged.parent_path());
        std::ofstream(staged, std::ios::binary) << artwork_bytes_;
        records_.add_artwork(artwork_id, sha256_hex(artwork_bytes_));
        auto job = db::testing::sample_job("job-1", artwork_id);
        job.name = "Tee";
        ASSERT_TRUE(db::insert_job_row(records_.db, job));
    }

    models::HandoffFolder save(std::optional<std::string> id, const std::string& name,
                               std::optional<std::string> note = std::nullopt) {
        auto saved =
            db::save_handoff_folder_row(records_.db, std::move(id), name, hot_.path().string(), note);
        EXPECT_TRUE(saved) << saved.error().message();
        return saved ? *saved : models::HandoffFolder{};
    }

    std::vector<models::HandoffDelivery> deliveries() {
        auto listed = db::list_handoff_delivery_rows(records_.db);
        EXPECT_TRUE(listed) << listed.error().message();
        return listed ? *listed : std::vector<models::HandoffDelivery>{};
    }

    db::testing::RecordsDb records_;
    quorvex::testing::TempDir hot_;
    HandoffService service_{records_.db, platform::DataLayout(records_.dir.path()), AppSearch{}};
    std::string artwork_bytes_ = "pretend PNG bytes";
};

TEST_F(Ledger, FolderEntriesAreTrimmedListedInByteOrderAndKeepTheirFirstSaveTime) {
    EXPECT_TRUE(db::list_handoff_folder_rows(records_.db)->empty());
    const auto b = save(std::nullopt, "  B  ", "   ");
    EXPECT_EQ(b.name, "B");
    EXPECT_EQ(b.note, std::nullopt);
    EXPECT_EQ(records_.text("SELECT note FROM handoff_folders"), "NULL");
    EXPECT_EQ(b.id.size(), 36u);

    const auto a = save(std::string(" my id "), "a", std::string(" laser room "));
    EXPECT_EQ(a.id, " my id ") << "a given id is used unchanged";
    EXPECT_EQ(a.note, "laser room");

    records_.exec("UPDATE handoff_folders SET created_at = 'first' WHERE id = ' my id '");
    save(std::string(" my id "), "a renamed");
    EXPECT_EQ(records_.text("SELECT created_at FROM handoff_folders WHERE id = ' my id '"), "first");
    EXPECT_EQ(records_.text("SELECT note FROM handoff_folders WHERE id = ' my id '"), "NULL");

    auto listed = db::list_handoff_folder_rows(records_.db);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].name, "B");
    EXPECT_EQ((*listed)[1].name, "a renamed");
    EXPECT_EQ((*listed)[1].created_at, "first");

    EXPECT_TRUE(db::delete_handoff_folder_row(records_.db, "no such id"));
    EXPECT_TRUE(db::delete_handoff_folder_row(records_.db, " my id "));
    EXPECT_EQ(db::list_handoff_folder_rows(records_.db)->size(), 1u);
    EXPECT_TRUE(fs::is_directory(hot_.path())) << "deleting an entry leaves the folder on disk";
}

TEST_F(Ledger, RefusedSavesWriteNothing) {
    std::ofstream(hot_ / "file") << "x";
    struct Case {
        std::string name, path, message;
    };
    const std::string missing = (hot_ / "missing").string();
    const std::string file = (hot_ / "file").string();
    for (const Case& c : std::vector<Case>{
             {" \t\u00a0", hot_.path().string(),
              "Invalid input: A handoff folder needs a name — it is how deliveries are told apart later."},
             {"Hot", "  " + missing + " ",
              "Invalid input: \"" + missing +
                  "\" is not an existing directory on this machine. Pick the folder the receiving software "
                  "actually watches — this app will not create one."},
             {"Hot", file,
              "Invalid input: \"" + file +
                  "\" is not an existing directory on this machine. Pick the folder the receiving software "
                  "actually watches — this app will not create one."}}) {
        auto saved = db::save_handoff_folder_row(records_.db, std::nullopt, c.name, c.path, std::nullopt);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message(), c.message);
    }
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(records_.text("SELECT COUNT(*) FROM handoff_folders"), "0");
}

TEST_F(Ledger, DeliveryIsRecordedAndOutlivesItsJobAndFolder) {
    EXPECT_EQ(service_.handoff_job("job-1", "nope").error().message(), "Not found: handoff folder nope");
    const auto folder = save(std::nullopt, "RIP hot folder");
    EXPECT_EQ(service_.handoff_job("job-9", folder.id).error().message(), "Not found: job 'job-9'");
    const std::string status_before = records_.text("SELECT status || quantity || queue_position FROM jobs");

    auto first = service_.handoff_job("job-1", folder.id);
    ASSERT_TRUE(first) << first.error().message();
    ASSERT_EQ(first->files.size(), 2u);
    EXPECT_EQ(first->files[0].file_name, "Tee.manifest.json");
    EXPECT_EQ(first->files[1].file_name, "Tee.png");
    EXPECT_EQ(first->bytes_total, static_cast<std::int64_t>(first->files[0].bytes + first->files[1].bytes));
    EXPECT_EQ(first->job_name, "Tee");
    EXPECT_EQ(first->folder_path, hot_.path().string());
    EXPECT_EQ(records_.text("SELECT status || quantity || queue_position FROM jobs"), status_before);

    auto second = service_.handoff_job("job-1", folder.id);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->files[1].file_name, "Tee-2.png");
    records_.exec("UPDATE handoff_deliveries SET delivered_at = '2000-01-01T00:00:00+00:00' WHERE id = ?1",
                  {first->id});
    auto listed = deliveries();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], *second) << "newest first";
    EXPECT_EQ(listed[1].files, first->files);

    ASSERT_TRUE(db::delete_handoff_folder_row(records_.db, folder.id));
    records_.exec("DELETE FROM jobs");
    listed = deliveries();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].folder_id, folder.id);
    EXPECT_EQ(listed[0].folder_path, hot_.path().string());
    EXPECT_EQ(listed[0].job_id, "job-1");
}

TEST_F(Ledger, FailedDeliveryWritesNoLedgerRow) {
    const auto folder = save(std::nullopt, "Gone soon");
    fs::remove_all(hot_.path());
    auto failed = service_.handoff_job("job-1", folder.id);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message().find("is not a directory this machine can see. Nothing was delivered"),
              std::string::npos);
    fs::create_directories(hot_.path());
    fs::remove_all(records_.dir / "artwork" / artwork_id);
    EXPECT_EQ(service_.handoff_job("job-1", folder.id).error().kind(), AppError::Kind::NotFound);
    EXPECT_TRUE(deliveries().empty());
    EXPECT_TRUE(fs::is_empty(hot_.path()));
}

TEST_F(Ledger, CorruptFilesJsonFailsTheWholeListing) {
    const auto folder = save(std::nullopt, "Hot");
    ASSERT_TRUE(service_.handoff_job("job-1", folder.id));
    ASSERT_TRUE(service_.handoff_job("job-1", folder.id));
    records_.exec(
        "UPDATE handoff_deliveries SET id = 'damaged', files_json = "
        "'[{\"fileName\":\"a\",\"sha256\":\"b\"}]' WHERE rowid = 1");
    auto listed = db::list_handoff_delivery_rows(records_.db);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().message(),
              "Handoff ledger row damaged has corrupt files_json (Serialization error: missing field `bytes` "
              "at line 1 column 30); refusing to return partial delivery evidence.");
    records_.exec("UPDATE handoff_deliveries SET files_json = 'not json' WHERE id = 'damaged'");
    EXPECT_EQ(db::list_handoff_delivery_rows(records_.db).error().kind(), AppError::Kind::Message);
}

// Holds every delivery's first manifest rename until all six have chosen their names, so that
// all six claim the same one at once.
std::barrier<>* all_chose = nullptr;
thread_local bool waited = false;
int meet_at_first_rename(const fs::path& target, WriteStep step) {
    if (step == WriteStep::Rename && target.filename().string().ends_with(".manifest.json") && !waited) {
        waited = true;
        all_chose->arrive_and_wait();
    }
    return 0;
}

TEST_F(Ledger, SixDeliveriesAtOnceEachTakeTheirOwnNameAndRow) {
    const auto folder = save(std::nullopt, "RIP hot folder");
    constexpr int deliveries_at_once = 6;
    std::barrier<> barrier(deliveries_at_once);
    all_chose = &barrier;
    set_write_step_hook(meet_at_first_rename);
    std::vector<Result<models::HandoffDelivery>> results(deliveries_at_once,
                                                         fail(AppError::message("not run")));
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < deliveries_at_once; ++i) {
            threads.emplace_back([&, i] { results[i] = service_.handoff_job("job-1", folder.id); });
        }
    }
    set_write_step_hook(nullptr);

    std::set<std::string> names;
    for (const auto& r : results) {
        ASSERT_TRUE(r) << r.error().message();
        ASSERT_EQ(r->files.size(), 2u);
        names.insert(r->files[1].file_name);
        const std::string stem = r->files[1].file_name.substr(0, r->files[1].file_name.size() - 4);
        EXPECT_EQ(r->files[0].file_name, stem + ".manifest.json") << "a manifest shares its artwork's stem";
    }
    EXPECT_EQ(names, (std::set<std::string>{"Tee.png", "Tee-2.png", "Tee-3.png", "Tee-4.png", "Tee-5.png",
                                            "Tee-6.png"}));
    EXPECT_EQ(deliveries().size(), 6u);
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(hot_.path())) {
        ++files;
        if (e.path().extension() == ".png") {
            std::ifstream in(e.path(), std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), artwork_bytes_)
                << "nothing overwritten";
        }
    }
    EXPECT_EQ(files, 12u) << "six artwork files and six manifests, nothing else";
}

}  // namespace
}  // namespace quorvex::handoff

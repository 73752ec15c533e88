// Print history and reprint on a real database: what a snapshot keeps, how the list reads, and
// how a reprint finds its artwork again and warns when its output may differ.
#include <filesystem>

#include <gtest/gtest.h>

#include "db/history_repo.h"
#include "db/job_repo.h"
#include "fixture.h"

namespace quorvex::jobs {
namespace {
using models::JobStatus;
using testing::Shop;

// A job printed once and recorded, as the status poll records a finished print.
models::JobData printed(Shop& shop, const std::string& name, std::uint32_t quantity = 1) {
    auto job = shop.ready(name, quantity);
    // Set before recording, because the snapshot is taken from the job passed in: history then
    // holds the finished status and the full count.
    job.status = JobStatus::Complete;
    job.completed_quantity = quantity;
    EXPECT_TRUE(db::update_job_row(shop.ctx->db, job));
    EXPECT_TRUE(db::record_print_history(shop.ctx->db, job));
    return job;
}

// For tests with exactly one recorded print; fails when there are none or several.
std::string only_entry_id(Shop& shop) {
    auto entries = shop.jobs->list_history_entries();
    EXPECT_TRUE(entries && entries->size() == 1);
    return entries->front().id;
}

// Records one job three times, as a watched print and as two system prints, then damages single
// rows to see how the list reacts.
TEST(PrintHistory, ListsNewestFirstAndNeverInPart) {
    Shop shop;
    EXPECT_TRUE(shop.jobs->list_history_entries()->empty());
    const auto job = printed(shop, "Tee");
    ASSERT_TRUE(db::record_print_history(shop.ctx->db, job, models::SystemPrint{"Office", std::nullopt}));
    ASSERT_TRUE(db::record_print_history(shop.ctx->db, job, models::SystemPrint{"Office", "Office-12"}));
    // Rows recorded at the same moment list with the higher id first.
    shop.sql("UPDATE print_history SET recorded_at = '2026-01-01T00:00:00+00:00'");

    auto entries = shop.jobs->list_history_entries();
    ASSERT_TRUE(entries) << entries.error().message();
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].id, "3");
    EXPECT_EQ((*entries)[0].system_print, (models::SystemPrint{"Office", "Office-12"}));
    EXPECT_EQ((*entries)[1].system_print, (models::SystemPrint{"Office", std::nullopt}));
    EXPECT_FALSE((*entries)[2].system_print);
    EXPECT_EQ((*entries)[2].job, job);
    EXPECT_EQ((*entries)[2].settings_hash, shop.raster_hash(job.id));
    // A hand-off without a spooler id is written with an explicit null; the key is not dropped.
    EXPECT_NE(json::to_text((*entries)[1]).find(R"("systemPrint":{"queue":"Office","spoolerJobId":null})"),
              std::string::npos);

    // A hand-off and an entry recorded without its printer name none.
    EXPECT_FALSE((*entries)[0].printer);
    EXPECT_NE(json::to_text((*entries)[2]).find(R"("printer":null)"), std::string::npos);

    // A spooler id without a queue is not a system print.
    shop.sql("UPDATE print_history SET system_print_queue = NULL WHERE id = 3");
    EXPECT_FALSE(shop.jobs->list_history_entries()->front().system_print);

    // Valid JSON, but an array where a job object is expected, so it parses and then fails to
    // decode. Rows 1 and 3 are still good, yet the whole list is refused.
    shop.sql("UPDATE print_history SET job_json = '[1,2]' WHERE id = 2");
    auto corrupt = shop.jobs->list_history_entries();
    ASSERT_FALSE(corrupt);
    EXPECT_TRUE(
        corrupt.error().message().starts_with("Print history record 2 is corrupt and cannot be decoded ("))
        << corrupt.error().message();
    EXPECT_TRUE(corrupt.error().message().ends_with(
        "). History is a production record — refusing to return partial results."));
}

// The board is recorded first and the simulator second, so the list, newest first, has them the
// other way round.
TEST(PrintHistory, KeepsThePrinterAWatchedPrintRanOn) {
    Shop shop;
    auto job = shop.ready("Tee");
    const models::HistoryPrinter board{"zuzur", "ZUZUR A3 (USB)", false};
    const models::HistoryPrinter sim{"simulator", "ZUZUR A3 Simulator", true};
    ASSERT_TRUE(db::record_print_history(shop.ctx->db, job, std::nullopt, board));
    ASSERT_TRUE(db::record_print_history(shop.ctx->db, job, std::nullopt, sim));
    auto entries = shop.jobs->list_history_entries();
    ASSERT_TRUE(entries) << entries.error().message();
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[1].printer, board);
    EXPECT_EQ((*entries)[0].printer, sim);
    EXPECT_NE(
        json::to_text((*entries)[0])
            .find(R"("printer":{"adapterId":"simulator","name":"ZUZUR A3 Simulator","simulated":true})"),
        std::string::npos);
    // A row whose name went missing still names its adapter.
    shop.sql("UPDATE print_history SET printer_name = NULL WHERE id = 1");
    // back() is the oldest row, id 1, recorded for the board. Its adapter id takes the place of
    // the missing name.
    EXPECT_EQ(shop.jobs->list_history_entries()->back().printer->name, "zuzur");
}

// Reprints a job of five pieces and checks which values come from the snapshot and which start
// anew.
TEST(Reprint, MakesANewQueuedJobFromTheSnapshot) {
    Shop shop;
    const auto job = printed(shop, "Tee", 5);
    // Turns the recorded status into a cancelled one: such an entry can be reprinted as well, and
    // its status must not carry over to the new job.
    shop.sql("UPDATE print_history SET job_json = replace(job_json, '\"COMPLETE\"', '\"CANCELED\"')");
    const std::string id = only_entry_id(shop);

    auto first = shop.jobs->reprint_history(id);
    ASSERT_TRUE(first) << first.error().message();
    // The streamed front() is evaluated only if the check fails, which is when there is a warning
    // to show.
    EXPECT_TRUE(first->warnings.empty()) << first->warnings.front();
    EXPECT_EQ(first->job.name, "Tee (reprint)");
    EXPECT_EQ(first->job.status, JobStatus::Preparing);
    EXPECT_EQ(first->job.quantity, 5u);
    // The quantity is taken over from the snapshot, the progress is not: 5 to print, 0 done.
    EXPECT_EQ(first->job.completed_quantity, 0u);
    EXPECT_EQ(first->job.artwork_id, job.artwork_id);
    EXPECT_EQ(first->job.settings, job.settings);
    EXPECT_EQ(first->job.queue_position, 1);
    // The reply must match the stored row in full, not just in the fields checked above.
    EXPECT_EQ(shop.stored(first->job.id), first->job);

    // Twice gives two jobs with the same name, and "+" reads as a sign.
    auto second = shop.jobs->reprint_history("+" + id);
    ASSERT_TRUE(second) << second.error().message();
    // The name is built from the snapshot's "Tee", so a second reprint does not pile up another
    // suffix.
    EXPECT_EQ(second->job.name, "Tee (reprint)");
    EXPECT_NE(second->job.id, first->job.id);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM print_history"), 1) << "a reprint never writes history";

    // "99" is well formed but has no row, and the last value is beyond the 64-bit range. All of
    // them get the same answer, quoting the input as it was given, so a leading space shows up in
    // the message.
    for (const std::string& bad :
         std::vector<std::string>{"abc", " " + id, "", "+", "99", "99999999999999999999"}) {
        SCOPED_TRACE(bad);
        auto refused = shop.jobs->reprint_history(bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "Not found: history entry '" + bad + "'");
    }
}

// The raster fingerprint of the new job is compared with the recorded one. A difference gives a
// warning, not a refusal, so the reprint still goes through.
TEST(Reprint, WarnsWhenTheOutputMayDiffer) {
    Shop shop;
    printed(shop, "Tee");
    const std::string id = only_entry_id(shop);
    const std::string differs =
        "This job's raster fingerprint differs from the one recorded at the original print — output may "
        "differ. Likely causes: the platen, printer profile, artwork, or assigned colour (ICC) profile "
        "changed since the original print, or the RIP algorithm was updated.";

    // The platen was edited since: the same settings now give another raster.
    shop.sql("UPDATE platens SET margin_left_mm = margin_left_mm + 1 WHERE id = 'platen-a4'");
    auto changed = shop.jobs->reprint_history(id);
    ASSERT_TRUE(changed) << changed.error().message();
    EXPECT_EQ(changed->warnings, std::vector<std::string>{differs});

    // The platen is still the edited one, but with nothing recorded there is nothing to compare:
    // the warning about the missing fingerprint comes instead of the other, not in addition.
    shop.sql("UPDATE print_history SET settings_hash = NULL");
    auto unrecorded = shop.jobs->reprint_history(id);
    ASSERT_TRUE(unrecorded);
    ASSERT_EQ(unrecorded->warnings.size(), 1u);
    EXPECT_TRUE(
        unrecorded->warnings[0].starts_with("No raster fingerprint was recorded for the original print"));
}

// Deletes the job and its artwork, tries the reprint without a replacement, then imports the same
// content again under a new name.
TEST(Reprint, RelinksADeletedArtworkByItsContent) {
    Shop shop;
    const auto job = printed(shop, "Tee");
    const std::string id = only_entry_id(shop);
    const std::string lost =
        "Invalid input: Cannot reprint \"Tee\": the artwork for this print is no longer in the library. "
        "Re-import the ORIGINAL file (identical content) and try again — reprint re-links by file checksum.";

    // The job goes first, so no job row refers to the artwork deleted next. The history entry
    // stays and is all the reprint has to work from.
    ASSERT_TRUE(shop.jobs->delete_job(job.id));
    shop.sql("DELETE FROM artwork WHERE id = ?1", {job.artwork_id});
    EXPECT_EQ(shop.jobs->reprint_history(id).error().message(), lost) << "nothing with that content yet";

    // Removes the old files as well as the row, so the reprint can only use the picture imported
    // next.
    std::filesystem::remove_all(shop.dir / "artwork" / job.artwork_id);
    const auto again = shop.import_picture("tee-again.png");  // the same bytes under another name
    // A new id rules out a match by id; only the checksum can connect the two.
    ASSERT_NE(again.id, job.artwork_id);
    auto relinked = shop.jobs->reprint_history(id);
    ASSERT_TRUE(relinked) << relinked.error().message();
    EXPECT_EQ(relinked->job.artwork_id, again.id);
    ASSERT_FALSE(relinked->warnings.empty());
    EXPECT_EQ(relinked->warnings.front(),
              "The original artwork library entry was deleted; this reprint uses \"tee-again.png\", whose "
              "file content is byte-identical to what was printed (verified by checksum).");
    EXPECT_EQ(relinked->warnings.size(), 1u) << "same content, same platen and profile: the same raster";

    // A row recorded before artwork fingerprints existed cannot be re-linked.
    shop.sql("UPDATE print_history SET artwork_sha256 = NULL");
    // The relinked job refers to the re-imported artwork, so it has to be deleted before that
    // artwork is.
    shop.sql("DELETE FROM jobs");
    shop.sql("DELETE FROM artwork");
    EXPECT_EQ(shop.jobs->reprint_history(id).error().message(), lost);
}

// Removes the profile first and then the platen, with a reprint after each, and checks which of
// them the refusal names.
TEST(Reprint, RefusesWhenThePlatenOrProfileIsGone) {
    Shop shop;
    printed(shop, "Tee");
    const std::string id = only_entry_id(shop);
    shop.sql("DELETE FROM jobs");
    shop.sql("PRAGMA foreign_keys = OFF");
    shop.sql("DELETE FROM printer_profiles WHERE id = 'zuzur-a3-l1800'");
    EXPECT_EQ(shop.jobs->reprint_history(id).error().message(),
              "Invalid input: Cannot reprint \"Tee\": printer profile 'zuzur-a3-l1800' no longer exists");
    // Now both are gone and the message names the platen, so the platen is looked up before the
    // profile.
    shop.sql("DELETE FROM platens WHERE id = 'platen-a4'");
    EXPECT_EQ(shop.jobs->reprint_history(id).error().message(),
              "Invalid input: Cannot reprint \"Tee\": platen 'platen-a4' no longer exists");
    // The jobs were cleared above, so any row here would have been left by a refused reprint.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM jobs"), 0);
}

}  // namespace
}  // namespace quorvex::jobs

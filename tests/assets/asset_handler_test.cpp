/*
 * Runs serve_asset over a small in-memory table and checks which stored file a request path gets,
 * with its content type, policy text and rewritten HTML. The fixture fills a Table with
 * zlib-packed files; a test then calls table() for the lookup object and passes it along with a
 * ServeContext that holds the base policy and the script hashes. The entries carry raw pointers to
 * the packed bytes, so the fixture's Table has to outlive the lookup object. Policy building and
 * script hashing are also tested directly, and the last test reads the table built into the
 * program.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <deque>
#include <regex>
#include <string>
#include <vector>

#include "assets/asset_handler.h"

namespace quorvex::assets {
namespace {

// A small table made the way the build makes the real one.
class Table {
public:
    // Packs the content as a zlib stream and keeps its unpacked length beside it, since the stream
    // itself does not record that length.
    void add(std::string path, const std::string& content) {
        auto& store = stored_.emplace_back();
        store.path = std::move(path);
        // compressBound gives the worst case, so compress2 cannot run out of room; the call then
        // overwrites size with the length it really used.
        uLongf size = compressBound(content.size());
        store.packed.resize(size);
        compress2(store.packed.data(), &size, reinterpret_cast<const Bytef*>(content.data()), content.size(),
                  9);
        // Cuts off the unused tail, because table() passes packed.size() on as the stream's
        // length.
        store.packed.resize(size);
        store.size = content.size();
    }
    AssetTable table() {
        // Starting from an empty list keeps a second call from entering each file twice.
        files_.clear();
        for (const auto& s : stored_)
            files_.push_back({s.path, s.packed.data(), s.packed.size(), s.size, nullptr, 0});
        return AssetTable(files_);
    }

private:
    struct Stored {
        std::string path;
        std::vector<unsigned char> packed;
        std::size_t size = 0;
    };
    // A deque does not move its elements when it grows at the end, so references to earlier
    // entries stay good after another add().
    std::deque<Stored> stored_;
    std::vector<EmbeddedFile> files_;
};

const std::string index_html =
    "<!doctype html><html><head><style "
    "nonce=\"__QUORVEX_STYLE_NONCE__\">body{}</style></head><body></body></html>";

ServeContext context() {
    ServeContext c;
    // There is no script-src here, so the policy has to gain one by itself; the two style sources
    // let a test see that the nonce lands between them.
    c.csp = {{"default-src", {"'self'"}}, {"style-src", {"'self'", "'unsafe-inline'"}}};
    c.injected_script_hashes = {"'sha256-injected'"};
    return c;
}

class AssetHandler : public ::testing::Test {
protected:
    AssetHandler() {
        files.add("/index.html", index_html);
        files.add("/assets/index-abc.js", "console.log(1)");
        files.add("/assets/index-abc.css", "body{}");
        files.add("/docs.html", "<html><head></head><body>docs</body></html>");
        files.add("/guide/index.html", "<html><head></head><body>guide</body></html>");
        files.add("/manifest.webmanifest", "{}");
    }
    Table files;
};

// An exact name wins, a trailing slash is dropped and %2D is decoded to "-". "/docs" finds
// "/docs.html" and "/guide" finds "/guide/index.html". A path that matches nothing,
// "/../../etc/passwd" included, gets the launch document and not an error.
TEST_F(AssetHandler, PathsResolveWithTheLaunchDocumentAsLastFallback) {
    const auto table = files.table();
    struct Case {
        const char* request;
        const char* served;
        const char* type;
    };
    for (const Case& c :
         {Case{"/", "/index.html", "text/html; charset=utf-8"},
          Case{"", "/index.html", "text/html; charset=utf-8"},
          Case{"/assets/index-abc.js", "/assets/index-abc.js", "text/javascript"},
          Case{"/assets/index-abc.css/", "/assets/index-abc.css", "text/css"},
          Case{"/assets/index%2Dabc.js", "/assets/index-abc.js", "text/javascript"},
          Case{"/docs", "/docs.html", "text/html; charset=utf-8"},
          Case{"/guide", "/guide/index.html", "text/html; charset=utf-8"},
          Case{"/workspace/laser", "/index.html", "text/html; charset=utf-8"},
          Case{"/../../etc/passwd", "/index.html", "text/html; charset=utf-8"},
          Case{"/manifest.webmanifest", "/manifest.webmanifest", "application/manifest+json"}}) {
        SCOPED_TRACE(c.request);
        auto res = serve_asset(table, c.request, context());
        ASSERT_TRUE(res) << res.error().message();
        EXPECT_EQ(res->served_path, c.served);
        EXPECT_EQ(res->content_type, c.type);
    }
    auto js = serve_asset(table, "/assets/index-abc.js", context());
    EXPECT_EQ(js->body, "console.log(1)");
    EXPECT_EQ(js->csp, "") << "only documents carry the policy";
}

TEST_F(AssetHandler, EachDocumentLoadGetsAFreshStyleNonceThatMatchesItsHeader) {
    const auto table = files.table();
    std::vector<std::string> nonces;
    for (int load = 0; load < 2; ++load) {
        auto res = serve_asset(table, "/", context());
        ASSERT_TRUE(res);
        std::smatch in_doc, in_header;
        // The match objects hold iterators into res->body and res->csp, so the nonce is copied
        // into nonces before res goes away at the end of the round.
        ASSERT_TRUE(std::regex_search(res->body, in_doc, std::regex("<style nonce=\"([0-9]+)\">")));
        // The pattern also fixes the order: the nonce stands after 'self' and before
        // 'unsafe-inline'.
        ASSERT_TRUE(std::regex_search(res->csp, in_header,
                                      std::regex("style-src 'self' 'nonce-([0-9]+)' 'unsafe-inline'")))
            << res->csp;
        EXPECT_EQ(in_doc[1], in_header[1]);
        EXPECT_EQ(res->body.find("__QUORVEX_STYLE_NONCE__"), std::string::npos);
        nonces.push_back(in_doc[1]);
    }
    EXPECT_NE(nonces[0], nonces[1]);
}

TEST_F(AssetHandler, ScriptSourcesGetSelfTheInjectedHashesAndTheHeadScript) {
    const auto table = files.table();
    auto c = context();
    c.head_script = "window.__QUORVEX_INVOKE_KEY__=\"k\";";
    auto res = serve_asset(table, "/", c);
    ASSERT_TRUE(res);
    // The head script goes directly after the opening head tag, ahead of the style element and
    // whatever else the page loads.
    EXPECT_NE(res->body.find("<head><script>window.__QUORVEX_INVOKE_KEY__=\"k\";</script><style"),
              std::string::npos)
        << res->body;
    // The hash is taken over the script text alone, without its tags, which is how a browser
    // computes it. The leading "; " shows that script-src is a directive of its own, added after
    // the configured ones.
    EXPECT_NE(res->csp.find("; script-src 'self' 'sha256-injected' " + script_hash_source(c.head_script)),
              std::string::npos)
        << res->csp;
}

TEST(DocumentPolicy, NoncesGoRightAfterSelfWhichIsAddedWhenMissing) {
    // Style nonces 7 and 8 go to style-src and script nonce 9 to script-src. Neither directive had
    // 'self' in the input, and script-src was not there at all.
    auto csp = document_policy({{"style-src", {"'unsafe-inline'"}}}, {7, 8}, {9}, {"'sha256-x'"});
    EXPECT_EQ(config::csp_text(csp),
              "style-src 'self' 'nonce-7' 'nonce-8' 'unsafe-inline'; script-src 'self' 'nonce-9' 'sha256-x'");
}

TEST(ScriptHash, IsTheBase64Sha256OfTheScript) {
    // printf 'alert(1)' | openssl dgst -sha256 -binary | base64
    EXPECT_EQ(script_hash_source("alert(1)"), "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='");
}

TEST(EmbeddedFiles, HoldTheLaunchDocument) {
    AssetTable table(embedded_files());
    auto res = serve_asset(table, "/", context());
    ASSERT_TRUE(res) << res.error().message();
    EXPECT_NE(res->body.find("Quorvex Redozu Vizera"), std::string::npos);
}

}  // namespace
}  // namespace quorvex::assets

// Handing files and links to other programs. The desktop's launchers (xdg-open, gio, gdbus) are
// fakes on $PATH that record their arguments: nothing real can be opened here. The link checks
// run on tables of what a hostile page could send.
#include "handoff/external_apps.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "handoff/fake_tools.h"
#include "testing/temp_dir.h"

namespace quorvex::handoff::external_app_tests {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& p, const std::string& content) {
    std::ofstream(p, std::ios::binary) << content;
}

// Saves the variables and the working folder a test changes, and puts them back.
class SavedEnvironment {
public:
    SavedEnvironment() {
        for (const char* name : {"PATH", "XDG_DATA_HOME", "XDG_DATA_DIRS", "LC_ALL"}) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        cwd_ = fs::current_path();
    }
    ~SavedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        fs::current_path(cwd_);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    fs::path cwd_;
};

class Launchers : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(home_ / "applications");
        fs::create_directories(system_ / "applications");
        ::setenv("PATH", bin_.c_str(), 1);
        ::setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
        ::setenv("XDG_DATA_DIRS", system_.path().c_str(), 1);
        ::unsetenv("LC_ALL");
        for (const char* tool : {"xdg-open", "gio", "gdbus"}) fake(tool);
    }

    std::filesystem::path fake(const std::string& name) { return tools_.add(name); }
    void exits(const std::string& tool, int status, const std::string& stderr_text = "") {
        tools_.exits(tool, status, stderr_text);
    }
    std::vector<std::string> ran(const std::string& tool) { return tools_.ran(tool); }

    SavedEnvironment saved_;
    testing::FakeTools tools_;
    const fs::path& bin_ = tools_.bin();
    quorvex::testing::TempDir home_, system_, work_;
};

TEST_F(Launchers, CatalogueFindsDesktopEntriesBeforeExecutables) {
    write_file(home_ / "applications" / "com.prusa3d.PrusaSlicer.desktop", "[Desktop Entry]\n");
    write_file(system_ / "applications" / "PrusaSlicer.desktop", "[Desktop Entry]\n");
    write_file(system_ / "applications" / "lightburn.desktop", "[Desktop Entry]\n");
    fake("lightburn");
    fake("cura");
    fs::create_directories(system_ / "applications" / "chitubox.desktop");  // a folder is no entry

    const auto apps = external_app_catalogue(AppSearch::from_environment());
    ASSERT_EQ(apps.size(), 15u);
    std::vector<std::string> ids;
    for (const auto& a : apps) ids.push_back(a.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"cricut-design-space", "epson-garment-creator", "xyzprint",
                                             "bambu-studio", "orca-slicer", "prusa-slicer", "cura",
                                             "creality-print", "qidi-studio", "qidi-print", "preform",
                                             "chitubox", "lightburn", "accurip", "silhouette-studio"}));
    std::map<std::string, std::optional<std::string>> installed;
    for (const auto& a : apps) installed[a.id] = a.installed_path;
    EXPECT_EQ(installed["prusa-slicer"],
              (home_ / "applications" / "com.prusa3d.PrusaSlicer.desktop").string());
    EXPECT_EQ(installed["lightburn"], (system_ / "applications" / "lightburn.desktop").string());
    EXPECT_EQ(installed["cura"], (bin_ / "cura").string());
    EXPECT_EQ(installed["chitubox"], std::nullopt);
    EXPECT_EQ(installed["accurip"], std::nullopt);
    EXPECT_EQ(apps[1].bundle_name, "GarmentCreator");
    EXPECT_EQ(apps[1].display_name, "Epson Garment Creator");
}

TEST_F(Launchers, FileOpensWithACataloguedProgramAsAnAbsolutePath) {
    const fs::path entry = home_ / "applications" / "com.bambulab.BambuStudio.desktop";
    write_file(entry, "[Desktop Entry]\n");
    write_file(work_ / "-rf.3mf", "model");
    fs::current_path(work_.path());
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);

    auto result = open_file_with_app(AppSearch::from_environment(), "bambu-studio", "-rf.3mf");
    ASSERT_TRUE(result) << result.error().message();
    const std::string abs = (work_ / "-rf.3mf").string();
    EXPECT_EQ(ran("gio"), (std::vector<std::string>{"gio", "<launch>", "<" + entry.string() + ">",
                                                    "<" + abs + ">", "LC_ALL=de_DE.UTF-8"}))
        << "a name beginning with \"-\" reaches the launcher as an absolute path, in the user's own locale";
    EXPECT_EQ(*result, (LaunchResult{"bambu-studio", "-rf.3mf",
                                     "gio launch \"" + entry.string() + "\" \"" + abs + "\"", true,
                                     "Bambu Studio was asked to open the file. What it does with it is "
                                     "between you and that program — this app cannot see inside it."}));

    // A program found only as an executable gets the file as its one argument.
    fake("cura");
    fs::create_symlink(work_ / "-rf.3mf", work_ / "link.3mf");
    result = open_file_with_app(AppSearch::from_environment(), "cura", (work_ / "link.3mf").string());
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(ran("cura"), (std::vector<std::string>{"cura", "<" + (work_ / "link.3mf").string() + ">",
                                                     "LC_ALL=de_DE.UTF-8"}));
    EXPECT_TRUE(result->launched);

    exits("gio", 2, "  gio: no such application \xff\n");
    result = open_file_with_app(AppSearch::from_environment(), "bambu-studio", abs);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->launched);
    EXPECT_EQ(result->detail, "The launcher refused: gio: no such application \xEF\xBF\xBD");
}

TEST_F(Launchers, RefusalsComeBeforeAnythingIsStarted) {
    write_file(home_ / "applications" / "lightburn.desktop", "[Desktop Entry]\n");
    fs::create_directories(work_ / "folder");
    struct Case {
        std::string app, file, message;
    };
    const std::string folder = (work_ / "folder").string();
    for (const Case& c : std::vector<Case>{
             {"Lightburn", folder, "Invalid input: No external app known as \"Lightburn\"."},
             {"accurip", "/no/such/file",
              "Invalid input: AccuRIP Emerald is not installed on this computer, so there is nothing to open "
              "the file with. Nothing was launched."},
             {"lightburn", folder,
              "Invalid input: \"" + folder + "\" is not a file that exists, so nothing was handed over."},
             {"lightburn", "/no/such/file",
              "Invalid input: \"/no/such/file\" is not a file that exists, so nothing was handed over."}}) {
        auto result = open_file_with_app(AppSearch::from_environment(), c.app, c.file);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.message);
    }
    auto reveal = show_in_file_manager(folder);
    ASSERT_FALSE(reveal);
    EXPECT_EQ(
        reveal.error().message(),
        "Invalid input: \"" + folder + "\" is not a file that exists, so the file manager was not opened.");
    EXPECT_TRUE(ran("gio").empty());
    EXPECT_TRUE(ran("gdbus").empty());
}

TEST_F(Launchers, RevealAsksTheFileManagerThenFallsBackToTheFolder) {
    const fs::path file = work_ / "it's a #1 print.png";
    write_file(file, "png");
    auto result = show_in_file_manager(file.string());
    ASSERT_TRUE(result) << result.error().message();
    const std::string uri = "file://" + work_.path().string() + "/it%27s%20a%20%231%20print.png";
    EXPECT_EQ(
        ran("gdbus"),
        (std::vector<std::string>{
            "gdbus", "<call>", "<--session>", "<--dest>", "<org.freedesktop.FileManager1>", "<--object-path>",
            "</org/freedesktop/FileManager1>", "<--method>", "<org.freedesktop.FileManager1.ShowItems>",
            "<--timeout>", "<10>", "<['" + uri + "']>", "<>", "LC_ALL="}));
    EXPECT_TRUE(ran("xdg-open").empty());
    EXPECT_EQ(result->app_id, "finder");
    EXPECT_TRUE(result->launched);
    EXPECT_EQ(result->detail, "The file manager was asked to show the exported file.");

    exits("gdbus", 1, "Error: The name org.freedesktop.FileManager1 was not provided by any .service files");
    result = show_in_file_manager(file.string());
    ASSERT_TRUE(result);
    EXPECT_EQ(ran("xdg-open"),
              (std::vector<std::string>{"xdg-open", "<" + work_.path().string() + ">", "LC_ALL="}));
    EXPECT_TRUE(result->launched);
    EXPECT_EQ(result->command, "xdg-open \"" + work_.path().string() + "\"");

    exits("xdg-open", 4, "xdg-open: no method available for opening it\n");
    result = show_in_file_manager(file.string());
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->launched);
    EXPECT_EQ(result->detail, "The file manager refused: xdg-open: no method available for opening it");

    fs::remove(bin_ / "xdg-open");
    result = show_in_file_manager(file.string());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Could not run `xdg-open`: No such file or directory (os error 2)");
}

TEST_F(Launchers, LinksReachTheDefaultHandlerNormalised) {
    EXPECT_EQ(open_external_url("  HTTPS://@example.com/a?b=1#c \n"), true);
    EXPECT_EQ(ran("xdg-open"),
              (std::vector<std::string>{"xdg-open", "<https://example.com/a?b=1#c>", "LC_ALL="}));
    EXPECT_EQ(open_mailto("MAILTO:shop@example.com?subject=Proof%20ready"), true);
    EXPECT_EQ(
        ran("xdg-open"),
        (std::vector<std::string>{"xdg-open", "<mailto:shop@example.com?subject=Proof%20ready>", "LC_ALL="}));
    exits("xdg-open", 3);
    EXPECT_EQ(open_external_url("https://example.com"), false);
    EXPECT_EQ(open_external_url("http://example.com").error().message(),
              "Invalid input: Only https links can be opened from this app. Nothing was opened.");
    EXPECT_TRUE(ran("xdg-open").size() == 3) << "only the accepted link reached the handler";
}

TEST(LinkChecks, HttpsLinks) {
    const std::string invalid = "Invalid input: That is not a valid link, so nothing was opened.";
    const std::string not_https =
        "Invalid input: Only https links can be opened from this app. Nothing was opened.";
    const std::string login =
        "Invalid input: Links carrying a user name or password are refused. Nothing was opened.";
    struct Case {
        std::string url, result;  // the link opened, or the refusal
    };
    for (const Case& c :
         std::vector<Case>{{"https://example.com/proof?id=7#top", "https://example.com/proof?id=7#top"},
                           {"\t HTTPS://example.com \u00a0", "https://example.com/"},
                           {"https://@example.com/", "https://example.com/"},
                           {"http://example.com", not_https},
                           {"ftp://example.com/x", not_https},
                           {"file:///etc/passwd", not_https},
                           {"https://user@example.com", login},
                           {"https://user:secret@example.com", login},
                           {"https://:secret@example.com", login},
                           {"https://", invalid},
                           {"example.com", invalid},
                           {"", invalid},
                           {"javascript:alert(1)", invalid},
                           {"https://exa mple.com/", invalid},
                           {"https://example.com\r\nX: y", invalid},
                           {std::string("https://example.com\0.evil.test", 31), invalid},
                           {"https://example.com:99999/", invalid}}) {
        SCOPED_TRACE(c.url);
        auto checked = checked_https_link(c.url);
        EXPECT_EQ(checked ? *checked : checked.error().message(), c.result);
    }
}

TEST(LinkChecks, MailtoLinks) {
    const std::string one =
        "Invalid input: An email link must address exactly one recipient. Nothing was opened.";
    const std::string extra =
        "Invalid input: Extra recipients are refused in an email link. Nothing was opened.";
    const std::string invalid = "Invalid input: That is not a valid email link, so nothing was opened.";
    const std::string too_long = "Invalid input: That email is too long to open. Copy the request instead.";
    const std::string padding(8000 - std::string("mailto:a@example.com?body=").size(), 'x');
    struct Case {
        std::string url, result;
    };
    for (const Case& c : std::vector<Case>{
             {"mailto:a@example.com", "mailto:a@example.com"},
             {" MAILTO:a@example.com?subject=Hi+there&body=x%20y ",
              "mailto:a@example.com?subject=Hi+there&body=x%20y"},
             {"mailto:a@example.com?subject=a;cc=b", "mailto:a@example.com?subject=a;cc=b"},
             {"mailto:a@example.com?body=" + padding, "mailto:a@example.com?body=" + padding},
             {"mailto:a@example.com?body=" + padding + "x", too_long},
             {"mailto:a@x.com,b@y.com", one},
             {"mailto:a@x.com;b@y.com", one},
             {"mailto:ax.com", one},
             {"mailto:a%40x@y.com", one},
             {"mailto:a@b@y.com", one},
             {"mailto:", one},
             {"mailto:a@x.com?cc=b@y.com", extra},
             {"mailto:a@x.com?subject=s&&BCC=b@y.com", extra},
             {"mailto:a@x.com?%74o=b@y.com", extra},
             {"mailto:a@x.com?C%43", extra},
             {"https://a@x.com", "Invalid input: Only mailto links are opened here. Nothing was opened."},
             {"a@x.com", invalid},
             {"mailto:a b@x.com", invalid},
             {"mailto:a@x.com?subject=Caf\xC3\xA9", invalid}}) {
        SCOPED_TRACE(c.url.substr(0, 60));
        auto checked = checked_mailto_link(c.url);
        EXPECT_EQ(checked ? *checked : checked.error().message(), c.result);
    }
}

}  // namespace
}  // namespace quorvex::handoff::external_app_tests

namespace quorvex::handoff::external_app_tests {
namespace {

TEST_F(Launchers, APrintPageOpensOnlyWhenItIsASavedPicture) {
    write_file(work_ / "page.PNG", "png");
    auto opened = open_print_page((work_ / "page.PNG").string());
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(ran("xdg-open"),
              (std::vector<std::string>{"xdg-open", "<" + (work_ / "page.PNG").string() + ">", "LC_ALL="}));

    fs::create_directories(work_ / "x.png");
    write_file(work_ / "x.png.txt", "text");
    write_file(work_ / "-x.png", "png");
    fs::current_path(work_.path());
    for (const std::string& path :
         {(work_ / "x.png").string(), (work_ / "x.png.txt").string(), (work_ / "missing.png").string(),
          std::string("-x.png"), std::string("page.PNG"), std::string()}) {
        SCOPED_TRACE(path);
        auto refused = open_print_page(path);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(),
                  "Invalid input: \"" + path + "\" is not a saved print page, so nothing was opened.");
    }
    EXPECT_TRUE(ran("xdg-open").empty()) << "no refused path reached the launcher";

    exits("xdg-open", 4, "  no viewer for image/png \n");
    auto failed = open_print_page((work_ / "page.PNG").string());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "The print page could not be opened: no viewer for image/png");
}

}  // namespace
}  // namespace quorvex::handoff::external_app_tests

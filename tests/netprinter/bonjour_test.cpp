// The announcement readers and the fixed-time runner. Announcements are outside input: every
// table holds the hostile forms next to the ordinary ones.
#include "netprinter/bonjour.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace quorvex::netprinter {
namespace {

using Names = std::vector<std::string>;

// Flattens each instance to "name|type", which keeps the tables short and failures readable. List
// order is kept, so the tests also check the order of the instances. Interfaces and domain are
// left out, so a test that depends on those has to compare the fields or whole instances instead.
Names names_of(const std::vector<BonjourInstance>& list) {
    Names out;
    for (const auto& i : list) out.push_back(i.name + "|" + i.service_type);
    return out;
}

// One table row: `what` is printed when the row fails, `text` is the tool's raw output, and
// `expected` holds strings in the form names_of builds. An empty `expected` means the reader must
// recognise nothing in the text and still return normally.
struct ListingCase {
    const char* what;
    std::string text;
    Names expected;
};

TEST(BonjourListing, ClassicBrowseListing) {
    // The column title line has more words than a real entry needs, so a reader that only counted
    // fields would list it as a printer. What sets it apart is the second word, which is neither
    // Add nor Rmv.
    const std::string head =
        "Browsing for _ipp._tcp\nDATE: ---Wed 16 Dec 2026---\n 9:00:00.000  ...STARTING...\nTimestamp     "
        "A/R    Flags  if Domain               Service Type         Instance Name\n";
    // The columns are time, action, flags, interface, domain, type and name; the name runs to the
    // end of the line and may hold spaces. Add puts an instance on one interface and Rmv takes it
    // off that one alone. In the second row A is added on 4 and 5 and removed on 4, so 5 keeps it
    // listed. In the third row A loses both, which leaves B and C in the order they were added.
    const ListingCase cases[] = {
        {"heading lines are dropped",
         head + " 9:00:01.000  Add        2   4 local.               _ipp._tcp.           Office Printer\n",
         {"Office Printer|_ipp._tcp"}},
        {"removed on one of two interfaces stays",
         " 1  Add 3 4 local. _ipp._tcp. A\n 1  Add 2 5 local. _ipp._tcp. A\n 1  Rmv 0 4 local. _ipp._tcp. "
         "A\n",
         {"A|_ipp._tcp"}},
        {"removed on both disappears, order kept",
         "1 Add 3 4 local. _ipp._tcp. A\n1 Add 3 4 local. _ipp._tcp. B\n1 Add 3 5 local. _ipp._tcp. A\n1 Rmv "
         "0 4 local. _ipp._tcp. A\n1 Rmv 0 5 local. _ipp._tcp. A\n1 Add 3 4 local. _ipp._tcp. C\n",
         {"B|_ipp._tcp", "C|_ipp._tcp"}},
        {"Rmv of an instance never added", "1 Rmv 0 4 local. _ipp._tcp. Ghost\n", {}},
        {"CR LF line ends",
         "1 Add 3 4 local. _ipp._tcp. A\r\n1 Add 3 4 local. _ipps._tcp. A\r\n",
         {"A|_ipp._tcp", "A|_ipps._tcp"}},
        {"sixth field followed only by whitespace", "1 Add 3 4 local. _ipp._tcp.   \t\n", {}},
        {"line cut short", "1 Add 3 4 local.", {}},
        {"unknown action", "1 Upd 3 4 local. _ipp._tcp. A\n", {}},
        {"non-ASCII, dots, semicolons and backslashes stay in the name",
         "1 Add 3 4 local. _ipp._tcp. Drucker Küche; 2.OG \\ links\n",
         {"Drucker Küche; 2.OG \\ links|_ipp._tcp"}},
        {"invalid UTF-8 bytes are kept as they are seen",
         "1 Add 3 4 local. _ipp._tcp. A\xff\n",
         {"A\xff|_ipp._tcp"}},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after one fails, and `c.what` tells
    // which row it was.
    for (const auto& c : cases) EXPECT_EQ(names_of(parse_browse_listing(c.text)), c.expected) << c.what;
}

TEST(BonjourListing, ClassicBrowseKeepsInterfacesAndDomain) {
    // The same Add twice must give one instance with interface 4 recorded once; a second record of
    // 4 could outlive the Rmv that ends it. The flags column (3) must not be taken for the
    // interface.
    const auto list = parse_browse_listing("1 Add 3 4 local. _ipp._tcp. A\n1 Add 3 4 local. _ipp._tcp. A\n");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].interfaces, Names{"4"});
    // The domain keeps its trailing dot here, while the service type loses its own: the tables
    // above expect `_ipp._tcp` from `_ipp._tcp.`.
    EXPECT_EQ(list[0].domain, "local.");
}

// A row for the resolve readers. An `expected` of nullopt means no usable address was found, which
// differs from an address with no TXT entries. The initialisers below give host, port, TXT pairs
// in order and, last, the numeric address, which the classic answer does not carry.
struct ResolveCase {
    const char* what;
    std::string text;
    std::optional<BonjourAddress> expected;
};

TEST(BonjourListing, ClassicResolveAnswer) {
    // Ends just before the host, so each row supplies only the host, the port and what follows.
    // The first line names the instance too, but has no "can be reached at", so it must not be
    // read as the answer.
    const std::string reached =
        "Lookup Office._ipp._tcp.local\n9:00:00.000  Office._ipp._tcp.local. can be reached at ";
    const ResolveCase cases[] = {
        {"trailing dots leave the host", reached + "printer.local.:631 (interface 4)\n",
         BonjourAddress{"printer.local", 631, {}, std::nullopt}},
        {"port 0 is no address", reached + "printer.local:0\n", std::nullopt},
        {"port above 65535", reached + "printer.local:65536\n", std::nullopt},
        {"leading plus accepted", reached + "printer.local:+80\n",
         BonjourAddress{"printer.local", 80, {}, {}}},
        {"no colon", reached + "printer.local\n", std::nullopt},
        {"no word", reached + "\n", std::nullopt},
        {"no line", "nothing here\n", std::nullopt},
        {"TXT escapes, bare keys, empty words",
         reached + "p.local:80\n txtvers=1  note=a\\032b c\\ d flag\r\n",
         BonjourAddress{"p.local", 80, {{"txtvers", "1"}, {"note", "a b"}, {"c d", ""}, {"flag", ""}}, {}}},
        {"decimal escape above 255 and a final backslash", reached + "p.local:80\n k=\\999x v\\\n",
         BonjourAddress{"p.local", 80, {{"k", "\xEF\xBF\xBDx"}, {"v\\", ""}}, {}}},
        {"a line beginning with a letter is no TXT line", reached + "p.local:80\nk=v\n",
         BonjourAddress{"p.local", 80, {}, {}}},
        {"first '=' splits key and value", reached + "p.local:80\n path=/a=b\n",
         BonjourAddress{"p.local", 80, {{"path", "/a=b"}}, {}}},
        {"IPv6-looking host splits at the last colon", reached + "fe80::1:8080\n",
         BonjourAddress{"fe80::1", 8080, {}, {}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_resolve_answer(c.text), c.expected) << c.what;
}

TEST(AvahiListing, BrowseLines) {
    // A line needs exactly six fields, so a missing domain or an extra semicolon drops it. An
    // escape takes three decimal digits and no more: `\0592` is a semicolon followed by the digit
    // 2. `\195\188` are the two bytes of one letter, so UTF-8 can only be checked once the whole
    // name is decoded; checked byte by byte, both would be replaced. A lone `\255` does become the
    // replacement character, unlike the raw invalid byte the classic listing keeps.
    const ListingCase cases[] = {
        {"escaped name decoded",
         "+;lo;IPv4;Office\\032Printer\\0592\\.OG\\\\x;_ipp._tcp;local\n",
         {"Office Printer;2.OG\\x|_ipp._tcp"}},
        {"UTF-8 name from decimal bytes", "+;lo;IPv4;K\\195\\188che;_ipp._tcp;local\n", {"Küche|_ipp._tcp"}},
        {"invalid bytes replaced", "+;lo;IPv4;A\\255;_ipp._tcp;local\n", {"A\xEF\xBF\xBD|_ipp._tcp"}},
        {"removed on one protocol stays",
         "+;lo;IPv4;A;_ipp._tcp;local\n+;lo;IPv6;A;_ipp._tcp;local\n-;lo;IPv4;A;_ipp._tcp;local\n",
         {"A|_ipp._tcp"}},
        {"removed on every interface and protocol goes",
         "+;lo;IPv4;A;_ipp._tcp;local\n+;eth0;IPv4;A;_ipp._tcp;local\n+;lo;IPv4;B;_ipp._tcp;local\n-;eth0;"
         "IPv4;A;_ipp._tcp;local\n-;lo;IPv4;A;_ipp._tcp;local\n",
         {"B|_ipp._tcp"}},
        {"removal of an instance never added", "-;lo;IPv4;Ghost;_ipp._tcp;local\n", {}},
        {"removal on a place never added",
         "+;lo;IPv4;A;_ipp._tcp;local\n-;eth0;IPv4;A;_ipp._tcp;local\n",
         {"A|_ipp._tcp"}},
        {"resolved and unknown lines ignored",
         "=;lo;IPv4;A;_ipp._tcp;local;p.local;10.0.0.1;631;\nFailed to create client object: Daemon not "
         "running\n",
         {}},
        {"cut short", "+;lo;IPv4;A;_ipp._tcp\n+;lo;IPv4;B", {}},
        {"empty name", "+;lo;IPv4;;_ipp._tcp;local\n", {}},
        {"a raw semicolon after the domain", "+;lo;IPv4;A;_ipp._tcp;local;x\n", {}},
        {"CR LF and trailing type dot", "+;lo;IPv4;A;_ipp._tcp.;local\r\n", {"A|_ipp._tcp"}},
        {"spaces are kept in a raw name", "+;lo;IPv4;A B;_ipp._tcp;local\n", {"A B|_ipp._tcp"}},
    };
    for (const auto& c : cases) EXPECT_EQ(names_of(parse_avahi_browse(c.text)), c.expected) << c.what;
}

TEST(AvahiListing, ResolveLines) {
    // Differs from v4 only in protocol and address, so joining the two shows the choice between
    // addresses and nothing else.
    const std::string v6 = "=;lo;IPv6;Office\\032Printer;_ipp._tcp;local;printer.local;fe80::1;631;\"a=1\"\n";
    const std::string v4 =
        "=;lo;IPv4;Office\\032Printer;_ipp._tcp;local;printer.local;10.77.0.1;631;\"a=1\"\n";
    // Host, address, port and TXT strings follow the six browse fields. A semicolon inside a
    // quoted TXT string is data, so `semi=a;b` stays whole, and an empty string yields no entry.
    // Damage in the TXT part costs only the broken string, while a bad port, address or host costs
    // the line. The row with five bad lines gives each a different defect, so it expects nullopt
    // only if all five checks hold.
    const ResolveCase cases[] = {
        {"IPv4 preferred over an earlier IPv6 line", v6 + v4,
         BonjourAddress{"printer.local", 631, {{"a", "1"}}, "10.77.0.1"}},
        {"IPv6 alone", v6, BonjourAddress{"printer.local", 631, {{"a", "1"}}, "fe80::1"}},
        {"TXT order and escapes",
         "=;lo;IPv4;Office\\032Printer;_ipp._tcp;local;printer.local.;10.77.0.1;80;\"path=/\" \"note=say "
         "\\\"hi\\\" \\\\ ok\" \"bare\" \"u=\\195\\188\" \"\" \"semi=a;b\"\n",
         BonjourAddress{
             "printer.local",
             80,
             {{"path", "/"}, {"note", "say \"hi\" \\ ok"}, {"bare", ""}, {"u", "ü"}, {"semi", "a;b"}},
             "10.77.0.1"}},
        {"a TXT string cut short is dropped",
         "=;lo;IPv4;Office\\032Printer;_ipp._tcp;local;p.local;10.77.0.1;80;\"a=1\" \"b=\n",
         BonjourAddress{"p.local", 80, {{"a", "1"}}, "10.77.0.1"}},
        {"other instances and types are not this one",
         "=;lo;IPv4;Office;_ipp._tcp;local;a.local;10.0.0.2;631;\n=;lo;IPv4;Office\\032Printer;_ipps._tcp;"
         "local;b.local;10.0.0.3;631;\n",
         std::nullopt},
        {"port 0, no address, a bad address, no host, cut short",
         "=;lo;IPv4;Office\\032Printer;_ipp._tcp;local;p.local;10.0.0.1;0;\n=;lo;IPv4;Office\\032Printer;_"
         "ipp._tcp;local;p.local;;631;\n=;lo;IPv4;Office\\032Printer;_ipp._tcp;local;p.local;p.evil;631;\n=;"
         "lo;IPv4;Office\\032Printer;_ipp._tcp;local;;10.0.0.1;631;\n=;lo;IPv4;Office\\032Printer;_ipp._tcp;"
         "local;p.local;10.0.0.1\n",
         std::nullopt},
        {"a host of 300 bytes is read (the host check refuses it later)",
         "=;lo;IPv4;Office\\032Printer;_ipp._tcp;local;" + std::string(300, 'h') + ";10.0.0.1;631;\n",
         BonjourAddress{std::string(300, 'h'), 631, {}, "10.0.0.1"}},
    };
    // Each row asks for the same decoded name and type; the text alone decides the result.
    for (const auto& c : cases)
        EXPECT_EQ(parse_avahi_resolve(c.text, "Office Printer", "_ipp._tcp"), c.expected) << c.what;
}

// Lines captured from a private avahi-daemon 0.8 (lo, and a veth pair with IPv4 and IPv6), as
// `avahi-browse --parsable --no-db-lookup` printed them: a PrusaLink printer whose name has a
// space, a semicolon, a dot, a backslash and an accented letter, and one ("Loop") that went away
// while the browse ran. Avahi prints a service's TXT strings last published first.
constexpr const char* captured_browse = R"(+;veth0;IPv6;Loop;_prusalink._tcp;local
+;veth0;IPv6;Shop\032Printer\059\032Mk\.4\032\\\032caf\195\169;_prusalink._tcp;local
+;veth0;IPv4;Loop;_prusalink._tcp;local
+;veth0;IPv4;Shop\032Printer\059\032Mk\.4\032\\\032caf\195\169;_prusalink._tcp;local
+;veth1;IPv6;Loop;_prusalink._tcp;local
+;veth1;IPv6;Shop\032Printer\059\032Mk\.4\032\\\032caf\195\169;_prusalink._tcp;local
+;veth1;IPv4;Loop;_prusalink._tcp;local
+;veth1;IPv4;Shop\032Printer\059\032Mk\.4\032\\\032caf\195\169;_prusalink._tcp;local
+;lo;IPv4;Loop;_prusalink._tcp;local
+;lo;IPv4;Shop\032Printer\059\032Mk\.4\032\\\032caf\195\169;_prusalink._tcp;local
-;veth1;IPv6;Loop;_prusalink._tcp;local
-;veth0;IPv6;Loop;_prusalink._tcp;local
-;veth0;IPv4;Loop;_prusalink._tcp;local
-;veth1;IPv4;Loop;_prusalink._tcp;local
-;lo;IPv4;Loop;_prusalink._tcp;local
)";

// Holds both `+` and `=` lines, as a resolve run prints them, so it serves both readers: the
// browse reader takes its three places from the `+` lines and the resolve reader its address from
// the `=` lines. The delimited literal starts right after the parenthesis, so there is no blank
// first line, and the backslashes are the tool's own.
constexpr const char* captured_resolve =
    R"(+;veth0;IPv6;Shop\032Printer\059\032Mk\.4\032\\\032caf\195\169;_prusalink._tcp;local
+;veth0;IPv4;Shop\032Printer\059\032Mk\.4\032\\\032caf\195\169;_prusalink._tcp;local
+;lo;IPv4;Shop\032Printer\059\032Mk\.4\032\\\032caf\195\169;_prusalink._tcp;local
=;veth0;IPv6;Shop\032Printer\059\032Mk\.4\032\\\032caf\195\169;_prusalink._tcp;local;printer.local;10.77.1.1;8080;"txtvers=1" "flag" "empty=" "note=say \"hi\" \\ ok" "path=/"
=;veth0;IPv4;Shop\032Printer\059\032Mk\.4\032\\\032caf\195\169;_prusalink._tcp;local;printer.local;10.77.1.1;8080;"txtvers=1" "flag" "empty=" "note=say \"hi\" \\ ok" "path=/"
=;lo;IPv4;Shop\032Printer\059\032Mk\.4\032\\\032caf\195\169;_prusalink._tcp;local;printer.local;10.77.1.1;8080;"txtvers=1" "flag" "empty=" "note=say \"hi\" \\ ok" "path=/"
)";

// With both an A and an AAAA record for the host, Avahi may answer the IPv6 address on an IPv4 line.
constexpr const char* captured_v6_answer =
    R"(=;lo;IPv4;Shop\032Printer\059\032Mk\.4\032\\\032caf\195\169;_prusalink._tcp;local;printer.local;fd00::1;8080;"q=\"x\\y" "path=/"
)";

// Control bytes and non-ASCII letters in the name and the TXT strings; a host that resolves to
// loopback; the daemon gone.
constexpr const char* captured_kitchen = R"(+;lo;IPv4;K\195\188che\009tab;_ipp._tcp;local
=;lo;IPv4;K\195\188che\009tab;_ipp._tcp;local;printer.local;10.77.0.1;631;"rp=Ru\195\159" "ctl=x\001y" "tab=a\009b" "u=\195\188"
)";
// Nowhere has a `+` line but no `=` line, which is how an instance that was seen but did not
// resolve looks. Loop's answer ends right after the port's semicolon and must give an empty TXT
// list rather than count as cut short.
constexpr const char* captured_loop = R"(+;lo;IPv4;Loop;_moonraker._tcp;local
+;lo;IPv4;Nowhere;_moonraker._tcp;local
=;lo;IPv4;Loop;_moonraker._tcp;local;loop.local;127.0.0.1;7125;
)";
// A host with only a link-local IPv6 address (on veth0): Avahi prints it without its interface, on
// every line, the IPv4 one on lo included.
constexpr const char* captured_link_local =
    R"(=;veth0;IPv6;LL;_moonraker._tcp;local;ll.local;fe80::ec4d:cdff:fea1:c2f;7125;
=;veth1;IPv6;LL;_moonraker._tcp;local;ll.local;fe80::ec4d:cdff:fea1:c2f;7125;
=;lo;IPv4;LL;_moonraker._tcp;local;ll.local;fe80::ec4d:cdff:fea1:c2f;7125;
)";
// Neither reader treats this as an error: browsing gives an empty list and resolving gives
// nullopt. Reporting the failure is left to the runner, tested further down.
constexpr const char* captured_no_daemon = "Failed to create client object: Daemon not running\n";

// The decoded form of the escaped name in the captures: `\032` is a space, `\059` a semicolon,
// `\.` a dot, `\\` one backslash and `\195\169` the bytes C3 A9.
const std::string shop = "Shop Printer; Mk.4 \\ caf\xC3\xA9";

// Cuts a capture after its nth line and keeps that line's newline, so the result looks like a run
// stopped at that moment. Text with fewer lines comes back whole. It expects n of at least 1 and a
// first line that is not empty, because the first search starts at index 1.
std::string first_lines(std::string_view text, std::size_t n) {
    std::size_t at = 0;
    for (; n > 0 && at != std::string_view::npos; --n) at = text.find('\n', at + 1);
    return std::string(text.substr(0, at == std::string_view::npos ? text.size() : at + 1));
}

TEST(AvahiListing, BrowseLinesCapturedFromTheDaemon) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<BonjourInstance> expected;
    };
    // The order is that of the `+` lines in captured_browse. Instances are compared whole below,
    // so the order of places counts as well as the set.
    const std::vector<std::string> everywhere{"veth0/IPv6", "veth0/IPv4", "veth1/IPv6", "veth1/IPv4",
                                              "lo/IPv4"};
    // The first 13 lines are ten additions and three removals of Loop, on veth1/IPv6, veth0/IPv6
    // and veth0/IPv4, which leaves it on veth1/IPv4 and lo/IPv4. The two later lines remove those
    // as well. The literal for the name with a tab is split after `\xBC` because the next letter,
    // c, is a hex digit and would be read as part of the escape.
    const Case cases[] = {
        {"each (interface, protocol) is a place; gone from all five, Loop is gone",
         captured_browse,
         {{shop, "_prusalink._tcp", "local", everywhere}}},
        {"removed from three places, Loop stays where it is still announced",
         first_lines(captured_browse, 13),
         {{"Loop", "_prusalink._tcp", "local", {"veth1/IPv4", "lo/IPv4"}},
          {shop, "_prusalink._tcp", "local", everywhere}}},
        {"the resolve run's own browse lines",
         captured_resolve,
         {{shop, "_prusalink._tcp", "local", {"veth0/IPv6", "veth0/IPv4", "lo/IPv4"}}}},
        {"a tab and UTF-8 bytes",
         captured_kitchen,
         {{"K\xC3\xBC"
           "che\ttab",
           "_ipp._tcp",
           "local",
           {"lo/IPv4"}}}},
        {"no daemon", captured_no_daemon, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_avahi_browse(c.text), c.expected) << c.what;
}

TEST(AvahiListing, ResolveLinesCapturedFromTheDaemon) {
    struct Case {
        const char* what;
        std::string text;
        std::string name;
        std::string type;
        std::optional<BonjourAddress> expected;
    };
    // `flag` and `empty=` both end up with an empty value, so the parsed form no longer tells a
    // bare key from a key with nothing after the equals sign.
    const BonjourAddress shop_v4{
        "printer.local",
        8080,
        {{"txtvers", "1"}, {"flag", ""}, {"empty", ""}, {"note", "say \"hi\" \\ ok"}, {"path", "/"}},
        "10.77.1.1"};
    const BonjourAddress shop_v6{"printer.local", 8080, {{"q", "\"x\\y"}, {"path", "/"}}, "fd00::1"};
    const Case cases[] = {
        {"TXT order and escapes kept, first line taken", captured_resolve, shop, "_prusalink._tcp", shop_v4},
        {"an IPv6 answer alone", captured_v6_answer, shop, "_prusalink._tcp", shop_v6},
        {"an IPv4 answer preferred over an earlier IPv6 one",
         std::string(captured_v6_answer) + captured_resolve, shop, "_prusalink._tcp", shop_v4},
        {"the escaped name must match as decoded", captured_resolve, "Shop\\032Printer", "_prusalink._tcp",
         std::nullopt},
        {"control bytes and UTF-8 in TXT", captured_kitchen,
         "K\xC3\xBC"
         "che\ttab",
         "_ipp._tcp",
         BonjourAddress{"printer.local",
                        631,
                        {{"rp", "Ru\xC3\x9F"}, {"ctl", "x\x01y"}, {"tab", "a\tb"}, {"u", "\xC3\xBC"}},
                        "10.77.0.1"}},
        {"loopback is an address like any other here (the scan refuses it)", captured_loop, "Loop",
         "_moonraker._tcp", BonjourAddress{"loop.local", 7125, {}, "127.0.0.1"}},
        {"an instance that never resolved", captured_loop, "Nowhere", "_moonraker._tcp", std::nullopt},
        {"a link-local answer is taken as printed when there is no other", captured_link_local, "LL",
         "_moonraker._tcp", BonjourAddress{"ll.local", 7125, {}, "fe80::ec4d:cdff:fea1:c2f"}},
        // The last line is the captured one with a unique local address in place of the link-local one.
        {"a routable IPv6 answer preferred over a link-local one",
         std::string(captured_link_local) + "=;lo;IPv4;LL;_moonraker._tcp;local;ll.local;fd00::1;7125;\n",
         "LL", "_moonraker._tcp", BonjourAddress{"ll.local", 7125, {}, "fd00::1"}},
        {"no daemon", captured_no_daemon, "Loop", "_moonraker._tcp", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_avahi_resolve(c.text, c.name, c.type), c.expected) << c.what;
}

// A stand-in for the tool, written by the test: a shell script in a private folder.
class AvahiRunner : public ::testing::Test {
protected:
    std::filesystem::path dir_;
    void SetUp() override {
        // The process id and test name keep the folders of tests running side by side apart, so
        // one test's TearDown cannot remove another's script.
        dir_ = std::filesystem::temp_directory_path() /
               ("quorvex-avahi-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Returns the path to hand to AvahiTool. A second call in the same test overwrites the first
    // script, so the earlier run must have ended by then.
    std::string script(const std::string& body) {
        const auto path = dir_ / "avahi-browse";
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before anything runs it. It is created without the execute bit, which is why the
        // chmod follows.
        std::ofstream(path) << "#!/bin/sh\n" << body;
        ::chmod(path.c_str(), 0755);
        return path.string();
    }
};

TEST_F(AvahiRunner, OutputIsKeptAfterTheKill) {
    // The tool prints and then runs on until it is killed at the end of its time.
    const AvahiTool tool{script("echo '+;lo;IPv4;A;_ipp._tcp;local'\nexec sleep 30\n")};
    const auto found = browse_bonjour_type(tool, "_ipp._tcp", std::chrono::milliseconds(300));
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(names_of(*found), Names{"A|_ipp._tcp"});
}

// The tool is expected to run until its time is up, so ending sooner is a failure even with exit
// code 0 and a good line printed. The message ends with what the tool wrote to stderr, without the
// final newline; the second case prints to stdout only, so nothing follows its colon.
TEST_F(AvahiRunner, AnEarlyEndFailsWhateverItsCode) {
    struct Case {
        const char* body;
        std::string expected;
    } cases[] = {
        {"echo 'Failed to create client object: Daemon not running' >&2\nexit 1\n",
         "avahi-browse --parsable --no-db-lookup --domain=local _ipp._tcp stopped early (exit status: 1): "
         "Failed to create client object: Daemon not running"},
        {"echo '+;lo;IPv4;A;_ipp._tcp;local'\nexit 0\n",
         "avahi-browse --parsable --no-db-lookup --domain=local _ipp._tcp stopped early (exit status: 0): "},
        {"kill -TERM $$\n",
         "avahi-browse --parsable --no-db-lookup --domain=local _ipp._tcp stopped early (signal: 15): "},
    };
    for (const auto& c : cases) {
        const auto found =
            browse_bonjour_type(AvahiTool{script(c.body)}, "_ipp._tcp", std::chrono::seconds(20));
        ASSERT_FALSE(found) << c.body;
        EXPECT_EQ(found.error().message(), c.expected);
    }
}

TEST_F(AvahiRunner, ResolvePassesTheTypeAsOneArgumentAfterResolve) {
    // The script checks its own arguments and exits with 3 on a mismatch, which the runner reports
    // as an early end, so a wrong command line fails the test. printf with `%s` passes `\032`
    // through untouched, whereas echo in some shells would interpret it. The caller gives the
    // decoded name "My P", which is compared with the decoded field.
    const AvahiTool tool{script(
        "[ \"$4\" = --resolve ] && [ \"$5\" = '_ipp._tcp' ] && [ $# -eq 5 ] || exit 3\nprintf '%s\\n' "
        "'=;lo;IPv4;My\\032P;_ipp._tcp;local;p.local;10.77.0.1;631;\"rp=printers/x\"'\nexec sleep 30\n")};
    const auto found = resolve_bonjour_instance(tool, "My P", "_ipp._tcp", std::chrono::milliseconds(300));
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(*found, (BonjourAddress{"p.local", 631, {{"rp", "printers/x"}}, "10.77.0.1"}));
}

TEST_F(AvahiRunner, AToolThatCannotStart) {
    // The message says avahi-browse although the path ends in `absent`, so callers cannot learn
    // from it which path was tried.
    const auto missing = browse_bonjour_type(AvahiTool{(dir_ / "absent").string()}, "_ipp._tcp");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "avahi-browse failed to start: No such file or directory");
}

}  // namespace
}  // namespace quorvex::netprinter

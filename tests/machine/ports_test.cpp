// The serial port listing on fake device trees laid out as the kernel's sysfs and udev's /dev,
// and the macOS USB registry reader on fixture text.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/ports.h"
#include "machine/service.h"
#include "state/app_ctx.h"
#include "testing/temp_dir.h"

namespace quorvex::machine {
namespace {

namespace fs = std::filesystem;

// A /dev and a /sys in a temp folder. USB devices sit under a host controller; a tty is found
// through class/tty/<node>, a link to its folder, whose `device` link leads to the port (a
// usb-serial port folder under its interface, or a CDC interface itself).
class FakeTree {
public:
    // Makes the folders that a listing looks through, so a tree without devices gives an empty
    // list and not an error.
    FakeTree() {
        fs::create_directories(dev());
        fs::create_directories(sys() / "class" / "tty");
        fs::create_directories(usb_root());
    }
    fs::path dev() const { return dir_.path() / "dev"; }
    fs::path sys() const { return dir_.path() / "sys"; }
    // The depth follows real sysfs, with the USB bus below a PCI host controller, so a search that
    // climbs from a port passes the same kinds of folder.
    fs::path usb_root() const { return sys() / "devices" / "pci0000:00" / "0000:00:14.0" / "usb1"; }
    discovery::DeviceRoots roots() const { return {dev(), sys()}; }

    // A USB device folder with the given attribute files.
    fs::path usb_device(const std::string& name,
                        const std::vector<std::pair<std::string, std::string>>& attrs) {
        const fs::path folder = usb_root() / name;
        fs::create_directories(folder);
        // Values are written exactly as given. Callers add the line end that sysfs attributes
        // carry, so the reader has to strip it.
        for (const auto& [key, value] : attrs) write(folder / key, value);
        return folder;
    }
    // A tty whose device is `device` (a folder made here), with its node in /dev.
    void tty(const std::string& node, const fs::path& device) {
        const fs::path folder = device / "tty" / node;
        fs::create_directories(folder);
        // Resolved from the folder that holds the link: from 1-2:1.0/tty/ttyACM0 two steps up lead
        // back to 1-2:1.0, the device itself.
        fs::create_directory_symlink(fs::path("../..").lexically_normal(), folder / "device");
        // The tty folder has to exist by now, since the relative path to it is worked out on the
        // file system.
        fs::create_directory_symlink(fs::relative(folder, sys() / "class" / "tty"),
                                     sys() / "class" / "tty" / node);
        // An ordinary empty file serves as the node, and one that is already there is left alone.
        if (!fs::exists(dev() / node)) write(dev() / node, "");
    }
    // A usb-serial port (ttyUSBn) under interface `interface` of `usb`, with its driver link.
    void usb_serial_port(const fs::path& usb, const std::string& interface, const std::string& node) {
        // The port has a folder of its own below the interface, so the USB device is one level
        // further up than for a CDC port.
        const fs::path port = usb / interface / node;
        fs::create_directories(port);
        // Nothing here creates the link's target. A symbolic link may dangle, so its text can be
        // read but not followed.
        fs::create_directory_symlink("../../../../../../bus/usb-serial/drivers/ch341-uart", port / "driver");
        tty(node, port);
    }
    // A CDC interface (ttyACMn).
    void cdc_port(const fs::path& usb, const std::string& interface, const std::string& node) {
        // The interface is the tty's device, with no port folder in between.
        const fs::path port = usb / interface;
        fs::create_directories(port);
        tty(node, port);
    }
    void by_id(const std::string& name, const std::string& node) {
        fs::create_directories(dev() / "serial" / "by-id");
        // The target is relative to by-id: two steps up from dev/serial/by-id is dev, where the
        // node lies.
        fs::create_symlink("../../" + node, dev() / "serial" / "by-id" / name);
    }
    static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

private:
    testing::TempDir dir_;
};

// Builds an expected entry. The name is whatever follows the last slash, so for a by-id path it is
// the link's name and not the node's.
SerialDeviceInfo info(std::string path, bool likely, std::optional<std::uint16_t> vendor,
                      std::optional<std::uint16_t> product, std::optional<std::string> vendor_name,
                      std::optional<std::string> product_name) {
    SerialDeviceInfo d;
    // The name below is cut from d.path, because the parameter is empty or unspecified once it has
    // been moved from.
    d.path = std::move(path);
    d.name = d.path.substr(d.path.rfind('/') + 1);
    d.is_likely_controller = likely;
    d.vendor_id = vendor;
    d.product_id = product;
    d.usb_vendor_name = std::move(vendor_name);
    d.usb_product_name = std::move(product_name);
    return d;
}

// The shop's bench: a CH340 bridge with a by-id link, a CDC board without one, an unknown
// vendor whose by-id name carries no fragment, a two-port FTDI, a board whose attributes cannot be
// read, a CDC board numbered below it, a port with a broken sysfs entry, a legacy ttyS0 and a
// virtual terminal.
TEST(SerialPortListing, ListsTheUsbSerialPortsOfAFakeTreeLikelyControllersFirst) {
    FakeTree tree;
    // A manufacturer that is only a line end has to come out as no name, not as an empty one.
    const auto ch340 = tree.usb_device("1-1", {{"idVendor", "1a86\n"},
                                               {"idProduct", "7523\n"},
                                               {"manufacturer", "\n"},
                                               {"product", "USB Serial\n"}});
    tree.usb_serial_port(ch340, "1-1:1.0", "ttyUSB0");
    // With this link the port is listed under its by-id path instead of /dev/ttyUSB0.
    tree.by_id("usb-1a86_USB_Serial-if00-port0", "ttyUSB0");
    // The spaces around the product name are there to be trimmed.
    const auto uno = tree.usb_device("1-2", {{"idVendor", "2341\n"},
                                             {"idProduct", "0043\n"},
                                             {"manufacturer", "Arduino (www.arduino.cc)\n"},
                                             {"product", "  Uno \n"}});
    tree.cdc_port(uno, "1-2:1.0", "ttyACM0");
    const auto acme = tree.usb_device("1-3", {{"idVendor", "0b05\n"},
                                              {"idProduct", "1234\n"},
                                              {"manufacturer", "Acme\n"},
                                              {"product", "Widget\n"}});
    // Neither this vendor nor the by-id name below marks a controller, so the port is listed but
    // not as a likely one.
    tree.usb_serial_port(acme, "1-3:1.0", "ttyUSB1");
    tree.by_id("usb-Acme_Widget-if00-port0", "ttyUSB1");
    const auto ftdi = tree.usb_device("1-4", {{"idVendor", "0403\n"},
                                              {"idProduct", "6010\n"},
                                              {"manufacturer", "FTDI\n"},
                                              {"product", "Dual RS232-HS\n"}});
    tree.usb_serial_port(ftdi, "1-4:1.0", "ttyUSB2");
    // The second interface of the same device. Both ports must climb to one folder and report the
    // same ids and names.
    tree.usb_serial_port(ftdi, "1-4:1.1", "ttyUSB3");
    // Not hex, over four digits, a folder where a text should be, and no product at all.
    const auto odd = tree.usb_device("1-5", {{"idVendor", "zzzz\n"}, {"idProduct", "12345\n"}});
    // Reading a folder as a text fails, and that must cost only the manufacturer's name and not
    // the whole port.
    fs::create_directory(odd / "manufacturer");
    tree.cdc_port(odd, "1-5:1.0", "ttyACM10");
    const auto board = tree.usb_device("1-6", {{"idVendor", "1234\n"}, {"idProduct", "abcd\n"}});
    // Numbered 2 to test the order against ttyACM10: by bytes '1' comes before '2', so 10 is
    // listed first.
    tree.cdc_port(board, "1-6:1.0", "ttyACM2");
    const fs::path platform = tree.sys() / "devices" / "platform" / "serial8250";
    fs::create_directories(platform);
    // This tty has a device but no USB device above it, so it is left out.
    tree.tty("ttyS0", platform);
    fs::create_directories(tree.sys() / "devices" / "virtual" / "tty" / "tty0");
    // A virtual terminal has no `device` link at all, which also keeps it out of the list.
    fs::create_directory_symlink("../../devices/virtual/tty/tty0", tree.sys() / "class" / "tty" / "tty0");
    FakeTree::write(tree.dev() / "tty0", "");
    // A USB serial tty whose sysfs entry leads nowhere is listed, without its USB identity.
    fs::create_directories(tree.sys() / "class" / "tty" / "ttyUSB5");
    FakeTree::write(tree.dev() / "ttyUSB5", "");
    // A tty in sysfs whose node is not in /dev is not a port.
    const auto gone = tree.usb_device("1-7", {{"idVendor", "1a86\n"}, {"idProduct", "7523\n"}});
    tree.usb_serial_port(gone, "1-7:1.0", "ttyUSB9");
    // tty() made the node, so it has to be removed again to leave the sysfs entry on its own.
    fs::remove(tree.dev() / "ttyUSB9");

    const auto listed = list_serial_devices(tree.roots());
    ASSERT_TRUE(listed) << listed.error().message();
    const std::string dev = tree.dev().string();
    // Likely controllers come first, each group in byte order of the full path. "/serial" sorts
    // before "/tty", which puts the by-id port at the top. The other by-id port is last only
    // because it is not a likely controller.
    const std::vector<SerialDeviceInfo> expected = {
        info(dev + "/serial/by-id/usb-1a86_USB_Serial-if00-port0", true, 0x1A86, 0x7523, std::nullopt,
             "USB Serial"),
        info(dev + "/ttyACM0", true, 0x2341, 0x0043, "Arduino (www.arduino.cc)", "Uno"),
        info(dev + "/ttyACM10", true, std::nullopt, std::nullopt, std::nullopt, std::nullopt),
        info(dev + "/ttyACM2", true, 0x1234, 0xABCD, std::nullopt, std::nullopt),
        info(dev + "/ttyUSB2", true, 0x0403, 0x6010, "FTDI", "Dual RS232-HS"),
        info(dev + "/ttyUSB3", true, 0x0403, 0x6010, "FTDI", "Dual RS232-HS"),
        info(dev + "/ttyUSB5", true, std::nullopt, std::nullopt, std::nullopt, std::nullopt),
        info(dev + "/serial/by-id/usb-Acme_Widget-if00-port0", false, 0x0B05, 0x1234, "Acme", "Widget"),
    };
    EXPECT_EQ(*listed, expected);

    // Looked up by its node, the by-id port is found: the two names are one port.
    const auto found = find_serial_device(*listed, dev + "/ttyUSB0");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, expected[0].path);
    EXPECT_EQ(find_serial_device(*listed, dev + "/ttyACM2")->vendor_id, 0x1234);
    EXPECT_FALSE(find_serial_device(*listed, dev + "/ttyS0"));
    // The whole path has to match. A known node name in another folder is not enough.
    EXPECT_FALSE(find_serial_device(*listed, "/nowhere/ttyUSB0"));
}

// White space around the digits is dropped and either case is read. Five digits are refused and
// not cut to four, and a "0x" prefix or a sign makes the text no id.
TEST(SerialPortListing, SysfsIdsAreOneToFourHexDigits) {
    const std::vector<std::pair<std::string, std::optional<std::uint16_t>>> cases = {
        {"1a86", 0x1A86},       {"0403\n", 0x0403},   {"FFFF", 0xFFFF},        {"7", 7},
        {"", std::nullopt},     {"  ", std::nullopt}, {"12345", std::nullopt}, {"0x1a", std::nullopt},
        {"zzzz", std::nullopt}, {"-1", std::nullopt},
    };
    for (const auto& [text, id] : cases) EXPECT_EQ(discovery::parse_sysfs_usb_id(text), id) << text;
}

TEST(SerialPortListing, AnEmptyTreeListsNothingAndAnUnreadableDevFolderFails) {
    FakeTree tree;
    printer::TransportLog transport;
    state::ActivityLog activity;
    db::Database db{std::move(*db::Connection::open_in_memory())};
    // The service takes the device roots as its last argument, which keeps this listing off the
    // ports of the computer that runs the test.
    MachineService service(db, transport, activity, nullptr, tree.roots());
    const auto none = service.list_serial_ports();
    ASSERT_TRUE(none) << none.error().message();
    EXPECT_TRUE(none->empty());

    // Never created, so opening it fails with the system's "No such file or directory", the text
    // that ends the message.
    const fs::path missing = tree.dev() / "missing";
    MachineService broken(db, transport, activity, nullptr, {missing, tree.sys()});
    const auto failed = broken.list_serial_ports();
    ASSERT_FALSE(failed);
    const std::string text =
        "could not list serial devices in " + missing.string() + ": No such file or directory";
    EXPECT_EQ(failed.error().message(), text);

    const auto entries = transport.entries();
    // One entry for each call: a listing is logged whether it worked or not.
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[0].operation, "list_serial_ports");
    EXPECT_EQ(entries[0].result, "OK: 0 port(s)");
    EXPECT_EQ(entries[0].interface, "UNKNOWN");
    EXPECT_EQ(entries[0].direction, "NONE");
    // Listing opens no port and sends no bytes, so the entry has no direction, a length of 0 and
    // no known interface.
    EXPECT_EQ(entries[0].length, 0U);
    EXPECT_EQ(entries[0].command_class, printer::CommandClass::ReadOnly);
    EXPECT_EQ(entries[1].result, "ERROR: " + text);
    const auto lines = activity.lines();
    // The activity log gets the failure only; the empty listing that succeeded left no line.
    ASSERT_EQ(lines.size(), 1U);
    // Only the end is compared, since the line has more in front of the message.
    EXPECT_TRUE(lines[0].ends_with(" list_serial_ports failed: " + text)) << lines[0];
}

TEST(SerialPortListing, ClassifiesByVendorThenByNameAndSortsByPathBytes) {
    // The first identity names two nodes, but only one of them is among the paths passed below.
    // The other must not appear, because identities add details to listed paths and do not add
    // ports.
    std::vector<UsbSerialIdentity> identities(2);
    identities[0].callout_paths = {"/dev/cu.usbserial-1420", "/dev/cu.wchusbserial1420"};
    identities[0].vendor_id = 0x1A86;
    identities[0].product_name = "USB Serial";
    identities[1].callout_paths = {"/dev/cu.something"};
    identities[1].vendor_id = 0x1A86;
    const auto listed = join_serial_devices(
        {"/dev/cu.Bluetooth-Incoming-Port", "/dev/cu.usbmodem2", "/dev/cu.SLAB_USBtoUART",
         "/dev/cu.usbmodem10", "/dev/cu.something", "/dev/cu.usbserial-1420", "/dev/cu.usbmodem2"},
        identities);
    std::vector<std::string> paths;
    for (const auto& d : listed) paths.push_back(d.path);
    // Seven paths give six entries, since cu.usbmodem2 was passed twice. Upper case sorts before
    // lower case, and usbmodem10 before usbmodem2. The Bluetooth port would come first by bytes
    // but moves to the end as an unlikely one.
    EXPECT_EQ(paths, (std::vector<std::string>{"/dev/cu.SLAB_USBtoUART", "/dev/cu.something",
                                               "/dev/cu.usbmodem10", "/dev/cu.usbmodem2",
                                               "/dev/cu.usbserial-1420", "/dev/cu.Bluetooth-Incoming-Port"}));
    EXPECT_FALSE(listed.back().is_likely_controller);
    EXPECT_EQ(listed[1].vendor_id, 0x1A86);  // by vendor alone
    // Found through the first identity, whose product name is carried over to the port.
    EXPECT_EQ(listed[4].usb_product_name, "USB Serial");
    EXPECT_FALSE(is_likely_controller(0x0B05, "cu.Bluetooth"));
    // An unknown vendor does not rule a port out: its name can still mark it as likely. The next
    // line shows the same with no vendor at all.
    EXPECT_TRUE(is_likely_controller(0x0B05, "cu.wchusbserial"));
    EXPECT_TRUE(is_likely_controller(std::nullopt, "ttyACM0"));
}

// Properties above the first device belong to none and are skipped. A device takes ids and names
// from its own block only, so the interface's 999 and "Interface" are ignored, but it collects
// call-out nodes from everything below it.
TEST(IoregReader, TakesOwnPropertiesAndEveryCalloutNodeOfEachDevice) {
    const std::string text =
        "  \"idVendor\" = 1234\n  \"IOCalloutDevice\" = \"/dev/cu.before\"\n+-o USB Serial@14100000  <class "
        "IOUSBHostDevice, id 0x1000, registered>\r\n    {\n      \"idProduct\" = 29987\n      \"idVendor\" = "
        "0x1a86\n      \"USB Vendor Name\" = \"\"\n      \"USB Product Name\" = \"USB Serial\"\n    }\n    "
        "\n  +-o IOUSBHostInterface@0  <class IOUSBHostInterface>\n    | {\n    |   \"idVendor\" = 999\n    "
        "|   \"USB Product Name\" = \"Interface\"\n    | }\n    +-o AppleUSBSerial  <class "
        "IOSerialBSDClient>\n        \"IOCalloutDevice\" = \"/dev/cu.usbserial-1420\"\n        "
        "\"IOCalloutDevice\" = \"/dev/cu.usbserial-1420\"\n        \"IOCalloutDevice\" = "
        "\"/dev/cu.wchusbserial1420\"\n        \"IOCalloutDevice\" = /dev/cu.unquoted\n+-o Hub@14000000  "
        "<class IOUSBHostDevice>\n    \"idVendor\" = 0x05ac\n+-o Board@14200000  <class IOUSBHostDevice>\n   "
        " \"idVendor\" = 70000\n    \"idProduct\" = +67\n    \"USB Vendor Name\" = Espressif\n    \"USB "
        "Product Name\" = \"first\"\n    \"USB Product Name\" = \"second\"\n    \"idVendor\" = 0XZZ\n    "
        "\"IOCalloutDevice\"   =   \"/dev/cu.usbmodem1\"  \n    \"no closing quote = 3\n    x\"idVendor\" = "
        "5\n";
    const auto identities = parse_ioreg_usb_identities(text);
    ASSERT_EQ(identities.size(), 2U);  // the hub named no call-out node
    UsbSerialIdentity serial;
    // The repeated node is kept once and the unquoted one is dropped.
    serial.callout_paths = {"/dev/cu.usbserial-1420", "/dev/cu.wchusbserial1420"};
    // Written as 0x1a86 in the text, while the product id below is decimal; both forms are read.
    // The empty vendor name stays unset.
    serial.vendor_id = 0x1A86;
    serial.product_id = 29987;
    serial.product_name = "USB Serial";
    EXPECT_EQ(identities[0], serial);
    // No vendor id is expected: 70000 does not fit into 16 bits, 0XZZ is no number, and the 5
    // stands on a line that does not begin with its key. The vendor's name lacks its quotes and is
    // dropped too.
    UsbSerialIdentity board;
    board.callout_paths = {"/dev/cu.usbmodem1"};
    // "+67" is read as 67.
    board.product_id = 67;
    // When a property is given twice, the later value wins.
    board.product_name = "second";
    EXPECT_EQ(identities[1], board);
}

}  // namespace
}  // namespace quorvex::machine

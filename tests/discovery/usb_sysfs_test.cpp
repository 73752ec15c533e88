#include <gtest/gtest.h>

#include "discovery/usb.h"
#include "testing/fake_sysfs.h"

namespace quorvex::discovery::usb_sysfs_tests {

using Attrs = std::map<std::string, std::string>;

Attrs device(const std::string& vendor, const std::string& product, const std::string& device_class = "00") {
    return {{"idVendor", vendor}, {"idProduct", product}, {"bDeviceClass", device_class}};
}

Attrs interface(const std::string& number, const std::string& cls, const std::string& sub = "00",
                const std::string& protocol = "00") {
    return {{"bInterfaceNumber", number},
            {"bInterfaceClass", cls},
            {"bInterfaceSubClass", sub},
            {"bInterfaceProtocol", protocol}};
}

// A root hub, an external hub with a composite Epson printer and a CH340 adapter below it, and a
// second bus with a keyboard. Listed in the kernel's own (name) order, not bus order.
struct ShopBus {
    ShopBus() {
        auto hub = device("1d6b", "0002", "09");
        hub["manufacturer"] = "Linux 6.1.0 xhci-hcd";
        sys.add("usb1", hub);
        sys.add("1-0:1.0", interface("00", "09"), "usb1");
        sys.add("1-1", device("05e3", "0610", "09"), "usb1");
        sys.add("1-1:1.0", interface("00", "09"), "1-1");
        auto printer = device("04b8", "1129");
        printer["manufacturer"] = "EPSON";
        printer["product"] = " L800 ";
        printer["serial"] = "X5N1234567";
        sys.add("1-1.10", printer, "1-1");
        sys.add("1-1.10:1.1", interface("01", "ff", "ff", "ff"), "1-1.10");
        sys.add("1-1.10:1.0", interface("00", "07", "01", "02"), "1-1.10");
        sys.add("1-1.2", device("1a86", "7523", "ff"), "1-1");
        sys.add("1-1.2:1.0", interface("00", "ff", "01", "02"), "1-1.2");
        sys.add("usb2", device("1d6b", "0003", "09"));
        sys.add("2-1", device("046d", "c31c"), "usb2");
        sys.add("2-1:1.0", interface("00", "03", "01", "01"), "2-1");
    }
    testing::FakeSysfs sys;
};

TEST(UsbSysfs, DevicesDepthFirstByBusAndPortWithClassesInterfacesAndRoles) {
    ShopBus bus;
    const auto details = list_usb_device_details(bus.sys.usb_devices());
    ASSERT_TRUE(details) << details.error().message();
    std::vector<std::string> order, roles;
    for (const auto& d : *details) {
        order.push_back(*d.info.location_id);
        roles.push_back(d.likely_role);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"usb1", "1-1", "1-1.2", "1-1.10", "usb2", "2-1"}));
    EXPECT_EQ(roles,
              (std::vector<std::string>{"HUB", "HUB", "SERIAL_CH340", "USB_PRINTER_CLASS", "HUB", "HID"}));

    const auto& printer = (*details)[3];
    EXPECT_EQ(printer.info,
              (UsbDeviceInfo{"0x04B8", "0x1129", "EPSON", "L800", "X5N1234567", "1-1.10", true}));
    EXPECT_EQ(printer.device_class, "0x00 (per-interface)");
    ASSERT_EQ(printer.interfaces.size(), 2u);
    EXPECT_EQ(printer.interfaces[0], (UsbInterfaceInfo{0, "0x07 (Printer)", "0x01", "0x02", {}}));
    EXPECT_EQ(printer.interfaces[1], (UsbInterfaceInfo{1, "0xFF (Vendor-specific)", "0xFF", "0xFF", {}}));
    EXPECT_EQ((*details)[0].info.manufacturer, "Linux 6.1.0 xhci-hcd");
    EXPECT_EQ((*details)[0].interfaces.size(), 1u);  // "1-0:1.0" is the root hub's

    const auto infos = list_usb_devices(bus.sys.usb_devices());
    ASSERT_TRUE(infos);
    ASSERT_EQ(infos->size(), 6u);
    EXPECT_EQ((*infos)[3], printer.info);
}

TEST(UsbSysfs, RoleRules) {
    auto ifc = [](const std::string& cls) {
        return UsbInterfaceInfo{0, usb_class_text(std::stoul(cls, nullptr, 16)), "0x00", "0x00", {}};
    };
    struct Case {
        const char* vendor;
        std::optional<std::uint64_t> device_class;
        std::vector<UsbInterfaceInfo> interfaces;
        const char* role;
    };
    const std::vector<Case> cases{
        {"0x1A86",
         0xFF,
         {ifc("07"), ifc("ff")},
         "USB_PRINTER_CLASS"},  // printer class beats the CH340 vendor
        {"0x1A86", 0xFF, {ifc("ff")}, "SERIAL_CH340"},
        {"0x1a86", std::nullopt, {}, "SERIAL_CH340"},
        {"0x0403", 0, {ifc("ff")}, "SERIAL_FTDI"},
        {"0x10C4", 0, {}, "SERIAL_CP210X"},
        {"0x01A86", 0, {}, "UNKNOWN"},  // only six-character ids are compared
        {"0x046D", 0, {ifc("ff"), ifc("03")}, "HID"},
        {"0x04B8", 0, {ifc("ff"), ifc("09")}, "VENDOR_SPECIFIC"},
        {"0x05E3", 0x109, {}, "HUB"},
        {"0x05E3", 0, {ifc("09")}, "HUB"},
        {"0x0781", 0, {ifc("08")}, "UNKNOWN"},
        {"0x0781", std::nullopt, {}, "UNKNOWN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vendor);
        EXPECT_EQ(usb_likely_role(c.vendor, c.device_class, c.interfaces), c.role);
    }
}

TEST(UsbSysfs, ClassTexts) {
    const std::vector<std::pair<std::uint64_t, std::string>> cases{{0x00, "0x00 (per-interface)"},
                                                                   {0x02, "0x02 (CDC-Control)"},
                                                                   {0x03, "0x03 (HID)"},
                                                                   {0x07, "0x07 (Printer)"},
                                                                   {0x08, "0x08 (Mass Storage)"},
                                                                   {0x09, "0x09 (Hub)"},
                                                                   {0x0A, "0x0A (CDC-Data)"},
                                                                   {0xFF, "0xFF (Vendor-specific)"},
                                                                   {0x01, "0x01"},
                                                                   {0x0E, "0x0E"},
                                                                   {0x107, "0x07 (Printer)"}};
    for (const auto& [code, text] : cases) EXPECT_EQ(usb_class_text(code), text) << code;
}

TEST(UsbSysfs, WhatTheDeviceSendsIsTakenAsText) {
    testing::FakeSysfs sys;
    auto hostile = device("4b8", "2a");  // short ids are padded
    hostile["manufacturer"] = std::string("EPS\xFF\xFEON\x01\"\n", 10);
    hostile["product"] = "   \t ";
    hostile["serial"] = "";
    sys.add("3-1", hostile);
    sys.add("3-1:1.0", {{"bInterfaceClass", "zz"}}, "3-1");  // unreadable numbers count as 0
    sys.add("3-2", device("04b8", "xyz1"));                  // no readable product id: skipped
    sys.add("3-3", {{"idProduct", "0001"}});                 // no vendor id: skipped
    sys.add("3-4", device("12345", "0001"));                 // more than four digits: skipped
    const auto details = list_usb_device_details(sys.usb_devices());
    ASSERT_TRUE(details);
    ASSERT_EQ(details->size(), 1u);
    const auto& d = (*details)[0];
    EXPECT_EQ(d.info.vendor_id, "0x04B8");
    EXPECT_EQ(d.info.product_id, "0x002A");
    EXPECT_TRUE(d.info.epson_vendor);
    EXPECT_EQ(d.info.manufacturer, "EPS\xEF\xBF\xBD\xEF\xBF\xBDON\x01\"");
    EXPECT_EQ(d.info.product, std::nullopt);
    EXPECT_EQ(d.info.serial_number, std::nullopt);
    ASSERT_EQ(d.interfaces.size(), 1u);
    EXPECT_EQ(d.interfaces[0], (UsbInterfaceInfo{0, "0x00 (per-interface)", "0x00", "0x00", {}}));
    // The control character and the quote are escaped in the stored form.
    EXPECT_NE(json::to_text(d.info).find(R"(ON\u0001\"")"), std::string::npos) << json::to_text(d.info);
}

TEST(UsbSysfs, NoVisibleBusIsAFailureNotAnEmptyBus) {
    testing::TempDir dir;
    const auto missing = list_usb_device_details(dir.path() / "bus/usb/devices");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message().find("Could not list the USB devices in"), std::string::npos);
    testing::FakeSysfs empty;
    const auto none = list_usb_device_details(empty.usb_devices());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

}  // namespace quorvex::discovery::usb_sysfs_tests

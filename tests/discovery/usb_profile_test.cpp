// The macOS USB readers on captured texts.
#include <gtest/gtest.h>

#include "discovery/usb_profile.h"

namespace quorvex::discovery::usb_profile_tests {

TEST(UsbProfile, NormalizedIds) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"0x04b8  (Seiko Epson Corp.)", "0x04B8"},
        {"0x5ac", "0x05AC"},
        {"0x12345", "0x12345"},
        {"0xZZ", "0xZZ"},
        {"1208", "1208"},
        {"  Apple 0X1a86 ", "0x1A86"},
        {"  0x ", "0x"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_usb_id(in), out) << in;
}

TEST(UsbProfile, DevicesOfTheReport) {
    const auto devices = read_profile_usb_devices(R"json({
      "SPUSBDataType": [
        {"_name": "USB31Bus", "_items": [
          {"_name": "L800 ", "vendor_id": "0x04b8  (Seiko Epson Corp.)", "product_id": "0x1129",
           "manufacturer": "  ", "USBDeviceKeyVendorName": "EPSON", "serial_num": "X5", "location_id": "0x01100000 / 1",
           "_items": [{"_name": "Inner", "vendor_id": "0x1a86", "product_id": "0x7523"}]},
          {"_name": "Numbered", "vendor_id": 1208, "USBDeviceKeyVendorID": "0x04b8", "product_id": "0x1"},
          {"_name": "Fallback", "USBDeviceKeyVendorID": "0x5ac", "USBDeviceKeyProductID": "0x12", "manufacturer": 7},
          {}, [1, 2]
        ]}
      ],
      "SPUSBHostDataType": [{"_name": "Host", "vendor_id": "apple", "product_id": "0x0"}]
    })json");
    ASSERT_TRUE(devices) << devices.error().message();
    ASSERT_EQ(devices->size(), 4u);
    EXPECT_EQ((*devices)[0],
              (UsbDeviceInfo{"0x04B8", "0x1129", std::nullopt, "L800", "X5", "0x01100000 / 1", true}));
    EXPECT_EQ((*devices)[1].product, "Inner");  // depth-first: a device before the ones below it
    EXPECT_EQ((*devices)[2], (UsbDeviceInfo{"0x05AC", "0x0012", std::nullopt, "Fallback", std::nullopt,
                                            std::nullopt, false}));
    EXPECT_EQ((*devices)[3].vendor_id, "apple");

    EXPECT_TRUE(read_profile_usb_devices("[1]")->empty());
    EXPECT_TRUE(read_profile_usb_devices(R"({"SPUSBDataType": {}})")->empty());
    const auto bad = read_profile_usb_devices("{");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message().starts_with("Serialization error: ")) << bad.error().message();
}

TEST(UsbRegistry, Numbers) {
    const auto node =
        json::parse_node(R"({"a": 42, "b": "0x4b8", "c": " +12 ", "d": "0X+ff", "e": -1, "f": 1.5,
      "g": "0x", "h": "18446744073709551616", "i": "18446744073709551615", "j": "12a", "k": true})");
    ASSERT_TRUE(node);
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases{
        {"a", 42},           {"b", 0x4b8},        {"c", 12},
        {"d", 255},          {"e", std::nullopt}, {"f", std::nullopt},
        {"g", std::nullopt}, {"h", std::nullopt}, {"i", 18446744073709551615ull},
        {"j", std::nullopt}, {"k", std::nullopt}, {"missing", std::nullopt},
    };
    for (const auto& [key, value] : cases) EXPECT_EQ(registry_number(*node, key), value) << key;
}

TEST(UsbRegistry, DeviceNodesWithInterfacesAndRoles) {
    const auto details =
        parse_usb_registry_json(R"({"IORegistryEntryName": "Root", "IORegistryEntryChildren": [
      {"IORegistryEntryName": "Hub", "idVendor": 1452, "idProduct": 32771, "bDeviceClass": 9, "locationID": 255,
       "IORegistryEntryChildren": [
         {"IORegistryEntryName": "CH340 printer", "idVendor": "0x1a86", "idProduct": 42, "USB Product Name": "  ",
          "USB Vendor Name": " ", "USB Serial Number": "S1",
          "IORegistryEntryChildren": [
            {"bInterfaceClass": 7, "bInterfaceSubClass": 1, "bInterfaceProtocol": 258},
            {"bInterfaceClass": 255, "bInterfaceNumber": "0x100000001"},
            {"IORegistryEntryName": "Nested", "idVendor": "0x4b8", "idProduct": 42}]},
         {"IORegistryEntryName": "Serial", "idVendor": 6790, "idProduct": 29987, "IORegistryEntryChildren": [
            {"bInterfaceClass": 255}]}]},
      {"IORegistryEntryName": "Nothing", "idVendor": 4660, "idProduct": "x"}]})");
    ASSERT_TRUE(details) << details.error().message();
    ASSERT_EQ(details->size(), 4u);
    const auto& hub = (*details)[0];
    EXPECT_EQ(hub.info.location_id, "0x000000FF");
    EXPECT_EQ(hub.device_class, "0x09 (Hub)");
    EXPECT_EQ(hub.likely_role, "HUB");
    const auto& printer = (*details)[1];
    EXPECT_EQ(printer.info,
              (UsbDeviceInfo{"0x1A86", "0x002A", std::nullopt, "CH340 printer", "S1", std::nullopt, false}));
    EXPECT_EQ(printer.likely_role, "USB_PRINTER_CLASS");
    EXPECT_EQ(printer.device_class, std::nullopt);
    ASSERT_EQ(printer.interfaces.size(), 2u);
    EXPECT_EQ(printer.interfaces[0], (UsbInterfaceInfo{0, "0x07 (Printer)", "0x01", "0x02", {}}));
    EXPECT_EQ(printer.interfaces[1], (UsbInterfaceInfo{1, "0xFF (Vendor-specific)", "0x00", "0x00", {}}));
    EXPECT_EQ((*details)[2].info.vendor_id, "0x04B8");  // a device under a device
    EXPECT_TRUE((*details)[2].info.epson_vendor);
    EXPECT_EQ((*details)[2].likely_role, "UNKNOWN");
    EXPECT_EQ((*details)[3].likely_role, "SERIAL_CH340");

    EXPECT_TRUE(parse_usb_registry_json(R"({"IORegistryEntryName": "Root"})")->empty());
    const auto bad = parse_usb_registry_json("<plist>");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message().starts_with("ioreg JSON did not parse: ")) << bad.error().message();
}

}  // namespace quorvex::discovery::usb_profile_tests

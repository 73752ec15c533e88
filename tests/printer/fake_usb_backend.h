/*
 * Stands in for the USB bus in tests: the test fills in devices and results, runs the code under
 * test, then reads back what was called and written. Calls are logged before their result is
 * decided, so failed ones appear too. Devices are handed out as numbered tokens that lead back to
 * the test's own records. Two counters follow references and open handles, and both are back at
 * zero when the code under test has released what it took.
 */
#pragma once
// A scripted USB bus below the seam: devices given as descriptor records, a result per call where
// the test wants one other than success, and a record of every call, so a test sees exactly what
// would have reached the bus.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "printer/usb_backend.h"

namespace quorvex::printer::testing {

struct FakeDevice {
    UsbDeviceDescriptor descriptor;
    UsbConfigDescriptor config;
    // A negative result here does not hold back the record: the descriptor is filled in either
    // way.
    int descriptor_result = 0;
    int config_result = 0;
};

struct FakeBulk {
    int result = 0;
    // Set apart from the size of the data, so a test can report a short transfer or one that
    // disagrees with the bytes delivered.
    int transferred = 0;
    std::vector<std::uint8_t> data;  // what an IN transfer delivers
};

class FakeUsbBackend final : public UsbBackend {
public:
    std::vector<FakeDevice> devices;
    int context_result = 0;
    int list_result = 0;
    int open_result = 0;
    int claim_result = 0;
    int alt_result = 0;
    std::deque<FakeBulk> bulk;  // one per bulk transfer, in order; success of the whole length when empty
    int control_result = -1;    // < 0: that error; otherwise the count delivered
    // Bytes copied to the caller when the control transfer succeeds. The count returned is
    // control_result, not the size of this vector, so a test sets both.
    std::vector<std::uint8_t> control_data;

    std::vector<std::string> calls;
    std::vector<std::vector<std::uint8_t>> written;
    int references = 0;  // taken minus dropped, list included
    int open_handles = 0;

    int ensure_context() override {
        calls.push_back("ensure_context");
        return context_result;
    }
    int get_device_list(DeviceList& out) override {
        calls.push_back("get_device_list");
        // A failed listing takes no references and leaves the caller's list as it was.
        if (list_result < 0) return list_result;
        // Any non-null pointer would do: it marks the list as filled, which free_device_list
        // checks before it drops references.
        out.list = this;
        for (std::size_t i = 0; i < devices.size(); ++i) out.devices.push_back(device(i));
        references += static_cast<int>(devices.size());
        return static_cast<int>(devices.size());
    }
    void free_device_list(DeviceList& list) override {
        calls.push_back("free_device_list");
        if (list.list) references -= static_cast<int>(list.devices.size());
        // Clearing the list means that freeing it a second time drops no references.
        list = {};
    }
    int get_device_descriptor(Device d, UsbDeviceDescriptor& out) override {
        calls.push_back(fmt::format("get_device_descriptor {}", index(d)));
        out = devices[index(d)].descriptor;
        return devices[index(d)].descriptor_result;
    }
    int get_active_config_descriptor(Device d, UsbConfigDescriptor& out) override {
        calls.push_back(fmt::format("get_active_config_descriptor {}", index(d)));
        out = devices[index(d)].config;
        return devices[index(d)].config_result;
    }
    void ref_device(Device d) override {
        calls.push_back(fmt::format("ref_device {}", index(d)));
        ++references;
    }
    void unref_device(Device d) override {
        calls.push_back(fmt::format("unref_device {}", index(d)));
        --references;
    }
    int open(Device d, Handle& out) override {
        calls.push_back(fmt::format("open {}", index(d)));
        // A failed open gives no handle and is not counted, so it needs no close.
        if (open_result != 0) return open_result;
        // Every open gives the same token. It is only an address, and none of the calls here look
        // at which handle they get.
        out = &handle_token_;
        ++open_handles;
        return 0;
    }
    void close(Handle) override {
        calls.push_back("close");
        --open_handles;
    }
    int claim_interface(Handle, int n) override {
        calls.push_back(fmt::format("claim_interface {}", n));
        return claim_result;
    }
    int set_interface_alt_setting(Handle, int n, int alt) override {
        calls.push_back(fmt::format("set_interface_alt_setting {} {}", n, alt));
        return alt_result;
    }
    int release_interface(Handle, int n) override {
        calls.push_back(fmt::format("release_interface {}", n));
        return 0;
    }
    int bulk_transfer(Handle, std::uint8_t endpoint, std::uint8_t* data, int length, int& transferred,
                      unsigned timeout_ms) override {
        calls.push_back(fmt::format("bulk_transfer 0x{:02X} {} {}", endpoint, length, timeout_ms));
        // With nothing queued, a transfer succeeds for its full length. An IN transfer then leaves
        // the caller's buffer untouched.
        FakeBulk next{0, length, {}};
        if (!bulk.empty()) {
            next = bulk.front();
            bulk.pop_front();
        }
        // The top bit of the endpoint address means device to host. The copy stops at the shorter
        // of the queued data and the buffer, so oversized data cannot run past the end.
        if (endpoint & 0x80) {
            for (std::size_t i = 0; i < next.data.size() && i < static_cast<std::size_t>(length); ++i)
                data[i] = next.data[i];
        } else {
            // The whole buffer is recorded even when the queued result is an error or a short
            // count: this is what was offered, not what was accepted.
            written.emplace_back(data, data + length);
        }
        transferred = next.transferred;
        return next.result;
    }
    int control_transfer(Handle, std::uint8_t request_type, std::uint8_t request, std::uint16_t value,
                         std::uint16_t index, std::uint8_t* data, std::uint16_t length,
                         unsigned timeout_ms) override {
        // Must look at the buffer before the reply is copied in. A buffer that arrives with old
        // bytes in it gets a suffix in the call log, so a comparison of calls shows it.
        bool zeroed = true;
        for (std::uint16_t i = 0; i < length; ++i) zeroed = zeroed && data[i] == 0;
        calls.push_back(fmt::format("control_transfer 0x{:02X} {} {} 0x{:04X} {} {}{}", request_type, request,
                                    value, index, length, timeout_ms, zeroed ? "" : " (buffer not zeroed)"));
        if (control_result < 0) return control_result;
        for (std::size_t i = 0; i < control_data.size() && i < length; ++i) data[i] = control_data[i];
        return control_result;
    }

private:
    // One is added so that device 0 does not become a null pointer: device 0 is the value 1, and
    // index() takes the one off again. The pointers are tokens and must not be dereferenced.
    Device device(std::size_t i) { return reinterpret_cast<Device>(static_cast<std::uintptr_t>(i + 1)); }
    static std::size_t index(Device d) { return reinterpret_cast<std::uintptr_t>(d) - 1; }
    int handle_token_ = 0;
};

// A printer-class alternate setting with the given endpoints (address, attributes).
inline UsbAltSettingDescriptor printer_alt(std::uint8_t interface_number, std::uint8_t alt,
                                           std::vector<UsbEndpointDescriptor> endpoints,
                                           std::uint8_t protocol = 0x02) {
    return {interface_number, alt, 0x07, 0x01, protocol, std::move(endpoints)};
}

// The direction is not added here: the caller passes the full address, such as 0x81 for IN
// endpoint 1.
inline constexpr UsbEndpointDescriptor bulk_in(std::uint8_t address) {
    return {address, 0x02};
}
inline constexpr UsbEndpointDescriptor bulk_out(std::uint8_t address) {
    return {address, 0x02};
}
inline constexpr UsbEndpointDescriptor interrupt_in(std::uint8_t address) {
    return {address, 0x03};
}

inline FakeDevice device_with(std::uint16_t vid, std::uint16_t pid,
                              std::vector<UsbInterfaceDescriptor> interfaces) {
    // The two result members are left out and stay 0, so both descriptor reads succeed unless the
    // test changes them.
    return {{vid, pid}, {std::move(interfaces)}};
}

}  // namespace quorvex::printer::testing

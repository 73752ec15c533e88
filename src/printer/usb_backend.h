#pragma once
// The thin seam below the USB printer code: exactly the libusb calls that opening a printer and
// moving its bytes make, with libusb's error codes and the descriptors as plain records.
// `LibusbBackend` forwards each call to libusb and decides nothing; tests script the seam, so the
// walk, the selection, the texts and the outcome mapping above it run unchanged in tests.
#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvex::printer {

// libusb's error codes, as the seam returns them.
enum UsbCode : int {
    usb_success = 0,
    usb_error_io = -1,
    usb_error_invalid_param = -2,
    usb_error_access = -3,
    usb_error_no_device = -4,
    usb_error_not_found = -5,
    usb_error_busy = -6,
    usb_error_timeout = -7,
    usb_error_overflow = -8,
    usb_error_pipe = -9,
    usb_error_interrupted = -10,
    usb_error_no_mem = -11,
    usb_error_not_supported = -12,
    usb_error_other = -99,
};

// "Input/Output Error", …, "Other error" for any code libusb does not name.
std::string_view libusb_error_description(int code);

struct UsbEndpointDescriptor {
    std::uint8_t address = 0;     // bit 0x80: IN
    std::uint8_t attributes = 0;  // low two bits 2: bulk
};

struct UsbAltSettingDescriptor {
    std::uint8_t interface_number = 0;
    std::uint8_t alternate_setting = 0;
    std::uint8_t interface_class = 0;
    std::uint8_t interface_subclass = 0;
    std::uint8_t interface_protocol = 0;
    std::vector<UsbEndpointDescriptor> endpoints;
};

struct UsbInterfaceDescriptor {
    std::vector<UsbAltSettingDescriptor> alt_settings;
};

struct UsbConfigDescriptor {
    std::vector<UsbInterfaceDescriptor> interfaces;
};

struct UsbDeviceDescriptor {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
};

class UsbBackend {
public:
    using Device = void*;  // libusb_device*
    using Handle = void*;  // libusb_device_handle*

    struct DeviceList {
        void* list = nullptr;  // what free_device_list gives back to libusb
        std::vector<Device> devices;
    };

    virtual ~UsbBackend() = default;

    // Creates the process-wide context on first use; later calls return 0 at once.
    virtual int ensure_context() = 0;
    // The number of devices (>= 0) or an error code.
    virtual int get_device_list(DeviceList& out) = 0;
    // Frees the list and drops the references the listing took on its devices.
    virtual void free_device_list(DeviceList& list) = 0;
    virtual int get_device_descriptor(Device device, UsbDeviceDescriptor& out) = 0;
    // The active configuration, copied out; libusb's own descriptor is freed before returning.
    virtual int get_active_config_descriptor(Device device, UsbConfigDescriptor& out) = 0;
    virtual void ref_device(Device device) = 0;
    virtual void unref_device(Device device) = 0;
    virtual int open(Device device, Handle& out) = 0;
    virtual void close(Handle handle) = 0;
    virtual int claim_interface(Handle handle, int interface_number) = 0;
    virtual int set_interface_alt_setting(Handle handle, int interface_number, int alternate_setting) = 0;
    virtual int release_interface(Handle handle, int interface_number) = 0;
    // One synchronous bulk transfer; `transferred` is set even when it fails.
    virtual int bulk_transfer(Handle handle, std::uint8_t endpoint, std::uint8_t* data, int length,
                              int& transferred, unsigned timeout_ms) = 0;
    // The received count (>= 0) or an error code.
    virtual int control_transfer(Handle handle, std::uint8_t request_type, std::uint8_t request,
                                 std::uint16_t value, std::uint16_t index, std::uint8_t* data,
                                 std::uint16_t length, unsigned timeout_ms) = 0;
};

// libusb itself; one for the whole process, its context kept until the process ends.
UsbBackend& libusb_backend();

}  // namespace quorvex::printer

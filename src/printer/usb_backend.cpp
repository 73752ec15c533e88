/*
 * Turns the seam's opaque pointers back into libusb types, makes the matching libusb call and
 * passes the return code on unconverted, which relies on the seam's codes carrying libusb's own
 * numbers. Descriptors are copied into plain records, so callers hold no libusb descriptor memory.
 * The context is the one piece of shared state: ensure_context has to succeed before a listing is
 * asked for. Device pointers taken from a listing stay valid only while the list is held, unless
 * ref_device has added a reference.
 */
#include "printer/usb_backend.h"

#include <libusb.h>

#include <mutex>

namespace quorvex::printer {

// The views point at string literals, so they stay valid for the whole run. usb_error_other and
// even usb_success fall into the default branch: both -99 and 0 give "Other error".
std::string_view libusb_error_description(int code) {
    switch (code) {
        case usb_error_io:
            return "Input/Output Error";
        case usb_error_invalid_param:
            return "Invalid parameter";
        case usb_error_access:
            return "Access denied (insufficient permissions)";
        case usb_error_no_device:
            return "No such device (it may have been disconnected)";
        case usb_error_not_found:
            return "Entity not found";
        case usb_error_busy:
            return "Resource busy";
        case usb_error_timeout:
            return "Operation timed out";
        case usb_error_overflow:
            return "Overflow";
        case usb_error_pipe:
            return "Pipe error";
        case usb_error_interrupted:
            return "System call interrupted (perhaps due to signal)";
        case usb_error_no_mem:
            return "Insufficient memory";
        case usb_error_not_supported:
            return "Operation not supported or unimplemented on this platform";
        default:
            return "Other error";
    }
}

namespace {

// These two casts undo the void* of the seam; they are right only for pointers this backend handed
// out itself.
libusb_device* dev(UsbBackend::Device d) {
    return static_cast<libusb_device*>(d);
}
libusb_device_handle* handle_of(UsbBackend::Handle h) {
    return static_cast<libusb_device_handle*>(h);
}

class LibusbBackend final : public UsbBackend {
public:
    // The mutex lets only one of several first callers run libusb_init. context_ is stored only on
    // success, so after a failure the next call tries again.
    int ensure_context() override {
        std::lock_guard lock(mutex_);
        if (context_) return 0;
        libusb_context* context = nullptr;
        const int rc = libusb_init(&context);
        if (rc != 0) return rc;
        context_ = context;
        return 0;
    }

    // Reads context_ without the lock, so the caller must already have had a 0 from
    // ensure_context. On an error `out` is left untouched, and its null list then makes
    // free_device_list free nothing.
    int get_device_list(DeviceList& out) override {
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(context_, &list);
        if (count < 0) return static_cast<int>(count);
        out.list = list;
        // libusb's count leaves out the null entry that ends its array, so the copied range holds
        // real devices only.
        out.devices.assign(list, list + count);
        return static_cast<int>(count);
    }

    // Clearing both members makes a second call on the same list do nothing, and leaves no device
    // pointers behind whose references were just dropped.
    void free_device_list(DeviceList& list) override {
        if (list.list) libusb_free_device_list(static_cast<libusb_device**>(list.list), 1);
        list.list = nullptr;
        list.devices.clear();
    }

    int get_device_descriptor(Device device, UsbDeviceDescriptor& out) override {
        libusb_device_descriptor desc{};
        const int rc = libusb_get_device_descriptor(dev(device), &desc);
        if (rc != 0) return rc;
        // Both ids are 16-bit numbers, so a swapped order here would still compile: vendor first,
        // then product.
        out = {desc.idVendor, desc.idProduct};
        return 0;
    }

    // Copies three nested levels: interfaces, their alternate settings, and the endpoints of each
    // setting. On an error `out` keeps its former content.
    int get_active_config_descriptor(Device device, UsbConfigDescriptor& out) override {
        libusb_config_descriptor* config = nullptr;
        const int rc = libusb_get_active_config_descriptor(dev(device), &config);
        if (rc != 0) return rc;
        out.interfaces.clear();
        for (int i = 0; i < config->bNumInterfaces; ++i) {
            const libusb_interface& iface = config->interface[i];
            UsbInterfaceDescriptor copy;
            for (int a = 0; a < iface.num_altsetting; ++a) {
                const libusb_interface_descriptor& alt = iface.altsetting[a];
                // The values fill the record by position and share one type, so their order must
                // follow the fields of UsbAltSettingDescriptor.
                UsbAltSettingDescriptor setting{alt.bInterfaceNumber,   alt.bAlternateSetting,
                                                alt.bInterfaceClass,    alt.bInterfaceSubClass,
                                                alt.bInterfaceProtocol, {}};
                for (int e = 0; e < alt.bNumEndpoints; ++e) {
                    setting.endpoints.push_back(
                        {alt.endpoint[e].bEndpointAddress, alt.endpoint[e].bmAttributes});
                }
                copy.alt_settings.push_back(std::move(setting));
            }
            out.interfaces.push_back(std::move(copy));
        }
        // Everything needed has been copied by now; `iface` and `alt` above refer to memory that
        // ends here.
        libusb_free_config_descriptor(config);
        return 0;
    }

    void ref_device(Device device) override { libusb_ref_device(dev(device)); }
    void unref_device(Device device) override { libusb_unref_device(dev(device)); }

    // `out` is written only on success, so a caller's null handle stays null after a failure.
    int open(Device device, Handle& out) override {
        libusb_device_handle* handle = nullptr;
        const int rc = libusb_open(dev(device), &handle);
        if (rc == 0) out = handle;
        return rc;
    }
    void close(Handle handle) override { libusb_close(handle_of(handle)); }
    int claim_interface(Handle handle, int interface_number) override {
        return libusb_claim_interface(handle_of(handle), interface_number);
    }
    int set_interface_alt_setting(Handle handle, int interface_number, int alternate_setting) override {
        return libusb_set_interface_alt_setting(handle_of(handle), interface_number, alternate_setting);
    }
    int release_interface(Handle handle, int interface_number) override {
        return libusb_release_interface(handle_of(handle), interface_number);
    }
    int bulk_transfer(Handle handle, std::uint8_t endpoint, std::uint8_t* data, int length, int& transferred,
                      unsigned timeout_ms) override {
        // Zeroed first so that the count is defined even if libusb returns before moving any byte.
        transferred = 0;
        return libusb_bulk_transfer(handle_of(handle), endpoint, data, length, &transferred, timeout_ms);
    }
    int control_transfer(Handle handle, std::uint8_t request_type, std::uint8_t request, std::uint16_t value,
                         std::uint16_t index, std::uint8_t* data, std::uint16_t length,
                         unsigned timeout_ms) override {
        return libusb_control_transfer(handle_of(handle), request_type, request, value, index, data, length,
                                       timeout_ms);
    }

private:
    std::mutex mutex_;
    libusb_context* context_ = nullptr;  // kept until the process ends
};

}  // namespace

// The object is built on the first call, which C++ makes thread-safe for a local static. Building
// it does not touch libusb yet; that waits for ensure_context.
UsbBackend& libusb_backend() {
    static LibusbBackend* backend = new LibusbBackend();  // never destroyed: the context outlives every user
    return *backend;
}

}  // namespace quorvex::printer

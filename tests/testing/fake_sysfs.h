#pragma once
// A fake sysfs tree laid out as the kernel lays it: device and interface folders under
// <root>/devices, each listed in <root>/bus/usb/devices by a symlink named after it; ttys listed
// in <root>/class/tty with their driver links; the machine's identity in <root>/class/dmi/id.
// Point a reader at root() (QUORVEX_SYSFS_ROOT) or at usb_devices().
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "testing/temp_dir.h"

namespace quorvex::testing {

class FakeSysfs {
public:
    FakeSysfs() { std::filesystem::create_directories(usb_devices()); }
    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path usb_devices() const { return root() / "bus/usb/devices"; }

    // A device or interface folder named `name` ("usb1", "1-1.2", "1-1.2:1.0") below `parent`
    // (a folder this tree made, or "" for the PCI controller), with attribute files as given
    // (each written with the kernel's trailing line feed).
    std::filesystem::path add(const std::string& name, const std::map<std::string, std::string>& attributes,
                              const std::string& parent = "") {
        const auto base = parent.empty() ? root() / "devices/pci0000:00/0000:00:14.0" : folders_.at(parent);
        const auto dir = base / name;
        std::filesystem::create_directories(dir);
        for (const auto& [key, value] : attributes)
            std::ofstream(dir / key, std::ios::binary) << value << "\n";
        std::filesystem::create_symlink(std::filesystem::relative(dir, usb_devices()), usb_devices() / name);
        folders_[name] = dir;
        return dir;
    }

    // class/tty/<name> → devices/<device>/tty/<name>, whose `device` leads to <device> and its
    // `driver` to bus/<bus>/drivers/<driver> (none when `driver` is empty), each link relative as
    // in the kernel's tree.
    void add_tty(const std::string& name, const std::string& device, const std::string& bus,
                 const std::string& driver) {
        namespace fs = std::filesystem;
        const auto dev = root() / "devices" / device;
        const auto tty = dev / "tty" / name;
        fs::create_directories(tty);
        fs::create_directories(root() / "class/tty");
        fs::create_symlink(fs::relative(tty, root() / "class/tty"), root() / "class/tty" / name);
        fs::create_symlink(fs::relative(dev, tty), tty / "device");
        if (!driver.empty()) {
            const auto drv = root() / "bus" / bus / "drivers" / driver;
            fs::create_directories(drv);
            fs::create_symlink(fs::relative(drv, dev), dev / "driver");
        }
    }

    // class/dmi/id/<attribute> with the kernel's trailing line feed ("product_name").
    void set_dmi(const std::string& attribute, const std::string& value) {
        std::filesystem::create_directories(root() / "class/dmi/id");
        std::ofstream(root() / "class/dmi/id" / attribute, std::ios::binary) << value << "\n";
    }

private:
    TempDir dir_;
    std::map<std::string, std::filesystem::path> folders_;
};

}  // namespace quorvex::testing

#pragma once
// A private D-Bus session bus in a test's folder, optionally with the real Secret Service on it:
// Debian's gnome-keyring-daemon, started by the bus on first use with its password on standard
// input, its keyrings under the folder, no display (so an unlock prompt cannot open). The bus,
// and the keyring daemon with it, end when the object goes or the test process dies.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace quorvex::testing {

class PrivateKeyring {
public:
    // `with_secret_service` false: a bus on which nothing owns or can start the Secret Service.
    explicit PrivateKeyring(const std::filesystem::path& dir, bool with_secret_service = true);
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // Empty once the bus runs; else why it did not start.
    const std::string& problem() const { return problem_; }
    // The bus address for DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return address_; }
    // The home folder the keyring daemon was given (its keyrings are under it).
    std::filesystem::path home() const { return dir_ / "home"; }

    // Locks the default ("login") collection over D-Bus (org.freedesktop.Secret.Service.Lock); empty on
    // success, else the tool's output.
    std::string lock_default_collection() const;

private:
    std::filesystem::path dir_;
    std::string address_;
    std::string problem_;
    pid_t bus_ = -1;
};

}  // namespace quorvex::testing

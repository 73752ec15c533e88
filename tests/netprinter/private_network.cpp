/*
 * Moves the calling process into new network and mount namespaces, then brings up loopback with
 * the printer address, binds private resolver files over those in /etc and covers /run. The order
 * matters, because every later change must land inside the new namespaces. A failed unshare, mount
 * or loopback ioctl ends the sequence with a text naming the step.
 */
#include "private_network.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "testing/temp_dir.h"

namespace quorvex::netprinter::test {
namespace {

// The address and netmask requests both read a sockaddr from the same union in ifreq, so one
// function serves both. The zeroed struct and the IFNAMSIZ - 1 limit keep the name terminated.
bool set_address(int sock, const char* name, unsigned long request, const char* address) {
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
    auto* sin = reinterpret_cast<sockaddr_in*>(&ifr.ifr_addr);
    sin->sin_family = AF_INET;
    inet_pton(AF_INET, address, &sin->sin_addr);
    return ::ioctl(sock, request, &ifr) == 0;
}

std::string enter(const std::filesystem::path& hosts_dir) {
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    // Without private propagation, the mounts below could spread back to the machine's own mount
    // tree.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mount private: ") + std::strerror(errno);
    const int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq lo{};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = sock >= 0 && ::ioctl(sock, SIOCGIFFLAGS, &lo) == 0;
    // Multicast on lo lets a private Avahi daemon announce and browse there.
    lo.ifr_flags |= IFF_UP | IFF_RUNNING | IFF_MULTICAST;
    ok = ok && ::ioctl(sock, SIOCSIFFLAGS, &lo) == 0;
    ok = ok && set_address(sock, "lo:1", SIOCSIFADDR, printer_address) &&
         set_address(sock, "lo:1", SIOCSIFNETMASK, "255.255.255.255");
    if (sock >= 0) ::close(sock);
    if (!ok) return std::string("loopback set-up: ") + std::strerror(errno);
    // Names for the checks; a resolver that finds nothing here asks a name server on this
    // namespace's own loopback, where none listens.
    std::ofstream(hosts_dir / "hosts")
        << "10.77.0.1 printer.local printer\n8.8.8.8 public-printer\n127.0.0.1 loop-printer\n";
    std::ofstream(hosts_dir / "resolv.conf") << "nameserver 127.0.0.1\n";
    for (const char* name : {"hosts", "resolv.conf"}) {
        const auto target = std::string("/etc/") + name;
        if (::mount((hosts_dir / name).c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return "bind " + target + ": " + std::strerror(errno);
    }
    if (::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0)
        return std::string("tmpfs on /run: ") + std::strerror(errno);
    return "";
}

}  // namespace

std::string enter_private_network() {
    // Static, because the bind-mounted files must last as long as the process; a second call
    // returns the first outcome without entering further namespaces.
    static testing::TempDir hosts_dir;
    static const std::string failure = enter(hosts_dir.path());
    return failure;
}

}  // namespace quorvex::netprinter::test

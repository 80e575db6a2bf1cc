#include "shared/platform/PlatBrowserAddress.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <set>
#include <string>
#include <vector>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

/// Closes a descriptor however the function ends.
struct Fd
{
    int Value = -1;
    ~Fd()
    {
        if (Value >= 0)
            ::close(Value);
    }
};

/**
 * The inodes of the client ends of every connection the listening socket at
 * @p path accepted: the kernel names each accepted socket by the address it was
 * accepted on, and tells its peer. @return false when the table cannot be read.
 */
bool ClientsOfSocket(const std::string& path, std::set<uint64_t>& clients)
{
    Fd netlink { ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG) };
    if (netlink.Value < 0)
        return false;
    // The answer is the kernel's own and comes at once; the time-out only guards the loop.
    const timeval timeout { 0, 500000 };
    (void)::setsockopt(netlink.Value, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    struct
    {
        nlmsghdr Header;
        unix_diag_req Request;
    } request = {};
    request.Header.nlmsg_len = sizeof(request);
    request.Header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.Request.sdiag_family = AF_UNIX;
    request.Request.udiag_states = ~0u;
    request.Request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_PEER;
    if (::send(netlink.Value, &request, sizeof(request), 0) != static_cast<ssize_t>(sizeof(request)))
        return false;
    // The answer is parsed by hand (the header macros cast in the old style):
    // messages and their attributes each start on a 4-byte boundary.
    constexpr auto align = [](std::size_t size) { return (size + 3) & ~std::size_t { 3 }; };
    constexpr std::size_t headerSize = align(sizeof(nlmsghdr));
    constexpr std::size_t attributesAt = headerSize + align(sizeof(unix_diag_msg));
    std::vector<char> buffer(32768);
    for (;;) {
        const ssize_t got = ::recv(netlink.Value, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        const std::size_t size = static_cast<std::size_t>(got);
        for (std::size_t at = 0; at + sizeof(nlmsghdr) <= size;) {
            nlmsghdr header;
            std::memcpy(&header, buffer.data() + at, sizeof(header));
            if (header.nlmsg_len < sizeof(header) || at + header.nlmsg_len > size)
                return false;
            if (header.nlmsg_type == NLMSG_DONE)
                return true;
            if (header.nlmsg_type == NLMSG_ERROR)
                return false;
            bool named = false;
            uint32_t peer = 0;
            const std::size_t end = at + header.nlmsg_len;
            for (std::size_t attribute = at + attributesAt; attribute + sizeof(rtattr) <= end;) {
                rtattr head;
                std::memcpy(&head, buffer.data() + attribute, sizeof(head));
                if (head.rta_len < sizeof(head) || attribute + head.rta_len > end)
                    break;
                const char* data = buffer.data() + attribute + align(sizeof(head));
                const std::size_t length = head.rta_len - align(sizeof(head));
                if (head.rta_type == UNIX_DIAG_NAME)
                    named = std::string(data, ::strnlen(data, length)) == path;
                else if (head.rta_type == UNIX_DIAG_PEER && length >= sizeof(peer))
                    std::memcpy(&peer, data, sizeof(peer));
                attribute += align(head.rta_len);
            }
            if (named && peer != 0)
                clients.insert(peer);
            at += align(header.nlmsg_len);
        }
    }
}

/// Whether process @p id holds one of the sockets @p inodes.
bool HoldsSocket(uint32_t id, const std::set<uint64_t>& inodes)
{
    const std::string folder = "/proc/" + std::to_string(id) + "/fd";
    DIR* fds = ::opendir(folder.c_str());
    if (fds == nullptr)
        return false;
    bool holds = false;
    char target[64];
    while (!holds) {
        const dirent* entry = ::readdir(fds);
        if (entry == nullptr)
            break;
        const ssize_t length = ::readlinkat(::dirfd(fds), entry->d_name, target, sizeof(target) - 1);
        if (length <= 0)
            continue;
        target[length] = '\0';
        unsigned long long inode = 0;
        char end = 0;
        holds = std::sscanf(target, "socket:[%llu%c", &inode, &end) == 2 && end == ']' && inodes.count(inode) > 0;
    }
    ::closedir(fds);
    return holds;
}

} // namespace

std::vector<uint32_t> PlatProcessesOnWaylandDisplay(const std::vector<uint32_t>& ids, bool* known)
{
    *known = false;
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (display == nullptr || *display == '\0')
        return {};
    std::string path = display;
    if (path.front() != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime == nullptr || *runtime != '/')
            return {};
        path = std::string(runtime) + "/" + path;
    }
    std::set<uint64_t> clients;
    if (!ClientsOfSocket(path, clients))
        return {};
    *known = true;
    std::vector<uint32_t> connected;
    for (const uint32_t id : ids) {
        if (!clients.empty() && HoldsSocket(id, clients))
            connected.push_back(id);
    }
    return connected;
}

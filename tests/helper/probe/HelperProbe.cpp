// helper-probe: a client of the helper daemon for the tests, run from inside a test app bundle (as
// the app's executable) or outside it. It connects to the helper's socket and acts as one mode
// says; what the daemon answered goes to standard output as "reply <text>" or "closed". Sending a
// request means what the app does: wait for the daemon's ready frame, then send the envelope with
// its nonce (common/HelperHandshake.h); a daemon that closes first is "closed".
//
//   call <envelope>                  connect, send, read the answer
//   call-file <path>                 the same with the envelope read from the file <path> (one
//                                    larger than an argument may be)
//   map-then-call <envelope> <object>...
//                                    map each object to read it (never to run it), then call:
//                                    a file by its path, "memfd" a memory file of its own and
//                                    "sysv" a System V segment of its own, both holding data;
//                                    "unmapped <object> <errno>" when one can't be mapped
//   wait-then-call <envelope>        connect, print "ready", read a line, then send and read
//   exec-after-connect <program> <envelope>
//                                    connect, then run <program> write-fd 5 <envelope> on the
//                                    socket
//   write-fd <fd> <envelope>         send on an inherited socket and read the answer
//   read-fd <fd>                     print "running", then read the answer on an inherited socket
//                                    without sending anything
//   write-then-exec <program> <envelope>
//                                    connect, send the envelope as a frame at once (without
//                                    waiting for the ready frame), then run <program> read-fd 5
//   fork-then-exec-both <program> <envelope>
//                                    connect; a child runs <program> write-fd 5 <envelope> while
//                                    this process runs <program> idle
//   fork-then-call <child|parent> <envelope>
//                                    connect, fork, and the one named sends and reads while the
//                                    other holds the socket: it closes standard output and waits
//                                    until the one named has ended
//   idle                             print "running", close standard output, sleep 10 s
//   fork-then-exec <program> <envelope>
//                                    connect; a child sends and reads once this process has run
//                                    <program> hold
//   orphan-writer <envelope>         connect; a child sends and reads once this process has ended
//   forge-in-namespace <program> <envelope>
//                                    in new user and pid namespaces, start <program>
//                                    connect-and-hand, take its connection and send on it naming
//                                    that process (and user 0 of the namespace) as the writer
//   connect-and-hand <fd>            connect, pass the socket over <fd>, wait until <fd> closes
//   raw <hex> <then>                 connect, wait for the ready frame, send the bytes, then
//                                    "half-close" (shut writing and read the answer), "close"
//                                    (close at once) or "read"
//   request <envelope> <then>        the same with the envelope sent as a request with the nonce
//   hold                             close standard output, sleep 10 s
//   written-call <envelope> <state>  print "buffer <pid> <address>" (in hexadecimal, where the
//                                    envelope it will send lies, with room for 4,096 bytes), read a
//                                    line, then call with what lies there: <state> "kept" leaves
//                                    its dumpable state alone, "dumpable" makes it dumpable before
//                                    it prints (letting its user's programs in) and "undumpable"
//                                    not dumpable once the line is read (as code planted in it
//                                    would, to hide that they could reach it)
//   load-then-call <library> <envelope>
//                                    load <library> (as a toolkit loads a plug-in), then call
//   write-memory <pid> <address> <how> <text>
//                                    write <text> and a NUL at <address> (hexadecimal) of the
//                                    process <pid>, <how> "mem" (through its /proc file), "vm"
//                                    (process_vm_writev) or "ptrace" (attach, write, detach); print
//                                    "wrote" or "refused <errno>"
//   no-new-privileges <program> <argument>...
//                                    run <program> asking for no new privileges (a set-group-ID
//                                    bit does nothing then)
//   trace-exec <text> <program> <argument>...
//                                    run <program> in a child traced from its exec on, whose
//                                    standard input is a pipe of this process's; read a line
//                                    "<address>", write <text> and a NUL there, detach, print
//                                    "wrote" (or "refused <errno>"), send the child a line and wait
//                                    for it; exit status the child's
//   swell <entries> <bytes> <head> <pad> <tail> <file> <maps> <connections> <calls> <envelope>
//                                    point its environment block at <entries> entries of about
//                                    <bytes> bytes each (<head>, <pad> repeated, <tail>) in memory
//                                    of its own, map <file> ("-": none) <maps> times to read it,
//                                    print "ready", then on <connections> connections at once call
//                                    again and again, <calls> times each or (0) until a line is
//                                    read; print "calls <answered> <unanswered>"
//   flood <count> <length>           open <count> connections (fewer when connecting fails); with
//                                    a length, send on each that the daemon made ready a header
//                                    announcing it and then as
//                                    much of the body as the daemon takes, all but its last byte,
//                                    until nothing moves for a second; print "ready <connections>
//                                    <body bytes sent>" and hold them until a line is read
// Started with no mode, as the activator starts the daemon, with a listening socket as descriptor
// 3 (LISTEN_FDS=1), it stands in for the daemon: it accepts one connection, asks nothing of its
// socket, reads one byte and prints to standard error "writer <pid>", or "writer none" when the
// byte came without its writer's credentials.
// As the app does, it first gives back the group a set-group-ID start gave it
// (common/ClientGroup.h). A request that could not be sent at all prints "unsent <errno>". Exit
// status: 0 answered, 3 closed unanswered, 4 no connection, 5 no namespaces, 2 bad use.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/prctl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/UniqueFd.h"
#include "common/ClientGroup.h"
#include "common/HelperEndpoint.h"
#include "common/HelperFrame.h"
#include "common/HelperHandshake.h"
#include "platform/MacRoot.h"

namespace {

using namespace std::chrono_literals;
using veldo::base::UniqueFd;

UniqueFd connectToHelper()
{
    const std::string folder = veldo::platform::hostPath(
        veldo::platform::MacPath(std::string(veldo::common::kHelperSocketFolder)));
    const UniqueFd folderFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd)
        return {};
    const auto address =
        veldo::common::socketAddressIn(folderFd.get(), veldo::common::kHelperSocketName);
    if (!address)
        return {};
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket ||
        ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return {};
    return socket;
}

// Makes `fd` the descriptor `to` of the programs this process runs (it may be `to` already, still
// closed on exec).
void handDown(int fd, int to)
{
    if (fd == to)
        ::fcntl(to, F_SETFD, 0);
    else
        ::dup2(fd, to);
}

// Prints the answer read from `fd` (after `sent` says whether the request went out).
int printAnswer(int fd, bool sent)
{
    if (!sent) {
        std::cout << "unsent " << errno << std::endl;
        return 3;
    }
    const auto reply = veldo::common::readFrame(fd, std::chrono::steady_clock::now() + 600s);
    if (!reply || !*reply) {
        std::cout << "closed" << std::endl;
        return 3;
    }
    std::cout << "reply " << **reply << std::endl;
    return 0;
}

// The ready frame's nonce; "closed" printed when the daemon closed first.
std::optional<std::string> awaitReady(int fd)
{
    auto nonce = veldo::common::readHelperReady(fd, std::chrono::steady_clock::now() + 600s);
    if (!nonce) {
        std::cout << "closed" << std::endl;
        return std::nullopt;
    }
    return std::move(*nonce);
}

int exchange(int fd, std::string_view envelope)
{
    const auto nonce = awaitReady(fd);
    if (!nonce)
        return 3;
    return printAnswer(fd, veldo::common::writeHelperRequest(fd, *nonce, envelope).has_value());
}

// Waits until the process `pid` has ended (it is not this process's child).
void waitGone(pid_t pid)
{
    const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd)
        return;
    pollfd wait{pidfd.get(), POLLIN, 0};
    while (::poll(&wait, 1, 5000) < 0 && errno == EINTR) {
    }
}

bool writeFile(const char* path, const std::string& text)
{
    const UniqueFd file(::open(path, O_WRONLY | O_CLOEXEC));
    return file &&
           ::write(file.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Sends `size` bytes at `data` on the socket `fd` in one message that carries `payload` as one
// socket-level control message of `type`; answers what sendmsg answers.
template <typename Payload>
ssize_t sendWithControl(int fd, void* data, std::size_t size, int type, const Payload& payload)
{
    iovec vector{data, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(Payload))] = {};
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = type;
    header->cmsg_len = CMSG_LEN(sizeof(Payload));
    std::memcpy(CMSG_DATA(header), &payload, sizeof payload);
    return ::sendmsg(fd, &message, MSG_NOSIGNAL);
}

// Sends `fd` over the socket `channel`.
bool handOver(int channel, int fd)
{
    char byte = 0;
    return sendWithControl(channel, &byte, 1, SCM_RIGHTS, fd) == 1;
}

// Receives one byte on the socket `fd` and, when one socket-level control message of `type` came
// with it, its `Payload` into `payload`; false when no byte came.
template <typename Payload>
bool receiveWithControl(int fd, int type, Payload& payload)
{
    char byte = 0;
    iovec vector{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(Payload))] = {};
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (::recvmsg(fd, &message, MSG_CMSG_CLOEXEC) != 1)
        return false;
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header && header->cmsg_level == SOL_SOCKET && header->cmsg_type == type)
        std::memcpy(&payload, CMSG_DATA(header), sizeof payload);
    return true;
}

UniqueFd takeOver(int channel)
{
    int fd = -1;
    if (!receiveWithControl(channel, SCM_RIGHTS, fd))
        return {};
    return UniqueFd(fd);
}

// Sends `envelope` as one frame on `fd` with credentials naming `pid`, uid 0 and gid 0.
int forgedExchange(int fd, pid_t pid, std::string_view envelope)
{
    std::string frame(4, '\0');
    const auto length = static_cast<std::uint32_t>(envelope.size());
    for (int at = 0; at < 4; ++at)
        frame[static_cast<std::size_t>(at)] = static_cast<char>((length >> (24 - 8 * at)) & 0xFF);
    frame.append(envelope);
    const ucred named{pid, 0, 0};
    return printAnswer(fd, sendWithControl(fd, frame.data(), frame.size(), SCM_CREDENTIALS,
                                           named) == static_cast<ssize_t>(frame.size()));
}

int forgeInNamespace(const char* program, std::string_view envelope)
{
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0 ||
        !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeFile("/proc/self/setgroups", "deny") ||
        !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        std::cout << "no namespaces " << errno << std::endl;
        return 5;
    }
    std::cout.flush();
    const pid_t first = ::fork(); // the namespace's first process
    if (first != 0) {
        int status = 0;
        ::waitpid(first, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
    }
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
        ::_exit(2);
    const pid_t client = ::fork();
    if (client == 0) {
        ::close(channel[0]);
        handDown(channel[1], 6);
        ::execl(program, program, "connect-and-hand", "6", nullptr);
        ::_exit(2);
    }
    ::close(channel[1]);
    const UniqueFd connection = takeOver(channel[0]);
    if (!connection) {
        std::cout << "no connection" << std::endl;
        ::_exit(4);
    }
    const int result = forgedExchange(connection.get(), client, envelope);
    ::close(channel[0]);
    ::waitpid(client, nullptr, 0);
    ::_exit(result);
}

// Maps `object` (see map-then-call) to read it; false when it can't be.
bool mapToRead(std::string_view object)
{
    constexpr std::string_view kData = "data of its own, no code";
    if (object == "sysv") {
        const int segment = ::shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
        if (segment < 0)
            return false;
        void* const failed = reinterpret_cast<void*>(-1);
        void* writable = ::shmat(segment, nullptr, 0);
        void* readable = ::shmat(segment, nullptr, SHM_RDONLY);
        if (writable != failed) {
            std::memcpy(writable, kData.data(), kData.size());
            ::shmdt(writable);
        }
        ::shmctl(segment, IPC_RMID, nullptr); // gone with the last mapping
        return writable != failed && readable != failed;
    }
    UniqueFd file;
    if (object == "memfd") {
        file = UniqueFd(::memfd_create("toolkit", MFD_CLOEXEC));
        if (!file ||
            ::write(file.get(), kData.data(), kData.size()) != static_cast<ssize_t>(kData.size()))
            return false;
    } else {
        file = UniqueFd(::open(std::string(object).c_str(), O_RDONLY | O_CLOEXEC));
    }
    // The mapping outlives the descriptor.
    return file && ::mmap(nullptr, 4096, PROT_READ, object == "memfd" ? MAP_SHARED : MAP_PRIVATE,
                          file.get(), 0) != MAP_FAILED;
}

int flood(std::size_t count, std::uint32_t length)
{
    std::vector<UniqueFd> sockets;
    while (sockets.size() < count) {
        UniqueFd socket = connectToHelper();
        if (!socket)
            break;
        sockets.push_back(std::move(socket));
    }
    // A connection the daemon closed instead (past its limits) is left out of the sending.
    std::vector<bool> ready;
    for (const UniqueFd& socket : sockets)
        ready.push_back(
            veldo::common::readHelperReady(socket.get(), std::chrono::steady_clock::now() + 10s)
                .has_value());
    std::size_t sentInAll = 0;
    if (length > 0) {
        struct Sending
        {
            int fd;
            std::string header;
            std::size_t headerSent = 0;
            std::size_t bodyLeft = 0;
            bool closed = false;
        };
        std::vector<Sending> sending;
        for (std::size_t at = 0; at < sockets.size(); ++at) {
            const int socket = sockets[at].get();
            ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK);
            std::string header(4, '\0');
            for (int byte = 0; byte < 4; ++byte)
                header[static_cast<std::size_t>(byte)] =
                    static_cast<char>((length >> (24 - 8 * byte)) & 0xFF);
            sending.push_back({socket, header, 0, std::size_t{length} - 1, !ready[at]});
        }
        const std::string piece(64 * 1024, 'x');
        auto lastMove = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - lastMove < 1s) {
            bool moved = false;
            for (Sending& one : sending) {
                if (one.closed || (one.headerSent == 4 && one.bodyLeft == 0))
                    continue;
                const bool inHeader = one.headerSent < 4;
                const ssize_t n =
                    inHeader ? ::send(one.fd, one.header.data() + one.headerSent,
                                      4 - one.headerSent, MSG_NOSIGNAL | MSG_DONTWAIT)
                             : ::send(one.fd, piece.data(), std::min(piece.size(), one.bodyLeft),
                                      MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    const auto sent = static_cast<std::size_t>(n);
                    if (inHeader) {
                        one.headerSent += sent;
                    } else {
                        one.bodyLeft -= sent;
                        sentInAll += sent;
                    }
                    moved = true;
                } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                    one.closed = true; // by the daemon
                }
            }
            if (moved)
                lastMove = std::chrono::steady_clock::now();
            else
                std::this_thread::sleep_for(10ms);
        }
    }
    std::cout << "ready " << sockets.size() << " " << sentInAll << std::endl;
    std::string line;
    std::getline(std::cin, line);
    return 0;
}

// Points the environment block that /proc shows of this process at `entries` entries of `head`,
// `pad` repeated and `tail`, about `bytes` bytes each, made in memory of its own: any process may
// move its own block (prctl PR_SET_MM_MAP), as large as it likes.
bool swellEnvironment(std::size_t entries, std::size_t bytes, std::string_view head,
                      std::string_view pad, std::string_view tail)
{
    std::string entry(head);
    while (!pad.empty() && entry.size() + pad.size() + tail.size() <= bytes)
        entry += pad;
    entry += tail;
    const std::size_t total = entries * (entry.size() + 1);
    void* const block =
        ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return false;
    char* at = static_cast<char*>(block);
    for (std::size_t made = 0; made < entries; ++made) {
        std::memcpy(at, entry.data(), entry.size());
        at += entry.size();
        *at++ = '\0';
    }
    // The fields of "stat" after the command name: start_code is field 26.
    std::ifstream statFile("/proc/self/stat");
    const std::string stat((std::istreambuf_iterator<char>(statFile)), {});
    std::vector<unsigned long long> fields{0, 0}; // fields 1 and 2
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    for (std::string field; rest >> field;)
        fields.push_back(field.front() >= '0' && field.front() <= '9' ? std::stoull(field) : 0);
    fields.insert(fields.begin(), 0); // numbered from 1
    if (fields.size() <= 51)
        return false;
    prctl_mm_map map{};
    map.start_code = fields[26];
    map.end_code = fields[27];
    map.start_stack = fields[28];
    map.start_data = fields[45];
    map.end_data = fields[46];
    map.start_brk = fields[47];
    map.brk = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    map.arg_start = fields[48];
    map.arg_end = fields[49];
    map.env_start = reinterpret_cast<std::uintptr_t>(block);
    map.env_end = map.env_start + total;
    map.exe_fd = static_cast<std::uint32_t>(-1);
    return ::prctl(PR_SET_MM, PR_SET_MM_MAP, &map, sizeof map, 0) == 0;
}

// See swell above.
int swell(char** argv)
{
    const std::string_view file = argv[7];
    const std::size_t maps = std::stoul(argv[8]);
    if (!swellEnvironment(std::stoul(argv[2]), std::stoul(argv[3]), argv[4], argv[5], argv[6])) {
        std::cout << "unswollen " << errno << std::endl;
        return 2;
    }
    if (file != "-") {
        const UniqueFd mapped(::open(argv[7], O_RDONLY | O_CLOEXEC));
        // Each its own mapping: neighbours of the same offset are never merged.
        for (std::size_t made = 0; made < maps; ++made)
            if (!mapped ||
                ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, mapped.get(), 0) == MAP_FAILED) {
                std::cout << "unmapped " << errno << std::endl;
                return 2;
            }
    }
    const std::size_t connections = std::stoul(argv[9]);
    const std::size_t calls = std::stoul(argv[10]);
    const std::string envelope = argv[11];
    std::cout << "ready" << std::endl;
    std::atomic<bool> stop = false;
    std::atomic<std::size_t> answered = 0;
    std::atomic<std::size_t> unanswered = 0;
    std::vector<std::thread> callers;
    for (std::size_t at = 0; at < connections; ++at)
        callers.emplace_back([&] {
            for (std::size_t made = 0; !stop && (calls == 0 || made < calls); ++made) {
                const UniqueFd socket = connectToHelper();
                bool replied = false;
                const auto deadline = std::chrono::steady_clock::now() + 600s;
                const auto nonce = socket ? veldo::common::readHelperReady(socket.get(), deadline)
                                          : veldo::base::Result<std::string>(veldo::base::Error{});
                if (nonce && veldo::common::writeHelperRequest(socket.get(), *nonce, envelope)) {
                    const auto reply = veldo::common::readFrame(socket.get(), deadline);
                    replied = reply && *reply;
                }
                ++(replied ? answered : unanswered);
            }
        });
    if (calls == 0) {
        std::string line;
        std::getline(std::cin, line);
        stop = true;
    }
    for (std::thread& caller : callers)
        caller.join();
    std::cout << "calls " << answered << " " << unanswered << std::endl;
    return 0;
}

// The envelope written-call sends: at an address that the mode prints, for others to write.
char writtenEnvelope[4096];

int writtenCall(std::string_view envelope, std::string_view state)
{
    if (envelope.size() >= sizeof writtenEnvelope)
        return 2;
    std::memcpy(writtenEnvelope, envelope.data(), envelope.size());
    writtenEnvelope[envelope.size()] = '\0';
    if (state == "dumpable" && ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0)
        return 2;
    std::cout << "buffer " << ::getpid() << " " << static_cast<void*>(writtenEnvelope) << std::endl;
    std::string line;
    std::getline(std::cin, line);
    if (state == "undumpable" && ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        return 2;
    const UniqueFd socket = connectToHelper();
    if (!socket) {
        std::cout << "no connection" << std::endl;
        return 4;
    }
    return exchange(socket.get(), std::string_view(writtenEnvelope));
}

// Writes `text` and a NUL at `address` of the stopped process `pid` that this process traces,
// a word at a time.
bool pokeText(pid_t pid, std::uintptr_t address, std::string_view text)
{
    std::string bytes(text);
    bytes.push_back('\0');
    for (std::size_t at = 0; at < bytes.size(); at += sizeof(long)) {
        auto* const target = reinterpret_cast<void*>(address + at);
        long word = 0;
        if (bytes.size() - at < sizeof word) {
            errno = 0;
            word = ::ptrace(PTRACE_PEEKDATA, pid, target, nullptr);
            if (errno != 0)
                return false;
        }
        std::memcpy(&word, bytes.data() + at, std::min(sizeof word, bytes.size() - at));
        if (::ptrace(PTRACE_POKEDATA, pid, target, reinterpret_cast<void*>(word)) != 0)
            return false;
    }
    return true;
}

// See write-memory above.
int writeMemory(pid_t pid, std::uintptr_t address, std::string_view how, std::string_view text)
{
    std::string bytes(text);
    bytes.push_back('\0');
    bool wrote = false;
    if (how == "mem") {
        const UniqueFd memory(
            ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDWR | O_CLOEXEC));
        wrote = memory &&
                ::pwrite(memory.get(), bytes.data(), bytes.size(), static_cast<off_t>(address)) ==
                    static_cast<ssize_t>(bytes.size());
    } else if (how == "vm") {
        iovec local{bytes.data(), bytes.size()};
        iovec remote{reinterpret_cast<void*>(address), bytes.size()};
        wrote = ::process_vm_writev(pid, &local, 1, &remote, 1, 0) ==
                static_cast<ssize_t>(bytes.size());
    } else if (how == "ptrace") {
        int status = 0;
        if (::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) == 0) {
            wrote = ::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) == 0 &&
                    ::waitpid(pid, &status, 0) == pid && pokeText(pid, address, text);
            const int error = errno;
            ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
            errno = error;
        }
    } else {
        return 2;
    }
    if (wrote)
        std::cout << "wrote" << std::endl;
    else
        std::cout << "refused " << errno << std::endl;
    return 0;
}

// See trace-exec above.
int traceExec(std::string_view text, char** command)
{
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        return 2;
    std::cout.flush();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(input[0], STDIN_FILENO);
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0)
            ::execv(command[0], command);
        ::_exit(2);
    }
    ::close(input[0]);
    const UniqueFd toChild(input[1]);
    int status = 0;
    // Stopped at its exec, then on its way, still traced.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFSTOPPED(status) ||
        ::ptrace(PTRACE_CONT, child, nullptr, nullptr) != 0)
        return 2;
    std::string line;
    std::getline(std::cin, line);
    const auto address = static_cast<std::uintptr_t>(std::stoull(line, nullptr, 16));
    if (::kill(child, SIGSTOP) != 0 || ::waitpid(child, &status, 0) != child || !WIFSTOPPED(status))
        return 2;
    const bool wrote = pokeText(child, address, text);
    const int error = errno;
    if (::ptrace(PTRACE_DETACH, child, nullptr, nullptr) != 0)
        return 2;
    if (wrote)
        std::cout << "wrote" << std::endl;
    else
        std::cout << "refused " << error << std::endl;
    if (::write(toChild.get(), "go\n", 3) != 3)
        return 2;
    if (::waitpid(child, &status, 0) != child)
        return 2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

// The daemon's stand-in (see above).
int reportFirstWriter()
{
    const UniqueFd connection(::accept4(3, nullptr, nullptr, SOCK_CLOEXEC));
    ucred writer{};
    if (!connection || !receiveWithControl(connection.get(), SCM_CREDENTIALS, writer))
        return 2;
    std::cerr << "writer " << (writer.pid > 0 ? std::to_string(writer.pid) : "none") << std::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (!veldo::common::giveBackClientGroup())
        return 2;
    if (argc == 1 && std::getenv("LISTEN_FDS") != nullptr)
        return reportFirstWriter();
    if (argc < 2)
        return 2;
    std::string_view mode = argv[1];
    if (mode == "hold" || mode == "idle") {
        if (mode == "idle")
            std::cout << "running" << std::endl;
        ::close(STDOUT_FILENO);
        std::this_thread::sleep_for(10s);
        return 0;
    }
    if (mode == "read-fd" && argc == 3) {
        std::cout << "running" << std::endl;
        return printAnswer(std::stoi(argv[2]), true);
    }
    if (mode == "swell" && argc == 12)
        return swell(argv);
    if (mode == "forge-in-namespace" && argc == 4)
        return forgeInNamespace(argv[2], argv[3]);
    if (mode == "write-fd" && argc == 4)
        return exchange(std::stoi(argv[2]), argv[3]);
    if (mode == "written-call" && argc == 4)
        return writtenCall(argv[2], argv[3]);
    if (mode == "write-memory" && argc == 6)
        return writeMemory(static_cast<pid_t>(std::stol(argv[2])),
                           static_cast<std::uintptr_t>(std::stoull(argv[3], nullptr, 16)), argv[4],
                           argv[5]);
    if (mode == "no-new-privileges" && argc >= 3) {
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0)
            ::execv(argv[2], argv + 2);
        return 2;
    }
    if (mode == "trace-exec" && argc >= 4)
        return traceExec(argv[2], argv + 3);
    if (mode == "load-then-call" && argc == 4) {
        if (::dlopen(argv[2], RTLD_NOW | RTLD_LOCAL) == nullptr) {
            std::cout << "unloaded " << ::dlerror() << std::endl;
            return 2;
        }
        mode = "call";
        argv[2] = argv[3];
        argc = 3;
    }
    if (mode == "flood" && argc == 4)
        return flood(std::stoul(argv[2]), static_cast<std::uint32_t>(std::stoul(argv[3])));
    if (mode == "map-then-call" && argc >= 4) {
        for (int at = 3; at < argc; ++at) {
            if (!mapToRead(argv[at])) {
                std::cout << "unmapped " << argv[at] << " " << errno << std::endl;
                return 2;
            }
        }
        mode = "call";
        argc = 3;
    }

    UniqueFd socket = connectToHelper();
    if (!socket) {
        std::cout << "no connection" << std::endl;
        return 4;
    }
    if (mode == "call" && argc == 3)
        return exchange(socket.get(), argv[2]);
    if (mode == "call-file" && argc == 3) {
        std::ifstream file(argv[2], std::ios::binary);
        const std::string envelope{std::istreambuf_iterator<char>(file), {}};
        if (!file && !file.eof())
            return 2;
        return exchange(socket.get(), envelope);
    }
    if (mode == "wait-then-call" && argc == 3) {
        std::cout << "ready" << std::endl;
        std::string line;
        std::getline(std::cin, line);
        return exchange(socket.get(), argv[2]);
    }
    if (mode == "exec-after-connect" && argc == 4) {
        handDown(socket.get(), 5);
        ::execl(argv[2], argv[2], "write-fd", "5", argv[3], nullptr);
        return 2;
    }
    if (mode == "write-then-exec" && argc == 4) {
        if (!veldo::common::writeFrame(socket.get(), argv[3]))
            return 2;
        handDown(socket.get(), 5);
        ::execl(argv[2], argv[2], "read-fd", "5", nullptr);
        return 2;
    }
    if (mode == "fork-then-exec-both" && argc == 4) {
        handDown(socket.get(), 5);
        std::cout.flush();
        if (::fork() == 0) {
            ::execl(argv[2], argv[2], "write-fd", "5", argv[3], nullptr);
            ::_exit(2);
        }
        ::execl(argv[2], argv[2], "idle", nullptr);
        return 2;
    }
    if (mode == "fork-then-call" && argc == 4) {
        const bool childWrites = std::string_view(argv[2]) == "child";
        const pid_t parent = ::getpid();
        std::cout.flush();
        const pid_t child = ::fork();
        if ((child == 0) == childWrites)
            ::_exit(exchange(socket.get(), argv[3]));
        ::close(STDOUT_FILENO);
        if (child != 0) {
            ::waitpid(child, nullptr, 0);
            return 0;
        }
        waitGone(parent);
        ::_exit(0);
    }
    if (mode == "fork-then-exec" && argc == 4) {
        // Its exec closes this process's end (the program may be one its user can't look at).
        int running[2];
        if (::pipe2(running, O_CLOEXEC) != 0)
            return 2;
        std::cout.flush();
        if (::fork() == 0) {
            ::close(running[1]);
            char byte = 0;
            while (::read(running[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::_exit(exchange(socket.get(), argv[3]));
        }
        ::close(running[0]);
        ::execl(argv[2], argv[2], "hold", nullptr);
        return 2;
    }
    if (mode == "connect-and-hand" && argc == 3) {
        const int channel = std::stoi(argv[2]);
        if (!handOver(channel, socket.get()))
            return 2;
        char byte = 0;
        while (::read(channel, &byte, 1) > 0) {
        }
        return 0;
    }
    if ((mode == "raw" || mode == "request") && argc == 4) {
        const auto nonce = awaitReady(socket.get());
        if (!nonce)
            return 3;
        std::string bytes;
        if (mode == "raw") {
            const std::string_view hex = argv[2];
            for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
                bytes.push_back(
                    static_cast<char>(std::stoi(std::string(hex.substr(at, 2)), nullptr, 16)));
        } else {
            const auto length = static_cast<std::uint32_t>(nonce->size() + std::strlen(argv[2]));
            for (int at = 0; at < 4; ++at)
                bytes.push_back(static_cast<char>((length >> (24 - 8 * at)) & 0xFF));
            bytes += *nonce;
            bytes += argv[2];
        }
        if (::send(socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(bytes.size()))
            return 2;
        const std::string_view then = argv[3];
        if (then == "close")
            return 0;
        if (then == "half-close")
            ::shutdown(socket.get(), SHUT_WR);
        const auto reply =
            veldo::common::readFrame(socket.get(), std::chrono::steady_clock::now() + 20s);
        if (!reply || !*reply) {
            std::cout << "closed" << std::endl;
            return 3;
        }
        std::cout << "reply " << **reply << std::endl;
        // Then the daemon closes.
        const auto next =
            veldo::common::readFrame(socket.get(), std::chrono::steady_clock::now() + 20s);
        std::cout << (next && !*next ? "closed" : "open") << std::endl;
        return 0;
    }
    if (mode == "orphan-writer" && argc == 3) {
        const pid_t parent = ::getpid();
        std::cout.flush();
        if (::fork() == 0) {
            waitGone(parent);
            ::_exit(exchange(socket.get(), argv[2]));
        }
        return 0;
    }
    return 2;
}

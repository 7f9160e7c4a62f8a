/*
 * Searches the local IPv4 networks for VXI-11 instruments and adds them to a resource file.
 * broadcast_targets collects each interface's broadcast address, and find_vxi11_responders sends
 * each one a portmapper GETPORT datagram built by vxi11_getport_call. Within the window it keeps
 * the sender of every reply that vxi11_getport_reply_port accepts. search_network then asks each
 * responder "*IDN?" through a VISA library, sharing the work between this thread and up to seven
 * others through one atomic index. with_vxi11_sections appends INI sections for addresses the file
 * does not name yet, and add_vxi11_sections reads the file, edits it and replaces it through
 * QSaveFile.
 */
#include "instrument/vxi11_search.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>
#include <thread>

#include "instrument/builtin_visa.h"
#include "instrument/discovery.h"
#include "instrument/transport.h"
#include "platform/clock.h"
#include "platform/ini_file.h"
#include "platform/visible_text.h"

namespace quillon {

using namespace visa;

namespace {

// ONC RPC (RFC 5531) and the portmapper (RFC 1833), as far as the question needs them.
constexpr std::uint32_t kCall = 0;
constexpr std::uint32_t kReply = 1;
constexpr std::uint32_t kRpcVersion = 2;
constexpr std::uint32_t kPortmapperProgram = 100000;
constexpr std::uint32_t kPortmapperVersion = 2;
constexpr std::uint32_t kGetPort = 3;
constexpr std::uint32_t kAuthNone = 0;
constexpr std::uint32_t kMessageAccepted = 0;
constexpr std::uint32_t kSuccess = 0;
constexpr std::uint32_t kMaxAuthBytes = 400;
constexpr std::uint32_t kVxi11CoreProgram = 0x0607AF;
constexpr std::uint32_t kVxi11CoreVersion = 1;
constexpr std::uint32_t kTcp = 6;

// Responders asked side by side; the others wait for a free place.
constexpr std::size_t kParallelIdentifications = 8;

// XDR words go out most significant byte first; 0x0607AF becomes the bytes 00 06 07 AF.
void put_word(std::vector<std::uint8_t>& out, std::uint32_t word) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(word >> shift));
    }
}

// Reads four bytes in big-endian order; the caller must make sure four bytes are there.
std::uint32_t word_at(const std::uint8_t* data) {
    return (std::uint32_t{data[0]} << 24) | (std::uint32_t{data[1]} << 16) |
           (std::uint32_t{data[2]} << 8) | std::uint32_t{data[3]};
}

// A socket descriptor closed when it goes out of scope.
class Descriptor {
  public:
    // Takes ownership of fd; a negative value, as a failed socket() gives, is never closed.
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Only a dotted IPv4 literal is accepted and no name lookup is done; inet_pton returns 1 only on
// success, so a host name gives nothing.
std::optional<sockaddr_in> ipv4_endpoint(const SearchTarget& target) {
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(target.port);
    if (::inet_pton(AF_INET, target.address.c_str(), &endpoint.sin_addr) != 1) {
        return std::nullopt;
    }
    return endpoint;
}

// Empty when the conversion fails; callers skip empty text.
std::string address_text(const in_addr& address) {
    std::array<char, INET_ADDRSTRLEN> text{};
    if (::inet_ntop(AF_INET, &address, text.data(), text.size()) == nullptr) {
        return {};
    }
    return text.data();
}

// The text of an existing resource file, or the reason it is none.
std::optional<std::string> existing_text(const QString& path, std::string* error) {
    // One byte more than the limit is read, so a file of exactly 1 MiB passes and a larger one is
    // seen as too large.
    constexpr qint64 kMaxBytes = qint64{1} << 20;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = "it cannot be read (" + file.errorString().toStdString() + ")";
        return std::nullopt;
    }
    const QByteArray bytes = file.read(kMaxBytes + 1);
    std::string text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // A NUL byte or invalid UTF-8 marks the file as not text, and it is left untouched.
    if (bytes.size() > kMaxBytes || text.find('\0') != std::string::npos || !is_valid_utf8(text)) {
        *error = "it is not a resource file (larger than 1 MiB, or not UTF-8 text)";
        return std::nullopt;
    }
    return text;
}

}  // namespace

// When getifaddrs fails the list is empty, so nothing is asked.
std::vector<SearchTarget> broadcast_targets() {
    std::vector<SearchTarget> targets;
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) {
        return targets;
    }
    for (const ifaddrs* item = interfaces; item != nullptr; item = item->ifa_next) {
        const unsigned flags = item->ifa_flags;
        if (item->ifa_addr == nullptr || item->ifa_addr->sa_family != AF_INET ||
            (flags & IFF_UP) == 0 || (flags & IFF_BROADCAST) == 0 ||
            item->ifa_broadaddr == nullptr || item->ifa_broadaddr->sa_family != AF_INET) {
            continue;
        }
        sockaddr_in broadcast{};
        // ifa_broadaddr is a generic sockaddr; its family was checked to be AF_INET above, so it
        // holds a full sockaddr_in.
        std::memcpy(&broadcast, item->ifa_broadaddr, sizeof broadcast);
        const std::string address = address_text(broadcast.sin_addr);
        // Interfaces on the same subnet share a broadcast address, and each address is asked only
        // once.
        const bool known = std::any_of(targets.begin(), targets.end(),
                                       [&](const SearchTarget& t) { return t.address == address; });
        if (!address.empty() && !known) {
            targets.push_back({address, kPortmapperPort});
        }
    }
    ::freeifaddrs(interfaces);
    return targets;
}

// The RPC call header, followed by the GETPORT arguments: program, version, protocol and a port of
// 0. That makes fourteen words, or 56 bytes.
std::vector<std::uint8_t> vxi11_getport_call(std::uint32_t xid) {
    std::vector<std::uint8_t> call;
    for (const std::uint32_t word :
         {xid, kCall, kRpcVersion, kPortmapperProgram, kPortmapperVersion, kGetPort, kAuthNone,
          0u,             // credentials: none, no body
          kAuthNone, 0u,  // verifier: none, no body
          kVxi11CoreProgram, kVxi11CoreVersion, kTcp, 0u}) {
        put_word(call, word);
    }
    return call;
}

std::optional<std::uint16_t> vxi11_getport_reply_port(const std::uint8_t* data, std::size_t size,
                                                      std::uint32_t xid) {
    // xid, message type, reply status, verifier flavour and length come first.
    constexpr std::size_t kHead = 5 * 4;
    // XDR data comes in whole words, so a size that is not a multiple of four is rejected before
    // any word is read.
    if (data == nullptr || size < kHead || size % 4 != 0) {
        return std::nullopt;
    }
    if (word_at(data) != xid || word_at(data + 4) != kReply ||
        word_at(data + 8) != kMessageAccepted) {
        return std::nullopt;
    }
    // The verifier's body length sits at offset 16, after its flavour. The cap of 400 bounds the
    // padding arithmetic below.
    const std::uint32_t verifier = word_at(data + 16);
    if (verifier > kMaxAuthBytes) {
        return std::nullopt;
    }
    // The body is padded to whole words; a length of 5 gives 8. With no verifier body a valid
    // reply is exactly 20 + 0 + 8 = 28 bytes.
    const std::size_t padded = (verifier + 3) / 4 * 4;
    // Then the accept status and the port, and nothing after them.
    if (size != kHead + padded + 8) {
        return std::nullopt;
    }
    const std::uint8_t* rest = data + kHead + padded;
    const std::uint32_t port = word_at(rest + 4);
    // A port of 0 is the portmapper's answer when the program is not registered, so such a host is
    // not a responder.
    if (word_at(rest) != kSuccess || port == 0 || port > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(port);
}

std::vector<std::string> find_vxi11_responders(const std::vector<SearchTarget>& targets,
                                               std::chrono::milliseconds window) {
    using Steady = std::chrono::steady_clock;
    // The deadline is taken before the socket is made, so sending counts against the window too.
    const Steady::time_point deadline = Steady::now() + window;
    std::vector<std::string> responders;
    const Descriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0) {
        return responders;
    }
    // SO_BROADCAST is needed to send to a broadcast address. If setting it fails, the unicast
    // targets still work.
    const int on = 1;
    (void)::setsockopt(socket.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);

    // One random xid for the whole search, so replies to another search or stray datagrams do not
    // match.
    std::random_device entropy;
    const std::uint32_t xid = entropy();
    const std::vector<std::uint8_t> call = vxi11_getport_call(xid);
    for (const SearchTarget& target : targets) {
        // A target that cannot be reached (no route, a name that is no address) is
        // passed over; the others are still asked.
        if (const std::optional<sockaddr_in> endpoint = ipv4_endpoint(target)) {
            (void)::sendto(socket.get(), call.data(), call.size(), MSG_NOSIGNAL,
                           reinterpret_cast<const sockaddr*>(&*endpoint), sizeof *endpoint);
        }
    }

    // Larger than any valid reply, so a longer datagram cannot pass for one.
    std::array<std::uint8_t, 1024> datagram{};
    // ceil keeps left above zero while any part of a millisecond remains, so poll waits for it
    // instead of returning at once.
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()).count();
        if (left <= 0) {
            break;
        }
        pollfd wait{socket.get(), POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left));
        // EINTR only retries; any other poll error ends the search with the responders found so
        // far.
        if (ready < 0 && errno != EINTR) {
            break;
        }
        // A poll timeout lands here, and the next pass sees no time left and stops.
        if (ready <= 0) {
            continue;
        }
        // Everything that has come, unless an endless stream would keep the window open.
        while (Steady::now() < deadline) {
            sockaddr_in from{};
            socklen_t from_size = sizeof from;
            const ssize_t size = ::recvfrom(socket.get(), datagram.data(), datagram.size(), 0,
                                            reinterpret_cast<sockaddr*>(&from), &from_size);
            // The socket is non-blocking, so recvfrom fails once the queue is drained, and control
            // goes back to poll.
            if (size < 0) {
                break;
            }
            // A datagram that fails the check is dropped: wrong xid, wrong length, rejected, or
            // truncated to the buffer's 1024 bytes.
            if (from.sin_family != AF_INET ||
                !vxi11_getport_reply_port(datagram.data(), static_cast<std::size_t>(size), xid)) {
                continue;
            }
            const std::string address = address_text(from.sin_addr);
            // A host that answers on several broadcast addresses is kept once, at the place of its
            // first valid reply.
            if (!address.empty() &&
                std::find(responders.begin(), responders.end(), address) == responders.end()) {
                responders.push_back(address);
            }
        }
    }
    return responders;
}

// The device is always inst0, the name a LAN instrument's own VXI-11 server uses.
std::string NetworkInstrument::resource_name() const {
    return "TCPIP0::" + address + "::inst0::INSTR";
}

// "ACME,X1, 42 ,1.0" gives "42"; a reply with fewer than three fields gives an empty string.
QString serial_from_identification(const QString& reply) {
    const QStringList fields = reply.split(QChar(u','));
    return fields.size() >= 3 ? fields[2].trimmed() : QString();
}

QString identify_lan_instrument(VisaLibrary& visa, const std::string& address,
                                ViUInt32 timeout_ms) {
    const std::string name = NetworkInstrument{address, {}, {}, {}}.resource_name();
    ViSession rm = VI_NULL;
    // Each call opens its own resource manager, so threads running side by side share no session.
    if (visa.viOpenDefaultRM(&rm) < VI_SUCCESS) {
        return {};
    }
    QString reply;
    ViSession session = VI_NULL;
    // timeout_ms is used as the open timeout and, below, as the I/O timeout.
    if (visa.viOpen(rm, name.c_str(), 0, timeout_ms, &session) >= VI_SUCCESS) {
        (void)visa.viSetAttribute(session, VI_ATTR_TMO_VALUE, timeout_ms);
        static constexpr std::string_view kQuery = "*IDN?\n";
        ViUInt32 written = 0;
        if (visa.viWrite(session, reinterpret_cast<const ViByte*>(kQuery.data()),
                         static_cast<ViUInt32>(kQuery.size()), &written) >= VI_SUCCESS) {
            std::array<ViByte, kReplyCapacity> buffer{};
            ViUInt32 count = 0;
            (void)visa.viRead(session, buffer.data(), buffer.size(), &count);
            const std::size_t size = std::min<std::size_t>(count, buffer.size());
            reply = clean_reply(QString::fromUtf8(reinterpret_cast<const char*>(buffer.data()),
                                                  static_cast<qsizetype>(size)));
        }
    }
    // Closing the resource manager closes the session with it.
    (void)visa.viClose(rm);
    return reply;
}

std::vector<NetworkInstrument> search_network(const NetworkSearchOptions& options,
                                              VisaLibrary& visa) {
    // Targets left unset mean the broadcast addresses; an empty vector given explicitly sends no
    // question at all.
    const std::vector<SearchTarget> targets =
        options.targets ? *options.targets : broadcast_targets();
    const std::vector<std::string> responders = find_vxi11_responders(targets, options.window);
    // Sized up front so each worker writes only its own index, which keeps the responders' order.
    std::vector<NetworkInstrument> found(responders.size());
    std::atomic<std::size_t> next{0};
    auto identify_some = [&] {
        // The atomic post-increment hands each index to exactly one worker; a worker stops once it
        // draws an index past the end.
        for (std::size_t i = next++; i < responders.size(); i = next++) {
            NetworkInstrument& instrument = found[i];
            instrument.address = responders[i];
            instrument.identification =
                identify_lan_instrument(visa, responders[i], options.identify_timeout_ms);
            instrument.model = model_from_identification(instrument.identification);
            instrument.serial = serial_from_identification(instrument.identification);
        }
    };
    // This thread asks too, so every responder is asked even when no thread can be made.
    std::vector<std::jthread> askers;
    try {
        // k starts at 1 because this thread is an asker too, so at most min(n, 8) - 1 helpers are
        // made, and none when there are no responders.
        for (std::size_t k = 1; k < std::min(responders.size(), kParallelIdentifications); ++k) {
            askers.emplace_back(identify_some);
        }
    } catch (const std::system_error&) {
        // fewer helpers, same answers
    }
    identify_some();
    // The helpers must be joined before found is returned, because they write into it.
    askers.clear();  // joins them
    return found;
}

std::vector<NetworkInstrument> search_network(const NetworkSearchOptions& options) {
    SystemClock clock;
    // The VISA layer and its clock last only as long as this call.
    BuiltinVisa visa({}, clock);
    return search_network(options, visa);
}

std::string vxi11_section_text(const std::string& address, std::string_view line_end) {
    const std::string end(line_end);
    return "[" + NetworkInstrument{address, {}, {}, {}}.resource_name() + "]" + end +
           "kind = vxi11" + end + "host = " + address + end;
}

std::string with_vxi11_sections(std::string_view text, const std::vector<std::string>& addresses,
                                ResourceFileAddition* result) {
    const IniFile file = IniFile::parse(text);
    // A single CRLF anywhere in the text makes every added line end in CRLF; otherwise lines end
    // in LF.
    const std::string_view line_end =
        text.find("\r\n") != std::string_view::npos ? "\r\n" : std::string_view("\n");
    std::string out(text);
    for (const std::string& address : addresses) {
        const std::string name = NetworkInstrument{address, {}, {}, {}}.resource_name();
        auto named = [&name](const std::string& other) { return equal_ignoring_case(other, name); };
        // An address repeated in the list is handled only the first time, whether that time added
        // it or found it present.
        if (std::any_of(result->added.begin(), result->added.end(), named) ||
            std::any_of(result->present.begin(), result->present.end(), named)) {
            continue;  // asked twice
        }
        // file reflects the original text only, so sections added by this call are tracked through
        // result->added instead.
        if (file.section(name) != nullptr) {
            result->present.push_back(name);
            continue;
        }
        // The new section starts on a line of its own, one blank line after the text.
        if (!out.empty() && out.back() != '\n') {
            out += line_end;
        }
        if (!out.empty()) {
            out += line_end;
        }
        out += vxi11_section_text(address, line_end);
        result->added.push_back(name);
    }
    return out;
}

ResourceFileAddition add_vxi11_sections(const std::string& path,
                                        const std::vector<std::string>& addresses) {
    ResourceFileAddition result;
    const QString file_path = QString::fromStdString(path);
    std::string text;
    // A missing file starts as empty text, once its folder has been made.
    if (QFileInfo::exists(file_path)) {
        std::optional<std::string> existing = existing_text(file_path, &result.error);
        if (!existing) {
            return result;
        }
        text = std::move(*existing);
    } else if (!QDir().mkpath(QFileInfo(file_path).absolutePath())) {
        result.error = "its folder cannot be made";
        return result;
    }
    const std::string updated = with_vxi11_sections(text, addresses, &result);
    // When nothing is added the file is not written, so a file that does not exist yet is not
    // created.
    if (result.added.empty()) {
        return result;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit. On failure
    // added is cleared, so no name is reported as written.
    QSaveFile file(file_path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(updated.data(), static_cast<qint64>(updated.size())) !=
            static_cast<qint64>(updated.size()) ||
        !file.commit()) {
        result.error = "it cannot be written (" + file.errorString().toStdString() + ")";
        result.added.clear();
    }
    return result;
}

}  // namespace quillon

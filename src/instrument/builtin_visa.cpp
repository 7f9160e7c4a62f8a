/*
 * Implements a VISA-style library inside the process. Resources come from an INI resource file
 * (simulated, raw socket or VXI-11 instruments), from VXI-11 names typed directly, and from USBTMC
 * instruments looked up on each search. parse_resources checks each section into a ResourceEntry
 * and collects escaped problem lines, and from_file wraps reading and parsing and builds the
 * BuiltinVisa. Callers follow the VISA order: viOpenDefaultRM gives a manager handle, viFindRsrc
 * and viFindNext list names, viOpen makes a session whose device viWrite, viRead and
 * viSetAttribute use, and viClose ends a session, a find list, or a manager together with
 * everything opened under it. Managers, find lists and sessions share one handle counter and live
 * in maps guarded by objects_mutex_.
 */
#include "instrument/builtin_visa.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "instrument/usbtmc_device.h"
#include "instrument/visa_pattern.h"
#include "instrument/vxi11_device.h"
#include "platform/ini_file.h"
#include "platform/visible_text.h"

namespace quillon::visa {

namespace {

// A resource file is a short text; a larger file is some other file named by mistake.
constexpr std::size_t kMaxResourceFileBytes = std::size_t{1} << 20;

// viClose on VI_NULL: nothing to close, as VISA reports it.
constexpr ViStatus kWarnNullObject = status(0x3FFF0082);
// viSetAttribute refuses timeouts above this value rather than truncating them to 32 bits.
constexpr ViAttrState kMaxTimeout = 0xFFFFFFFFu;  // VI_TMO_INFINITE

// Parses the whole of text as a decimal int within [low, high]. Empty text, leading blanks or a
// plus sign, trailing characters such as "80x", overflow, or a value out of range all give
// nothing. Example: whole_number("8080", 1, 65535) is 8080, while "0" with low 1 fails.
std::optional<int> whole_number(const std::string& text, int low, int high) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || rest != end || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// "host:port" or "[IPv6 address]:port"; an IPv6 address without brackets would leave
// its last group taken for the port.
bool parse_address(const std::string& address, std::string* host, std::uint16_t* port) {
    std::string name;
    std::string rest;
    // Bracketed form: "[::1]:5025" gives name "::1" and rest "5025"; a missing ']', a ']' at the
    // very end, or any character other than ':' right after it fails.
    if (!address.empty() && address.front() == '[') {
        const std::size_t close = address.find(']');
        if (close == std::string::npos || close + 1 >= address.size() ||
            address[close + 1] != ':') {
            return false;
        }
        name = address.substr(1, close - 1);
        rest = address.substr(close + 2);
    } else {
        // The unbracketed form needs exactly one colon, so "host:5025" splits into "host" and
        // "5025" while a bare IPv6 address, with its many colons, is refused.
        const std::size_t colon = address.find(':');
        if (colon == std::string::npos || address.find(':', colon + 1) != std::string::npos) {
            return false;
        }
        name = address.substr(0, colon);
        rest = address.substr(colon + 1);
    }
    // Host characters must be above space and must not be brackets, so blanks, control characters
    // and stray brackets fail. host and port are written only on success.
    const bool printable = std::all_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) > ' ' && c != '[' && c != ']';
    });
    // The 1 to 65535 range refuses port 0, and an empty port after the colon fails as well.
    const std::optional<int> number = whole_number(rest, 1, 65535);
    if (name.empty() || !printable || !number) {
        return false;
    }
    *host = name;
    *port = static_cast<std::uint16_t>(*number);
    return true;
}

// The keys a section of each kind may hold.
bool known_key(ResourceEntry::Kind kind, const std::string& key) {
    // kind is allowed in every section. Any kind other than socket and vxi11 is checked against
    // the simulated keys.
    if (equal_ignoring_case(key, "kind")) {
        return true;
    }
    if (kind == ResourceEntry::Kind::Socket) {
        return equal_ignoring_case(key, "address");
    }
    if (kind == ResourceEntry::Kind::Vxi11) {
        return equal_ignoring_case(key, "host") || equal_ignoring_case(key, "device") ||
               equal_ignoring_case(key, "port");
    }
    return equal_ignoring_case(key, "model") || equal_ignoring_case(key, "serial") ||
           equal_ignoring_case(key, "card");
}

// Simulated breaks out of the switch to the final return, so every enumerator, and any other
// value, yields a name.
const char* kind_name(ResourceEntry::Kind kind) {
    switch (kind) {
        case ResourceEntry::Kind::Socket:
            return "socket";
        case ResourceEntry::Kind::Vxi11:
            return "vxi11";
        case ResourceEntry::Kind::Simulated:
            break;
    }
    return "simulated";
}

// A host name, an IPv4 address or an IPv6 address (without brackets).
bool valid_host(const std::string& host) {
    // Unlike parse_address, this also refuses DEL (0x7F). It serves both the vxi11 host and device
    // checks.
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return static_cast<unsigned char>(c) > ' ' && c != '[' && c != ']' && c != 0x7F;
    });
}

// The keys of a vxi11 section: host, and optionally device and port. False when the
// section cannot be served.
bool read_vxi11_keys(const IniFile::Section& section, ResourceEntry* entry,
                     std::vector<std::string>* problems) {
    // Every problem is recorded rather than stopping at the first, so one read reports everything
    // wrong with the section.
    auto note = [problems](const std::string& why) { problems->push_back(why); };
    bool usable = true;
    const std::optional<std::string> host = section.value("host");
    if (!host) {
        note("host is missing (a host name or IP address)");
        usable = false;
    } else if (!valid_host(*host)) {
        note("host must be a host name or IP address, not \"" + *host + "\"");
        usable = false;
    } else {
        entry->host = *host;
    }
    // device defaults to inst0 when absent and is held to the same character rule as a host.
    entry->device = section.value("device").value_or("inst0");
    if (!valid_host(entry->device)) {
        note("device must be a device name such as inst0 or gpib0,5, not \"" + entry->device +
             "\"");
        usable = false;
    }
    // An absent port leaves entry->port as it was; a present one must pass the 1 to 65535 check or
    // the section is unusable.
    if (const std::optional<std::string> port = section.value("port")) {
        const std::optional<int> number = whole_number(*port, 1, 65535);
        if (number) {
            entry->port = static_cast<std::uint16_t>(*number);
        } else {
            note("port must be the core channel's TCP port from 1 to 65535, not \"" + *port +
                 "\"; leave it out to ask the host's portmapper");
            usable = false;
        }
    }
    return usable;
}

// Reads one section into *entry; the problems go to *problems, and false means the
// section cannot be served at all.
bool read_section(const IniFile::Section& section, ResourceEntry* entry,
                  std::vector<std::string>* problems) {
    auto note = [problems](const std::string& why) { problems->push_back(why); };
    const std::optional<std::string> kind = section.value("kind");
    // Without a valid kind there is no way to tell which keys belong, so this returns before any
    // key is judged.
    if (!kind) {
        note("kind is missing (simulated, socket or vxi11)");
        return false;
    }
    if (equal_ignoring_case(*kind, "simulated")) {
        entry->kind = ResourceEntry::Kind::Simulated;
    } else if (equal_ignoring_case(*kind, "socket")) {
        entry->kind = ResourceEntry::Kind::Socket;
    } else if (equal_ignoring_case(*kind, "vxi11")) {
        entry->kind = ResourceEntry::Kind::Vxi11;
    } else {
        note("kind must be simulated, socket or vxi11, not \"" + *kind + "\"");
        return false;
    }

    bool usable = true;
    if (entry->kind == ResourceEntry::Kind::Simulated) {
        // A missing model or serial becomes empty text, and card defaults to "0", meaning no card.
        entry->simulated.model = section.value("model").value_or("");
        entry->simulated.serial = section.value("serial").value_or("");
        // The program takes the model from between the first two commas of the
        // identification reply; a comma in it would shift every field.
        if (entry->simulated.model.find(',') != std::string::npos) {
            note("model must not contain a comma, not \"" + entry->simulated.model + "\"");
            usable = false;
        }
        const std::string card = section.value("card").value_or("0");
        // Range 0 to 5: e.g. "3" gives card 3, while "6" or "x" is noted and makes the section
        // unusable.
        const std::optional<int> code = whole_number(card, 0, 5);
        if (code) {
            entry->simulated.card = *code;
        } else {
            note("card must be a card code 1 to 5 or 0 for none, not \"" + card + "\"");
            usable = false;
        }
    } else if (entry->kind == ResourceEntry::Kind::Vxi11) {
        // usable is still true here, so the vxi11 reader's verdict becomes the section's verdict.
        usable = read_vxi11_keys(section, entry, problems);
    } else {
        // The remaining kind is socket, whose one required key is address.
        const std::optional<std::string> address = section.value("address");
        if (!address) {
            note("address is missing (host:port, or [IPv6 address]:port)");
            usable = false;
        } else if (!parse_address(*address, &entry->host, &entry->port)) {
            note(
                "address must be host:port with a port from 1 to 65535, or [IPv6 address]:port, "
                "not \"" +
                *address + "\"");
            usable = false;
        }
    }

    // Mistyped keys would otherwise leave a default in place without a word.
    for (std::size_t i = 0; i < section.entries.size(); ++i) {
        const std::string& key = section.entries[i].key;
        // An unknown key is noted once and skips the duplicate check. Neither kind of note changes
        // usable, so such a section is still served.
        if (!known_key(entry->kind, key)) {
            note("key \"" + key + "\" is not used by kind " + kind_name(entry->kind));
            continue;
        }
        // Only earlier entries are compared, so a key given three times yields two notes, one for
        // each repeat.
        for (std::size_t j = 0; j < i; ++j) {
            if (equal_ignoring_case(section.entries[j].key, key)) {
                note("key \"" + key + "\" is given again; the first one counts");
                break;
            }
        }
    }
    return usable;
}

// The text of an existing resource file, or nothing with the reason in *problem: it
// cannot be read, it is larger than a resource file can be, or it is not text.
std::optional<std::string> resource_text(const std::string& path, std::string* problem) {
    // A folder or a FIFO is no file to read (opening a FIFO would wait for a writer).
    std::error_code error;
    // in stays unopened for anything but a regular file, so a folder, a FIFO, a missing path or an
    // error from is_regular_file all reach the is_open check and report that the file cannot be
    // read.
    std::ifstream in;
    if (std::filesystem::is_regular_file(path, error)) {
        in.open(path, std::ios::binary);
    }
    // One byte more than allowed tells a file that is too large without reading it all.
    std::string text(kMaxResourceFileBytes + 1, '\0');
    // A short file sets eof and fail but not bad, so only bad or an unopened stream count as read
    // errors; gcount then gives the bytes actually read.
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (!in.is_open() || in.bad()) {
        *problem = "the file cannot be read";
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    const std::string fix =
        "; no resources are read from it. Set QUILLON_VISA_RESOURCES to your resource file "
        "(INI text)";
    // More than the limit means the read filled all limit+1 bytes: a file of exactly 1 MiB passes,
    // and one byte more fails.
    if (text.size() > kMaxResourceFileBytes) {
        *problem = "the file is larger than 1 MiB, too large for a resource file" + fix;
        return std::nullopt;
    }
    // NUL bytes are checked on their own as well as UTF-8 validity, so binary content is refused
    // here before any INI parsing.
    if (text.find('\0') != std::string::npos || !is_valid_utf8(text)) {
        *problem = "the file is not text (it holds NUL bytes or is not UTF-8)" + fix +
                   ", or save it as UTF-8";
        return std::nullopt;
    }
    return text;
}

// Copies at most VI_FIND_BUFLEN - 1 bytes and always terminates, cutting longer names short. A
// null desc means the caller wants no name.
void copy_descriptor(const std::string& name, char* desc) {
    if (desc == nullptr) {
        return;
    }
    const std::size_t size = std::min<std::size_t>(name.size(), VI_FIND_BUFLEN - 1);
    std::memcpy(desc, name.data(), size);
    desc[size] = '\0';
}

}  // namespace

// Builds a simulated entry without the checks read_section applies, so keeping commas out of the
// model and the card in range is up to the caller.
ResourceEntry ResourceEntry::simulated_instrument(std::string name, std::string model,
                                                  std::string serial, int card) {
    ResourceEntry entry;
    entry.name = std::move(name);
    entry.kind = Kind::Simulated;
    entry.simulated = SimulatedConfig{std::move(model), std::move(serial), card};
    return entry;
}

// Builds a socket entry without address parsing; connect uses host and port exactly as given.
ResourceEntry ResourceEntry::socket_instrument(std::string name, std::string host,
                                               std::uint16_t port) {
    ResourceEntry entry;
    entry.name = std::move(name);
    entry.kind = Kind::Socket;
    entry.host = std::move(host);
    entry.port = port;
    return entry;
}

// viOpen calls this with three arguments for typed LAN names, so port has a default in the
// declaration.
ResourceEntry ResourceEntry::vxi11_instrument(std::string name, std::string host,
                                              std::string device, std::uint16_t port) {
    ResourceEntry entry;
    entry.name = std::move(name);
    entry.kind = Kind::Vxi11;
    entry.host = std::move(host);
    entry.device = std::move(device);
    entry.port = port;
    return entry;
}

// Each section is judged on its own: a bad one adds its problem lines and is dropped, while the
// rest still load.
ResourceList parse_resources(const IniFile& file) {
    ResourceList list;
    for (const IniFile::Section& section : file.sections()) {
        std::vector<std::string> problems;
        ResourceEntry entry;
        entry.name = section.name;
        bool usable = true;
        // Empty, overlong and repeated names are refused before any key is read. The repeat check
        // ignores case and looks only at entries already accepted, so [Scope] after [scope] is
        // refused and the first stays.
        if (section.name.empty()) {
            problems.push_back("no resource name");
            usable = false;
        } else if (section.name.size() > kMaxResourceName) {
            problems.push_back("the resource name has " + std::to_string(section.name.size()) +
                               " characters; VISA allows at most " +
                               std::to_string(kMaxResourceName));
            usable = false;
        } else if (std::any_of(list.entries.begin(), list.entries.end(),
                               [&](const ResourceEntry& other) {
                                   return equal_ignoring_case(other.name, section.name);
                               })) {
            problems.push_back("resource listed before");
            usable = false;
        } else {
            usable = read_section(section, &entry, &problems);
        }
        // A name too long is shown by its start: the whole of it could fill the screen.
        const std::string shown = section.name.size() > kMaxResourceName
                                      ? "[" + section.name.substr(0, 40) + "...]"
                                      : "[" + section.name + "]";
        // Names and values are the file's own text: escaped, they cannot act on the
        // screen or terminal the problems are shown on.
        for (std::size_t i = 0; i < problems.size(); ++i) {
            // Only the first problem of a dropped section carries the left-out note, e.g. "[x]:
            // kind is missing (...); the resource is left out". Later lines of that section, and
            // all lines of a served one, carry no such note.
            const bool first = i == 0;
            list.problems.push_back(
                visible_text(shown + ": " + problems[i] +
                             (first && !usable ? "; the resource is left out" : "")));
        }
        if (usable) {
            list.entries.push_back(std::move(entry));
        }
    }
    return list;
}

// resource_file_ and resource_problems_ are left at their defaults here; from_file fills them
// after construction.
BuiltinVisa::BuiltinVisa(std::vector<ResourceEntry> resources, Clock& clock, UsbtmcSource usb)
    : resources_(std::move(resources)), clock_(clock), usb_(std::move(usb)) {}

BuiltinVisa::~BuiltinVisa() = default;

// Never returns null. An empty path, a missing file or an unreadable one still gives a working
// BuiltinVisa with no resources from the file, and any problem lines are kept for the caller. A
// missing file counts as a problem only when required.
std::unique_ptr<BuiltinVisa> BuiltinVisa::from_file(const std::string& path, Clock& clock,
                                                    bool required, UsbtmcSource usb) {
    ResourceList list;
    std::error_code error;
    if (path.empty()) {
        // nowhere to look: no resources
    } else if (!std::filesystem::exists(path, error)) {
        if (required) {
            list.problems.push_back("the file does not exist");
        }
    } else {
        std::string problem;
        if (const std::optional<std::string> text = resource_text(path, &problem)) {
            list = parse_resources(IniFile::parse(*text));
        } else {
            list.problems.push_back(problem);
        }
    }
    auto visa = std::make_unique<BuiltinVisa>(std::move(list.entries), clock, std::move(usb));
    visa->resource_file_ = path;
    visa->resource_problems_ = std::move(list.problems);
    return visa;
}

// Case-insensitive linear search. Callers hold objects_mutex_, and the returned pointer stays
// valid only until add_resources grows the vector.
const ResourceEntry* BuiltinVisa::find_resource(const std::string& name) const {
    for (const ResourceEntry& entry : resources_) {
        if (equal_ignoring_case(entry.name, name)) {
            return &entry;
        }
    }
    return nullptr;
}

// Names already present, ignoring case, are skipped, so entries from the file win over added ones,
// and a repeat within resources is dropped after its first.
void BuiltinVisa::add_resources(std::vector<ResourceEntry> resources) {
    const std::lock_guard<std::mutex> held(objects_mutex_);
    for (ResourceEntry& entry : resources) {
        if (find_resource(entry.name) == nullptr) {
            resources_.push_back(std::move(entry));
        }
    }
}

// Creates the instrument on first use and keeps it by entry name, so every session on one
// simulated resource shares the same instrument state. The caller must hold objects_mutex_.
SimulatedInstrument& BuiltinVisa::simulated_instrument(const ResourceEntry& entry) {
    std::unique_ptr<SimulatedInstrument>& instrument = instruments_[entry.name];
    if (!instrument) {
        instrument = std::make_unique<SimulatedInstrument>(entry.simulated, clock_);
    }
    return *instrument;
}

// Gives nullptr for an unknown name or for a resource of another kind; no session needs to be
// open.
SimulatedInstrument* BuiltinVisa::simulated(const std::string& resource_name) {
    const std::lock_guard<std::mutex> held(objects_mutex_);
    const ResourceEntry* entry = find_resource(resource_name);
    if (entry == nullptr || entry->kind != ResourceEntry::Kind::Simulated) {
        return nullptr;
    }
    return &simulated_instrument(*entry);
}

int BuiltinVisa::open_session_count() const {
    const std::lock_guard<std::mutex> held(objects_mutex_);
    return static_cast<int>(sessions_.size());
}

std::unique_ptr<InstrumentDevice> BuiltinVisa::connect(const ResourceEntry& entry,
                                                       ViUInt32 timeout_ms, ViStatus* status) {
    switch (entry.kind) {
        case ResourceEntry::Kind::Socket: {
            // The socket uses kConnectTimeout while connecting and the session's timeout for later
            // I/O.
            std::unique_ptr<SocketDevice> socket =
                SocketDevice::connect(entry.host, entry.port, kConnectTimeout, status);
            if (socket) {
                socket->set_timeout(std::chrono::milliseconds(timeout_ms));
            }
            return socket;
        }
        case ResourceEntry::Kind::Vxi11:
            return connect_vxi11(entry, timeout_ms, status);
        // viOpen never connects simulated entries through here; if one arrives, it reports
        // resource not found.
        case ResourceEntry::Kind::Simulated:
            break;
    }
    *status = VI_ERROR_RSRC_NFOUND;
    return nullptr;
}

UsbtmcIo& BuiltinVisa::usb_io() const {
    // Uses the injected USB I/O when one is given, and the system one otherwise.
    return usb_.io != nullptr ? *usb_.io : system_usbtmc_io();
}

UsbtmcFindings BuiltinVisa::find_usb() const {
    // Without paths no USB search happens and the findings are empty.
    if (!usb_.paths) {
        return {};
    }
    return find_usbtmc_instruments(*usb_.paths, usb_io());
}

std::unique_ptr<InstrumentDevice> BuiltinVisa::open_usb(const std::string& name,
                                                        ViUInt32 timeout_ms,
                                                        ViStatus* status) const {
    *status = VI_ERROR_RSRC_NFOUND;
    const std::optional<UsbAddress> address = parse_usb_resource_name(name);
    // Only names that parse as USB resources are tried, and only when USB paths are set; each
    // early return leaves status at resource not found.
    if (!address || !usb_.paths) {
        return nullptr;
    }
    // Looked up again: the instrument may have been plugged in or moved since the find.
    const UsbtmcFindings findings = find_usb();
    const UsbtmcInstrument* found = match_usbtmc_instrument(findings.instruments, *address);
    if (found == nullptr) {
        return nullptr;
    }
    // The device is opened through the node of the fresh match, and the session timeout is applied
    // only when opening succeeded.
    std::unique_ptr<UsbtmcDevice> device = UsbtmcDevice::open(usb_io(), found->node, status);
    if (device) {
        device->set_timeout(std::chrono::milliseconds(timeout_ms));
    }
    return device;
}

// Keeps each distinct problem once, in first-seen order, so a problem that recurs on every find is
// listed a single time. Callers hold objects_mutex_.
void BuiltinVisa::note_device_problems(const std::vector<std::string>& problems) {
    for (const std::string& problem : problems) {
        if (std::find(device_problems_.begin(), device_problems_.end(), problem) ==
            device_problems_.end()) {
            device_problems_.push_back(problem);
        }
    }
}

// Returns only problems added since the last take, tracked by device_problems_taken_. The list
// itself is never cleared, so a problem seen again later is not reported again.
std::vector<std::string> BuiltinVisa::take_device_problems() {
    const std::lock_guard<std::mutex> held(objects_mutex_);
    std::vector<std::string> fresh(
        device_problems_.begin() + static_cast<std::ptrdiff_t>(device_problems_taken_),
        device_problems_.end());
    device_problems_taken_ = device_problems_.size();
    return fresh;
}

std::unique_ptr<InstrumentDevice> BuiltinVisa::connect_vxi11(const ResourceEntry& entry,
                                                             ViUInt32 timeout_ms,
                                                             ViStatus* status) {
    Vxi11Address address;
    address.host = entry.host;
    address.device = entry.device;
    address.port = entry.port;
    // Connecting uses kConnectTimeout, and later I/O uses the session's timeout.
    return Vxi11Device::open(std::move(address), kConnectTimeout,
                             std::chrono::milliseconds(timeout_ms), status);
}

ViObject BuiltinVisa::next_handle() {
    // One counter serves managers, find lists and sessions, so handles never collide across kinds.
    // Pre-increment returns the new value, and callers hold objects_mutex_.
    return ++last_handle_;
}

BuiltinVisa::Session* BuiltinVisa::session(ViSession handle) {
    // Looks up without locking, so callers hold objects_mutex_; the pointer lasts until the
    // session is erased.
    const auto found = sessions_.find(handle);
    return found == sessions_.end() ? nullptr : &found->second;
}

std::optional<BuiltinVisa::Endpoint> BuiltinVisa::endpoint(ViSession handle) {
    // Copies the device pointer and timeout under the lock, so viWrite and viRead do their I/O
    // without holding objects_mutex_.
    const std::lock_guard<std::mutex> held(objects_mutex_);
    const Session* target = session(handle);
    if (target == nullptr) {
        return std::nullopt;
    }
    return Endpoint{target->device, target->timeout_ms};
}

ViStatus BuiltinVisa::viOpenDefaultRM(ViSession* rm) {
    if (rm == nullptr) {
        return VI_ERROR_SYSTEM_ERROR;
    }
    const std::lock_guard<std::mutex> held(objects_mutex_);
    *rm = next_handle();
    // Each call makes a new manager with its own handle; managers share no state with each other.
    managers_.emplace(*rm, ResourceManager{});
    return VI_SUCCESS;
}

ViStatus BuiltinVisa::viFindRsrc(ViSession rm, const char* expression, ViFindList* list,
                                 ViUInt32* count, char* desc) {
    // Outputs are cleared first, so every failure leaves no list and a count of zero.
    if (list != nullptr) {
        *list = VI_NULL;
    }
    if (count != nullptr) {
        *count = 0;
    }
    // The USB instruments are looked for on every find, as they come and go.
    const UsbtmcFindings usb = find_usb();
    const std::lock_guard<std::mutex> held(objects_mutex_);
    if (!managers_.contains(rm)) {
        return VI_ERROR_INV_OBJECT;
    }
    // USB problems are recorded only once the manager is known to be valid.
    note_device_problems(usb.problems);
    const std::optional<ResourcePattern> pattern =
        expression ? ResourcePattern::compile(expression) : std::nullopt;
    if (!pattern) {
        return VI_ERROR_INV_EXPR;
    }
    FindList found{rm, {}, 0};
    // File resources come first, in file order, then USB names that no file entry shadows.
    for (const ResourceEntry& entry : resources_) {
        if (pattern->matches(entry.name)) {
            found.matches.push_back(entry.name);
        }
    }
    for (const UsbtmcInstrument& instrument : usb.instruments) {
        // A resource of the file by the same name stands for it.
        if (pattern->matches(instrument.name) && find_resource(instrument.name) == nullptr) {
            found.matches.push_back(instrument.name);
        }
    }
    if (found.matches.empty()) {
        return VI_ERROR_RSRC_NFOUND;
    }
    if (count != nullptr) {
        *count = static_cast<ViUInt32>(found.matches.size());
    }
    // The first match goes to desc now, so the list starts at index 1 for viFindNext. With a null
    // list pointer the remaining matches cannot be fetched.
    copy_descriptor(found.matches.front(), desc);
    found.next = 1;
    if (list != nullptr) {
        *list = next_handle();
        find_lists_.emplace(*list, std::move(found));
    }
    return VI_SUCCESS;
}

ViStatus BuiltinVisa::viFindNext(ViFindList list, char* desc) {
    const std::lock_guard<std::mutex> held(objects_mutex_);
    const auto found = find_lists_.find(list);
    if (found == find_lists_.end()) {
        return VI_ERROR_INV_OBJECT;
    }
    FindList& matches = found->second;
    // Once all matches are given out, each further call returns resource not found; the list stays
    // open until viClose.
    if (matches.next >= matches.matches.size()) {
        return VI_ERROR_RSRC_NFOUND;
    }
    copy_descriptor(matches.matches[matches.next++], desc);
    return VI_SUCCESS;
}

ViStatus BuiltinVisa::viOpen(ViSession rm, const char* name, ViAccessMode /*mode*/,
                             ViUInt32 /*open_timeout*/, ViSession* session_out) {
    if (session_out != nullptr) {
        *session_out = VI_NULL;
    }
    std::unique_lock<std::mutex> held(objects_mutex_);
    if (!managers_.contains(rm)) {
        return VI_ERROR_INV_OBJECT;
    }
    if (name == nullptr || session_out == nullptr) {
        return VI_ERROR_INV_RSRC_NAME;
    }
    // Names longer than kMaxResourceName are refused before lookup, the same limit parse_resources
    // applies to section names.
    if (std::strlen(name) > kMaxResourceName) {
        return VI_ERROR_INV_RSRC_NAME;
    }
    const ResourceEntry* entry = find_resource(name);
    // A LAN instrument typed by hand needs no section of its own.
    std::optional<ResourceEntry> typed;
    if (entry == nullptr) {
        // A name that parses as a VXI-11 LAN resource gets an entry built from its host and
        // device, held in typed for the rest of this call.
        if (const std::optional<Vxi11Address> lan = parse_vxi11_resource_name(name)) {
            typed = ResourceEntry::vxi11_instrument(name, lan->host, lan->device);
            entry = &*typed;
        }
    }
    Session opened;
    opened.rm = rm;
    // Simulated sessions point at the shared instrument and own no connection, so closing one
    // leaves the instrument alive.
    if (entry != nullptr && entry->kind == ResourceEntry::Kind::Simulated) {
        opened.device = &simulated_instrument(*entry);
    } else {
        // Other sessions' traffic goes on while this one connects; a name the file does
        // not hold may be a USB instrument's.
        const std::optional<ResourceEntry> copy =
            entry != nullptr ? std::optional<ResourceEntry>(*entry) : std::nullopt;
        const std::string wanted = name;
        held.unlock();
        ViStatus status = VI_SUCCESS;
        // Entries connect by their kind; names without an entry try USB, which gives resource not
        // found when the name is not a USB one.
        opened.connection = copy ? connect(*copy, opened.timeout_ms, &status)
                                 : open_usb(wanted, opened.timeout_ms, &status);
        held.lock();
        // On failure no handle is used, and the connect's status is returned as it is.
        if (!opened.connection) {
            return status;
        }
        opened.device = opened.connection.get();
    }
    *session_out = next_handle();
    sessions_.emplace(*session_out, std::move(opened));
    return VI_SUCCESS;
}

ViStatus BuiltinVisa::viSetAttribute(ViObject object, ViAttr attribute, ViAttrState value) {
    const std::lock_guard<std::mutex> held(objects_mutex_);
    Session* target = session(object);
    if (target == nullptr) {
        // Managers and find lists have no settable attributes, so they report an unsupported
        // attribute rather than an invalid object.
        const bool known = managers_.contains(object) || find_lists_.contains(object);
        return known ? VI_ERROR_NSUP_ATTR : VI_ERROR_INV_OBJECT;
    }
    // Only VI_ATTR_TMO_VALUE is supported, for sessions only.
    if (attribute != VI_ATTR_TMO_VALUE) {
        return VI_ERROR_NSUP_ATTR;
    }
    if (value > kMaxTimeout) {
        return VI_ERROR_NSUP_ATTR_STATE;
    }
    // The value is stored for viRead's per-call timeout and also applied to the device at once.
    target->timeout_ms = static_cast<ViUInt32>(value);
    target->device->set_timeout(std::chrono::milliseconds(target->timeout_ms));
    return VI_SUCCESS;
}

ViStatus BuiltinVisa::viWrite(ViSession handle, const ViByte* buffer, ViUInt32 count,
                              ViUInt32* ret_count) {
    if (ret_count != nullptr) {
        *ret_count = 0;
    }
    const std::optional<Endpoint> target = endpoint(handle);
    if (!target) {
        return VI_ERROR_INV_OBJECT;
    }
    // A null buffer is allowed only with a zero count.
    if (buffer == nullptr && count > 0) {
        return VI_ERROR_SYSTEM_ERROR;
    }
    const ViStatus status =
        target->device->write(std::string_view(reinterpret_cast<const char*>(buffer), count));
    // ret_count becomes the full count on any non-negative status and stays 0 otherwise.
    if (status >= VI_SUCCESS && ret_count != nullptr) {
        *ret_count = count;
    }
    return status;
}

ViStatus BuiltinVisa::viRead(ViSession handle, ViByte* buffer, ViUInt32 count,
                             ViUInt32* ret_count) {
    ViUInt32 received = 0;
    // When ret_count is null, the count goes to a local, so device->read always has somewhere to
    // write.
    ViUInt32* out = ret_count != nullptr ? ret_count : &received;
    *out = 0;
    const std::optional<Endpoint> target = endpoint(handle);
    if (!target) {
        return VI_ERROR_INV_OBJECT;
    }
    if (buffer == nullptr && count > 0) {
        return VI_ERROR_SYSTEM_ERROR;
    }
    // The stored session timeout is passed on each read.
    return target->device->read(buffer, count, out, std::chrono::milliseconds(target->timeout_ms));
}

ViStatus BuiltinVisa::viClose(ViObject object) {
    if (object == VI_NULL) {
        // VI_NULL gives a warning status, not an error, and touches no map.
        return kWarnNullObject;
    }
    const std::lock_guard<std::mutex> held(objects_mutex_);
    // A session or find list closes alone; the search stops at the first map that held the handle.
    if (sessions_.erase(object) > 0 || find_lists_.erase(object) > 0) {
        return VI_SUCCESS;
    }
    // A handle found in none of the three maps is invalid.
    if (managers_.erase(object) == 0) {
        return VI_ERROR_INV_OBJECT;
    }
    // Closing a resource manager closes everything opened through it.
    std::erase_if(sessions_, [object](const auto& item) { return item.second.rm == object; });
    // Erasing a session destroys any connection it owns, while simulated instruments stay in
    // instruments_ for later sessions.
    std::erase_if(find_lists_, [object](const auto& item) { return item.second.rm == object; });
    return VI_SUCCESS;
}

}  // namespace quillon::visa

#include "instrument/builtin_visa.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "instrument/visa_pattern.h"
#include "platform/ini_file.h"

namespace quillon::visa {

namespace {

// viClose on VI_NULL: nothing to close, as VISA reports it.
constexpr ViStatus kWarnNullObject = status(0x3FFF0082);
constexpr ViAttrState kMaxTimeout = 0xFFFFFFFFu;  // VI_TMO_INFINITE

std::optional<int> whole_number(const std::string& text, int low, int high) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || rest != end || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// "host:port", "[v6-address]:port".
bool parse_address(const std::string& address, std::string* host, std::uint16_t* port) {
    const std::size_t colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    std::string name = address.substr(0, colon);
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
    }
    const std::optional<int> number = whole_number(address.substr(colon + 1), 1, 65535);
    if (!number) {
        return false;
    }
    *host = name;
    *port = static_cast<std::uint16_t>(*number);
    return true;
}

void copy_descriptor(const std::string& name, char* desc) {
    if (desc == nullptr) {
        return;
    }
    const std::size_t size = std::min<std::size_t>(name.size(), VI_FIND_BUFLEN - 1);
    std::memcpy(desc, name.data(), size);
    desc[size] = '\0';
}

}  // namespace

ResourceEntry ResourceEntry::simulated_instrument(std::string name, std::string model,
                                                  std::string serial, int card) {
    ResourceEntry entry;
    entry.name = std::move(name);
    entry.kind = Kind::Simulated;
    entry.simulated = SimulatedConfig{std::move(model), std::move(serial), card};
    return entry;
}

ResourceEntry ResourceEntry::socket_instrument(std::string name, std::string host,
                                               std::uint16_t port) {
    ResourceEntry entry;
    entry.name = std::move(name);
    entry.kind = Kind::Socket;
    entry.host = std::move(host);
    entry.port = port;
    return entry;
}

ResourceList parse_resources(const IniFile& file) {
    ResourceList list;
    for (const IniFile::Section& section : file.sections()) {
        const std::string where = "[" + section.name + "]";
        auto reject = [&](const std::string& why) { list.problems.push_back(where + ": " + why); };
        if (section.name.empty()) {
            reject("no resource name");
            continue;
        }
        const bool repeated =
            std::any_of(list.entries.begin(), list.entries.end(), [&](const ResourceEntry& entry) {
                return equal_ignoring_case(entry.name, section.name);
            });
        if (repeated) {
            reject("resource listed before");
            continue;
        }
        ResourceEntry entry;
        entry.name = section.name;
        const std::string kind = section.value("kind").value_or("");
        if (equal_ignoring_case(kind, "simulated")) {
            entry.kind = ResourceEntry::Kind::Simulated;
            entry.simulated.model = section.value("model").value_or("");
            entry.simulated.serial = section.value("serial").value_or("");
            const std::string card = section.value("card").value_or("0");
            const std::optional<int> code = whole_number(card, 0, 99);
            if (!code) {
                reject("card must be a card code, not \"" + card + "\"");
                continue;
            }
            entry.simulated.card = *code;
        } else if (equal_ignoring_case(kind, "socket")) {
            entry.kind = ResourceEntry::Kind::Socket;
            const std::string address = section.value("address").value_or("");
            if (!parse_address(address, &entry.host, &entry.port)) {
                reject("address must be host:port, not \"" + address + "\"");
                continue;
            }
        } else {
            reject("kind must be simulated or socket, not \"" + kind + "\"");
            continue;
        }
        list.entries.push_back(std::move(entry));
    }
    return list;
}

BuiltinVisa::BuiltinVisa(std::vector<ResourceEntry> resources, Clock& clock)
    : resources_(std::move(resources)), clock_(clock) {}

BuiltinVisa::~BuiltinVisa() = default;

std::unique_ptr<BuiltinVisa> BuiltinVisa::from_file(const std::string& path, Clock& clock) {
    std::vector<ResourceEntry> resources;
    if (!path.empty()) {
        if (const std::optional<IniFile> file = IniFile::load(path)) {
            resources = parse_resources(*file).entries;
        }
    }
    return std::make_unique<BuiltinVisa>(std::move(resources), clock);
}

const ResourceEntry* BuiltinVisa::find_resource(const std::string& name) const {
    for (const ResourceEntry& entry : resources_) {
        if (equal_ignoring_case(entry.name, name)) {
            return &entry;
        }
    }
    return nullptr;
}

SimulatedInstrument& BuiltinVisa::simulated_instrument(const ResourceEntry& entry) {
    std::unique_ptr<SimulatedInstrument>& instrument = instruments_[entry.name];
    if (!instrument) {
        instrument = std::make_unique<SimulatedInstrument>(entry.simulated, clock_);
    }
    return *instrument;
}

SimulatedInstrument* BuiltinVisa::simulated(const std::string& resource_name) {
    const ResourceEntry* entry = find_resource(resource_name);
    if (entry == nullptr || entry->kind != ResourceEntry::Kind::Simulated) {
        return nullptr;
    }
    return &simulated_instrument(*entry);
}

int BuiltinVisa::open_session_count() const {
    return static_cast<int>(sessions_.size());
}

ViObject BuiltinVisa::next_handle() {
    return ++last_handle_;
}

BuiltinVisa::Session* BuiltinVisa::session(ViSession handle) {
    const auto found = sessions_.find(handle);
    return found == sessions_.end() ? nullptr : &found->second;
}

ViStatus BuiltinVisa::viOpenDefaultRM(ViSession* rm) {
    if (rm == nullptr) {
        return VI_ERROR_SYSTEM_ERROR;
    }
    *rm = next_handle();
    managers_.emplace(*rm, ResourceManager{});
    return VI_SUCCESS;
}

ViStatus BuiltinVisa::viFindRsrc(ViSession rm, const char* expression, ViFindList* list,
                                 ViUInt32* count, char* desc) {
    if (list != nullptr) {
        *list = VI_NULL;
    }
    if (count != nullptr) {
        *count = 0;
    }
    if (!managers_.contains(rm)) {
        return VI_ERROR_INV_OBJECT;
    }
    const std::optional<ResourcePattern> pattern =
        expression ? ResourcePattern::compile(expression) : std::nullopt;
    if (!pattern) {
        return VI_ERROR_INV_EXPR;
    }
    FindList found{rm, {}, 0};
    for (const ResourceEntry& entry : resources_) {
        if (pattern->matches(entry.name)) {
            found.matches.push_back(entry.name);
        }
    }
    if (found.matches.empty()) {
        return VI_ERROR_RSRC_NFOUND;
    }
    if (count != nullptr) {
        *count = static_cast<ViUInt32>(found.matches.size());
    }
    copy_descriptor(found.matches.front(), desc);
    found.next = 1;
    if (list != nullptr) {
        *list = next_handle();
        find_lists_.emplace(*list, std::move(found));
    }
    return VI_SUCCESS;
}

ViStatus BuiltinVisa::viFindNext(ViFindList list, char* desc) {
    const auto found = find_lists_.find(list);
    if (found == find_lists_.end()) {
        return VI_ERROR_INV_OBJECT;
    }
    FindList& matches = found->second;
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
    if (!managers_.contains(rm)) {
        return VI_ERROR_INV_OBJECT;
    }
    if (name == nullptr || session_out == nullptr) {
        return VI_ERROR_INV_RSRC_NAME;
    }
    const ResourceEntry* entry = find_resource(name);
    if (entry == nullptr) {
        return VI_ERROR_RSRC_NFOUND;
    }
    Session opened;
    opened.rm = rm;
    if (entry->kind == ResourceEntry::Kind::Simulated) {
        opened.device = &simulated_instrument(*entry);
    } else {
        ViStatus status = VI_SUCCESS;
        opened.socket = SocketDevice::connect(entry->host, entry->port, kConnectTimeout, &status);
        if (!opened.socket) {
            return status;
        }
        opened.socket->set_write_timeout(std::chrono::milliseconds(opened.timeout_ms));
        opened.device = opened.socket.get();
    }
    *session_out = next_handle();
    sessions_.emplace(*session_out, std::move(opened));
    return VI_SUCCESS;
}

ViStatus BuiltinVisa::viSetAttribute(ViObject object, ViAttr attribute, ViAttrState value) {
    Session* target = session(object);
    if (target == nullptr) {
        const bool known = managers_.contains(object) || find_lists_.contains(object);
        return known ? VI_ERROR_NSUP_ATTR : VI_ERROR_INV_OBJECT;
    }
    if (attribute != VI_ATTR_TMO_VALUE) {
        return VI_ERROR_NSUP_ATTR;
    }
    if (value > kMaxTimeout) {
        return VI_ERROR_NSUP_ATTR_STATE;
    }
    target->timeout_ms = static_cast<ViUInt32>(value);
    if (target->socket) {
        target->socket->set_write_timeout(std::chrono::milliseconds(target->timeout_ms));
    }
    return VI_SUCCESS;
}

ViStatus BuiltinVisa::viWrite(ViSession handle, const ViByte* buffer, ViUInt32 count,
                              ViUInt32* ret_count) {
    if (ret_count != nullptr) {
        *ret_count = 0;
    }
    Session* target = session(handle);
    if (target == nullptr) {
        return VI_ERROR_INV_OBJECT;
    }
    if (buffer == nullptr && count > 0) {
        return VI_ERROR_SYSTEM_ERROR;
    }
    const ViStatus status =
        target->device->write(std::string_view(reinterpret_cast<const char*>(buffer), count));
    if (status >= VI_SUCCESS && ret_count != nullptr) {
        *ret_count = count;
    }
    return status;
}

ViStatus BuiltinVisa::viRead(ViSession handle, ViByte* buffer, ViUInt32 count,
                             ViUInt32* ret_count) {
    ViUInt32 received = 0;
    ViUInt32* out = ret_count != nullptr ? ret_count : &received;
    *out = 0;
    Session* target = session(handle);
    if (target == nullptr) {
        return VI_ERROR_INV_OBJECT;
    }
    if (buffer == nullptr && count > 0) {
        return VI_ERROR_SYSTEM_ERROR;
    }
    return target->device->read(buffer, count, out, std::chrono::milliseconds(target->timeout_ms));
}

ViStatus BuiltinVisa::viClose(ViObject object) {
    if (object == VI_NULL) {
        return kWarnNullObject;
    }
    if (sessions_.erase(object) > 0 || find_lists_.erase(object) > 0) {
        return VI_SUCCESS;
    }
    if (managers_.erase(object) == 0) {
        return VI_ERROR_INV_OBJECT;
    }
    // Closing a resource manager closes everything opened through it.
    std::erase_if(sessions_, [object](const auto& item) { return item.second.rm == object; });
    std::erase_if(find_lists_, [object](const auto& item) { return item.second.rm == object; });
    return VI_SUCCESS;
}

}  // namespace quillon::visa

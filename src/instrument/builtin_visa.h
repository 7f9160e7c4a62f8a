#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "instrument/simulated_instrument.h"
#include "instrument/socket_device.h"
#include "instrument/usbtmc_discovery.h"
#include "instrument/visa_library.h"

namespace quillon {
class Clock;
class IniFile;
}  // namespace quillon

namespace quillon::visa {

class UsbtmcIo;

// Where the built-in layer finds USB instruments of the kernel's usbtmc driver, besides
// the resources of its file: none without `paths`.
struct UsbtmcSource {
    std::optional<UsbtmcPaths> paths;
    UsbtmcIo* io = nullptr;  // the system's when null

    // The system's USB instruments: /sys and /dev.
    static UsbtmcSource system() { return {UsbtmcPaths{}, nullptr}; }
};

// One resource the built-in layer serves: a section of its resource file.
struct ResourceEntry {
    enum class Kind { Simulated, Socket, Vxi11 };

    std::string name;  // the VISA resource name, e.g. "USB0::0x1AB1::0x0C94::SIM2001::INSTR"
    Kind kind = Kind::Simulated;
    SimulatedConfig simulated;  // kind Simulated: model, serial, card
    std::string host;           // kind Socket: address = host:port; kind Vxi11: host
    std::uint16_t port = 0;     // kind Vxi11: the core channel's, 0 = ask the portmapper
    std::string device;         // kind Vxi11: the device name on the host, "inst0" ...

    static ResourceEntry simulated_instrument(std::string name, std::string model,
                                              std::string serial, int card);
    static ResourceEntry socket_instrument(std::string name, std::string host, std::uint16_t port);
    static ResourceEntry vxi11_instrument(std::string name, std::string host, std::string device,
                                          std::uint16_t port = 0);
};

// The longest resource name VISA can hand over: its descriptor buffer holds 256
// characters with the terminating zero.
inline constexpr std::size_t kMaxResourceName = VI_FIND_BUFLEN - 1;

// The resources of a resource file in file order, and one line per problem found in
// it, "[section]: problem": a section that cannot be served (no or unknown kind, a bad
// card code, model, address or port, a name too long or listed before) and keys that
// are unknown or given twice. The file's own text in a problem line has its control
// characters escaped (visible_text).
struct ResourceList {
    std::vector<ResourceEntry> entries;
    std::vector<std::string> problems;
};

ResourceList parse_resources(const IniFile& file);

// The built-in VISA layer: serves the simulated, socket and VXI-11 instruments of a
// resource list through the eight VISA operations. A simulated instrument is created on
// its first open and lives as long as the layer, so it keeps its state from one session
// to the next as a real instrument does; a socket or VXI-11 resource connects on every
// viOpen. The USB instruments of its UsbtmcSource are found anew on every viFindRsrc and
// opened by name on every viOpen, a resource of the file by the same name taking their
// place. A LAN name "TCPIP[board]::host[::device]::INSTR" that neither holds opens that
// VXI-11 device directly.
class BuiltinVisa final : public VisaLibrary {
  public:
    static constexpr std::chrono::milliseconds kConnectTimeout{2000};
    static constexpr ViUInt32 kDefaultTimeoutMs = 2000;

    BuiltinVisa(std::vector<ResourceEntry> resources, Clock& clock, UsbtmcSource usb = {});
    ~BuiltinVisa() override;

    // The resources of a resource file. A missing file serves none, which is a problem
    // only when the file is `required` (named by the user); a file that exists but
    // cannot be read, holds more than 1 MiB or is not text (NUL bytes, not UTF-8) serves
    // none and is always one.
    // The USB instruments of the system are served too, unless `usb` says otherwise.
    static std::unique_ptr<BuiltinVisa> from_file(const std::string& path, Clock& clock,
                                                  bool required = false,
                                                  UsbtmcSource usb = UsbtmcSource::system());

    ViStatus viOpenDefaultRM(ViSession* rm) override;
    ViStatus viFindRsrc(ViSession rm, const char* expression, ViFindList* list, ViUInt32* count,
                        char* desc) override;
    ViStatus viFindNext(ViFindList list, char* desc) override;
    ViStatus viOpen(ViSession rm, const char* name, ViAccessMode mode, ViUInt32 open_timeout,
                    ViSession* session) override;
    ViStatus viSetAttribute(ViObject object, ViAttr attribute, ViAttrState value) override;
    ViStatus viWrite(ViSession session, const ViByte* buffer, ViUInt32 count,
                     ViUInt32* ret_count) override;
    ViStatus viRead(ViSession session, ViByte* buffer, ViUInt32 count,
                    ViUInt32* ret_count) override;
    ViStatus viClose(ViObject object) override;

    const std::vector<ResourceEntry>& resources() const { return resources_; }
    // The file the resources came from, and the problems found in it (see ResourceList).
    const std::string& resource_file() const { return resource_file_; }
    const std::vector<std::string>& resource_problems() const { return resource_problems_; }
    // The problems with USB instruments that viFindRsrc found since the last call, each
    // distinct problem given once in the layer's life (see find_usbtmc_instruments).
    std::vector<std::string> take_device_problems();
    // Serves these resources too, after its own, from now on (the connect window adds the
    // instruments a network search found to the resource file while the program runs). A
    // name it serves already is passed over.
    void add_resources(std::vector<ResourceEntry> resources);
    // The simulated instrument behind a resource name, created if not yet opened (so a
    // test can inject faults before discovery); nullptr for other resources.
    SimulatedInstrument* simulated(const std::string& resource_name);
    // Instrument sessions currently open.
    int open_session_count() const;

  private:
    struct ResourceManager {};
    struct FindList {
        ViSession rm = VI_NULL;
        std::vector<std::string> matches;
        std::size_t next = 0;
    };
    struct Session {
        ViSession rm = VI_NULL;
        InstrumentDevice* device = nullptr;            // the simulated instrument or `connection`
        std::unique_ptr<InstrumentDevice> connection;  // opened for this session
        ViUInt32 timeout_ms = kDefaultTimeoutMs;
    };

    const ResourceEntry* find_resource(const std::string& name) const;
    // Opens the connection of a resource that is not simulated, without the lock held:
    // connecting may take seconds.
    static std::unique_ptr<InstrumentDevice> connect(const ResourceEntry& entry,
                                                     ViUInt32 timeout_ms, ViStatus* status);
    static std::unique_ptr<InstrumentDevice> connect_vxi11(const ResourceEntry& entry,
                                                           ViUInt32 timeout_ms, ViStatus* status);
    SimulatedInstrument& simulated_instrument(const ResourceEntry& entry);
    UsbtmcIo& usb_io() const;
    // The USB instruments of the usbtmc driver now, without the lock held.
    UsbtmcFindings find_usb() const;
    // Opens the USB instrument a resource name means, without the lock held.
    std::unique_ptr<InstrumentDevice> open_usb(const std::string& name, ViUInt32 timeout_ms,
                                               ViStatus* status) const;
    // Keeps the problems not noted before, under the lock.
    void note_device_problems(const std::vector<std::string>& problems);
    ViObject next_handle();
    Session* session(ViSession handle);
    // What a read or write needs of a session, taken under the lock: the exchange itself
    // runs without it, so sessions on other threads never wait for a slow instrument.
    // Closing a session while another thread exchanges on it is the caller's fault, as
    // with any VISA library.
    struct Endpoint {
        InstrumentDevice* device;
        ViUInt32 timeout_ms;
    };
    std::optional<Endpoint> endpoint(ViSession handle);

    std::vector<ResourceEntry> resources_;
    std::string resource_file_;
    std::vector<std::string> resource_problems_;
    Clock& clock_;
    const UsbtmcSource usb_;
    // Guards the object tables below; VISA sessions may be used from several threads.
    mutable std::mutex objects_mutex_;
    ViObject last_handle_ = VI_NULL;
    // Declared before the sessions, so sessions go first on destruction.
    std::map<std::string, std::unique_ptr<SimulatedInstrument>> instruments_;
    std::map<ViObject, ResourceManager> managers_;
    std::map<ViObject, FindList> find_lists_;
    std::map<ViObject, Session> sessions_;
    std::vector<std::string> device_problems_;  // every distinct one, in the order found
    std::size_t device_problems_taken_ = 0;
};

}  // namespace quillon::visa

#include "instrument/simulated_instrument.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>

#include "instrument/bound_meter.h"
#include "instrument/scpi_command.h"
#include "platform/clock.h"

// The simulated meter behaves like an IEEE 488.2 instrument:
// - every write is one program message; a new message clears any reply that was not
//   read (the output queue holds the reply of the latest query only);
// - a command it does not know, or with parameters it does not accept, changes nothing;
//   a query it does not know gets no reply, so the reader times out;
// - at power-on every measuring channel measures DC voltage, except on the thermocouple
//   card, where channels 1 to 4 measure type K thermocouples and channel 5 a PT100 RTD;
//   relays are open, the channel timer is 0.5 s and a scan start takes one pass over
//   the scan list until "rout:scan:count" sets another number;
// - readings are plausible for the function (volts, ohms, hertz, degrees Celsius) and
//   move as real signals do: a slow drift, a cycle of seconds to minutes, a step to
//   another level now and then, and noise; each is a function of the clock time, the
//   channel, the function and the serial number, so a run on the VirtualClock is exact.

namespace quillon::visa {

namespace {

using std::chrono::milliseconds;

constexpr const char* kMaker = "QUILLON SIMULATION";
constexpr const char* kFirmware = "1.02.0";
constexpr const char* kGarbage = "\x7f#~!%GARBLED%!~#\x7f";
constexpr std::size_t kLongReplyLength = 1100;
constexpr int kMaxScanCount = 50000;
constexpr double kMaxTimerSeconds = 3600.0;

enum class Function { Volt, VoltAc, Res, FRes, Freq, Per, TCouple, Temp, None };

struct FunctionName {
    Function function;
    std::string_view mnemonic;  // accepted in "rout:scan:func N,"..."
    std::string_view reply;     // reported by "rout:scan:func? N"
    milliseconds measure_time;  // one reading in SCAN mode
};

constexpr std::array<FunctionName, 9> kFunctions = {{
    {Function::Volt, "VOLTage[:DC]", "\"VOLT\"", milliseconds{20}},
    {Function::VoltAc, "VOLTage:AC", "\"VOLT:AC\"", milliseconds{40}},
    {Function::Res, "RESistance", "\"RES\"", milliseconds{25}},
    {Function::FRes, "FRESistance", "\"FRES\"", milliseconds{35}},
    {Function::Freq, "FREQuency", "\"FREQ\"", milliseconds{40}},
    {Function::Per, "PERiod", "\"PER\"", milliseconds{40}},
    {Function::TCouple, "TCOuple", "\"TCO\"", milliseconds{30}},
    {Function::Temp, "TEMPerature", "\"TEMP\"", milliseconds{35}},
    {Function::None, "NONE", "\"NONE\"", milliseconds{0}},
}};

const FunctionName& function_name(Function function) {
    return kFunctions[static_cast<std::size_t>(function)];
}

enum class Transducer { Rtd, Trtd, Frtd, Fth, Ther };

constexpr std::array<std::string_view, 5> kTransducerMnemonics = {"RTD", "TRTD", "FRTD", "FTH",
                                                                  "THERmistor"};
constexpr std::array<std::string_view, 5> kTransducerReplies = {"RTD", "TRTD", "FRTD", "FTH",
                                                                "THER"};

bool is_four_wire(Transducer transducer) {
    return transducer == Transducer::Trtd || transducer == Transducer::Frtd ||
           transducer == Transducer::Fth;
}

// Each transducer keeps its own type per channel, as the type commands set them.
enum TypeSlot { kRtdType, kTrtdType, kFrtdType, kFthType, kTherType, kTcoType, kTypeSlots };

constexpr std::array<std::string_view, 7> kRtdTypes = {"PT100",  "D100", "F100", "PT385",
                                                       "PT3916", "USER", "SPRTD"};
constexpr std::array<std::string_view, 4> kThermistorTypes = {"2252", "5000", "10000", "USER"};
constexpr std::array<std::string_view, 9> kTcTypesWide = {"B", "C", "E", "J", "K",
                                                          "N", "R", "S", "T"};
constexpr std::array<std::string_view, 7> kTcTypesNarrow = {"E", "J", "K", "N", "R", "S", "T"};

struct TypeCommand {
    std::string_view header;
    TypeSlot slot;
    bool narrow_dialect;  // also offered by models that take bare channel lists
};

constexpr std::array<TypeCommand, 6> kTypeCommands = {{
    {"[SENSe:]TEMPerature:RTD:TYPE", kRtdType, true},
    {"[SENSe:]TEMPerature:TRTD:TYPE", kTrtdType, false},
    {"[SENSe:]TEMPerature:FRTD:TYPE", kFrtdType, true},
    {"[SENSe:]TEMPerature:TRANsducer:FTH:TYPE", kFthType, false},
    {"[SENSe:]TEMPerature:TRANsducer:THER:TYPE", kTherType, false},
    {"[SENSe:][TEMPerature:]TCOuple:TYPE", kTcoType, true},
}};

struct Channel {
    Function function = Function::Volt;
    Transducer transducer = Transducer::Rtd;
    std::array<std::string, kTypeSlots> types = {"PT100", "PT100", "PT100", "2252", "2252", "K"};
    bool relay_closed = false;
};

// One reading a scan takes: which channel, how, and when it is complete (from the start).
struct PlannedReading {
    int channel;
    Function function;
    milliseconds done_at;
};

std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Uniform in [0, 1).
double unit(std::uint64_t hash) {
    return static_cast<double>(hash >> 11) * 0x1.0p-53;
}

std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001B3ULL;
    }
    return hash;
}

// "+1.234567E+00", independent of the process locale.
std::string exponent_text(double value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::scientific, 6);
    std::string text(buffer.data(), result.ptr);
    for (char& c : text) {
        if (c == 'e') {
            c = 'E';
        }
    }
    if (text.front() != '-') {
        text.insert(text.begin(), '+');
    }
    return text;
}

std::string plain_number(double value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::optional<double> parse_number(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

template <std::size_t N>
std::optional<std::string> find_type(const std::array<std::string_view, N>& list,
                                     std::string_view word) {
    for (const std::string_view entry : list) {
        if (scpi::mnemonic_matches(entry, word)) {
            return std::string(entry);
        }
    }
    return std::nullopt;
}

// How one function's readings move. A channel's level lies between low and high
// (spread evenly, or over the decades for resistance); drift, cycle and step are the
// largest swings and noise the spread around them, as fractions of the level or, for
// temperatures, in degrees.
struct Signal {
    double low;
    double high;
    bool decades;
    bool in_degrees;
    double drift;
    double cycle;
    double step;
    double noise;
};

constexpr Signal kVolts{1.0, 4.5, false, false, 0.06, 0.06, 0.10, 2e-5};
constexpr Signal kAcVolts{0.5, 1.8, false, false, 0.06, 0.06, 0.10, 1e-4};
constexpr Signal kOhms{100.0, 10000.0, true, false, 0.01, 0.01, 0.03, 1e-5};
constexpr Signal kFourWireOhms{10.0, 1000.0, false, false, 0.01, 0.01, 0.03, 5e-6};
constexpr Signal kHertz{50.0, 1000.0, false, false, 0.005, 0.005, 0.02, 1e-5};
constexpr Signal kDegrees{21.0, 25.0, false, true, 1.5, 0.8, 2.0, 0.05};

// A period reads the inverse of a frequency signal.
const Signal& signal_of(Function function) {
    switch (function) {
        case Function::Volt:
            return kVolts;
        case Function::VoltAc:
            return kAcVolts;
        case Function::Res:
            return kOhms;
        case Function::FRes:
            return kFourWireOhms;
        case Function::TCouple:
        case Function::Temp:
            return kDegrees;
        default:
            return kHertz;
    }
}

// Steps: time is cut into stretches; a stretch starts a new level now and then, and
// the newest level of the last few stretches holds (none: the channel's own level).
constexpr std::int64_t kStepStretchMs = 120000;
constexpr int kStepMemory = 10;
constexpr double kStepChance = 0.2;

double signal_at(const Signal& signal, std::uint64_t key, milliseconds at) {
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    auto draw = [key](std::uint64_t salt) { return unit(mix(key + salt)); };
    const double t = static_cast<double>(at.count()) / 1000.0;

    const double spread = draw(1);
    const double level = signal.decades ? signal.low * std::pow(signal.high / signal.low, spread)
                                        : signal.low + (signal.high - signal.low) * spread;
    // Drift: two slow waves of 15 to 45 and 4 to 12 minutes.
    const double drift =
        signal.drift * (0.6 * std::sin(kTwoPi * (t / (900.0 + 1800.0 * draw(2)) + draw(3))) +
                        0.4 * std::sin(kTwoPi * (t / (240.0 + 480.0 * draw(4)) + draw(5))));
    // Cycle: 20 s to 2 minutes, half to full size.
    const double cycle = signal.cycle * (0.5 + 0.5 * draw(6)) *
                         std::sin(kTwoPi * (t / (20.0 + 100.0 * draw(7)) + draw(8)));
    double step = 0.0;
    const std::int64_t stretch = at.count() / kStepStretchMs;
    for (std::int64_t k = stretch; k > stretch - kStepMemory; --k) {
        const std::uint64_t event = mix(key ^ mix(static_cast<std::uint64_t>(k)));
        if (unit(event) < kStepChance) {
            const double size = signal.step * (0.5 + 0.5 * unit(mix(event + 1)));
            step = unit(mix(event + 2)) < 0.5 ? -size : size;
            break;
        }
    }
    // Noise: peaked around zero, fresh for every millisecond.
    const std::uint64_t noise_key = mix(key ^ mix(static_cast<std::uint64_t>(at.count()) + 9));
    const double noise = signal.noise * (unit(noise_key) + unit(mix(noise_key)) - 1.0);

    const double swing = drift + cycle + step + noise;
    return signal.in_degrees ? level + swing : level * (1.0 + swing);
}

}  // namespace

struct SimulatedInstrument::Impl {
    Impl(SimulatedConfig cfg, Clock& clk)
        : config(std::move(cfg)),
          clock(clk),
          // The known models take channel lists in parentheses and offer every
          // temperature transducer; any other model takes bare lists and only RTD and FRTD.
          parenthesised(model_dialect(QString::fromStdString(config.model)) ==
                        Dialect::Parenthesised),
          seed(fnv1a(config.serial)) {
        power_on();
    }

    SimulatedConfig config;
    Clock& clock;
    SimulatedFaults faults;
    std::vector<std::string> received;
    int queries = 0;
    std::string output;  // reply bytes not yet read
    const bool parenthesised;
    const std::uint64_t seed;

    std::vector<Channel> channels;  // channel N at N - 1
    double timer_seconds = 0.5;
    int count = 0;

    bool scan_started = false;
    milliseconds scan_start{0};
    std::vector<PlannedReading> plan;

    // --- card geometry ---

    int channel_total() const {
        switch (config.card) {
            case 1:
            case 3:
            case 4:
                return 10;
            case 2:
            case 5:
                return 20;
            default:
                return 0;
        }
    }
    int measuring_total() const { return config.card == 5 ? 10 : channel_total(); }
    int partner_offset() const { return config.card == 2 ? 10 : 5; }
    bool is_relay(int n) const { return config.card == 5 && n > 10 && n <= 20; }
    bool is_measuring(int n) const { return n >= 1 && n <= measuring_total(); }
    bool offers_temperature() const { return config.card == 3; }

    bool offers(Function function) const {
        switch (function) {
            case Function::Res:
            case Function::FRes:
                return config.card != 4;
            case Function::TCouple:
            case Function::Temp:
                return offers_temperature();
            default:
                return true;
        }
    }

    // A channel that can carry a 4-wire function, its partner taking the second pair.
    bool can_own_partner(int n) const {
        return n >= 1 && n <= partner_offset() && n + partner_offset() <= measuring_total();
    }

    bool four_wire(int n) const {
        const Channel& channel = channels[n - 1];
        return channel.function == Function::FRes ||
               (channel.function == Function::Temp && is_four_wire(channel.transducer));
    }

    // The channel whose settings channel n reports: its 4-wire owner when occupied.
    int reporting_channel(int n) const {
        const int owner = n - partner_offset();
        if (owner >= 1 && can_own_partner(owner) && four_wire(owner)) {
            return owner;
        }
        return n;
    }

    void power_on() {
        channels.assign(static_cast<std::size_t>(channel_total()), Channel{});
        if (config.card == 3) {
            for (int n = 1; n <= 4; ++n) {
                channels[n - 1].function = Function::TCouple;
            }
            channels[4].function = Function::Temp;
        }
        timer_seconds = 0.5;
        count = 0;
        scan_started = false;
        plan.clear();
    }

    std::optional<std::vector<int>> channel_list(const std::string& parameter) const {
        return scpi::parse_channel_list(parameter, parenthesised);
    }

    // --- scanning ---

    std::vector<int> current_scan_list() const {
        std::vector<int> list;
        for (int n = 1; n <= measuring_total(); ++n) {
            if (reporting_channel(n) == n && channels[n - 1].function != Function::None) {
                list.push_back(n);
            }
        }
        return list;
    }

    void start_scan(bool step) {
        scan_started = true;
        scan_start = clock.monotonic();
        plan.clear();
        const std::vector<int> list = current_scan_list();
        if (list.empty()) {
            return;
        }
        const int readings = count > 0 ? count : static_cast<int>(list.size());
        const milliseconds timer{std::llround(timer_seconds * 1000.0)};
        plan.reserve(static_cast<std::size_t>(readings));
        milliseconds done{0};
        for (int i = 0; i < readings; ++i) {
            const int n = list[static_cast<std::size_t>(i) % list.size()];
            const Function function = channels[n - 1].function;
            // STEP waits for the channel timer before each channel; SCAN runs through.
            if (step) {
                done = std::max(done, timer * i);
            }
            done += function_name(function).measure_time;
            plan.push_back({n, function, done});
        }
    }

    int taken() const {
        if (!scan_started) {
            return 0;
        }
        const milliseconds elapsed = clock.monotonic() - scan_start;
        const auto end = std::upper_bound(
            plan.begin(), plan.end(), elapsed,
            [](milliseconds t, const PlannedReading& reading) { return t < reading.done_at; });
        return static_cast<int>(end - plan.begin());
    }

    // The reading a channel gives at a moment of the clock: its level, a slow drift, a
    // cycle, now and then a step to another level, and noise. Everything follows from
    // the serial number, the channel, the function and the time, so a reading taken
    // at the same moment is the same however many scans came before.
    double reading_value(const PlannedReading& reading) const {
        const std::uint64_t key = mix(seed ^ (static_cast<std::uint64_t>(reading.channel) << 8) ^
                                      static_cast<std::uint64_t>(reading.function));
        const milliseconds at = scan_start + reading.done_at;
        const double value = signal_at(signal_of(reading.function), key, at);
        return reading.function == Function::Per ? 1.0 / value : value;
    }

    std::string fetch() const {
        const int readings = taken();
        std::string reply;
        for (int i = 0; i < readings; ++i) {
            if (i > 0) {
                reply += ',';
            }
            reply += exponent_text(reading_value(plan[static_cast<std::size_t>(i)]));
        }
        return reply;
    }

    // --- commands ---

    void set_function(const std::vector<std::string>& parameters) {
        if (parameters.size() != 2) {
            return;
        }
        const auto n = parse_number(parameters[0]);
        const auto name = scpi::unquote(parameters[1]);
        if (!n || !name || *n != std::floor(*n)) {
            return;
        }
        const int channel = static_cast<int>(*n);
        const auto entry = std::find_if(kFunctions.begin(), kFunctions.end(), [&](const auto& f) {
            return scpi::header_matches(f.mnemonic, *name);
        });
        if (entry == kFunctions.end()) {
            return;
        }
        if (is_relay(channel)) {
            return;  // a relay has no function; "NONE" is accepted and means nothing
        }
        if (!is_measuring(channel) || !offers(entry->function)) {
            return;
        }
        if (entry->function == Function::FRes && !can_own_partner(channel)) {
            return;
        }
        // An occupied partner keeps the setting for when its owner releases it.
        channels[channel - 1].function = entry->function;
    }

    void set_transducer(const std::vector<std::string>& parameters) {
        if (!offers_temperature() || parameters.size() != 2) {
            return;
        }
        std::optional<Transducer> transducer;
        for (std::size_t i = 0; i < kTransducerMnemonics.size(); ++i) {
            if (scpi::mnemonic_matches(kTransducerMnemonics[i], parameters[0])) {
                transducer = static_cast<Transducer>(i);
            }
        }
        if (!transducer) {
            return;
        }
        if (!parenthesised && *transducer != Transducer::Rtd && *transducer != Transducer::Frtd) {
            return;
        }
        const auto list = channel_list(parameters[1]);
        if (!list) {
            return;
        }
        for (const int n : *list) {
            if (!is_measuring(n) || (is_four_wire(*transducer) && !can_own_partner(n))) {
                return;
            }
        }
        for (const int n : *list) {
            channels[n - 1].transducer = *transducer;
        }
    }

    void set_type(const TypeCommand& command, const std::vector<std::string>& parameters) {
        if (!offers_temperature() || parameters.size() != 2) {
            return;
        }
        if (!parenthesised && !command.narrow_dialect) {
            return;
        }
        std::optional<std::string> type;
        switch (command.slot) {
            case kRtdType:
            case kTrtdType:
            case kFrtdType:
                type = find_type(kRtdTypes, parameters[0]);
                break;
            case kFthType:
            case kTherType:
                type = find_type(kThermistorTypes, parameters[0]);
                break;
            default:
                type = parenthesised ? find_type(kTcTypesWide, parameters[0])
                                     : find_type(kTcTypesNarrow, parameters[0]);
                break;
        }
        const auto list = channel_list(parameters[1]);
        if (!type || !list ||
            !std::all_of(list->begin(), list->end(), [&](int n) { return is_measuring(n); })) {
            return;
        }
        for (const int n : *list) {
            channels[n - 1].types[type_slot(command.slot)] = *type;
        }
    }

    // Models with bare channel lists keep one RTD type for 2- and 4-wire RTDs.
    std::size_t type_slot(TypeSlot slot) const {
        return (!parenthesised && slot == kFrtdType) ? kRtdType : slot;
    }

    void set_relays(const std::vector<std::string>& parameters, bool closed) {
        if (parameters.empty()) {
            if (!closed) {
                for (Channel& channel : channels) {
                    channel.relay_closed = false;
                }
            }
            return;
        }
        if (config.card != 5 || parameters.size() != 1) {
            return;
        }
        const auto list = scpi::parse_channel_list(parameters[0], true);
        if (!list || !std::all_of(list->begin(), list->end(),
                                  [](int relay) { return relay >= 101 && relay <= 110; })) {
            return;
        }
        for (const int relay : *list) {
            channels[relay - 101 + 10].relay_closed = closed;
        }
    }

    void execute(const scpi::Message& message) {
        const std::string& header = message.header;
        const auto& parameters = message.parameters;
        auto is = [&](std::string_view pattern) { return scpi::header_matches(pattern, header); };

        if (is("*RST") && parameters.empty()) {
            power_on();
            return;
        }
        if (channel_total() == 0) {
            return;  // without a card the meter has no route or channel commands
        }
        if (is("ROUTe:SCAN:FUNCtion")) {
            set_function(parameters);
        } else if (is("ROUTe:SCAN:TIMer")) {
            const auto seconds =
                parameters.size() == 1 ? parse_number(parameters[0]) : std::nullopt;
            if (seconds && *seconds >= 0.0 && *seconds <= kMaxTimerSeconds) {
                timer_seconds = *seconds;
            }
        } else if (is("ROUTe:SCAN:COUNt")) {
            const auto n = parameters.size() == 1 ? parse_number(parameters[0]) : std::nullopt;
            if (n && *n == std::floor(*n) && *n >= 1 && *n <= kMaxScanCount) {
                count = static_cast<int>(*n);
            }
        } else if ((is("ROUTe:SCAN:SCAN") || is("ROUTe:SCAN:STEP")) && parameters.empty()) {
            start_scan(is("ROUTe:SCAN:STEP"));
        } else if (is("ROUTe:OPEN:ALL") && parameters.empty()) {
            set_relays({}, false);
        } else if (is("ROUTe:OPEN")) {
            set_relays(parameters, false);
        } else if (is("ROUTe:CLOSe") && !parameters.empty()) {
            set_relays(parameters, true);
        } else if (is("[SENSe:]TEMPerature:TRANsducer")) {
            set_transducer(parameters);
        } else {
            for (const TypeCommand& command : kTypeCommands) {
                if (is(command.header)) {
                    set_type(command, parameters);
                }
            }
        }
    }

    // --- queries ---

    // The channel a temperature query asks about, in this model's list form.
    std::optional<int> queried_channel(const std::vector<std::string>& parameters) const {
        if (!offers_temperature() || parameters.size() != 1) {
            return std::nullopt;
        }
        const auto list = channel_list(parameters[0]);
        if (!list || list->size() != 1 || !is_measuring(list->front())) {
            return std::nullopt;
        }
        return reporting_channel(list->front());
    }

    std::string relay_states() const {
        std::string reply;
        for (int n = 1; n <= channel_total(); ++n) {
            if (n > 1) {
                reply += ',';
            }
            reply += (is_relay(n) && channels[n - 1].relay_closed) ? '1' : '0';
        }
        return reply;
    }

    std::optional<std::string> answer(const scpi::Message& message) const {
        const std::string& header = message.header;
        const auto& parameters = message.parameters;
        auto is = [&](std::string_view pattern) { return scpi::header_matches(pattern, header); };

        if (is("*IDN") && parameters.empty()) {
            return std::string(kMaker) + "," + config.model + "," + config.serial + "," + kFirmware;
        }
        if (is("ROUTe:STATe") && parameters.empty()) {
            return std::to_string(config.card);
        }
        if (is("CALibration:SECure:SERial") && parameters.empty()) {
            return config.serial;
        }
        if (channel_total() == 0) {
            return std::nullopt;
        }
        if (is("ROUTe:SCAN:FUNCtion") && parameters.size() == 1) {
            const auto n = parse_number(parameters[0]);
            if (!n || *n != std::floor(*n)) {
                return std::nullopt;
            }
            const int channel = static_cast<int>(*n);
            if (is_relay(channel)) {
                return std::string(function_name(Function::None).reply);
            }
            if (!is_measuring(channel)) {
                return std::nullopt;
            }
            return std::string(
                function_name(channels[reporting_channel(channel) - 1].function).reply);
        }
        if (!parameters.empty()) {
            if (is("[SENSe:]TEMPerature:TRANsducer")) {
                const auto n = queried_channel(parameters);
                if (!n) {
                    return std::nullopt;
                }
                return std::string(
                    kTransducerReplies[static_cast<std::size_t>(channels[*n - 1].transducer)]);
            }
            for (const TypeCommand& command : kTypeCommands) {
                if (is(command.header) && (parenthesised || command.narrow_dialect)) {
                    const auto n = queried_channel(parameters);
                    if (!n) {
                        return std::nullopt;
                    }
                    return channels[*n - 1].types[type_slot(command.slot)];
                }
            }
            return std::nullopt;
        }
        if (is("ROUTe:SCAN:TIMer")) {
            return plain_number(timer_seconds);
        }
        if (is("ROUTe:SCAN:COUNt")) {
            return std::to_string(count > 0 ? count : static_cast<int>(current_scan_list().size()));
        }
        if (is("ROUTe:SCAN:STATe")) {
            return std::to_string(taken());
        }
        if (is("ROUTe:CLOSe")) {
            return relay_states();
        }
        if (is("FETCh")) {
            return fetch();  // an empty line when nothing has been measured
        }
        return std::nullopt;
    }

    // --- messages ---

    void receive(std::string_view text) {
        output.clear();
        const auto message = scpi::parse_message(text);
        const bool query = message ? message->query : text.find('?') != std::string_view::npos;
        if (!query) {
            if (message) {
                execute(*message);
            }
            return;
        }
        const int number = ++queries;
        std::optional<std::string> reply = message ? answer(*message) : std::nullopt;
        if (faults.silent_from_query > 0 && number >= faults.silent_from_query) {
            return;
        }
        if (number == faults.garbage_reply_query) {
            reply = kGarbage;
        } else if (number == faults.long_reply_query) {
            reply = stretched(reply.value_or(std::string()));
        }
        if (reply) {
            output = *reply + "\n";
        }
    }

    // The reply repeated, comma-separated, until it passes kLongReplyLength bytes; its
    // first field stays what the query asked for.
    static std::string stretched(const std::string& reply) {
        if (reply.empty()) {
            return std::string(kLongReplyLength, ' ');
        }
        std::string text = reply;
        while (text.size() < kLongReplyLength) {
            text += ',' + reply;
        }
        return text;
    }
};

SimulatedInstrument::SimulatedInstrument(SimulatedConfig config, Clock& clock)
    : impl_(std::make_unique<Impl>(std::move(config), clock)) {}

SimulatedInstrument::~SimulatedInstrument() = default;

ViStatus SimulatedInstrument::write(std::string_view message) {
    if (impl_->faults.connection_dropped) {
        return VI_ERROR_CONN_LOST;
    }
    if (!message.empty() && message.back() == '\n') {
        message.remove_suffix(1);
    }
    impl_->received.emplace_back(message);
    impl_->receive(message);
    return VI_SUCCESS;
}

ViStatus SimulatedInstrument::read(ViByte* buffer, ViUInt32 count, ViUInt32* ret_count,
                                   std::chrono::milliseconds timeout) {
    if (ret_count != nullptr) {
        *ret_count = 0;
    }
    if (impl_->faults.connection_dropped) {
        return VI_ERROR_CONN_LOST;
    }
    std::string& output = impl_->output;
    if (output.empty()) {
        impl_->clock.wait(timeout);
        return VI_ERROR_TMO;
    }
    const std::size_t line_end = output.find('\n');
    const std::size_t line = line_end == std::string::npos ? output.size() : line_end + 1;
    const std::size_t n = std::min<std::size_t>(line, count);
    std::memcpy(buffer, output.data(), n);
    output.erase(0, n);
    if (ret_count != nullptr) {
        *ret_count = static_cast<ViUInt32>(n);
    }
    return (line_end != std::string::npos && n == line) ? VI_SUCCESS : VI_SUCCESS_MAX_CNT;
}

const SimulatedConfig& SimulatedInstrument::config() const {
    return impl_->config;
}

SimulatedFaults& SimulatedInstrument::faults() {
    return impl_->faults;
}

int SimulatedInstrument::query_count() const {
    return impl_->queries;
}

const std::vector<std::string>& SimulatedInstrument::received() const {
    return impl_->received;
}

int SimulatedInstrument::channel_count() const {
    return impl_->channel_total();
}

std::string SimulatedInstrument::channel_function(int channel) const {
    if (impl_->is_relay(channel)) {
        return std::string(function_name(Function::None).reply);
    }
    if (!impl_->is_measuring(channel)) {
        return {};
    }
    const int n = impl_->reporting_channel(channel);
    return std::string(function_name(impl_->channels[n - 1].function).reply);
}

std::string SimulatedInstrument::transducer(int channel) const {
    if (!impl_->is_measuring(channel)) {
        return {};
    }
    const int n = impl_->reporting_channel(channel);
    return std::string(
        kTransducerReplies[static_cast<std::size_t>(impl_->channels[n - 1].transducer)]);
}

bool SimulatedInstrument::relay_closed(int channel) const {
    return impl_->is_relay(channel) && impl_->channels[channel - 1].relay_closed;
}

double SimulatedInstrument::scan_timer() const {
    return impl_->timer_seconds;
}

int SimulatedInstrument::scan_count() const {
    return impl_->count;
}

std::vector<int> SimulatedInstrument::scan_list() const {
    return impl_->current_scan_list();
}

int SimulatedInstrument::readings_taken() const {
    return impl_->taken();
}

}  // namespace quillon::visa

/*
 * Tests VendorVisa, the VisaLibrary that maps a vendor VISA shared library on its first call and
 * releases it when destroyed. StandinLog opens its own handle to the library at STANDIN_VISA_PATH
 * to read and reset the call log that library keeps and to make it misbehave. Reports counts the
 * callback through which VendorVisa reports a library it cannot use. The tests check that
 * arguments pass through unchanged, that missing, incomplete or truncated libraries fail every
 * call with VI_ERROR_LIBRARY_NFOUND and are reported once, and that discovery and reply reading
 * stay inside their buffers when the library omits terminators or overstates counts.
 */
#include "instrument/vendor_visa.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "instrument/discovery.h"
#include "instrument/instrument_tables.h"
#include "instrument/transport.h"
#include "support/bound_slot.h"
#include "support/scoped_environment.h"
#include "support/virtual_clock.h"

namespace quillon::visa {
namespace {

// Whether the dynamic loader has the library loaded in this process right now.
bool loaded(const char* path) {
    // RTLD_NOLOAD returns a handle only for a library already mapped and never maps one, but the
    // handle still counts as a reference, so it is closed at once to leave the load count
    // unchanged.
    void* handle = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    ::dlclose(handle);
    return true;
}

// The stand-in library's call log, reached through a handle of the test's own.
class StandinLog {
  public:
    // This handle keeps the library mapped for the whole life of the object, so while a StandinLog
    // exists the library counts as loaded whatever VendorVisa does.
    StandinLog() : handle_(::dlopen(STANDIN_VISA_PATH, RTLD_NOW | RTLD_LOCAL)) {
        EXPECT_NE(handle_, nullptr) << ::dlerror();
        reset_ = reinterpret_cast<void (*)()>(::dlsym(handle_, "standin_reset"));
        log_ = reinterpret_cast<const char* (*)()>(::dlsym(handle_, "standin_log"));
        misbehave_ =
            reinterpret_cast<void (*)(int, ViUInt32)>(::dlsym(handle_, "standin_misbehave"));
        // Called here and again in the destructor, so each test starts from the library's reset
        // state and leaves it in that state for the next one.
        reset_();
    }
    ~StandinLog() {
        reset_();
        ::dlclose(handle_);
    }

    std::string text() const { return log_(); }
    // Descriptors that fill the whole buffer without a NUL; reads that report `overstated`
    // bytes more than their buffer holds.
    void misbehave(bool unterminated, ViUInt32 overstated) const {
        misbehave_(unterminated ? 1 : 0, overstated);
    }

  private:
    void* handle_;
    void (*reset_)() = nullptr;
    const char* (*log_)() = nullptr;
    void (*misbehave_)(int, ViUInt32) = nullptr;
};

// Counts the reports of an unavailable library and keeps the last reason.
struct Reports {
    int count = 0;
    std::string reason;
    // The callback captures this, so the Reports object must outlive every VendorVisa given the
    // callback; each test declares it before the VendorVisa, so it is destroyed after.
    std::function<void(const std::string&)> callback() {
        return [this](const std::string& text) {
            ++count;
            reason = text;
        };
    }
};

TEST(VendorVisa, LoadsTheLibraryOnTheFirstCallAndReleasesItAtTheEnd) {
    // Needs the library unmapped here; any open handle, such as a live StandinLog, would make this
    // check and the later ones fail.
    ASSERT_FALSE(loaded(STANDIN_VISA_PATH));
    Reports reports;
    {
        VendorVisa visa(STANDIN_VISA_PATH, reports.callback());
        // Construction alone must not map the library; only the first VISA call does.
        EXPECT_FALSE(loaded(STANDIN_VISA_PATH));
        ViSession rm = VI_NULL;
        EXPECT_EQ(visa.viOpenDefaultRM(&rm), VI_SUCCESS);
        EXPECT_EQ(rm, 100u);
        EXPECT_TRUE(loaded(STANDIN_VISA_PATH));
    }
    // Leaving the scope destroys visa, which must unmap the library again.
    EXPECT_FALSE(loaded(STANDIN_VISA_PATH));
    EXPECT_EQ(reports.count, 0);
}

TEST(VendorVisa, ForwardsEveryOperationWithItsArguments) {
    StandinLog log;
    Reports reports;
    VendorVisa visa(STANDIN_VISA_PATH, reports.callback());

    ViSession rm = VI_NULL;
    ASSERT_EQ(visa.viOpenDefaultRM(&rm), VI_SUCCESS);
    ViFindList list = VI_NULL;
    ViUInt32 count = 0;
    std::array<char, VI_FIND_BUFLEN> desc{};
    ASSERT_EQ(visa.viFindRsrc(rm, "(USB|GPIB)?*INSTR", &list, &count, desc.data()), VI_SUCCESS);
    EXPECT_EQ(list, 200u);
    EXPECT_EQ(count, 2u);
    EXPECT_STREQ(desc.data(), "USB0::0x1234::0x0001::STANDIN1::INSTR");
    EXPECT_EQ(visa.viFindNext(list, desc.data()), VI_SUCCESS);
    EXPECT_STREQ(desc.data(), "GPIB0::5::INSTR");
    EXPECT_EQ(visa.viFindNext(list, desc.data()), VI_ERROR_RSRC_NFOUND);

    ViSession session = VI_NULL;
    ASSERT_EQ(visa.viOpen(rm, "GPIB0::5::INSTR", 4, 250, &session), VI_SUCCESS);
    EXPECT_EQ(session, 300u);
    EXPECT_EQ(visa.viSetAttribute(session, VI_ATTR_TMO_VALUE, 30000), VI_SUCCESS);
    // The attribute value crosses as 64 bits.
    EXPECT_EQ(visa.viSetAttribute(session, VI_ATTR_TMO_VALUE, (ViAttrState{1} << 33) + 5),
              VI_SUCCESS);

    ViUInt32 ret_count = 0;
    EXPECT_EQ(visa.viWrite(session, reinterpret_cast<const ViByte*>("*IDN?\n"), 6, &ret_count),
              VI_SUCCESS);
    EXPECT_EQ(ret_count, 6u);

    std::array<ViByte, 1024> buffer{};
    EXPECT_EQ(visa.viRead(session, buffer.data(), 1024, &ret_count), VI_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), ret_count),
              "STANDIN,VM-1,SN42,1.0\n");
    // A 7-byte buffer is filled, and the status VI_SUCCESS_MAX_CNT, not VI_SUCCESS, says so.
    EXPECT_EQ(visa.viRead(session, buffer.data(), 7, &ret_count), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(ret_count, 7u);

    EXPECT_EQ(visa.viClose(session), VI_SUCCESS);
    EXPECT_EQ(visa.viClose(rm), VI_SUCCESS);

    // Each call is logged in order with its arguments. The second viSetAttribute shows (1 << 33) +
    // 5 = 8589934592 + 5 = 8589934597 in full, where a value cut to 32 bits would show 5. viWrite
    // logs its bytes including their newline, which is why "*IDN?\n 6" spans two lines.
    EXPECT_EQ(log.text(),
              "viOpenDefaultRM\n"
              "viFindRsrc 100 (USB|GPIB)?*INSTR\n"
              "viFindNext 200\n"
              "viFindNext 200\n"
              "viOpen 100 GPIB0::5::INSTR 4 250\n"
              "viSetAttribute 300 0x3FFF001A 30000\n"
              "viSetAttribute 300 0x3FFF001A 8589934597\n"
              "viWrite 300 *IDN?\n 6\n"
              "viRead 300 1024\n"
              "viRead 300 7\n"
              "viClose 300\n"
              "viClose 100\n");
    EXPECT_EQ(reports.count, 0);
}

// Calls every operation once and collects the statuses.
std::vector<ViStatus> call_every_operation(VisaLibrary& visa) {
    ViSession rm = VI_NULL;
    ViFindList list = VI_NULL;
    ViUInt32 count = 0;
    std::array<char, VI_FIND_BUFLEN> desc{};
    std::array<ViByte, 16> buffer{};
    // Handle 1 and the buffers are arbitrary because every call is expected to fail before
    // reaching a library; the vector holds the eight statuses in call order.
    return {visa.viOpenDefaultRM(&rm),
            visa.viFindRsrc(1, "?*", &list, &count, desc.data()),
            visa.viFindNext(1, desc.data()),
            visa.viOpen(1, "GPIB0::5::INSTR", 0, 0, &rm),
            visa.viSetAttribute(1, VI_ATTR_TMO_VALUE, 100),
            visa.viWrite(1, buffer.data(), 1, &count),
            visa.viRead(1, buffer.data(), buffer.size(), &count),
            visa.viClose(1)};
}

TEST(VendorVisa, UnavailableLibraryFailsEveryCallAndIsReportedOnce) {
    struct Case {
        std::string library;
        std::string reason_mentions;
    };
    const std::vector<Case> cases{
        {"/nonexistent/folder/libnovisa.so", "libnovisa.so"},
        {"libquillon-no-such-visa.so", "libquillon-no-such-visa.so"},
        {STANDIN_VISA_PARTIAL_PATH, "viRead"},  // loads, but lacks one operation
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        Reports reports;
        VendorVisa visa(c.library, reports.callback());
        EXPECT_EQ(reports.count, 0);  // nothing happens before the first call
        // Two rounds of all eight operations make sixteen failing calls, which must still give
        // exactly one report.
        for (int round = 0; round < 2; ++round) {
            for (ViStatus status : call_every_operation(visa)) {
                EXPECT_EQ(status, VI_ERROR_LIBRARY_NFOUND);
            }
        }
        EXPECT_EQ(reports.count, 1);
        EXPECT_NE(reports.reason.find(c.reason_mentions), std::string::npos) << reports.reason;
    }
    // The incomplete library is not kept loaded.
    EXPECT_FALSE(loaded(STANDIN_VISA_PARTIAL_PATH));
}

namespace fs = std::filesystem;

// A copy of the stand-in library at target, cut to 1/divisor of its size.
fs::path cut_copy(const fs::path& target, std::uintmax_t divisor) {
    fs::copy_file(STANDIN_VISA_PATH, target);
    // Integer division: divisor 2 keeps the first half of the bytes, while divisor 1 keeps the
    // whole file and gives an intact copy at a new path.
    fs::resize_file(target, fs::file_size(target) / divisor);
    return target;
}

std::string damaged(const fs::path& file) {
    // The exact reason expected for a damaged file, naming the file actually found, for both a
    // path and a bare name.
    return file.string() + " is damaged (truncated or not a shared library): reinstall it";
}

TEST(VendorVisa, DamagedLibraryIsReportedWithoutBeingLoaded) {
    QTemporaryDir folder;
    const fs::path base = folder.path().toStdString();
    const fs::path by_path = cut_copy(base / "libcut_visa.so", 2);
    const fs::path by_name = cut_copy(base / "libquillon-cut-standin.so", 2);
    const fs::path whole = cut_copy(base / "libwhole_visa.so", 1);
    // A name without a slash is looked for where the loader would look.
    const testing::ScopedEnvironment library_path("LD_LIBRARY_PATH", base.string());
    // For the bare name the expected reason names the file inside base, so the name must be
    // resolved through the LD_LIBRARY_PATH set above.
    const struct {
        std::string library;
        fs::path damaged_file;
    } cases[] = {{by_path.string(), by_path}, {"libquillon-cut-standin.so", by_name}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        Reports reports;
        VendorVisa visa(c.library, reports.callback());
        for (int round = 0; round < 2; ++round) {
            for (ViStatus status : call_every_operation(visa)) {
                EXPECT_EQ(status, VI_ERROR_LIBRARY_NFOUND);
            }
        }
        EXPECT_EQ(reports.count, 1);
        EXPECT_EQ(reports.reason, damaged(c.damaged_file));
        // Asking with RTLD_NOLOAD on the resolved file shows the damaged copy was judged without
        // ever being mapped.
        EXPECT_FALSE(loaded(c.damaged_file.c_str()));
    }
    // The same file whole loads.
    Reports reports;
    // whole is a byte-for-byte copy in the same folder, so success here shows that only the cut
    // copies are rejected, not the folder or the copying.
    VendorVisa visa(whole.string(), reports.callback());
    ViSession rm = VI_NULL;
    EXPECT_EQ(visa.viOpenDefaultRM(&rm), VI_SUCCESS);
    EXPECT_EQ(rm, 100u);
    EXPECT_EQ(reports.count, 0) << reports.reason;
}

TEST(VendorVisa, ReasonsShowControlCharactersEscaped) {
    Reports reports;
    // The path holds ESC [2J and a carriage return, which would act on a terminal if printed raw.
    VendorVisa visa("/nonexistent/lib\x1b[2Jvisa\r.so", reports.callback());
    ViSession rm = VI_NULL;
    EXPECT_EQ(visa.viOpenDefaultRM(&rm), VI_ERROR_LIBRARY_NFOUND);
    EXPECT_NE(reports.reason.find("/nonexistent/lib\\x1b[2Jvisa\\r.so"), std::string::npos)
        << reports.reason;
    // Neither raw byte may remain; both may appear only as the \x1b and \r escapes checked above.
    EXPECT_EQ(reports.reason.find_first_of("\x1b\r"), std::string::npos) << reports.reason;
}

// Discovery through the stand-in library made as careless as a faulty vendor library.
class CarelessVendorLibrary : public ::testing::Test {
  protected:
    // The destructor body runs before any member is destroyed, so tables and visa are still alive
    // while discovery's handles are closed.
    ~CarelessVendorLibrary() override { close_discovery_handles(tables, visa); }

    // The misbehaviour is set first because discover_instruments makes its VISA calls at once.
    void discover(bool unterminated_descriptors, ViUInt32 overstated_reads) {
        log.misbehave(unterminated_descriptors, overstated_reads);
        discover_instruments(tables, discovery);
    }

    // log is declared before visa, so it is destroyed after it and its handle outlives visa's.
    StandinLog log;
    VendorVisa visa{STANDIN_VISA_PATH, nullptr};
    InstrumentTables tables;
    // Discovery's questions go through a transport of its own.
    VirtualClock discovery_clock;
    // discovery uses tables, visa and discovery_clock, so it is declared after them and destroyed
    // before them.
    Transport discovery{tables, visa, discovery_clock};
};

// Descriptors that fill the whole buffer are read within it (the address sanitizer
// catches a read past it) and taken whole.
TEST_F(CarelessVendorLibrary, DescriptorsAreReadWithinTheirBuffer) {
    discover(true, 0);
    // Pads each expected name with '_' to exactly VI_FIND_BUFLEN characters. Finding the whole
    // padded name in the viOpen lines shows all VI_FIND_BUFLEN bytes were taken and none beyond
    // them.
    const auto padded = [](std::string name) {
        name.resize(VI_FIND_BUFLEN, '_');
        return name;
    };
    const std::string first = padded("USB0::0x1234::0x0001::STANDIN1::INSTR");
    const std::string second = padded("GPIB0::5::INSTR");
    EXPECT_EQ(tables.find_count, 2);
    const std::string calls = log.text();
    EXPECT_NE(calls.find("viOpen 100 " + first + " 0 0\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("viOpen 100 " + second + " 0 0\n"), std::string::npos) << calls;
}

// Reads that report more bytes than the buffer holds are taken as a full buffer.
TEST_F(CarelessVendorLibrary, OverstatedReadCountsStayWithinTheReplyBuffer) {
    // Every read reports 5000 bytes more than its buffer holds; discovery runs first under that
    // setting.
    discover(false, 5000);

    VirtualClock clock;
    InstrumentTables bound;
    // bound is a separate table with slot 0 bound to the resource, so read_reply(0) reads that
    // session through its own transport and clock.
    testing::bind_slot0(bound, visa, "GPIB0::5::INSTR", QStringLiteral("VM-1"), 1);
    Transport transport(bound, visa, clock);
    const Reply reply = transport.read_reply(0);
    // The overstated count is cut to kReplyCapacity, so the text holds exactly that many
    // characters and begins with the real reply.
    EXPECT_EQ(reply.count, static_cast<ViUInt32>(kReplyCapacity));
    EXPECT_EQ(reply.text.size(), kReplyCapacity);
    EXPECT_TRUE(reply.text.startsWith(QStringLiteral("STANDIN,VM-1,SN42,1.0\n")));
    // Closes the instruments of transport's own table before the fixture closes discovery's
    // handles.
    transport.close_instruments();
}

TEST(VendorVisa, UnavailableLibraryWithoutReportStillFails) {
    VendorVisa visa("/nonexistent/libnovisa.so", nullptr);
    ViSession rm = VI_NULL;
    // With no callback the failure still shows in the status, and nothing is called to report it.
    EXPECT_EQ(visa.viOpenDefaultRM(&rm), VI_ERROR_LIBRARY_NFOUND);
}

}  // namespace
}  // namespace quillon::visa

// Library files checked before the dynamic loader maps them: cut-off copies, files that
// are no library and libraries of another machine are told apart from whole ones.
#include "platform/library_file.h"

#include <dlfcn.h>
#include <elf.h>
#include <gnu/libc-version.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <ostream>
#include <sstream>

#include "support/scoped_environment.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using Header = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);

// A whole shared library of this machine: the C library this test runs with.
fs::path c_library() {
    // dladdr maps the address of a C library function back to the file it was loaded from. EXPECT
    // is used because ASSERT cannot stand in a function that returns a value.
    Dl_info info{};
    EXPECT_NE(::dladdr(reinterpret_cast<void*>(&::gnu_get_libc_version), &info), 0);
    return fs::path(info.dli_fname);
}

// Binary mode, so every byte is read unchanged.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// memcpy copies the header out of the first bytes without relying on the string's alignment; the
// bytes must be at least sizeof(Header) long.
Header header_of(const std::string& bytes) {
    Header header{};
    std::memcpy(&header, bytes.data(), sizeof header);
    return header;
}

void put_header(std::string& bytes, const Header& header) {
    std::memcpy(bytes.data(), &header, sizeof header);
}

// The first loadable segment's header and where it stands in the file.
std::size_t first_load_segment(const std::string& bytes) {
    // Entry i of the program header table stands at e_phoff + i * sizeof(ProgramHeader). The
    // result is the entry's offset, not the segment's, so a caller can rewrite the entry in place.
    // If no entry is PT_LOAD, the test fails and 0 is returned.
    const Header header = header_of(bytes);
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        const std::size_t at = header.e_phoff + i * sizeof(ProgramHeader);
        ProgramHeader segment{};
        std::memcpy(&segment, bytes.data() + at, sizeof segment);
        if (segment.p_type == PT_LOAD) {
            return at;
        }
    }
    ADD_FAILURE() << "no loadable segment";
    return 0;
}

// check_library_file is compared with this text as a whole, so its wording must match exactly.
std::string damaged(const fs::path& file) {
    return file.string() + " is damaged (truncated or not a shared library): reinstall it";
}

// The message expected for a well-formed library of another class or machine.
std::string foreign(const fs::path& file) {
    return file.string() +
           " is a shared library for another kind of computer (processor or word size): "
           "install the one made for this computer";
}

// One way of spoiling a whole library, and what the check must say about the result.
struct Damage {
    // Label used in test output.
    const char* what;
    // Changes the library's bytes in place.
    std::function<void(std::string&)> spoil;
    // Maps the written file's path to the message expected; empty text means nothing is wrong.
    std::function<std::string(const fs::path&)> expected;
};

// Lets gtest name a failing case by its label instead of printing its functions.
std::ostream& operator<<(std::ostream& out, const Damage& damage) {
    return out << damage.what;
}

// Read, change and write back the ELF header in place.
void set_header(std::string& bytes, const std::function<void(Header&)>& change) {
    Header header = header_of(bytes);
    change(header);
    put_header(bytes, header);
}

// Each case starts from the bytes of the C library. A 20-byte cut stops inside the ELF header,
// which is 52 bytes for 32-bit and 64 bytes for 64-bit ELF. One byte short shows that even the
// last byte is checked.
const Damage kDamages[] = {
    {"whole", [](std::string&) {}, [](const fs::path&) { return std::string(); }},
    {"cut to half", [](std::string& b) { b.resize(b.size() / 2); }, damaged},
    {"cut one byte short", [](std::string& b) { b.pop_back(); }, damaged},
    {"only the ELF header", [](std::string& b) { b.resize(sizeof(Header)); }, damaged},
    {"cut inside the ELF header", [](std::string& b) { b.resize(20); }, damaged},
    {"cut inside the program headers",
     [](std::string& b) { b.resize(header_of(b).e_phoff + sizeof(ProgramHeader) + 3); }, damaged},
    {"empty", [](std::string& b) { b.clear(); }, damaged},
    {"text, not a library", [](std::string& b) { b = "INPUT(libc.so.6)\n"; }, damaged},
    // Without a section table only the segments show that the file is cut.
    {"segments cut, no section table",
     [](std::string& b) {
         // The header is changed while the file is still whole; halving afterwards leaves segments
         // whose file ranges end past the last byte.
         set_header(b, [](Header& h) {
             h.e_shoff = 0;
             h.e_shnum = 0;
         });
         b.resize(b.size() / 2);
     },
     damaged},
    {"section table past the end",
     [](std::string& b) {
         const auto size = b.size();
         // For example, with 64-byte section headers and a 2,000,000-byte file, the table starts
         // at 1,999,968, so only 32 bytes of its first entry are in the file.
         set_header(b, [size](Header& h) { h.e_shoff = size - sizeof(ElfW(Shdr)) / 2; });
     },
     damaged},
    {"segment offset that overflows",
     [](std::string& b) {
         const std::size_t at = first_load_segment(b);
         ProgramHeader segment{};
         std::memcpy(&segment, b.data() + at, sizeof segment);
         // In unsigned arithmetic, offset plus size wraps past zero: (max - 8) + 64 gives 55. A
         // sum compared with the file size alone would look in range, yet the expected answer is
         // damaged.
         segment.p_offset = std::numeric_limits<decltype(segment.p_offset)>::max() - 8;
         segment.p_filesz = 64;
         std::memcpy(b.data() + at, &segment, sizeof segment);
     },
     damaged},
    {"no program headers", [](std::string& b) { set_header(b, [](Header& h) { h.e_phnum = 0; }); },
     damaged},
    {"an executable, not a shared library",
     [](std::string& b) { set_header(b, [](Header& h) { h.e_type = ET_EXEC; }); }, damaged},
    {"other word size",
     [](std::string& b) {
         set_header(b, [](Header& h) {
             // Swaps the ELF class between 32 and 64 bits; the file stays well formed, so the
             // foreign message is expected.
             h.e_ident[EI_CLASS] = h.e_ident[EI_CLASS] == ELFCLASS64 ? ELFCLASS32 : ELFCLASS64;
         });
     },
     foreign},
    {"other processor",
     [](std::string& b) {
         set_header(b, [](Header& h) {
             // AArch64 becomes x86-64 and anything else becomes AArch64, so on either common host
             // the machine differs from the real one.
             h.e_machine = h.e_machine == EM_AARCH64 ? EM_X86_64 : EM_AARCH64;
         });
     },
     foreign},
};

class LibraryFileCheck : public ::testing::TestWithParam<Damage> {
  protected:
    fs::path write(const std::string& name, const std::string& bytes) const {
        const fs::path file = fs::path(folder_.path().toStdString()) / name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the check reads it.
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

    QTemporaryDir folder_;
};

TEST_P(LibraryFileCheck, SaysWhetherTheFileIsAWholeLibraryOfThisMachine) {
    std::string bytes = contents(c_library());
    // Makes sure a real library was read, so the cuts below have something to cut.
    ASSERT_GT(bytes.size(), 4096u);
    GetParam().spoil(bytes);
    const fs::path file = write("libspoilt.so", bytes);
    EXPECT_EQ(check_library_file(file), GetParam().expected(file));
}

// Runs the test once for each entry of kDamages.
INSTANTIATE_TEST_SUITE_P(Copies, LibraryFileCheck, ::testing::ValuesIn(kDamages));

TEST(LibraryFile, WhatIsNoRegularFileIsLeftToTheLoader) {
    QTemporaryDir folder;
    const fs::path base = folder.path().toStdString();
    const fs::path fifo = base / "libfifo.so";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Neither a FIFO (which must not block the check) nor a folder or a missing file is
    // judged here: the loader's own message names what is wrong.
    for (const fs::path& path : {fifo, base, base / "libmissing.so"}) {
        // Empty text is the check's way of saying it has nothing to report.
        EXPECT_EQ(check_library_file(path), "") << path;
    }
}

// Sets LD_LIBRARY_PATH (or unsets it) for the life of the object.
class ScopedLibraryPath : public testing::ScopedEnvironment {
  public:
    explicit ScopedLibraryPath(const std::optional<std::string>& value)
        : ScopedEnvironment("LD_LIBRARY_PATH", value) {}
};

TEST(LibrarySearch, LibraryPathComesFirstThenTheSystemFoldersOfThisArchitecture) {
    const fs::path system_folder = c_library().parent_path();
    {
        // Both ':' and ';' separate entries. "/one", "", "/two", "/three", "" becomes /one . /two
        // /three . because each empty entry stands for the current folder.
        const ScopedLibraryPath path("/one::/two;/three:");
        const std::vector<fs::path> folders = library_search_folders();
        // At least five: the five from the variable, then the system folders after them.
        ASSERT_GE(folders.size(), 5u);
        // An empty entry is the current folder, as the loader takes it.
        EXPECT_EQ(std::vector<fs::path>(folders.begin(), folders.begin() + 5),
                  (std::vector<fs::path>{"/one", ".", "/two", "/three", "."}));
        EXPECT_NE(std::find(folders.begin(), folders.end(), system_folder), folders.end())
            << system_folder << " holds the C library and must be searched";
    }
    // Unset and set-but-empty are both tried. In each case the first folder is absolute, so an
    // empty variable adds no ".".
    for (const std::optional<std::string>& unset : {std::optional<std::string>(), {""}}) {
        const ScopedLibraryPath path(unset);
        const std::vector<fs::path> folders = library_search_folders();
        ASSERT_FALSE(folders.empty());
        EXPECT_TRUE(folders.front().is_absolute()) << folders.front();
        EXPECT_NE(std::find(folders.begin(), folders.end(), system_folder), folders.end());
    }
}

class LibrarySearchFolders : public ::testing::Test {
  protected:
    // Three empty folders a, b and c are made, searched in that order by the tests below.
    LibrarySearchFolders() {
        for (const char* name : {"a", "b", "c"}) {
            fs::create_directory(base() / name);
        }
    }
    fs::path base() const { return folder_.path().toStdString(); }
    void put(const char* sub, const std::string& bytes) const {
        std::ofstream(base() / sub / "libfound.so", std::ios::binary) << bytes;
    }
    std::vector<fs::path> folders() const { return {base() / "a", base() / "b", base() / "c"}; }

    QTemporaryDir folder_;
    // The C library's bytes are read for each test; cut and altered copies are made from them.
    const std::string whole_ = contents(c_library());
};

TEST_F(LibrarySearchFolders, TheFirstFileOfThisMachineIsTheOneTheLoaderTakes) {
    std::string other_class = whole_;
    set_header(other_class, [](Header& h) {
        h.e_ident[EI_CLASS] = h.e_ident[EI_CLASS] == ELFCLASS64 ? ELFCLASS32 : ELFCLASS64;
    });
    put("b", other_class);  // passed over by the loader
    put("c", whole_);
    // a is still empty, b holds the other class, so c's whole copy is found.
    EXPECT_EQ(find_library_file("libfound.so", folders()), base() / "c" / "libfound.so");

    // A cut copy of this machine is taken where it stands, and the check finds it.
    put("a", whole_.substr(0, whole_.size() / 2));
    // a now comes first in the search order and is taken over c's whole copy.
    EXPECT_EQ(find_library_file("libfound.so", folders()), base() / "a" / "libfound.so");

    EXPECT_EQ(find_library_file("libnowhere.so", folders()), std::nullopt);
    // An empty name finds nothing rather than a folder.
    EXPECT_EQ(find_library_file("", folders()), std::nullopt);
    // A name with a slash is a path: the loader does not search for it.
    EXPECT_EQ(find_library_file("./libfound.so", folders()), fs::path("./libfound.so"));
    EXPECT_EQ(find_library_file("/x/libfound.so", folders()), fs::path("/x/libfound.so"));
}

TEST_F(LibrarySearchFolders, ABareNameIsCheckedWhereTheLibraryPathFindsIt) {
    put("b", whole_.substr(0, whole_.size() / 2));
    put("c", whole_);
    const fs::path cut = base() / "b" / "libfound.so";
    {
        // The path lists a, which is empty, then b, which holds the cut copy. The bare name
        // resolves to b's file, and the message names that path; c is not searched.
        const ScopedLibraryPath path((base() / "a").string() + ":" + (base() / "b").string());
        EXPECT_EQ(check_library("libfound.so"), damaged(cut));
        // A name with a slash is checked where it stands and gives the same message.
        EXPECT_EQ(check_library(cut.string()), damaged(cut));
        // A name found in no folder gives empty text.
        EXPECT_EQ(check_library("libquillon-nowhere.so"), "");
    }
    const ScopedLibraryPath path((base() / "c").string());
    // With only c on the path, the whole copy is found and nothing is reported.
    EXPECT_EQ(check_library("libfound.so"), "");
}

}  // namespace
}  // namespace quillon

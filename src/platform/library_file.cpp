#include "platform/library_file.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// The build's multiarch name (e.g. x86_64-linux-gnu), given by the build system.
#ifndef QUILLON_LIBRARY_ARCHITECTURE
#define QUILLON_LIBRARY_ARCHITECTURE ""
#endif

// The running program's own ELF header, placed by the linker: a library must share its
// class, byte order and processor.
extern "C" __attribute__((visibility("hidden"))) const ElfW(Ehdr) __ehdr_start;

namespace quillon {

namespace {

namespace fs = std::filesystem;

using Header = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);
using SectionHeader = ElfW(Shdr);

// An open file, read at given offsets. Opened without blocking, so a FIFO put where a
// library should be cannot hang the check.
class File {
  public:
    explicit File(const fs::path& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    ~File() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // The size of a regular file; nothing for anything else or when it cannot be opened.
    std::optional<std::uint64_t> regular_size() const {
        struct stat status {};
        if (fd_ < 0 || ::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(status.st_size);
    }

    // Reads exactly size bytes at offset; false when the file holds fewer.
    bool read(std::uint64_t offset, void* data, std::size_t size) const {
        auto* bytes = static_cast<char*>(data);
        while (size > 0) {
            const ssize_t n = ::pread(fd_, bytes, size, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            bytes += n;
            offset += static_cast<std::uint64_t>(n);
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

  private:
    int fd_;
};

// Whether count items of item_size bytes from offset lie within a file of file_size
// bytes, without overflowing on values a damaged header may hold.
bool within(std::uint64_t offset, std::uint64_t count, std::uint64_t item_size,
            std::uint64_t file_size) {
    if (offset > file_size) {
        return false;
    }
    const std::uint64_t room = file_size - offset;
    return item_size == 0 || count <= room / item_size;
}

bool is_elf(const Header& header) {
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0;
}

// Whether the header is for the class, byte order and processor of the running program.
bool for_this_machine(const Header& header) {
    return header.e_ident[EI_CLASS] == __ehdr_start.e_ident[EI_CLASS] &&
           header.e_ident[EI_DATA] == __ehdr_start.e_ident[EI_DATA] &&
           header.e_machine == __ehdr_start.e_machine;
}

std::string damaged(const fs::path& path) {
    return path.string() + " is damaged (truncated or not a shared library): reinstall it";
}

// What is wrong with the file's headers and segments, given its size; empty when
// nothing is.
std::string check_contents(const fs::path& path, const File& file, std::uint64_t size) {
    Header header{};
    if (!file.read(0, &header, sizeof header) || !is_elf(header) ||
        header.e_ident[EI_VERSION] != EV_CURRENT || header.e_type != ET_DYN) {
        return damaged(path);
    }
    if (!for_this_machine(header)) {
        return path.string() +
               " is a shared library for another kind of computer (processor or word size): "
               "install the one made for this computer";
    }
    // With more than 0xFFFF program headers or sections, section 0 holds the counts.
    std::uint64_t segments = header.e_phnum;
    std::uint64_t sections = header.e_shnum;
    if (header.e_shoff != 0) {
        SectionHeader first{};
        if (header.e_shentsize != sizeof(SectionHeader) ||
            !within(header.e_shoff, 1, sizeof(SectionHeader), size) ||
            !file.read(header.e_shoff, &first, sizeof first)) {
            return damaged(path);
        }
        if (segments == PN_XNUM) {
            segments = first.sh_info;
        }
        if (sections == 0) {
            sections = first.sh_size;
        }
        if (!within(header.e_shoff, sections, sizeof(SectionHeader), size)) {
            return damaged(path);
        }
    } else if (segments == PN_XNUM) {
        return damaged(path);
    }
    if (segments == 0 || header.e_phentsize != sizeof(ProgramHeader) ||
        !within(header.e_phoff, segments, sizeof(ProgramHeader), size)) {
        return damaged(path);
    }
    for (std::uint64_t i = 0; i < segments; ++i) {
        ProgramHeader segment{};
        if (!file.read(header.e_phoff + i * sizeof(ProgramHeader), &segment, sizeof segment) ||
            !within(segment.p_offset, segment.p_filesz, 1, size)) {
            return damaged(path);
        }
    }
    return {};
}

// Whether the loader, searching its folders, would take the file at path: a regular
// file, unless it is recognisably an ELF file of another machine (those it passes over).
bool loader_would_take(const fs::path& path) {
    const File file(path);
    if (!file.regular_size()) {
        return false;
    }
    Header header{};
    return !file.read(0, &header, sizeof header) || !is_elf(header) || for_this_machine(header);
}

}  // namespace

std::string check_library_file(const fs::path& path) {
    const File file(path);
    const std::optional<std::uint64_t> size = file.regular_size();
    if (!size) {
        return {};
    }
    return check_contents(path, file, *size);
}

std::vector<fs::path> library_search_folders() {
    std::vector<fs::path> folders;
    // The loader ignores LD_LIBRARY_PATH for set-user-ID programs, and so does this.
    const char* variable = ::getauxval(AT_SECURE) != 0 ? nullptr : std::getenv("LD_LIBRARY_PATH");
    if (variable != nullptr && *variable != '\0') {
        const std::string list = variable;
        std::size_t start = 0;
        while (start <= list.size()) {
            const std::size_t end = std::min(list.find_first_of(":;", start), list.size());
            const std::string folder = list.substr(start, end - start);
            folders.emplace_back(folder.empty() ? "." : folder);
            start = end + 1;
        }
    }
    const std::string architecture = QUILLON_LIBRARY_ARCHITECTURE;
    for (const char* base : {"/usr/local/lib", "/lib", "/usr/lib"}) {
        if (!architecture.empty()) {
            folders.push_back(fs::path(base) / architecture);
        }
    }
    for (const char* folder : {"/usr/local/lib", "/lib64", "/usr/lib64", "/lib", "/usr/lib"}) {
        folders.emplace_back(folder);
    }
    return folders;
}

std::optional<fs::path> find_library_file(const std::string& name,
                                          const std::vector<fs::path>& folders) {
    if (name.find('/') != std::string::npos) {
        return fs::path(name);
    }
    if (name.empty()) {
        return std::nullopt;
    }
    for (const fs::path& folder : folders) {
        const fs::path candidate = folder / name;
        if (loader_would_take(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::string check_library(const std::string& name) {
    const std::optional<fs::path> file = find_library_file(name, library_search_folders());
    return file ? check_library_file(*file) : std::string();
}

}  // namespace quillon

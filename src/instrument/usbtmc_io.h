#pragma once

#include <sys/types.h>

#include <cstddef>

namespace quillon::visa {

// The system calls a USB instrument node (/dev/usbtmcN) is used through. Each returns
// what the call returns, or the negated errno on failure, so callers never read errno.
// SystemUsbtmcIo is the product's; tests pass a scripted one.
class UsbtmcIo {
  public:
    virtual ~UsbtmcIo() = default;
    // A file descriptor opened read-write and close-on-exec, or -errno.
    virtual int open(const char* path) = 0;
    // 0 when the node may be opened for reading and writing, or -errno. Asks nothing of
    // the instrument.
    virtual int access(const char* path) = 0;
    virtual ssize_t read(int fd, void* buffer, std::size_t size) = 0;
    virtual ssize_t write(int fd, const void* buffer, std::size_t size) = 0;
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual void close(int fd) = 0;
};

class SystemUsbtmcIo final : public UsbtmcIo {
  public:
    int open(const char* path) override;
    int access(const char* path) override;
    ssize_t read(int fd, void* buffer, std::size_t size) override;
    ssize_t write(int fd, const void* buffer, std::size_t size) override;
    int ioctl(int fd, unsigned long request, void* argument) override;
    void close(int fd) override;
};

// The process's one SystemUsbtmcIo: it holds no state.
UsbtmcIo& system_usbtmc_io();

}  // namespace quillon::visa

/*
 * Holds an exclusive, non-blocking flock on a record file through a descriptor the object owns.
 * Closing that descriptor, in release, the destructor or a move-assignment, drops the lock; a
 * moved-from object holds -1 and closes nothing.
 */
#include "records/record_run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <QFile>
#include <cerrno>
#include <cstring>

namespace quillon {

RecordRunLock& RecordRunLock::operator=(RecordRunLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

QString RecordRunLock::acquire(const QString& path) {
    // Any lock already held is dropped first, even when the new one is refused.
    release();
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    do {
        // Read-only access is enough for flock; O_NOFOLLOW refuses a symbolic link in place of the
        // file, and EINTR retries the call.
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return QStringLiteral("it cannot be opened (%1)")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    int locked = -1;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked < 0 && errno == EINTR);
    if (locked < 0) {
        // Saved before close, which may overwrite errno.
        const int error = errno;
        ::close(fd);
        // With LOCK_NB, EWOULDBLOCK means another open file description holds the lock.
        if (error == EWOULDBLOCK) {
            return QStringLiteral(
                "another run is storing into it (Quillon's window or quillon-log, on this "
                "computer), and two runs cannot store into one record file. Stop that run "
                "first, or choose another record name");
        }
        return QStringLiteral("it cannot be marked as this run's (%1)")
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
    fd_ = fd;
    return {};
}

void RecordRunLock::release() {
    if (fd_ >= 0) {
        ::close(fd_);  // lets the lock go
        fd_ = -1;
    }
}

}  // namespace quillon

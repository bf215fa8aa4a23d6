// A file descriptor that is closed when its owner is done with it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace base {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1)
    {
        if (fd_ >= 0 && fd_ != fd)
            ::close(fd_);
        fd_ = fd;
    }

    // The same file on a descriptor numbered `lowest` or above, closed on
    // exec; the old one is closed. Empty where it cannot be had.
    UniqueFd movedAbove(int lowest) &&
    {
        if (fd_ < 0 || fd_ >= lowest)
            return std::move(*this);
        UniqueFd moved(::fcntl(fd_, F_DUPFD_CLOEXEC, lowest));
        reset();
        return moved;
    }

private:
    int fd_ = -1;
};

}  // namespace base

#include "base/AtomicWrite.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <time.h>
#include <unistd.h>
#include <utility>

#include "vantery/base/Paths.hpp"
#include "vantery/base/PendingWrites.hpp"

namespace vantery::fileio {
namespace {

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// The names of the temporaries being written, where a signal handler can read them: fixed
// buffers, and a state that says when a name is whole.
struct PendingSlot {
    enum State : int { free, filling, holding };
    std::atomic<int> state{free};
    std::array<char, PATH_MAX> name{};
};
std::array<PendingSlot, 8> pendingSlots;
static_assert(std::atomic<int>::is_always_lock_free);

// Creates a temporary with its name kept in a slot while it exists. No moment passes in
// which the file exists unlisted: the stop signals wait while this thread creates it, and
// a remover on another thread waits for the name. With every slot taken (eight saves at
// once) or a name too long, the temporary is only not listed: a later save still removes
// it once it is stale.
class PendingTemporary {
  public:
    /// mkstemp's descriptor (-1 on failure, errno set), `pattern` filled in.
    int create(std::string& pattern) {
        int fd = -1;
        list([&] {
            fd = ::mkstemp(pattern.data());
            return fd >= 0 ? pattern : std::string();
        });
        return fd;
    }
    /// Runs `make`, which creates a temporary and returns its name ("" for none), and
    /// lists that name; errno is as `make` left it.
    template <class Make> void list(Make&& make) {
        sigset_t stops, before;
        ::sigemptyset(&stops);
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            ::sigaddset(&stops, signal);
        ::pthread_sigmask(SIG_BLOCK, &stops, &before);
        for (PendingSlot& s : pendingSlots) {
            int expected = PendingSlot::free;
            if (s.state.compare_exchange_strong(expected, PendingSlot::filling)) {
                slot_ = &s;
                break;
            }
        }
        std::string name;
        try {
            name = make();
        } catch (...) {
            release();
            ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
            throw;
        }
        const int saved = errno;
        if (slot_ && !name.empty() && name.size() < PATH_MAX) {
            std::memcpy(slot_->name.data(), name.c_str(), name.size() + 1);
            slot_->state.store(PendingSlot::holding);
        } else {
            release();
        }
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        errno = saved;
    }
    /// Hands the slot over: it stays listed until someone frees it.
    PendingSlot* keep() { return std::exchange(slot_, nullptr); }
    PendingTemporary() = default;
    ~PendingTemporary() { release(); }
    PendingTemporary(const PendingTemporary&) = delete;
    PendingTemporary& operator=(const PendingTemporary&) = delete;

  private:
    void release() {
        if (slot_) std::exchange(slot_, nullptr)->state.store(PendingSlot::free);
    }
    PendingSlot* slot_ = nullptr;
};

std::string refusal(const std::string& path, const Replacement& how) {
    std::string s = "not replacing ";
    s.append(path).append(": it is not ").append(how.kind);
    return s;
}

} // namespace

void writeAtomically(const std::string& path, const Replacement& how,
                     const std::function<void(const Sink&)>& produce, int* readBack) {
    if (readBack) *readBack = -1;
    // Decided before anything is created beside the path.
    if (!how.mayReplace()) {
        errno = EEXIST;
        throwErrno(refusal(path, how));
    }
    const std::string folder = paths::folderOf(path);
    if (how.clearStale) how.clearStale();
    std::string temp = how.temporaryPattern;
    PendingTemporary pending;
    int fd = pending.create(temp);
    if (fd < 0) throwErrno("cannot create a temporary file beside " + path);
    auto fail = [&](const std::string& what) {
        int saved = errno;
        ::unlink(temp.c_str());
        ::close(fd);
        errno = saved;
        throwErrno(what);
    };
    if (::flock(fd, LOCK_EX) != 0) fail("cannot lock " + temp);
    if (::fchmod(fd, 0600) != 0) fail("cannot make " + temp + " private");
    bool writeFailed = false;
    try {
        produce([&](std::string_view piece) {
            while (!piece.empty()) {
                ssize_t n = ::write(fd, piece.data(), piece.size());
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    if (n == 0) errno = EIO;
                    writeFailed = true;
                    fail("cannot write " + temp);
                }
                piece.remove_prefix(static_cast<std::size_t>(n));
            }
        });
    } catch (...) {
        if (writeFailed) throw; // the temporary is gone already
        // The content could not be produced (a key's text not read back, say).
        ::unlink(temp.c_str());
        ::close(fd);
        throw;
    }
    if (::fsync(fd) != 0) fail("cannot flush " + temp);
    // Checked again: something may have appeared at the path meanwhile.
    if (!how.mayReplace()) {
        errno = EEXIST;
        fail(refusal(path, how));
    }
    // Opened for reading under its private name, before any other program can reach it.
    const int reader = readBack ? ::open(temp.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    // Renamed while still open and locked; closed after.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        if (reader >= 0) ::close(reader);
        fail("cannot replace " + path);
    }
    if (::close(fd) != 0) {
        const int saved = errno;
        if (reader >= 0) ::close(reader);
        errno = saved;
        throwErrno("cannot close " + path);
    }
    if (readBack) *readBack = reader;
    // Make the rename itself durable; a failure here leaves a whole file either way.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void removePendingTemporaries() noexcept {
    for (PendingSlot& s : pendingSlots) {
        // A temporary being created on another thread is waited for (a moment: mkstemp),
        // never for long: a thread stopped there cannot hold the end up.
        const timespec pause{0, 1'000'000};
        for (int waited = 0; s.state.load() == PendingSlot::filling && waited < 200; ++waited)
            ::nanosleep(&pause, nullptr);
        // A name removed after its rename names nothing any more: unlink fails, harmlessly.
        if (s.state.load() == PendingSlot::holding) ::unlink(s.name.data());
    }
}

ListedTemporary::ListedTemporary(const std::function<std::string()>& create) {
    PendingTemporary pending;
    pending.list(create);
    slot_ = pending.keep();
}

ListedTemporary::~ListedTemporary() {
    if (slot_) static_cast<PendingSlot*>(slot_)->state.store(PendingSlot::free);
}

} // namespace vantery::fileio

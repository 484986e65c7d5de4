#include "base/AtomicWrite.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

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

// Keeps a temporary's name in a slot while it exists. With every slot taken (eight saves
// at once) or a name too long, the temporary is only not listed: a later save still
// removes it once it is stale.
class PendingTemporary {
  public:
    explicit PendingTemporary(const std::string& name) {
        if (name.size() >= PATH_MAX) return;
        for (PendingSlot& s : pendingSlots) {
            int expected = PendingSlot::free;
            if (!s.state.compare_exchange_strong(expected, PendingSlot::filling)) continue;
            std::memcpy(s.name.data(), name.c_str(), name.size() + 1);
            s.state.store(PendingSlot::holding, std::memory_order_release);
            slot_ = &s;
            return;
        }
    }
    ~PendingTemporary() {
        if (slot_) slot_->state.store(PendingSlot::free, std::memory_order_release);
    }
    PendingTemporary(const PendingTemporary&) = delete;
    PendingTemporary& operator=(const PendingTemporary&) = delete;

  private:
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
    int fd = ::mkstemp(temp.data());
    if (fd < 0) throwErrno("cannot create a temporary file beside " + path);
    const PendingTemporary pending(temp);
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
    // A name removed after its rename names nothing any more: unlink fails, harmlessly.
    for (PendingSlot& s : pendingSlots)
        if (s.state.load(std::memory_order_acquire) == PendingSlot::holding)
            ::unlink(s.name.data());
}

} // namespace vantery::fileio

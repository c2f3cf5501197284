#include "core/random.hpp"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <sys/random.h>
#endif

namespace quorbit {

Result<std::string> secureRandomBytes(size_t count) {
    std::string bytes(count, '\0');
#ifdef _WIN32
    auto status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()),
                                  static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status != 0) return fail("random source failed: status {:#x}", static_cast<unsigned long>(status));
#else
    size_t filled = 0;
    while (filled < count) {
        auto got = ::getrandom(bytes.data() + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail("random source failed: {}", std::strerror(errno));
        }
        filled += static_cast<size_t>(got);
    }
#endif
    return bytes;
}

}  // namespace quorbit

#pragma once
// Eight bytes, least significant first, whatever the processor's own order: the form of
// every fixed-width number the cache file holds and of every hash input read as numbers.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vantery {

/// Writes `v` to the eight bytes at `to`, least significant first.
inline void putLittleEndian(char* to, std::uint64_t v) noexcept {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    std::memcpy(to, &v, sizeof v);
}
/// Appends `v` as eight bytes, least significant first.
inline void putLittleEndian(std::string& out, std::uint64_t v) {
    char bytes[8];
    putLittleEndian(bytes, v);
    out.append(bytes, sizeof bytes);
}

/// The eight bytes at `from`, least significant first.
inline std::uint64_t getLittleEndian(const char* from) noexcept {
    std::uint64_t v;
    std::memcpy(&v, from, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}
/// The eight bytes at the start of `in` (at least eight), least significant first.
inline std::uint64_t getLittleEndian(std::string_view in) noexcept {
    return getLittleEndian(in.data());
}

} // namespace vantery

#include "cache/BinaryCodec.hpp"

#include <limits>

namespace vantery {

// Eight bytes at a time, the last eight (or four) read over bytes already seen rather
// than one by one: a load looks at ten million strings of some twenty bytes, one by one
// on the thread that reads the string table.
bool isAscii(std::string_view s) noexcept {
    constexpr std::uint64_t high = 0x8080808080808080ull;
    const char* p = s.data();
    const std::size_t n = s.size();
    auto word = [p](std::size_t at) {
        std::uint64_t w;
        std::memcpy(&w, p + at, sizeof w);
        return w;
    };
    if (n >= 8) {
        std::uint64_t seen = word(n - 8);
        for (std::size_t i = 0; i + 8 < n; i += 8)
            seen |= word(i);
        return (seen & high) == 0;
    }
    std::uint32_t seen = 0;
    if (n >= 4) {
        std::uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + n - 4, 4);
        seen = a | b;
    } else {
        for (std::size_t i = 0; i < n; ++i)
            seen |= static_cast<unsigned char>(p[i]);
    }
    return (seen & static_cast<std::uint32_t>(high)) == 0;
}

std::uint64_t BinaryReader::readUInt() {
    std::uint64_t value = 0;
    const std::size_t used = decodeVarint(bytes.substr(offset), value);
    if (used == 0) throw Failure{DecodeError::truncated};
    offset += used;
    return value;
}

std::int64_t BinaryReader::readInt() {
    const std::uint64_t v = readUInt();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw Failure{DecodeError::badInt};
    return static_cast<std::int64_t>(v);
}

double BinaryReader::readDouble() {
    if (remaining() < 8) throw Failure{DecodeError::truncated};
    const std::uint64_t bits = getLittleEndian(bytes.substr(offset));
    offset += 8;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

bool BinaryReader::readBool() {
    if (offset >= bytes.size()) throw Failure{DecodeError::truncated};
    return bytes[offset++] != 0;
}

} // namespace vantery

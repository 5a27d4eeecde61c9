/*
 * Writes an automaton as little-endian 32-bit fields: a unit count, 16 bytes per unit, a pattern
 * count, 12 bytes per pattern, a kind byte, then the continuation with kDaacNone for none. Reading
 * checks only lengths and the kind byte. daac_from_bytes then validates the automaton and returns
 * the bytes after the record.
 */
#include "daac/serialize.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace vorix {

namespace {

void put_u32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

std::uint32_t get_u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

void daac_append_bytes(const DaacAutomaton& a, std::vector<std::uint8_t>& out) {
    const std::size_t n = a.units.size();
    const std::size_t m = a.patterns.size();
    const std::size_t at = out.size();
    // The 13 fixed bytes are the two counts, the kind byte and the continuation. For example, 3
    // units and 2 patterns take 13 + 48 + 24 = 85 bytes.
    out.resize(at + 13 + 16 * n + 12 * m);
    std::uint8_t* p = out.data() + at;
    put_u32(p, static_cast<std::uint32_t>(n));
    p += 4;
    for (const DaacUnit& u : a.units) {
        put_u32(p, u.base);
        put_u32(p + 4, u.check);
        put_u32(p + 8, u.fail);
        put_u32(p + 12, u.output);
        p += 16;
    }
    put_u32(p, static_cast<std::uint32_t>(m));
    p += 4;
    for (const DaacPattern& pat : a.patterns) {
        put_u32(p, pat.value);
        put_u32(p + 4, pat.len);
        put_u32(p + 8, pat.next);
        p += 12;
    }
    *p++ = static_cast<std::uint8_t>(a.match_kind);
    // An absent continuation is written as kDaacNone, which reading turns back into no
    // continuation.
    put_u32(p, a.continuation.value_or(kDaacNone));
}

std::vector<std::uint8_t> daac_to_bytes(const DaacAutomaton& a) {
    std::vector<std::uint8_t> out;
    daac_append_bytes(a, out);
    return out;
}

std::expected<DaacRead, DaacError> daac_read_unchecked(std::span<const std::uint8_t> bytes) {
    // Sizes in 64 bits: 16 * N and 12 * M cannot wrap there.
    const std::uint64_t size = bytes.size();
    const std::uint8_t* p = bytes.data();
    if (size < 4) return std::unexpected(DaacError::Truncated);
    const std::uint64_t n = get_u32(p);
    const std::uint64_t units_end = 4 + 16 * n;
    // Each bound is checked before the next field is read: the pattern count sits at units_end, so
    // the unit records and that count must fit first.
    if (size < units_end + 4) return std::unexpected(DaacError::Truncated);
    const std::uint64_t m = get_u32(p + units_end);
    const std::uint64_t patterns_end = units_end + 4 + 12 * m;
    // The last 5 bytes are the kind byte and the continuation. For example, n = 1 and m = 0 need 4
    // + 16 + 4 + 5 = 29 bytes.
    if (size < patterns_end + 5) return std::unexpected(DaacError::Truncated);
    const std::uint8_t kind = p[patterns_end];
    if (kind >= kMatchKindCount) return std::unexpected(DaacError::BadMatchKind);

    DaacAutomaton a;
    // These sizes come after the length checks, so n and m can never ask for more records than the
    // input bytes hold.
    a.units.resize(static_cast<std::size_t>(n));
    a.patterns.resize(static_cast<std::size_t>(m));
    // The records are the structs' own layout on a little-endian machine: one copy each.
    if constexpr (std::endian::native == std::endian::little && sizeof(DaacUnit) == 16 &&
                  sizeof(DaacPattern) == 12 && std::is_trivially_copyable_v<DaacUnit> &&
                  std::is_trivially_copyable_v<DaacPattern>) {
        if (n != 0) std::memcpy(a.units.data(), p + 4, static_cast<std::size_t>(16 * n));
        if (m != 0)
            std::memcpy(a.patterns.data(), p + units_end + 4, static_cast<std::size_t>(12 * m));
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* u = p + 4 + 16 * i;
            a.units[i] = DaacUnit{get_u32(u), get_u32(u + 4), get_u32(u + 8), get_u32(u + 12)};
        }
        for (std::size_t i = 0; i < m; ++i) {
            const std::uint8_t* q = p + units_end + 4 + 12 * i;
            a.patterns[i] = DaacPattern{get_u32(q), get_u32(q + 4), get_u32(q + 8)};
        }
    }
    a.match_kind = static_cast<MatchKind>(kind);
    const std::uint32_t continuation = get_u32(p + patterns_end + 1);
    if (continuation != kDaacNone) a.continuation = continuation;
    // The rest starts right after the continuation, so the caller gets whatever follows this
    // record.
    return DaacRead{std::move(a), bytes.subspan(static_cast<std::size_t>(patterns_end + 5))};
}

std::expected<DaacRead, DaacError> daac_from_bytes(std::span<const std::uint8_t> bytes,
                                                   std::uint64_t value_limit) {
    auto read = daac_read_unchecked(bytes);
    // A read failure passes through unchanged; a validation failure returns validate's error and
    // drops the automaton.
    if (!read) return read;
    if (auto ok = daac_validate(read->automaton, value_limit); !ok)
        return std::unexpected(ok.error());
    return read;
}

}  // namespace vorix

#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vorix {

// The free units of a double array under construction, as one circular doubly linked list in
// the order they became free. Base searches walk it from the head, so earlier holes are tried
// before newly grown space. Units 0 and 1 (reserved, root) are never in it. The builder keeps
// the same order with bits per block (daac/build.cpp); the plain builder of the tests uses this.
struct FreeRing {
    std::vector<std::uint32_t> next;  // one entry per unit
    std::vector<std::uint32_t> prev;
    std::optional<std::uint32_t> head;
};

// Grows the ring's per-unit entries to `units` (new entries unlinked).
void free_ring_resize(FreeRing& ring, std::uint32_t units);

// Links units from..to-1 (from raised to 2) in ascending order just before the head, so the
// ring order from the head is: older free units, then these.
void free_ring_add(FreeRing& ring, std::uint32_t from, std::uint32_t to);

// Unlinks unit `t`, which must be in the ring.
void free_ring_remove(FreeRing& ring, std::uint32_t t);

}  // namespace vorix

/*
 * Keeps free units in a circular doubly linked list, stored as per-unit next and prev vectors with
 * an optional head. Runs are spliced in just before the head, and single units are unlinked.
 */
#include "daac/allocator.h"

namespace vorix {

void free_ring_resize(FreeRing& ring, std::uint32_t units) {
    if (ring.next.size() < units) {
        ring.next.resize(units, 0);
        ring.prev.resize(units, 0);
    }
}

void free_ring_add(FreeRing& ring, std::uint32_t from, std::uint32_t to) {
    if (from < 2) from = 2;
    if (from >= to) return;
    free_ring_resize(ring, to);
    for (std::uint32_t u = from; u + 1 < to; ++u) {
        ring.next[u] = u + 1;
        ring.prev[u + 1] = u;
    }
    const std::uint32_t last = to - 1;
    if (!ring.head) {
        ring.next[last] = from;
        ring.prev[from] = last;
        ring.head = from;
        return;
    }
    const std::uint32_t head = *ring.head;
    // The unit before the head is the ring's last, so a run lands at the end of the ring order.
    // For example, ring 5,6 plus run 8..9 links 6 to 8 and 9 back to 5.
    const std::uint32_t tail = ring.prev[head];
    ring.next[tail] = from;
    ring.prev[from] = tail;
    ring.next[last] = head;
    ring.prev[head] = last;
}

void free_ring_remove(FreeRing& ring, std::uint32_t t) {
    const std::uint32_t n = ring.next[t];
    // A unit that is its own successor is the only member, so removing it empties the ring.
    if (n == t) {
        ring.head.reset();
        return;
    }
    const std::uint32_t p = ring.prev[t];
    ring.next[p] = n;
    ring.prev[n] = p;
    if (ring.head && *ring.head == t) ring.head = n;
}

}  // namespace vorix

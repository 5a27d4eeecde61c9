#pragma once

#include <cstdint>

namespace vorix {

// A seed of its own for every hash map: a random base per process, stepped for each map, so that
// no result may depend on a map's layout.
std::uint64_t next_map_seed();

}  // namespace vorix

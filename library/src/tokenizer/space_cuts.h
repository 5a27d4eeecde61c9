#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/iter.h"
#include "normalizer/normalizer.h"

namespace vorix {

// The chunks of a long stretch for the built-in scanners (kinds 0-7): each cut lies just before a
// single space between two non-whitespace characters. A piece of those scanners holds a space
// only as its first character or inside a run of whitespace, so no piece crosses such a cut, and
// the normalizers allowed here work character by character and keep both neighbours as they are:
// the chunks' ids joined are the one-thread ids. A window without such a space grows to the next
// one; a stretch without any stays one chunk, and so does every stretch under a normalizer that
// looks at the text's start or rewrites spaces (the Metaspace kinds). Under the Bert scanner, which
// ends a piece at every whitespace character, the BERT normalizers may cut between any two
// characters that are not whitespace: they act on characters one by one, and decomposition never
// reorders across a space.
std::vector<std::string_view> space_cut_chunks(std::string_view stretch, std::uint64_t threads,
                                               NormalizerKind normalizer,
                                               PreTokenizerKind kind = PreTokenizerKind::None);

}  // namespace vorix

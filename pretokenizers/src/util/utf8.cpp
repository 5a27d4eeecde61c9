/*
 * Throws an InternalFault naming the byte position and the text size when a UTF-8 character's
 * announced length runs past the end of the text.
 */
#include "util/utf8.h"

#include <string>

#include "../../../library/src/common/internal_fault.h"

namespace vorix {

void fail_truncated_char(std::size_t pos, std::size_t text_size) {
    throw InternalFault("pre-tokenizer: UTF-8 character at byte " + std::to_string(pos) +
                        " runs past the end of the text (" + std::to_string(text_size) +
                        " bytes)");
}

}  // namespace vorix

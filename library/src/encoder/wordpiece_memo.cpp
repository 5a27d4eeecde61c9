#include "encoder/wordpiece_memo.h"

#include <memory>

namespace vorix {

WordMemoSlot* word_memo() {
    thread_local std::unique_ptr<WordMemoSlot[]> memo =
        std::make_unique<WordMemoSlot[]>(std::size_t{1} << kWordMemoBits);
    return memo.get();
}

}  // namespace vorix

/*
 * Gives each thread its own word memo, allocated on the thread's first call and freed when the
 * thread ends.
 */
#include "encoder/wordpiece_memo.h"

#include <memory>

namespace vorix {

WordMemo& word_memo() {
    // make_unique value-initializes every slot, so each starts with serial 0, which marks it
    // empty.
    thread_local std::unique_ptr<WordMemoSlot[]> slots =
        std::make_unique<WordMemoSlot[]>(std::size_t{1} << kWordMemoBits);
    thread_local WordMemo memo{slots.get(), false};
    return memo;
}

}  // namespace vorix

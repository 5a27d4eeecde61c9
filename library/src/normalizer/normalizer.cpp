#include "normalizer/normalizer.h"

namespace vorix {

NormalizedText apply_normalizer(NormalizerKind kind, std::string_view text) {
    switch (kind) {
        case NormalizerKind::Identity:
            return NormalizedText::borrow(text);
        default:
            // The other kinds join as they are built.
            return NormalizedText::borrow(text);
    }
}

}  // namespace vorix

#pragma once

#include <unistd.h>

namespace vorix {

// Owns an open file descriptor and closes it on every way out; -1 owns nothing. A caller that
// must see close's result takes the descriptor out with release() and closes it itself.
struct UniqueFd {
    int fd = -1;
    ~UniqueFd() {
        if (fd >= 0) ::close(fd);
    }
    int release() {
        const int owned = fd;
        fd = -1;
        return owned;
    }
};

}  // namespace vorix

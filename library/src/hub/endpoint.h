#pragma once

#include <string_view>

namespace vorix {

// Whether an access token may be sent to the Hub endpoint `url`: only over HTTPS, or over plain
// HTTP to this machine's loopback interface (localhost, 127.0.0.0/8, [::1]), where nothing
// travels over a network.
bool endpoint_may_carry_token(std::string_view url);

}  // namespace vorix

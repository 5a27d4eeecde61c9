/*
 * Decides from the URL text alone whether a Hub endpoint may receive an access token. The scheme
 * is lowercased and compared. For plain HTTP, the host is cut out of the authority and matched
 * against the loopback names, and is_ipv4_loopback parses dotted literals.
 */
#include "hub/endpoint.h"

#include <string>

namespace vorix {

namespace {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A dotted IPv4 literal whose first number is 127.
bool is_ipv4_loopback(std::string_view host) {
    int parts = 0;
    int first = -1;
    std::size_t i = 0;
    while (true) {
        std::size_t digits = 0;
        int value = 0;
        // Taking at most four digits keeps a long digit run from overflowing value, and the check
        // below then rejects a part such as "1270".
        while (i < host.size() && host[i] >= '0' && host[i] <= '9' && digits < 4) {
            value = value * 10 + (host[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        if (first < 0) first = value;
        ++parts;
        if (i == host.size()) break;
        if (host[i] != '.' || parts == 4) return false;
        ++i;
    }
    return parts == 4 && first == 127;
}

}  // namespace

bool endpoint_may_carry_token(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return false;
    const std::string scheme = ascii_lower(url.substr(0, scheme_end));
    if (scheme == "https") return true;
    if (scheme != "http") return false;

    std::string_view authority = url.substr(scheme_end + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    std::string_view host;
    // A bracketed IPv6 host keeps its brackets, so only the exact text "[::1]" counts as loopback;
    // other spellings of that address are refused.
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(0, close + 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    const std::string lowered = ascii_lower(host);
    return lowered == "localhost" || lowered == "[::1]" || is_ipv4_loopback(lowered);
}

}  // namespace vorix

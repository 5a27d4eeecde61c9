#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "hub/pretrained_error.h"
#include "tokenizer/tokenizer.h"

namespace vorix {

// The local path of a fetched file, or the Hub client's error message.
using HubFile = std::expected<std::string, std::string>;

// A Hub download client, set up: fetches one file of a model repository at revision "main" into
// the client's cache (or finds it there) and gives its local path. The library only needs a path
// or an error; it never looks at the kind of error.
struct HubClient {
    std::function<HubFile(std::string_view repo_id, std::string_view filename)> get_file;
};

// Sets up a client with its defaults, or gives the reason it cannot.
using HubClientSetup = std::function<std::expected<HubClient, std::string>()>;

inline constexpr std::string_view kTkzFileName = "tokenizer.tkz";
inline constexpr std::string_view kJsonFileName = "tokenizer.json";

// A Tokenizer for the Hub repository `repo_id`: its own tokenizer.tkz, else the tokenizer.tkz of
// its alias repository, else its tokenizer.json. After a tokenizer.tkz, the added tokens come
// from the repository's tokenizer.json. The id is checked before the client is set up.
std::expected<Tokenizer, PretrainedError> from_pretrained(std::string_view repo_id,
                                                          const HubClientSetup& setup_client);

// Builds the tokenizer's added-token matcher from the "added_tokens" of the repository's
// tokenizer.json. Anything missing or unreadable leaves the tokenizer as it is.
void merge_added_tokens_from_repo(Tokenizer& tokenizer, const HubClient& client,
                                  std::string_view repo_id);

}  // namespace vorix

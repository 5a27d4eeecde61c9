/*
 * Loads a tokenizer for a Hub repository by trying sources in turn through a caller-supplied
 * HubClient: the repository's own tokenizer.tkz, then the tkz of its alias repository, then its
 * tokenizer.json. try_tkz separates a file that was not fetched, where the search goes on, from a
 * file that was fetched but does not load, where the search stops with that error. After any tkz
 * load, added tokens are merged from the requested repository's tokenizer.json, and every failure
 * in that merge is ignored.
 */
#include "hub/from_pretrained.h"

#include <optional>
#include <utility>

#include "binary_format/reader.h"
#include "hf/from_json.h"
#include "hf/json.h"
#include "hf/post_processor_reading.h"
#include "hub/alias_table.h"
#include "hub/repo_id.h"

namespace vorix {

namespace {

// What a tokenizer.tkz attempt came to: nothing obtained (the caller goes on), or the result.
using TkzAttempt = std::optional<std::expected<Tokenizer, PretrainedError>>;

TkzAttempt try_tkz(const HubClient& client, std::string_view tkz_repo, std::string_view repo_id) {
    HubFile path = client.get_file(tkz_repo, kTkzFileName);
    if (!path) return std::nullopt;  // why it was not obtained is never shown
    auto loaded = from_file(*path);
    // A tkz that downloads but fails to load ends the whole search; tokenizer.json is not tried
    // after it.
    if (!loaded) return std::unexpected(PretrainedError{PretrainedLoadTkz{loaded.error()}});
    // This passes repo_id, not tkz_repo, so a tkz taken from an alias repository still gets the
    // requested repository's added tokens.
    merge_added_tokens_from_repo(*loaded, client, repo_id);
    return std::move(*loaded);
}

}  // namespace

void merge_added_tokens_from_repo(Tokenizer& tokenizer, const HubClient& client,
                                  std::string_view repo_id) {
    HubFile path = client.get_file(repo_id, kJsonFileName);
    if (!path) return;
    auto text = read_utf8_file(*path);
    if (!text) return;
    auto document = parse_json(*text);
    if (!document) return;
    load_added_tokens(tokenizer, document->root());
}

std::expected<Tokenizer, PretrainedError> from_pretrained(std::string_view repo_id,
                                                          const HubClientSetup& setup_client) {
    if (auto problem = repo_id_problem(repo_id))
        return std::unexpected(PretrainedDownload{std::move(*problem)});

    auto client = setup_client();
    if (!client) return std::unexpected(PretrainedApiInit{std::move(client.error())});

    if (TkzAttempt own = try_tkz(*client, repo_id, repo_id)) return std::move(*own);

    if (const auto alias = resolve_model_alias(repo_id)) {
        // The alias names a repository under kAliasOrganisation, so an alias "x" is fetched from
        // kAliasOrganisation + "/x".
        const std::string alias_repo = std::string(kAliasOrganisation) + "/" + std::string(*alias);
        if (TkzAttempt aliased = try_tkz(*client, alias_repo, repo_id)) return std::move(*aliased);
    }

    // Only this download's error reaches the caller; the reasons either tkz could not be fetched
    // are discarded.
    HubFile json_path = client->get_file(repo_id, kJsonFileName);
    if (!json_path) return std::unexpected(PretrainedDownload{std::move(json_path.error())});
    auto loaded = from_json(*json_path);
    if (!loaded) return std::unexpected(PretrainedLoad{std::move(loaded.error())});
    return std::move(*loaded);
}

}  // namespace vorix

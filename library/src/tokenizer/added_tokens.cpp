/*
 * Builds and uses a leftmost-longest matcher over added-token strings. build_added_tokens_matcher
 * compiles a trie into an automaton, records which first bytes can begin a match, and keeps a
 * table, sorted by id, of the tokens whose ids lie past the decoder vocabulary. Encoding emits
 * each match's id and hands the text between matches to the ordinary encoder. token_bytes looks an
 * id up in the vocabulary first, then in that table.
 */
#include "tokenizer/added_tokens.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "daac/build.h"
#include "tokenizer/tokenizer.h"
#include "trie.h"

namespace vorix {

namespace {

// Probes all 256 bytes from the root. count says how many bytes can start a token; only keeps the
// last one found, which is the single start byte when count is 1.
AddedTokenStarts first_bytes(const DaacAutomaton& matcher) {
    AddedTokenStarts f;
    for (unsigned b = 0; b < 256; ++b) {
        if (daac_transition(matcher, kDaacRoot, static_cast<unsigned char>(b)) == kDaacNone)
            continue;
        f.can_start[b] = true;
        f.only = static_cast<unsigned char>(b);
        ++f.count;
    }
    return f;
}

// The first position from `pos` whose byte can start an added token, or the text's size.
std::size_t next_start(const AddedTokenStarts& f, std::string_view text, std::size_t pos) {
    // With a single start byte, memchr jumps straight to it; otherwise the table is tested byte by
    // byte.
    if (f.count == 1) {
        const void* hit = std::memchr(text.data() + pos, f.only, text.size() - pos);
        return hit == nullptr ? text.size()
                              : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    }
    while (pos < text.size() && !f.can_start[static_cast<unsigned char>(text[pos])]) ++pos;
    return pos;
}

}  // namespace

void build_added_tokens_matcher(Tokenizer& tokenizer, const std::vector<AddedToken>& tokens) {
    if (tokens.empty()) return;
    Trie trie = trie_new();
    for (const AddedToken& token : tokens)
        if (!token.content.empty()) trie_add(trie, token.content, token.id);
    // Leftmost-longest means that among matches at the earliest start the longest wins. For
    // example, with tokens "<s>" and "<s>x", the text "<s>x" yields one id, the one for "<s>x".
    build_failure_links(trie, MatchKind::LeftmostLongest);
    tokenizer.added_tokens_matcher = daac_build(std::move(trie));
    tokenizer.added_token_starts = first_bytes(*tokenizer.added_tokens_matcher);
    const std::size_t n = vocab_size(tokenizer.decoder_vocab);
    std::vector<AddedToken> beyond;
    for (const AddedToken& token : tokens)
        if (token.id >= n && !token.content.empty()) beyond.push_back(token);
    // Stable, then the last of each run of equal ids kept.
    std::ranges::stable_sort(beyond, {}, &AddedToken::id);
    // beyond is sorted by id, with equal ids kept in input order, so keeping the last of each run
    // keeps the later content. The result stays sorted for the lower_bound lookup.
    std::vector<AddedToken> table;
    for (std::size_t i = 0; i < beyond.size(); ++i)
        if (i + 1 == beyond.size() || beyond[i + 1].id != beyond[i].id)
            table.push_back(std::move(beyond[i]));
    tokenizer.added_beyond_vocab = std::move(table);
}

const std::string* added_token_beyond_vocab(const Tokenizer& tokenizer, TokenId id) {
    const std::vector<AddedToken>& table = tokenizer.added_beyond_vocab;
    // Binary search over the id-sorted table; an id that is absent gives nullptr.
    const auto it = std::ranges::lower_bound(table, id, {}, &AddedToken::id);
    return it != table.end() && it->id == id ? &it->content : nullptr;
}

std::optional<std::string_view> token_bytes(const Tokenizer& tokenizer, TokenId id) {
    if (id < vocab_size(tokenizer.decoder_vocab)) return token_view(tokenizer.decoder_vocab, id);
    if (const std::string* added = added_token_beyond_vocab(tokenizer, id)) return *added;
    return std::nullopt;
}

std::vector<TokenId> encode_with_added_tokens(const Tokenizer& tokenizer, std::string_view text) {
    std::vector<TokenId> ids;
    encode_with_added_tokens_into(tokenizer, text, ids);
    return ids;
}

void encode_with_added_tokens_into(const Tokenizer& tokenizer, std::string_view text,
                                   std::vector<TokenId>& ids) {
    if (!tokenizer.added_tokens_matcher) {
        encode_text_into(tokenizer, text, ids);
        return;
    }
    const DaacAutomaton& matcher = *tokenizer.added_tokens_matcher;
    const AddedTokenStarts& starts = tokenizer.added_token_starts;
    // count is 0 when every content was empty; that case uses the unfiltered search.
    const bool filter = starts.count > 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::optional<DaacMatch> match =
            filter ? daac_find_leftmost_skipping(
                         matcher, text, pos,
                         [&](std::size_t j) { return next_start(starts, text, j); })
                   : daac_find_leftmost(matcher, text, pos);
        if (!match) break;
        // Text before each match goes to the ordinary encoder; whatever follows the last match is
        // encoded after the loop.
        if (match->start > pos) encode_text_into(tokenizer, text.substr(pos, match->start - pos), ids);
        ids.push_back(match->value);
        pos = match->end;
    }
    if (pos < text.size()) encode_text_into(tokenizer, text.substr(pos), ids);
}

}  // namespace vorix

#include "tokenizer/added_tokens.h"

#include "daac/build.h"
#include "tokenizer/tokenizer.h"
#include "trie.h"

namespace vorix {

void build_added_tokens_matcher(Tokenizer& tokenizer, const std::vector<AddedToken>& tokens) {
    if (tokens.empty()) return;
    Trie trie = trie_new();
    for (const AddedToken& token : tokens)
        if (!token.content.empty()) trie_add(trie, token.content, token.id);
    build_failure_links(trie, MatchKind::LeftmostLongest);
    tokenizer.added_tokens_matcher = daac_build(std::move(trie));
}

std::vector<TokenId> encode_with_added_tokens(const Tokenizer& tokenizer, std::string_view text) {
    std::vector<TokenId> ids;
    if (!tokenizer.added_tokens_matcher) {
        encode_text_into(tokenizer, text, ids);
        return ids;
    }
    const DaacAutomaton& matcher = *tokenizer.added_tokens_matcher;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::optional<DaacMatch> match = daac_find_leftmost(matcher, text, pos);
        if (!match) break;
        if (match->start > pos) encode_text_into(tokenizer, text.substr(pos, match->start - pos), ids);
        ids.push_back(match->value);
        pos = match->end;
    }
    if (pos < text.size()) encode_text_into(tokenizer, text.substr(pos), ids);
    return ids;
}

}  // namespace vorix

// Assembles a small tokenizer in memory, encodes a text and decodes it back.
#include <cstdio>
#include <string>
#include <vector>

#include "encoder/simple.h"
#include "tokenizer/tokenizer.h"

int main() {
    using namespace vorix;
    std::vector<VocabEntry> entries;
    // Ids 0 to 255 are the single bytes in order, so every byte has a token; the merged strings
    // follow as 256, 257 and so on.
    for (int b = 0; b < 256; ++b) entries.push_back({static_cast<TokenId>(b), std::string(1, static_cast<char>(b))});
    const std::vector<std::string> merged = {"th", "the", " the", "to", "ke", "ken", "token", "er"};
    for (const std::string& t : merged) entries.push_back({static_cast<TokenId>(entries.size()), t});
    // A linear search that returns kNoToken when no entry has exactly these bytes.
    auto id = [&](const std::string& t) {
        for (const VocabEntry& e : entries)
            if (e.bytes == t) return e.id;
        return kNoToken;
    };
    // Each pair names two existing ids whose bytes join into a merged entry; a character literal
    // such as 't' is its own byte id, 116.
    const std::vector<MergePair> merges = {
        {'t', 'h'}, {id("th"), 'e'}, {' ', id("the")},     {'t', 'o'},
        {'k', 'e'}, {id("ke"), 'n'}, {id("to"), id("ken")}, {'e', 'r'}};
    auto [encoder, table] = simple_encoder_from_json(entries, merges, 256);
    Tokenizer tokenizer;
    tokenizer.encoder.model = std::move(encoder);
    tokenizer.decoder_vocab = *decoder_vocab_from_tokens(std::move(table), DecodeMode::Concat);
    // id(" the") is 258, the third merged entry.
    tokenizer.post_processor = Bos{id(" the")};

    const std::string text = "the tokenizer and the token";
    Encoding encoding = encode(tokenizer, text, true);
    std::printf("text:   %s\nids:   ", text.c_str());
    for (TokenId i : encoding.ids) std::printf(" %u", i);
    std::printf("\ncount:  %llu\n", static_cast<unsigned long long>(count_tokens(tokenizer, text)));
    // value_or prints a placeholder when decode gives no string.
    std::printf("decode: %s\n", decode(tokenizer, encoding.ids).value_or("<not UTF-8>").c_str());
    return 0;
}

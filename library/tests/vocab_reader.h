#pragma once

// Test and benchmark helper: the vocabulary and merges of a byte-level BPE tokenizer.json, and
// the pieces of the shared corpus. Not the loader: just enough to feed the encoders real data.

#include <rapidjson/document.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/hash_map.h"
#include "core/iter.h"
#include "encoder/tables.h"

namespace vorix::testing {

inline std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// GPT-2's byte-level alphabet back to bytes: the printable bytes stand for themselves, the 68
// others are U+0100 onwards in ascending byte order.
inline std::string byte_level_to_bytes(std::string_view text) {
    static const std::vector<unsigned char> shifted = [] {
        std::vector<unsigned char> v;
        for (int b = 0; b < 256; ++b) {
            const bool self = (b >= 0x21 && b <= 0x7E) || (b >= 0xA1 && b <= 0xAC) || b >= 0xAE;
            if (!self) v.push_back(static_cast<unsigned char>(b));
        }
        return v;
    }();
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp;
        std::size_t len;
        if (c < 0x80) cp = c, len = 1;
        else if (c < 0xE0) cp = (c & 0x1Fu) << 6 | (text[i + 1] & 0x3Fu), len = 2;
        else if (c < 0xF0)
            cp = (c & 0x0Fu) << 12 | (text[i + 1] & 0x3Fu) << 6 | (text[i + 2] & 0x3Fu), len = 3;
        else
            cp = (c & 0x07u) << 18 | (text[i + 1] & 0x3Fu) << 12 | (text[i + 2] & 0x3Fu) << 6 |
                 (text[i + 3] & 0x3Fu),
            len = 4;
        if (cp < 256) out.push_back(static_cast<char>(cp));
        else if (cp < 256 + shifted.size()) out.push_back(static_cast<char>(shifted[cp - 256]));
        else out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

struct BpeVocab {
    std::vector<VocabEntry> entries;  // dense ids
    std::vector<MergePair> merges;
    std::uint64_t base_count = 256;
};

// model.vocab and model.merges of a byte-level BPE tokenizer.json with dense ids.
inline std::optional<BpeVocab> read_bpe_vocab(const std::string& path) {
    auto text = read_file(path);
    if (!text) return std::nullopt;
    rapidjson::Document doc;
    doc.Parse(text->data(), text->size());
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("model")) return std::nullopt;
    const auto& model = doc["model"];
    const auto& vocab = model["vocab"];
    BpeVocab out;
    // Ids without a token (some files leave gaps) get empty entries, which no piece ever uses.
    std::uint64_t max_id = 0;
    for (auto it = vocab.MemberBegin(); it != vocab.MemberEnd(); ++it)
        max_id = std::max<std::uint64_t>(max_id, it->value.GetUint64());
    if (max_id > 10'000'000) return std::nullopt;
    out.entries.resize(vocab.MemberCount() == 0 ? 0 : max_id + 1);
    for (std::size_t i = 0; i < out.entries.size(); ++i)
        out.entries[i].id = static_cast<TokenId>(i);
    for (auto it = vocab.MemberBegin(); it != vocab.MemberEnd(); ++it) {
        const std::uint64_t id = it->value.GetUint64();
        out.entries[id] = VocabEntry{static_cast<TokenId>(id),
                                     byte_level_to_bytes({it->name.GetString(),
                                                          it->name.GetStringLength()}),
                                     0.0f};
    }
    BytesMap<TokenId> by_text;  // rapidjson's member lookup is linear
    for (auto it = vocab.MemberBegin(); it != vocab.MemberEnd(); ++it)
        by_text.emplace(std::string(it->name.GetString(), it->name.GetStringLength()),
                        static_cast<TokenId>(it->value.GetUint64()));
    auto id_of = [&](std::string_view s) -> std::optional<TokenId> {
        auto it = by_text.find(s);
        if (it == by_text.end()) return std::nullopt;
        return it->second;
    };
    bool first = true;
    for (const auto& m : model["merges"].GetArray()) {
        std::string left, right;
        if (m.IsString()) {
            std::string_view s(m.GetString(), m.GetStringLength());
            const auto space = s.find(' ');
            if (space == std::string_view::npos) continue;
            left = s.substr(0, space);
            right = s.substr(space + 1);
        } else {
            left = m[0].GetString();
            right = m[1].GetString();
        }
        auto l = id_of(left), r = id_of(right);
        if (first) {
            if (auto joined = id_of(left + right)) out.base_count = *joined;
            first = false;
        }
        if (l && r) out.merges.emplace_back(*l, *r);
    }
    return out;
}

inline std::string tokenizer_path(const std::string& name) {
    return std::string(VORIX_SHARED_DIR) + "/data/tokenizers/" + name + ".json";
}

// The corpus as texts: english.txt, code.py.txt and the "text" of every udhr.jsonl line (up to
// `max_udhr` lines).
inline std::vector<std::string> corpus_texts(std::size_t max_udhr = SIZE_MAX) {
    const std::string dir = std::string(VORIX_SHARED_DIR) + "/data/corpus/";
    std::vector<std::string> texts;
    for (const char* name : {"english.txt", "code.py.txt"})
        if (auto t = read_file(dir + name)) texts.push_back(std::move(*t));
    if (auto udhr = read_file(dir + "udhr.jsonl")) {
        std::istringstream lines(*udhr);
        std::string line;
        for (std::size_t n = 0; n < max_udhr && std::getline(lines, line); ++n) {
            rapidjson::Document d;
            d.Parse(line.data(), line.size());
            if (!d.HasParseError() && d.IsObject() && d.HasMember("text") && d["text"].IsString())
                texts.emplace_back(d["text"].GetString(), d["text"].GetStringLength());
        }
    }
    return texts;
}

// The pieces of `text` under a byte-level split kind.
inline std::vector<std::string_view> pieces_of(std::string_view text, PreTokenizerKind kind) {
    std::vector<std::string_view> pieces;
    PreTokenIter it = make_pre_token_iter(kind, text);
    std::string_view piece;
    while (next_piece(it, piece)) pieces.push_back(piece);
    return pieces;
}

}  // namespace vorix::testing

/*
 * Reads the "model" section of a parsed tokenizer.json into an Encoder and a DecoderVocab.
 * read_model first picks Unigram, WordPiece or BPE from the model's type and shape, then calls one
 * reader. The vocabulary helpers are shared by the BPE and WordPiece readers: read_vocab_object
 * collects the token texts and ids sorted by id, and take_dense_ids requires those ids to run from
 * 0 upward. Any ids beyond that run must belong to added tokens, and those tokens are removed. For
 * BPE, the reader builds a backtracking encoder when every merge uses only ids below its own
 * position plus a base count. Otherwise it chooses a SentencePiece, simple or backtracking encoder
 * based on the normalizer and the byte-level flag.
 */
#include "hf/model_reading.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "absl/container/flat_hash_set.h"

#include "common/utf8.h"
#include "encoder/backtracking.h"
#include "encoder/sentencepiece.h"
#include "encoder/simple.h"
#include "encoder/unigram.h"
#include "encoder/wordpiece.h"
#include "hf/post_processor_reading.h"
#include "common/parallel.h"

namespace vorix {

namespace {

// The three model readers that read_model can dispatch to.
enum class ModelRoad { Unigram, WordPiece, Bpe };

// "merges" counts as absent only when missing or null, whatever else it holds.
ModelRoad choose_road(const JsonValue& root, const JsonValue* model) {
    // The test order matters. An explicit "Unigram" type wins even when the decoder says
    // WordPiece. A model with merges only reaches WordPiece through one of the explicit types, and
    // anything else is read as BPE.
    const bool merges_absent = json_member(model, "merges") == nullptr;
    if (json_type_is(model, "Unigram") || (json_array(json_member(model, "vocab")) && merges_absent))
        return ModelRoad::Unigram;
    if (json_type_is(model, "WordPiece") || json_type_is(json_member(&root, "decoder"), "WordPiece") ||
        (merges_absent && json_string(json_member(model, "continuing_subword_prefix"))))
        return ModelRoad::WordPiece;
    return ModelRoad::Bpe;
}

// The 68 bytes that byte-level BPE writes as U+0100 + k, in ascending order.
constexpr std::array<unsigned char, 68> kByteLevelTable = [] {
    std::array<unsigned char, 68> table{};
    std::size_t k = 0;
    for (int b = 0; b < 256; ++b) {
        const bool printable = (b >= 0x21 && b <= 0x7E) || (b >= 0xA1 && b <= 0xAC) || b >= 0xAE;
        if (!printable) table[k++] = static_cast<unsigned char>(b);
    }
    return table;
}();

// The byte-level flag: a ByteLevel decoder, or a ByteLevel step among the pre-tokenizers.
bool byte_level_flag(const JsonValue& root) {
    // Only the decoder's own type, its "decoders" list and the pre-tokenizer's "pretokenizers"
    // list are checked. A lone top-level ByteLevel pre-tokenizer does not count.
    const JsonValue* decoder = json_member(&root, "decoder");
    if (json_type_is(decoder, "ByteLevel")) return true;
    auto any_byte_level = [](const JsonValue* list) {
        if (list == nullptr) return false;
        for (const JsonValue& e : list->GetArray())
            if (json_type_is(&e, "ByteLevel")) return true;
        return false;
    };
    return any_byte_level(json_array(json_member(decoder, "decoders"))) ||
           any_byte_level(
               json_array(json_member(json_member(&root, "pre_tokenizer"), "pretokenizers")));
}

// decoder_vocab_from_tokens reports failure as an empty optional, and this turns it into the fixed
// kVocabTooLarge error.
std::expected<DecoderVocab, LoadError> make_decoder_vocab(DecodeTable table, DecodeMode mode) {
    std::optional<DecoderVocab> vocab = decoder_vocab_from_tokens(std::move(table), mode);
    if (!vocab) return std::unexpected(LoadInvalidFormat{kVocabTooLarge});
    return std::move(*vocab);
}

std::pair<Encoder, DecodeTable> backtracking(const std::vector<VocabEntry>& entries,
                                             const std::vector<MergePair>& merges,
                                             std::uint64_t base_count) {
    auto [encoder, table] = backtracking_encoder_from_json(entries, merges, base_count);
    return {Encoder{std::move(encoder)}, std::move(table)};
}

// Both parts of a merge looked up once, for the id-order test and for the merge pairs alike.
struct ResolvedMerge {
    // True when the entry had two parsable parts, even if neither part is in the vocabulary.
    // in_id_order checks only merges where this is true.
    bool has_parts = false;
    VocabValue left, right;
};

ResolvedMerge look_up_merge(const VocabLookup& vocab, const JsonValue& entry) {
    ResolvedMerge r;
    const auto parts = merge_parts(entry);
    if (!parts) return r;
    r.has_parts = true;
    if (auto it = vocab.find(parts->first); it != vocab.end()) r.left = it->second;
    if (auto it = vocab.find(parts->second); it != vocab.end()) r.right = it->second;
    return r;
}

// A merge is dropped when either part is missing from the vocabulary or has a value that is not an
// unsigned integer. Otherwise only the low 32 bits of each id are kept.
std::optional<MergePair> as_pair(const ResolvedMerge& r) {
    if (!r.left.is_unsigned || !r.right.is_unsigned) return std::nullopt;
    return MergePair{static_cast<TokenId>(r.left.id & 0xFFFFFFFFu),
                     static_cast<TokenId>(r.right.id & 0xFFFFFFFFu)};
}

using MergeParts = std::vector<std::optional<std::pair<std::string_view, std::string_view>>>;

// Keeps one slot per array element, with an empty slot where an entry is malformed, so positions
// still match the merges' order.
MergeParts merge_parts_of(const JsonValue& merges) {
    MergeParts parts;
    if (!merges.IsArray()) return parts;
    parts.reserve(merges.Size());
    for (const JsonValue& entry : merges.GetArray()) parts.push_back(merge_parts(entry));
    return parts;
}

std::vector<ResolvedMerge> look_up_parts(const VocabLookup& vocab, const MergeParts& parts) {
    const std::size_t n = parts.size();
    // The lookups go to random places of a large table: fetch a few merges ahead.
    constexpr std::size_t kAhead = 8;
    // Out-of-range positions and malformed entries are skipped, so the lookahead runs safely past
    // the end.
    auto prefetch = [&](std::size_t i) {
        if (i < n && parts[i]) {
            vocab.prefetch(parts[i]->first);
            vocab.prefetch(parts[i]->second);
        }
    };
    // Warms the first kAhead merges before the loop. After that, each step prefetches the merge
    // kAhead positions ahead of the one it resolves.
    for (std::size_t i = 0; i < kAhead; ++i) prefetch(i);
    std::vector<ResolvedMerge> resolved(n);
    for (std::size_t i = 0; i < n; ++i) {
        prefetch(i + kAhead);
        if (!parts[i]) continue;
        ResolvedMerge& r = resolved[i];
        r.has_parts = true;
        if (auto it = vocab.find(parts[i]->first); it != vocab.end()) r.left = it->second;
        if (auto it = vocab.find(parts[i]->second); it != vocab.end()) r.right = it->second;
    }
    return resolved;
}

std::vector<ResolvedMerge> look_up_merges(const VocabLookup& vocab, const JsonValue& merges) {
    return look_up_parts(vocab, merge_parts_of(merges));
}

std::vector<MergePair> merge_pairs_of(const std::vector<ResolvedMerge>& resolved) {
    std::vector<MergePair> pairs;
    pairs.reserve(resolved.size());
    for (const ResolvedMerge& r : resolved)
        if (auto pair = as_pair(r)) pairs.push_back(*pair);
    return pairs;
}

// A part that is no token, or whose value is no unsigned integer, counts as id 0.
bool in_id_order(const std::vector<ResolvedMerge>& resolved, std::uint64_t base_count) {
    // Merge i may use only ids below base_count + i. With a base of 256, merge 0 needs both parts
    // below 256 and merge 3 needs both below 259. Malformed entries are skipped but still occupy
    // their position.
    for (std::size_t i = 0; i < resolved.size(); ++i) {
        const ResolvedMerge& r = resolved[i];
        if (!r.has_parts) continue;
        const std::uint64_t limit = base_count + i;  // wraps only for absurd base counts
        const std::uint64_t left = r.left.is_unsigned ? r.left.id : 0;
        const std::uint64_t right = r.right.is_unsigned ? r.right.id : 0;
        if (left >= limit || right >= limit) return false;
    }
    return true;
}

// Converts every vocabulary text from its byte-level spelling to raw bytes. The list stays in
// raw's order, sorted by id.
std::vector<VocabEntry> byte_level_entries(const std::vector<RawVocabEntry>& raw) {
    std::vector<VocabEntry> entries;
    entries.reserve(raw.size());
    for (const RawVocabEntry& r : raw)
        entries.push_back({r.id, byte_level_token_to_bytes(r.text), 0.0f});
    return entries;
}

std::expected<ModelReading, LoadError> read_bpe(const JsonValue& root, const JsonValue* model,
                                                NormalizerKind normalizer_kind,
                                                std::uint32_t family) {
    const JsonValue* vocab_object = json_object(json_member(model, "vocab"));
    if (vocab_object == nullptr) return std::unexpected(LoadInvalidFormat{kVocabShouldBeObject});
    const JsonValue* merges = json_array(json_member(model, "merges"));
    if (merges == nullptr) return std::unexpected(LoadInvalidFormat{kMergesShouldBeArray});

    // Two threads where the steps are independent: the vocab object beside the merge texts;
    // then the merge lookups beside the tokens' bytes, when the token text is byte-level (which
    // every road reads then).
    VocabReading vocab_reading;
    MergeParts parts;
    // Reading the vocab object and splitting the merge texts do not depend on each other, so the
    // two run in parallel.
    run_scoped<char>(2, [&](std::size_t part) {
        if (part == 0) vocab_reading = read_vocab_object(*vocab_object);
        else parts = merge_parts_of(*merges);
        return char{0};
    });
    // From here on, raw's ids run 0 to n-1. Added tokens that sat beyond that run have been
    // removed.
    if (auto dense = take_dense_ids(vocab_reading, root); !dense)
        return std::unexpected(std::move(dense.error()));
    const VocabLookup& vocab = vocab_reading.lookup;
    const std::vector<RawVocabEntry>& raw = vocab_reading.raw;
    // The base count is the id of the token that the first merge produces, or 256 when it cannot
    // be found.
    std::uint64_t base_count = find_bpe_base_count(vocab, *merges);
    const bool byte_level = byte_level_flag(root);

    std::vector<ResolvedMerge> resolved;
    std::vector<VocabEntry> entries;
    // With a part count of 1, only the merge lookups run here. Without byte-level text, the
    // entries are built later, in the form the chosen road needs.
    run_scoped<char>(byte_level ? 2 : 1, [&](std::size_t part) {
        if (part == 0) resolved = look_up_parts(vocab, parts);
        else entries = byte_level_entries(raw);
        return char{0};
    });

    Encoder encoder;
    DecodeTable table;
    // When the merges are in id order, a backtracking encoder is built from byte-level-converted
    // texts, even for files without the byte-level flag.
    if (in_id_order(resolved, base_count)) {
        if (!byte_level) entries = byte_level_entries(raw);
        std::tie(encoder, table) =
            backtracking(entries, merge_pairs_of(resolved), base_count);
        auto decoder_vocab = make_decoder_vocab(std::move(table), DecodeMode::Concat);
        if (!decoder_vocab) return std::unexpected(decoder_vocab.error());
        return ModelReading{std::move(encoder), std::move(*decoder_vocab), family};
    }

    // Collects the ids of byte-fallback tokens such as "<0x41>". In the entries, each such token
    // holds its single byte instead of its text.
    ByteFallbackIds fallback_ids;
    if (!byte_level) {  // byte-level entries were made above
        entries.reserve(raw.size());
        for (const RawVocabEntry& r : raw) {
            if (const auto byte = byte_fallback_byte(r.text)) {
                entries.push_back({r.id, std::string(1, static_cast<char>(*byte)), 0.0f});
                fallback_ids.insert(r.id);
            } else {
                entries.push_back({r.id, std::string(r.text), 0.0f});
            }
        }
    }
    // Counts the leading run of one-byte tokens, which works because entries are in id order. The
    // base count is that run length, but never less than 256.
    std::size_t single_bytes = 0;
    while (single_bytes < entries.size() && entries[single_bytes].bytes.size() == 1) ++single_bytes;
    base_count = single_bytes > 256 ? single_bytes : 256;
    const std::vector<MergePair> pairs = merge_pairs_of(resolved);

    DecodeMode mode = DecodeMode::Concat;
    // The three Metaspace normalizer kinds send the reading to the SentencePiece encoder, whose
    // decoder joins pieces the Metaspace way.
    if (normalizer_kind == NormalizerKind::MetaspacePrepend ||
        normalizer_kind == NormalizerKind::MetaspacePrependAlways ||
        normalizer_kind == NormalizerKind::MetaspaceReplace) {
        auto [sp, sp_table] = sentencepiece_encoder_from_json(entries, pairs, base_count, fallback_ids);
        encoder.model = std::move(sp);
        table = std::move(sp_table);
        mode = DecodeMode::MetaspaceJoin;
    } else if (byte_level) {
        auto [simple, simple_table] = simple_encoder_from_json(entries, pairs, base_count);
        encoder.model = std::move(simple);
        table = std::move(simple_table);
    } else {
        std::tie(encoder, table) = backtracking(entries, pairs, base_count);
    }
    auto decoder_vocab = make_decoder_vocab(std::move(table), mode);
    if (!decoder_vocab) return std::unexpected(decoder_vocab.error());
    return ModelReading{std::move(encoder), std::move(*decoder_vocab), family};
}

// Every element keeps its array position as its id; a malformed one becomes a placeholder that
// matches nothing, so later ids stay where the file puts them.
std::expected<ModelReading, LoadError> read_unigram(const JsonValue* model) {
    const JsonValue* vocab = json_array(json_member(model, "vocab"));
    if (vocab == nullptr) return std::unexpected(LoadInvalidFormat{kUnigramVocabShouldBeArray});
    // A missing or non-integer unk_id counts as 0.
    const std::optional<std::uint64_t> unk = json_u64(json_member(model, "unk_id"));
    const TokenId unk_id = static_cast<TokenId>(unk.value_or(0) & 0xFFFFFFFFu);
    const JsonValue* fallback = json_member(model, "byte_fallback");
    const bool byte_fallback = fallback != nullptr && fallback->IsBool() && fallback->GetBool();

    std::vector<VocabEntry> entries;
    entries.reserve(vocab->Size());
    ByteTable byte_pieces = empty_byte_table();
    bool usable = false;
    for (const JsonValue& e : vocab->GetArray()) {
        const auto id = static_cast<TokenId>(entries.size());
        // Only an element whose first item is a string and whose second is a number counts as a
        // token.
        if (!(e.IsArray() && e.Size() >= 2 && e[0].IsString() && e[1].IsNumber())) {
            entries.push_back({id, {}, std::numeric_limits<float>::lowest()});
            continue;
        }
        usable = true;
        const std::string_view text = json_view(e[0]);
        const double score = e[1].GetDouble();
        // Narrowed into the finite range: an overflow to infinity would leave no finite path.
        const float narrowed =
            std::isnan(score) ? std::numeric_limits<float>::lowest()
                              : static_cast<float>(std::clamp<double>(
                                    score, std::numeric_limits<float>::lowest(),
                                    std::numeric_limits<float>::max()));
        if (const auto byte = byte_fallback_byte(text)) {
            // When several pieces name the same byte, the first id keeps it.
            if (byte_pieces[*byte] == kNoToken) byte_pieces[*byte] = id;
            entries.push_back({id, std::string(1, static_cast<char>(*byte)), narrowed});
        } else {
            entries.push_back({id, std::string(text), narrowed});
        }
    }
    // The vocabulary must hold at least one well-formed element.
    if (!usable) return std::unexpected(LoadInvalidFormat{kUnigramVocabIsEmpty});
    if (unk_id >= entries.size())
        return std::unexpected(LoadInvalidFormat{kUnigramUnkIdOutsideVocab});
    auto [unigram, table] = unigram_encoder_from_json(entries, unk_id, byte_pieces, byte_fallback);
    // Frees the entries before the decoder vocabulary is built, since the encoder has been made
    // from them.
    entries = {};
    auto decoder_vocab = make_decoder_vocab(std::move(table), DecodeMode::MetaspaceJoin);
    if (!decoder_vocab) return std::unexpected(decoder_vocab.error());
    // The pre-tokenizer family is 0 here. read_model sets the real one after a successful read.
    return ModelReading{Encoder{std::move(unigram)}, std::move(*decoder_vocab), 0};
}

std::expected<ModelReading, LoadError> read_wordpiece(const JsonValue& root,
                                                      const JsonValue* model,
                                                      std::uint32_t family) {
    const JsonValue* vocab_object = json_object(json_member(model, "vocab"));
    if (vocab_object == nullptr) return std::unexpected(LoadInvalidFormat{kVocabShouldBeObject});
    // The defaults are "[UNK]" for the unknown token, "##" for the continuation prefix and 100 for
    // the maximum characters per word.
    const std::string_view unk_token =
        json_string(json_member(model, "unk_token")).value_or("[UNK]");
    const std::string_view prefix =
        json_string(json_member(model, "continuing_subword_prefix")).value_or("##");
    const std::uint64_t max_chars =
        json_u64(json_member(model, "max_input_chars_per_word")).value_or(100);

    VocabReading vocab = read_vocab_object(*vocab_object);
    // The encoder numbers tokens by position: the unknown id and every token keep the file's ids.
    if (auto dense = take_dense_ids(vocab, root); !dense) return std::unexpected(dense.error());
    // When the unknown token is not in the vocabulary, id 0 is used.
    TokenId unk_id = 0;
    if (const auto it = vocab.lookup.find(unk_token);
        it != vocab.lookup.end() && it->second.is_unsigned)
        unk_id = static_cast<TokenId>(it->second.id & 0xFFFFFFFFu);

    std::vector<VocabEntry> entries;
    entries.reserve(vocab.raw.size());
    // The position in raw is the same as the file's id, because take_dense_ids left exactly the
    // ids 0 to n-1.
    for (std::size_t i = 0; i < vocab.raw.size(); ++i)
        entries.push_back({static_cast<TokenId>(i), std::string(vocab.raw[i].text), 0.0f});
    Encoder encoder{wordpiece_encoder_from_json(entries, unk_id, prefix, max_chars)};
    DecodeTable table;
    table.reserve(entries.size());
    // The decode table takes the entries' bytes by moving them, after the encoder has been built.
    for (VocabEntry& e : entries) table.push_back(std::move(e.bytes));
    auto decoder_vocab = make_decoder_vocab(std::move(table), DecodeMode::WordPieceJoin);
    if (!decoder_vocab) return std::unexpected(decoder_vocab.error());
    // A WordPiece model without a recognised pre-tokenizer splits the BERT way.
    constexpr std::uint32_t kBertFamily = 4;
    return ModelReading{std::move(encoder), std::move(*decoder_vocab),
                        family == 0 ? kBertFamily : family};
}

}  // namespace

// insert_or_assign makes the last of any repeated keys win. A value that is not an unsigned
// integer is kept with id 0 and is_unsigned set to false, so later checks can refuse it.
VocabLookup build_vocab_lookup(const JsonValue& vocab) {
    VocabLookup lookup;
    if (!vocab.IsObject()) return lookup;
    lookup.reserve(vocab.MemberCount());
    for (auto it = vocab.MemberBegin(); it != vocab.MemberEnd(); ++it) {
        const std::optional<std::uint64_t> id = json_u64(&it->value);
        lookup.insert_or_assign(json_view(it->name), VocabValue{id.value_or(0), id.has_value()});
    }
    return lookup;
}

// Sorts by id, then by text, so the order does not depend on the hash map's order of iteration.
std::vector<RawVocabEntry> raw_entries_by_id(const VocabLookup& lookup) {
    std::vector<RawVocabEntry> raw;
    raw.reserve(lookup.size());
    for (const auto& [text, value] : lookup)
        raw.push_back({text, static_cast<TokenId>(value.id & 0xFFFFFFFFu)});
    std::sort(raw.begin(), raw.end(), [](const RawVocabEntry& a, const RawVocabEntry& b) {
        return a.id != b.id ? a.id < b.id : a.text < b.text;
    });
    return raw;
}

VocabReading read_vocab_object(const JsonValue& vocab) {
    VocabReading r;
    if (!vocab.IsObject()) return r;
    r.lookup.reserve(vocab.MemberCount());
    r.raw.reserve(vocab.MemberCount());
    for (auto it = vocab.MemberBegin(); it != vocab.MemberEnd(); ++it) {
        const std::optional<std::uint64_t> id = json_u64(&it->value);
        const std::string_view text = json_view(it->name);
        r.lookup.insert_or_assign(text, VocabValue{id.value_or(0), id.has_value()});
        r.raw.push_back({text, static_cast<TokenId>(id.value_or(0) & 0xFFFFFFFFu)});
    }
    // A repeated key leaves fewer lookup entries than members: the lookup decides which counts.
    if (r.lookup.size() != r.raw.size()) {
        r.raw = raw_entries_by_id(r.lookup);
        return r;
    }
    auto before = [](const RawVocabEntry& a, const RawVocabEntry& b) {
        return a.id != b.id ? a.id < b.id : a.text < b.text;
    };
    // Files mostly list their tokens by id already.
    if (!std::is_sorted(r.raw.begin(), r.raw.end(), before))
        std::sort(r.raw.begin(), r.raw.end(), before);
    return r;
}

// Every id must be an unsigned integer that fits in 32 bits. The ids, sorted, must start with 0,
// 1, 2 and so on. For example, {a:0, b:1, x:5} is accepted only when added_tokens contains x with
// id 5. In that case x is removed, leaving ids 0 and 1.
std::expected<void, LoadError> take_dense_ids(VocabReading& reading, const JsonValue& root) {
    const auto refuse = [] {
        return std::unexpected(LoadError{LoadInvalidFormat{kVocabIdsNotDense}});
    };
    for (const auto& [text, value] : reading.lookup)
        if (!value.is_unsigned || value.id > 0xFFFFFFFFull) return refuse();
    std::vector<RawVocabEntry>& raw = reading.raw;  // sorted by id
    std::size_t dense = 0;
    while (dense < raw.size() && raw[dense].id == dense) ++dense;
    if (dense == raw.size()) return {};
    const std::vector<AddedToken> added = read_added_tokens(root);
    absl::flat_hash_set<std::pair<TokenId, std::string_view>> added_set;
    for (const AddedToken& t : added) added_set.emplace(t.id, t.content);
    for (std::size_t i = dense; i < raw.size(); ++i) {
        // Because raw is sorted, repeated ids sit next to each other. With {a:0, b:0}, the dense
        // run ends at 1 and raw[1] repeats raw[0]'s id.
        if (i > 0 && raw[i].id == raw[i - 1].id) return refuse();
        if (!added_set.contains(std::pair{raw[i].id, raw[i].text})) return refuse();
    }
    // The lookup is updated as well as raw, so neither keeps ids beyond the dense run.
    for (std::size_t i = dense; i < raw.size(); ++i) reading.lookup.erase(raw[i].text);
    raw.resize(dense);
    return {};
}

// A string entry is split at its first space, and the right part stops at the next space. So "a b
// c" gives ("a","b"), and text without a space gives nothing. An array entry uses its first two
// items, which must both be strings.
std::optional<std::pair<std::string_view, std::string_view>> merge_parts(const JsonValue& entry) {
    if (entry.IsString()) {
        const std::string_view s = json_view(entry);
        const std::size_t space = s.find(' ');
        if (space == std::string_view::npos) return std::nullopt;
        std::string_view right = s.substr(space + 1);
        right = right.substr(0, right.find(' '));
        return std::pair{s.substr(0, space), right};
    }
    if (entry.IsArray() && entry.Size() >= 2 && entry[0].IsString() && entry[1].IsString())
        return std::pair{json_view(entry[0]), json_view(entry[1])};
    return std::nullopt;
}

std::optional<MergePair> resolve_merge(const VocabLookup& vocab, const JsonValue& entry) {
    return as_pair(look_up_merge(vocab, entry));
}

std::vector<MergePair> parse_merges_list(const VocabLookup& vocab, const JsonValue& merges) {
    return merge_pairs_of(look_up_merges(vocab, merges));
}

// Joins the first merge's two parts and looks the result up. For example, the merge "a b" with
// "ab" at id 300 gives 300. If the merge cannot be read or the token is missing, the result is
// 256.
std::uint64_t find_bpe_base_count(const VocabLookup& vocab, const JsonValue& merges) {
    if (!merges.IsArray() || merges.Empty()) return 256;
    const auto parts = merge_parts(merges[0]);
    if (!parts) return 256;
    std::string joined(parts->first);
    joined.append(parts->second);
    auto it = vocab.find(std::string_view(joined));
    return it != vocab.end() && it->second.is_unsigned ? it->second.id : 256;
}

bool merges_in_id_order(const VocabLookup& vocab, const JsonValue& merges,
                        std::uint64_t base_count) {
    return merges.IsArray() && in_id_order(look_up_merges(vocab, merges), base_count);
}

// ASCII bytes pass through unchanged. A two-byte sequence for U+0100 to U+0143 maps through
// kByteLevelTable, so U+0120 becomes table entry 32, which is the byte 0x20. Other code points
// below U+0100 become that single byte, so U+00E9 becomes 0xE9. Longer sequences are copied
// unchanged.
std::string byte_level_token_to_bytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        if (lead < 0x80) {  // ASCII stands for itself
            out.push_back(static_cast<char>(lead));
            ++pos;
            continue;
        }
        const int len = utf8_sequence(text.substr(pos));
        if (len <= 0) {  // not from a parsed JSON string; kept as it is
            out.push_back(text[pos++]);
            continue;
        }
        const auto b0 = static_cast<unsigned char>(text[pos]);
        std::uint32_t cp = b0;
        if (len == 2) cp = ((b0 & 0x1Fu) << 6) | (static_cast<unsigned char>(text[pos + 1]) & 0x3Fu);
        if (len == 2 && cp >= 0x100 && cp <= 0x143) {
            out.push_back(static_cast<char>(kByteLevelTable[cp - 0x100]));
        } else if (len == 2 && cp < 0x100) {
            out.push_back(static_cast<char>(cp));
        } else {
            out.append(text.substr(pos, static_cast<std::size_t>(len)));
        }
        pos += static_cast<std::size_t>(len);
    }
    return out;
}

// Accepts exactly six characters of the form "<0xHH>", with hex digits in either case. For
// example, "<0x0a>" gives 10.
std::optional<unsigned char> byte_fallback_byte(std::string_view text) {
    if (text.size() != 6 || !text.starts_with("<0x") || text[5] != '>') return std::nullopt;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    const int hi = hex(text[3]), lo = hex(text[4]);
    if (hi < 0 || lo < 0) return std::nullopt;
    return static_cast<unsigned char>(hi * 16 + lo);
}

std::string byte_fallback_token_to_bytes(std::string_view text) {
    if (const auto byte = byte_fallback_byte(text)) return std::string(1, static_cast<char>(*byte));
    return std::string(text);
}

// A missing "model" gives a null pointer, and choose_road then sends the reading to the BPE
// reader, which refuses it because it has no vocab object.
std::expected<ModelReading, LoadError> read_model(const JsonValue& root,
                                                  NormalizerKind normalizer_kind,
                                                  std::uint32_t pretokenizer_family) {
    const JsonValue* model = json_member(&root, "model");
    switch (choose_road(root, model)) {
        case ModelRoad::Unigram: {
            auto reading = read_unigram(model);
            if (reading) reading->pretokenizer_family = pretokenizer_family;
            return reading;
        }
        case ModelRoad::WordPiece:
            return read_wordpiece(root, model, pretokenizer_family);
        case ModelRoad::Bpe:
            break;
    }
    return read_bpe(root, model, normalizer_kind, pretokenizer_family);
}

}  // namespace vorix

// The binary tokenizer file: round trips of each BPE encoder type, every error text of the
// reader in its order of checks (from small hand-made files), hostile tables that agree with
// their checksums, and save's refusals and replace-or-nothing writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "binary_format/byte_io.h"
#include "binary_format/byte_table_data.h"
#include "binary_format/checksum.h"
#include "binary_format/header.h"
#include "binary_format/reader.h"
#include "binary_format/unigram_config.h"
#include "binary_format/vocab_index.h"
#include "binary_format/wordpiece_config.h"
#include "binary_format/writer.h"
#include "daac/build.h"
#include "daac/serialize.h"
#include "fixtures.h"
#include "trie.h"

namespace vorix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::byte_level_tokens;
using testing::entries_of;
using testing::merges_of;

// ---- Tokenizers of each BPE type, small --------------------------------------------------------

const std::vector<std::string> kTokens = byte_level_tokens({"ab", "abc", "bc", "cd", "abcd"});
// The merges build "abcd" by a chain (a+b, ab+c, abc+d), while "bc" and "cd" have merges of their
// own, so texts such as "abcd" and "abcabcd" put competing pairs before every encoder type.
const std::vector<std::pair<std::string, std::string>> kMerges = {
    {"a", "b"}, {"b", "c"}, {"ab", "c"}, {"c", "d"}, {"abc", "d"}};

// Simple BPE over the same tokens and merges, built by the shared fixture.
Tokenizer simple_tok() { return testing::simple_tokenizer(kTokens, kMerges); }

Tokenizer backtracking_tok() {
    // The token table moves into the decoder vocabulary, so the saved token_data holds the strings
    // the encoder was built from; 256 is the base count, with merged tokens following the byte
    // tokens from id 256.
    auto [encoder, table] = backtracking_encoder_from_json(entries_of(kTokens),
                                                           merges_of(kTokens, kMerges), 256);
    Tokenizer t;
    t.encoder.model = std::move(encoder);
    t.decoder_vocab = *decoder_vocab_from_tokens(std::move(table), DecodeMode::Concat);
    return t;
}

Tokenizer sentencepiece_tok() {
    auto [encoder, table] = sentencepiece_encoder_from_json(
        entries_of(kTokens), merges_of(kTokens, kMerges), 256, ByteFallbackIds{});
    Tokenizer t;
    t.encoder.model = std::move(encoder);
    t.decoder_vocab = *decoder_vocab_from_tokens(std::move(table), DecodeMode::MetaspaceJoin);
    // The Metaspace normalizer and join mode make the round trip carry a normalizer kind and
    // decode mode other than the backtracking tokenizer's defaults.
    t.normalizer_kind = NormalizerKind::MetaspacePrepend;
    return t;
}

Bytes file_of(const Tokenizer& t) {
    // Throws rather than returning, so a test whose tokenizer cannot even be written stops with
    // the writer's error text.
    auto bytes = write_binary_tokenizer(t);
    if (!bytes) throw std::runtime_error(to_string(bytes.error()));
    return *bytes;
}

std::string error_of(const Bytes& file) {
    // Folds the reader's outcome into one string, "ok" or the error text, so each case is a single
    // comparison.
    auto read = read_binary_tokenizer(file);
    return read ? "ok" : to_string(read.error());
}

// ---- Hand-made files ----------------------------------------------------------------------------

// A file from header fields and five sections, with the offsets laid end to end and the
// checksums computed.
struct FileSpec {
    // The defaults make a valid simple BPE header at version 11, and tests change one field at a
    // time to reach one check. Elsewhere here, version 10 ignores the pad field, 12 adds the
    // SentencePiece-style byte table, and 9 and 13 are refused.
    std::uint32_t version = 11;
    // Encoder types as used here: 0 backtracking, 1 simple BPE, 2 WordPiece, 3
    // SentencePiece-style, 4 Unigram; 5 is refused.
    std::uint32_t encoder_type = 1;
    std::uint32_t pretokenizer_type = 0;
    std::uint32_t normalizer_type = 0;
    std::uint32_t post_processor_type = 0;
    std::uint32_t vocab_size = 0;
    std::uint32_t base_count = 0;
    // kNoToken in the pad field reads back as no pad id.
    std::uint32_t pad_token_id = kNoToken;
    // Sections in file order: token_data, merge_data (the WordPiece or Unigram config for those
    // types, split data for backtracking), daac_data (or the stored byte table), prefix_data and
    // pp_data.
    std::array<Bytes, kSectionCount> sections{};

    Bytes build() const {
        FileHeader h;
        h.version = version;
        h.encoder_type = encoder_type;
        h.pretokenizer_type = pretokenizer_type;
        h.normalizer_type = normalizer_type;
        h.post_processor_type = post_processor_type;
        h.vocab_size = vocab_size;
        h.base_count = base_count;
        h.pad_token_id = pad_token_id;
        // Sections lie back to back after the header, so each offset is kHeaderSize plus the sizes
        // before it; a section ends where the next begins and the last at the end of the file, and
        // empty sections share an offset.
        std::uint32_t offset = kHeaderSize;
        for (std::size_t i = 0; i < kSectionCount; ++i) {
            // Each checksum is taken of the section as given, so a built FileSpec always passes
            // the checksum checks; to trip one, bytes must be changed after build.
            h.sections[i] = {offset, checksum(sections[i])};
            offset += static_cast<std::uint32_t>(sections[i].size());
        }
        const auto header = write_header(h);
        Bytes out(header.begin(), header.end());
        for (const Bytes& s : sections) out.insert(out.end(), s.begin(), s.end());
        return out;
    }
};

// Each value goes through ByteWriter, the same encoding the reader decodes, so hand-made fields
// match written ones.
Bytes u32s(std::initializer_list<std::uint32_t> values) {
    Bytes out;
    ByteWriter w{out};
    for (std::uint32_t v : values) w.u32(v);
    return out;
}

Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// token_data of the given tokens.
Bytes token_data(const std::vector<std::string>& tokens) {
    // The first word counts offsets, one more than the tokens; offset 0 follows, then each token's
    // cumulative end, then all token bytes. For "a", "b", "ab": 4, 0, 1, 2, 4, then "abab", so
    // byte 12 holds the end of "b" and byte 16 the end of "ab".
    Bytes out = u32s({static_cast<std::uint32_t>(tokens.size() + 1), 0});
    std::uint32_t end = 0;
    std::string all;
    for (const std::string& t : tokens) {
        end += static_cast<std::uint32_t>(t.size());
        all += t;
        out = cat(out, u32s({end}));
    }
    out.insert(out.end(), all.begin(), all.end());
    return out;
}

// A simple BPE file over the tokens "a", "b", "ab" with the merge (a, b).
FileSpec simple_spec() {
    FileSpec f;
    f.encoder_type = 1;
    f.vocab_size = 3;
    f.base_count = 2;
    f.sections[0] = token_data({"a", "b", "ab"});
    // One 12-byte merge record of the ids 0, 1 and 2, joining "a" and "b" into "ab"; daac_data,
    // prefix_data and pp_data stay empty.
    f.sections[1] = u32s({0, 1, 2});
    return f;
}

Bytes automaton_bytes(const std::vector<std::string>& tokens, MatchKind kind,
                      std::string_view continuation = "") {
    // Token ids are positions in tokens; Continuation sets the WordPiece prefix instead of failure
    // links, other kinds get failure links of that kind, and the built automaton is serialized as
    // daac_data.
    Trie trie = trie_new();
    for (std::size_t i = 0; i < tokens.size(); ++i)
        trie_add(trie, tokens[i], static_cast<std::uint32_t>(i));
    if (kind == MatchKind::Continuation) set_continuation_prefix(trie, continuation);
    else build_failure_links(trie, kind);
    return daac_to_bytes(daac_build(std::move(trie)));
}

// A WordPiece file over "un", "##aff", "[UNK]": unk 2, prefix "##", max chars 100.
FileSpec wordpiece_spec() {
    const std::vector<std::string> tokens = {"un", "##aff", "[UNK]"};
    FileSpec f;
    f.encoder_type = 2;
    f.vocab_size = 3;
    f.sections[0] = token_data(tokens);
    // Unk id 2, prefix length 2, the prefix bytes, then max_input_chars_per_word 100; the reader
    // also accepts the config without that last word.
    f.sections[1] = cat(cat(u32s({2, 2}), Bytes{'#', '#'}), u32s({100}));
    f.sections[2] = automaton_bytes(tokens, MatchKind::Continuation, "##");
    return f;
}

// A Unigram file over "a", "b", "ab".
FileSpec unigram_spec() {
    const std::vector<std::string> tokens = {"a", "b", "ab"};
    FileSpec f;
    f.encoder_type = 4;
    f.vocab_size = 3;
    f.sections[0] = token_data(tokens);
    // Token count 3 and unk id 0, then a 256-entry byte table (all kNoToken), so the fixed part is
    // 8 + 1024 = 1032 bytes; the error cases patch offsets from this layout.
    Bytes config = u32s({3, 0});
    for (int b = 0; b < 256; ++b) config = cat(config, u32s({kNoToken}));
    // Scores as float bits, four bytes each, then lengths of two bytes each, low byte first: 6
    // bytes per token, so three tokens give 1032 + 12 + 6 = 1050 bytes.
    for (float s : {-1.0f, -1.0f, -1.5f}) config = cat(config, u32s({std::bit_cast<std::uint32_t>(s)}));
    for (std::uint16_t len : {1, 1, 2}) config.insert(config.end(), {std::uint8_t(len), 0});
    f.sections[1] = config;
    f.sections[2] = automaton_bytes(tokens, MatchKind::Standard);
    return f;
}

// A SentencePiece-style file over "a", "b", "ab" and a second "a" (id 3), with the merge (a, b):
// the reader's own choice for byte 'a' is id 0, which merges. Version 12 with a byte table that
// takes id 3 for 'a' and nothing else.
FileSpec sentencepiece_spec() {
    FileSpec f;
    f.version = 12;
    f.encoder_type = 3;
    f.vocab_size = 4;
    f.base_count = 256;
    f.sections[0] = token_data({"a", "b", "ab", "a"});
    f.sections[1] = u32s({0, 1, 2});
    // Only 'a' and 'b' are set; 'a' names id 3 instead of the reader's own pick, id 0, which
    // merges with "b".
    ByteTable table = empty_byte_table();
    table['a'] = 3;
    table['b'] = 1;
    f.sections[2] = write_byte_table_data(table);
    return f;
}

// Patches a word of an already built file, so no offset or checksum is recomputed.
void put_u32(Bytes& file, std::size_t at, std::uint32_t v) { store_u32(file.data() + at, v); }

// Bit by bit, as the polynomial defines it.
std::uint32_t reference_crc(std::span<const std::uint8_t> bytes) {
    // Reflected CRC-32 with polynomial 0xEDB88320, initial value all ones and final inversion, one
    // bit per step: slow but plain, the reference the library checksum must match.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t b : bytes) {
        crc ^= b;
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is XORed in only after a one bit is shifted out, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

TEST(Checksum, AgreesWithTheBitwiseDefinitionAtEveryLengthAndAlignment) {
    Bytes data(4096 + 64);
    std::uint32_t x = 12345;
    // A linear congruential sequence, taking bits 24 to 31 of each state, keeps the data the same
    // on every run.
    for (std::uint8_t& b : data) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    // The nine ASCII digits give the known check value of this CRC, independent of the reference
    // function.
    EXPECT_EQ(checksum(Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0xCBF43926u);
    const std::span<const std::uint8_t> all(data);
    // Starts 0, 5, 10 and 15 with every length up to 300 cover unaligned starts and every short
    // tail; the last check adds a 4096-byte run from offset 3.
    for (std::size_t start = 0; start < 16; start += 5)
        for (std::size_t len = 0; len <= 300; ++len)
            ASSERT_EQ(checksum(all.subspan(start, len)), reference_crc(all.subspan(start, len)))
                << start << " " << len;
    EXPECT_EQ(checksum(all.subspan(3, 4096)), reference_crc(all.subspan(3, 4096)));
}

TEST(Checksum, OfSeveralBuffersAtOnceAsOfEach) {
    // Large enough in total to be checked in parts on the worker threads.
    Bytes big(std::size_t{5} << 20);
    // i * 131 + 7 cut to a byte fills the buffer with varying, repeatable content.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 131 + 7);
    const std::span<const std::uint8_t> all(big);
    // Buffers of 3 bytes, 0 bytes, 3 MiB + 1 from offset 3, and the 2 MiB - 4 tail from 3 MiB + 4;
    // the empty buffer's CRC is 0 because the initial and final inversions cancel.
    const std::vector<std::span<const std::uint8_t>> buffers = {
        all.subspan(0, 3), all.subspan(3, 0), all.subspan(3, (std::size_t{3} << 20) + 1),
        all.subspan((std::size_t{3} << 20) + 4)};
    const std::vector<std::uint32_t> crcs = checksums(buffers);
    ASSERT_EQ(crcs.size(), buffers.size());
    for (std::size_t i = 0; i < buffers.size(); ++i) EXPECT_EQ(crcs[i], checksum(buffers[i])) << i;
    EXPECT_EQ(crcs[1], 0u);
}

// ---- Round trips --------------------------------------------------------------------------------

TEST(BinaryFile, EachBpeTypeRoundTripsWithSameIdsAndBytes) {
    const std::vector<std::string> texts = {"", "a", "abcd", "abcabcd", "dcba ab cd", "\xff\x00x"};
    // For each type the loaded file must match kinds, decode mode, normalizer, ids and decoded
    // text, and saving it again must give the same bytes, so reading loses and reorders nothing.
    for (const Tokenizer& original : {simple_tok(), backtracking_tok(), sentencepiece_tok()}) {
        const Bytes file = file_of(original);
        auto loaded = read_binary_tokenizer(file);
        ASSERT_TRUE(loaded) << to_string(loaded.error());
        EXPECT_EQ(encoder_kind(loaded->encoder), encoder_kind(original.encoder));
        EXPECT_EQ(loaded->decoder_vocab.decode_mode, original.decoder_vocab.decode_mode);
        EXPECT_EQ(loaded->normalizer_kind, original.normalizer_kind);
        for (const std::string& text : texts) {
            EXPECT_EQ(encode(*loaded, text, true).ids, encode(original, text, true).ids) << text;
            EXPECT_EQ(decode(*loaded, encode(*loaded, text, true).ids),
                      decode(original, encode(original, text, true).ids));
        }
        EXPECT_EQ(file_of(*loaded), file) << "a reloaded tokenizer saves the same bytes";
    }
}

TEST(BinaryFile, HeaderFieldsAsWritten) {
    Tokenizer t = simple_tok();
    // A pad id and an empty Template make header fields differ from their defaults, so their
    // offsets can be checked.
    t.pad_token_id = 0;
    t.post_processor = Template{};
    const Bytes file = file_of(t);
    // Header layout as read here: magic at 0, version at 4, normalizer at 16, post-processor type
    // at 20, vocab size at 24, base count at 32, pad id at 36, then from 40 an offset and checksum
    // word per section.
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "VORX");
    EXPECT_EQ(load_u32(&file[4]), 11u);
    EXPECT_EQ(load_u32(&file[20]), 3u);
    EXPECT_EQ(load_u32(&file[24]), kTokens.size());
    EXPECT_EQ(load_u32(&file[36]), 0u);
    // Simple BPE: empty daac_data and prefix_data, checksum 0, offsets equal.
    EXPECT_EQ(load_u32(&file[60]), 0u);
    EXPECT_EQ(load_u32(&file[68]), 0u);
    EXPECT_EQ(load_u32(&file[56]), load_u32(&file[64]));
    EXPECT_EQ(load_u32(&file[64]), load_u32(&file[72]));
    // An empty Template is six zero counts.
    EXPECT_EQ(file.size() - load_u32(&file[72]), 24u);
    auto loaded = read_binary_tokenizer(file);
    ASSERT_TRUE(loaded);
    // Index 3 of the post_processor variant is Template, matching type 3 in the file.
    EXPECT_EQ(loaded->post_processor.index(), 3u);
    EXPECT_EQ(loaded->pad_token_id, std::optional<TokenId>(0));
    // Without a pad id the field holds kNoToken.
    EXPECT_EQ(load_u32(&file_of(simple_tok())[36]), kNoToken);
}

TEST(BinaryFile, PadIdByVersionAndPreTokenizerFromFamily) {
    FileSpec f = simple_spec();
    f.pad_token_id = 5;
    EXPECT_EQ(read_binary_tokenizer(f.build())->pad_token_id, std::optional<TokenId>(5));
    // Version 10 ignores the pad field, so the 5 stored there reads as no pad id.
    f.version = 10;
    EXPECT_EQ(read_binary_tokenizer(f.build())->pad_token_id, std::nullopt);
    f.version = 11;
    f.pad_token_id = kNoToken;
    EXPECT_EQ(read_binary_tokenizer(f.build())->pad_token_id, std::nullopt);
    // Family codes map to pre-tokenizer kinds, and the stored family is kept on the tokenizer as
    // well.
    const std::pair<std::uint32_t, PreTokenizerKind> kinds[] = {
        {0, PreTokenizerKind::None}, {2, PreTokenizerKind::Cl100k},
        {7, PreTokenizerKind::Gpt2SingleDigit}, {8, PreTokenizerKind::LetterMarkSingleDigit}};
    for (const auto& [family, kind] : kinds) {
        f.pretokenizer_type = family;
        auto t = read_binary_tokenizer(f.build());
        ASSERT_TRUE(t);
        EXPECT_EQ(t->pre_tokenizer_kind, kind);
        EXPECT_EQ(t->pretokenizer_family, family);
    }
}

TEST(BinaryFile, EveryNormalizerTypeReadAndWrittenAsStored) {
    // Files written before kind 8 existed hold 4 for both Metaspace forms and keep reading as 4.
    FileSpec f = simple_spec();
    // Every type below kNormalizerTypeCount loads and is written back unchanged at offset 16, so
    // an old file's 4 for either Metaspace form stays 4.
    for (std::uint32_t type = 0; type < kNormalizerTypeCount; ++type) {
        f.normalizer_type = type;
        auto t = read_binary_tokenizer(f.build());
        ASSERT_TRUE(t) << type;
        EXPECT_EQ(static_cast<std::uint32_t>(t->normalizer_kind), type);
        EXPECT_EQ(load_u32(&file_of(*t)[16]), type);
    }
}

TEST(BinaryFile, IgnoredHeaderBytesAndTrailingSectionBytes) {
    Bytes file = simple_spec().build();
    // merged_token_count (from 28) and the reserved bytes are not checked, so changing them still
    // loads.
    file[30] ^= 0xFF;  // merged_token_count
    file[85] ^= 0xFF;  // reserved
    EXPECT_EQ(error_of(file), "ok");
    // pp type 0 with 12 bytes of pp_data loads with no special tokens.
    FileSpec f = simple_spec();
    // Post-processor type 0 takes no pp_data, and bytes present there are ignored.
    f.sections[4] = u32s({1, 2, 3});
    auto t = read_binary_tokenizer(f.build());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->post_processor.index(), 0u);
    // Garbage in daac_data of a simple BPE file, with its checksum, loads.
    f.sections[2] = Bytes{1, 2, 3};
    EXPECT_EQ(error_of(f.build()), "ok");
}

// ---- Every error text, in the order of checks ---------------------------------------------------

struct ErrorCase {
    // Names the case in failure output.
    const char* what;
    // Builds the file only when the case runs, so cases are independent.
    std::function<Bytes()> file;
    // The exact error text expected.
    const char* message;
};

TEST(BinaryFile, ErrorTextsInOrderOfChecks) {
    // Applies the change to the FileSpec before build, so offsets and checksums follow the changed
    // sections and only the intended check fails.
    const auto spec = [](std::function<void(FileSpec&)> change, FileSpec base = simple_spec()) {
        return [=]() {
            FileSpec f = base;
            change(f);
            return f.build();
        };
    };
    // Changes the built bytes afterwards, leaving checksums and offsets as built, for corrupting
    // bytes or header words directly.
    const auto bytes = [](std::function<void(Bytes&)> change, FileSpec base = simple_spec()) {
        return [=]() {
            Bytes b = base.build();
            change(b);
            return b;
        };
    };
    // Cases follow the reader's order of checks; those that break two things at once ("version
    // before encoder", "checksum before pp type", "pp before token data") pin which check comes
    // first.
    const ErrorCase cases[] = {
        {"87 bytes", [] { return Bytes(87, 'V'); }, "Invalid data: file too small"},
        {"magic", bytes([](Bytes& b) { b[0] = 'X'; }), "Invalid magic bytes (not a VORX file)"},
        {"version 9", spec([](FileSpec& f) { f.version = 9; }), "Unsupported version: 9"},
        {"version 13", spec([](FileSpec& f) { f.version = 13; }), "Unsupported version: 13"},
        {"encoder 5", spec([](FileSpec& f) { f.encoder_type = 5; }), "Invalid encoder type: 5"},
        {"pretokenizer 9", spec([](FileSpec& f) { f.pretokenizer_type = 9; }),
         "Invalid pretokenizer type: 9"},
        {"normalizer 9", spec([](FileSpec& f) { f.normalizer_type = 9; }),
         "Invalid normalizer type: 9"},
        {"version before encoder", spec([](FileSpec& f) {
             // Version 3 and encoder 9 both fail; the version is reported, so it is checked first.
             f.version = 3;
             f.encoder_type = 9;
         }),
         "Unsupported version: 3"},
        {"flipped token byte", bytes([](Bytes& b) { b[kHeaderSize + 5] ^= 1; }),
         "Checksum mismatch in token_data"},
        {"flipped pp byte", bytes([](Bytes& b) { b.back() ^= 1; },
                                  [] {
                                      // One byte of pp_data puts the last byte of the file inside
                                      // pp_data, which the flip then corrupts.
                                      FileSpec f = simple_spec();
                                      f.sections[4] = {0};
                                      return f;
                                  }()),
         "Checksum mismatch in pp_data"},
        {"checksum before pp type", bytes([](Bytes& b) {
             // Post-processor type 9 and a flipped token byte: the checksum error is reported, so
             // checksums come before the post-processor type.
             put_u32(b, 20, 9);
             b[kHeaderSize + 5] ^= 1;
         }),
         "Checksum mismatch in token_data"},
        {"section past the end", bytes([](Bytes& b) { put_u32(b, 72, 1 << 20); }),
         "Invalid data: prefix_data extends outside the file"},
        {"sections out of order", bytes([](Bytes& b) { put_u32(b, 48, 40); }),
         "Invalid data: token_data extends outside the file"},
        {"pp type 4", spec([](FileSpec& f) { f.post_processor_type = 4; }),
         "Invalid post-processor type: 4"},
        {"ClsSep with 7 bytes", spec([](FileSpec& f) {
             // ClsSep takes two ids, 8 bytes; seven fall short and report the type.
             f.post_processor_type = 1;
             f.sections[4] = Bytes(7, 0);
         }),
         "Invalid post-processor type: 1"},
        {"Bos with 3 bytes", spec([](FileSpec& f) {
             // Three bytes fall short of Bos's one id.
             f.post_processor_type = 2;
             f.sections[4] = Bytes(3, 0);
         }),
         "Invalid post-processor type: 2"},
        {"Template count near 2^32", spec([](FileSpec& f) {
             f.post_processor_type = 3;
             // 0x40000001 × 4 = 0x1_0000_0004, just 4 as a 32-bit product; the data must still
             // read as too short.
             f.sections[4] = u32s({0x40000001u, 1, 2, 3, 4, 5, 6});
         }),
         "Invalid post-processor type: 3"},
        {"pp before token data", spec([](FileSpec& f) {
             // Type 2 with no pp_data and empty token_data reports the post-processor, so pp_data
             // is checked before token_data is parsed.
             f.post_processor_type = 2;
             f.sections[0].clear();
         }),
         "Invalid post-processor type: 2"},
        {"five empty sections", spec([](FileSpec& f) { f = FileSpec{}; }),
         "Invalid data: decoder data too small"},
        {"offset count", spec([](FileSpec& f) { f.vocab_size = 4; }),
         "Invalid data: offset count mismatch"},
        {"vocab_size 2^32-1 with no offsets", spec([](FileSpec& f) {
             // 0xFFFFFFFF + 1 wraps to 0 in 32 bits and would match the stored count 0; the
             // mismatch is still reported, so the comparison does not wrap.
             f.vocab_size = 0xFFFFFFFFu;
             f.sections[0] = u32s({0});
         }),
         "Invalid data: offset count mismatch"},
        {"offsets cut short", spec([](FileSpec& f) { f.sections[0].resize(12); }),
         "Invalid data: decoder data truncated"},
        {"offsets decrease", spec([](FileSpec& f) { store_u32(f.sections[0].data() + 12, 0); }),
         "Invalid data: token offsets decrease or pass the end"},
        {"offset past the bytes", spec([](FileSpec& f) { store_u32(f.sections[0].data() + 16, 9); }),
         "Invalid data: token offsets decrease or pass the end"},
        {"merge data of 13 bytes", spec([](FileSpec& f) { f.sections[1].push_back(0); }),
         "Invalid data: merge data size not aligned (expected 12 bytes per merge)"},
        {"merge id out of range", spec([](FileSpec& f) { f.sections[1] = u32s({0, 1, 3}); }),
         "Invalid data: merge record id out of range"},
        {"SentencePiece merge id out of range", spec([](FileSpec& f) {
             // SentencePiece-style files refuse out-of-range merge ids too; 7 is beyond the three
             // tokens.
             f.encoder_type = 3;
             f.sections[1] = u32s({7, 1, 2});
         }),
         "Invalid data: merge record id out of range"},
        {"wordpiece config of 7 bytes", spec([](FileSpec& f) { f.sections[1].resize(7); },
                                             wordpiece_spec()),
         "Invalid data: wordpiece config too small"},
        {"wordpiece prefix of 3 in 10 bytes", spec([](FileSpec& f) {
             // Prefix length 3, but only two bytes follow the eight-byte head.
             f.sections[1] = cat(u32s({2, 3}), Bytes{'#', '#'});
         }, wordpiece_spec()),
         "Invalid data: wordpiece prefix truncated"},
        {"wordpiece prefix length 2^32-1", spec([](FileSpec& f) {
             // With length 2^32 - 1, 8 + length would wrap in 32 bits, yet the 16 bytes still read
             // as truncated.
             f.sections[1] = cat(u32s({2, 0xFFFFFFFFu}), Bytes(16, '#'));
         }, wordpiece_spec()),
         "Invalid data: wordpiece prefix truncated"},
        {"wordpiece without an automaton", spec([](FileSpec& f) { f.sections[2].clear(); },
                                                wordpiece_spec()),
         "Invalid data: failed to deserialize DAAC"},
        {"wordpiece unk out of range", spec([](FileSpec& f) {
             // Unk id 3 equals the vocab size, one past the last id.
             store_u32(f.sections[1].data(), 3);
         }, wordpiece_spec()),
         "Invalid data: wordpiece unk_id out of range"},
        {"unigram config of 1031 bytes", spec([](FileSpec& f) { f.sections[1].resize(1031); },
                                              unigram_spec()),
         "Invalid data: unigram config too small"},
        {"unigram count 1 in 1032 bytes", spec([](FileSpec& f) {
             // 1032 bytes hold only the fixed part; count 1 needs 6 more.
             f.sections[1].resize(1032);
             store_u32(f.sections[1].data(), 1);
         }, unigram_spec()),
         "Invalid data: unigram config truncated"},
        {"unigram count whose 6n wraps in 32 bits", spec([](FileSpec& f) {
             // 0x2AAAAAAB × 6 = 0x1_0000_0002, which wraps to 2 in 32 bits and would fit the 18
             // bytes after the fixed part.
             store_u32(f.sections[1].data(), 0x2AAAAAABu);
         }, unigram_spec()),
         "Invalid data: unigram config truncated"},
        {"unigram without an automaton", spec([](FileSpec& f) { f.sections[2].clear(); },
                                              unigram_spec()),
         "Invalid data: failed to deserialize DAAC"},
        {"unigram count differs from the vocabulary", spec([](FileSpec& f) {
             // Count 0 in exactly the fixed part passes the size checks and the automaton, then
             // differs from vocab_size 3.
             f.sections[1].resize(1032);
             store_u32(f.sections[1].data(), 0);
         }, unigram_spec()),
         "Invalid data: unigram vocab_count differs from vocab_size"},
        {"unigram byte table id out of range", spec([](FileSpec& f) {
             // The byte table entry for 'a' sits at 8 + 4 × 'a'; id 3 is past the three tokens.
             store_u32(f.sections[1].data() + 8 + 4 * 'a', 3);
         }, unigram_spec()),
         "Invalid data: unigram byte table id out of range"},
        {"unigram unk out of range", spec([](FileSpec& f) {
             // The unk id is the word at offset 4.
             store_u32(f.sections[1].data() + 4, 3);
         }, unigram_spec()),
         "Invalid data: unigram unk_id out of range"},
        {"unigram length differs from its token", spec([](FileSpec& f) {
             // Lengths start at 1032 + 12; offset 4 from there is the low byte of the length of
             // "ab", changed from 2 to 3.
             f.sections[1][1032 + 12 + 4] = 3;
         }, unigram_spec()),
         "Invalid data: unigram token length differs from its token"},
        {"stored byte table of 1023 bytes", spec([](FileSpec& f) { f.sections[2].resize(1023); },
                                                  sentencepiece_spec()),
         "Invalid data: byte table truncated"},
        {"stored byte table naming another byte's token", spec([](FileSpec& f) {
             // Byte 'b' given id 0, which is "a".
             store_u32(f.sections[2].data() + 4 * 'b', 0);
         }, sentencepiece_spec()),
         "Invalid data: byte table names a token that is not that byte"},
        {"stored byte table naming a longer token", spec([](FileSpec& f) {
             // Byte 'a' given id 2, "ab", two bytes long.
             store_u32(f.sections[2].data() + 4 * 'a', 2);
         }, sentencepiece_spec()),
         "Invalid data: byte table names a token that is not that byte"},
        {"stored byte table id out of range", spec([](FileSpec& f) {
             // Id 4 is past the four tokens; all three byte-table faults share one message.
             store_u32(f.sections[2].data() + 4 * 'a', 4);
         }, sentencepiece_spec()),
         "Invalid data: byte table names a token that is not that byte"},
        {"automaton value beyond the vocabulary", spec([](FileSpec& f) {
             // The automaton holds ids 0 to 2; declaring two tokens puts id 2 beyond the
             // vocabulary, and deserializing refuses it.
             f.vocab_size = 2;
             f.sections[0] = token_data({"un", "##aff"});
         }, wordpiece_spec()),
         "Invalid data: failed to deserialize DAAC"},
    };
    for (const ErrorCase& c : cases) EXPECT_EQ(error_of(c.file()), c.message) << c.what;
}

// Version 12 differs from 11 only in a SentencePiece-style file's byte table: the same bytes as
// version 11 keep the reader's own choice (earlier files' daac_data is never read), and other
// encoder types read alike.
TEST(BinaryFile, StoredByteTableOnlyFromVersion12) {
    // false leaves out post-processor tokens, so the ids are the encoder's alone.
    const auto ids_of = [](const FileSpec& f, std::string_view text) {
        auto t = read_binary_tokenizer(f.build());
        if (!t) throw std::runtime_error(to_string(t.error()));
        return encode(*t, text, false).ids;
    };
    FileSpec f = sentencepiece_spec();
    EXPECT_EQ(ids_of(f, "a"), (std::vector<TokenId>{3}));
    EXPECT_EQ(ids_of(f, "aab"), (std::vector<TokenId>{3, 3, 1}));  // 3 takes part in no merge
    // At version 11 the table is not read: the reader picks id 0, and "aab" merges into "a" then
    // "ab", ids 0 and 2.
    f.version = 11;
    EXPECT_EQ(ids_of(f, "a"), (std::vector<TokenId>{0}));
    EXPECT_EQ(ids_of(f, "aab"), (std::vector<TokenId>{0, 2}));
    // A stored "no token" drops the byte, as the encoder it came from would.
    f = sentencepiece_spec();
    store_u32(f.sections[2].data() + 4 * 'a', kNoToken);
    EXPECT_EQ(ids_of(f, "aab"), (std::vector<TokenId>{1}));
    // A whole piece is looked up among the tokens of every length in version 12 only: a
    // 17-byte token that no merge makes.
    f = sentencepiece_spec();
    // Token 4 is 17 'b's, made by no merge; version 12 finds it as a whole piece, version 11 falls
    // back to 17 single 'b's.
    f.vocab_size = 5;
    f.sections[0] = token_data({"a", "b", "ab", "a", std::string(17, 'b')});
    EXPECT_EQ(ids_of(f, std::string(17, 'b')), (std::vector<TokenId>{4}));
    f.version = 11;
    EXPECT_EQ(ids_of(f, std::string(17, 'b')), std::vector<TokenId>(17, 1));
    FileSpec simple = simple_spec();
    // A simple BPE file at version 12 reads as at version 11.
    simple.version = 12;
    EXPECT_EQ(ids_of(simple, "ab"), (std::vector<TokenId>{2}));
}

// save writes what the reader needs to build the encoder that was saved, or refuses.
TEST(BinaryFile, SaveKeepsWhatTheReaderWouldDeriveOtherwise) {
    // Backtracking: merges make 256 and 257, but the base count given is that of the first
    // merge's token, 258. The file's base count is 256, so that the pair map holds both.
    const std::vector<std::string> tokens = byte_level_tokens({"aa", "aaa", "xy"});
    // Ids: "aa" 256, "aaa" 257, "xy" 258; the first merge makes 258, the base count passed in.
    const std::vector<std::pair<std::string, std::string>> merges = {
        {"x", "y"}, {"a", "a"}, {"aa", "a"}};
    auto [encoder, table] =
        backtracking_encoder_from_json(entries_of(tokens), merges_of(tokens, merges), 258);
    Tokenizer bt;
    bt.encoder.model = std::move(encoder);
    bt.decoder_vocab = *decoder_vocab_from_tokens(std::move(table), DecodeMode::Concat);
    const Bytes file = file_of(bt);
    // The header's base count at offset 32 is 256, not 258, and the version stays 11.
    EXPECT_EQ(load_u32(&file[32]), 256u);
    EXPECT_EQ(load_u32(&file[4]), 11u);
    auto loaded = read_binary_tokenizer(file);
    ASSERT_TRUE(loaded);
    // "aaaa" gives two "aa", ids 256 and 256, before and after reloading.
    EXPECT_EQ(encode(bt, "aaaa", false).ids, (std::vector<TokenId>{256, 256}));
    EXPECT_EQ(encode(*loaded, "aaaa", false).ids, (std::vector<TokenId>{256, 256}));

    // A pair-map entry that no split gives cannot be stored.
    std::get<BacktrackingEncoder>(bt.encoder.model).pair_map.insert_or_assign(pair_key(1, 2), 3);
    EXPECT_EQ(to_string(write_binary_tokenizer(bt).error()),
              std::string("Invalid data: ") + std::string(kPairMapNotStorable));

    // SentencePiece-style: the byte table goes into the file (version 12) only when the reader's
    // choice would differ.
    Tokenizer sp = sentencepiece_tok();
    // Unchanged, the table equals the one the reader would derive, so the file stays version 11.
    EXPECT_EQ(load_u32(&file_of(sp)[4]), 11u);
    auto& model = std::get<SentencePieceEncoder>(sp.encoder.model);
    EXPECT_EQ(derived_byte_table(sp.decoder_vocab, model.merge_map), model.byte_table);
    // Setting 'a' to kNoToken makes the table differ, so the file becomes version 12 and the
    // reloaded encoder keeps the changed table.
    model.byte_table['a'] = kNoToken;
    const Bytes sp_file = file_of(sp);
    EXPECT_EQ(load_u32(&sp_file[4]), 12u);
    auto sp_loaded = read_binary_tokenizer(sp_file);
    ASSERT_TRUE(sp_loaded);
    EXPECT_EQ(std::get<SentencePieceEncoder>(sp_loaded->encoder.model).byte_table,
              model.byte_table);

    // An empty WordPiece vocabulary leaves the unknown id outside it: the reader would refuse.
    Tokenizer wp;
    // No tokens with unk 0, so unk id 0 is not below vocab size 0.
    wp.encoder.model = wordpiece_encoder_from_json({}, 0, "##", 100);
    wp.decoder_vocab = *decoder_vocab_from_tokens({}, DecodeMode::WordPieceJoin);
    EXPECT_EQ(to_string(write_binary_tokenizer(wp).error()),
              std::string("Invalid data: ") + std::string(kUnknownIdNotStorable));

    // A custom split pattern is not in the file by design: the tokenizer saves and reloads
    // without a pre-tokenizer.
    Tokenizer regex = simple_tok();
    // A Regex pre-tokenizer kind still saves.
    regex.pre_tokenizer_kind = PreTokenizerKind::Regex;
    EXPECT_TRUE(write_binary_tokenizer(regex).has_value());
}

// Hand-made WordPiece and Unigram files load once every check of their sections has passed.
TEST(BinaryFile, WordPieceAndUnigramSectionsPassTheirChecks) {
    for (FileSpec f : {wordpiece_spec(), unigram_spec()}) EXPECT_EQ(error_of(f.build()), "ok");
    // A WordPiece config of 10 bytes with prefix length 2 reads max_input_chars_per_word 100.
    FileSpec f = wordpiece_spec();
    // Without the trailing word the config is 10 bytes and still loads.
    f.sections[1] = cat(u32s({2, 2}), Bytes{'#', '#'});
    EXPECT_EQ(error_of(f.build()), "ok");
    // An exactly 1032-byte Unigram config with count 0 passes its size checks.
    FileSpec empty = unigram_spec();
    // token_data of no tokens is just the count 1 and offset 0; only the size checks are asserted
    // to pass, and a later check may still refuse the file.
    empty.vocab_size = 0;
    empty.sections[0] = token_data({});
    empty.sections[1].resize(1032);
    store_u32(empty.sections[1].data(), 0);
    store_u32(empty.sections[1].data() + 4, 0);
    EXPECT_NE(error_of(empty.build()), "Invalid data: unigram config truncated");
}

TEST(BinaryFile, ConfigRecordsReadTheirOptionalAndExactFields) {
    // The 10-byte config has no max field, so the reader supplies 100, and writing emits it
    // explicitly in 14 bytes.
    auto wp = read_wordpiece_config(cat(u32s({7, 2}), Bytes{'#', '#'}));
    ASSERT_TRUE(wp);
    EXPECT_EQ(wp->unk_id, 7u);
    EXPECT_EQ(wp->continuing_subword_prefix, "##");
    EXPECT_EQ(wp->max_input_chars_per_word, 100u);
    auto wp_written = write_wordpiece_config(*wp);
    ASSERT_TRUE(wp_written);
    EXPECT_EQ(*wp_written, cat(cat(u32s({7, 2}), Bytes{'#', '#'}), u32s({100})));

    // 1032 zero bytes: count 0, unk 0, a byte table of id 0, and no per-token data.
    Bytes config(1032, 0);
    auto empty = read_unigram_config(config);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->vocab_count, 0u);
    const FileSpec u = unigram_spec();
    // Three bytes after the per-token data are ignored on read; writing gives back the section
    // without them.
    auto three = read_unigram_config(cat(u.sections[1], Bytes{9, 9, 9}));  // ignored tail
    ASSERT_TRUE(three);
    EXPECT_EQ(three->scores, (std::vector<float>{-1.0f, -1.0f, -1.5f}));
    EXPECT_EQ(three->token_lengths, (std::vector<std::uint16_t>{1, 1, 2}));
    EXPECT_EQ(*write_unigram_config(*three), u.sections[1]);
}

// ---- Backtracking sections ----------------------------------------------------------------------

TEST(BinaryFile, BacktrackingSectionsAlignedAndConsistent) {
    const Bytes good = file_of(backtracking_tok());
    // Cuts each section of the saved backtracking file from its header offset to the next (the
    // last to the end), changes one section, and rebuilds, so checksums match the change.
    const auto with_section = [&](Section s, std::function<void(Bytes&)> change) {
        auto read = read_binary_tokenizer(good);
        FileSpec f;
        // Encoder type 0 is backtracking.
        f.encoder_type = 0;
        f.vocab_size = load_u32(&good[24]);
        f.base_count = load_u32(&good[32]);
        for (std::size_t i = 0; i < kSectionCount; ++i) {
            const std::size_t start = load_u32(&good[40 + 8 * i]);
            const std::size_t end = i + 1 < kSectionCount ? load_u32(&good[48 + 8 * i]) : good.size();
            f.sections[i] = Bytes(good.begin() + start, good.begin() + end);
        }
        change(f.sections[static_cast<std::size_t>(s)]);
        return error_of(f.build());
    };
    // Split data is 8 bytes per token; one extra byte breaks alignment.
    EXPECT_EQ(with_section(Section::MergeData, [](Bytes& b) { b.push_back(0); }),
              "Invalid data: split data size not aligned");
    EXPECT_EQ(with_section(Section::DaacData, [](Bytes& b) { b.resize(10); }),
              "Invalid data: failed to deserialize DAAC");
    EXPECT_EQ(with_section(Section::PrefixData, [](Bytes& b) { b.push_back(0); }),
              "Invalid data: prefix data size not aligned");
    // A split id beyond the vocabulary, a next prefix beyond it, and a split that forms a cycle.
    EXPECT_EQ(with_section(Section::MergeData,
                           [](Bytes& b) { store_u32(b.data() + 8 * 256, 1u << 30); }),
              "Invalid data: split table id out of range");
    // Next-prefix entries are 4 bytes per token; token 257's becomes 2^30.
    EXPECT_EQ(with_section(Section::PrefixData,
                           [](Bytes& b) { store_u32(b.data() + 4 * 257, 1u << 30); }),
              "Invalid data: next prefix is not a shorter prefix of its token");
    // 80 bytes hold 10 split records, fewer than the vocabulary.
    EXPECT_EQ(with_section(Section::MergeData, [](Bytes& b) { b.resize(8 * 10); }),
              "Invalid data: backtracking tables differ in length from the vocabulary");
    // An unchanged section loads, so the rebuilding itself keeps the file valid.
    EXPECT_EQ(with_section(Section::MergeData, [](Bytes&) {}), "ok");
}

// ---- Derived tables -----------------------------------------------------------------------------

DecoderVocab vocab_of(const std::vector<std::string>& tokens) {
    return *decoder_vocab_from_tokens(tokens, DecodeMode::Concat);
}

// Equal single bytes resolve to the lowest id (5, not 9), longer words to the highest (30, not
// 20), candidates list every single-byte id in order, and lengths are kept beyond 255.
TEST(VocabIndex, LowestSingleByteIdHighestLongerId) {
    std::vector<std::string> tokens(40, "zz-filler");
    tokens[5] = "a";
    tokens[9] = "a";
    tokens[20] = "abc";
    tokens[30] = "abc";
    tokens[31] = std::string(300, 'x');
    const auto index = build_vocab_index(vocab_of(tokens));
    EXPECT_EQ(index.byte_table['a'], 5u);
    EXPECT_EQ(index.word_map.find("a")->second, 5u);
    EXPECT_EQ(index.word_map.find("abc")->second, 30u);
    EXPECT_EQ(index.token_lengths[31], 300u);
    EXPECT_EQ(index.byte_candidates['a'], (std::vector<TokenId>{5, 9}));
}

TEST(VocabIndex, SharedByteResolvedToMergeParticipantOrOutsideTheDenseBlock) {
    // Ids 3 and 400 are both the byte "a".
    const auto tokens_with = [](int single_bytes_from_3) {
        std::vector<std::string> tokens(401, "filler");
        for (int i = 0; i < single_bytes_from_3; ++i)
            tokens[3 + i] = std::string(1, static_cast<char>(i == 0 ? 'a' : 0x80 + i % 100));
        tokens[400] = "a";
        return tokens;
    };
    {
        auto index = build_pieces_index(vocab_of(tokens_with(1)));
        // A merge record naming 400 makes it a merge participant, so it wins over id 3.
        const MergeRecord merges[] = {{400, 0, 1}};
        resolve_byte_tokens(index, merges, 401);
        EXPECT_EQ(index.byte_table['a'], 400u);
        EXPECT_EQ(index.word_map.at("a"), 400u);
    }
    {
        // 259 single-byte tokens at ids 3..261 (the dense block), plus 400: 260 in all.
        auto index = build_pieces_index(vocab_of(tokens_with(259)));
        resolve_byte_tokens(index, {}, 401);
        // With a dense block, the "a" outside it, id 400, is chosen.
        EXPECT_EQ(index.byte_table['a'], 400u);
    }
    {
        // 254 + 1: fewer than 256 single-byte tokens, no dense block.
        auto index = build_pieces_index(vocab_of(tokens_with(254)));
        resolve_byte_tokens(index, {}, 401);
        // Without a dense block the lowest id, 3, is kept.
        EXPECT_EQ(index.byte_table['a'], 3u);
    }
}

// ---- save ---------------------------------------------------------------------------------------

using testing::TempDir;

Bytes read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(Save, WritesReplacesAndReloads) {
    TempDir dir;
    const std::string path = dir.path / "t.tkz";
    const Tokenizer t = backtracking_tok();
    {
        std::ofstream old(path, std::ios::binary);
        // Leftover bytes of the 1 MiB old file would show if the new file were not written whole.
        old << std::string(1 << 20, 'x');  // longer than the new file
    }
    ::chmod(path.c_str(), 0640);
    ASSERT_TRUE(save(t, path));
    EXPECT_EQ(read_all(path), file_of(t));
    struct stat info {};
    ::stat(path.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the replaced file's permissions are kept";
    // Loading a file and saving it over itself.
    auto loaded = from_file(path);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(save(*loaded, path));
    EXPECT_EQ(read_all(path), file_of(t));
    EXPECT_EQ(dir.entries(), 1u) << "no temporary file is left";
}

TEST(Save, FailuresLeaveThePathAsItWas) {
    TempDir dir;
    const std::string path = dir.path / "t.tkz";
    {
        std::ofstream old(path, std::ios::binary);
        old << "old";
    }
    // A tokenizer the format cannot hold is refused before the path is touched.
    Tokenizer t = simple_tok();
    // A base count of 2^33 does not fit 32 bits, so save refuses before the old file is touched.
    std::get<SimpleEncoder>(t.encoder.model).base_count = std::uint64_t{1} << 33;
    auto refused = save(t, path);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(to_string(refused.error()).starts_with("Invalid data: tokenizer too large"));
    EXPECT_EQ(read_all(path), (Bytes{'o', 'l', 'd'}));
    // A directory, a missing folder, a NUL byte: Io errors, nothing created or left behind.
    const std::string sub = dir.path / "sub";
    // Saving onto a directory fails with an IO error and leaves the directory in place.
    std::filesystem::create_directory(sub);
    auto on_dir = save(simple_tok(), sub);
    ASSERT_FALSE(on_dir);
    EXPECT_TRUE(to_string(on_dir.error()).starts_with("IO error: ")) << to_string(on_dir.error());
    EXPECT_TRUE(std::filesystem::is_directory(sub));
    auto missing = save(simple_tok(), dir.path / "no" / "t.tkz");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(to_string(missing.error()).starts_with("IO error: "));
    // A NUL inside the path has its own IO error text.
    auto nul = save(simple_tok(), path + std::string(1, '\0') + "x");
    ASSERT_FALSE(nul);
    EXPECT_EQ(to_string(nul.error()), "IO error: file name contained an unexpected NUL byte");
    EXPECT_EQ(read_all(path), (Bytes{'o', 'l', 'd'}));
    // Two entries: the old file and sub.
    EXPECT_EQ(dir.entries(), 2u);
}

TEST(FromFile, IoErrors) {
    // A missing directory gives an IO error.
    auto missing = from_file("/nonexistent/vorix.tkz");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(to_string(missing.error()).starts_with("IO error: "));
    // The length argument keeps the NUL that a C-string constructor would drop.
    auto nul = from_file(std::string("a\0b", 3));
    ASSERT_FALSE(nul);
    EXPECT_EQ(to_string(nul.error()), "IO error: file name contained an unexpected NUL byte");
}

// Post-processor ids and the pad id index no table, so ids beyond the vocabulary are kept (a
// tokenizer.json may name added tokens there) and every operation handles them.
TEST(BinaryFile, SpecialIdsBeyondTheVocabularyAreHarmless) {
    FileSpec f = simple_spec();
    // ClsSep with cls 1000 and sep 0xFFFFFFFE, both past the three tokens, and pad 0xFFFFFFF0; the
    // file still loads.
    f.post_processor_type = 1;
    f.sections[4] = u32s({1000, 0xFFFFFFFEu});
    f.pad_token_id = 0xFFFFFFF0u;
    auto t = read_binary_tokenizer(f.build());
    ASSERT_TRUE(t) << to_string(t.error());
    const Encoding e = encode_with_offsets(*t, "abab", true);
    // "abab" gives 2, 2 between the cls and sep ids.
    EXPECT_EQ(e.ids, (std::vector<TokenId>{1000, 2, 2, 0xFFFFFFFEu}));
    // Ids without tokens add no bytes to the decoded text.
    EXPECT_EQ(decode_bytes(*t, e.ids), "abab");
    // Id 1000 has no token string.
    EXPECT_EQ(id_to_token(*t, 1000), std::nullopt);
}

}  // namespace
}  // namespace vorix

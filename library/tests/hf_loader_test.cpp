/*
 * Tests loading tokenizer JSON, from reading the file through to the finished tokenizer. from_json
 * and from_json_str return either a tokenizer or an error whose to_string text is compared
 * exactly. The reading functions are also tested on their own against parsed documents: normalizer
 * classification, pre-tokenizer family detection and look-ahead rewriting, vocab and merge
 * reading, and post-processor, pad id and added-token reading. The helpers build the JSON texts,
 * chiefly a 256-entry byte-level base vocabulary. Several tests then encode and decode through the
 * loaded tokenizer to check token ids end to end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "hf/from_json.h"
#include "hf/model_reading.h"
#include "hf/normalizer_classify.h"
#include "hf/post_processor_reading.h"
#include "hf/pretokenizer_detect.h"

namespace vorix {
namespace {


// Moves the document out of the result. Callers pass only texts meant to be valid JSON, and the
// EXPECT reports any case that is not.
JsonDocument parsed(const std::string& text) {
    auto doc = parse_json(text);
    EXPECT_TRUE(doc.has_value()) << text;
    return std::move(*doc);
}

std::string load_error(const std::string& text) {
    auto t = from_json_str(text);
    // Folds both outcomes into one string, "loaded" or the error text, so a single table can hold
    // successes and failures.
    return t ? std::string("loaded") : to_string(t.error());
}

// Encodes a code point as one to three UTF-8 bytes. byte_char passes at most 0x143, and 0x120, for
// example, becomes 0xC4 0xA0: 0xC0|(0x120>>6) and 0x80|(0x120&0x3F).
std::string utf8(std::uint32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return s;
}

// The byte-level character that stands for byte b.
std::string byte_char(int b) {
    // Lists, in ascending order, the bytes outside 0x21-0x7E, 0xA1-0xAC and 0xAE-0xFF. That is
    // 0x00-0x20, 0x7F-0xA0 and 0xAD, 68 bytes in all.
    static const std::vector<int> unprintable = [] {
        std::vector<int> v;
        for (int x = 0; x < 256; ++x)
            if (!((x >= 0x21 && x <= 0x7E) || (x >= 0xA1 && x <= 0xAC) || x >= 0xAE)) v.push_back(x);
        return v;
    }();
    // The k-th listed byte maps to code point 0x100 + k, and every other byte maps to its own code
    // point. Space (0x20) is index 32 and becomes 0x120. 0xAD is last, index 67, and becomes
    // 0x143.
    for (std::size_t k = 0; k < unprintable.size(); ++k)
        if (unprintable[k] == b) return utf8(0x100 + static_cast<std::uint32_t>(k));
    return utf8(static_cast<std::uint32_t>(b));
}

// Escapes only quotes and backslashes. That is enough here because byte_char never yields a byte
// below 0x21: those bytes all map to code points from 0x100 up, so no raw control character
// reaches the JSON.
std::string json_quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

// A byte-level vocabulary (ids 0-255 for the byte characters) plus `extra` tokens from 256 on.
std::string byte_level_vocab(const std::vector<std::string>& extra) {
    std::string v = "{";
    // Each byte's character gets the byte's own value as its id, so ids 0-255 line up with the
    // bytes.
    for (int b = 0; b < 256; ++b) v += json_quote(byte_char(b)) + ":" + std::to_string(b) + ",";
    for (std::size_t i = 0; i < extra.size(); ++i)
        v += json_quote(extra[i]) + ":" + std::to_string(256 + i) + ",";
    // Overwrites the comma left after the last entry. The 256 base entries guarantee there is one.
    v.back() = '}';
    return v;
}

// Its UTF-8 form is C4 A0, so kG + "t" is the vocab text for " t".
const std::string kG = byte_char(' ');  // "Ġ"

std::string describe(const PostProcessor& pp) {
    // Relies on the order of the PostProcessor alternatives: index 1 is ClsSep, 2 is Bos and 3 is
    // a template. Index 0, or anything else, reads as "None".
    switch (pp.index()) {
        case 1:
            return "ClsSep " + std::to_string(std::get<ClsSep>(pp).cls) + " " +
                   std::to_string(std::get<ClsSep>(pp).sep);
        case 2:
            return "Bos " + std::to_string(std::get<Bos>(pp).bos);
        case 3:
            return "Template";
        default:
            return "None";
    }
}

TEST(HfLoader, IoErrors) {
    auto t = from_json("/nonexistent/dir/tokenizer.json");
    ASSERT_FALSE(t.has_value());
    EXPECT_TRUE(to_string(t.error()).starts_with("IO error: ")) << to_string(t.error());

    // The temporary directory path exists, so the error comes from reading it, not from opening
    // it.
    t = from_json(::testing::TempDir());  // a directory opens but cannot be read
    ASSERT_FALSE(t.has_value());
    EXPECT_TRUE(to_string(t.error()).starts_with("IO error: Is a directory")) << to_string(t.error());

    // Files that never end or could not be a tokenizer: refused before anything is read.
    const std::string fifo = ::testing::TempDir() + "/hf_loader_fifo.json";
    ::unlink(fifo.c_str());
    // mkfifo fails if the path already exists, hence the unlink just before it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = ::testing::TempDir() + "/hf_loader_huge.json";
    {
        const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // Sets the size just past 2^32 bytes without writing any data.
        ASSERT_EQ(::ftruncate(fd, (off_t{1} << 32) + 1), 0);  // sparse: no disk space used
        ::close(fd);
    }
    for (const auto& [file, message] :
         std::vector<std::pair<std::string, std::string>>{
             {"/dev/zero", "IO error: not a regular file"},
             {"/dev/null", "IO error: not a regular file"},
             {fifo, "IO error: not a regular file"},
             {huge, "IO error: File too large (os error 27)"}}) {
        t = from_json(file);
        ASSERT_FALSE(t.has_value()) << file;
        EXPECT_EQ(to_string(t.error()), message) << file;
    }
    ::unlink(fifo.c_str());
    ::unlink(huge.c_str());

    // Neither JSON nor UTF-8; and well-formed JSON with a cut character in a string: the UTF-8
    // error either way.
    const std::string path = ::testing::TempDir() + "/hf_loader_invalid_utf8.json";
    // The first text is neither JSON nor UTF-8. The second is well-formed JSON whose key holds a
    // lone 0xC3 lead byte. Both are expected to give the UTF-8 error rather than a JSON error.
    for (const char* text : {"\xFF\xFE", "{\"model\": {\"type\": \"BPE\", \"vocab\": {\"\xC3\": 0}}}"}) {
        // The temporary stream closes, flushing the text, at the end of this statement, before
        // from_json opens the file.
        std::ofstream(path, std::ios::binary) << text;
        t = from_json(path);
        ASSERT_FALSE(t.has_value());
        EXPECT_EQ(to_string(t.error()), "IO error: stream did not contain valid UTF-8");
    }
    std::remove(path.c_str());
}

TEST(HfLoader, FormatErrors) {
    struct Case {
        const char* json;
        const char* error;
    };
    // Without a usable "type", the cases show how the model kind is inferred. An object vocab is
    // read as BPE and needs "merges" as an array; null, a string and an absent key are all refused
    // alike. An array vocab is read as Unigram, and entries that are not string-and-score pairs
    // ("x", ["a"], [1, 2]) leave it empty.
    const Case cases[] = {
        {"", "JSON error: EOF while parsing a value at line 1 column 1"},
        {"{}a", "JSON error: trailing characters at line 1 column 3"},
        {"{}", "Invalid format: vocab should be object"},
        {R"({"model": {"vocab": {"a": 0}}})", "Invalid format: merges should be array"},
        {R"({"model": {"vocab": {"a": 0}, "merges": null}})",
         "Invalid format: merges should be array"},
        {R"({"model": {"vocab": {"a": 0}, "merges": "a b"}})",
         "Invalid format: merges should be array"},
        {R"({"model": {"vocab": {"a": 0}, "continuing_subword_prefix": null}})",
         "Invalid format: merges should be array"},
        {R"({"model": {"vocab": []}})", "Invalid format: Unigram vocab is empty"},
        {R"({"model": {"vocab": ["x", ["a"], [1, 2]]}})", "Invalid format: Unigram vocab is empty"},
        {R"({"model": {"type": "Unigram", "vocab": {}}})",
         "Invalid format: Unigram vocab should be array"},
        {R"({"model": {"type": "Unigram", "unk_id": 1, "vocab": [["a", -1.0]]}})",
         "Invalid format: Unigram unk_id is outside the vocab"},
        {R"({"model": {"type": "Unigram", "unk_id": 4294967298, "vocab": [["a", -1.0], "x"]}})",
         "Invalid format: Unigram unk_id is outside the vocab"},
        {R"({"model": {"vocab": [], "merges": []}})", "Invalid format: vocab should be object"},
        {R"({"model": {"type": "WordPiece", "vocab": [], "unk_token": "[UNK]", "merges": null,
            "continuing_subword_prefix": 3}})", "Invalid format: Unigram vocab is empty"},
        {R"({"model": {"type": "WordPiece", "vocab": [], "merges": 1}})",
         "Invalid format: vocab should be object"},
        // WordPiece without a "type": a prefix and no merges, or a WordPiece decoder.
        {R"({"model": {"vocab": {"a": 0}, "continuing_subword_prefix": "##"}})", "loaded"},
        {R"({"decoder": {"type": "WordPiece"}, "model": {"vocab": {"a": 0}, "merges": []}})",
         "loaded"},
    };
    for (const Case& c : cases) EXPECT_EQ(load_error(c.json), c.error) << c.json;
}

TEST(HfLoader, UnrecognisedPiecesLoadWithFallbacks) {
    auto t = from_json_str(R"({
        "normalizer": {"type": "Strip"}, "pre_tokenizer": {"type": "Punctuation"},
        "post_processor": {"type": "RobertaProcessing"},
        "padding": {"strategy": "BatchLongest", "pad_id": 7}, "truncation": {"max_length": 3},
        "model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "ab": 2}, "merges": ["a b"]}})");
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->normalizer_kind, NormalizerKind::Identity);
    EXPECT_EQ(t->pre_tokenizer_kind, PreTokenizerKind::None);
    EXPECT_EQ(t->pretokenizer_family, 0u);
    EXPECT_EQ(t->post_processor.index(), 0u);
    // The padding strategy is not recognised, so padding stays empty, yet pad_id 7 is still taken
    // as pad_token_id below.
    EXPECT_FALSE(t->padding.has_value());
    EXPECT_FALSE(t->truncation.has_value());
    EXPECT_EQ(t->pad_token_id, 7u);
    EXPECT_FALSE(t->added_tokens_matcher.has_value());
}

TEST(HfNormalizerClassify, Table) {
    const std::string meta = R"("pre_tokenizer": {"type": "Metaspace"})";
    const std::string meta_ws =
        R"("pre_tokenizer": {"type": "Sequence", "pretokenizers": [{"type": "WhitespaceSplit"}, {"type": "Metaspace"}]})";
    const std::string prepend = R"({"type": "Prepend", "prepend": "▁"})";
    const std::string replace = R"({"type": "Replace", "pattern": {"String": " "}, "content": "▁"})";
    auto seq = [](const std::string& elements) {
        return R"("normalizer": {"type": "Sequence", "normalizers": [)" + elements + "]}";
    };
    struct Case {
        std::string body;
        NormalizerKind kind;
    };
    using K = NormalizerKind;
    // The kind depends on the normalizer and the pre-tokenizer together. Metaspace alone gives
    // MetaspacePrepend, and so does NFD with it. NFKC alone stays Identity. "lowercase" counts
    // only as the boolean true, never the string "true". A Prepend and a String Replace in either
    // order give MetaspacePrependAlways. A "normalizers" value that is not an array is ignored, so
    // the pre-tokenizer alone decides.
    const Case cases[] = {
        {meta, K::MetaspacePrepend},
        {R"("pre_tokenizer": {"type": "ByteLevel"})", K::Identity},
        {R"("pre_tokenizer": {"type": "Sequence", "pretokenizers": [{"type": "Metaspace"}]})",
         K::MetaspacePrepend},
        {R"("normalizer": {"type": "NFC"}, )" + meta, K::Nfc},
        {R"("normalizer": {"type": "NFD"}, )" + meta, K::MetaspacePrepend},
        {R"("normalizer": {"type": "NFKC"})", K::Identity},
        {R"("normalizer": {"type": "BertNormalizer", "lowercase": true})", K::BertLowercase},
        {R"("normalizer": {"type": "BertNormalizer", "lowercase": false})", K::BertClean},
        {R"("normalizer": {"type": "BertNormalizer"})", K::BertClean},
        {R"("normalizer": {"type": "BertNormalizer", "lowercase": "true"})", K::BertClean},
        {R"("normalizer": {"type": "Lowercase"}, )" + meta, K::BertLowercase},
        {R"("normalizer": {"type": "Lowercase"}, )" + meta_ws, K::NfkdLowercaseMetaspace},
        {R"("normalizer": {"type": "Precompiled"})", K::Identity},
        {R"("normalizer": {"type": "Precompiled"}, )" + meta, K::NfkcMetaspace},
        {R"("normalizer": )" + replace, K::MetaspaceReplace},
        {R"("normalizer": {"type": "Replace", "pattern": {"Regex": " "}, "content": "▁"})",
         K::Identity},
        {seq(prepend + "," + replace), K::MetaspacePrependAlways},
        {seq(replace + "," + prepend), K::MetaspacePrependAlways},
        {seq(prepend + "," + replace) + ", " + meta, K::MetaspacePrependAlways},
        {seq(prepend), K::Identity},
        {seq(R"({"type": "Precompiled"})") + ", " + meta, K::NfkcMetaspace},
        {seq(R"({"type": "Precompiled"}, {"type": "Lowercase"})") + ", " + meta_ws,
         K::NfkdLowercaseMetaspace},
        {seq(R"({"type": "Precompiled"})"), K::Identity},
        {seq(R"({"type": "NFD"}, {"type": "Lowercase"})"), K::Identity},
        {seq(R"({"type": "Lowercase"}, {"type": "NFC"})"), K::Nfc},
        {seq(R"({"type": "BertNormalizer", "lowercase": false}, {"type": "NFC"})"), K::BertClean},
        {seq(""), K::Identity},
        {R"("normalizer": {"type": "Sequence", "normalizers": {}}, )" + meta, K::MetaspacePrepend},
    };
    for (const Case& c : cases) {
        JsonDocument doc = parsed("{" + c.body + "}");
        // Each body is wrapped in braces, so one case may carry a normalizer, a pre-tokenizer or
        // both.
        EXPECT_EQ(classify_normalizer(doc.root()), c.kind) << c.body;
    }
}

TEST(HfPreTokenizerDetect, Table) {
    auto byte_level_seq = [](const std::string& regex) {
        return R"({"pre_tokenizer": {"type": "Sequence", "pretokenizers": [{"type": "Split", "pattern": {"Regex": )" +
               json_quote(regex) + R"(}}, {"type": "ByteLevel"}]}})";
    };
    struct Case {
        std::string json;
        std::uint32_t family;
        std::optional<std::string> pattern;
    };
    // A lone Split with a regex keeps that regex as the pattern under family 0. A String pattern
    // gives no pattern at all, and Splits in a Sequence join with '|'. A Split followed by
    // ByteLevel is matched on its regex. A regex that matches no known family ("\\s+") gives
    // family 1, the same as ByteLevel alone, and no pattern.
    const Case cases[] = {
        {"{}", 0, std::nullopt},
        {R"({"pre_tokenizer": {"type": "ByteLevel"}})", 1, std::nullopt},
        {R"({"pre_tokenizer": {"type": "Metaspace"}})", 0, std::nullopt},
        {R"({"pre_tokenizer": {"type": "Split", "pattern": {"Regex": "\\s+"}}})", 0, "\\s+"},
        {R"({"pre_tokenizer": {"type": "Split", "pattern": {"String": " "}}})", 0, std::nullopt},
        {byte_level_seq("(?i:'s|'t|'re|'ve)|\\p{N}{1,3}"), 2, std::nullopt},
        {byte_level_seq("(?i:'s|'t|'re|'ve)|\\p{N}|x"), 5, std::nullopt},
        {byte_level_seq("[\\p{Lu}]+|[\\p{L}\\p{M}]+"), 3, std::nullopt},
        {byte_level_seq("[\\p{L}\\p{M}]+|\\p{N}{1,3}"), 6, std::nullopt},
        {byte_level_seq("[\\p{L}\\p{M}]+|\\p{N}"), 8, std::nullopt},
        {byte_level_seq("\\s+"), 1, std::nullopt},
        {R"({"pre_tokenizer": {"type": "Sequence", "pretokenizers": [{"type": "Digits"}, {"type": "ByteLevel"}]}})",
         7, std::nullopt},
        {R"({"pre_tokenizer": {"type": "Sequence", "pretokenizers": [{"type": "Digits"}, {"type": "Split", "pattern": {"Regex": "\\p{L}+"}}, {"type": "ByteLevel"}]}})",
         2, std::nullopt},
        {R"({"pre_tokenizer": {"type": "Sequence", "pretokenizers": [{"type": "Split", "pattern": {"Regex": "a"}}, {"type": "Split", "pattern": {"Regex": "b"}}]}})",
         0, "a|b"},
        {R"({"pre_tokenizer": {"type": "Sequence", "pretokenizers": {}}})", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        JsonDocument doc = parsed(c.json);
        PreTokenizerDetection d = detect_pretokenizer(doc.root());
        EXPECT_EQ(d.family, c.family) << c.json;
        EXPECT_EQ(d.pattern, c.pattern) << c.json;
    }
}

TEST(HfPreTokenizerDetect, LookAheadRewriting) {
    using List = std::vector<std::pair<std::string, bool>>;
    struct Case {
        std::string pattern;
        List list;
    };
    // Each result is a list of (pattern, flag) parts. The look-ahead "\\s+(?!\\S)" becomes "\\s+$"
    // in place, followed by a "\\s+\\s" part flagged true. Alternatives after it move into a
    // following unflagged part that ends in "\\s+". A look-ahead standing alone gives only the
    // first two parts.
    const Case cases[] = {
        {"\\w+", {{"\\w+", false}}},
        // The look-ahead alternative keeps its place: what stands after it comes after the
        // pattern that gives back the last character of a run.
        {"\\s+(?!\\S)|\\s+", {{"\\s+$", false}, {"\\s+\\s", true}, {"\\s+", false}}},
        {"a|\\s+(?!\\S)|b|\\s+",
         {{"a|\\s+$", false}, {"\\s+\\s", true}, {"b|\\s+", false}}},
        {"\\s+(?!\\S)", {{"\\s+$", false}, {"\\s+\\s", true}}},
        // After a greedy run the next character is never whitespace.
        {"a|\\s+(?!\\s)|b", {{"a|\\s+|b", false}}},
        // Alternation inside groups and classes is not the top level.
        {"(?:x|y)|[|]|\\||\\s+(?!\\S)",
         {{"(?:x|y)|[|]|\\||\\s+$", false}, {"\\s+\\s", true}}},
        // A look-ahead inside a longer alternative, or a flag group spanning the alternatives:
        // rewritten in place, with the whitespace patterns last.
        {"a\\s+(?!\\S)|b",
         {{"a\\s+$|b", false}, {"\\s+\\s", true}, {"\\s+", false}}},
        {"(?i)a|\\s+(?!\\S)",
         {{"(?i)a|\\s+$", false}, {"\\s+\\s", true}, {"\\s+", false}}},
    };
    for (const Case& c : cases) EXPECT_EQ(custom_split_patterns(c.pattern), c.list) << c.pattern;
    // Every occurrence of the given look-ahead text is replaced by "$", here both of them, not
    // only the first.
    EXPECT_EQ(replace_lookahead("a\\s+(?!\\s)b\\s+(?!\\s)", "\\s+(?!\\s)"), "a\\s+$b\\s+$");
}

TEST(HfLoader, PreTokenizerKindFollowsFamilyAndCustomPatterns) {
    const std::string model = R"("model": {"vocab": {"a": 0}, "merges": []})";
    // The Split regex leaves its group open, yet detection still gives family 2 and the Cl100k
    // kind. The family is therefore chosen without compiling this regex.
    auto t = from_json_str(
        R"({"pre_tokenizer": {"type": "Sequence", "pretokenizers": [{"type": "Split", "pattern": {"Regex": "(?i:'s|'t|'re|\\p{N}{1,3}"}}, {"type": "ByteLevel"}]}, )" +
        model + "}");
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->pretokenizer_family, 2u);
    EXPECT_EQ(t->pre_tokenizer_kind, PreTokenizerKind::Cl100k);
    struct Case {
        std::string pre_tokenizer;
        PreTokenizerKind kind;
    };
    const Case cases[] = {
        {R"j({"type": "Split", "pattern": {"Regex": "\\w+"}})j", PreTokenizerKind::Regex},
        {R"j({"type": "Sequence", "pretokenizers": [{"type": "Split", "pattern": {"Regex": "a"}}, {"type": "Split", "pattern": {"Regex": "\\s+(?!\\S)"}}]})j",
         PreTokenizerKind::Regex},
        // Patterns the engine refuses (a look-behind, an unbalanced group, a program over the
        // memory limit) leave the whole text one piece; the load succeeds.
        {R"j({"type": "Split", "pattern": {"Regex": "(?<=a)b"}})j", PreTokenizerKind::None},
        {R"j({"type": "Split", "pattern": {"Regex": "(a"}})j", PreTokenizerKind::None},
        {R"j({"type": "Split", "pattern": {"Regex": "a\\s+(?!\\w)"}})j", PreTokenizerKind::None},
        {R"j({"type": "Split", "pattern": {"Regex": "((\\p{L}{1000}){1000}){1000}"}})j",
         PreTokenizerKind::None},
    };
    for (const Case& c : cases) {
        t = from_json_str(R"({"pre_tokenizer": )" + c.pre_tokenizer + ", " + model + "}");
        ASSERT_TRUE(t.has_value()) << c.pre_tokenizer;
        EXPECT_EQ(t->pre_tokenizer_kind, c.kind) << c.pre_tokenizer;
        // A compiled regex is kept exactly when the kind is Regex. Refused patterns leave regex
        // null.
        EXPECT_EQ(t->regex != nullptr, c.kind == PreTokenizerKind::Regex) << c.pre_tokenizer;
        // Custom Split patterns never take a family of their own.
        EXPECT_EQ(t->pretokenizer_family, 0u);
    }
}

TEST(HfModelReading, ByteLevelTokenToBytes) {
    // Characters in the byte-level map turn back into their bytes. "é" (U+00E9) is a byte
    // character that stands for 0xE9, and U+0143, the last mapped code point, stands for 0xAD.
    EXPECT_EQ(byte_level_token_to_bytes(kG + "hello"), " hello");
    EXPECT_EQ(byte_level_token_to_bytes(byte_char('\n')), "\n");
    EXPECT_EQ(byte_level_token_to_bytes(kG + "\xC3\x83\xC2\xA9"), " \xC3\xA9");  // "ĠÃ©"
    EXPECT_EQ(byte_level_token_to_bytes("\xC3\xA9"), "\xE9");                    // "é"
    EXPECT_EQ(byte_level_token_to_bytes("\xC5\x83"), "\xAD");                    // U+0143
    // "▁" and U+0144, just past the map, are not byte characters, so they come back as their own
    // UTF-8 bytes.
    EXPECT_EQ(byte_level_token_to_bytes("\xE2\x96\x81"), "\xE2\x96\x81");        // "▁"
    EXPECT_EQ(byte_level_token_to_bytes("\xC5\x84"), "\xC5\x84");                // U+0144
}

TEST(HfModelReading, ByteFallbackNames) {
    EXPECT_EQ(byte_fallback_token_to_bytes("<0x0A>"), "\n");
    EXPECT_EQ(byte_fallback_token_to_bytes("<0xff>"), "\xFF");
    // A name decodes only as "<0x" followed by exactly two hex digits, of either case, and ">".
    // Any other text, including an uppercase X, comes back unchanged.
    for (const char* text : {"<0x4G>", "<0x411>", "", "<0X41>", "0x41>"})
        EXPECT_EQ(byte_fallback_token_to_bytes(text), text);
}

TEST(HfModelReading, MergeEntries) {
    JsonDocument doc = parsed(R"({"vocab": {"a": 0, "b": 1, "ab": 2, "s": "5"},
        "merges": ["a b c", "ab", ["a", "b"], "a x", ["a"], 7, "a  b", "a s", ["b", "a", "z"]]})");
    const VocabLookup vocab = build_vocab_lookup(*json_member(&doc.root(), "vocab"));
    const JsonValue& merges = *json_member(&doc.root(), "merges");
    // A string gives its first two space-separated fields and an array its first two elements;
    // extra fields are ignored, as in "a b c" and ["b", "a", "z"]. No pair comes from an entry
    // with one part, a name missing from the vocab ("x"), a token whose vocab value is not a
    // number ("s": "5"), or an entry that is neither a string nor an array.
    EXPECT_EQ(parse_merges_list(vocab, merges),
              (std::vector<MergePair>{{0, 1}, {0, 1}, {1, 0}}));
    auto parts = merge_parts(merges[6]);  // two spaces: an empty second part
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->second, "");
}

TEST(HfModelReading, BaseCountAndIdOrder) {
    auto base_and_order = [](const std::string& merges) {
        JsonDocument doc = parsed(R"({"vocab": {"a": 0, "b": 1, "ab": 2, "abab": 3, "x": 300},
                                     "merges": )" + merges + "}");
        const VocabLookup vocab = build_vocab_lookup(*json_member(&doc.root(), "vocab"));
        const JsonValue& m = *json_member(&doc.root(), "merges");
        const std::uint64_t base = find_bpe_base_count(vocab, m);
        return std::pair{base, merges_in_id_order(vocab, m, base)};
    };
    // With no merges the base count is 256. With "a b" first it is 2, the id of "ab". An unusable
    // first entry ("ab") leaves 256 even though "a b" follows. Merges joining to no token ("a x",
    // "x b") break the id order.
    EXPECT_EQ(base_and_order("[]"), (std::pair<std::uint64_t, bool>{256, true}));
    EXPECT_EQ(base_and_order(R"(["a b", "ab ab"])"), (std::pair<std::uint64_t, bool>{2, true}));
    EXPECT_EQ(base_and_order(R"(["a x"])"), (std::pair<std::uint64_t, bool>{256, false}));
    EXPECT_EQ(base_and_order(R"(["ab", "a b"])"), (std::pair<std::uint64_t, bool>{256, true}));
    EXPECT_EQ(base_and_order(R"(["a b", "x b"])"), (std::pair<std::uint64_t, bool>{2, false}));
}

TEST(HfModelReading, RawEntriesSortedByIdThenText) {
    JsonDocument doc = parsed(R"({"c": 1, "b": "5", "a": 1, "z": 0, "c": 2})");
    auto raw = raw_entries_by_id(build_vocab_lookup(doc.root()));
    std::vector<std::pair<std::string_view, TokenId>> got;
    for (const auto& r : raw) got.emplace_back(r.text, r.id);
    // "b" holds the string "5" and reads as id 0, so it sorts beside "z" by text. The repeated "c"
    // keeps its later id 2.
    EXPECT_EQ(got, (std::vector<std::pair<std::string_view, TokenId>>{
                       {"b", 0}, {"z", 0}, {"a", 1}, {"c", 2}}));
}

// The one-pass reading gives what the lookup and the sort give: files in id order, out of it,
// with repeated keys, with values that are no ids.
TEST(HfModelReading, VocabReadingMatchesLookupAndSort) {
    for (const char* text :
         {R"({"a": 0, "b": 1, "c": 2})", R"({"c": 1, "b": "5", "a": 1, "z": 0, "c": 2})",
          R"({"b": 1, "a": 1, "x": 0})", R"({"a": 0, "a": 3, "b": 1})", R"({})",
          R"({"q": 4294967297, "p": 1.5, "r": null})"}) {
        JsonDocument doc = parsed(text);
        const VocabReading reading = read_vocab_object(doc.root());
        const VocabLookup lookup = build_vocab_lookup(doc.root());
        const std::vector<RawVocabEntry> raw = raw_entries_by_id(lookup);
        EXPECT_EQ(reading.lookup.size(), lookup.size()) << text;
        for (const auto& [key, value] : lookup) {
            auto it = reading.lookup.find(key);
            ASSERT_NE(it, reading.lookup.end()) << text;
            EXPECT_EQ(it->second.id, value.id) << text;
            // is_unsigned must agree as well, so values that are no ids (a string, 1.5, null, 2^32
            // + 1) are told apart the same way by both readings.
            EXPECT_EQ(it->second.is_unsigned, value.is_unsigned) << text;
        }
        ASSERT_EQ(reading.raw.size(), raw.size()) << text;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            EXPECT_EQ(reading.raw[i].text, raw[i].text) << text;
            EXPECT_EQ(reading.raw[i].id, raw[i].id) << text;
        }
    }
}

TEST(HfLoader, EncoderChoice) {
    // Ids 0-255 are the byte characters, 256 is "Ġt" (" t") and 257 is "xĠ".
    const std::string vocab = byte_level_vocab({kG + "t", "x" + kG});
    auto load = [&](const std::string& merges, const std::string& extra) {
        return from_json_str(R"({"model": {"type": "BPE", "vocab": )" + vocab +
                             R"(, "merges": )" + merges + "}" + extra + "}");
    };
    // Merges in id order.
    auto t = load("[" + json_quote(kG + " t") + "]", "");
    ASSERT_TRUE(t.has_value());
    // The single merge joins ids 32 and 116 into id 256, in id order, and the Backtracking encoder
    // is chosen.
    EXPECT_EQ(encoder_kind(t->encoder), EncoderKind::Backtracking);
    EXPECT_EQ(t->decoder_vocab.decode_mode, DecodeMode::Concat);
    EXPECT_EQ(encode_piece(t->encoder, " t"), (std::vector<TokenId>{256}));
    EXPECT_EQ(token_view(t->decoder_vocab, 256), " t");

    // The first merge uses id 256 at position 0 (its joined text is no token): not in id order.
    const std::string late = "[" + json_quote(kG + "t " + kG + "t") + "]";
    t = load(late, R"(, "decoder": {"type": "ByteLevel"})");
    ASSERT_TRUE(t.has_value());
    // With a ByteLevel decoder the fallback is the Simple encoder, and token 256 still decodes to
    // the byte " t".
    EXPECT_EQ(encoder_kind(t->encoder), EncoderKind::Simple);
    EXPECT_EQ(token_view(t->decoder_vocab, 256), " t");

    t = load(late, "");
    ASSERT_TRUE(t.has_value());
    // Without that decoder the same merges keep Backtracking. Token text is then read as plain
    // UTF-8, as the check below shows.
    EXPECT_EQ(encoder_kind(t->encoder), EncoderKind::Backtracking);
    EXPECT_EQ(token_view(t->decoder_vocab, 256), "\xC4\xA0t");  // read as UTF-8 text

    t = load(late, R"(, "pre_tokenizer": {"type": "Metaspace"})");
    ASSERT_TRUE(t.has_value());
    // A Metaspace pre-tokenizer takes the SentencePiece road instead, with metaspace joining on
    // decode.
    EXPECT_EQ(encoder_kind(t->encoder), EncoderKind::SentencePiece);
    EXPECT_EQ(t->decoder_vocab.decode_mode, DecodeMode::MetaspaceJoin);
}

TEST(HfLoader, SentencePieceRoadReadsByteFallbackTokens) {
    auto t = from_json_str(R"({"normalizer": {"type": "Replace", "pattern": {"String": " "}, "content": "▁"},
        "model": {"type": "BPE", "vocab": {"<unk>": 0, "▁b": 1, "<0x41>": 2, "<0x4G>": 3,
                  "<0xC3>": 4, "<0xA9>": 5, "A": 6, "▁": 7, "b": 8},
                  "merges": ["▁ b"]}})");
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->normalizer_kind, NormalizerKind::MetaspaceReplace);
    ASSERT_EQ(encoder_kind(t->encoder), EncoderKind::SentencePiece);
    // "<0x41>" decodes to its byte "A". "<0x4G>" is not a byte name and keeps its text.
    EXPECT_EQ(token_view(t->decoder_vocab, 2), "A");
    EXPECT_EQ(token_view(t->decoder_vocab, 3), "<0x4G>");
    // "A" beats its byte-fallback token; "é" falls back to bytes; "▁b" merges.
    EXPECT_EQ(encode_piece(t->encoder, "A\xC3\xA9\xE2\x96\x81" "b"),
              (std::vector<TokenId>{6, 4, 5, 1}));
}

TEST(HfPostProcessor, Templates) {
    struct Case {
        std::string json;
        std::string expected;
    };
    const std::string vocab = R"("model": {"vocab": {"[CLS]": 101, "[SEP]": 102, "<s>": 1}})";
    auto single = [](const std::string& items) {
        return R"("post_processor": {"type": "TemplateProcessing", "single": [)" + items + "]}";
    };
    auto special = [](const char* id) {
        return std::string(R"({"SpecialToken": {"id": ")") + id + R"(", "type_id": 0}})";
    };
    const std::string seq = R"({"Sequence": {"id": "A", "type_id": 0}})";
    // The special ids are looked up in the vocab or in added_tokens, and a Sequence processor is
    // searched for its template. [CLS], then the sequence, then [SEP] gives ClsSep. A special and
    // then the sequence gives Bos. A missing [SEP], an added token with id -1, BertProcessing, or
    // a "single" that is not an array give None.
    const Case cases[] = {
        {single(special("[CLS]") + "," + seq + "," + special("[SEP]")) + "," + vocab,
         "ClsSep 101 102"},
        {R"("post_processor": {"type": "Sequence", "processors": [{"type": "ByteLevel"},
            {"type": "TemplateProcessing", "single": )" "[" + special("<|begin_of_text|>") + "," +
             seq + R"(]}]}, "added_tokens": [{"id": 900, "content": "<|begin_of_text|>"}])",
         "Bos 900"},
        {single(special("[CLS]") + "," + seq) + "," + vocab, "None"},
        {single(special("[CLS]") + "," + special("<s>") + "," + special("[SEP]")) + "," + vocab,
         "ClsSep 101 102"},
        {single(special("[CLS]") + "," + special("[SEP]")) + "," + vocab +
             R"(, "added_tokens": [{"id": -1, "content": "[SEP]"}])",
         "None"},
        {single(special("<s>") + "," + seq) + "," + vocab, "Bos 1"},
        {R"("post_processor": {"type": "BertProcessing"}, )" + vocab, "None"},
        {R"("post_processor": {"type": "TemplateProcessing", "single": "x"}, )" + vocab,
         "None"},
    };
    for (const Case& c : cases) {
        JsonDocument doc = parsed("{" + c.json + "}");
        EXPECT_EQ(describe(read_post_processor(doc.root())), c.expected) << c.json;
    }
}

TEST(HfPostProcessor, PadId) {
    struct Case {
        const char* json;
        std::optional<TokenId> pad;
    };
    // An explicit padding.pad_id wins over added tokens, and a null padding falls back to them. In
    // the third case no pad id comes out: "[PAD]", with a string id, stands before "<pad>". A
    // pad_id of -1 gives none.
    const Case cases[] = {
        {R"({"padding": {"pad_id": 0}, "added_tokens": [{"id": 5, "content": "<pad>"}]})", 0},
        {R"({"padding": null, "added_tokens": [{"id": 0, "content": "<unk>"}, {"id": 1, "content": "<pad>"}]})",
         1},
        {R"({"added_tokens": [{"id": "3", "content": "[PAD]"}, {"id": 4, "content": "<pad>"}]})",
         std::nullopt},
        {R"({"added_tokens": [{"id": 9, "content": "<|pad|>"}]})", 9},
        {R"({"padding": {"pad_id": -1}})", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const Case& c : cases) {
        JsonDocument doc = parsed(c.json);
        EXPECT_EQ(read_pad_id(doc.root()), c.pad) << c.json;
    }
}

TEST(HfPostProcessor, AddedTokensThatReachTheMatcher) {
    JsonDocument doc = parsed(R"({"added_tokens": [{"id": 5, "content": "a"},
        {"id": 9, "content": "<|endoftext|>"}, {"id": -1, "content": "<x>"},
        {"id": 3, "content": 7}, {"content": "<y>"}]})");
    const std::vector<AddedToken> tokens = read_added_tokens(doc.root());
    // Of the five entries only "<|endoftext|>" is kept. A negative id, non-string content and a
    // missing id each drop their entry, and "a" is dropped as well.
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].id, 9u);
    EXPECT_EQ(tokens[0].content, "<|endoftext|>");
}

TEST(HfLoader, AddedTokensSplitTheText) {
    auto t = from_json_str(R"({"model": {"vocab": {"a": 0, "b": 1, "ab": 2}, "merges": ["a b"]},
        "added_tokens": [{"id": 50, "content": "<e>"}]})");
    ASSERT_TRUE(t.has_value());
    ASSERT_TRUE(t->added_tokens_matcher.has_value());
    // "ab<e>a" splits around the added token: "ab" merges to 2, "<e>" is 50 and the trailing "a"
    // is 0.
    EXPECT_EQ(encode_with_added_tokens(*t, "ab<e>a"), (std::vector<TokenId>{2, 50, 0}));
    t = from_json_str(R"({"model": {"vocab": {"a": 0}, "merges": []}, "added_tokens": []})");
    ASSERT_TRUE(t.has_value());
    // An empty added_tokens list builds no matcher.
    EXPECT_FALSE(t->added_tokens_matcher.has_value());
}

TEST(HfLoader, IdsOutsideTheVocabularyAreHarmless) {
    // Merges naming unknown tokens, added tokens, pad and special ids past the end: the load
    // succeeds, nothing reads outside the vocabulary, and decoding skips ids nothing holds.
    auto t = from_json_str(R"({"model": {"vocab": {"a": 0, "b": 1, "ab": 2},
        "merges": ["a b", "a far", "far b"]},
        "padding": {"pad_id": 99999},
        "post_processor": {"type": "TemplateProcessing", "single": [{"SpecialToken": {"id": "<s>"}}]},
        "added_tokens": [{"id": 4294967295, "content": "<big>"}, {"id": 1, "content": "<s>"}]})");
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->pad_token_id, 99999u);
    // The template's "<s>" resolves through the added token with id 1, not through the vocab.
    EXPECT_EQ(describe(t->post_processor), "Bos 1");
    const std::vector<TokenId> ids = encode_with_added_tokens(*t, "ab<big>ab");
    // 4294967295, the largest 32-bit value, stays the added token's id unchanged.
    EXPECT_EQ(ids, (std::vector<TokenId>{2, 4294967295u, 2}));
    EXPECT_EQ(decode(*t, ids), "ab<big>ab");
    // Ids that nothing holds decode to nothing rather than failing.
    EXPECT_EQ(decode(*t, std::vector<TokenId>{99999, 4000000000u}), "");
}

TEST(HfLoader, VocabularyIdsMustBeZeroToNMinusOne) {
    // Read by position, any other numbering would move tokens to other ids.
    const std::string refused =
        "Invalid format: vocab ids should be the integers 0 to the vocab size - 1, each once";
    const std::string added = R"("added_tokens": [{"id": 5, "content": "<e>"}])";
    struct Case {
        std::string vocab;
        std::string result;
    } cases[] = {
        {R"({"a": 0, "b": 1, "ab": 2})", "loaded"},
        {R"({"b": 1, "a": 0, "ab": 2})", "loaded"},  // listed out of order
        {R"({"a": 0, "b": 1, "zz": 0})", refused},  // repeated id
        {R"({"a": 0, "b": -1})", refused},
        {R"({"a": 0, "b": "1"})", refused},
        {R"({"a": 0, "b": 1.0})", refused},
        {R"({"a": 0, "b": 1.5})", refused},
        {R"({"a": 0, "b": null})", refused},
        {R"({"a": 0, "b": 4294967297})", refused},  // 2^32 + 1: its low bits would be 1
        {R"({"a": 0, "b": 2})", refused},           // gap
        {R"({"a": 1, "b": 2})", refused},           // no 0
        {R"({"a": 0, "b": 1, "c": 3})", refused},
        // Past a gap only added tokens with the same id and text.
        {R"({"a": 0, "b": 1, "<e>": 5})", "loaded"},
        {R"({"a": 0, "b": 1, "<e>": 6})", refused},
        {R"({"a": 0, "b": 1, "<f>": 5})", refused},
        {R"({"a": 0, "<e>": 5, "b": 5})", refused},
    };
    for (const Case& c : cases) {
        const std::string text =
            R"({"model": {"vocab": )" + c.vocab + R"(, "merges": []}, )" + added + "}";
        EXPECT_EQ(load_error(text), c.result) << c.vocab;
    }
    auto t = from_json_str(
        R"({"model": {"vocab": {"a": 0, "b": 1, "<e>": 5}, "merges": ["a <e>"]}, )" + added + "}");
    ASSERT_TRUE(t.has_value());
    // The decoder vocab keeps only the 2 contiguous ids. Id 5 still maps both ways through the
    // added token, and the merge naming "<e>" does not stop the load.
    EXPECT_EQ(vocab_size(t->decoder_vocab), 2u);
    EXPECT_EQ(id_to_token(*t, 5), "<e>");
    EXPECT_EQ(token_to_id(*t, "<e>"), 5u);
    EXPECT_EQ(decode(*t, encode_with_added_tokens(*t, "a<e>b")), "a<e>b");
}

}  // namespace
}  // namespace vorix

/*
 * Tests resolving a model id to a tokenizer through the hub: the alias table, repository id
 * checks, the rule for which endpoints may carry a token, the order in which from_pretrained
 * fetches files, and how added tokens are merged from a repository's tokenizer.json. FakeHub keeps
 * repositories as folders under a temporary root. Its setup() hands from_pretrained a factory
 * whose HubClient resolves each repo:file request to a local path, or returns a "404 repo/file"
 * error. Every factory call and every request is recorded, so each test can assert both the result
 * and the exact sequence of files that were tried.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "binary_format/header.h"
#include "binary_format/writer.h"
#include "fixtures.h"
#include "hf/from_json.h"
#include "hub/alias_table.h"
#include "hub/endpoint.h"
#include "hub/from_pretrained.h"
#include "hub/repo_id.h"

namespace vorix {
namespace {

namespace fs = std::filesystem;

const fs::path kTinyJson = fs::path(VORIX_SOURCE_DIR) / "tests" / "data" / "tiny_tokenizer.json";

// A folder of fake repositories, root/<repo id>/<file>, served through a HubClient that records
// every request.
class FakeHub {
public:
    // The folder name joins the process id and the test name, so separate test processes and
    // separate tests never share a root. remove_all first clears anything left by an earlier run
    // that had the same pid and name.
    FakeHub() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::temp_directory_path() /
                ("vorix_hub_test_" + std::to_string(::getpid()) + "_" + test->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    // Tests that build a FakeHub inside a loop get an empty root on each pass, because the
    // destructor deletes the whole tree.
    ~FakeHub() { fs::remove_all(root_); }

    // A repo such as "org/tiny" becomes the nested folders root/org/tiny, and create_directories
    // makes both levels. Binary mode writes the .tkz bytes unchanged.
    void put(const std::string& repo, const std::string& file, const std::string& bytes) {
        fs::create_directories(root_ / repo);
        std::ofstream(root_ / repo / file, std::ios::binary) << bytes;
    }
    void put_copy(const std::string& repo, const std::string& file, const fs::path& from) {
        fs::create_directories(root_ / repo);
        fs::copy_file(from, root_ / repo / file, fs::copy_options::overwrite_existing);
    }

    // The closure and the client both capture this, so the FakeHub must outlive any client made
    // from it. Counting setups lets a test prove that no client was ever created.
    HubClientSetup setup() {
        return [this]() -> std::expected<HubClient, std::string> {
            ++setups;
            // The request is recorded before the existence check, so misses are logged too. The
            // request log therefore shows every file tried, including those that returned 404.
            return HubClient{[this](std::string_view repo, std::string_view file) -> HubFile {
                requests.push_back(std::string(repo) + ":" + std::string(file));
                const fs::path path = root_ / repo / file;
                if (!fs::exists(path))
                    return std::unexpected("404 " + std::string(repo) + "/" + std::string(file));
                return path.string();
            }};
        };
    }

    int setups = 0;
    std::vector<std::string> requests;

private:
    fs::path root_;
};

// The tiny tokenizer as binary file bytes; `damage` flips a byte of its token_data section.
std::string tiny_tkz(bool damage = false) {
    auto json = from_json(kTinyJson.string());
    auto bytes = write_binary_tokenizer(*json);
    std::string out(bytes->begin(), bytes->end());
    // This damage is what makes the .tkz loader report "Checksum mismatch in token_data" in the
    // damaged-file test.
    if (damage) out[kHeaderSize + 5] ^= 0x20;  // token_data starts right after the header
    return out;
}

// Added tokens of other ids than the tiny tokenizer's, to tell whose tokenizer.json was read.
const std::string kOtherAddedTokens =
    R"({"added_tokens": [{"id": 7, "content": "[CLS]"}, {"id": 8, "content": "[SEP]"}]})";

// [CLS] and [SEP] are added tokens in the tiny tokenizer, while kOtherAddedTokens gives them ids 7
// and 8. The ids for this text therefore show whose tokenizer.json was merged.
const std::string kText = "[CLS]Hello world![SEP]";

// Reference ids: the tiny tokenizer loaded straight from JSON, with its own added tokens.
std::vector<TokenId> json_ids(const std::string& text) {
    return encode_with_added_tokens(*from_json(kTinyJson.string()), text);
}

// The table has 60 entries with 60 distinct keys. Each key has no ASCII capitals and is itself a
// valid repository id, and "vorixers/" plus the entry's repository is valid as well.
TEST(HubAlias, TableHasSixtyUniqueLowerCaseKeys) {
    const auto aliases = model_aliases();
    ASSERT_EQ(aliases.size(), 60u);
    std::set<std::string_view> keys;
    for (const ModelAlias& a : aliases) {
        keys.insert(a.key);
        for (char c : a.key) EXPECT_FALSE(c >= 'A' && c <= 'Z') << a.key;
        EXPECT_FALSE(repo_id_problem(a.key).has_value()) << a.key;
        EXPECT_FALSE(repo_id_problem("vorixers/" + std::string(a.repository)).has_value());
    }
    EXPECT_EQ(keys.size(), 60u);
}

// Lookup is by the whole id after ASCII lowercasing only. "google-bert/bert-base-uncased" misses
// even though "bert-base-uncased" is a key. Surrounding spaces, a trailing slash, a backslash, a
// bare prefix and the capital U+0130 also miss.
TEST(HubAlias, LookupFoldsAsciiCapitalsOnly) {
    struct Case {
        std::string id;
        std::optional<std::string_view> repository;
    };
    const Case cases[] = {
        {"BAAI/bge-base-en-v1.5", "bge-base-en-v1.5"},
        {"baai/bge-base-en-v1.5", "bge-base-en-v1.5"},
        {"bert-base-uncased", "bert-base-uncased"},
        {"BERT-BASE-UNCASED", "bert-base-uncased"},
        {"google-bert/bert-base-uncased", std::nullopt},
        {"Xenova/gpt-4o", "o200k"},
        {"Xenova/gpt-4", "cl100k"},
        {"thenlper/gte-large", "gte-large"},
        {"intfloat/e5-small-v2", "e5-small-v2"},
        {"meta-llama/Llama-3.2-1B", "Llama-3.2-1B"},
        {" baai/bge-en-icl", std::nullopt},
        {"baai/bge-en-icl/", std::nullopt},
        {"baai/bge-en-icl ", std::nullopt},
        {"baai\\bge-en-icl", std::nullopt},
        {"baai/bge", std::nullopt},
        {"\xC4\xB0ntfloat/e5-small-v2", std::nullopt},  // a non-ASCII capital is not folded
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve_model_alias(c.id), c.repository) << c.id;
}

TEST(HubRepoId, AcceptsHubIdsAndRefusesTheRest) {
    for (const char* id : {"gpt2", "openai-community/gpt2", "a/b", "A_1/x.y-z", "_x/_y",
                           "meta-llama/Llama-3.2-1B"})
        EXPECT_FALSE(repo_id_problem(id).has_value()) << id;
    // Each part may be 96 characters long; the refused list below shows a 97-character name
    // failing.
    const std::string longest(96, 'a');
    EXPECT_FALSE(repo_id_problem(longest + "/" + longest).has_value());
    for (const std::string& id :
         {std::string(""), std::string("../x"), std::string("a/b/c"), std::string("a?b"),
          std::string("a\0b", 3), std::string("/x"), std::string("x/"), std::string("a//b"),
          std::string("-a/b"), std::string("a/b."), std::string("a--b"), std::string("a..b"),
          std::string("a/b.git"), std::string("a b"), std::string("caf\xC3\xA9"),
          std::string(".."), std::string("."), std::string("a/" + std::string(97, 'b')),
          std::string("C:\\x")})
        EXPECT_TRUE(repo_id_problem(id).has_value()) << id;
}

// The id is quoted in the message, with NUL and byte 0xFF written as \x00 and \xFF, so the message
// itself holds no raw NUL.
TEST(HubRepoId, TheMessageShowsTheIdWithControlBytesEscaped) {
    const auto problem = repo_id_problem(std::string("a\0b/\xFF", 5));
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find("'a\\x00b/\\xFF'"), std::string::npos) << *problem;
    EXPECT_EQ(problem->find('\0'), std::string::npos);
}

TEST(HubEndpoint, TokenGoesOnlyOverHttpsOrToLoopback) {
    for (const char* url :
         {"https://huggingface.co", "HTTPS://hub.example", "http://127.0.0.1:8080",
          "http://localhost:5000/", "http://LOCALHOST", "http://[::1]:80", "http://127.1.2.3",
          "http://user@127.0.0.1:1/x"})
        EXPECT_TRUE(endpoint_may_carry_token(url)) << url;
    for (const char* url :
         {"http://huggingface.co", "http://hub.example:443", "ftp://127.0.0.1", "huggingface.co",
          "http://127.0.0.1.example.com", "http://localhost.example", "http://128.0.0.1",
          "http://127.0.0.1@evil.example", "http://[::2]", "http://1270.0.0.1", "http://127.0.0",
          "http://127.0.0.1.5", ""})
        EXPECT_FALSE(endpoint_may_carry_token(url)) << url;
}

// With no alias, the repository's own tokenizer.tkz is tried first. After its 404 comes
// tokenizer.json, which also supplies the added-token matcher.
TEST(HubFromPretrained, JsonOnlyRepositoryWithoutAlias) {
    FakeHub hub;
    hub.put_copy("org/tiny", "tokenizer.json", kTinyJson);
    auto loaded = from_pretrained("org/tiny", hub.setup());
    ASSERT_TRUE(loaded.has_value()) << to_string(loaded.error());
    EXPECT_EQ(hub.requests,
              (std::vector<std::string>{"org/tiny:tokenizer.tkz", "org/tiny:tokenizer.json"}));
    auto direct = from_json(kTinyJson.string());
    ASSERT_TRUE(direct.has_value());
    const std::string text = "[CLS]Hello world![SEP] The quick brown fox";
    EXPECT_EQ(encode(*loaded, text, true).ids, encode(*direct, text, true).ids);
    EXPECT_TRUE(loaded->added_tokens_matcher.has_value());
}

// For an alias, the order is: the given id's .tkz, then vorixers/<repository>'s .tkz, then
// tokenizer.json under the id exactly as given, here keeping "BAAI".
TEST(HubFromPretrained, AliasRepositoryIsTriedWithTheAliasCasing) {
    FakeHub hub;
    hub.put_copy("BAAI/bge-base-en-v1.5", "tokenizer.json", kTinyJson);
    auto loaded = from_pretrained("BAAI/bge-base-en-v1.5", hub.setup());
    ASSERT_TRUE(loaded.has_value()) << to_string(loaded.error());
    EXPECT_EQ(hub.requests, (std::vector<std::string>{"BAAI/bge-base-en-v1.5:tokenizer.tkz",
                                                      "vorixers/bge-base-en-v1.5:tokenizer.tkz",
                                                      "BAAI/bge-base-en-v1.5:tokenizer.json"}));
}

// Once the own .tkz loads, the same repository's tokenizer.json is still fetched, only for its
// added tokens. No padding is set.
TEST(HubFromPretrained, OwnTkzWithAddedTokensFromItsTokenizerJson) {
    FakeHub hub;
    hub.put("org/tiny", "tokenizer.tkz", tiny_tkz());
    hub.put_copy("org/tiny", "tokenizer.json", kTinyJson);
    auto loaded = from_pretrained("org/tiny", hub.setup());
    ASSERT_TRUE(loaded.has_value()) << to_string(loaded.error());
    EXPECT_EQ(hub.requests,
              (std::vector<std::string>{"org/tiny:tokenizer.tkz", "org/tiny:tokenizer.json"}));
    EXPECT_EQ(encode_with_added_tokens(*loaded, kText), json_ids(kText));
    EXPECT_FALSE(loaded->padding.has_value());
}

// A missing tokenizer.json after a good .tkz is not an error; the tokenizer just has no
// added-token matcher.
TEST(HubFromPretrained, OwnTkzWithoutTokenizerJsonHasNoAddedTokens) {
    FakeHub hub;
    hub.put("org/tiny", "tokenizer.tkz", tiny_tkz());
    auto loaded = from_pretrained("org/tiny", hub.setup());
    ASSERT_TRUE(loaded.has_value()) << to_string(loaded.error());
    EXPECT_FALSE(loaded->added_tokens_matcher.has_value());
}

// The alias .tkz comes from vorixers, but its tokenizer.json, with ids 7 and 8, is never
// requested. Added tokens come from the named BAAI repository, so the ids match json_ids.
TEST(HubFromPretrained, AliasTkzTakesTheAddedTokensOfTheNamedRepository) {
    FakeHub hub;
    hub.put_copy("BAAI/bge-base-en-v1.5", "tokenizer.json", kTinyJson);
    hub.put("vorixers/bge-base-en-v1.5", "tokenizer.tkz", tiny_tkz());
    hub.put("vorixers/bge-base-en-v1.5", "tokenizer.json", kOtherAddedTokens);
    auto loaded = from_pretrained("BAAI/bge-base-en-v1.5", hub.setup());
    ASSERT_TRUE(loaded.has_value()) << to_string(loaded.error());
    EXPECT_EQ(hub.requests, (std::vector<std::string>{"BAAI/bge-base-en-v1.5:tokenizer.tkz",
                                                      "vorixers/bge-base-en-v1.5:tokenizer.tkz",
                                                      "BAAI/bge-base-en-v1.5:tokenizer.json"}));
    EXPECT_EQ(encode_with_added_tokens(*loaded, kText), json_ids(kText));
}

// For bert-base-uncased, its own .tkz misses first and the damaged file is found under vorixers.
// In both cases the last request is that .tkz, so the checksum error stops the load before
// tokenizer.json is tried.
TEST(HubFromPretrained, DamagedTkzEndsTheCallWithoutTryingTokenizerJson) {
    for (const std::string repo : {"org/tiny", "bert-base-uncased"}) {
        FakeHub hub;
        const std::string tkz_repo = repo == "org/tiny" ? repo : "vorixers/bert-base-uncased";
        hub.put(tkz_repo, "tokenizer.tkz", tiny_tkz(true));
        hub.put_copy(repo, "tokenizer.json", kTinyJson);
        auto loaded = from_pretrained(repo, hub.setup());
        ASSERT_FALSE(loaded.has_value()) << repo;
        EXPECT_EQ(to_string(loaded.error()),
                  "failed to load .tkz tokenizer: Checksum mismatch in token_data");
        EXPECT_EQ(hub.requests.back(), tkz_repo + ":tokenizer.tkz");
    }
}

// A missing file is reported as a download failure. Unparsable or malformed JSON is reported as a
// load failure, with the parser's message.
TEST(HubFromPretrained, Failures) {
    struct Case {
        std::string repo;
        std::string json;  // empty: no tokenizer.json
        std::string message;
    };
    const Case cases[] = {
        {"org/none", "", "failed to download tokenizer: 404 org/none/tokenizer.json"},
        {"google-bert/bert-base-uncased", "",
         "failed to download tokenizer: 404 google-bert/bert-base-uncased/tokenizer.json"},
        {"org/bad", "{\"model\": ",
         "failed to load tokenizer: JSON error: expected value at line 1 column 11"},
        {"org/wrong", "{\"model\": {\"type\": \"BPE\", \"vocab\": 5}}",
         "failed to load tokenizer: Invalid format: vocab should be object"},
    };
    for (const Case& c : cases) {
        FakeHub hub;
        if (!c.json.empty()) hub.put(c.repo, "tokenizer.json", c.json);
        auto loaded = from_pretrained(c.repo, hub.setup());
        ASSERT_FALSE(loaded.has_value()) << c.repo;
        EXPECT_EQ(to_string(loaded.error()), c.message);
        EXPECT_EQ(hub.requests.size(), 2u) << c.repo;  // no alias: own .tkz, then tokenizer.json
    }
}

// Whatever the setup factory returns as an error becomes a PretrainedApiInit, with the text
// appended to its message.
TEST(HubFromPretrained, ClientSetupFailureIsApiInit) {
    auto loaded = from_pretrained("org/x", [] {
        return std::expected<HubClient, std::string>(std::unexpected("no cache folder"));
    });
    ASSERT_FALSE(loaded.has_value());
    EXPECT_TRUE(std::holds_alternative<PretrainedApiInit>(loaded.error()));
    EXPECT_EQ(to_string(loaded.error()),
              "failed to initialize HuggingFace Hub API: no cache folder");
}

// The id check runs before the factory is called: setups stays 0 and no request is made.
TEST(HubFromPretrained, InvalidIdsAreRefusedBeforeTheClientIsSetUp) {
    for (const std::string& id : {std::string("../x"), std::string("a/b/c"), std::string("a?b"),
                                 std::string("a\0b", 3), std::string("")}) {
        FakeHub hub;
        auto loaded = from_pretrained(id, hub.setup());
        ASSERT_FALSE(loaded.has_value());
        EXPECT_TRUE(to_string(loaded.error()).starts_with("failed to download tokenizer: invalid "
                                                          "repository id '"))
            << to_string(loaded.error());
        EXPECT_EQ(hub.setups, 0);
        EXPECT_TRUE(hub.requests.empty());
    }
}

// Only 300 "<x>" and 303 "<z>" are merged. "y" is a single byte, and the ids -1 and 302.0 are not
// non-negative integers, so those contents encode as plain byte ids. An unrelated bad "model"
// field does not block the merge, and only tokenizer.json is requested.
TEST(HubMergeAddedTokens, TakesTwoByteAndLongerTokensFromTheRepository) {
    FakeHub hub;
    hub.put("org/m", "tokenizer.json",
            R"({"added_tokens": [{"id": 300, "content": "<x>"}, {"id": 301, "content": "y"},
                                 {"id": -1, "content": "<neg>"}, {"id": 302.0, "content": "<f>"},
                                 {"id": 303, "content": "<z>"}], "model": 7})");
    Tokenizer t = testing::simple_tokenizer(testing::byte_level_tokens({}), {});
    const auto client = hub.setup()();
    merge_added_tokens_from_repo(t, *client, "org/m");
    ASSERT_TRUE(t.added_tokens_matcher.has_value());
    EXPECT_EQ(encode_with_added_tokens(t, "<x>y<z><neg><f>"),
              (std::vector<TokenId>{300, 'y', 303, '<', 'n', 'e', 'g', '>', '<', 'f', '>'}));
    EXPECT_EQ(hub.requests, (std::vector<std::string>{"org/m:tokenizer.json"}));
}

// Each of these leaves the matcher unset: no file, truncated JSON, invalid UTF-8 content,
// added_tokens that is not an array, no added_tokens key, only a one-byte token, and trailing text
// after valid JSON.
TEST(HubMergeAddedTokens, AnythingUnusableLeavesTheTokenizerUnchanged) {
    const std::string bad_utf8 = "{\"added_tokens\": [{\"id\": 300, \"content\": \"\xFF\xFE\"}]}";
    for (const std::string& json :
         {std::string("missing"), std::string("{\"added_tokens\": "), bad_utf8,
          std::string("{\"added_tokens\": {}}"), std::string("{}"),
          std::string("{\"added_tokens\": [{\"id\": 1, \"content\": \"a\"}]}"),
          std::string("{\"added_tokens\": []} x")}) {
        FakeHub hub;
        if (json != "missing") hub.put("org/m", "tokenizer.json", json);
        Tokenizer t = testing::simple_tokenizer(testing::byte_level_tokens({}), {});
        // The factory is called right away and its client dereferenced; FakeHub's factory never
        // returns an error.
        merge_added_tokens_from_repo(t, *hub.setup()(), "org/m");
        EXPECT_FALSE(t.added_tokens_matcher.has_value()) << json;
    }
}

}  // namespace
}  // namespace vorix

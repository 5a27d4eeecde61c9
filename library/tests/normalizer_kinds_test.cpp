/*
 * Table-driven checks of apply_normalizer for each NormalizerKind. Every row gives an input, the
 * exact expected bytes, and whether the result must be a view of the input itself or a newly owned
 * string. A second test overwrites the input after the call to check that an owned result keeps
 * its own bytes. A third feeds every kind every prefix of a mixed text, each copied into a buffer
 * of exactly that size, and bounds the output length. The sanitizer build then catches any read
 * past the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "normalizer/normalizer.h"

namespace vorix {
namespace {

// One table row; a row with borrowed set also requires the result to point at the input's own
// storage.
struct Case {
    NormalizerKind kind;
    std::string input;
    std::string output;
    bool borrowed;  // the input itself comes back
};

// Renders printable ASCII bytes as themselves and every other byte as \xNN, so failure messages
// show control bytes and multi-byte UTF-8 readably.
std::string show(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[8];
            // "%02X" prints the byte as two uppercase hex digits; "\xNN" plus the terminator needs
            // five of the eight bytes.
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

// Three bytes long, so each marker adds three bytes to the output where it replaces a one-byte
// space.
const std::string kMeta = "\xE2\x96\x81";  // U+2581

TEST(NormalizerKinds, EdgeCases) {
    using K = NormalizerKind;
    // The rows pin down each kind's boundaries. MetaspacePrepend gives "ab" a leading marker but
    // not a text starting with a tab, and turns a leading space into the marker rather than adding
    // another. MetaspacePrependAlways does add one there, so " a" gets two. The Nfkc and Nfkd
    // kinds turn a whitespace run into a single marker, drop a trailing one and put one in front.
    // BertClean never collapses spaces.
    const Case cases[] = {
        // Identity
        {K::Identity, "", "", true},
        {K::Identity, "A \t\x01 \xC3\xA9", "A \t\x01 \xC3\xA9", true},

        // MetaspacePrepend
        {K::MetaspacePrepend, "", "", true},
        {K::MetaspacePrepend, "a b", kMeta + "a" + kMeta + "b", false},
        {K::MetaspacePrepend, " a", kMeta + "a", false},
        {K::MetaspacePrepend, "\ta b", "\ta" + kMeta + "b", false},
        {K::MetaspacePrepend, "\tab", "\tab", true},
        {K::MetaspacePrepend, "  ", kMeta + kMeta, false},
        {K::MetaspacePrepend, "ab", kMeta + "ab", false},
        // Past the string's inline buffer: the output is sized exactly.
        {K::MetaspacePrepend, "Hello world", kMeta + "Hello" + kMeta + "world", false},

        // MetaspacePrependAlways: a marker in front of every non-empty text.
        {K::MetaspacePrependAlways, "", "", true},
        {K::MetaspacePrependAlways, "ab", kMeta + "ab", false},
        {K::MetaspacePrependAlways, " a", kMeta + kMeta + "a", false},
        {K::MetaspacePrependAlways, "  ", kMeta + kMeta + kMeta, false},
        {K::MetaspacePrependAlways, "\ta b", kMeta + "\ta" + kMeta + "b", false},
        {K::MetaspacePrependAlways, "Hello world", kMeta + "Hello" + kMeta + "world", false},

        // MetaspaceReplace
        {K::MetaspaceReplace, "abc", "abc", true},
        {K::MetaspaceReplace, " a  b", kMeta + "a" + kMeta + kMeta + "b", false},
        {K::MetaspaceReplace, "", "", true},
        {K::MetaspaceReplace, "one two three", "one" + kMeta + "two" + kMeta + "three", false},
        // Blocks of eight bytes with and without spaces, then a tail.
        {K::MetaspaceReplace, "abcdefgh  ijklmnopqrstuvw x",
         "abcdefgh" + kMeta + kMeta + "ijklmnopqrstuvw" + kMeta + "x", false},

        // NfkcMetaspace
        {K::NfkcMetaspace, "", "", true},
        {K::NfkcMetaspace, "   ", kMeta, false},
        {K::NfkcMetaspace, " Hello\xE2\x80\x8Bworld ", kMeta + "Hello" + kMeta + "world", false},
        {K::NfkcMetaspace, "a\x0B" "b", kMeta + "ab", false},
        {K::NfkcMetaspace, "a\x0C" "b", kMeta + "a" + kMeta + "b", false},
        {K::NfkcMetaspace, "a\xC2\x85" "b", kMeta + "ab", false},           // U+0085 removed
        {K::NfkcMetaspace, std::string("a \0\t\xEF\xBF\xBD" "b", 8), kMeta + "a" + kMeta + "b",
         false},
        {K::NfkcMetaspace, "\xEF\xAC\x81 \xE2\x91\xA0", kMeta + "fi" + kMeta + "1", false},
        {K::NfkcMetaspace, "a\xE3\x80\x80\xC2\xA0" "b", kMeta + "a" + kMeta + "b", false},
        {K::NfkcMetaspace, "\x01\x02", kMeta, false},

        // NfkdLowercaseMetaspace
        {K::NfkdLowercaseMetaspace, "", "", true},
        {K::NfkdLowercaseMetaspace, "\xC3\x87" "a  Va", kMeta + "ca" + kMeta + "va", false},
        {K::NfkdLowercaseMetaspace, "\xE2\x91\xA0", kMeta + "1", false},
        {K::NfkdLowercaseMetaspace, "   ", kMeta, false},
        {K::NfkdLowercaseMetaspace, "a\x0B" "b\x0C" "c", kMeta + "abc", false},
        {K::NfkdLowercaseMetaspace, "A\tB\nC\r", kMeta + "a" + kMeta + "b" + kMeta + "c", false},
        {K::NfkdLowercaseMetaspace, "\xCE\xA3\xCE\xA3", kMeta + "\xCF\x83\xCF\x83", false},
        {K::NfkdLowercaseMetaspace, "x\xE2\x80\xA8y", kMeta + "x" + kMeta + "y", false},

        // BertClean
        {K::BertClean, std::string("a\xC2\xA0" "b\0c", 6), "a bc", false},
        {K::BertClean, "a\tb", "a b", false},
        {K::BertClean, "Hello, World!", "Hello, World!", true},
        {K::BertClean, "caf\xC3\xA9 \xE4\xB8\xAD", "caf\xC3\xA9 \xE4\xB8\xAD", true},
        {K::BertClean, "a\xE2\x80\xA8" "b", "a\xE2\x80\xA8" "b", true},      // U+2028 is kept
        {K::BertClean, "\xC3\xA9\xE2\x80\x8B\xEF\xBB\xBF\xC2\x85x", "\xC3\xA9x", false},
        {K::BertClean, "\xC3\xA9\xE3\x80\x80x\x7F", "\xC3\xA9 x", false},
        {K::BertClean, "\xEE\x80\x80\xCD\xB8\xEF\xBF\xBD", "", false},     // Co, Cn, U+FFFD
        {K::BertClean, "  a  ", "  a  ", true},                            // no collapsing

        // BertLowercase
        {K::BertLowercase, "H\xC3\xA9llo\tWorld\x7F", "hello world", false},
        {K::BertLowercase, "ABC", "abc", false},
        {K::BertLowercase, "abc, 123!", "abc, 123!", true},
        {K::BertLowercase, "\xC4\xB0", "i", false},
        {K::BertLowercase, "\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x83", false},
        {K::BertLowercase, "\xE1\xBA\x9E", "\xC3\x9F", false},             // U+1E9E to U+00DF
        {K::BertLowercase, "\xE4\xB8\xAD\xC2\xA0X", "\xE4\xB8\xAD x", false},
        {K::BertLowercase, "a\xE2\x80\xA9" "B", "a\xE2\x80\xA9" "b", false},  // U+2029 is kept
        // A spacing mark (Mc) stays, a nonspacing one (Mn) goes.
        {K::BertLowercase, "\xE0\xA4\x95\xE0\xA4\xBF", "\xE0\xA4\x95\xE0\xA4\xBF", false},
        {K::BertLowercase, "\xE0\xA4\x95\xE0\xA5\x8D", "\xE0\xA4\x95", false},

        // Nfc
        {K::Nfc, "caf\xC3\xA9", "caf\xC3\xA9", true},
        {K::Nfc, "e\xCC\x81", "\xC3\xA9", false},
        {K::Nfc, "plain ascii", "plain ascii", true},
        {K::Nfc, "\xEF\xAC\x81", "\xEF\xAC\x81", true},  // NFC keeps the ligature
        {K::Nfc, "a\xCC\x81\xCC\xA3", "\xE1\xBA\xA1\xCC\x81", false},      // reordered, composed
    };
    // Each row is checked three ways: the bytes, the owned flag, and for borrowed rows the data
    // pointer.
    for (const Case& c : cases) {
        const NormalizedText out = apply_normalizer(c.kind, c.input);
        const auto kind = static_cast<int>(c.kind);
        EXPECT_EQ(show(out.view()), show(c.output))
            << "kind " << kind << " input " << show(c.input);
        // The flag must match the row exactly: a row expected borrowed that comes back owned fails
        // even when the bytes agree, and so does the reverse.
        EXPECT_EQ(!out.is_owned, c.borrowed) << "kind " << kind << " input " << show(c.input);
        if (!out.is_owned) {
            // An equal copy is not enough; a borrowed result must view the very bytes of c.input.
            EXPECT_EQ(out.view().data(), c.input.data()) << "kind " << kind;
        }
    }
}

// Uses BertLowercase because it both lowercases and drops the accent, so the result must be owned:
// "Café au lait" becomes "cafe au lait".
TEST(NormalizerKinds, OwnedOutputOutlivesInput) {
    std::string input = "Caf\xC3\xA9 au lait";
    const NormalizedText out = apply_normalizer(NormalizerKind::BertLowercase, input);
    // Same length, so the string's storage is overwritten in place; a result still viewing it
    // would now read x's instead of the expected text.
    input.assign(input.size(), 'x');
    EXPECT_EQ(out.view(), "cafe au lait");
}

// Texts cut inside a character are not valid UTF-8 and never reach a normalizer, but even then
// nothing past the end may be read: each cut is copied into a buffer of exactly its size, so the
// sanitizer build reports any read beyond it.
TEST(NormalizerKinds, NoReadPastTheEnd) {
    // Mixes one-, two-, three- and four-byte sequences, a combining mark, a tab and a line
    // separator, so some cuts split each length of sequence.
    const std::string text = "A\xC3\xA9 \xE4\xB8\xAD\t\xF0\x9F\x98\x80" "e\xCC\x81 \xE2\x80\xA8";
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        // A cut of 0 gives a valid zero-length allocation; any read of it is past the end.
        const auto buffer = std::make_unique<char[]>(cut);
        std::memcpy(buffer.get(), text.data(), cut);
        // Kinds 0 to 7 are cast straight from the loop counter, so each of those eight values gets
        // every cut.
        for (int kind = 0; kind < 8; ++kind) {
            const std::string_view piece(buffer.get(), cut);
            const NormalizedText out = apply_normalizer(static_cast<NormalizerKind>(kind), piece);
            // Allows at most four output bytes per input byte plus three more, room for one
            // leading three-byte marker. For cut 0 that is three bytes.
            EXPECT_LE(out.view().size(), 4 * cut + 3);
        }
    }
}

}  // namespace
}  // namespace vorix

/*
 * Encodes Bert-normalized text into WordPiece ids one character at a time, from a table that
 * records, for every code point, its normalized bytes and what the Bert scanner does with it. The
 * table is split per normalizer into blocks of 256 entries. compute builds each block the first
 * time it is needed, and the block is published through an atomic slot so every thread shares one
 * copy for the life of the process. encode_bert_by_chars appends each looked-up character's bytes
 * to a thread-local word buffer and cuts words at Space and Alone entries. Full batches of words
 * go to encode_padded_words, and a Complex character makes the call give up before anything
 * reaches `out`.
 */
#include "tokenizer/bert_chars.h"

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include <unicode/normalizer2.h>

#include "common/utf8.h"
#include "core/iter.h"
#include "unicode/unicode.h"

namespace vorix {

namespace {

// Each block holds 1 << 8 = 256 code points; 0x110000 >> 8 = 4352 blocks cover every code point up
// to 0x10FFFF.
constexpr unsigned kBlockShift = 8;
constexpr unsigned kBlocks = 0x110000 >> kBlockShift;

using Block = std::array<BertChar, 1u << kBlockShift>;

// Picks the table row. Every kind other than the two Bert ones, Identity included, shares row 2.
int kind_index(NormalizerKind kind) {
    switch (kind) {
        case NormalizerKind::BertLowercase:
            return 0;
        case NormalizerKind::BertClean:
            return 1;
        default:
            return 2;
    }
}

// Static storage starts every slot as null, which means "not built yet". Once a block is stored it
// is never freed.
std::atomic<const Block*> g_blocks[3][kBlocks];

// Collects the pieces the Bert scanner makes of `text`; compute uses them to classify a
// character's normalized output.
std::vector<std::string_view> bert_pieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    for_each_piece(PreTokenizerKind::Bert, text, nullptr,
                   [&](std::string_view piece) { pieces.push_back(piece); });
    return pieces;
}

// Whether the decomposition of `cp` holds a combining mark that decomposing text may move past
// another and that accent stripping keeps: then the character is not independent of its
// neighbours.
bool keeps_reorderable_mark(char32_t cp) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    // When the NFD instance cannot be had, the character counts as holding such a mark, so compute
    // leaves it Complex.
    if (U_FAILURE(status) || nfd == nullptr) return true;
    icu::UnicodeString decomposed;
    // With no decomposition, the character itself is the only one checked.
    if (!nfd->getDecomposition(static_cast<UChar32>(cp), decomposed))
        decomposed = icu::UnicodeString(static_cast<UChar32>(cp));
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        // A mark counts only if it has a nonzero combining class, is not of category Mn and lies
        // outside U+0300..U+036F.
        if (nfd->getCombiningClass(c) != 0 &&
            unicode::general_category(static_cast<char32_t>(c)) != unicode::GeneralCategory::Mn &&
            !(c >= 0x300 && c <= 0x36F))
            return true;
    }
    return false;
}

// The entry starts Complex and is upgraded only when a test below passes, so any case not
// recognised falls back to the slow path.
BertChar compute(NormalizerKind kind, char32_t cp) {
    BertChar e{};
    e.cls = BertCharClass::Complex;
    if (cp >= 0xD800 && cp <= 0xDFFF) return e;
    // The mark check is made only for BertLowercase.
    if (kind == NormalizerKind::BertLowercase && keeps_reorderable_mark(cp)) return e;
    std::string one;
    append_utf8(one, cp);
    const NormalizedText normalized = apply_normalizer(kind, one);
    const std::string_view out = normalized.view();
    // Output that does not fit the 14 bytes stays Complex.
    if (out.size() > sizeof e.bytes) return e;
    out.copy(e.bytes, out.size());
    e.len = static_cast<std::uint8_t>(out.size());
    // The normalizer removed the character: Word with len 0, so it adds nothing to the word around
    // it.
    if (out.empty()) {
        e.cls = BertCharClass::Word;
        return e;
    }
    // Its class is what the scanner does with it between two letters.
    const std::string framed = "a" + std::string(out) + "a";
    const std::vector<std::string_view> within = bert_pieces(framed);
    const std::vector<std::string_view> alone = bert_pieces(out);
    // Examples: "b" framed as "aba" gives one piece of length 3, so it is Word. " " gives "a" and
    // "a", and no pieces alone, so it is Space. "," gives "a", ",", "a", and "," alone, so it is
    // Alone.
    if (within.size() == 1 && within[0].size() == framed.size()) {
        e.cls = BertCharClass::Word;
    } else if (alone.empty() && within.size() == 2) {
        e.cls = BertCharClass::Space;
    } else if (alone.size() == 1 && alone[0] == out && within.size() == 3 && within[1] == out) {
        e.cls = BertCharClass::Alone;
    }
    return e;
}

const Block& block(NormalizerKind kind, unsigned index) {
    std::atomic<const Block*>& slot = g_blocks[kind_index(kind)][index];
    // Fast path: the acquire load pairs with the release in the exchange below, so the block's
    // entries are seen fully built.
    if (const Block* b = slot.load(std::memory_order_acquire)) return *b;
    auto fresh = std::make_unique<Block>();
    for (unsigned i = 0; i < fresh->size(); ++i)
        (*fresh)[i] = compute(kind, static_cast<char32_t>((index << kBlockShift) | i));
    const Block* expected = nullptr;
    // Another thread may have built the same block meanwhile: the first one stays.
    if (slot.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel))
        return *fresh.release();
    return *expected;
}

}  // namespace

bool encode_bert_by_chars(const WordPieceEncoder& wp, NormalizerKind kind, std::string_view text,
                          std::vector<TokenId>& out) {
    // Only these kinds have table rows that the scanner rules above hold for.
    if (kind != NormalizerKind::BertLowercase && kind != NormalizerKind::BertClean &&
        kind != NormalizerKind::Identity)
        return false;
    // The words of a batch one after another, with room for one more character and the key
    // loads past the last; the ids so far.
    thread_local std::vector<char> word_buffer;
    thread_local std::vector<TokenId> id_buffer;
    // words_end keeps kRoom bytes free past `used`, so the 16-byte copy of a whole BertChar and
    // the padded reads past the last word stay inside the buffer.
    constexpr std::size_t kRoom = sizeof(BertChar) + kWordPadding;
    if (word_buffer.size() < 4096) word_buffer.resize(4096);
    if (id_buffer.size() < 4096) id_buffer.resize(4096);
    char* words = word_buffer.data();
    std::size_t words_end = word_buffer.size() - kRoom;  // bytes may be added while used <= it
    std::size_t used = 0;
    std::size_t word_start = 0;
    WordSpan spans[kWordBatch];
    std::size_t count = 0;
    std::size_t ids = 0;
    WordMemo& memo = word_memo();
    const auto run_batch = [&] {
        // Makes room for the ids so far plus `used` plus kMemoIds, doubling the need to spread the
        // cost of growth. It resizes before taking `first`, since a resize moves the data.
        if (id_buffer.size() < ids + used + kMemoIds) id_buffer.resize(2 * (ids + used + kMemoIds));
        TokenId* const first = id_buffer.data();
        ids = static_cast<std::size_t>(
            encode_padded_words(wp, memo, words, spans, count, first + ids) - first);
        count = 0;
        // The words are encoded, so the word buffer is reused from its start.
        used = word_start = 0;
    };
    const auto end_word = [&] {
        // An empty word is not queued, so a run of spaces or a space after an Alone character adds
        // no span.
        if (used == word_start) return;
        spans[count++] = WordSpan{word_start, used - word_start};
        word_start = used;
        if (count == kWordBatch) run_batch();
    };
    // Block 0 holds all of ASCII, so a byte below 0x80 indexes it directly.
    const Block& ascii = block(kind, 0);
    // The block of the last character: text of one script stays within a few blocks.
    unsigned last_index = 0;
    const Block* last = &ascii;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t pos = 0; pos < n;) {
        const BertChar* e = nullptr;
        if (bytes[pos] < 0x80) {
            e = &ascii[bytes[pos]];
            ++pos;
        } else {
            const DecodedChar c = decode_utf8(text, pos);
            pos += c.len;
            // A decoded value past 0x10FFFF has no block, so the call gives up.
            if (c.cp > 0x10FFFF) return false;
            const unsigned index = static_cast<unsigned>(c.cp >> kBlockShift);
            if (index != last_index) {
                last = &block(kind, index);
                last_index = index;
            }
            // The low 8 bits pick the entry: U+00E9 is entry 0xE9 of block 0.
            e = &(*last)[c.cp & ((1u << kBlockShift) - 1)];
        }
        if (e->cls == BertCharClass::Complex) return false;
        if (e->cls == BertCharClass::Space) {
            end_word();
            continue;
        }
        // An Alone character ends the word before it here and its own word after the copy, so it
        // always forms a word of its own.
        if (e->cls == BertCharClass::Alone) end_word();
        // Growth is checked before the copy so the full 16-byte write fits. Resizing moves the
        // data, so `words` and the limit are refreshed.
        if (used > words_end) {
            word_buffer.resize(2 * word_buffer.size());
            words = word_buffer.data();
            words_end = word_buffer.size() - kRoom;
        }
        // All 16 bytes are copied, but `used` advances only by len; the next character overwrites
        // the excess.
        std::memcpy(words + used, e->bytes, sizeof *e);
        used += e->len;
        if (e->cls == BertCharClass::Alone) end_word();
    }
    end_word();
    if (count != 0) run_batch();
    out.insert(out.end(), id_buffer.data(), id_buffer.data() + ids);
    // Buffers grown by one large text are released rather than kept per thread; the next call
    // resizes them back to 4096.
    if (id_buffer.size() > (std::size_t{1} << 18)) std::vector<TokenId>().swap(id_buffer);
    if (word_buffer.size() > (std::size_t{1} << 16)) std::vector<char>().swap(word_buffer);
    return true;
}

}  // namespace vorix

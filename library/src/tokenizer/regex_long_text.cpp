#include "tokenizer/regex_long_text.h"

#include <algorithm>
#include <variant>

#include "common/parallel.h"
#include "common/utf8.h"
#include "normalizer/metaspace.h"

namespace vorix {

namespace {

// A part shorter than this costs more in its start and join than it saves.
constexpr std::size_t kMinPartBytes = 2048;
// How far past its wanted start a part looks for a space to start at.
constexpr std::size_t kStartSearchBytes = 256;
// A part remembers the pieces that start this close to its start, and at least its first few,
// as the places where the previous part's pieces may meet it.
constexpr std::size_t kMarkBytes = 4096;
constexpr std::size_t kMinMarks = 64;

// Where a piece of a part starts, and how many of the part's ids come before it.
struct PieceMark {
    std::size_t pos = 0;
    std::size_t ids_before = 0;
};

struct ScanPart {
    std::vector<TokenId> ids;
    std::vector<PieceMark> marks;
    std::size_t end = 0;  // the end of the part's last piece, the first piece end at or past `stop`
};


// The pieces of `text` from `start` (a character boundary) until a piece ends at or past `stop`,
// encoded with `model`.
template <class Model>
ScanPart scan_part(const Model& model, const RegexPreTokenizer& regex, std::string_view text,
                   std::size_t start, std::size_t stop) {
    ScanPart part;
    std::size_t pos = start;
    while (pos < stop) {
        if (pos - start < kMarkBytes || part.marks.size() < kMinMarks)
            part.marks.push_back({pos, part.ids.size()});
        const std::size_t end = regex_next_piece(regex, text, pos);
        encode_model_piece_into(model, text.substr(pos, end - pos), part.ids);
        pos = end;
    }
    part.end = pos;
    return part;
}

// Joins the parts into `out`: the ids of the pieces of the whole text from 0, as one scan gives.
template <class Model>
void join_parts(const Model& model, const RegexPreTokenizer& regex, std::string_view text,
                const std::vector<ScanPart>& parts, std::vector<TokenId>& out) {
    std::size_t total = out.size();
    for (const ScanPart& part : parts) total += part.ids.size();
    out.reserve(total);
    std::size_t pos = 0;  // always where a piece of the whole text starts
    for (const ScanPart& part : parts) {
        // Before this part's end, pos lies at or past the part's start: the earlier parts end
        // at or past it.
        auto mark = std::ranges::lower_bound(part.marks, pos, {}, &PieceMark::pos);
        while (pos < part.end) {
            if (mark != part.marks.end() && mark->pos == pos) {
                const auto from = static_cast<std::ptrdiff_t>(mark->ids_before);
                out.insert(out.end(), part.ids.begin() + from, part.ids.end());
                pos = part.end;
                break;
            }
            // Not in step with this part yet: one more piece on this thread.
            const std::size_t end = regex_next_piece(regex, text, pos);
            encode_model_piece_into(model, text.substr(pos, end - pos), out);
            pos = end;
            while (mark != part.marks.end() && mark->pos < pos) ++mark;
        }
    }
}

// The normalized stretch, as one thread makes it. The marker normalizers rewrite each space on its
// own and treat only the text's start apart: their parts are normalized side by side, the first
// as the text's start and the others as its inside, and joined.
NormalizedText normalize_whole(NormalizerKind kind, std::string_view stretch, std::size_t parts) {
    const bool marker = kind == NormalizerKind::MetaspacePrepend ||
                        kind == NormalizerKind::MetaspacePrependAlways ||
                        kind == NormalizerKind::MetaspaceReplace;
    if (!marker || parts < 2) return apply_normalizer(kind, stretch);
    // Any character boundary serves as a cut; the scans' starts are such boundaries.
    std::vector<std::size_t> cuts = regex_scan_starts(stretch, parts);
    cuts.push_back(stretch.size());
    const std::vector<NormalizedText> normalized =
        run_scoped<NormalizedText>(cuts.size() - 1, [&](std::size_t i) {
            const std::string_view part = stretch.substr(cuts[i], cuts[i + 1] - cuts[i]);
            return i == 0 ? apply_normalizer(kind, part) : replace_spaces_with_metaspace(part);
        });
    std::size_t total = 0;
    for (const NormalizedText& n : normalized) total += n.view().size();
    std::string out;
    out.reserve(total);
    for (const NormalizedText& n : normalized) out.append(n.view());
    return NormalizedText::own(std::move(out));
}

bool is_scan_start(std::string_view text, std::size_t pos) {
    return text[pos] == ' ' || text.substr(pos).starts_with(kMetaspace);
}

}  // namespace

std::vector<std::size_t> regex_scan_starts(std::string_view normalized, std::size_t parts) {
    std::vector<std::size_t> starts{0};
    const std::size_t n = normalized.size();
    if (parts < 2) return starts;
    for (std::size_t i = 1; i < parts; ++i) {
        std::size_t pos = std::max(i * (n / parts), starts.back() + 1);
        while (pos < n && is_utf8_continuation(static_cast<unsigned char>(normalized[pos])))
            ++pos;
        const std::size_t limit = std::min(n, pos + kStartSearchBytes);
        std::size_t at = pos;
        while (at < limit && !is_scan_start(normalized, at)) ++at;
        if (at < limit) pos = at;
        if (pos >= n) break;
        starts.push_back(pos);
    }
    return starts;
}

bool encode_regex_long_text_into(const Tokenizer& tokenizer, std::string_view stretch,
                                 std::uint64_t threads, std::vector<TokenId>& out) {
    if (tokenizer.regex == nullptr || threads < 2 || stretch.size() / kMinPartBytes < 2)
        return false;
    const RegexPreTokenizer& regex = *tokenizer.regex;
    // Never part by part as if each were a text: a normalizer may treat the text's start apart.
    const NormalizedText normalized = normalize_whole(
        tokenizer.normalizer_kind, stretch,
        static_cast<std::size_t>(std::min<std::uint64_t>(threads, stretch.size() / kMinPartBytes)));
    const std::string_view text = normalized.view();
    const auto parts_wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(threads, text.size() / kMinPartBytes));
    const std::vector<std::size_t> starts = regex_scan_starts(text, parts_wanted);
    if (starts.size() < 2) {
        encode_pretokenized_into(tokenizer.encoder, PreTokenizerKind::Regex, &regex, text, out);
        return true;
    }
    std::visit(
        [&](const auto& model) {
            const std::vector<ScanPart> parts =
                run_scoped<ScanPart>(starts.size(), [&](std::size_t i) {
                    const std::size_t stop = i + 1 < starts.size() ? starts[i + 1] : text.size();
                    return scan_part(model, regex, text, starts[i], stop);
                });
            join_parts(model, regex, text, parts, out);
        },
        tokenizer.encoder.model);
    return true;
}

}  // namespace vorix

"""Writes tiny_tokenizer.json, the small byte-level BPE tokenizer the Python tests load.

    .venv/bin/python tests/data/make_tiny_tokenizer.py

Trained with the `tokenizers` package on the short text below: 256 byte tokens, a few hundred
merges, the added tokens [PAD] (0), [CLS] (1) and [SEP] (2), and a [CLS] ... [SEP] template.
"""

from pathlib import Path

from tokenizers import Tokenizer, decoders, models, pre_tokenizers, processors, trainers

TEXT = """\
The quick brown fox jumps over the lazy dog. A tokenizer turns text into token ids and back.
Tokenizers for language models split the text into pieces, then merge bytes into tokens.
Hello world! Hello, tokenizer. The token ids are numbers; the numbers become text again.
Padding makes every encoding of a batch equally long, and truncation cuts long ones short.
Caf\u00e9, na\u00efve, \u00fcber, \u65e5\u672c\u8a9e, emoji \U0001f600 and digits 0123456789.
"""


def main() -> None:
    tokenizer = Tokenizer(models.BPE())
    tokenizer.pre_tokenizer = pre_tokenizers.ByteLevel(add_prefix_space=False)
    tokenizer.decoder = decoders.ByteLevel()
    trainer = trainers.BpeTrainer(
        vocab_size=500,
        special_tokens=["[PAD]", "[CLS]", "[SEP]"],
        initial_alphabet=pre_tokenizers.ByteLevel.alphabet(),
        show_progress=False,
    )
    tokenizer.train_from_iterator([TEXT] * 4, trainer)
    cls_id = tokenizer.token_to_id("[CLS]")
    sep_id = tokenizer.token_to_id("[SEP]")
    tokenizer.post_processor = processors.TemplateProcessing(
        single="[CLS] $A [SEP]",
        pair="[CLS] $A [SEP] $B:1 [SEP]:1",
        special_tokens=[("[CLS]", cls_id), ("[SEP]", sep_id)],
    )
    out = Path(__file__).resolve().parent / "tiny_tokenizer.json"
    tokenizer.save(str(out), pretty=False)
    print(f"wrote {out} ({out.stat().st_size} bytes, vocab {tokenizer.get_vocab_size()})")


if __name__ == "__main__":
    main()

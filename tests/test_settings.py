"""Padding and truncation settings and the four attributes of Tokenizer."""

import pytest

import vorix

DEFAULT_PADDING = {
    "length": None,
    "pad_to_multiple_of": None,
    "pad_id": 0,
    "pad_type_id": 0,
    "direction": "right",
}


def test_new_tokenizer_has_both_settings_off(tiny):
    assert tiny.padding is None
    assert tiny.truncation is None
    tiny.no_padding()
    tiny.no_truncation()
    assert tiny.padding is None and tiny.truncation is None


def test_enable_padding_defaults_and_replacement(tiny):
    assert tiny.enable_padding() is None
    assert tiny.padding == DEFAULT_PADDING
    tiny.enable_padding(length=128, pad_to_multiple_of=8)
    assert tiny.padding == {**DEFAULT_PADDING, "length": 128, "pad_to_multiple_of": 8}
    tiny.enable_padding(pad_id=3)
    assert tiny.padding == {**DEFAULT_PADDING, "pad_id": 3}
    tiny.enable_padding(length=None, pad_to_multiple_of=0, direction="left", pad_type_id=255)
    assert tiny.padding == {
        **DEFAULT_PADDING,
        "pad_to_multiple_of": 0,
        "direction": "left",
        "pad_type_id": 255,
    }
    tiny.no_padding()
    assert tiny.padding is None


def test_each_read_is_a_new_dict(tiny):
    tiny.enable_padding()
    tiny.padding["pad_id"] = 99
    assert tiny.padding["pad_id"] == 0


@pytest.mark.parametrize("direction", ["Left", " left", "", "up"])
def test_bad_direction_leaves_padding_unchanged(tiny, direction):
    tiny.enable_padding(length=4)
    before = tiny.padding
    with pytest.raises(vorix.VorixError) as info:
        tiny.enable_padding(direction=direction)
    assert info.value.args == ("direction must be 'left' or 'right'",)
    assert tiny.padding == before


@pytest.mark.parametrize(
    "kwargs, error",
    [
        ({"pad_type_id": 256}, OverflowError),
        ({"pad_type_id": -1}, OverflowError),
        ({"pad_id": 2**32}, OverflowError),
        ({"pad_id": -1}, OverflowError),
        ({"length": -1}, OverflowError),
        ({"length": 2**64}, OverflowError),
        ({"pad_to_multiple_of": -8}, OverflowError),
        ({"pad_id": "0"}, TypeError),
        ({"length": 1.5}, TypeError),
        ({"direction": None}, TypeError),
        ({"direction": b"left"}, TypeError),
        ({"pad": 0}, TypeError),
    ],
)
def test_padding_argument_errors_change_nothing(tiny, kwargs, error):
    with pytest.raises(error):
        tiny.enable_padding(**kwargs)
    assert tiny.padding is None


def test_padding_takes_keywords_only(tiny):
    with pytest.raises(TypeError):
        tiny.enable_padding("right")
    tiny.enable_padding(pad_type_id=255, length=2**64 - 1)
    assert tiny.padding["pad_type_id"] == 255
    assert tiny.padding["length"] == 2**64 - 1


def test_padding_argument_order_of_checks(tiny):
    # Conversion errors come before the direction check, in declaration order.
    with pytest.raises(OverflowError):
        tiny.enable_padding(direction="bad", pad_id=-1)
    with pytest.raises(TypeError, match="'pad_id'"):
        tiny.enable_padding(pad_id="x", pad_type_id=300)


def test_enable_truncation(tiny):
    assert tiny.enable_truncation(512) is None
    assert tiny.truncation == {
        "max_length": 512,
        "stride": 0,
        "strategy": "longest_first",
        "direction": "right",
    }
    tiny.enable_truncation(max_length=0, stride=7, strategy="only_second", direction="left")
    assert tiny.truncation == {
        "max_length": 0,
        "stride": 7,
        "strategy": "only_second",
        "direction": "left",
    }
    tiny.enable_truncation(3, strategy="only_first")
    assert tiny.truncation["strategy"] == "only_first"
    assert tiny.truncation["stride"] == 0
    tiny.no_truncation()
    assert tiny.truncation is None


def test_truncation_errors(tiny):
    with pytest.raises(vorix.VorixError) as info:
        tiny.enable_truncation(1, strategy="x", direction="y")
    assert str(info.value) == "strategy must be 'longest_first', 'only_first', or 'only_second'"
    with pytest.raises(vorix.VorixError) as info:
        tiny.enable_truncation(1, direction="Right")
    assert str(info.value) == "direction must be 'left' or 'right'"
    with pytest.raises(OverflowError):
        tiny.enable_truncation(-1)
    with pytest.raises(OverflowError):
        tiny.enable_truncation(1, stride=-1)
    with pytest.raises(TypeError):
        tiny.enable_truncation(1, 0)
    with pytest.raises(TypeError):
        tiny.enable_truncation()
    with pytest.raises(TypeError):
        tiny.enable_truncation("1")
    assert tiny.truncation is None


def test_settings_act_on_encoding(tiny):
    text = "The quick brown fox jumps over the lazy dog"
    full = tiny.encode(text).ids
    tiny.enable_truncation(5)
    assert tiny.encode(text).ids == full[:4] + [full[-1]]
    tiny.enable_truncation(5, direction="left")
    assert tiny.encode(text).ids == [full[0]] + full[-4:-1] + [full[-1]]
    tiny.no_truncation()
    tiny.enable_padding(length=len(full) + 2, pad_id=0)
    padded = tiny.encode(text)
    assert padded.ids == full + [0, 0]
    assert padded.attention_mask[-3:] == [1, 0, 0]
    tiny.enable_padding()
    batch = tiny.encode_batch(["Hello", text])
    assert len(batch[0]) == len(batch[1]) == len(full)


def test_getters(tiny):
    assert tiny.pad_token_id == 0
    size = tiny.vocab_size
    tiny.enable_padding(pad_id=7)
    tiny.enable_truncation(4)
    assert tiny.pad_token_id == 0
    assert tiny.vocab_size == size
    assert repr(tiny) == f"Tokenizer(vocab_size={size})"
    for name, doc in [
        ("vocab_size", "The vocabulary size."),
        ("pad_token_id", "The pad token ID, if set."),
        ("padding", "Get current padding configuration, or None if disabled."),
        ("truncation", "Get current truncation configuration, or None if disabled."),
    ]:
        assert getattr(vorix.Tokenizer, name).__doc__ == doc
        with pytest.raises(AttributeError):
            setattr(tiny, name, 1)


def test_gpt2_has_no_pad_token(gpt2):
    assert gpt2.pad_token_id is None

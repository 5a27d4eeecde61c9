"""The module itself: contents, the exception type, the class types, imports and load errors."""

import os
import subprocess
import sys
import textwrap
import weakref

import pytest

import vorix


def test_all_lists_the_three_names_in_order():
    assert vorix.__all__ == ["Tokenizer", "Encoding", "VorixError"]
    assert vorix.__doc__ == ""


def test_vorix_error_is_a_plain_exception_subclass():
    assert vorix.VorixError.__mro__ == (vorix.VorixError, Exception, BaseException, object)
    assert vorix.VorixError.__module__ == "vorix"
    assert vorix.VorixError.__name__ == "VorixError"
    assert vorix.VorixError.__doc__ is None


@pytest.mark.parametrize(
    "cls, doc",
    [
        (vorix.Tokenizer, "Fast, correct tokenizer. Supports BPE, WordPiece, and Unigram."),
        (vorix.Encoding, "Result of encoding text, with token IDs, attention mask, and type IDs."),
    ],
)
def test_class_types(cls, doc):
    assert cls.__doc__ == doc
    assert cls.__module__ == "builtins"
    assert cls.__text_signature__ is None
    for args, kwargs in [((), {}), ((1,), {}), ((), {"x": 1})]:
        with pytest.raises(TypeError) as info:
            cls(*args, **kwargs)
        assert str(info.value) == "No constructor defined for " + cls.__name__
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_instances_have_no_dict_and_no_weakrefs(tiny):
    encoding = tiny.encode("hi")
    for obj in (tiny, encoding):
        assert not hasattr(obj, "__dict__")
        with pytest.raises(AttributeError):
            obj.new_attribute = 1
        with pytest.raises(TypeError):
            weakref.ref(obj)


def test_reimport_gives_the_same_module():
    first = sys.modules.pop("vorix")
    try:
        import vorix as again

        assert again is first
    finally:
        sys.modules["vorix"] = first


# Each scenario runs in a fresh process (under -X dev, whose allocator checks catch objects of
# one interpreter used or freed by another). In it, `sub(isolated)` makes a sub-interpreter,
# imports vorix there and prints what came of it; `use()` imports vorix in the main interpreter
# and works every part of it.
SUB_INTERPRETER_PRELUDE = """
import gc
import _xxsubinterpreters as interpreters

def sub(isolated, destroy=True):
    iid = interpreters.create(isolated=isolated)
    interpreters.run_string(iid, '''if True:
        try:
            import vorix
        except ImportError as e:
            print("refused:", e, flush=True)
        else:
            print("imported", vorix.Tokenizer.__name__, flush=True)
    ''')
    if destroy:
        interpreters.destroy(iid)
    gc.collect()

def use():
    try:
        import vorix
    except ImportError as e:
        print("main refused:", e, flush=True)
        return
    tok = vorix.Tokenizer.from_json(TINY)
    assert tok.decode(tok.encode("hello", add_special_tokens=False).ids) == "hello"
    tok.enable_padding(length=8)
    ids = [e.ids for e in tok.encode_batch(["hi there", "hello"])]
    assert ids == [tok.encode(t).ids for t in ["hi there", "hello"]], ids
    try:
        vorix.Tokenizer.from_json(TINY + ".missing")
    except vorix.VorixError as e:
        assert str(e).startswith("IO error: ")
    assert vorix.__all__ == ["Tokenizer", "Encoding", "VorixError"]
    del tok
    gc.collect()
    print("main works", flush=True)
"""

ISOLATED_REFUSAL = "refused: module vorix does not support loading in subinterpreters"
OWNED_REFUSAL = (
    "refused: vorix does not support sub-interpreters: it is loaded in another interpreter of "
    "this process"
)


@pytest.mark.parametrize(
    "steps, expected",
    [
        # A refused import leaves no claim and nothing of its interpreter behind.
        ("sub(True); sub(True); use()", [ISOLATED_REFUSAL, ISOLATED_REFUSAL, "main works"]),
        ("sub(True, destroy=False); use()", [ISOLATED_REFUSAL, "main works"]),
        # Once the main interpreter has it, every other interpreter is refused.
        (
            "use(); sub(True); sub(False); use()",
            ["main works", ISOLATED_REFUSAL, OWNED_REFUSAL, "main works"],
        ),
        # The first import that succeeds claims the process, whichever interpreter made it.
        ("sub(False, destroy=False); use()", ["imported Tokenizer", "main " + OWNED_REFUSAL]),
    ],
)
def test_imports_from_other_interpreters(steps, expected):
    from conftest import TINY

    code = f"TINY = {str(TINY)!r}\n{SUB_INTERPRETER_PRELUDE}\n{steps}\n"
    out = subprocess.run(
        [sys.executable, "-X", "dev", "-c", code], capture_output=True, text=True, timeout=120
    )
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == expected, out.stderr


def test_missing_file_raises_io_error(tmp_path):
    with pytest.raises(vorix.VorixError) as info:
        vorix.Tokenizer.from_json(str(tmp_path / "nope.json"))
    assert len(info.value.args) == 1
    assert isinstance(info.value.args[0], str)
    assert info.value.args[0].startswith("IO error: ")
    assert str(info.value) == info.value.args[0]


def test_file_that_is_not_utf8(tmp_path):
    path = tmp_path / "bad.json"
    path.write_bytes(b"\xff\xfe")
    with pytest.raises(vorix.VorixError) as info:
        vorix.Tokenizer.from_json(str(path))
    assert info.value.args == ("IO error: stream did not contain valid UTF-8",)


def test_files_that_never_end_are_refused_before_reading(tmp_path):
    fifo = tmp_path / "fifo.json"
    os.mkfifo(fifo)
    for path in ["/dev/zero", "/dev/urandom", str(fifo)]:
        with pytest.raises(vorix.VorixError, match="^IO error: not a regular file$"):
            vorix.Tokenizer.from_json(path)


def test_json_and_format_errors_are_vorix_errors(tmp_path):
    path = tmp_path / "broken.json"
    path.write_text("{")
    with pytest.raises(vorix.VorixError, match="^JSON error: "):
        vorix.Tokenizer.from_json(str(path))
    path.write_text('{"model": {"type": "BPE", "vocab": [], "merges": []}}')
    with pytest.raises(vorix.VorixError, match="^Invalid format: vocab should be object$"):
        vorix.Tokenizer.from_json(str(path))


def test_path_with_a_nul_byte_is_refused(tmp_path):
    # The name must not be cut at the NUL and open another file.
    with pytest.raises(vorix.VorixError, match="^IO error: "):
        vorix.Tokenizer.from_json(str(tmp_path) + "\0ignored")


@pytest.mark.parametrize("path", [None, 1, b"tokenizer.json"])
def test_from_json_wants_a_str(path, tmp_path):
    with pytest.raises(TypeError, match="'path'"):
        vorix.Tokenizer.from_json(path)
    with pytest.raises(TypeError):
        vorix.Tokenizer.from_json(tmp_path / "tokenizer.json")


def test_option_check_raises_vorix_error(tiny):
    with pytest.raises(vorix.VorixError) as info:
        tiny.enable_truncation(1, strategy="x")
    assert info.value.args == ("strategy must be 'longest_first', 'only_first', or 'only_second'",)


def test_allocation_that_cannot_succeed_raises_memory_error(tiny):
    tiny.enable_padding(length=2**63)
    with pytest.raises(MemoryError):
        tiny.encode("hello")
    with pytest.raises(MemoryError):
        tiny.encode_batch(["hello"])
    tiny.no_padding()
    assert tiny.encode("hello").ids == tiny.encode("hello").ids


def test_import_failing_at_any_allocation_leaves_the_next_import_whole():
    # A failed first import gives back what it made; the import that then succeeds builds the
    # module anew and everything in it works.
    pytest.importorskip("_testcapi")
    from conftest import TINY

    code = f"TINY = {str(TINY)!r}\n{SUB_INTERPRETER_PRELUDE}\n" + textwrap.dedent(
        """
        import importlib.util
        import _testcapi

        spec = importlib.util.find_spec("vorix")
        failed = 0
        while True:
            _testcapi.set_nomemory(failed, 0)  # every allocation from this one on fails
            try:
                module = importlib.util.module_from_spec(spec)
            except MemoryError:
                failed += 1
                continue
            finally:
                _testcapi.remove_mem_hooks()
            break
        print("failed first", failed > 20)
        import vorix
        print("same module", vorix is module)
        use()
        sub(False)
        """
    )
    out = subprocess.run(
        [sys.executable, "-X", "dev", "-c", code], capture_output=True, text=True, timeout=120
    )
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == [
        "failed first True",
        "same module True",
        "main works",
        OWNED_REFUSAL,
    ]

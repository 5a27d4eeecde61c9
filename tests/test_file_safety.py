"""Loading and saving against paths that are not plain files: pipes and devices are refused
before a byte is read or written, symbolic links are followed (the link stays a link), files
that may not be written are refused, and a failed save leaves no file behind.

Anything that could block (a pipe) or that must never be replaced for real (/dev/null) runs in a
child process with a timeout; /dev/null only as an unprivileged user when the tests run as
root."""
import os
import resource
import signal
import stat
import subprocess
import sys
import tempfile
import time

import pytest

import vorix

from conftest import TINY

NOBODY = 65534
IS_ROOT = os.geteuid() == 0
NOT_REGULAR = "IO error: not a regular file"
IS_A_DIRECTORY = "IO error: Is a directory (os error 21)"

# The child runs one load or save and prints "ok" or the error's text.
CHILD = """
import sys, vorix
op, path, tiny = sys.argv[1:4]
try:
    if op == "save":
        vorix.Tokenizer.from_json(tiny).save(path)
    else:
        getattr(vorix.Tokenizer, op)(path)
    print("ok")
except vorix.VorixError as e:
    print(e)
"""


def in_child(op, path, preexec_fn=None):
    env = dict(os.environ, PYTHONPATH=os.path.dirname(vorix.__file__))
    run = subprocess.run(
        [sys.executable, "-c", CHILD, op, str(path), str(TINY)],
        capture_output=True,
        text=True,
        timeout=60,
        env=env,
        preexec_fn=preexec_fn,
    )
    assert run.returncode == 0, run.stderr
    return run.stdout.strip()


def as_nobody(action):
    """`action()` in a forked child that runs as the unprivileged user: "ok" or the error's text."""
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(read)
            os.setgroups([])
            os.setgid(NOBODY)
            os.setuid(NOBODY)
            try:
                action()
                text = "ok"
            except vorix.VorixError as e:
                text = str(e)
            os.write(write, text.encode())
        finally:
            os._exit(0)
    os.close(write)
    deadline = time.monotonic() + 60
    while os.waitpid(pid, os.WNOHANG) == (0, 0):
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            pytest.fail("the child did not finish")
        time.sleep(0.01)
    with os.fdopen(read, "rb") as f:
        return f.read().decode()


def tkz_of(tokenizer, folder):
    path = folder / "reference.tkz"
    tokenizer.save(str(path))
    data = path.read_bytes()
    path.unlink()
    return data


@pytest.fixture
def fifo(tmp_path):
    path = tmp_path / "fifo"
    os.mkfifo(path)
    return path


@pytest.fixture
def fifo_with_writer(tmp_path):
    """A pipe that a writer holds open and never closes: a read would wait forever."""
    path = tmp_path / "fifo_with_writer"
    os.mkfifo(path)
    fd = os.open(path, os.O_RDWR | os.O_NONBLOCK)
    os.write(fd, b"{}")
    yield path
    os.close(fd)


@pytest.fixture
def huge(tmp_path):
    """Past the 4 GiB that either file format can hold; sparse, so it takes no space."""
    path = tmp_path / "huge"
    with open(path, "wb") as f:
        f.truncate((1 << 32) + 1)
    return path


@pytest.mark.parametrize("op", ["from_file", "from_json"])
@pytest.mark.parametrize(
    "target, message",
    [
        ("huge", "IO error: File too large (os error 27)"),
        ("fifo", NOT_REGULAR),
        ("fifo_with_writer", NOT_REGULAR),
        ("/dev/zero", NOT_REGULAR),
        ("/dev/null", NOT_REGULAR),
        ("/dev/urandom", NOT_REGULAR),
        ("folder", IS_A_DIRECTORY),
    ],
)
def test_loaders_refuse_what_is_not_a_regular_file(op, target, message, request, tmp_path):
    if target == "folder":
        path = tmp_path
    elif target.startswith("/"):
        path = target
    else:
        path = request.getfixturevalue(target)
    assert in_child(op, path) == message


def test_loaders_follow_symbolic_links(tiny, tmp_path):
    tkz = tmp_path / "real" / "t.tkz"
    tkz.parent.mkdir()
    tiny.save(str(tkz))
    json_link, tkz_link = tmp_path / "t.json", tmp_path / "link.tkz"
    json_link.symlink_to(TINY)
    tkz_link.symlink_to("real/t.tkz")
    text = "hello world, said the link"
    want = tiny.encode(text).ids
    assert vorix.Tokenizer.from_json(str(json_link)).encode(text).ids == want
    assert vorix.Tokenizer.from_file(str(tkz_link)).encode(text).ids == want


@pytest.mark.parametrize(
    "links",
    [
        [("t.tkz", "real/model.tkz")],  # relative, into another folder
        [("t.tkz", "hop.tkz"), ("hop.tkz", "real/model.tkz")],  # a chain of two links
        [("t.tkz", "{tmp}/real/model.tkz")],  # absolute
    ],
)
@pytest.mark.parametrize("target_exists", [True, False])
def test_save_writes_through_symbolic_links(links, target_exists, tiny, tmp_path):
    real = tmp_path / "real"
    real.mkdir()
    target = real / "model.tkz"
    if target_exists:
        target.write_bytes(b"the old tokenizer")
        target.chmod(0o640)
    for name, to in links:
        (tmp_path / name).symlink_to(to.format(tmp=tmp_path))
    tiny.save(str(tmp_path / "t.tkz"))
    for name, to in links:
        assert (tmp_path / name).is_symlink(), "the link stays a link"
        assert os.readlink(tmp_path / name) == to.format(tmp=tmp_path)
    assert target.read_bytes() == tkz_of(tiny, tmp_path)
    if target_exists:
        assert stat.S_IMODE(target.stat().st_mode) == 0o640
    assert sorted(os.listdir(real)) == ["model.tkz"], "no temporary file is left"


@pytest.mark.parametrize(
    "link_to, message",
    [
        ("missing_folder/t.tkz", "IO error: No such file or directory (os error 2)"),
        ("loop.tkz", "IO error: Too many levels of symbolic links (os error 40)"),
    ],
)
def test_save_through_a_link_that_leads_nowhere(link_to, message, tiny, tmp_path):
    (tmp_path / "loop.tkz").symlink_to("t.tkz")
    (tmp_path / "t.tkz").symlink_to(link_to)
    before = sorted(os.listdir(tmp_path))
    with pytest.raises(vorix.VorixError) as err:
        tiny.save(str(tmp_path / "t.tkz"))
    assert str(err.value) == message
    assert sorted(os.listdir(tmp_path)) == before


def test_save_refuses_pipes_and_folders(fifo, fifo_with_writer, tmp_path):
    folder = tmp_path / "folder"
    folder.mkdir()
    link = tmp_path / "link_to_fifo"
    link.symlink_to(fifo.name)
    before = sorted(os.listdir(tmp_path))
    for path, message in [
        (fifo, NOT_REGULAR),
        (fifo_with_writer, NOT_REGULAR),
        (link, NOT_REGULAR),
        (folder, IS_A_DIRECTORY),
    ]:
        assert in_child("save", path) == message, path
    assert stat.S_ISFIFO(os.stat(fifo).st_mode) and stat.S_ISFIFO(os.stat(fifo_with_writer).st_mode)
    assert link.is_symlink() and folder.is_dir()
    assert sorted(os.listdir(tmp_path)) == before, "no temporary file is left"


def test_save_refuses_a_device_node(tmp_path):
    node = tmp_path / "null"
    try:
        os.mknod(node, stat.S_IFCHR | 0o666, os.makedev(1, 3))  # what /dev/null is
    except PermissionError:
        pytest.skip("device nodes cannot be made here")
    assert in_child("save", node) == NOT_REGULAR
    assert stat.S_ISCHR(os.lstat(node).st_mode)
    assert os.listdir(tmp_path) == ["null"]


@pytest.mark.filterwarnings("ignore:This process .* is multi-threaded:DeprecationWarning")
def test_save_refuses_dev_null(tiny):
    # As root a faulty save could replace the system's /dev/null: the attempt runs as a user who
    # could not replace it whatever save did.
    def save():
        tiny.save("/dev/null")

    assert (as_nobody(save) if IS_ROOT else in_child("save", "/dev/null")) == NOT_REGULAR
    assert stat.S_ISCHR(os.stat("/dev/null").st_mode)


@pytest.fixture
def open_folder():
    """A folder anyone may write to, so that only the file's own mode can refuse a save."""
    folder = tempfile.mkdtemp(prefix="vorix_save_")
    os.chmod(folder, 0o777)
    yield folder
    for name in os.listdir(folder):
        os.unlink(os.path.join(folder, name))
    os.rmdir(folder)


@pytest.mark.filterwarnings("ignore:This process .* is multi-threaded:DeprecationWarning")
def test_save_refuses_a_read_only_file(open_folder, tiny):
    path = os.path.join(open_folder, "t.tkz")
    with open(path, "wb") as f:
        f.write(b"the old tokenizer")
    os.chmod(path, 0o444)
    if IS_ROOT:
        # Root may open a read-only file for writing, so root's save replaces it (keeping the
        # mode); the refusal is checked as a user whom the mode stops.
        message = as_nobody(lambda: tiny.save(path))
    else:
        message = in_child("save", path)
    assert message == "IO error: Permission denied (os error 13)"
    with open(path, "rb") as f:
        assert f.read() == b"the old tokenizer"
    assert os.listdir(open_folder) == ["t.tkz"]
    if IS_ROOT:
        tiny.save(path)
        assert stat.S_IMODE(os.stat(path).st_mode) == 0o444
        with open(path, "rb") as f:
            assert f.read()[:4] == b"VORX"


@pytest.mark.skipif(not IS_ROOT, reason="only root may give a file to another owner")
def test_save_keeps_the_owner(tiny, tmp_path):
    path = tmp_path / "t.tkz"
    path.write_bytes(b"old")
    os.chown(path, NOBODY, NOBODY)
    tiny.save(str(path))
    info = path.stat()
    assert (info.st_uid, info.st_gid) == (NOBODY, NOBODY)


def test_new_file_gets_the_umask_default(tiny, tmp_path):
    old = os.umask(0o027)
    try:
        tiny.save(str(tmp_path / "t.tkz"))
    finally:
        os.umask(old)
    assert stat.S_IMODE((tmp_path / "t.tkz").stat().st_mode) == 0o640


def test_failed_write_leaves_no_file_behind(tmp_path):
    # Files may grow to 100 bytes only: the write fails after the temporary file was made.
    path = tmp_path / "t.tkz"
    path.write_bytes(b"the old tokenizer")

    def small_files():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (100, 100))

    message = in_child("save", path, preexec_fn=small_files)
    assert message == "IO error: File too large (os error 27)"
    assert path.read_bytes() == b"the old tokenizer"
    assert os.listdir(tmp_path) == ["t.tkz"]

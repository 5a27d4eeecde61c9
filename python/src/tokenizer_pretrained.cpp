// Tokenizer.from_pretrained: the library's Hub loader, run with the interpreter lock released,
// over the huggingface_hub client. The client's Python code runs with the lock taken back for
// the length of each of its calls only, so other Python threads run during downloads.
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "convert.h"
#include "guard.h"
#include "hub/endpoint.h"
#include "hub/from_pretrained.h"
#include "tokenizer_methods.h"
#include "tokenizer_object.h"

namespace vorix::py {

namespace {

// Thrown through the library when the client raised an exception that is not an error of the
// download (KeyboardInterrupt, SystemExit): the call ends and the exception reaches the caller.
struct ClientInterrupted {};

// What the client calls share while the library works without the interpreter lock. Its Python
// references are made and dropped with the lock held.
struct HubSession {
    PyThreadState* released = nullptr;  // the caller's thread state while the lock is released
    PyRef download;                     // huggingface_hub.hf_hub_download
    bool send_token = false;            // whether the endpoint may be given the user's token
    PyRef interruption;                 // the exception behind ClientInterrupted
};

// Releases the interpreter lock for its lifetime, keeping the thread state for LockTakenBack.
class LockReleased {
public:
    explicit LockReleased(HubSession& session) : session_(session) {
        session_.released = PyEval_SaveThread();
    }
    ~LockReleased() { take_lock_back(session_.released); }
    LockReleased(const LockReleased&) = delete;
    LockReleased& operator=(const LockReleased&) = delete;

private:
    HubSession& session_;
};

// Takes the interpreter lock back for its lifetime, inside the released stretch.
class LockTakenBack {
public:
    explicit LockTakenBack(HubSession& session) : session_(session) {
        take_lock_back(session_.released);
    }
    ~LockTakenBack() { session_.released = PyEval_SaveThread(); }
    LockTakenBack(const LockTakenBack&) = delete;
    LockTakenBack& operator=(const LockTakenBack&) = delete;

private:
    HubSession& session_;
};

std::string utf8_of(PyObject* text) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    if (data == nullptr) {
        PyErr_Clear();
        return {};
    }
    return {data, static_cast<std::size_t>(size)};
}

// The pending exception as the message the library passes on: its text, else its type's name.
// An exception that is no error of the client's work is kept for the caller instead.
std::string take_client_error(HubSession& session) {
    PyRef raised = PyRef::steal(PyErr_GetRaisedException());
    if (!raised) return "unknown error";
    if (!PyErr_GivenExceptionMatches(raised.get(), PyExc_Exception)) {
        session.interruption = std::move(raised);
        throw ClientInterrupted{};
    }
    std::string message;
    if (PyRef text = PyRef::steal(PyObject_Str(raised.get()))) {
        message = utf8_of(text.get());
    } else {
        PyErr_Clear();
    }
    if (message.empty()) message = Py_TYPE(raised.get())->tp_name;
    return message;
}

// A path object as the file-system bytes of the platform.
std::expected<std::string, std::string> local_path(HubSession& session, PyObject* path) {
    PyRef fs_path = PyRef::steal(PyOS_FSPath(path));
    if (!fs_path) return std::unexpected(take_client_error(session));
    PyRef encoded = PyUnicode_Check(fs_path.get())
                        ? PyRef::steal(PyUnicode_EncodeFSDefault(fs_path.get()))
                        : std::move(fs_path);
    if (!encoded || !PyBytes_Check(encoded.get())) {
        if (!PyErr_Occurred()) return std::unexpected("the client returned no file path");
        return std::unexpected(take_client_error(session));
    }
    return std::string(PyBytes_AS_STRING(encoded.get()),
                       static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.get())));
}

// huggingface_hub.hf_hub_download(repo_id, filename, repo_type="model", revision="main",
// token=None or False). Runs with the interpreter lock held.
HubFile download_file(HubSession& session, std::string_view repo_id, std::string_view filename) {
    PyRef repo = PyRef::steal(
        PyUnicode_FromStringAndSize(repo_id.data(), static_cast<Py_ssize_t>(repo_id.size())));
    PyRef file = PyRef::steal(
        PyUnicode_FromStringAndSize(filename.data(), static_cast<Py_ssize_t>(filename.size())));
    PyRef args = repo && file ? PyRef::steal(PyTuple_Pack(2, repo.get(), file.get())) : PyRef();
    // None lets the client find the user's token; False keeps it from being sent.
    PyRef kwargs = args ? PyRef::steal(Py_BuildValue("{s:s,s:s,s:O}", "repo_type", "model",
                                                     "revision", "main", "token",
                                                     session.send_token ? Py_None : Py_False))
                        : PyRef();
    if (!kwargs) return std::unexpected(take_client_error(session));
    PyRef path = PyRef::steal(PyObject_Call(session.download.get(), args.get(), kwargs.get()));
    if (!path) return std::unexpected(take_client_error(session));
    return local_path(session, path.get());
}

// Imports the client and reads its endpoint. Runs with the interpreter lock held.
std::expected<void, std::string> set_up_client(HubSession& session) {
    PyRef module = PyRef::steal(PyImport_ImportModule("huggingface_hub"));
    if (!module) return std::unexpected(take_client_error(session));
    session.download = PyRef::steal(PyObject_GetAttrString(module.get(), "hf_hub_download"));
    if (!session.download) return std::unexpected(take_client_error(session));
    // The endpoint that hf_hub_download uses (HF_ENDPOINT); unreadable means no token is sent.
    session.send_token = false;
    if (PyRef constants = PyRef::steal(PyImport_ImportModule("huggingface_hub.constants"))) {
        PyRef endpoint = PyRef::steal(PyObject_GetAttrString(constants.get(), "ENDPOINT"));
        if (endpoint && PyUnicode_Check(endpoint.get()))
            session.send_token = endpoint_may_carry_token(utf8_of(endpoint.get()));
    }
    PyErr_Clear();
    return {};
}

}  // namespace

PyObject* tokenizer_from_pretrained(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
    return run_guarded([&]() -> Outcome {
        static Signature sig("Tokenizer", "from_pretrained", {"repo_id"}, 1, 1);
        Bound a;
        if (!bind_fast(sig, args, nargs, kwnames, a)) return error_already_set();
        VORIX_TRY(repo_id, owned_text({sig, 0}, a[0]));

        HubSession session;
        const HubClientSetup setup = [&session]() -> std::expected<HubClient, std::string> {
            std::expected<void, std::string> ready;
            {
                LockTakenBack lock(session);
                ready = set_up_client(session);
            }
            if (!ready) return std::unexpected(std::move(ready.error()));
            return HubClient{[&session](std::string_view repo, std::string_view file) {
                LockTakenBack lock(session);
                return download_file(session, repo, file);
            }};
        };

        std::expected<Tokenizer, std::string> loaded;
        try {
            LockReleased released(session);
            auto result = from_pretrained(*repo_id, setup);
            // The message is made before the lock is taken back.
            if (result) {
                loaded = std::move(*result);
            } else {
                loaded = std::unexpected(to_string(result.error()));
            }
        } catch (const ClientInterrupted&) {
            PyErr_SetRaisedException(session.interruption.release());
            return error_already_set();
        }
        if (!loaded) return new_error_from_string(std::move(loaded.error()));
        return new_tokenizer(std::move(*loaded));
    });
}

}  // namespace vorix::py

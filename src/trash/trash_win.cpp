// The Recycle Bin on Windows, moved to and restored from through the shell, as Explorer does.
//
// The move is IFileOperation::DeleteItem with "allow undo" and "recycle on delete" flags and a
// progress sink of our own. The sink refuses (aborts) any delete that the shell announces without
// TSF_DELETE_RECYCLE_IF_POSSIBLE (a volume without a bin, a file too large for it): "allow undo"
// alone would delete such a file for good without saying so. Its PostDeleteItem names the item
// the file became in the bin, which the history keeps for the restore. The decisions themselves
// are in recycle_sink.cpp, apart from COM. The operation needs COM, which the window's thread has.
// Where the shell has no file operation (Wine), every move fails and the file stays.
//
// The shell takes plain paths only, which drop a trailing dot or space and read "nul.txt" as a
// device, and which must stay below MAX_PATH: so the file goes under the spelling that
// shell_path() has checked to open this very file, or not at all. The operation can also report
// success after its sink aborted, so success counts only once the file is gone from its place.
//
// The restore goes through the Recycle Bin's own shell folder (FOLDERID_RecycleBinFolder): the
// item is found among the bin's items by its file, and IFileOperation::MoveItem takes that item
// out to its original folder. Moving the bin's item, rather than renaming its $R file, lets the
// bin drop its $I record itself, so Explorer's view of the bin stays right.
#include "common/shell_paths.h"
#include "core/native_win.h"
#include "core/paths.h"
#include "trash/recycle_sink.h"
#include "trash/trash.h"
#include "trash/trash_p.h"

#include <knownfolders.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

namespace ostrel {

namespace {

// A COM pointer released when it goes.
template <typename T> class Com {
public:
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (p_) {
            p_->Release();
        }
    }
    T** put() { return &p_; }
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

path_text display_path(IShellItem* item) {
    path_text out;
    wchar_t* name = nullptr;
    if (item && SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) && name) {
        out = name;
        ::CoTaskMemFree(name);
    }
    return out;
}

// The shell's progress sink: every call but the delete's two is heard and let go on.
class ProgressSink final : public IFileOperationProgressSink {
public:
    explicit ProgressSink(RecycleSink& logic) : logic_(logic) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IFileOperationProgressSink) {
            *out = static_cast<IFileOperationProgressSink*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the caller's stack for the one operation it is advised to.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD flags, IShellItem*) override {
        return logic_.pre_delete(flags) ? S_OK : E_ABORT;
    }
    HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD, IShellItem*, HRESULT result,
                                             IShellItem* created) override {
        logic_.post_delete(static_cast<long>(result), display_path(created));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreMoveItem(DWORD, IShellItem*, IShellItem* folder,
                                          LPCWSTR name) override {
        // A restore never lands over another file: a name taken since the look stops it.
        if (!restore_target_.empty() && name) {
            const path_text target = display_path(folder) + L"\\" + name;
            if (!_gone(target)) {
                taken_ = true;
                return E_ABORT;
            }
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT result,
                                           IShellItem* created) override {
        moved_ = SUCCEEDED(result);
        moved_to_ = display_path(created);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE StartOperations() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE FinishOperations(HRESULT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PreRenameItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostRenameItem(DWORD, IShellItem*, LPCWSTR, HRESULT,
                                             IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override {
        return E_ABORT;
    }
    HRESULT STDMETHODCALLTYPE PostCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT,
                                           IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreNewItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostNewItem(DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT,
                                          IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UpdateProgress(UINT, UINT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResetTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PauseTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResumeTimer() override { return S_OK; }

    path_text restore_target_;
    bool taken_ = false;
    bool moved_ = false;
    path_text moved_to_;

private:
    RecycleSink& logic_;
};

// One file to the Recycle Bin through the shell's file operation; `landed` gets its bin item.
std::optional<std::string> shell_recycle(const path_text& shell_spelling, const path_text& path,
                                         path_text& landed) {
    Com<IFileOperation> operation;
    if (FAILED(::CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL,
                                  IID_PPV_ARGS(operation.put())))) {
        return std::string("The system offers no way to move files to the Recycle Bin here; the "
                           "file was left in place.");
    }
    Com<IShellItem> item;
    if (FAILED(::SHCreateItemFromParsingName(shell_spelling.c_str(), nullptr,
                                             IID_PPV_ARGS(item.put())))) {
        return std::string(
            "The file could not be handed to the Recycle Bin; it was left in place.");
    }
    RecycleSink logic;
    ProgressSink sink(logic);
    DWORD cookie = 0;
    const DWORD flags = FOF_ALLOWUNDO | FOF_NO_UI | FOFX_RECYCLEONDELETE | FOFX_EARLYFAILURE;
    if (FAILED(operation->SetOperationFlags(flags)) || FAILED(operation->Advise(&sink, &cookie)) ||
        FAILED(operation->DeleteItem(item.get(), nullptr))) {
        return std::string(
            "The file could not be handed to the Recycle Bin; it was left in place.");
    }
    const HRESULT performed = operation->PerformOperations();
    BOOL aborted = FALSE;
    operation->GetAnyOperationsAborted(&aborted);
    operation->Unadvise(cookie);
    return logic.outcome(static_cast<long>(performed), aborted != FALSE, !_gone(path), landed);
}

// The shell's move reports no system code, so a failed move is asked why the way the shell would
// have met it: the file opened for deletion, shared as the shell shares it, and its volume's
// flags. 0 where neither tells.
long why_not_moved(const path_text& path) {
    const std::wstring native = platform::long_path(path);
    const HANDLE h = ::CreateFileW(
        native.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return static_cast<long>(::GetLastError());
    }
    ::CloseHandle(h);
    wchar_t volume[MAX_PATH + 1] = {};
    DWORD flags = 0;
    if (::GetVolumePathNameW(native.c_str(), volume, MAX_PATH) &&
        ::GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
        (flags & FILE_READ_ONLY_VOLUME) != 0) {
        return ERROR_WRITE_PROTECT;
    }
    return 0;
}

std::optional<std::string> move_one(const path_text& path, path_text& landed, long& code) {
    code = 0;
    const ShellPath sp = shell_path(path);
    switch (sp.form) {
    case ShellForm::plain:
    case ShellForm::short_name:
        break;
    case ShellForm::other_file:
        return "The plain form of this path names another file or none (a name ending in a dot "
               "or a space, or a device name); the file was left in place.";
    case ShellForm::too_long:
        code = ERROR_FILENAME_EXCED_RANGE;
        return "The path is too long for the Recycle Bin and has no short form that fits; the "
               "file was left in place.";
    }
    if (auto error = shell_recycle(sp.text, path, landed)) {
        code = why_not_moved(path);
        return error;
    }
    return std::nullopt;
}

bool copy_left(const MoveOrder& order, std::size_t group) {
    if (group == MoveOrder::NO_GROUP || group >= order.stays.size()) {
        return true;
    }
    for (const FileInfo& copy : order.stays[group]) {
        if (still_scanned_file(copy, _on_disk(normalise<path_char>(copy.path, native_style)))) {
            return true;
        }
    }
    return false;
}

// Takes the file back out of the Recycle Bin to its place, never replacing anything there, and
// then drops the bin's record of it ($I beside $R), which would otherwise list a file that is
// not there.
std::optional<std::string> put_back(const path_text& path, const path_text& landed) {
    if (landed.empty() ||
        !::MoveFileExW(platform::long_path(landed).c_str(), platform::long_path(path).c_str(), 0)) {
        return "It could not be put back and is in the Recycle Bin as " + platform::to_utf8(landed);
    }
    const std::size_t slash = landed.find_last_of(L'\\') + 1;
    if (landed.compare(slash, 2, L"$R") == 0) {
        path_text record = landed;
        record[slash + 1] = L'I';
        ::DeleteFileW(platform::long_path(record).c_str());
    }
    return std::nullopt;
}

// The shell moves one file at a time, so each file is looked at right before its own move and
// the copy that stays right after it, by path: the shell takes no folder handle to move from.
std::size_t run_checked(const MoveOrder& order, const MoveReport& done,
                        const std::function<bool()>& stop, const BatchHook& hook) {
    for (std::size_t i = 0; i < order.files.size(); ++i) {
        if (stop && stop()) {
            return i;
        }
        const path_text path = normalise<path_char>(order.files[i].path, native_style);
        const std::size_t group = order.group[i];
        MoveOutcome outcome;
        Landing landing;
        const std::optional<OnDisk> now = _on_disk(path);
        if (!still_scanned_file(order.files[i], now) || !copy_left(order, group)) {
            outcome.fate = MoveFate::changed;
        } else {
            // The bin's item is known only once the shell has made it: the record goes first
            // without it, and a look at the bin settles it should the program end in between.
            if (hook.before) {
                hook.before({{i, path, {}, now->id, now->size, now->mtime}});
            }
            if (auto error = move_one(path, landing.file, outcome.code)) {
                outcome.fate = MoveFate::failed;
                outcome.reason = *error;
            } else if (!copy_left(order, group)) {
                // One file under two names that no identity links (a share of a local folder):
                // only the copy that stays, gone with this one, shows it.
                if (auto failure = put_back(path, landing.file)) {
                    outcome.fate = MoveFate::failed;
                    outcome.reason = "The copy that stays went with this file. " + *failure;
                } else {
                    outcome.fate = MoveFate::same_file;
                }
            }
            if (hook.after) {
                hook.after({{i, outcome, landing}});
            }
        }
        if (done) {
            done(i, outcome);
        }
    }
    return order.files.size();
}

// The Recycle Bin's item whose file is `file`, found among the bin's own items.
bool find_bin_item(const path_text& file, Com<IShellItem>& found) {
    Com<IShellItem> bin;
    if (FAILED(::SHGetKnownFolderItem(FOLDERID_RecycleBinFolder, KF_FLAG_DEFAULT, nullptr,
                                      IID_PPV_ARGS(bin.put())))) {
        return false;
    }
    Com<IEnumShellItems> items;
    if (FAILED(bin->BindToHandler(nullptr, BHID_EnumItems, IID_PPV_ARGS(items.put())))) {
        return false;
    }
    for (;;) {
        Com<IShellItem> item;
        if (items->Next(1, item.put(), nullptr) != S_OK) {
            return false;
        }
        if (_wcsicmp(display_path(item.get()).c_str(), file.c_str()) == 0) {
            item.get()->AddRef();
            *found.put() = item.get();
            return true;
        }
    }
}

bool same_entry(const TrashedFile& file, const path_text& at) {
    const std::optional<OnDisk> d = _on_disk(at);
    return d && d->regular && d->id == file.id && d->size == file.size;
}

// mkdir -p of the original folder, as the user's own folders are made.
bool make_folders(const path_text& folder) {
    for (std::size_t at = 3; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != L'\\') {
            continue;
        }
        const std::wstring part = platform::long_path(folder.substr(0, at));
        if (!::CreateDirectoryW(part.c_str(), nullptr) &&
            ::GetLastError() != ERROR_ALREADY_EXISTS) {
            return false;
        }
    }
    return true;
}

RestoreOutcome restore_one(const TrashedFile& file) {
    const path_text original = normalise<path_char>(file.original, native_style);
    if (file.landing.file.empty() || !same_entry(file, file.landing.file)) {
        return {RestoreFate::gone, {}, 0};
    }
    if (!_gone(original)) {
        return {RestoreFate::taken, {}, 0};
    }
    const std::size_t slash = original.find_last_of(L'\\');
    const path_text folder = original.substr(0, slash);
    const path_text name = original.substr(slash + 1);
    if (!make_folders(folder)) {
        return {RestoreFate::failed, "The folder to restore into could not be made.",
                static_cast<long>(::GetLastError())};
    }
    Com<IShellItem> item;
    Com<IShellItem> target;
    Com<IFileOperation> operation;
    if (!find_bin_item(file.landing.file, item)) {
        return {RestoreFate::gone, {}, 0};
    }
    if (FAILED(
            ::SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_PPV_ARGS(target.put()))) ||
        FAILED(::CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL,
                                  IID_PPV_ARGS(operation.put())))) {
        return {RestoreFate::failed, "The Recycle Bin could not be asked to restore the file.", 0};
    }
    RecycleSink unused;
    ProgressSink sink(unused);
    sink.restore_target_ = original;
    DWORD cookie = 0;
    // Never "yes to all": a name taken in the last moment gets a new name, never replaced.
    const DWORD flags = FOF_SILENT | FOF_NOERRORUI | FOF_NOCONFIRMMKDIR | FOF_RENAMEONCOLLISION;
    if (FAILED(operation->SetOperationFlags(flags)) || FAILED(operation->Advise(&sink, &cookie)) ||
        FAILED(operation->MoveItem(item.get(), target.get(), name.c_str(), nullptr))) {
        return {RestoreFate::failed, "The Recycle Bin could not be asked to restore the file.", 0};
    }
    operation->PerformOperations();
    operation->Unadvise(cookie);
    if (sink.taken_) {
        return {RestoreFate::taken, {}, 0};
    }
    if (!same_entry(file, original)) {
        return {RestoreFate::failed, "The Recycle Bin did not restore the file.", 0};
    }
    return {RestoreFate::restored, {}, 0};
}

} // namespace

std::optional<std::string> move_to_trash(const path_text& path) {
    path_text landed;
    long code = 0;
    return move_one(path, landed, code);
}

std::size_t move_checked_to_trash(const MoveOrder& order, const MoveReport& done,
                                  const std::function<bool()>& stop) {
    return run_checked(order, done, stop, {});
}

std::size_t Trash::move(const MoveOrder& order, const MoveReport& done,
                        const std::function<bool()>& stop, const BatchHook& hook) const {
    return run_checked(order, done, stop, hook);
}

std::vector<RestoreOutcome> Trash::restore(const std::vector<TrashedFile>& files) const {
    std::vector<RestoreOutcome> out;
    out.reserve(files.size());
    for (const TrashedFile& file : files) {
        out.push_back(restore_one(file));
    }
    return out;
}

Whereabouts Trash::where(const TrashedFile& file) const {
    if (!file.landing.file.empty() && same_entry(file, file.landing.file)) {
        return Whereabouts::in_trash;
    }
    const std::optional<OnDisk> d = _on_disk(normalise<path_char>(file.original, native_style));
    if (d && d->regular && d->id == file.id) {
        return Whereabouts::in_place;
    }
    return Whereabouts::nowhere;
}

std::vector<TrashReach> platform::trash_reach(const std::vector<path_text>& paths,
                                              const std::vector<path_text>& /*roots*/) {
    RecycleBinProbe probe;
    std::vector<TrashReach> out;
    out.reserve(paths.size());
    for (const path_text& given : paths) {
        const path_text path = normalise<path_char>(given, native_style);
        if (!probe.has_bin(path)) {
            out.push_back(TrashReach::no_trash);
        } else if (path.size() > SHELL_PATH_MAX && shell_path(path).form == ShellForm::too_long) {
            // Only a long path needs the disk asked here; the move checks every path anyway.
            out.push_back(TrashReach::too_long);
        } else {
            out.push_back(TrashReach::reachable);
        }
    }
    return out;
}

// The shell's move has nothing to gain from batches: one file after the other.
std::size_t move_many_to_trash(const std::vector<path_text>& paths, const TrashOutcome& done,
                               const std::function<bool()>& stop) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (stop && stop()) {
            return i;
        }
        const std::optional<std::string> failure = move_to_trash(paths[i]);
        if (done) {
            done(i, failure);
        }
    }
    return paths.size();
}

void Trash::drop_stray_note(const TrashedFile&) const {}

} // namespace ostrel

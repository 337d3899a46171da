// Built on Windows only.
#include "books/reveal_win.h"

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <map>

namespace vellumark_win {

namespace {

std::string failure(const char *what, HRESULT hr)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s failed (HRESULT 0x%08lX)", what, static_cast<unsigned long>(hr));
    return text;
}

std::wstring file_name(const std::wstring &path)
{
    const std::wstring::size_type slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// COM for this thread, when nobody has set it up yet; a thread already in
// another apartment keeps it (RPC_E_CHANGED_MODE) and the shell still works.
struct ComScope {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ~ComScope()
    {
        if (SUCCEEDED(hr))
            CoUninitialize();
    }
};

template <typename T>
struct Released {
    T *p = nullptr;
    ~Released()
    {
        if (p)
            p->Release();
    }
};

}  // namespace

bool open_folder(const std::wstring &folder, std::string &error)
{
    const ComScope com;
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // Values above 32 mean success; the others are error codes.
    const INT_PTR code = reinterpret_cast<INT_PTR>(result);
    if (code <= 32) {
        char text[96];
        std::snprintf(text, sizeof text, "ShellExecuteW failed (code %lld)", static_cast<long long>(code));
        error = text;
        return false;
    }
    return true;
}

bool shell_reveal(const std::wstring &folder, const std::vector<std::wstring> &paths, std::string &error)
{
    const ComScope com;

    PIDLIST_ABSOLUTE folder_id = nullptr;
    HRESULT hr = SHILCreateFromPath(folder.c_str(), &folder_id, nullptr);
    if (FAILED(hr) || !folder_id) {
        error = failure("SHILCreateFromPath", hr);
        return false;
    }
    struct IdFree {
        PIDLIST_ABSOLUTE id;
        ~IdFree() { CoTaskMemFree(id); }
    } folder_free{folder_id};

    Released<IShellFolder> desktop;
    hr = SHGetDesktopFolder(&desktop.p);
    if (FAILED(hr)) {
        error = failure("SHGetDesktopFolder", hr);
        return false;
    }
    Released<IShellFolder> shell_folder;
    hr = desktop.p->BindToObject(folder_id, nullptr, IID_IShellFolder, reinterpret_cast<void **>(&shell_folder.p));
    if (FAILED(hr)) {
        error = failure("IShellFolder::BindToObject", hr);
        return false;
    }

    // File name of every item of the folder. The item identifiers are
    // relative to the folder, so the folder itself names them.
    std::vector<PITEMID_CHILD> children;
    std::map<std::wstring, PITEMID_CHILD> by_name;
    Released<IEnumIDList> items;
    hr = shell_folder.p->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, &items.p);
    if (hr == S_OK && items.p) {
        PITEMID_CHILD child = nullptr;
        while (items.p->Next(1, &child, nullptr) == S_OK) {
            children.push_back(child);
            STRRET name;
            if (FAILED(shell_folder.p->GetDisplayNameOf(child, SHGDN_FORPARSING | SHGDN_INFOLDER, &name)))
                continue;
            LPWSTR text = nullptr;
            if (SUCCEEDED(StrRetToStrW(&name, child, &text)) && text) {
                by_name.emplace(text, child);
                CoTaskMemFree(text);
            }
        }
    }

    std::vector<PCUITEMID_CHILD> selected;
    for (const std::wstring &path : paths) {
        const auto it = by_name.find(file_name(path));
        if (it != by_name.end())
            selected.push_back(it->second);
    }
    if (selected.empty()) {
        for (PITEMID_CHILD child : children)
            CoTaskMemFree(child);
        // Nothing to select: the folder itself opens. (Selecting nothing
        // would open its parent with the folder selected.)
        return open_folder(folder, error);
    }
    hr = SHOpenFolderAndSelectItems(folder_id, static_cast<UINT>(selected.size()), selected.data(), 0);
    for (PITEMID_CHILD child : children)
        CoTaskMemFree(child);
    if (FAILED(hr)) {
        error = failure("SHOpenFolderAndSelectItems", hr);
        return false;
    }
    return true;
}

}  // namespace vellumark_win

// The WebView2 loader's choice of the runtime DLL: the folder that matches
// this program's architecture, whatever the machine reports.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "webview2_win32.h"

// The import slot through which this program (and the loader linked into
// it) calls kernel32's GetNativeSystemInfo.
extern "C" void(WINAPI* __imp_GetNativeSystemInfo)(LPSYSTEM_INFO);

namespace varnel::webview2 {
namespace {

WORD reported_architecture = PROCESSOR_ARCHITECTURE_AMD64;

void WINAPI native_system_info_of_another_machine(LPSYSTEM_INFO info) {
    ::GetSystemInfo(info);
    info->wProcessorArchitecture = reported_architecture;
}

// Makes GetNativeSystemInfo describe another machine for as long as it
// lives, as an x64 program sees ARM64 Windows (which runs it emulated) or a
// 64-bit program a 32-bit-only report.
class OtherMachine {
public:
    explicit OtherMachine(WORD architecture) : saved_(__imp_GetNativeSystemInfo) {
        reported_architecture = architecture;
        write(&native_system_info_of_another_machine);
    }
    OtherMachine(const OtherMachine&) = delete;
    OtherMachine& operator=(const OtherMachine&) = delete;
    ~OtherMachine() { write(saved_); }

private:
    static void write(void(WINAPI* fn)(LPSYSTEM_INFO)) {
        DWORD old = 0;
        ::VirtualProtect(&__imp_GetNativeSystemInfo, sizeof fn, PAGE_READWRITE, &old);
        __imp_GetNativeSystemInfo = fn;
        ::VirtualProtect(&__imp_GetNativeSystemInfo, sizeof fn, old, &old);
    }
    void(WINAPI* saved_)(LPSYSTEM_INFO);
};

// The build is for x86-64 (cmake/mingw-w64-x86_64.cmake).
static_assert(sizeof(void*) == 8, "these cases are written for the x64 build");

TEST(RuntimeDllPathWin32, TheFolderOfThisProgramsArchitectureWhateverTheMachineSays) {
    const std::wstring x64 = L"C:\\rt\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
    EXPECT_EQ(runtime_dll_path(L"C:\\rt"), x64);
    {
        const OtherMachine arm64(PROCESSOR_ARCHITECTURE_ARM64);
        SYSTEM_INFO info{};
        ::GetNativeSystemInfo(&info);
        ASSERT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_ARM64) << "the machine was not replaced";
        EXPECT_EQ(runtime_dll_path(L"C:\\rt"), x64);
    }
    {
        const OtherMachine x86(PROCESSOR_ARCHITECTURE_INTEL);
        EXPECT_EQ(runtime_dll_path(L"C:\\rt"), x64);
    }
    EXPECT_EQ(runtime_dll_path(L"Z:\\a b\\c"), L"Z:\\a b\\c\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
}

}  // namespace
}  // namespace varnel::webview2

// Work off the UI thread (see webview2_workers_win32.h).
#include "webview2_workers_win32.h"

#include <memory>
#include <utility>

namespace varnel {

namespace {

// Carries one closure through the thread pool's single context pointer; it lives on the heap
// because the callback may run after run_in_worker has returned.
struct WorkerCall {
    std::function<void()> work;
};

VOID CALLBACK run_worker_call(PTP_CALLBACK_INSTANCE, PVOID context) {
    // Takes back the ownership run_in_worker released, so the closure and its captures are
    // destroyed on the worker thread.
    std::unique_ptr<WorkerCall> call(static_cast<WorkerCall*>(context));
    call->work();
}

}  // namespace

void UiInbox::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(work));
    }
    ::PostMessageW(window_, WAKE_MESSAGE, 0, 0);
}

void UiInbox::run_posted() {
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard lock(mutex_);
        // Emptying the queue under the lock and running it unlocked lets a closure call post()
        // without deadlocking; what it posts waits for the next wake.
        ready.swap(posted_);
    }
    for (auto& work : ready) work();
}

bool run_in_worker(std::function<void()> work) {
    auto call = std::make_unique<WorkerCall>(WorkerCall{std::move(work)});
    // On refusal `call` still owns the closure and frees it, unrun.
    if (!::TrySubmitThreadpoolCallback(run_worker_call, call.get(), nullptr)) return false;
    call.release();  // the worker owns it now
    return true;
}

std::optional<std::string> random_hex_token() {
    // RtlGenRandom, exported by advapi32 as SystemFunction036.
    using GenRandomFn = BOOLEAN(WINAPI*)(PVOID, ULONG);
    // Looked up once, on the first call; the library is never unloaded, so the pointer stays
    // valid.
    static const auto gen_random = reinterpret_cast<GenRandomFn>(reinterpret_cast<void*>(
        ::GetProcAddress(::LoadLibraryExW(L"advapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), "SystemFunction036")));
    unsigned char bytes[16] = {};
    if (gen_random == nullptr || !gen_random(bytes, sizeof bytes)) return std::nullopt;
    static const char* const HEX = "0123456789abcdef";
    std::string token;
    // High nibble first: 0xA7 gives "a7", and 16 bytes give 32 characters.
    for (unsigned char b : bytes) token += {HEX[b >> 4], HEX[b & 15]};
    return token;
}

}  // namespace varnel

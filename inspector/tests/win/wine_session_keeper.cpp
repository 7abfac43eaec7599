// The Wine session's first program (wine_session.sh): while it runs, the
// session's wineserver, its system processes and its desktop stay up, so
// that the suite's programs run inside a booted session and start none of
// Wine's helper processes themselves. A helper inherits the standard error
// of the program that starts it; started from here, they all write to the
// session's log instead of a test's output.
//
// It attaches to the desktop (which starts the desktop's explorer.exe; the
// desktop closes once its last other user has gone), says "ready" on
// standard output, then waits. It is ended with the session (wineserver
// -k), or by itself after an hour, so that a suite that was interrupted
// leaves no session behind for long: once no program runs, Wine ends the
// session within seconds.
#include <windows.h>

#include <cstdio>

int main() {
    if (::GetDesktopWindow() == nullptr) {
        std::fprintf(stderr, "wine_session_keeper: no desktop (error %lu)\n", ::GetLastError());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    ::Sleep(60 * 60 * 1000);
    return 0;
}

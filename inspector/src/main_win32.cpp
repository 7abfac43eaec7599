// The Windows entry: the wide command line, split by the system's rules and
// converted to UTF-8 (a narrow main would see the ANSI code page).
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "os_win32.h"
#include "run.h"

int main() {
    const std::vector<std::string> args = varnel::utf8_arguments(::GetCommandLineW());
    const std::vector<std::string_view> views(args.begin(), args.end());
    return varnel::run_viewer(views);
}

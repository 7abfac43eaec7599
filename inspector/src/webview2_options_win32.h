// The options object the WebView2 environment is created with: one COM
// object that answers ICoreWebView2EnvironmentOptions and its facets 2 to 8,
// holding the host's defaults until the loader or the runtime reads or
// changes them.
#pragma once

#include <string>

#include "webview2_com_win32.h"

namespace varnel::webview2 {

// The options with the given browser arguments and UI language; every other
// value is the host's default.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(std::wstring arguments, std::wstring language);

}  // namespace varnel::webview2

// The Windows process facilities: error texts as a Windows user reads them,
// the command line, the environment and the console bytes.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "chained_error.h"
#include "os.h"
#include "os_win32.h"
#include "run.h"

namespace varnel {
namespace {

TEST(OsErrorTextWin32, SystemTextWithoutLineBreakOrMicrosoftsTextWhereThereIsNone) {
    // Wine has no text for these; Windows has exactly these.
    EXPECT_EQ(os_error_text(10060),
              "A connection attempt failed because the connected party did not properly respond after a period "
              "of time, or established connection failed because connected host has failed to respond. "
              "(os error 10060)");
    EXPECT_EQ(os_error_text(10058),
              "A request to send or receive data was disallowed because the socket had already been shut down "
              "in that direction with a previous shutdown call. (os error 10058)");
    // The system's own text (which differs between Wine and Windows), trimmed.
    for (int code : {10061, 11001, 2, 5}) {
        const std::string text = os_error_text(code);
        const std::string suffix = " (os error " + std::to_string(code) + ")";
        // Makes sure some text stands before the suffix, which message.back() below depends on.
        ASSERT_GT(text.size(), suffix.size()) << code;
        EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix) << code;
        const std::string message = text.substr(0, text.size() - suffix.size());
        // System messages normally end in a line break, which would split the one-line report if
        // it were not trimmed.
        EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << text;
        EXPECT_NE(message.back(), ' ') << text;
    }
    // An error built from a code must read the same as the text made here directly.
    EXPECT_EQ(ChainedError::from_errno(10061).message(), os_error_text(10061));
}

TEST(Utf8ArgumentsWin32, SplitByTheSystemsRulesProgramNameDropped) {
    // In the third line, \" gives a plain quote, while \\\" with two backslashes before the quote
    // gives one backslash and opens a quoted part, so the space in "f g" does not split the
    // argument. The emoji is a surrogate pair and becomes one four-byte sequence; each unpaired
    // half becomes EF BF BD, the UTF-8 form of U+FFFD. An empty pair of quotes still counts as an
    // argument.
    struct Case {
        const wchar_t* line;
        std::vector<std::string> args;
    } cases[] = {
        {L"varnel_inspector.exe", {}},
        {L"\"C:\\Program Files\\v.exe\" --print-url 127.0.0.1:9229", {"--print-url", "127.0.0.1:9229"}},
        {L"v.exe \"a b\" c\\\"d e\\\\\"f g\"", {"a b", "c\"d", "e\\f g"}},
        {L"v.exe h\u00F4st\u20AC\u2713:1", {"h\xC3\xB4st\xE2\x82\xAC\xE2\x9C\x93:1"}},
        {L"v.exe \U0001F600", {"\xF0\x9F\x98\x80"}},
        {L"v.exe a\xD800z \xDC00", {"a\xEF\xBF\xBDz", "\xEF\xBF\xBD"}},  // unpaired surrogates
        {L"v.exe \"\"", {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_arguments(c.line), c.args);
}

TEST(EnvironmentValueWin32, NameMatchedWithoutCaseUnpairedSurrogateCountsAsUnset) {
    // Set in lower case and read in upper case: Windows ignores case in variable names, so the
    // later calls here change this same variable.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"varnel_inspector_frontend", L"lower={ws}"));
    EXPECT_EQ(environment_value("VARNEL_INSPECTOR_FRONTEND"), "lower={ws}");

    // An empty string sets the variable to an empty value; only a null pointer removes it. The
    // reader must keep the two apart.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VARNEL_INSPECTOR_FRONTEND", L""));
    EXPECT_EQ(environment_value("VARNEL_INSPECTOR_FRONTEND"), "");

    ASSERT_TRUE(::SetEnvironmentVariableW(L"VARNEL_INSPECTOR_FRONTEND", L"x\xD800y"));
    // The strict conversion refuses the lone D800, so the whole value is dropped rather than
    // repaired.
    EXPECT_EQ(environment_value("VARNEL_INSPECTOR_FRONTEND"), std::nullopt);

    // Longer than the reader's starting buffer of 256 units, so it has to grow and ask again. Each
    // U+00E9 takes two bytes in UTF-8, hence 10000 below.
    const std::wstring long_value(5000, L'\u00E9');
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VARNEL_INSPECTOR_FRONTEND", long_value.c_str()));
    auto value = environment_value("VARNEL_INSPECTOR_FRONTEND");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->size(), 10000u);

    // Removes the variable, which also keeps it from leaking into later tests in this process.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VARNEL_INSPECTOR_FRONTEND", nullptr));
    EXPECT_EQ(environment_value("VARNEL_INSPECTOR_FRONTEND"), std::nullopt);
}

TEST(ComposeFrontendUrlWin32, TheVariableIsFoundWhateverTheCaseOfItsName) {
    // The template "x={ws}" with the target "t" gives "x=t", which shows that the mixed-case name
    // was found.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"Varnel_Inspector_Frontend", L"x={ws}"));
    EXPECT_EQ(compose_frontend_url("t"), "x=t");
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VARNEL_INSPECTOR_FRONTEND", L"bad\xDC00{ws}"));
    // The unpaired DC00 makes the value count as unset, so the default is used instead of a
    // damaged template.
    EXPECT_EQ(compose_frontend_url("t"), default_frontend_url("t"));
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VARNEL_INSPECTOR_FRONTEND", nullptr));
    EXPECT_EQ(compose_frontend_url("t"), default_frontend_url("t"));
}

TEST(ConsoleChunkLengthWin32, ACutNeverSplitsASurrogatePair) {
    const std::wstring smile = L"\U0001F600";  // two units: D83D DE00
    // The cases below count on wchar_t being 16 bits wide, as it is on Windows.
    ASSERT_EQ(smile.size(), 2u);
    // The cut matters only between text[limit - 1] and text[limit]. With 8191 letters and a pair,
    // those are the two halves, so the chunk is 8191; with 8190 letters the pair fills units 8190
    // and 8191 and the full 8192 go out. For two pairs and a limit of 3, the cut would fall inside
    // the second, which leaves 2.
    struct Case {
        std::wstring text;
        size_t limit;
        size_t chunk;
    } cases[] = {
        {L"", 8192, 0},
        {L"abc", 8192, 3},
        {std::wstring(8192, L'a'), 8192, 8192},
        {std::wstring(8193, L'a'), 8192, 8192},
        {std::wstring(8191, L'a') + smile, 8192, 8191},         // the pair would straddle the cut
        {std::wstring(8190, L'a') + smile + L"b", 8192, 8192},  // the pair ends at the cut
        {std::wstring(8191, L'a') + smile + L"b", 8192, 8191},
        {std::wstring(8191, L'a') + L"\xD83D" L"b", 8192, 8192},  // an unpaired high half: cut as it is
        {std::wstring(8191, L'a') + L"\xDE00" L"b", 8192, 8192},  // an unpaired low half
        {smile + smile, 3, 2},
        {smile, 1, 1},  // nothing smaller fits: the writer still moves on
    };
    for (const auto& c : cases)
        EXPECT_EQ(console_chunk_length(c.text, c.limit), c.chunk) << c.text.size() << " units, limit " << c.limit;
    // Whole text, chunk by chunk: every chunk ends on a code point boundary.
    std::wstring long_text;
    // 3000 pairs and 6000 letters make 12000 units, so the text takes more than one chunk.
    for (int i = 0; i < 9000; ++i) long_text += (i % 3 == 0) ? smile : std::wstring(L"x");
    std::wstring_view rest = long_text;
    while (!rest.empty()) {
        const size_t chunk = console_chunk_length(rest, 8192);
        // A chunk of 0 would leave rest unchanged and the loop endless; the assertion ends the
        // test instead.
        ASSERT_GT(chunk, 0u);
        const wchar_t last = rest[chunk - 1];
        // A high half may end a chunk only if nothing follows it.
        EXPECT_FALSE(last >= 0xD800 && last <= 0xDBFF && chunk < rest.size()) << "a chunk ends inside a pair";
        rest.remove_prefix(chunk);
    }
}

TEST(WriteStdoutWin32, BytesReachAPipeUnchangedWithoutCarriageReturns) {
    HANDLE read_end = nullptr, write_end = nullptr;
    // The buffer of 65536 bytes holds the whole text, so the write can finish before this same
    // thread starts reading.
    ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 1 << 16));
    // The real handle is put back before any assertion, so a failing one cannot leave standard
    // output pointing at the pipe.
    const HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ::SetStdHandle(STD_OUTPUT_HANDLE, write_end);
    // The accented letter would show a conversion and the line ends an added carriage return; a
    // pipe is not a console, so neither may happen.
    const std::string text = "varnel_inspector: ws target  = h\xC3\xB4st\n\nsecond\n";
    const auto written = write_stdout(text);
    ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
    ::CloseHandle(write_end);
    ASSERT_TRUE(written);
    std::string got(256, '\0');
    DWORD n = 0;
    ASSERT_TRUE(::ReadFile(read_end, got.data(), static_cast<DWORD>(got.size()), &n, nullptr));
    // Cut to the bytes really read; otherwise the padding zeros would spoil the comparison.
    got.resize(n);
    ::CloseHandle(read_end);
    EXPECT_EQ(got, text);
}

TEST(WriteStdoutWin32, AClosedPipeIsAnErrorNotAnEnd) {
    HANDLE read_end = nullptr, write_end = nullptr;
    // The reading end is closed before the write, so the write has no reader and must fail at
    // once.
    ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
    ::CloseHandle(read_end);
    const HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ::SetStdHandle(STD_OUTPUT_HANDLE, write_end);
    const auto written = write_stdout("lost\n");
    ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
    ::CloseHandle(write_end);
    ASSERT_FALSE(written);
    // The code is checked and not the wording, which belongs to the system.
    EXPECT_NE(written.error().message().find("(os error 232)"), std::string::npos) << written.error().message();
}

}  // namespace
}  // namespace varnel

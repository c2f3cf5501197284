// Stands in for a Windows tool that cannot run here: powershell.exe, and netsh.exe for the
// installer. Each run records what it was given in the folder named by QUORBIT_STANDIN_RECORD
// (call-N.args: the arguments as the program sees them, NUL-separated; call-N.stdin: all of
// standard input; call-N.env: its QUORBIT_ environment values other than the stand-in's own, as
// NUL-separated NAME=value entries, since values may hold line breaks), then prints
// QUORBIT_STANDIN_OUTPUT, sleeps QUORBIT_STANDIN_SLEEP_MS and exits with QUORBIT_STANDIN_EXIT.
// With QUORBIT_STANDIN_NO_INPUT set it reads no input: as a console's shell, that never ends.
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

std::wstring env(const wchar_t* name) {
    wchar_t buffer[32768];
    DWORD size = GetEnvironmentVariableW(name, buffer, 32768);
    return size > 0 && size < 32768 ? std::wstring(buffer, size) : std::wstring();
}

std::string utf8(const std::wstring& text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

void writeAll(HANDLE file, const std::string& bytes) {
    DWORD written = 0;
    for (size_t done = 0; done < bytes.size(); done += written)
        if (!WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr)) return;
}

// The first free call-N name, claimed by creating its .args file.
HANDLE claimRecord(const std::wstring& dir, std::wstring& base) {
    for (int n = 0; n < 1000; ++n) {
        base = dir + L"\\call-" + std::to_wstring(n);
        HANDLE file = CreateFileW((base + L".args").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

int main() {
    std::string input;
    char buffer[4096];
    DWORD got = 0;
    if (env(L"QUORBIT_STANDIN_NO_INPUT").empty())
        while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) input.append(buffer, got);

    if (auto dir = env(L"QUORBIT_STANDIN_RECORD"); !dir.empty()) {
        int argc = 0;
        wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
        std::string args;
        for (int i = 1; i < argc; ++i) args += utf8(argv[i]) + '\0';
        std::wstring base;
        HANDLE record = claimRecord(dir, base);
        writeAll(record, args);
        CloseHandle(record);
        std::string environment;
        wchar_t* block = GetEnvironmentStringsW();
        for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
            std::wstring text = entry;
            if (text.starts_with(L"QUORBIT_") && !text.starts_with(L"QUORBIT_STANDIN_")) environment += utf8(text) + '\0';
        }
        FreeEnvironmentStringsW(block);
        HANDLE envRecord = CreateFileW((base + L".env").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        writeAll(envRecord, environment);
        CloseHandle(envRecord);
        // Written last: a test that waits for it finds the other records complete.
        HANDLE stdinRecord = CreateFileW((base + L".stdin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        writeAll(stdinRecord, input);
        CloseHandle(stdinRecord);
    }
    writeAll(GetStdHandle(STD_OUTPUT_HANDLE), utf8(env(L"QUORBIT_STANDIN_OUTPUT")));
    if (auto sleep = env(L"QUORBIT_STANDIN_SLEEP_MS"); !sleep.empty()) Sleep(static_cast<DWORD>(std::stoul(sleep)));
    auto code = env(L"QUORBIT_STANDIN_EXIT");
    return code.empty() ? 0 : std::stoi(code);
}

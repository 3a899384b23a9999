// test-msiexec.exe: stands in for msiexec.exe in the tests of the installer
// hand-off. Environment variables tell it what to do:
//
//   MSISTUB_TEST_INSTALLER_LOG        append the command line, exactly as received (UTF-16,
//                                     written as UTF-8), and a line feed to this file
//   MSISTUB_TEST_INSTALLER_REGISTERS  register this product code with Windows Installer, per
//                                     machine, as installed (the keys Windows Installer keeps and
//                                     msi.dll reads), with an Uninstall key and its UninstallString
//   MSISTUB_TEST_INSTALLER_EXIT       exit with this code (decimal; 0 when unset)
//   MSISTUB_TEST_INSTALLER_WAIT_FOR   before anything else but the log, wait (up to a minute)
//                                     until a file of this path exists
//   MSISTUB_TEST_INSTALLER_TAMPER     try to change, delete and rename the package given after /i,
//                                     then read it, and append what happened to this file
//   MSISTUB_TEST_INSTALLER_DONE       make this file when all else is done, right before exiting:
//                                     a test whose launcher is gone learns when the installer ended
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::string Variable(const char* name) {
    char value[1024] = {};
    DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? value : "";
}

std::string Utf8(const wchar_t* text) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return "";
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], bytes, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

void AppendLine(const std::string& path, const std::string& line) {
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// Windows Installer keeps a GUID in its registry with each group's hex
// digits reversed (the last two groups byte by byte), braces and dashes
// left out.
std::string Squashed(const std::string& guid) {
    if (guid.size() != 38) return "";
    std::string out;
    auto reversed = [&](size_t from, size_t count) {
        for (size_t i = from + count; i > from; --i) out += guid[i - 1];
    };
    reversed(1, 8);
    reversed(10, 4);
    reversed(15, 4);
    for (size_t at : {20u, 22u, 25u, 27u, 29u, 31u, 33u, 35u}) {
        out += guid[at + 1];
        out += guid[at];
    }
    return out;
}

void SetText(HKEY root, const std::string& path, const char* name, const std::string& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

void SetNumber(HKEY root, const std::string& path, const char* name, DWORD value) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

// Registered per machine as Windows Installer registers an installed
// product: its product key (with the package code) and its install
// properties, with the version MSISTUB_TEST_INSTALLER_VERSION gives (1.0.0
// when unset) and the package code MSISTUB_TEST_INSTALLER_PACKAGE_CODE gives.
void RegisterWithInstaller(const std::string& productCode) {
    std::string squashed = Squashed(productCode);
    if (squashed.empty()) return;
    std::string version = Variable("MSISTUB_TEST_INSTALLER_VERSION");
    if (version.empty()) version = "1.0.0";
    std::string packageCode = Variable("MSISTUB_TEST_INSTALLER_PACKAGE_CODE");
    if (packageCode.empty()) packageCode = "{00000000-0000-0000-0000-000000000000}";
    std::string product = "SOFTWARE\\Classes\\Installer\\Products\\" + squashed;
    SetText(HKEY_LOCAL_MACHINE, product, "ProductName", "Test product");
    SetText(HKEY_LOCAL_MACHINE, product, "PackageCode", Squashed(packageCode));
    std::string properties = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products\\" +
                             squashed + "\\InstallProperties";
    SetNumber(HKEY_LOCAL_MACHINE, properties, "WindowsInstaller", 1);
    SetText(HKEY_LOCAL_MACHINE, properties, "DisplayVersion", version);
}

void Register(const std::string& productCode) {
    RegisterWithInstaller(productCode);
    std::string path = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + productCode;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    std::string uninstall = "MsiExec.exe /X" + productCode;
    RegSetValueExA(key, "UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(uninstall.c_str()),
                   static_cast<DWORD>(uninstall.size() + 1));
    RegCloseKey(key);
}

// The package path after " /i ", with or without quotes.
std::string PackagePath(const std::string& commandLine) {
    size_t at = commandLine.find(" /i ");
    if (at == std::string::npos) return "";
    std::string rest = commandLine.substr(at + 4);
    if (!rest.empty() && rest[0] == '"') return rest.substr(1, rest.find('"', 1) - 1);
    return rest.substr(0, rest.find(' '));
}

const char* Outcome(bool succeeded) { return succeeded ? "allowed" : "denied"; }

// What someone else on the machine could try while the installer reads the
// package: open it for writing, delete it, rename it away.
void Tamper(const std::string& report, const std::string& package) {
    HANDLE writer = CreateFileA(package.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    AppendLine(report, std::string("write ") + Outcome(writer != INVALID_HANDLE_VALUE));
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    AppendLine(report, std::string("delete ") + Outcome(DeleteFileA(package.c_str()) != 0));
    std::string moved = package + ".moved";
    AppendLine(report, std::string("rename ") + Outcome(MoveFileA(package.c_str(), moved.c_str()) != 0));

    HANDLE reader = CreateFileA(package.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    char head[8] = {};
    DWORD got = 0;
    bool read = reader != INVALID_HANDLE_VALUE && ReadFile(reader, head, sizeof head, &got, nullptr) && got > 0;
    AppendLine(report, std::string("read ") + Outcome(read));
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
}

}  // namespace

// A window program, like msiexec.exe: no console is made for it.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    std::string log = Variable("MSISTUB_TEST_INSTALLER_LOG");
    if (!log.empty()) AppendLine(log, Utf8(GetCommandLineW()));
    std::string waitFor = Variable("MSISTUB_TEST_INSTALLER_WAIT_FOR");
    for (int i = 0; !waitFor.empty() && i < 600 && GetFileAttributesA(waitFor.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(100);
    std::string tamperReport = Variable("MSISTUB_TEST_INSTALLER_TAMPER");
    if (!tamperReport.empty()) Tamper(tamperReport, PackagePath(GetCommandLineA()));
    std::string productCode = Variable("MSISTUB_TEST_INSTALLER_REGISTERS");
    if (!productCode.empty()) Register(productCode);
    std::string done = Variable("MSISTUB_TEST_INSTALLER_DONE");
    if (!done.empty()) AppendLine(done, "done");
    return static_cast<int>(std::strtoul(Variable("MSISTUB_TEST_INSTALLER_EXIT").c_str(), nullptr, 10));
}

// Windows: the database is read with the Windows Installer's own msi.dll.
#include <windows.h>
// msi.h needs the types of windows.h.
#include <msi.h>
#include <msiquery.h>

#include <algorithm>
#include <string>

#include "files/pack_error.h"
#include "msi/msi_facts.h"

namespace {
// Closes an MSIHANDLE when it leaves scope.
class MsiHandleOwner {
public:
    // The owner cannot be copied, so each handle is closed exactly once; 0 means no handle.
    MsiHandleOwner() = default;
    MsiHandleOwner(const MsiHandleOwner&) = delete;
    MsiHandleOwner& operator=(const MsiHandleOwner&) = delete;
    ~MsiHandleOwner() {
        if (handle_) MsiCloseHandle(handle_);
    }
    // Hands the API the address to write a newly opened handle into.
    MSIHANDLE* Out() { return &handle_; }
    MSIHANDLE Get() const { return handle_; }

private:
    MSIHANDLE handle_ = 0;
};

// The tool runs with the UTF-8 process code page (its manifest), so paths
// are UTF-8 as on Linux.
std::wstring WideFromUtf8(const std::string& text) {
    // With a length of -1 the count includes the terminating zero; "abc" gives 4.
    int units = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    // At least one unit is allocated, so removing the terminator below still works when the
    // conversion fails and gives 0.
    std::wstring wide(units > 0 ? units : 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], units);
    // Drops the terminating zero the conversion wrote.
    wide.resize(wide.size() - 1);
    return wide;
}

std::string Utf8FromWide(const std::wstring& text) {
    // An explicit length means no terminator is counted; empty text gives 0 bytes.
    int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(bytes, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &utf8[0], bytes, nullptr, nullptr);
    return utf8;
}

std::string RecordString(MSIHANDLE record, UINT field) {
    DWORD length = 0;
    wchar_t none[1] = {L'\0'};
    // A zero-length buffer makes a non-empty value report ERROR_MORE_DATA, with its length,
    // terminator excluded, in length. An empty value returns success instead, and so gives "".
    if (MsiRecordGetStringW(record, field, none, &length) != ERROR_MORE_DATA) return "";
    std::wstring value(length + 1, L'\0');
    // The second call needs the buffer size including the terminator. For "abc" it gets 4 and sets
    // length back to 3.
    ++length;
    if (MsiRecordGetStringW(record, field, &value[0], &length) != ERROR_SUCCESS) return "";
    value.resize(length);
    return Utf8FromWide(value);
}

// A table that the database does not have makes the view fail; that counts
// as no rows.
template <typename RowFunction>
void ForEachRow(MSIHANDLE database, const wchar_t* sql, RowFunction row) {
    MsiHandleOwner view;
    // Failing to open or run the view counts as no rows.
    if (MsiDatabaseOpenViewW(database, sql, view.Out()) != ERROR_SUCCESS) return;
    if (MsiViewExecute(view.Get(), 0) != ERROR_SUCCESS) return;
    for (;;) {
        // The record is scoped to the loop body, so each handle closes before the next fetch.
        MsiHandleOwner record;
        // Fetch fails with ERROR_NO_MORE_ITEMS after the last row; any other failure also ends the
        // loop.
        if (MsiViewFetch(view.Get(), record.Out()) != ERROR_SUCCESS) break;
        row(record.Get());
    }
    MsiViewClose(view.Get());
}

int RecordInteger(MSIHANDLE record, UINT field) {
    int value = MsiRecordGetInteger(record, field);
    // A null value becomes 0, so a missing Attributes sets no bits and a missing LastSequence is
    // 0.
    return value == static_cast<int>(MSI_NULL_INTEGER) ? 0 : value;
}

int WordCountOf(MSIHANDLE database) {
    MsiHandleOwner summary;
    // If the summary cannot be read, the result is 0, which makes no files compressed by default.
    if (MsiGetSummaryInformationW(database, nullptr, 0, summary.Out()) != ERROR_SUCCESS) return 0;
    UINT type = 0;
    INT number = 0;
    FILETIME time{};
    DWORD length = 0;
    // The word count is an integer and arrives in number, so no text buffer is passed.
    if (MsiSummaryInfoGetPropertyW(summary.Get(), PIDSI_WORDCOUNT, &type, &number, &time, nullptr, &length) !=
        ERROR_SUCCESS)
        return 0;
    return number;
}

std::string TemplateOf(MSIHANDLE database, const std::string& path) {
    MsiHandleOwner summary;
    if (MsiGetSummaryInformationW(database, nullptr, 0, summary.Out()) != ERROR_SUCCESS)
        throw PackError(path + " has no readable summary information");
    UINT type = 0;
    INT number = 0;
    FILETIME time{};
    DWORD length = 0;
    wchar_t none[1] = {L'\0'};
    // Uses the same two-call pattern as RecordString, so a missing or empty Template gives "".
    // Only a summary that cannot be opened throws.
    UINT result = MsiSummaryInfoGetPropertyW(summary.Get(), PIDSI_TEMPLATE, &type, &number, &time, none, &length);
    if (result != ERROR_MORE_DATA) return "";
    std::wstring value(length + 1, L'\0');
    ++length;
    if (MsiSummaryInfoGetPropertyW(summary.Get(), PIDSI_TEMPLATE, &type, &number, &time, &value[0], &length) !=
        ERROR_SUCCESS)
        return "";
    value.resize(length);
    return Utf8FromWide(value);
}
}  // namespace

MsiFacts ReadMsiFacts(const std::string& path) {
    MsiFacts facts;
    MsiHandleOwner database;
    // MSIDBOPEN_READONLY is a predefined mode that the API takes in place of an output path.
    UINT result =
        MsiOpenDatabaseW(WideFromUtf8(path).c_str(), reinterpret_cast<LPCWSTR>(MSIDBOPEN_READONLY), database.Out());
    if (result != ERROR_SUCCESS)
        throw PackError(path + " is not an installer database (error " + std::to_string(result) + ")");
    // Reading the template first makes a database without a summary fail before the tables are
    // read.
    facts.templateText = TemplateOf(database.Get(), path);
    ForEachRow(database.Get(), L"SELECT `Property`, `Value` FROM `Property`", [&](MSIHANDLE record) {
        std::string name = RecordString(record, 1);
        if (name == "ProductCode") facts.productCode = RecordString(record, 2);
        if (name == "ProductName") facts.productName = RecordString(record, 2);
        if (name == "ProductVersion") facts.productVersion = RecordString(record, 2);
        if (name == "Manufacturer") facts.manufacturer = RecordString(record, 2);
    });
    facts.wordCount = WordCountOf(database.Get());
    ForEachRow(database.Get(), L"SELECT `Cabinet`, `DiskId`, `LastSequence` FROM `Media` ORDER BY `DiskId`",
               [&](MSIHANDLE record) {
                   std::string cabinet = RecordString(record, 1);
                   facts.media.push_back({RecordInteger(record, 2), RecordInteger(record, 3), cabinet});
                   if (cabinet.empty()) return;
                   (cabinet[0] == '#' ? facts.embeddedCabinets : facts.cabinets).push_back(cabinet);
               });
    ForEachRow(database.Get(), L"SELECT `File`, `Sequence`, `Attributes` FROM `File`", [&](MSIHANDLE record) {
        facts.files.push_back({RecordString(record, 1), RecordInteger(record, 2), RecordInteger(record, 3)});
    });
    return facts;
}

Bytes EmbeddedStreamHead(const std::string& path, const std::string& name, size_t size) {
    MsiHandleOwner database;
    UINT result =
        MsiOpenDatabaseW(WideFromUtf8(path).c_str(), reinterpret_cast<LPCWSTR>(MSIDBOPEN_READONLY), database.Out());
    if (result != ERROR_SUCCESS)
        throw PackError(path + " is not an installer database (error " + std::to_string(result) + ")");
    // The name goes in as a parameter, never into the query's text.
    MsiHandleOwner view, parameters, record;
    *parameters.Out() = MsiCreateRecord(1);
    MsiRecordSetStringW(parameters.Get(), 1, WideFromUtf8(name).c_str());
    // Any failure to open, run or fetch is reported as the stream missing.
    if (MsiDatabaseOpenViewW(database.Get(), L"SELECT `Data` FROM `_Streams` WHERE `Name` = ?", view.Out()) !=
            ERROR_SUCCESS ||
        MsiViewExecute(view.Get(), parameters.Get()) != ERROR_SUCCESS ||
        MsiViewFetch(view.Get(), record.Out()) != ERROR_SUCCESS)
        throw PackError("the Media table of " + path + " names the cabinet #" + name +
                        ", which the database does not hold; build the MSI again with its cabinet embedded");
    Bytes bytes(size);
    size_t filled = 0;
    while (filled < size) {
        // Reads in pieces of at most 1 MiB. piece comes back as the count read, and 0 means the
        // stream has ended.
        DWORD piece = static_cast<DWORD>(std::min<size_t>(size - filled, 1u << 20));
        if (MsiRecordReadStream(record.Get(), 1, reinterpret_cast<char*>(bytes.data() + filled), &piece) !=
                ERROR_SUCCESS ||
            piece == 0)
            break;
        filled += piece;
    }
    // This shrinks the buffer to the bytes read, for a stream shorter than size.
    bytes.resize(filled);
    return bytes;
}

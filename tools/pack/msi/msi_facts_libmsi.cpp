// Linux: the database is read with libmsi.
#include <libmsi.h>

#include <memory>
#include <mutex>

#include "files/pack_error.h"
#include "msi/msi_facts.h"

namespace {
// Lets unique_ptr release GObjects with g_object_unref, skipping null.
struct GObjectDeleter {
    void operator()(void* object) const {
        if (object) g_object_unref(object);
    }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

// Frees the GError after copying its message, so each error passed here must not be used again; a
// null error gives "unknown error".
std::string TakeError(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

// Takes a string the library allocated, copies it and frees it; null becomes "".
std::string TakeString(gchar* text) {
    std::string value = text ? text : "";
    g_free(text);
    return value;
}

// Runs a query and hands each fetched record to `row`. A table that the
// database does not have makes the query fail; that counts as no rows.
template <typename RowFunction>
void ForEachRow(LibmsiDatabase* database, const char* sql, RowFunction row) {
    GError* error = nullptr;
    GObjectPtr<LibmsiQuery> query(libmsi_query_new(database, sql, &error));
    if (!query) {
        TakeError(error);
        return;
    }
    if (!libmsi_query_execute(query.get(), nullptr, &error)) {
        TakeError(error);
        return;
    }
    while (GObjectPtr<LibmsiRecord> record{libmsi_query_fetch(query.get(), &error)}) row(record.get());
    if (error) TakeError(error);
    libmsi_query_close(query.get(), nullptr);
}
// libmsi and libgsf report a damaged database as GLib warnings and
// assertion failures on stderr before returning their error; the tool says
// what went wrong in its own one line instead.
void IgnoreLegacyLogMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}
// Returning G_LOG_WRITER_HANDLED tells GLib the message was dealt with, so nothing is written.
GLogWriterOutput IgnoreStructuredLogMessage(GLogLevelFlags, const GLogField*, gsize, gpointer) {
    return G_LOG_WRITER_HANDLED;
}

void SilenceLibraryLogs() {
    // call_once installs the handlers a single time even when both readers below run, from any
    // thread. The handlers silence every GLib log message in the process, not only those of
    // libmsi.
    static std::once_flag once;
    std::call_once(once, [] {
        // The default handler catches classic g_log messages, and the writer function catches
        // structured ones.
        g_log_set_default_handler(IgnoreLegacyLogMessage, nullptr);
        g_log_set_writer_func(IgnoreStructuredLogMessage, nullptr, nullptr);
    });
}
}  // namespace

MsiFacts ReadMsiFacts(const std::string& path) {
    MsiFacts facts;
    GError* error = nullptr;
    // Silencing must come before opening, since opening a damaged database is what logs.
    SilenceLibraryLogs();
    GObjectPtr<LibmsiDatabase> database(libmsi_database_new(path.c_str(), LIBMSI_DB_FLAGS_READONLY, nullptr, &error));
    if (!database) {
        std::string reason = error ? " (" + TakeError(error) + ")" : "";
        throw PackError(path + " is not a readable installer database" + reason +
                        "; it may be damaged: build or copy it again");
    }

    GObjectPtr<LibmsiSummaryInfo> summary(libmsi_summary_info_new(database.get(), 0, &error));
    if (!summary) throw PackError(path + " has no readable summary information (" + TakeError(error) + ")");
    // The returned string belongs to the summary object and is copied while that object is still
    // alive.
    const gchar* templateText = libmsi_summary_info_get_string(summary.get(), LIBMSI_PROPERTY_TEMPLATE, &error);
    if (error) TakeError(error);
    facts.templateText = templateText ? templateText : "";

    ForEachRow(database.get(), "SELECT `Property`, `Value` FROM `Property`", [&](LibmsiRecord* record) {
        std::string name = TakeString(libmsi_record_get_string(record, 1));
        // Only these four names are kept; if a name appears twice, the later row's value wins.
        if (name == "ProductCode") facts.productCode = TakeString(libmsi_record_get_string(record, 2));
        if (name == "ProductName") facts.productName = TakeString(libmsi_record_get_string(record, 2));
        if (name == "ProductVersion") facts.productVersion = TakeString(libmsi_record_get_string(record, 2));
        if (name == "Manufacturer") facts.manufacturer = TakeString(libmsi_record_get_string(record, 2));
    });
    // This summary value becomes facts.wordCount, whose compressed bit sets the default for files
    // that have no bit of their own.
    facts.wordCount = libmsi_summary_info_get_int(summary.get(), LIBMSI_PROPERTY_SOURCE, &error);
    if (error) TakeError(error);
    // ORDER BY DiskId gives facts.cabinets the DiskId order that MsiFacts promises.
    ForEachRow(database.get(), "SELECT `Cabinet`, `DiskId`, `LastSequence` FROM `Media` ORDER BY `DiskId`",
               [&](LibmsiRecord* record) {
                   std::string cabinet = TakeString(libmsi_record_get_string(record, 1));
                   facts.media.push_back(
                       {libmsi_record_get_int(record, 2), libmsi_record_get_int(record, 3), cabinet});
                   // A row without a cabinet is still kept in media, so the ranges of the rows
                   // after it stay right.
                   if (cabinet.empty()) return;
                   (cabinet[0] == '#' ? facts.embeddedCabinets : facts.cabinets).push_back(cabinet);
               });
    ForEachRow(database.get(), "SELECT `File`, `Sequence`, `Attributes` FROM `File`", [&](LibmsiRecord* record) {
        int attributes = libmsi_record_get_int(record, 3);
        facts.files.push_back({TakeString(libmsi_record_get_string(record, 1)), libmsi_record_get_int(record, 2),
                               attributes == static_cast<int>(LIBMSI_NULL_INT) ? 0 : attributes});
    });
    return facts;
}

Bytes EmbeddedStreamHead(const std::string& path, const std::string& name, size_t size) {
    GError* error = nullptr;
    SilenceLibraryLogs();
    // The database is opened again here, independently of ReadMsiFacts.
    GObjectPtr<LibmsiDatabase> database(libmsi_database_new(path.c_str(), LIBMSI_DB_FLAGS_READONLY, nullptr, &error));
    if (!database) throw PackError(path + " is not a readable installer database (" + TakeError(error) + ")");
    // The name goes in as a parameter, never into the query's text.
    GObjectPtr<LibmsiQuery> query(
        libmsi_query_new(database.get(), "SELECT `Data` FROM `_Streams` WHERE `Name` = ?", &error));
    GObjectPtr<LibmsiRecord> parameters(libmsi_record_new(1));
    libmsi_record_set_string(parameters.get(), 1, name.c_str());
    GObjectPtr<LibmsiRecord> record;
    // A failed query, or one that finds no stream of that name, leaves record null.
    if (query && libmsi_query_execute(query.get(), parameters.get(), &error))
        record.reset(libmsi_query_fetch(query.get(), &error));
    if (error) TakeError(error);
    if (!record)
        throw PackError("the Media table of " + path + " names the cabinet #" + name +
                        ", which the database does not hold; build the MSI again with its cabinet embedded");
    GObjectPtr<GInputStream> stream(libmsi_record_get_stream(record.get(), 1));
    Bytes bytes(size);
    gsize read = 0;
    // read_all stops at size bytes or at the end of the stream. A failure yields no bytes, which
    // CabinetFileNames then reports as no cabinet.
    if (!stream || !g_input_stream_read_all(stream.get(), bytes.data(), size, &read, nullptr, &error)) {
        if (error) TakeError(error);
        read = 0;
    }
    // This shrinks the buffer to the bytes read, for a stream shorter than size.
    bytes.resize(read);
    return bytes;
}

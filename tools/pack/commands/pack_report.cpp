/*
 * Prints the pack report as one JSON object: the setup's path, size and placement, then a "lines"
 * array that joins each manifest record with the source path of the payload sharing its id, then
 * an "entries" array in chain order, then the warnings. Both helpers dereference the plan and
 * entries pointers of PackedSetup, so these must point at live data during the call.
 */
#include "commands/pack_report.h"

#include <map>

#include "commands/json_text.h"

namespace {
void WriteLines(const PackedSetup& setup, std::ostream& out) {
    // A record whose id matches no payload gets an empty source, because operator[] inserts an
    // empty string for an unknown id.
    std::map<uint32_t, std::string> sourceById;
    for (const PlannedPayload& payload : setup.plan->payloads) sourceById[payload.id] = payload.path;
    out << "\"lines\":[";
    for (size_t r = 0; r < setup.plan->records.size(); ++r) {
        const ManifestRecord& record = setup.plan->records[r];
        out << (r ? "," : "") << "{" << RecordJsonMembers(record) << ",\"source\":" << JsonString(sourceById[record.id])
            << "}";
    }
    out << "]";
}

void WriteEntries(const PackedSetup& setup, std::ostream& out) {
    const std::vector<WrittenEntry>& entries = *setup.entries;
    out << "\"entries\":[";
    for (size_t e = 0; e < entries.size(); ++e) {
        const WrittenEntry& entry = entries[e];
        out << (e ? "," : "") << "{\"type\":\"" << (entry.isManifest ? "manifest" : "payload") << "\",\"id\":" << entry.id
            << ",\"contentSize\":" << entry.contentSize << ",\"storedSize\":" << entry.storedSize
            << ",\"signatureSize\":" << entry.signatureSize << ",\"sha256\":\"" << Sha256Hex(entry.contentSha256)
            << "\"}";
    }
    out << "]";
}
}  // namespace

void WritePackJson(const PackedSetup& setup, std::ostream& out) {
    out << "{\"setup\":" << JsonString(setup.path) << ",\"size\":" << setup.size
        << ",\"placement\":" << JsonString(setup.placement) << ",";
    WriteLines(setup, out);
    out << ",";
    WriteEntries(setup, out);
    out << ",\"warnings\":[";
    for (size_t w = 0; w < setup.warnings.size(); ++w) out << (w ? "," : "") << JsonString(setup.warnings[w]);
    out << "]}\n";
}

/*
 * Collects the run's log lines in one global in-memory buffer and writes them to the file once
 * RunLogAttach hands one over, then whenever the buffer fills or RunLogFlush is called. Each line
 * is formatted from the table entry at the LogEvent's index. It starts with the elapsed time, has
 * control characters blanked and is cut at a character boundary. It is then checked against the
 * soft cap, or the hard cap for closing events. RunLogBegin must come first, since it zeroes the
 * state. RunLogEnd closes the file and makes every later line a no-op. The Log* helpers convert
 * texts into a ring of four slots.
 */
#include "core/run_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

// The closing flag selects kLogHardCap instead of kLogSoftCap in AppendLine, so these events still
// get in after ordinary lines have stopped.
struct EventFormat {
    const char* format;
    bool closing;  // still logged past the soft cap: the reader starts at the end
};

// Indexed by LogEvent. The words are an administrator's: what happened,
// to what, and the code that says why.
const EventFormat kEventFormats[] = {
    {"launcher msistub %s", false},
    {"setup file %s (%u bytes)", false},
    {"verification key %s", false},
    {"user locale %u, UI language %u", false},
    {"switches: quiet %s, installer log %s", false},
    {"argument %d: %s", false},
    {"this log is named after the installer's log %s", false},
    {"container: %s, %u blob(s)", false},
    {"container not read: error %u at line %u", false},
    {"manifest of blob %u verified (%u bytes)", false},
    {"selection pass %d: language %u, %s", false},
    {"package line %u.%u chosen: %s", false},
    {"package line %u.%u passed over (%s): %s", false},
    {"manifest line %u.%u: %s", false},
    {"entry %u for %s: signature holds, content to have SHA-256 %s", false},
    {"entry %u for %s failed: error %u at line %u", false},
    {"no package fits: no x64 package line for language %u, its primary language or 1033", false},
    {"package %s not usable: its package or a cabinet could not be read, or two cabinets of one name differ", false},
    {"installer found: %s", false},
    {"installer not found: error %u", false},
    {"destination attempt: %s", false},
    {"destination attempt failed: error %u at %s", false},
    {"destination ready: %s", false},
    {"files of the product folder held by another run (error %u at %s): ends with %u", false},
    {"folder browser: %s", false},
    {"file already present with the signed content: %s (SHA-256 %s)", false},
    {"file written: %s (%u bytes, SHA-256 %s)", false},
    {"entry %u for %s failed while written: %s", false},
    {"file not written: %s, error %u", false},
    {"prompt \"%s\": %s", false},
    {"previous file kept aside until the installer succeeds: %s", false},
    {"previous file put back: %s", false},
    {"previous file not put back: %s, error %u", false},
    {"files left aside by an interrupted run in %s: %s", false},
    {"product %s installed for this user or per machine: version %s, package code %s", false},
    {"this package: version %s, package code %s: %s", false},
    {"argument added for the minor update: %s", false},
    {"installer started: %s /i %s and %d argument(s)", false},
    {"installer not started: error %u", false},
    {"installer exited with %u", false},
    {"product %s registered: %s", false},
    {"cleanup deleted %s (%s)", false},
    {"cleanup kept %s (%s)", false},
    {"cleanup removed the folder %s", false},
    {"cleanup kept the folder %s (%s)", false},
    {"texts shown in language %u (%s), right to left: %s", false},
    {"sweep of cached packages: %s %s (error %u)", false},
    {"sweep of cached packages: %u more folder(s) not recorded", false},
    {"sweep of cached packages: none, as the installation did not succeed", false},
    {"sweep of cached packages: none, as another installation is running", false},
    {"stage: %s", false},
    {"error box \"%s\": %s", true},
    {"no box: %s", true},
    {"stage times: %s", true},
    {"final status: exit code %u, line %u (%s)", true},
    {"this log is not beside the installer's log: its folder %s cannot take it (error %u: %s), so it is in the "
     "temporary folder",
     false},
    {"outcome: %s", true},
    {"extraction refused: /extract takes a folder, and beside it only quiet and no-modal switches and one log switch with its path", false},
    {"extraction folder: %s", false},
    {"folder made: %s", false},
    {"extracted %d file(s) of %d package line(s) to %s", false},
    {"extraction undone: removed %s", false},
    {"box \"%s\": %s", true},
};
// This checks only the count: RunLog's bounds check then keeps every index inside the table, but
// the order has to be kept in step with the enum by hand.
static_assert(sizeof kEventFormats / sizeof kEventFormats[0] == kLogEventCount, "one format per event, in order");

// Lines logged before a file is attached must fit in these 32 KiB; any that do not are dropped.
constexpr uint32_t kBufferSize = 32u * 1024;
constexpr int kMaxStages = 16;

struct Stage {
    const char* name;
    uint64_t start;
};

// `written` grows with every accepted line and never shrinks, which is what the caps are measured
// against; `fill` is the part still waiting in `buffer`.
struct RunLogState {
    uint64_t start;
    void* file;
    bool attached;  // a file was handed over (or refused): lines before it are settled
    bool failed;    // a write failed: nothing more is written
    bool capped;    // the soft cap was reached and said so
    uint32_t written;  // bytes handed to the file, and to the buffer, so far
    uint32_t fill;
    char buffer[kBufferSize];
    Stage stages[kMaxStages];
    int stageCount;
};

RunLogState g_log;

// Once `failed` is set, Append and AppendLine return at once for the rest of the run, and what was
// buffered is discarded.
void GiveUp() {
    if (g_log.file) PlatformCloseFile(g_log.file);
    g_log.file = nullptr;
    g_log.failed = true;
    g_log.fill = 0;
}

// Before a file is attached `file` is null, so the lines simply stay in the buffer.
void WriteBuffer() {
    if (!g_log.file || g_log.failed || g_log.fill == 0) return;
    if (!PlatformWriteFile(g_log.file, g_log.buffer, g_log.fill)) {
        GiveUp();
        return;
    }
    g_log.fill = 0;
}

// Keeps `text` whole or not at all: a half line would read as another.
void Append(const char* text, uint32_t length) {
    // After attaching a null file, or after RunLogEnd, every line is dropped.
    if (g_log.failed || (g_log.attached && !g_log.file)) return;
    // A line is at most kLogLineSize bytes, so once the buffer has been written out it has room
    // for it.
    if (g_log.fill + length > kBufferSize) WriteBuffer();
    if (g_log.fill + length > kBufferSize) return;  // no file yet and the buffer is full
    std::memcpy(g_log.buffer + g_log.fill, text, length);
    g_log.fill += length;
    g_log.written += length;
}

// How many of the first `length` bytes of `text` hold whole UTF-8
// characters: a sequence that the cut at `length` split is left out whole,
// so a cut line never ends in half a character.
uint32_t WholeCharacters(const char* text, uint32_t length) {
    // This walks back over at most three continuation bytes (10xxxxxx) to the lead byte and checks
    // whether its whole sequence fits. Example: a cut after E2 82 finds lead E2, which needs 3
    // bytes but has 2, so both bytes are left out.
    uint32_t start = length;
    while (start > 0 && length - start < 3 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
    // If every byte looked at is a continuation byte there is no lead byte to judge by, so the
    // length stays as it is.
    if (start == 0) return length;
    const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
    const uint32_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return length - (start - 1) >= needed ? length : start - 1;
}

// A line break or other control character inside a text would start a line
// that no event wrote.
void BlankControls(char* text, uint32_t length) {
    // Bytes of multi-byte UTF-8 characters are all 0x80 or above, so only single-byte control
    // characters are changed.
    for (uint32_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) < 0x20 || text[i] == 0x7F) text[i] = ' ';
}

void AppendLine(bool closing, const char* format, va_list arguments) {
    if (g_log.failed || (g_log.attached && !g_log.file)) return;
    uint32_t cap = closing ? kLogHardCap : kLogSoftCap;
    if (g_log.written >= cap) return;
    char line[kLogLineSize];
    // The prefix is the elapsed time right-aligned in seven digits, e.g. "   1234 ms  ".
    int prefix = std::snprintf(line, sizeof line, "%7llu ms  ", static_cast<unsigned long long>(RunLogElapsed()));
    if (prefix < 0) return;
    // The size passed to vsnprintf keeps its terminator at index 4094 at most, which leaves index
    // 4094 free for the newline added below.
    int body = std::vsnprintf(line + prefix, sizeof line - prefix - 1, format, arguments);
    if (body < 0) return;
    // `body` is the length vsnprintf would have written. For example, prefix 12 and body 5000 give
    // 5012, which is clamped to a boundary at or below 4094.
    uint32_t length = static_cast<uint32_t>(prefix) + static_cast<uint32_t>(body);
    // vsnprintf cut the text after sizeof line - 2 bytes, wherever they end.
    if (length > sizeof line - 2) length = WholeCharacters(line, sizeof line - 2);
    BlankControls(line + prefix, length - prefix);
    line[length++] = '\n';
    // The first ordinary line that would cross the soft cap is replaced by the notice, which keeps
    // its time prefix. Append does not check the cap, so the notice goes in even if it crosses the
    // cap. Every later ordinary line is dropped silently.
    if (!closing && g_log.written + length > kLogSoftCap) {
        if (!g_log.capped) {
            static const char kCapped[] = "further lines left out: the log has reached its size limit\n";
            std::memcpy(line + prefix, kCapped, sizeof kCapped - 1);
            Append(line, static_cast<uint32_t>(prefix) + sizeof kCapped - 1);
        }
        g_log.capped = true;
        return;
    }
    // Closing lines stop at the hard cap without any notice.
    if (g_log.written + length > kLogHardCap) return;
    Append(line, length);
}

// This is standard UTF-8 encoding for code points up to 0x10FFFF. Example: U+00E9 gives C3 A9.
uint32_t EncodeUtf8(uint32_t point, char* out) {
    if (point < 0x80) {
        out[0] = static_cast<char>(point);
        return 1;
    }
    if (point < 0x800) {
        out[0] = static_cast<char>(0xC0 | (point >> 6));
        out[1] = static_cast<char>(0x80 | (point & 0x3F));
        return 2;
    }
    if (point < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (point >> 12));
        out[1] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (point & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (point >> 18));
    out[1] = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (point & 0x3F));
    return 4;
}

// The code point at `text`, and how many units it took.
uint32_t NextCodePoint(const char16_t* text, uint32_t* units) {
    uint32_t unit = text[0];
    *units = 1;
    // text[1] is read only after a non-zero unit, so at worst it reads the terminator. Example:
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
        *units = 2;
        return 0x10000 + ((unit - 0xD800) << 10) + (text[1] - 0xDC00);
    }
    // A lone surrogate of either kind uses one unit and becomes U+FFFD.
    if (unit >= 0xD800 && unit <= 0xDFFF) return 0xFFFD;
    return unit;
}

// Appends the UTF-8 form of `text` (up to `end`, or its terminator when
// `end` is null) at `out[*length]`, as many whole characters as fit the
// slot with a terminator.
void AppendUtf8(char* out, uint32_t* length, const char16_t* text, const char16_t* end) {
    while (*text && text != end) {
        uint32_t units = 0;
        uint32_t point = NextCodePoint(text, &units);
        // Control characters become a blank here, for the same reason BlankControls gives.
        if (point < 0x20 || point == 0x7F) point = ' ';
        char encoded[4];
        uint32_t bytes = EncodeUtf8(point, encoded);
        if (*length + bytes + 4 >= kLogTextSize) break;  // room for "=***" and the terminator
        std::memcpy(out + *length, encoded, bytes);
        *length += bytes;
        text += units;
    }
    out[*length] = 0;
}

// These are the rotating slots: the fifth Log* call reuses the first call's buffer.
char g_textSlots[kLogTextSlots][kLogTextSize];
int g_nextSlot;

char* NextSlot() {
    char* slot = g_textSlots[g_nextSlot];
    g_nextSlot = (g_nextSlot + 1) % kLogTextSlots;
    slot[0] = 0;
    return slot;
}

}  // namespace

// Each stage lasts until the next one starts, and the last lasts until now. Example: "selection"
// at 10 ms, "writing" at 250 ms and now at 900 ms give "selection 240 ms, writing 650 ms".
void RunLogStageTimes() {
    if (g_log.stageCount == 0) return;
    char summary[1024];
    size_t used = 0;
    uint64_t end = RunLogElapsed();
    // snprintf returns the length it would have written, so after a truncated entry `used` reaches
    // the buffer size and the loop stops.
    for (int i = 0; i < g_log.stageCount && used < sizeof summary; ++i) {
        uint64_t until = i + 1 < g_log.stageCount ? g_log.stages[i + 1].start : end;
        int n = std::snprintf(summary + used, sizeof summary - used, "%s%s %llu ms", i ? ", " : "",
                              g_log.stages[i].name, static_cast<unsigned long long>(until - g_log.stages[i].start));
        if (n < 0) break;
        used += static_cast<size_t>(n);
    }
    RunLog(kLogStageTimes, summary);
    // Clearing the stages makes a second call return at once, which is how RunLogEnd avoids
    // writing the summary twice.
    g_log.stageCount = 0;
}

void RunLogBegin() {
    // Zeroing also clears `attached`, so lines wait in memory for a file again.
    std::memset(&g_log, 0, sizeof g_log);
    g_log.start = PlatformMilliseconds();
}

void RunLogAttach(void* file) {
    // Only the first attach counts: a later handle is closed, and the first one is kept.
    if (g_log.attached) {
        if (file) PlatformCloseFile(file);
        return;
    }
    g_log.attached = true;
    g_log.file = file;
    // With a null file the waiting lines are discarded, and Append discards all later ones too.
    if (!file) {
        g_log.fill = 0;
        return;
    }
    WriteBuffer();
}

void RunLog(LogEvent event, ...) {
    // An event number outside the table is ignored rather than read past its end.
    if (event >= kLogEventCount) return;
    va_list arguments;
    va_start(arguments, event);
    AppendLine(kEventFormats[event].closing, kEventFormats[event].format, arguments);
    va_end(arguments);
}

void RunLogLine(const char* utf8Format, ...) {
    va_list arguments;
    va_start(arguments, utf8Format);
    // Free-form lines are always ordinary lines, held to the soft cap.
    AppendLine(false, utf8Format, arguments);
    va_end(arguments);
}

void RunLogStage(const char* name) {
    // Beyond 16 stages a stage is still logged but is left out of the stage times.
    if (g_log.stageCount < kMaxStages) g_log.stages[g_log.stageCount++] = {name, RunLogElapsed()};
    RunLog(kLogStage, name);
}

void RunLogFlush() { WriteBuffer(); }

void RunLogEnd() {
    RunLogStageTimes();
    WriteBuffer();
    if (g_log.file) PlatformCloseFile(g_log.file);
    g_log.file = nullptr;
    // Marking the log attached with no file turns every later line into a no-op, and makes a later
    // RunLogAttach close its handle.
    g_log.attached = true;
    g_log.stageCount = 0;
}

uint64_t RunLogElapsed() { return PlatformMilliseconds() - g_log.start; }

const char* LogUtf16(const char16_t* text) {
    char* out = NextSlot();
    uint32_t length = 0;
    if (text) AppendUtf8(out, &length, text, nullptr);
    return out;
}

const char* LogAnsi(const char* text) {
    char16_t wide[kLogTextSize];
    // A null text is converted as an empty one.
    if (!PlatformAnsiToUtf16(text ? text : "", wide, kLogTextSize)) return LogUtf16(u"(not convertible)");
    return LogUtf16(wide);
}

const char* LogMasked(const char16_t* argument) {
    const char16_t* equals = argument;
    while (*equals && *equals != u'=') ++equals;
    char* out = NextSlot();
    uint32_t length = 0;
    // The name is everything before the first '='; whatever follows it is
    // the value, however it was quoted.
    AppendUtf8(out, &length, argument, *equals ? equals : nullptr);
    // AppendUtf8 stopped with room for four bytes and a terminator, so "=***" and its NUL fit in
    // the slot.
    if (*equals && length + 5 <= kLogTextSize) std::memcpy(out + length, "=***", 5);
    return out;
}

const char* LogDigest(const uint8_t* digest32) {
    static const char kHex[] = "0123456789abcdef";
    char* out = NextSlot();
    // The high nibble goes first, giving 64 characters plus the NUL, well within kLogTextSize.
    for (int i = 0; i < 32; ++i) {
        out[2 * i] = kHex[digest32[i] >> 4];
        out[2 * i + 1] = kHex[digest32[i] & 15];
    }
    out[64] = 0;
    return out;
}

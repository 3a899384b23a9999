// The last line of a failed run's log: what happened and what to do, in an
// administrator's words, from one table. The lines above say where and with
// which code; this one says what it means for the person who reads the log
// from the end.
#pragma once

#include <cstdint>

#include "container/blob_table.h"
#include "core/status.h"

// What the run knew besides its status, for the words of the last line.
struct RunFacts {
    const BlobTable* table;       // the setup's container, for the languages its packages are for; may be null
    uint32_t userLanguage;        // the language the selection looked for
    bool packageChosen;           // a package line was chosen: a failure after it is no missing language
    const char* productCode;      // of the chosen line; the product folder is named after it
    bool unattended;              // a quiet switch was given: nobody could have cancelled
    const char16_t* installerLog; // the installer's own log that the arguments name, or null
};

// Logs the outcome line for a failed run; nothing for a successful one (the
// installer's 3010 and 1641 included).
void LogRunOutcome(StatusValue status, const RunFacts& facts);

// The vendor's own wording of the launcher's texts: read from a small UTF-8
// file and written into the string tables of the stub's copy.
//
//   # comment
//   [de-DE]
//   101 = Die Installationsdatei ist beschädigt.
//
// A section names a language of Windows (its tag, such as de-DE or ca-ES, or
// its decimal LANGID): one the launcher carries texts in, whose texts the
// vendor's replace, or any other, which the vendor's texts add. Each line
// under it gives a text by its id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "setup/resource_tree.h"

constexpr uint16_t kResourceTypeString = 6;

struct VendorText {
    uint16_t language;
    uint16_t id;
    std::u16string text;
};

// The entries of `content`, the file `path`. Throws PackError naming the
// file and line for a line that is neither a comment, a section nor an
// entry, an unknown language or id, an entry outside a section, a text given
// twice, and a text that is empty, holds a control character or is longer
// than the launcher's buffer for it.
std::vector<VendorText> ParseVendorTexts(const std::string& content, const std::string& path);
std::vector<VendorText> ReadVendorTexts(const std::string& path);

// Each text replaces the one of its id and language in the string blocks of
// `items`; the other texts of the block stay.
void WriteVendorTexts(std::vector<ResourceItem>* items, const std::vector<VendorText>& texts);

// Text `id` in `language` as the string blocks of `items` hold it; nothing
// when the block or the text is missing.
std::optional<std::u16string> StubText(const std::vector<ResourceItem>& items, uint16_t language, uint16_t id);

// Whether a product is installed: one question, asked of Windows Installer,
// for the clean-up and the sweep alike.
#pragma once

#include <cstdint>

enum class ProductState : uint8_t {
    kNotKnown,            // Windows Installer knows no such product
    kInstalled,           // installed for this user or per machine
    kInstalledForOthers,  // installed for another user only
    kAdvertised,          // advertised
    kNoAnswer,            // msi.dll could not be loaded, or it gave no clear answer
};

// Windows Installer's answer for `productCode`, a braced GUID.
ProductState QueryProductState(const wchar_t* productCode);

// True unless Windows Installer says it knows no such product: installed or
// advertised in any context, and an unclear answer, all count as installed,
// so that nothing such a product may need is deleted. A code that is no
// braced GUID names no product.
bool IsProductRegistered(const char* productCode);

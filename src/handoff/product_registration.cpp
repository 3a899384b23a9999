/*
 * Asks Windows Installer for a product's state: QueryProductState returns kNoAnswer when
 * LoadProductStateQuery fails, else maps the answer onto ProductState; IsProductRegistered
 * converts a narrow code to UTF-16, checks that it is a braced GUID, and then counts every answer
 * except kNotKnown as registered.
 */
#include "handoff/product_registration.h"

#include <windows.h>
#include <msi.h>

#include "format/manifest_names.h"
#include "platform/win32_api.h"

namespace {
constexpr int kCodeSize = 64;
}  // namespace

ProductState QueryProductState(const wchar_t* productCode) {
    if (!LoadProductStateQuery()) return ProductState::kNoAnswer;
    switch (g_win32.MsiQueryProductStateW(productCode)) {
        case INSTALLSTATE_UNKNOWN: return ProductState::kNotKnown;
        case INSTALLSTATE_DEFAULT: return ProductState::kInstalled;
        case INSTALLSTATE_ABSENT: return ProductState::kInstalledForOthers;
        case INSTALLSTATE_ADVERTISED: return ProductState::kAdvertised;
        default: return ProductState::kNoAnswer;
    }
}

bool IsProductRegistered(const char* productCode) {
    wchar_t code[kCodeSize];
    // Invalid characters, or a code too long for 64 units, make this return 0; on success the
    // count includes the terminator, so a 38-character braced GUID gives 39 and its length is
    // units - 1.
    int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, productCode, -1, code, kCodeSize);
    if (units <= 1 || !IsBracedGuid(reinterpret_cast<const char16_t*>(code), static_cast<size_t>(units - 1)))
        return false;
    return QueryProductState(code) != ProductState::kNotKnown;
}

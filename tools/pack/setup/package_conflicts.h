// Package lines that the launcher could never choose between.
#pragma once

#include <string>
#include <vector>

#include "setup/package_plan.h"

// The launcher takes the first line whose platform and language fit, so a
// later line claiming a platform and language an earlier one claims is never
// chosen. Throws PackError naming both MSIs and the language.
void RefuseUnreachablePackages(const std::vector<PackageSource>& packages);

// The launcher tries the user's language, then its primary language (the
// low byte), then 1033. Without a line for 1033, a user whose language
// shares no primary language with any line gets no package and the launcher
// fails. Empty when every user gets one; otherwise the warning that names
// who does and who does not.
std::string UnservedUsersWarning(const std::vector<PackageSource>& packages);

// Makes the desktop hand links of the product's URL schemes to the running program: a per-user
// desktop entry, the user's default handler in mimeapps.list and the entry's icon, written as
// files at every start so a moved program is found again.
#pragma once

#include <QString>

#include <optional>

#include "app_context.h"

namespace quorvane {

// Nothing on success, otherwise what could not be written.
std::optional<QString> registerUrlSchemes(const AppContext& context, const QString& program);

}  // namespace quorvane

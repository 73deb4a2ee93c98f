// Files the system opener is never handed on the page's word: programs, launchers and
// installers, which the desktop would run rather than show. The updater's package is the one
// exception, decided by its caller.
#pragma once

#include <QString>

#include <optional>

namespace quorvane::launch {

// What makes the file something the desktop would run: a program, launcher or installer type by
// its name or by its content (either one is enough, since desktops differ in which they trust),
// or the executable permission. Nothing for a document.
std::optional<QString> launchableKind(const QString& path);

}  // namespace quorvane::launch

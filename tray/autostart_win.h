#pragma once

// Autostart: the per-user Run value "Zemvo", read afresh at every call. The
// program keeps no state of its own for it and never writes it unasked.

namespace zemvo {

// True when the value exists, is a string and fits the 2048-byte read buffer;
// the data is not compared with the executable's path.
[[nodiscard]] bool isAutostartEnabled() noexcept;

// true writes the quoted exePath, false deletes the value. A key that cannot be
// opened, or a failed write or delete, changes nothing and reports nothing.
void setAutostart(bool on) noexcept;

}  // namespace zemvo

#pragma once

namespace tunelisk {

// Opens the banner, the help screen and the editor's form.
constexpr char version_text[] = "Tunelisk 0.8.5a";

}  // namespace tunelisk

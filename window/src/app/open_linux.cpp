#include "app/app.h"

namespace quarv::main {

// The text is one argument of xdg-open, never read by a shell.
void shell_open(std::string_view text) { (void)launch(Launch{"xdg-open", {std::string(text)}, {}, false}); }

}  // namespace quarv::main

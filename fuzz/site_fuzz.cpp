// The website's answers: a body reads as JSON (blank as an empty object) or
// fails, and a poll answer hands on exactly the objects of its "commands"
// list, in their order.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "link/site.h"
#include "check.h"

using namespace quarv;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Result<Json> answer = Site::answer_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!answer) return 0;
  std::vector<Command> commands = Site::commands_in(*answer);
  std::size_t objects = 0;
  if (answer->is_object() && answer->contains("commands") && (*answer)["commands"].is_array())
    for (const Json& item : (*answer)["commands"])
      if (item.is_object()) check(objects < commands.size() && commands[objects++] == item);
  check(objects == commands.size());
  return 0;
}

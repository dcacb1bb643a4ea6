/*
 * Parses test settings, throwing with the parser's message on bad ones, and builds a run from the
 * fields of TestRun as they stand when start is called.
 */
#include "support/test_run.h"

#include <stdexcept>
#include <string>

#include "run/quarver.h"

namespace quarv::test {

Config test_config(std::string_view text) {
  Result<Config> parsed = config::parse(text);
  if (!parsed) throw std::invalid_argument("test settings: " + parsed.error());
  return std::move(parsed).value();
}

TestRun& TestRun::start() {
  std::filesystem::path folder = data_dir.empty() ? data.path() : data_dir;
  auto [started, context] = quarver::start_run(frontend, desktop, out, config, folder, options);
  shared = std::move(started);
  ctx = std::move(context);
  return *this;
}

}  // namespace quarv::test

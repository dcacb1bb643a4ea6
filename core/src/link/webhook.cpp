#include "link/webhook.h"

#include "base/unicode.h"
#include "output/say.h"

namespace quarv {

void LogSink::operator()(std::string_view text) const { say->say(text); }

Webhook::Webhook(std::string_view url, std::shared_ptr<LogSink> log_sink)
    : url(unicode::trim(url)), log_sink(std::move(log_sink)) {}

}  // namespace quarv

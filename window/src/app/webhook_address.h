#pragma once
// What the pill takes for a Discord webhook address.
#include <array>
#include <string_view>

namespace quarv::webhook {

// Discord's hosts: its domain, its older application domain and its two
// release channels.
inline constexpr std::array<std::string_view, 4> PREFIXES = {
    "https://discord.com/api/webhooks/", "https://discordapp.com/api/webhooks/",
    "https://ptb.discord.com/api/webhooks/", "https://canary.discord.com/api/webhooks/"};

// One of the prefixes, then the webhook's id (ASCII digits), "/" and a token
// of one or more characters none of which is white space.
bool is_address(std::string_view text);

}  // namespace quarv::webhook

#pragma once
// The trackers a published torrent names: the site's own (served by serve.sh's opentracker,
// over udp and http on one port) and any others the publisher gives. Pure, so every rule is
// tested directly.
#include <string>
#include <vector>

namespace norr::publish {

// The port serve.sh's tracker is told to listen on in the README.
constexpr int kSiteTrackerPort = 6969;

// "HOST:PORT" of the site's tracker on the first mirror's host ("" when it has none).
std::string DefaultSiteTracker(const std::string& firstMirror);

// "" or what is wrong with --site-tracker HOST:PORT (an IPv6 address in brackets).
std::string CheckSiteTracker(const std::string& hostPort);

// "" or what is wrong with a --tracker announce URL: http, https or udp, a host, no
// credentials (every client reads the torrent), no spaces or control characters.
std::string CheckTrackerUrl(const std::string& url);

// Announce tiers: the site's udp and http URLs together first (one tracker, two ways to reach
// it), then each other tracker in a tier of its own so clients announce to all of them.
// `siteTracker` "" leaves the site's out; repeated URLs appear once.
std::vector<std::vector<std::string>> AnnounceTiers(const std::string& siteTracker,
                                                    const std::vector<std::string>& trackers);

}  // namespace norr::publish

// norr-get's command line: every option with good and bad values, and the positionals.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cli_arguments.h"

using namespace norr::p2sp;

namespace {

using Args = std::vector<std::string>;
constexpr char kUrl[] = "http://host/file.bin";

// The option and its value, then the link, so that the positionals are always fine.
std::string Parse(const std::string& option, const std::string& value, Arguments* out) {
  // An empty return means the arguments were accepted; otherwise the string is the message for the
  // user. Option and value go in as separate elements here, so the attached and "=" forms have
  // tests of their own.
  return ParseArguments({option, value, kUrl}, out);
}

}  // namespace

// Each value must arrive as one 32-bit number in the unit the engine option uses. An upload limit
// is given in units of 1024 bytes, so 2097151 becomes 2147482624. A rate is in bytes unless a
// suffix k, m or g, in either case, multiplies it by a power of 1024: "1.5M" is 1.5 * 1048576 =
// 1572864. "4096m" is 4294967296, one more than 32 bits hold, and is lowered to 0xffffffff instead
// of being refused.
TEST(CliArgumentsTest, NumberOptionsBecomeEngineOptions) {
  struct Case {
    const char* option;
    const char* value;
    Setting setting;
    uint32_t expected;
  };
  const Case cases[] = {
      {"--stall-ms", "0", Setting::StallTimeoutMs, 0},
      {"--stall-ms", "4294967295", Setting::StallTimeoutMs, 0xffffffffu},
      {"--backoff-ms", "250", Setting::BackoffBaseMs, 250},
      {"--max-failures", "3", Setting::MaxFailures, 3},
      {"--upload-limit", "0", Setting::SwarmUploadLimit, 0},
      {"--upload-limit", "2097151", Setting::SwarmUploadLimit, 2097151u * 1024},
      {"--limit-rate", "1", Setting::RateLimit, 1},
      {"--limit-rate", "64k", Setting::RateLimit, 64 * 1024},
      {"--limit-rate", "2M", Setting::RateLimit, 2 * 1024 * 1024},
      {"--limit-rate", "4096m", Setting::RateLimit, 0xffffffffu},  // 4 GiB: the most it holds
      {"--limit-rate", "4294967295", Setting::RateLimit, 0xffffffffu},
      {"--limit-rate", "1.5M", Setting::RateLimit, 3 * 512 * 1024},
      {"--limit-rate", "0.5k", Setting::RateLimit, 512},
      {"--limit-rate", "1.0001k", Setting::RateLimit, 1024},  // the fraction of a byte dropped
      {"--limit-rate", "1G", Setting::RateLimit, 1024u * 1024 * 1024},
      {"--limit-rate", "4g", Setting::RateLimit, 0xffffffffu},
      {"--limit-rate", "2.5", Setting::RateLimit, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.value);
    Arguments a;
    ASSERT_EQ(Parse(c.option, c.value, &a), "");
    // Exactly one entry: options that were not given leave no trace in the list, so no default is
    // recorded along with the tested one.
    ASSERT_EQ(a.options.size(), 1u);
    EXPECT_EQ(a.options[0], std::make_pair(c.setting, c.expected));
  }
}

// Text values pass through unchanged, spaces included, except for the keywords: "DIRECT" is
// matched in any letter case and stored as "direct", and "None" for the bootstrap list is stored
// as an empty string. The empty text still makes an entry, which sets it apart from an option that
// was not given.
TEST(CliArgumentsTest, TextOptionsBecomeEngineOptions) {
  struct Case {
    const char* option;
    const char* value;
    Setting setting;
    const char* expected;
  };
  const Case cases[] = {
      {"--torrent", "magnet:?xt=urn:btih:00", Setting::SeedUrl, "magnet:?xt=urn:btih:00"},
      {"--listen", "127.0.0.1:6881", Setting::SwarmListen, "127.0.0.1:6881"},
      {"--peer", "[::1]:6881", Setting::SwarmPeer, "[::1]:6881"},
      {"--log", "logs dir", Setting::LogDirectory, "logs dir"},
      {"--ca-certificate", "ca.pem", Setting::CaFile, "ca.pem"},
      {"--proxy", "http://proxy:3128", Setting::Proxy, "http://proxy:3128"},
      {"--proxy", "DIRECT", Setting::Proxy, "direct"},
      {"--dht-bootstrap", "10.0.0.1:6881,node.example:25401", Setting::DhtBootstrap,
       "10.0.0.1:6881,node.example:25401"},
      {"--dht-bootstrap", "None", Setting::DhtBootstrap, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.value);
    Arguments a;
    ASSERT_EQ(Parse(c.option, c.value, &a), "");
    ASSERT_EQ(a.texts.size(), 1u);
    EXPECT_EQ(a.texts[0], std::make_pair(c.setting, std::string(c.expected)));
  }
}

// Both ends of the accepted range are tried, each as a separate argument ("-n", "16") and attached
// ("-n16"). The count lands in a field of its own, not in the list of engine options.
TEST(CliArgumentsTest, ConnectionsFromOneToSixteen) {
  Arguments byDefault;
  ASSERT_EQ(ParseArguments({kUrl}, &byDefault), "");
  EXPECT_EQ(byDefault.connections, kConnectionsByDefault);
  for (const char* value : {"1", "16"}) {
    Arguments a;
    ASSERT_EQ(Parse("-n", value, &a), "") << value;
    EXPECT_EQ(a.connections, std::stoul(value));
    Arguments attached;
    ASSERT_EQ(ParseArguments({std::string("-n") + value, kUrl}, &attached), "") << value;
    EXPECT_EQ(attached.connections, std::stoul(value));
  }
  // The space belongs to the value, because the parser gets arguments that are already split.
  Arguments directory;
  ASSERT_EQ(ParseArguments({"-dsub dir", kUrl}, &directory), "");
  EXPECT_EQ(directory.directory, "sub dir");
}

// The algorithm name is accepted in either letter case and with or without the hyphen. The digest
// is stored in lower case, so 32 times "A" comes back as 32 times "a", and later comparisons need
// only one form.
TEST(CliArgumentsTest, ChecksumAlgorithmAndDigestInAnyLetterCase) {
  // Two hex digits per byte: 32 for the 16 bytes of MD5, 64 for the 32 bytes of SHA-256.
  const std::string md5(32, 'A'), sha256(64, 'f');
  struct Case {
    std::string value;
    Checksum algorithm;
  };
  const Case cases[] = {
      {"md5=" + md5, Checksum::Md5},
      {"MD5=" + md5, Checksum::Md5},
      {"sha-256=" + sha256, Checksum::Sha256},
      {"SHA256=" + sha256, Checksum::Sha256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Arguments a;
    ASSERT_EQ(Parse("--checksum", c.value, &a), "");
    EXPECT_EQ(a.checksum, c.algorithm);
    EXPECT_EQ(a.checksumHex, c.algorithm == Checksum::Md5 ? std::string(32, 'a') : sha256);
  }
}

// Numbers must be plain digits throughout: a sign, a leading space, trailing letters or an
// exponent make them bad. A rate needs digits on both sides of its point and must come to at least
// one byte, so "0.1" fails like "0". A digest must have the length of its algorithm, which is why
// 32 digits are refused for sha-256.
TEST(CliArgumentsTest, BadValuesAreRefusedByName) {
  const std::pair<const char*, std::string> cases[] = {
      {"-n", "0"},
      {"-n", "17"},
      {"-n", "-1"},
      {"-n", " 8"},
      {"-n", "8x"},
      {"-n", ""},
      {"--stall-ms", "4294967296"},
      {"--backoff-ms", "1e3"},
      {"--max-failures", "+3"},
      {"--upload-limit", "2097152"},  // would overflow the option once in bytes
      {"--limit-rate", "0"},
      {"--limit-rate", "0k"},
      {"--limit-rate", "k"},
      {"--limit-rate", "4097m"},
      {"--limit-rate", "4.1g"},
      {"--limit-rate", "0.1"},  // less than a byte
      {"--limit-rate", ".5m"},
      {"--limit-rate", "1.m"},
      {"--limit-rate", "1.2.3m"},
      {"--limit-rate", "1,5m"},
      {"--limit-rate", "1t"},
      {"--limit-rate", "1.0000000001m"},  // more digits than a rate needs
      {"--limit-rate", "4294967297"},
      {"--torrent", ""},
      {"--proxy", ""},
      {"-o", ""},
      {"-d", ""},
      {"--checksum", "md5"},
      {"--checksum", "md5="},
      {"--checksum", "=" + std::string(32, '0')},
      {"--checksum", "md5=" + std::string(31, '0')},
      {"--checksum", "md5=" + std::string(31, '0') + "g"},
      {"--checksum", "sha-256=" + std::string(32, '0')},
      {"--checksum", "sha1=" + std::string(40, '0')},
  };
  for (const auto& [option, value] : cases) {
    Arguments a;
    // The message quotes the value exactly as given, so an empty one shows as "" and a leading
    // space stays visible.
    EXPECT_EQ(Parse(option, value, &a), "bad value for " + std::string(option) + ": \"" + value + "\"");
  }
}

// Quiet, overwrite and seed are plain fields, while --no-discovery is turned into an engine option
// with the value 0.
TEST(CliArgumentsTest, FlagsTakeNoValue) {
  Arguments a;
  ASSERT_EQ(ParseArguments({"-q", "--overwrite", "--seed", "--no-discovery", kUrl}, &a), "");
  EXPECT_TRUE(a.quiet && a.overwrite && a.seed);
  // The whole list is compared, which also proves that the other three flags add nothing to it.
  EXPECT_EQ(a.options, (std::vector<std::pair<Setting, uint32_t>>{{Setting::SwarmDiscovery, 0}}));

  Arguments b;
  EXPECT_EQ(ParseArguments({"--quiet=yes", kUrl}, &b), "--quiet takes no value");
}

// The first positional is the link and the second the output, which -o may name instead, but not
// both. Long options are split at their first "=", so "--output=a=b" gives "a=b". After "--"
// everything is positional, even "-o". A lone "-" is accepted as a link but refused as an output,
// whichever way it is given.
TEST(CliArgumentsTest, CommandLineShapes) {
  struct Case {
    Args args;
    const char* error;
    const char* link;
    const char* output;
  };
  const Case cases[] = {
      {{kUrl}, "", kUrl, ""},
      {{kUrl, "out.bin"}, "", kUrl, "out.bin"},
      {{"-o", "out.bin", kUrl}, "", kUrl, "out.bin"},
      {{"--output=out.bin", kUrl}, "", kUrl, "out.bin"},
      {{"--output=a=b", kUrl}, "", kUrl, "a=b"},
      {{"-o", "-q", kUrl}, "", kUrl, "-q"},  // a value, even when it looks like an option
      {{"--", "-o", "--x"}, "", "-o", "--x"},
      {{"-", "out"}, "", "-", "out"},
      {{}, "no LINK given", "", ""},
      {{"-q"}, "no LINK given", "", ""},
      {{kUrl, "a", "b"}, "too many arguments: \"b\"", "", ""},
      {{"-o", "a", kUrl, "b"}, "-o and OUTPUT both name the file: give one", "", ""},
      {{kUrl, ""}, "OUTPUT is empty", "", ""},
      {{"--bogus", kUrl}, "unknown option --bogus", "", ""},
      {{"--bogus=1", kUrl}, "unknown option --bogus", "", ""},
      {{"-q=1", kUrl}, "unknown option -q=1", "", ""},  // only long options take "="
      {{kUrl, "--stall-ms"}, "--stall-ms needs a value", "", ""},
      {{"--stall-ms=", kUrl}, "bad value for --stall-ms: \"\"", "", ""},
      // A short option's value may be attached.
      {{"-oout.bin", kUrl}, "", kUrl, "out.bin"},
      {{"-n", "4", "-o-x", kUrl}, "", kUrl, "-x"},
      {{"-n17", kUrl}, "bad value for -n: \"17\"", "", ""},
      {{"-qn4", kUrl}, "unknown option -qn4", "", ""},  // flags are not bundled
      // The file is written in place and resumed: no stream to standard output.
      {{"-o", "-", kUrl}, "\"-\": cannot write to standard output; name a file (./- for one called \"-\")", "", ""},
      {{kUrl, "-"}, "\"-\": cannot write to standard output; name a file (./- for one called \"-\")", "", ""},
      {{kUrl, "./-"}, "", kUrl, "./-"},
  };
  // Brackets around each argument keep an empty one visible in a failure trace and show where
  // arguments with spaces end.
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& arg : c.args) joined += "[" + arg + "]";
    SCOPED_TRACE(joined);
    Arguments a;
    EXPECT_EQ(ParseArguments(c.args, &a), c.error);
    // After an error the link and output are not compared, so the empty strings in those rows are
    // only fillers.
    if (*c.error) continue;
    EXPECT_EQ(a.link, c.link);
    EXPECT_EQ(a.output, c.output);
  }
}

// Three positionals would normally be too many, and none would lack a link, yet both lines
// succeed. The request for help counts even as the last argument, so neither complaint may be
// returned before all arguments have been seen.
TEST(CliArgumentsTest, HelpAndVersionNeedNoLink) {
  Arguments help, version;
  EXPECT_EQ(ParseArguments({"a", "b", "c", "-h"}, &help), "");
  EXPECT_TRUE(help.help);
  EXPECT_EQ(ParseArguments({"--version"}, &version), "");
  EXPECT_TRUE(version.version);
}

// A repeated option adds an entry instead of replacing the earlier one, in the order given and
// whichever form is used. Each peer therefore reaches the engine as a separate setting.
TEST(CliArgumentsTest, RepeatedOptionsAllReachTheEngine) {
  Arguments a;
  ASSERT_EQ(ParseArguments({"--peer", "a:1", "--peer=b:2", kUrl}, &a), "");
  EXPECT_EQ(a.texts, (std::vector<std::pair<Setting, std::string>>{{Setting::SwarmPeer, "a:1"},
                                                               {Setting::SwarmPeer, "b:2"}}));
}

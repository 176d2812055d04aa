// norr-publish: turns a game installer into what the publisher serves and ships: the
// configuration document of the build, the installer for the mirrors and a stamped copy of
// the program.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/publish/publish_document.h"
#include "tools/publish/publish_release.h"
#include "tools/publish/publish_validation.h"
#include "tools/publish/signer_check.h"
#ifdef NORR_PUBLISH_TORRENT
#include "tools/publish/publish_torrent.h"
#include "tools/publish/tracker_urls.h"
#endif
#include "tools/stamp/stamp_file.h"

namespace fs = std::filesystem;
using namespace norr::publish;

namespace {

// Printed for --help and after a command-line error. The torrent options stand under the same
// NORR_PUBLISH_TORRENT test as the code in ParseArguments that accepts them, so a build without it
// neither lists nor knows them.
const char kUsage[] =
    "usage: norr-publish --guid {GUID} --game-number N --channel NAME --game-name NAME\n"
    "                    --installer FILE --mirror BASE_URL [--mirror BASE_URL ...]\n"
    "                    --program NorrDownloader.exe --out DIR [options]\n"
    "Writes into DIR:\n"
    "  Interface/getToolsDataApi/guid/{GUID}   the configuration document of the build\n"
    "  files/FILE                              the installer (the mirrors serve this folder)\n"
    "  NorrDownloader_N.exe                    the program stamped {GUID}_N_NAME\n"
    "Options (each adds a key to the document):\n"
    "  --new-version V          newest downloader version (default 0: never outdated)\n"
    "  --new-version-link URL   where an outdated downloader sends its user\n"
    "  --embed-link URL         page shown inside the download window\n"
    "  --promotion-title TEXT   --promotion-link URL\n"
    "  --hall-installer URL     the game hall's installer (https:// only)\n"
    "  --hall-installer-sha256 HEX   its SHA-256 (DtDownSha256); without it the program starts\n"
    "                           only an installer signed by a trusted publisher\n"
    "  --unpack-link URL        archive tool fetched when Windows cannot open the installer\n"
    "                           (https:// only)\n"
    "  --unpack-sha256 HEX      its SHA-256 (Unpack_sha256); the same rule\n"
    "  --statistics-link URL    --seed-url URL    --skin-link URL\n"
    "  --program-out PATH       where the stamped program goes instead\n"
    "  --no-copy                do not copy the installer into DIR/files\n"
    "  --remove-old             once the new document is live, remove the installer (and its\n"
    "                           torrent) that only the previous document of this GUID named\n"
    "  --replace-installer      overwrite a live installer of the same file name and other\n"
    "                           content (not atomic: prefer a new file name per release)\n"
    "  --no-wait                fail at once when another norr-publish is writing DIR (by\n"
    "                           default it waits for that one to finish, and says so)\n"
    "  --signer NAME            publish only an installer whose Authenticode signature verifies\n"
    "                           and whose signer is NAME: the certificate's common name (its\n"
    "                           chain must reach a trusted root) or the SHA-256 thumbprint of\n"
    "                           the signer's certificate; as the program's trusted publisher.\n"
    "                           Needs osslsigncode and openssl\n"
    "  --signer-ca FILE         roots (PEM) for --signer instead of the system's\n"
#ifdef NORR_PUBLISH_TORRENT
    "  --torrent                also write files/FILE.torrent (the mirrors as web seeds); the\n"
    "                           document's SeedUrl names it on the first mirror unless\n"
    "                           --seed-url is given. It names the site's tracker (serve.sh\n"
    "                           --tracker-listen) as udp:// and http://HOST:6969/announce on the\n"
    "                           first mirror's host, and the site's tracker serves its swarm\n"
    "  --site-tracker HOST:PORT where the site's tracker answers instead\n"
    "  --no-site-tracker        the torrent names no tracker of the site\n"
    "  --tracker URL            another tracker (http, https or udp announce URL; repeatable)\n"
#endif
    ;

// The parsed command line. ParseArguments fills it and adds the derived values; after that
// MakePlan, TrackerTiers and Publish only read it.
struct Options {
  PublishRequest request;
  std::string installerPath;
  std::string programPath;
  std::string outDir;
  std::string programOut;
  // When this is empty, MakePlan sets no signature check and the installer is published without
  // one.
  std::string signer;
  std::string signerCa;
  std::string siteTracker;
  // Kept beside siteTracker so that --site-tracker can be refused together with --no-site-tracker
  // and needs --torrent.
  bool siteTrackerGiven = false;
  bool noSiteTracker = false;
  std::vector<std::string> trackers;
  bool copyInstaller = true;
  bool writeTorrent = false;
  bool replaceInstaller = false;
  bool removeOld = false;
  bool noWait = false;
};

// Status 1 stands for a release that failed, 2 in main for a command line that could not be used.
// The text says that nothing was written, so it fits only failures before the release or ones that
// were undone completely.
int Fail(const std::string& message) {
  std::fprintf(stderr, "norr-publish: %s; nothing was written\n", message.c_str());
  return 1;
}

// Picks the text by how far the release got. `live` is tested first: the release then stands and
// only later work failed. `untouched` means that undoing left nothing behind; Release::Fail clears
// it when a rollback had problems, and the message then lists them.
int FailRelease(const std::string& message, const ReleaseReport& report) {
  if (report.live) {
    std::fprintf(stderr, "norr-publish: the new release is live, but %s\n", message.c_str());
  } else if (report.untouched) {
    return Fail(message + " (the live release is unchanged)");
  } else {
    std::fprintf(stderr, "norr-publish: %s; check the files named above by hand\n", message.c_str());
  }
  return 1;
}

// Returns "" or the problem with the command line.
std::string ParseArguments(int argc, char** argv, Options* options) {
  PublishRequest& r = options->request;
  // Maps each option that takes a single value to the string it fills; a repeated option
  // overwrites its earlier value. --mirror is not listed because it collects values.
  const std::pair<const char*, std::string*> valued[] = {
      {"--guid", &r.guid},
      {"--game-number", &r.gameNumber},
      {"--channel", &r.channel},
      {"--game-name", &r.gameName},
      {"--installer", &options->installerPath},
      {"--program", &options->programPath},
      {"--out", &options->outDir},
      {"--program-out", &options->programOut},
      {"--new-version", &r.newVersion},
      {"--new-version-link", &r.newVersionLink},
      {"--embed-link", &r.embedLink},
      {"--promotion-title", &r.promotionTitle},
      {"--promotion-link", &r.promotionLink},
      {"--hall-installer", &r.hallInstallerLink},
      {"--hall-installer-sha256", &r.hallInstallerSha256},
      {"--unpack-link", &r.unpackLink},
      {"--unpack-sha256", &r.unpackSha256},
      {"--statistics-link", &r.statisticsLink},
      {"--seed-url", &r.seedUrl},
      {"--skin-link", &r.skinLink},
      {"--signer", &options->signer},
      {"--signer-ca", &options->signerCa},
  };
  for (int i = 1; i < argc; ++i) {
    // Options without a value are handled first, so the table lookup further down sees only those
    // that need one.
    const std::string arg = argv[i];
    if (arg == "--no-copy") {
      options->copyInstaller = false;
      continue;
    }
    if (arg == "--no-wait") {
      options->noWait = true;
      continue;
    }
    // The conditional picks which of the two flags the assignment sets.
    if (arg == "--replace-installer" || arg == "--remove-old") {
      (arg == "--remove-old" ? options->removeOld : options->replaceInstaller) = true;
      continue;
    }
    // An empty name from a script's unset variable must not publish unchecked.
    if (arg == "--signer" && i + 1 < argc && argv[i + 1][0] == '\0') return "--signer needs a name or thumbprint";
#ifdef NORR_PUBLISH_TORRENT
    if (arg == "--torrent") {
      options->writeTorrent = true;
      continue;
    }
    if (arg == "--no-site-tracker") {
      options->noSiteTracker = true;
      continue;
    }
    if (arg == "--tracker" || arg == "--site-tracker") {
      if (i + 1 >= argc) return arg + " needs a value";
      const std::string value = argv[++i];
      // Checked while the offending argument is at hand. Both checks return "" or the problem,
      // which ends the parsing.
      const std::string problem = arg == "--tracker" ? CheckTrackerUrl(value) : CheckSiteTracker(value);
      if (!problem.empty()) return problem;
      // --tracker adds to a list, whereas a second --site-tracker replaces the first.
      if (arg == "--tracker") {
        options->trackers.push_back(value);
      } else {
        options->siteTracker = value;
        options->siteTrackerGiven = true;
      }
      continue;
    }
#endif
    bool known = false;
    for (const auto& option : valued) {
      // --mirror passes this test at the first table entry, whichever that is; the branch below
      // then adds to mirrors and leaves that entry's own string alone.
      if (arg != option.first && arg != "--mirror") continue;
      // The next argument is taken as the value whatever it looks like, so only the end of the
      // command line counts as a missing value.
      if (i + 1 >= argc) return arg + " needs a value";
      known = true;
      if (arg == "--mirror") {
        r.mirrors.push_back(argv[++i]);
      } else {
        *option.second = argv[++i];
      }
      break;
    }
    if (!known) return "unknown argument \"" + arg + "\"";
  }
  const std::pair<const char*, const std::string*> required[] = {
      {"--guid", &r.guid},           {"--game-number", &r.gameNumber},
      {"--channel", &r.channel},     {"--game-name", &r.gameName},
      {"--installer", &options->installerPath}, {"--program", &options->programPath},
      {"--out", &options->outDir}};
  // An option given with an empty value counts as missing. --mirror is not in this list, so
  // mirrors may still be empty below, which is why front() is called only after a test.
  for (const auto& option : required) {
    if (option.second->empty()) return std::string(option.first) + " is required";
  }
  // Roots alone would start no signature check, and the installer would go out unchecked although
  // the publisher meant to check it.
  if (!options->signerCa.empty() && options->signer.empty()) return "--signer-ca needs --signer";
  // Without --torrent no torrent is made, and these options would be dropped without a word.
  const bool trackerOptions = options->siteTrackerGiven || options->noSiteTracker || !options->trackers.empty();
  if (trackerOptions && !options->writeTorrent)
    return "--tracker, --site-tracker and --no-site-tracker name trackers of the torrent: they need --torrent";
  if (options->siteTrackerGiven && options->noSiteTracker) return "--site-tracker and --no-site-tracker exclude each other";
  // Mirrors serve the installer under its last path segment: "/build/setup.exe" gives "setup.exe".
  r.installerFileName = fs::path(options->installerPath).filename().string();
  std::string guid;
  // A GUID that cannot be normalised stays as typed, and Publish then hands it to ValidateRequest.
  if (NormaliseGuid(r.guid, &guid)) r.guid = guid;
  // Release::Run names the torrent the same way, installer name plus ".torrent", so for
  // "setup.exe" the URL ends in "setup.exe.torrent". A --seed-url from the command line wins.
  if (options->writeTorrent && r.seedUrl.empty() && !r.mirrors.empty())
    r.seedUrl = MirrorUrl(r.mirrors.front(), r.installerFileName + ".torrent");
  // With --out site and game number 42 this gives "site/NorrDownloader_42.exe".
  if (options->programOut.empty())
    options->programOut = (fs::path(options->outDir) / ("NorrDownloader_" + r.gameNumber + ".exe")).string();
  return "";
}

#ifdef NORR_PUBLISH_TORRENT
// MakePlan uses these tiers for the torrent and Publish prints them; both come here with the same
// options, so that the printed trackers are those of the torrent.
std::vector<std::vector<std::string>> TrackerTiers(const Options& options) {
  std::string site;
  // An address from --site-tracker wins over the one derived from the first mirror. The test for
  // empty mirrors guards front(), which must not be called on an empty vector. With
  // --no-site-tracker the site's entry stays empty.
  if (!options.noSiteTracker)
    site = options.siteTrackerGiven || options.request.mirrors.empty()
               ? options.siteTracker
               : DefaultSiteTracker(options.request.mirrors.front());
  return AnnounceTiers(site, options.trackers);
}
#endif

// Turns the options into the plan that PublishRelease carries out. Optional work is switched off
// by leaving its function unset: Release tests makeTorrent, infoHashesOf, stampProgram and
// checkInstaller before it calls them. The lambdas capture copies, so the plan does not depend on
// the options staying alive.
ReleasePlan MakePlan(const Options& options) {
  ReleasePlan plan;
  plan.request = options.request;
  plan.installerPath = options.installerPath;
  plan.programPath = options.programPath;
  plan.outDir = options.outDir;
  plan.programOut = options.programOut;
  plan.copyInstaller = options.copyInstaller;
  plan.replaceInstaller = options.replaceInstaller;
  plan.removeOld = options.removeOld;
  plan.waitForLock = !options.noWait;
  const std::string out = options.outDir;
  // Written to stderr when the wait begins, since it may last; the note about it in the report is
  // printed only with the summary.
  plan.onWait = [out] {
    std::fprintf(stderr, "norr-publish: another norr-publish is writing \"%s\"; waiting until it is done\n",
                 out.c_str());
  };
#ifdef NORR_PUBLISH_TORRENT
  if (options.writeTorrent) {
    const std::vector<std::vector<std::string>> tiers = TrackerTiers(options);
    plan.makeTorrent = [tiers](const std::string& dataPath, const std::string& fileName,
                               const std::vector<std::string>& mirrors, std::string* error) {
      return MakeInstallerTorrent(dataPath, fileName, mirrors, tiers, error);
    };
  }
  // Set even without --torrent: torrents of earlier releases may lie in files/, and the whitelist
  // is rebuilt from the whole folder.
  plan.infoHashesOf = TorrentInfoHashes;
#endif
  plan.stampProgram = norr::stamp::StampFile;
  if (!options.signer.empty()) {
    const SignerCheckRequest check{"", options.signer, options.signerCa};
    // The path is filled in at the call, because Release decides which file is checked: its staged
    // copy, whose name does not exist yet, or the source with --no-copy.
    plan.checkInstaller = [check](const std::string& path) {
      SignerCheckRequest request = check;
      request.installerPath = path;
      return CheckInstallerSigner(request);
    };
  }
  return plan;
}

// Returns 0 only when the whole release succeeded, including the removal of old files if that was
// asked for.
int Publish(const Options& options) {
  const PublishRequest& request = options.request;
  // This test and the one for the program file come before PublishRelease, so a bad request
  // neither locks the site nor stages anything.
  const std::string problem = ValidateRequest(request);
  if (!problem.empty()) return Fail(problem);
  std::error_code ec;
  if (!fs::is_regular_file(options.programPath, ec))
    return Fail("program \"" + options.programPath + "\" is not a file");

  ReleaseReport report;
  std::string error;
  const bool published = PublishRelease(MakePlan(options), &report, &error);
  // A failure after the document switched, such as an old installer that cannot be removed, does
  // not stop here: the release is live, so its summary is printed and the last line reports the
  // failure with status 1.
  if (!published && !report.live) return FailRelease(error, report);
  const InstallerFacts& facts = report.facts;
  std::printf("configuration  %s\n", report.documentPath.c_str());
  if (options.copyInstaller) std::printf("installer      %s\n", report.installerOut.c_str());
  if (!report.torrentOut.empty()) std::printf("torrent        %s\n", report.torrentOut.c_str());
#ifdef NORR_PUBLISH_TORRENT
  if (!report.torrentOut.empty()) {
    for (const std::vector<std::string>& tier : TrackerTiers(options)) {
      for (const std::string& url : tier) std::printf("tracker        %s\n", url.c_str());
    }
  }
#endif
  // Built from the same request as the identity stamped into the program, so the two agree.
  std::printf("program        %s (identity %s)\n", options.programOut.c_str(),
              BuildIdentity(request).c_str());
  std::printf("size %llu, MD5 %s, checked MD5 %s\n", static_cast<unsigned long long>(facts.size),
              facts.md5Whole.c_str(), facts.md5Check.c_str());
  std::printf("SHA-256        %s\n", facts.sha256Whole.c_str());
  std::printf("download link  %s\n", BuildDownloadLink(request, facts).c_str());
  // Reached only once the release is live, which means that the signer check in StageInstaller has
  // passed.
  if (!options.signer.empty()) std::printf("signed by      %s (verified)\n", options.signer.c_str());
  for (const std::string& note : report.notes) std::printf("note: %s\n", note.c_str());
  return published ? 0 : FailRelease(error, report);
}

}  // namespace

int main(int argc, char** argv) {
  // Help is recognised only as the first argument. Help that was asked for goes to stdout with
  // status 0; a call without arguments gets the same text on stderr and status 2.
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  Options options;
  const std::string problem = ParseArguments(argc, argv, &options);
  if (!problem.empty()) {
    std::fprintf(stderr, "norr-publish: %s\n%s", problem.c_str(), kUsage);
    return 2;
  }
  return Publish(options);
}

// The BitTorrent library as the engine will use it, in this build's world (native, or Windows
// under Wine): a session confined to loopback, and a torrent of a file with a mirror as its
// web seed.
#include <gtest/gtest.h>

#include <libtorrent/create_torrent.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_info.hpp>

#include <vector>

namespace {

TEST(TorrentSmokeTest, LoopbackSessionAndAWebSeededTorrent) {
  lt::settings_pack pack;
  pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
  pack.set_bool(lt::settings_pack::enable_dht, false);
  pack.set_bool(lt::settings_pack::enable_lsd, false);
  pack.set_bool(lt::settings_pack::enable_upnp, false);
  pack.set_bool(lt::settings_pack::enable_natpmp, false);
  lt::session session(pack);
  EXPECT_NE(0, session.listen_port());

  const int kPiece = 1 << 16;
  lt::file_storage files;
  files.add_file("Setup.exe", 5 * kPiece + 123);
  lt::create_torrent maker(files, kPiece);
  maker.add_url_seed("http://127.0.0.1:18080/files/");
  const std::vector<char> data(static_cast<size_t>(files.total_size()), 'x');
  for (lt::piece_index_t i(0); i < maker.end_piece(); ++i) {
    const int size = files.piece_size(i);
    maker.set_hash(i, lt::hasher(data.data() + static_cast<int>(i) * kPiece, size).final());
  }
  std::vector<char> encoded;
  lt::bencode(std::back_inserter(encoded), maker.generate());
  const lt::torrent_info info(encoded, lt::from_span);
  EXPECT_EQ(6, info.num_pieces());
  EXPECT_EQ(files.total_size(), info.total_size());
  ASSERT_EQ(1u, info.web_seeds().size());
  EXPECT_EQ("http://127.0.0.1:18080/files/", info.web_seeds()[0].url);
  EXPECT_FALSE(info.info_hashes().v1.is_all_zeros());
}

}  // namespace

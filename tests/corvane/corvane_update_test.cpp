// The update the service offers: a 174 at login, nothing more until the client accepts,
// then the archive in pieces that never fill the client's queue bound, its end, the second
// part with the signature, and its end.
#include <fstream>
#include <random>

#include "rendezvous/rendezvous_messages.h"
#include "tests/corvane/service_fixture.h"

namespace pendrel::testing {
namespace {

// The fixture writes an archive and a 64-byte signature to disk, loads them as an offer and hands
// that to the running service before anyone logs in. The same bytes stay in archive and signature,
// so a test can compare what a viewer received with what was offered. accept() sends the client's
// consent as a raw message.
class updates : public serviceFixture {
 protected:
  void SetUp() override {
    serviceFixture::SetUp();
    std::filesystem::create_directories(folder + "/update");
    archive.resize(700 * 1024);
    // The fixed seed gives the same bytes in every run, and their irregular content makes a lost,
    // repeated or swapped piece show up in the comparison.
    std::mt19937 random(7);
    for (char& byte : archive) byte = static_cast<char>(random());
    signature.assign(64, 'S');
    // The temporary stream closes at the end of the statement, so the file is complete before
    // loadUpdateOffer reads it.
    std::ofstream(folder + "/update/pendrel-1.82.tar.gz", std::ios::binary) << archive;
    std::ofstream(folder + "/update/pendrel-1.82.tar.gz.sig", std::ios::binary) << signature;
    addAccount("alice", "secret");
    settings.queueLimit = 256 * 1024;  // smaller than the archive: pieces must wait their turn
    startService();
    auto offer = std::make_unique<updateOffer>();
    std::string problem;
    ASSERT_TRUE(loadUpdateOffer(folder + "/update", *offer, problem)) << problem;
    // The service takes ownership, and offer is empty afterwards.
    service->setUpdateOffer(std::move(offer));
  }
  void accept(rendezvousViewer& viewer) {
    uint8_t message[16];
    const int32_t length = packStartAutoDownload(message, sizeof message);
    ASSERT_GE(viewer.sendRaw(message, length), 0);
  }
  std::string archive, signature;
};

TEST_F(updates, AnAcceptedOfferStreamsTheArchiveThenItsSignaturePart) {
  rendezvousViewer& alice = loggedIn("alice");
  ASSERT_TRUE(pumpUntil([&] { return alice.hasNote(updateOfferType); }));
  const auto offers = notesOf(alice, updateOfferType);
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].name, "pendrel-1.82.tar.gz");
  EXPECT_EQ(offers[0].text, "pendrel-1.82");
  EXPECT_EQ(offers[0].value, static_cast<int32_t>(archive.size()));
  pumpTimes(200);
  EXPECT_FALSE(alice.hasNote(updatePieceType)) << "nothing is sent before the client accepts";

  accept(alice);
  // A piece of value 0 marks the end of a part, so two of them mean that both archive and
  // signature are through.
  auto ends = [&] {
    int empty = 0;
    for (const auto& piece : notesOf(alice, updatePieceType)) empty += piece.value == 0;
    return empty;
  };
  ASSERT_TRUE(pumpUntil([&] { return ends() == 2; }, 40000));
  // In arrival order: archive pieces, an empty piece, the second part's 174, its pieces, an
  // empty piece.
  std::string part[2];
  // at counts the ends seen so far: 0 while the archive arrives, 1 during the signature, 2 when
  // both are done.
  int at = 0;
  bool secondOffered = false;
  for (const rendezvousNote& note : alice.notes()) {
    if (note.type == updateOfferType && note.name == "RSRC!!!") {
      // The second offer may come only after the archive's empty piece.
      EXPECT_EQ(at, 1);
      EXPECT_EQ(note.value, 64);
      secondOffered = true;
    }
    if (note.type != updatePieceType) continue;
    if (note.value == 0) {
      ++at;
      continue;
    }
    // A piece with data after the second end would index past part, so the test stops here first.
    ASSERT_LT(at, 2);
    part[at] += note.text;
  }
  EXPECT_TRUE(secondOffered);
  EXPECT_EQ(part[0], archive);
  EXPECT_EQ(part[1], signature);
  // The archive is larger than the queue limit, so zero here shows that the pieces were held back
  // as needed.
  EXPECT_EQ(service->counters().clientsOverQueue, 0u);
  EXPECT_EQ(alice.phase(), rendezvousPhase::loggedIn);
}

TEST_F(updates, AcceptingAgainSendsNothingMore) {
  rendezvousViewer& alice = loggedIn("alice");
  ASSERT_TRUE(pumpUntil([&] { return alice.hasNote(updateOfferType); }));
  accept(alice);
  // 700 * 1024 is 716800 bytes, which makes 11 full pieces of 60000 and one of 56800. With the
  // archive's end, the signature and its end that is 15.
  const size_t whole = (archive.size() + 59999) / 60000 + 1 + 2;  // archive pieces, its end, signature, its end
  ASSERT_TRUE(pumpUntil([&] { return notesOf(alice, updatePieceType).size() == whole; }, 40000));
  // Extra rounds show that 15 is the final count and not just a moment on the way.
  pumpTimes(200);
  const size_t pieces = notesOf(alice, updatePieceType).size();
  EXPECT_EQ(pieces, whole);
  accept(alice);
  pumpTimes(500);
  EXPECT_EQ(notesOf(alice, updatePieceType).size(), pieces);
}

// The folder changes by one file at a time, so each refusal has a single new cause and the one
// success lies between them.
TEST(UpdateFolder, NeedsExactlyOneArchiveWithItsSignature) {
  char pattern[] = "/tmp/corvane-update-XXXXXX";
  const std::filesystem::path folder = ::mkdtemp(pattern);
  updateOffer offer;
  std::string problem;
  EXPECT_FALSE(loadUpdateOffer(folder, offer, problem));
  std::ofstream(folder / "pendrel-2.tar.xz") << "archive";
  EXPECT_FALSE(loadUpdateOffer(folder, offer, problem)) << "no signature";
  std::ofstream(folder / "pendrel-2.tar.xz.sig") << "short";
  EXPECT_FALSE(loadUpdateOffer(folder, offer, problem)) << "signature not 64 bytes";
  // Opening the file again truncates it, so the 64 bytes replace "short" and do not follow it.
  std::ofstream(folder / "pendrel-2.tar.xz.sig") << std::string(64, 's');
  ASSERT_TRUE(loadUpdateOffer(folder, offer, problem)) << problem;
  // The program name is the archive's file name without .tar.xz.
  EXPECT_EQ(offer.programName, "pendrel-2");
  std::ofstream(folder / "other.tar.gz") << "x";
  EXPECT_FALSE(loadUpdateOffer(folder, offer, problem)) << "two archives";
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace pendrel::testing

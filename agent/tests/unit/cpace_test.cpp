// CPace against the test vectors of draft-irtf-cfrg-cpace-21 (ristretto255, SHA-512), and the
// page's pairing built on it.
#include <gtest/gtest.h>

#include <boost/algorithm/hex.hpp>

#include "lan/cpace.hpp"
#include "lan/page_pairing.hpp"

using namespace quorbit;

namespace {

std::string hex(std::string_view text) { return boost::algorithm::unhex(std::string(text)); }
std::string toHex(std::string_view bytes) {
    std::string out;
    boost::algorithm::hex_lower(bytes.begin(), bytes.end(), std::back_inserter(out));
    return out;
}

const std::string kPrs = "Password";
const std::string kCi = hex("0b415f696e69746961746f720b425f726573706f6e646572");
const std::string kSid = hex("7e4b4791d6a8ef019b936c79fb7f2c57");
const std::string kYa = hex("da3d23700a9e5699258aef94dc060dfda5ebb61f02a5ea77fad53f4ff0976d08");
const std::string kYb = hex("d2316b454718c35362d83d69df6320f38578ed5984651435e2949762d900b80d");

}  // namespace

TEST(CPace, StringFunctionsMatchTheDraft) {
    EXPECT_EQ(toHex(cpace::prependLen("")), "00");
    EXPECT_EQ(toHex(cpace::prependLen("1234")), "0431323334");
    std::string range128;
    for (int i = 0; i < 128; ++i) range128.push_back(static_cast<char>(i));
    EXPECT_EQ(toHex(cpace::prependLen(range128)).substr(0, 8), "80010001");
    EXPECT_EQ(toHex(cpace::transcript("123", "PartyA", "234", "PartyB")),
              "03313233065061727479410332333406506172747942");
    EXPECT_EQ(toHex(cpace::generatorString(kPrs, kCi, kSid)),
              "11435061636552697374726574746f3235350850617373776f726464" + std::string(200, '0') +
                  "180b415f696e69746961746f720b425f726573706f6e646572107e4b4791d6a8ef019b936c79fb7f2c57");
}

TEST(CPace, ARunMatchesTheDraftsVectors) {
    std::string g = cpace::generator(kPrs, kCi, kSid);
    EXPECT_EQ(toHex(g), "222b6b195fe84b1652badb6f6a3ae3d24341e7306967f0b8115b40d5698c7e56");
    auto ya = cpace::scalarMult(kYa, g);
    auto yb = cpace::scalarMult(kYb, g);
    ASSERT_TRUE(ya && yb);
    EXPECT_EQ(toHex(*ya), "d6bac480f2c386c394efc7c47adb9925dcd2630b64f240c50f8d0eec482b9157");
    EXPECT_EQ(toHex(*yb), "3ea7e0b19560d7c0b0f5734f63b955286dfa8232b5ebe63324e2d9e7433f7258");
    auto ka = cpace::scalarMult(kYa, *yb);
    auto kb = cpace::scalarMult(kYb, *ya);
    ASSERT_TRUE(ka && kb);
    EXPECT_EQ(toHex(*ka), "80b69a8a76457ab6a4d7f887a4bf6b55a2f80ac19c333f917a05fc9887c8b40f");
    EXPECT_EQ(*ka, *kb);
    EXPECT_EQ(toHex(cpace::intermediateKey(kSid, *ka, cpace::transcript(*ya, "ADa", *yb, "ADb"))),
              "b69effbf61b51d56401c0f65601abe428de8206feaaf0e32198896dcae7b35cd"
              "2b38950a39dfd5d4a79164614c2984f7daa460b588c1e80c3fa2068af7900447");
}

TEST(CPace, ScalarMultRefusesWhatTheDraftRefuses) {
    std::string s = hex("7cd0e075fa7955ba52c02759a6c90dbbfc10e6d40aea8d283e407d88cf538a05");
    auto valid = cpace::scalarMult(s, hex("2c3c6b8c4f3800e7aef6864025b4ed79bd599117e427c41bd47d93d654b4a51c"));
    ASSERT_TRUE(valid);
    EXPECT_EQ(toHex(*valid), "7c13645fe790a468f62c39beb7388e541d8405d1ade69d1778c5fe3e7f6b600e");
    EXPECT_FALSE(cpace::scalarMult(s, hex("2b3c6b8c4f3800e7aef6864025b4ed79bd599117e427c41bd47d93d654b4a51c")));
    EXPECT_FALSE(cpace::scalarMult(s, std::string(32, '\0')));  // the identity
    EXPECT_FALSE(cpace::scalarMult(s, "short"));
}

// The page's side, as the page computes it, against the agent's responder.
struct PageSide {
    std::string sid = std::string(page_pairing::kSessionIdSize, '\x42');
    std::string scalar = cpace::randomScalar();
    std::string share;
    explicit PageSide(std::string_view code) {
        share = *cpace::scalarMult(scalar, cpace::generator(code, page_pairing::kChannel, sid));
    }
    std::string isk(std::string_view agentShare) const {
        auto k = cpace::scalarMult(scalar, agentShare);
        return cpace::intermediateKey(
            sid, *k, cpace::transcript(share, page_pairing::kPageRole, agentShare, page_pairing::kAgentRole));
    }
};

TEST(PagePairing, TheSameCodeConfirmsBothWaysAndGivesOneKeyPerDirection) {
    PageSide page("A1B2C3");
    auto agent = PagePairing::respond("A1B2C3", page.sid, page.share);
    ASSERT_TRUE(agent) << agent.error().message;
    std::string isk = page.isk(agent->share());
    EXPECT_EQ(agent->confirmation(),
              page_pairing::confirmation(page.sid, isk, agent->share(), page_pairing::kAgentRole));
    EXPECT_TRUE(agent->confirms(page_pairing::confirmation(page.sid, isk, page.share, page_pairing::kPageRole)));
    // A tag for the other role, replayed, proves nothing.
    EXPECT_FALSE(agent->confirms(agent->confirmation()));
    auto keys = agent->keys();
    EXPECT_EQ(keys.fromPage, page_pairing::directionKey(page.sid, isk, page_pairing::kPageToAgent));
    EXPECT_EQ(keys.toPage, page_pairing::directionKey(page.sid, isk, page_pairing::kAgentToPage));
    EXPECT_NE(keys.fromPage, keys.toPage);
    EXPECT_EQ(keys.toPage.size(), 32u);
}

TEST(PagePairing, AnotherCodeOrABadMessageFails) {
    PageSide page("A1B2C3");
    auto agent = PagePairing::respond("A1B2C4", page.sid, page.share);
    ASSERT_TRUE(agent);
    std::string isk = page.isk(agent->share());
    EXPECT_NE(agent->confirmation(),
              page_pairing::confirmation(page.sid, isk, agent->share(), page_pairing::kAgentRole));
    EXPECT_FALSE(agent->confirms(page_pairing::confirmation(page.sid, isk, page.share, page_pairing::kPageRole)));
    EXPECT_FALSE(PagePairing::respond("A1B2C3", "short sid", page.share));
    EXPECT_FALSE(PagePairing::respond("A1B2C3", page.sid, std::string(32, '\0')));
    EXPECT_FALSE(PagePairing::respond("A1B2C3", page.sid, "not a point"));
}
